#include "Files/Graphics/Graphics_DrawState.h"

namespace {
uint32_t s_colour = 0xffffff;
float s_alpha = 1.0f;
float s_offsetX = 1.0f;
float s_offsetY = 1.0f;
}  // namespace

void Draw_SetColour(uint32_t colour) { s_colour = colour; }
uint32_t Draw_GetColour() { return s_colour; }
void Draw_SetAlpha(float alpha) { s_alpha = alpha; }
float Draw_GetAlpha() { return s_alpha; }

void Draw_SetPrimitiveOffsets(float x, float y)
{
    s_offsetX = x;
    s_offsetY = y;
}

float Draw_GetPrimitiveOffsetX() { return s_offsetX; }
float Draw_GetPrimitiveOffsetY() { return s_offsetY; }
