// The drawing state every shape, sprite and text routine reads: the draw
// colour word and alpha, the circle precision with its sine and cosine
// table, the primitive offsets, the corner-id switch and the switches of
// vector and skeletal sprite drawing. Colours passed between drawing
// routines are words 0xAABBGGRR (red in the low byte); script colours are
// the low 24 bits. Main thread only; read by every quad, so kept in one
// record with inline accessors.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_State.h"

constexpr int32_t DRAW_MAX_CIRCLE_PRECISION = 64;

struct DrawState {
    uint32_t colour = 0xFF000000u;  // draw colour, the alpha byte in its top byte
    uint32_t alpha = 255;           // alpha byte, 0..255
    int32_t circlePrecision = 24;   // a multiple of 4 in 4..64
    float offsetX = 1.0f;           // primitive offsets, 1 or 0
    float offsetY = 1.0f;
    bool cornerId = false;
    bool svgAA = false;
    bool swfAA = false;
    bool skeletonBlendModes = false;
    bool skeletonBlendOverride = true;
    float svgAALevel = 1.0f;
    float swfAALevel = 1.0f;
    // Entry i is cos / sin of 2 pi i / precision for i = 0..precision, so
    // the last entry closes a loop.
    float circleCos[DRAW_MAX_CIRCLE_PRECISION + 1];
    float circleSin[DRAW_MAX_CIRCLE_PRECISION + 1];
};
// Owner Graphics_API; other modules write it only through the setters
// below (Graphics_API_SetAlphaByte: the text state's start).
extern DrawState g_DrawState;
inline void Graphics_API_SetAlphaByte(uint32_t alpha) { g_DrawState.alpha = alpha; }

// ---- Colour and alpha ----
// Replaces the low 24 bits, keeping the alpha byte; returns the new word.
uint32_t Draw_SetColour(uint32_t colour);
// Alpha clamped to 0..1 (upper bound first), times 255, truncated: the
// alpha byte and the top byte of the draw colour; returns the new word.
uint32_t Draw_SetAlpha(float alpha);
// The whole word, alpha byte untouched (game start and the default colour
// of the options).
inline void Graphics_API_SetColourWord(uint32_t word) { g_DrawState.colour = word; }
// The draw colour word, alpha included.
inline uint32_t Draw_GetColour() { return g_DrawState.colour; }
inline uint32_t Graphics_API_GetAlphaByte() { return g_DrawState.alpha; }
// Alpha byte / 255.
inline float Draw_GetAlpha() { return static_cast<float>(g_DrawState.alpha) / 255.0f; }

// ---- Circle precision ----
inline int32_t Draw_GetCirclePrecision() { return g_DrawState.circlePrecision; }
// Below 4 gives 4, above 64 gives 64, else rounded down to a multiple of
// 4; the tables are refilled.
void Draw_SetCirclePrecision(int32_t n);
// Precision 24 and its tables (early start-up).
void Draw_InitCircleTable();

// ---- Primitive offsets ----
// Added to the coordinates of the shapes; 1.0 each unless the game turns
// them off.
void Graphics_API_SetPrimitiveOffsets(float x, float y);
inline float Graphics_API_GetPrimitiveOffsetX() { return g_DrawState.offsetX; }
inline float Graphics_API_GetPrimitiveOffsetY() { return g_DrawState.offsetY; }


// ---- Vector and skeletal sprite switches ----
// Anti-aliasing of vector sprites: off with level 1 at start; levels are
// clamped to 0..1.
struct VectorAASettings {
    bool on;
    float level;
};
void Graphics_API_SetSWFAA(bool on);
void Graphics_API_SetSWFAALevel(float level);
VectorAASettings Graphics_API_GetSWFAA();
void Graphics_API_SetSVGAA(bool on);
void Graphics_API_SetSVGAALevel(float level);
VectorAASettings Graphics_API_GetSVGAA();
inline void Graphics_API_SetSkeletonBlendModes(bool on) { g_DrawState.skeletonBlendModes = on; }
inline bool Graphics_API_GetSkeletonBlendModes() { return g_DrawState.skeletonBlendModes; }
inline void Graphics_API_SetSkeletonBlendOverride(bool on) { g_DrawState.skeletonBlendOverride = on; }
inline bool Graphics_API_GetSkeletonBlendOverride() { return g_DrawState.skeletonBlendOverride; }

// ---- Depth and corner ids ----
// The z of 2D vertices is the device state's drawing depth (one home).
inline void Graphics_API_SetDepth(float depth) { GR_SetDepth(depth); }
inline float Draw_Depth() { return GR_GetDepth(); }
// shader_enable_corner_id: the lowest bits of red and blue of each quad
// corner carry its code.
inline void Graphics_API_SetCornerId(bool on) { g_DrawState.cornerId = on; }
inline bool Graphics_API_CornerIdEnabled() { return g_DrawState.cornerId; }

// Four colour words (top-left, top-right, bottom-right, bottom-left) for a
// 24-bit colour and an alpha: alpha x 255 truncated and clamped to 0..255,
// with the corner codes when identification is on.
struct CornerColours {
    uint32_t c[4];
};
CornerColours Graphics_API_GetCornerColoursSlow(uint32_t colour, float alpha);
inline CornerColours Draw_GetCornerColours(uint32_t colour, float alpha)
{
    // The common case, white and opaque, is one shared record.
    constexpr CornerColours kWhite{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu && alpha >= 1.0f && !g_DrawState.cornerId)
        return kWhite;
    return Graphics_API_GetCornerColoursSlow(colour, alpha);
}
// Forces the corner codes into four colour words when identification is on.
inline void Graphics_API_ApplyCornerId(uint32_t c[4])
{
    // top-left both 0; top-right red 1; bottom-right blue 1; bottom-left both 1.
    c[0] &= ~0x010001u;
    c[1] = (c[1] & ~0x010001u) | 0x000001u;
    c[2] = (c[2] & ~0x010001u) | 0x010000u;
    c[3] |= 0x010001u;
}
