// The arithmetic of the quad routines that other drawers repeat step for
// step (the font's glyph runs): boxes about an anchor, turned or not, the
// clipping of a part to an entry's trimmed region, and the alpha byte; and
// the entry draw's quick path, which the sprite draw takes inline.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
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

// An entry's quad in one colour, four lanes at a time: the same sums and
// products as the general routine, in the same order, so the vertices are
// the same to the bit.
struct EntryLanes {
    __m128 uv;   // uL, vT, uR, vB
    __m128 box;  // a0, b0, a1, b1: the trimmed box about the anchor
};

inline EntryLanes EntryQuadLanes(const TexturePageEntry& e, const TexturePage& p, float xorigin, float yorigin,
                                 float xscale, float yscale)
{
    static_assert(offsetof(TexturePageEntry, x) == 0 && offsetof(TexturePageEntry, cropHeight) == 14,
                  "the first eight fields are read as one vector");
    const __m128i fields = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&e));
    // (x, y, sourceWidth, sourceHeight) and (xOffset, yOffset, cropWidth, cropHeight)
    const __m128 region = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(fields, fields), 16));
    const __m128 trim = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(fields, fields), 16));
    const __m128 corner = _mm_movelh_ps(region, region);
    const __m128 size = _mm_movelh_ps(_mm_setzero_ps(), _mm_movehl_ps(region, region));
    static_assert(offsetof(TexturePage, texelHeight) == offsetof(TexturePage, texelWidth) + sizeof(float),
                  "the texel sizes are read as a pair");
    const __m128 texel = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p.texelWidth));
    const __m128 uv = _mm_mul_ps(_mm_add_ps(corner, size), _mm_movelh_ps(texel, texel));
    // (a0, b0, cropWidth * xscale, cropHeight * yscale), then (a0, b0, a1, b1)
    const __m128 ab = _mm_mul_ps(_mm_sub_ps(trim, _mm_setr_ps(xorigin, yorigin, 0.0f, 0.0f)),
                                 _mm_setr_ps(xscale, yscale, xscale, yscale));
    return {uv, _mm_add_ps(ab, _mm_movelh_ps(_mm_setzero_ps(), ab))};
}

// The six vertices of corners (xs[i], ys[i]), top-left first.
inline void StoreQuad(float* out, __m128 uv, __m128 xs, __m128 ys, uint32_t colour)
{
    const __m128 c = _mm_castsi128_ps(_mm_set1_epi32(int32_t(colour)));
    const __m128 z = _mm_set1_ps(Draw_Depth());
    const __m128 cx01 = _mm_unpacklo_ps(c, xs), cx23 = _mm_unpackhi_ps(c, xs);  // (c, x0, c, x1), (c, x2, c, x3)
    const __m128 yz01 = _mm_unpacklo_ps(ys, z), yz23 = _mm_unpackhi_ps(ys, z);  // (y0, z, y1, z), (y2, z, y3, z)
    const __m128 v0 = _mm_movelh_ps(uv, cx01);                            // uL vT c x0
    const __m128 v1 = _mm_shuffle_ps(uv, cx01, _MM_SHUFFLE(3, 2, 1, 2));  // uR vT c x1
    const __m128 v2 = _mm_shuffle_ps(uv, cx23, _MM_SHUFFLE(1, 0, 3, 2));  // uR vB c x2
    const __m128 v4 = _mm_shuffle_ps(uv, cx23, _MM_SHUFFLE(3, 2, 3, 0));  // uL vB c x3
    auto tail = [](float* at) { return reinterpret_cast<__m64*>(at); };
    _mm_storeu_ps(out, v0);
    _mm_storel_pi(tail(out + 4), yz01);
    _mm_storeu_ps(out + 6, v1);
    _mm_storeh_pi(tail(out + 10), yz01);
    _mm_storeu_ps(out + 12, v2);
    _mm_storel_pi(tail(out + 16), yz23);
    _mm_storeu_ps(out + 18, v2);
    _mm_storel_pi(tail(out + 22), yz23);
    _mm_storeu_ps(out + 24, v4);
    _mm_storeh_pi(tail(out + 28), yz23);
    _mm_storeu_ps(out + 30, v0);
    _mm_storel_pi(tail(out + 34), yz01);
}

// The corners' offsets (a0, a1, a1, a0) and (b0, b0, b1, b1).
inline __m128 BoxXs(__m128 box) { return _mm_shuffle_ps(box, box, _MM_SHUFFLE(0, 2, 2, 0)); }
inline __m128 BoxYs(__m128 box) { return _mm_shuffle_ps(box, box, _MM_SHUFFLE(3, 3, 1, 1)); }

// The page of an entry that the quick paths draw with: loaded, its own, of
// no group and sized; else null.
inline const TexturePage* QuickPage(const TexturePageEntry& e)
{
    const int32_t page = e.texturePage;
    if (uint32_t(page) >= uint32_t(g_TexturePageCount))
        return nullptr;
    const TexturePage* p = g_TexturePages[page];
    // In use (1) and not borrowed (0), both bytes at once; any other value
    // takes the general routine.
    static_assert(offsetof(TexturePage, borrowed) == offsetof(TexturePage, inUse) + 1, "the flags are read as a pair");
    const bool own = std::memcmp(&p->inUse, "\1\0", 2) == 0;
    return own && p->texture && p->group < 0 && p->width != 0 && p->height != 0 ? p : nullptr;
}

inline bool QuickEntry(const TexturePageEntry* entry)
{
    return entry && !Graphics_API_CornerIdEnabled() && entry->cropWidth != 0 && entry->cropHeight != 0;
}

// Colour_AlphaToByte without branches: clamped to 0..1 (NaN gives 0),
// then x 255 truncated.
inline uint32_t AlphaToByteQuick(float alpha)
{
    const __m128 a = _mm_min_ss(_mm_max_ss(_mm_set_ss(alpha), _mm_setzero_ps()), _mm_set_ss(1.0f));
    return uint32_t(_mm_cvttss_si32(_mm_mul_ss(a, _mm_set_ss(255.0f))));
}

// TexturePageEntry_DrawExt of an unrotated entry when its quick path
// applies (a loaded page of its own, no corner codes, room in the open
// batch); false, having drawn nothing, when it does not. It calls nothing,
// so a caller's values stay in registers.
inline bool DrawExtUpright(const TexturePageEntry* entry, float xorigin, float yorigin, float x, float y,
                           float xscale, float yscale, uint32_t colour, float alpha)
{
    if (!QuickEntry(entry))
        return false;
    const TexturePage* p = QuickPage(*entry);
    if (!p)
        return false;
    void* v = VertexBuilder_AllocInBatch(PRIMITIVE_TRIANGLELIST, p->texture, 24, 6);
    if (!v)
        return false;
    const EntryLanes l = EntryQuadLanes(*entry, *p, xorigin, yorigin, xscale, yscale);
    // (x + a0, y + b0, x + a1, y + b1), then the corners' xs and ys.
    const __m128 pos = _mm_add_ps(_mm_setr_ps(x, y, x, y), l.box);
    StoreQuad(static_cast<float*>(v), l.uv, _mm_shuffle_ps(pos, pos, _MM_SHUFFLE(0, 2, 2, 0)),
              _mm_shuffle_ps(pos, pos, _MM_SHUFFLE(3, 3, 1, 1)), Colour_CombineAlpha(colour, AlphaToByteQuick(alpha)));
    return true;
}

}  // namespace SpriteQuad
