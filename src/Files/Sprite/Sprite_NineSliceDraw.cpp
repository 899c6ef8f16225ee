// Nine-slice boxes into the batch. The all-stretch box is a 4 x 4 grid of
// points, 54 vertices written straight into one reservation; the tiled
// modes replay the mesh BuildMesh cached, moved, rotated and coloured.
#include "Files/Sprite/Sprite_NineSlice.h"

#include <cmath>

#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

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
    const int32_t perChunk = VertexBuilder_MaxBatchVerts() / 3;
    const float* p = mesh.positions;
    const float* uv = mesh.uvs;
    for (int32_t left = mesh.count / 3; left > 0;) {
        const int32_t n = left < perChunk ? left : perChunk;
        auto* v = static_cast<VertexTextured*>(
            VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, src.page->texture, 24, 3 * n));
        if (!v)
            return;
        if (rotated) {
            for (int32_t k = 0; k < 3 * n; ++k, p += 2, uv += 2) {
                const float px = p[0] - ox, py = p[1] - oy;
                v[k] = {uv[0], uv[1], packed, px * c + py * s + x, -px * s + py * c + y, z};
            }
        } else {
            const float dx = x - ox, dy = y - oy;
            for (int32_t k = 0; k < 3 * n; ++k, p += 2, uv += 2)
                v[k] = {uv[0], uv[1], packed, p[0] + dx, p[1] + dy, z};
        }
        left -= n;
    }
}
