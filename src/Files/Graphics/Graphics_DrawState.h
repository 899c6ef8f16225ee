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

// Flushes the batch and clears the colour target to colour (0xBBGGRR,
// opaque).
void Draw_Clear(uint32_t colour);

// Added to the ends of lines and outlines; 1.0 each unless the game turns
// them off.
void Draw_SetPrimitiveOffsets(float x, float y);
float Draw_GetPrimitiveOffsetX();
float Draw_GetPrimitiveOffsetY();

// Anti-aliasing of vector sprites (draw_enable_swf_aa, draw_set_swf_aa_level
// and the SVG pair): off with level 1 at start; levels are clamped to 0..1.
struct VectorAASettings {
    bool on;
    float level;
};
void Draw_SetSWFAA(bool on);
void Draw_SetSWFAALevel(float level);
VectorAASettings Draw_GetSWFAA();
void Draw_SetSVGAA(bool on);
void Draw_SetSVGAALevel(float level);
VectorAASettings Draw_GetSVGAA();

// The z written into every vertex and the corner-identification switch
// (shader_enable_corner_id: the lowest bits of red and blue of each quad
// corner carry its code); read by every quad, so inline.
extern float g_DrawDepth;
extern bool g_DrawCornerId;
inline void Draw_SetDepth(float depth) { g_DrawDepth = depth; }
inline float Draw_Depth() { return g_DrawDepth; }
inline void Draw_SetCornerId(bool on) { g_DrawCornerId = on; }
inline bool Draw_CornerIdEnabled() { return g_DrawCornerId; }
// Four packed colours 0xAABBGGRR (top-left, top-right, bottom-right,
// bottom-left) for a 0xBBGGRR colour and an alpha: alpha x 255 truncated
// and clamped to 0..255, with the corner codes when identification is on.
struct CornerColours {
    uint32_t c[4];
};
CornerColours Draw_GetCornerColoursSlow(uint32_t colour, float alpha);
inline CornerColours Draw_GetCornerColours(uint32_t colour, float alpha)
{
    // The common case, white and opaque, is one shared record.
    constexpr CornerColours kWhite{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu && alpha >= 1.0f && !g_DrawCornerId)
        return kWhite;
    return Draw_GetCornerColoursSlow(colour, alpha);
}
// Forces the corner codes into four packed colours when identification is on.
inline void Draw_ApplyCornerId(uint32_t c[4])
{
    // top-left both 0; top-right red 1; bottom-right blue 1; bottom-left both 1.
    c[0] &= ~0x010001u;
    c[1] = (c[1] & ~0x010001u) | 0x000001u;
    c[2] = (c[2] & ~0x010001u) | 0x010000u;
    c[3] |= 0x010001u;
}
