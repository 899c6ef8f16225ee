// Drawing state that start-up and the option chunk set: the current draw
// colour and the two primitive-drawing offsets. Main thread only.
#pragma once

#include <cstdint>

// 0xBBGGRR; white at start.
void Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();
// The draw alpha, 0..1; 1.0 at start.
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();

// Added to the ends of lines and outlines; 1.0 each unless the game turns
// them off.
void Draw_SetPrimitiveOffsets(float x, float y);
float Draw_GetPrimitiveOffsetX();
float Draw_GetPrimitiveOffsetY();
