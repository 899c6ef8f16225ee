// The arithmetic of the quad routines that other drawers repeat step for
// step (the font's glyph runs): boxes about an anchor, turned or not, the
// clipping of a part to an entry's trimmed region, and the alpha byte.
#pragma once

#include <cmath>
#include <cstdint>

#include "Files/Sprite/Sprite_TexturePage.h"

namespace SpriteQuad {

// Below these angles (radians) a quad is drawn unturned: the ext routines
// and the general ones.
constexpr float kRotated = 0.001f;
constexpr float kRotatedGeneral = 0.0001f;

struct Corners {
    float x[4], y[4];
};

// A local box (a0, b0)-(a1, b1) about the anchor (x, y): turned it maps
// (a, b) to (x + a cos + b sin, y - a sin + b cos).
inline Corners Box(float x, float y, float a0, float b0, float a1, float b1, float angle, float threshold, float s,
                   float c)
{
    if (std::fabs(angle) < threshold)
        return {{x + a0, x + a1, x + a1, x + a0}, {y + b0, y + b0, y + b1, y + b1}};
    const float as[4] = {a0, a1, a1, a0}, bs[4] = {b0, b0, b1, b1};
    Corners q;
    for (int i = 0; i < 4; ++i) {
        q.x[i] = x + as[i] * c + bs[i] * s;
        q.y[i] = y - as[i] * s + bs[i] * c;
    }
    return q;
}

// The same, sine and cosine taken only when turned.
inline Corners Box(float x, float y, float a0, float b0, float a1, float b1, float angle, float threshold)
{
    if (std::fabs(angle) < threshold)
        return Box(x, y, a0, b0, a1, b1, angle, threshold, 0.0f, 1.0f);
    return Box(x, y, a0, b0, a1, b1, angle, threshold, std::sin(angle), std::cos(angle));
}

// alpha x 255 to a byte: the page routines truncate, the entry routines round.
inline uint32_t AlphaByte(float alpha, bool round)
{
    float a = alpha * 255.0f;
    if (round)
        a = std::nearbyint(a);
    return !(a > 0.0f) ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

// Drawing a part of an entry: the part given in untrimmed image pixels is
// clipped to the trimmed region and the anchor moves along the turned
// axes. False when nothing is left.
inline bool ClipPart(const TexturePageEntry& e, float& left, float& top, float& width, float& height, float& x,
                     float& y, float xscale, float yscale, float s, float c)
{
    if (float(e.xOffset) > left) {
        const float d = float(e.xOffset) - left;
        width -= d;
        left = 0.0f;
        x += d * xscale * c;
        y -= d * xscale * s;
    } else {
        left -= float(e.xOffset);
    }
    if (float(e.yOffset) > top) {
        const float d = float(e.yOffset) - top;
        height -= d;
        top = 0.0f;
        x += d * yscale * s;
        y += d * yscale * c;
    } else {
        top -= float(e.yOffset);
    }
    if (left + width > float(e.cropWidth))
        width = float(e.cropWidth) - left;
    if (top + height > float(e.cropHeight))
        height = float(e.cropHeight) - top;
    return width > 0.0f && height > 0.0f;
}

// The corners of a clipped part W x H from its anchor.
inline Corners PartCorners(float x, float y, float W, float H, float angle, float threshold, float s, float c)
{
    if (std::fabs(angle) < threshold)
        return {{x, x + W, x + W, x}, {y, y, y + H, y + H}};
    return {{x, x + W * c, x + W * c + H * s, x + H * s}, {y, y - W * s, y - W * s + H * c, y + H * c}};
}

}  // namespace SpriteQuad
