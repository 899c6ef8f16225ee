// Nine-slice boxes into the batch. The all-stretch box is a 4 x 4 grid of
// points, 54 vertices written straight into one reservation; the tiled
// modes replay the mesh BuildMesh cached, moved, rotated and coloured.
#include "Files/Sprite/Sprite_NineSlice.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

// The page of frame f and where the frame's content lies on it.
struct FrameOnPage {
    TexturePage* page = nullptr;
    float px = 0.0f, py = 0.0f;            // region position on the page
    float xOffset = 0.0f, yOffset = 0.0f;  // content offset in the frame
    float cropWidth = 0.0f, cropHeight = 0.0f;
    float rx = 1.0f, ry = 1.0f;            // content size / region size
};

bool FetchFrame(const CSprite* s, int32_t f, FrameOnPage* out)
{
    if (s->frameEntries) {
        const TexturePageEntry* e = f < s->frameEntryCount ? s->frameEntries[f] : nullptr;
        if (!e || e->sourceWidth <= 0 || e->sourceHeight <= 0)
            return false;
        out->page = Texture_GetPage(e->texturePage, false, false, false, true);
        out->px = float(e->x);
        out->py = float(e->y);
        out->xOffset = float(e->xOffset);
        out->yOffset = float(e->yOffset);
        out->cropWidth = float(e->cropWidth);
        out->cropHeight = float(e->cropHeight);
        out->rx = float(e->cropWidth) / float(e->sourceWidth);
        out->ry = float(e->cropHeight) / float(e->sourceHeight);
    } else {
        const int32_t page = s->framePages && f < s->framePageCount ? s->framePages[f] : -1;
        out->page = Texture_GetPage(page, false, false, false, true);
        out->cropWidth = float(s->width);
        out->cropHeight = float(s->height);
    }
    return out->page && out->page->textureWidth && out->page->textureHeight && out->rx > 0.0f && out->ry > 0.0f;
}

// Clips inset lengths to the box on one axis; k is the centre's stretch.
// Insets that cover the whole frame leave no centre to stretch (k 0,
// rather than a division by zero).
void Insets(float box, float frame, float nearIn, float farIn, float* nearOut, float* farOut, float* k)
{
    const float centre = frame - nearIn - farIn;
    *k = centre != 0.0f ? (box - nearIn - farIn) / centre : 0.0f;
    *nearOut = nearIn;
    *farOut = farIn;
    if (nearIn > box) {
        *nearOut = box;
        *farOut = 0.0f;
        *k = 0.0f;
    } else if (nearIn + farIn > box) {
        *farOut = box - nearIn;
        *k = 0.0f;
    }
}

void ClampToContent(float g[4], float offset, float crop, float frame)
{
    for (int i = 0; i < 4; ++i) {
        if (offset > 0.0f && g[i] < offset)
            g[i] = offset;
        if (frame > offset + crop && g[i] > offset + crop)
            g[i] = offset + crop;
    }
}

// Cached vertices moved by (dx, dy) into the reservation. The mesh keeps
// positions and uvs apart, so each pair of vertices is two loads, one add
// and three stores; colour and depth come in through masks rather than
// float arithmetic, which could change their bits.
void MoveMesh(const float* p, const float* uv, int32_t count, float dx, float dy, uint32_t colour, float z,
              VertexTextured* out)
{
    int32_t k = 0;
#if defined(__SSE2__)
    auto bits = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return _mm_castsi128_ps(_mm_set_epi32(int32_t(d), int32_t(c), int32_t(b), int32_t(a)));
    };
    uint32_t zBits;
    std::memcpy(&zBits, &z, sizeof zBits);
    // Output pair: [u0 v0 c x0] [y0 z u1 v1] [c x1 y1 z].
    const __m128 keep0 = bits(~0u, ~0u, 0, ~0u), fill0 = bits(0, 0, colour, 0);
    const __m128 keep1 = bits(~0u, 0, ~0u, ~0u), fill1 = bits(0, zBits, 0, 0);
    const __m128 keep2 = bits(0, ~0u, ~0u, 0), fill2 = bits(colour, 0, 0, zBits);
    const __m128 d = _mm_setr_ps(dx, dy, dx, dy);
    float* o = reinterpret_cast<float*>(out);
    for (; k + 2 <= count; k += 2, p += 4, uv += 4, o += 12) {
        const __m128 xy = _mm_add_ps(_mm_loadu_ps(p), d);  // x0 y0 x1 y1
        const __m128 t = _mm_loadu_ps(uv);                 // u0 v0 u1 v1
        const __m128 a = _mm_shuffle_ps(t, xy, _MM_SHUFFLE(0, 0, 1, 0));   // u0 v0 x0 x0
        const __m128 b = _mm_shuffle_ps(xy, t, _MM_SHUFFLE(3, 2, 1, 1));   // y0 y0 u1 v1
        const __m128 c = _mm_shuffle_ps(xy, xy, _MM_SHUFFLE(3, 3, 2, 2));  // x1 x1 y1 y1
        _mm_storeu_ps(o, _mm_or_ps(_mm_and_ps(a, keep0), fill0));
        _mm_storeu_ps(o + 4, _mm_or_ps(_mm_and_ps(b, keep1), fill1));
        _mm_storeu_ps(o + 8, _mm_or_ps(_mm_and_ps(c, keep2), fill2));
    }
