/*
 * Keeps the current drawing settings as file-level state and packs a colour and alpha into the
 * four corner colours of a quad. The setters only store values and submit nothing, so they affect
 * code that reads them afterwards; clearing does submit the pending batch.
 */
#include "Files/Graphics/Graphics_DrawState.h"

#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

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

namespace {
VectorAASettings s_swfAA{false, 1.0f};
VectorAASettings s_svgAA{false, 1.0f};
// NaN fails the first comparison and becomes 0.
float ClampLevel(float level) { return level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f; }
}  // namespace

void Draw_SetSWFAA(bool on) { s_swfAA.on = on; }
void Draw_SetSWFAALevel(float level) { s_swfAA.level = ClampLevel(level); }
VectorAASettings Draw_GetSWFAA() { return s_swfAA; }
void Draw_SetSVGAA(bool on) { s_svgAA.on = on; }
void Draw_SetSVGAALevel(float level) { s_svgAA.level = ClampLevel(level); }
VectorAASettings Draw_GetSVGAA() { return s_svgAA; }

float Draw_GetPrimitiveOffsetX() { return s_offsetX; }
float Draw_GetPrimitiveOffsetY() { return s_offsetY; }

float g_DrawDepth = 0.0f;
bool g_DrawCornerId = false;

// Colour 0x0000FF with alpha 0.5 scales to 127.5, truncates to 127 (0x7F) and packs as 0x7F0000FF
// in each corner, before any corner codes.
CornerColours Draw_GetCornerColoursSlow(uint32_t colour, float alpha)
{
    // Clamped before the conversion: a huge or NaN alpha is not an int.
    const float scaled = alpha * 255.0f;
    const int32_t a = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
    const uint32_t packed = (static_cast<uint32_t>(a) << 24) | (colour & 0xFFFFFFu);
    CornerColours out{{packed, packed, packed, packed}};
    if (g_DrawCornerId)
        Draw_ApplyCornerId(out.c);
    return out;
}

void Draw_Clear(uint32_t colour)
{
    // Vertices reserved before the clear must be drawn first, or they would appear on top of the
    // cleared target.
    VertexBuilder_Flush();
    GR_D3D_Clear(0xFF000000u | (colour & 0xFFFFFFu), 1.0f, 0, 1);
}
