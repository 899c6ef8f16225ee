/*
 * Keeps one shared record of drawing state and turns script values into the packed words and
 * tables that drawing code reads back. Colour and alpha setters meet in one packed word, so either
 * can be called first. A precision change rewrites the circle table in place, so values read
 * earlier no longer match it.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"

#include <cmath>

DrawState g_DrawState;

namespace {

// Writes n + 1 entries, so n must be above 0 and at most 64 to fit the arrays.
void FillCircleTable(int32_t n)
{
    // Single precision with the angle (2 i) pi / n, as the shapes expect.
    constexpr float kPi = 3.1415927f;
    for (int32_t i = 0; i <= n; ++i) {
        // With n = 24, entry 6 gives 12 pi / 24, a quarter turn.
        const float angle = static_cast<float>(2 * i) * kPi / static_cast<float>(n);
        g_DrawState.circleCos[i] = std::cos(angle);
        g_DrawState.circleSin[i] = std::sin(angle);
    }
    // The closing entry equals the first exactly, so loops close without a gap.
    g_DrawState.circleCos[n] = g_DrawState.circleCos[0];
    g_DrawState.circleSin[n] = g_DrawState.circleSin[0];
}

// Filled before any start-up code runs, so shapes drawn early are round.
const bool s_tableFilled = (FillCircleTable(24), true);

float ClampLevel(float level) { return level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f; }

}  // namespace

uint32_t Draw_SetColour(uint32_t colour)
{
    // Takes alpha from the stored byte, so top bits in the argument don't replace it.
    g_DrawState.colour = Colour_CombineAlpha(colour, g_DrawState.alpha);
    return g_DrawState.colour;
}

uint32_t Draw_SetAlpha(float alpha)
{
    g_DrawState.alpha = Colour_AlphaToByte(alpha);
    g_DrawState.colour = Colour_PackAlpha(g_DrawState.colour, g_DrawState.alpha);
    return g_DrawState.colour;
}

void Draw_SetCirclePrecision(int32_t n)
{
    // 30 becomes 28; multiples of 4 put every quarter turn exactly on an entry.
    n = n < 4 ? 4 : n > DRAW_MAX_CIRCLE_PRECISION ? DRAW_MAX_CIRCLE_PRECISION : n & ~3;
    g_DrawState.circlePrecision = n;
    FillCircleTable(n);
}

void Draw_InitCircleTable()
{
    (void)s_tableFilled;
    Draw_SetCirclePrecision(24);
}

void Graphics_API_SetPrimitiveOffsets(float x, float y)
{
    g_DrawState.offsetX = x;
    g_DrawState.offsetY = y;
}

void Graphics_API_SetSWFAA(bool on) { g_DrawState.swfAA = on; }
void Graphics_API_SetSWFAALevel(float level) { g_DrawState.swfAALevel = ClampLevel(level); }
VectorAASettings Graphics_API_GetSWFAA() { return {g_DrawState.swfAA, g_DrawState.swfAALevel}; }
void Graphics_API_SetSVGAA(bool on) { g_DrawState.svgAA = on; }
void Graphics_API_SetSVGAALevel(float level) { g_DrawState.svgAALevel = ClampLevel(level); }
VectorAASettings Graphics_API_GetSVGAA() { return {g_DrawState.svgAA, g_DrawState.svgAALevel}; }

CornerColours Graphics_API_GetCornerColoursSlow(uint32_t colour, float alpha)
{
    const uint32_t packed = Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha));
    CornerColours out{{packed, packed, packed, packed}};
    // Opaque white becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF.
    if (g_DrawState.cornerId)
        Graphics_API_ApplyCornerId(out.c);
    return out;
}