#endif
    for (; k < count; ++k, p += 2, uv += 2)
        out[k] = {uv[0], uv[1], colour, p[0] + dx, p[1] + dy, z};
}

}  // namespace

void CNineSliceData::Draw(float x, float y, float w, float h, float angle, uint32_t colour, float alpha,
                          int32_t frame, const CSprite* sprite, bool ignoreOrigin)
{
    if (!sprite || sprite->kind != SPRITE_KIND_BITMAP || sprite->frameCount < 1)
        return;
    frame %= sprite->frameCount;
    if (frame < 0)
        frame += sprite->frameCount;
    for (int32_t mode : tileMode) {
        if (mode == NINESLICE_STRETCH)
            continue;
        if (meshDirty || mesh.targetWidth != w || mesh.targetHeight != h || mesh.frame != frame ||
            mesh.spriteIndex != sprite->id)
            BuildMesh(w, h, frame, sprite);
        DrawCached(x, y, angle, colour, alpha, sprite, ignoreOrigin);
        return;
    }
    FrameOnPage src;
    if (!FetchFrame(sprite, frame, &src) || sprite->width <= 0 || sprite->height <= 0)
        return;

    const float sx = w < 0.0f ? -1.0f : 1.0f, sy = h < 0.0f ? -1.0f : 1.0f;
    const float W = std::fabs(w), H = std::fabs(h);
    const float sw = float(sprite->width), sh = float(sprite->height);
    const float l = float(left), r = float(right), t = float(top), b = float(bottom);
    float l2, r2, kx, t2, b2, ky;
    Insets(W, sw, l, r, &l2, &r2, &kx);
    Insets(H, sh, t, b, &t2, &b2, &ky);

    float xs[4] = {0.0f, l2, sw - r - l + l2, 0.0f};
    xs[3] = xs[2] + r2;
    float ys[4] = {0.0f, t2, sh - b - t + t2, 0.0f};
    ys[3] = ys[2] + b2;
    ClampToContent(xs, src.xOffset, src.cropWidth, sw);
    ClampToContent(ys, src.yOffset, src.cropHeight, sh);

    const float tw = float(src.page->textureWidth), th = float(src.page->textureHeight);
    float us[4], vs[4], X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        us[i] = (src.px + (xs[i] - src.xOffset) / src.rx) / tw;
        vs[i] = (src.py + (ys[i] - src.yOffset) / src.ry) / th;
    }
    X[0] = xs[0];
    X[1] = xs[1];
    X[2] = xs[1] + (xs[2] - xs[1]) * kx;
    X[3] = X[2] + (xs[3] - xs[2]);
    Y[0] = ys[0];
    Y[1] = ys[1];
    Y[2] = ys[1] + (ys[2] - ys[1]) * ky;
    Y[3] = Y[2] + (ys[3] - ys[2]);
    const float ox = ignoreOrigin ? 0.0f : W / sw * float(sprite->xOrigin) * sx;
    const float oy = ignoreOrigin ? 0.0f : H / sh * float(sprite->yOrigin) * sy;

    // The grid's 16 points on screen.
    float gx[4][4], gy[4][4];
    if (angle != 0.0f) {
        const float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const float px = X[i] * sx - ox, py = Y[j] * sy - oy;
                gx[j][i] = px * c + py * s + x;
                gy[j][i] = -px * s + py * c + y;
            }
    } else {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                gx[j][i] = X[i] * sx + x - ox;
                gy[j][i] = Y[j] * sy + y - oy;
            }
    }

    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, src.page->texture, 24, 54));
    if (!v)
        return;
    const uint32_t packed = Sprite_PackColour(colour, alpha);
    const float z = Draw_Depth();
    // Corner orders keep the winding when exactly one axis is mirrored.
    static constexpr int kSame[6] = {0, 1, 2, 2, 1, 3};     // TL TR BL BL TR BR
    static constexpr int kMirrored[6] = {2, 1, 0, 3, 1, 2};  // BL TR TL BR TR BL
    const int* order = (w < 0.0f) == (h < 0.0f) ? kSame : kMirrored;
    for (int rr = 0; rr < 3; ++rr)
        for (int cc = 0; cc < 3; ++cc)
            for (int k = 0; k < 6; ++k) {
                const int corner = order[k];
                const int i = cc + (corner & 1), j = rr + (corner >> 1);
                *v++ = {us[i], vs[j], packed, gx[j][i], gy[j][i], z};
            }
}

void CNineSliceData::DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                                bool ignoreOrigin)
{
    if (!sprite || mesh.count < 3 || sprite->frameCount < 1)
        return;
    FrameOnPage src;
    if (!FetchFrame(sprite, mesh.frame, &src))
        return;
    const uint32_t packed = Sprite_PackColour(colour, alpha);
    const float z = Draw_Depth();
    const float ox = ignoreOrigin ? 0.0f : mesh.originX, oy = ignoreOrigin ? 0.0f : mesh.originY;
    const bool rotated = angle != 0.0f;
    const float a = angle * kDegToRad, c = rotated ? std::cos(a) : 1.0f, s = rotated ? std::sin(a) : 0.0f;
    // Vertices [first, first + n) of this placement.
    auto place = [&](int32_t first, int32_t n, VertexTextured* v) {
        const float* p = mesh.positions + 2 * first;
        const float* uv = mesh.uvs + 2 * first;
        if (rotated) {
            for (int32_t k = 0; k < n; ++k, p += 2, uv += 2) {
                const float px = p[0] - ox, py = p[1] - oy;
                v[k] = {uv[0], uv[1], packed, px * c + py * s + x, -px * s + py * c + y, z};
            }
        } else {
            MoveMesh(p, uv, n, x - ox, y - oy, packed, z, v);
        }
    };

    uint32_t key[7];
    const float parts[7] = {x, y, ox, oy, angle, 0.0f, z};
    std::memcpy(key, parts, sizeof key);
    key[5] = packed;
    const bool again = mesh.lastKeyValid && std::memcmp(key, mesh.lastKey, sizeof key) == 0;
    std::memcpy(mesh.lastKey, key, sizeof key);
    mesh.lastKeyValid = true;
    const VertexTextured* from = nullptr;
    if (mesh.placedCount == mesh.count && std::memcmp(key, mesh.placedKey, sizeof key) == 0) {
        from = mesh.placed;
    } else if (again) {
        // Kept only once a placement repeats: a box that moves every draw
        // would pay for the extra copy and never read it.
        if (mesh.placedCapacity < mesh.count) {
            auto* grown = static_cast<VertexTextured*>(
                MEM_REALLOC(mesh.placed, size_t(mesh.count) * sizeof(VertexTextured)));
            if (grown) {
                mesh.placed = grown;
                mesh.placedCapacity = mesh.count;
            }
        }
        if (mesh.placedCapacity >= mesh.count) {
            place(0, mesh.count, mesh.placed);
            mesh.placedCount = mesh.count;
            std::memcpy(mesh.placedKey, key, sizeof key);
            from = mesh.placed;
        }
    }

    const int32_t perChunk = VertexBuilder_MaxBatchVerts() / 3;
    for (int32_t done = 0, left = mesh.count / 3; left > 0;) {
        const int32_t n = left < perChunk ? left : perChunk;
        auto* v = static_cast<VertexTextured*>(
            VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, src.page->texture, 24, 3 * n));
        if (!v)
            return;
        if (from)
            std::memcpy(v, from + done, size_t(3 * n) * sizeof(VertexTextured));
        else
            place(done, 3 * n, v);
        done += 3 * n;
        left -= n;
    }
}
