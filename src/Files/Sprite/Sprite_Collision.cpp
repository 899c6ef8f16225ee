// The sprite's precise collision tests. Frame masks are not built yet, so
// each answer comes from the installed hooks (a test's fixed answer) or is
// true: the caller has already passed the box test, and a sprite without a
// mask collides as its box.
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>

namespace {
const SpriteCollisionHooks s_defaults;
const SpriteCollisionHooks* s_hooks = &s_defaults;
}  // namespace

const SpriteCollisionHooks* Sprite_SetCollisionHooks(const SpriteCollisionHooks* hooks)
{
    const SpriteCollisionHooks* old = s_hooks == &s_defaults ? nullptr : s_hooks;
    s_hooks = hooks ? hooks : &s_defaults;
    return old;
}

bool CSprite::CollidePoint(float, const float*, float, float, float, float, float, float, float) const
{
    return s_hooks->point ? s_hooks->point(this, false) : true;
}

bool CSprite::CollidePointInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t) const
{
    return s_hooks->point ? s_hooks->point(this, true) : true;
}

bool CSprite::CollideRect(float, const float*, float, float, float, float, float, float, float, float, float) const
{
    return s_hooks->rect ? s_hooks->rect(this, false) : true;
}

bool CSprite::CollideRectInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t,
                                   int32_t, int32_t) const
{
    return s_hooks->rect ? s_hooks->rect(this, true) : true;
}

bool CSprite::CollideLine(float, const float*, float, float, float, float, float, float, float, float, float) const
{
    return s_hooks->line ? s_hooks->line(this, false) : true;
}

bool CSprite::CollideLineInclusive(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t,
                                   int32_t, int32_t) const
{
    return s_hooks->line ? s_hooks->line(this, true) : true;
}

bool CSprite::CollideEllipse(float, const float*, int32_t, int32_t, float, float, float, int32_t, int32_t, int32_t,
                             int32_t) const
{
    return s_hooks->ellipse ? s_hooks->ellipse(this) : true;
}

bool CSprite::CollideSprite(float, const float*, float, float, float, float, float, const CSprite* other, float,
                            const float*, float, float, float, float, float, bool inclusive) const
{
    return s_hooks->sprite ? s_hooks->sprite(this, other, inclusive) : true;
}

void CSprite::GetTransformedBBox(float scaleX, float scaleY, float box[4]) const
{
    if (s_hooks->nineSliceBox) {
        s_hooks->nineSliceBox(this, scaleX, scaleY, box);
        return;
    }
    box[0] = (bboxLeft - float(xOrigin)) * scaleX;
    box[1] = (bboxTop - float(yOrigin)) * scaleY;
    box[2] = (bboxRight - float(xOrigin) + 1.0f) * scaleX;
    box[3] = (bboxBottom - float(yOrigin) + 1.0f) * scaleY;
}

// ---- Masks and the tilemap tests ----
// Until mask building lands, masks are what the sprite's mask table holds
// (tests fill it); the tilemap mask tests sample the tile's pixels whose
// centres lie in the query, through the source corners.

namespace {

// The sprite pixel shown at room point (px, py) of the cell quad.
void TileSourcePoint(const float quad[8], const float local[8], float px, float py, float* sx, float* sy)
{
    const float w = quad[2] - quad[0];
    const float h = quad[7] - quad[1];
    const float fu = w != 0.0f ? (px - quad[0]) / w : 0.0f;
    const float fv = h != 0.0f ? (py - quad[1]) / h : 0.0f;
    *sx = local[0] + (local[2] - local[0]) * fu + (local[6] - local[0]) * fv;
    *sy = local[1] + (local[3] - local[1]) * fu + (local[7] - local[1]) * fv;
}

// Calls hit(px, py) for the centre of every room pixel of the cell inside
// [x1, x2] x [y1, y2] until one answers true.
template <typename Hit>
bool SampleCell(const float quad[8], float x1, float y1, float x2, float y2, Hit hit)
{
    const float left = std::max(std::min(quad[0], quad[2]), std::min(x1, x2));
    const float right = std::min(std::max(quad[0], quad[2]), std::max(x1, x2));
    const float top = std::max(std::min(quad[1], quad[7]), std::min(y1, y2));
    const float bottom = std::min(std::max(quad[1], quad[7]), std::max(y1, y2));
    for (float py = std::floor(top) + 0.5f; py < bottom; py += 1.0f)
        for (float px = std::floor(left) + 0.5f; px < right; px += 1.0f)
            if (px >= left && py >= top && hit(px, py))
                return true;
    return false;
}

}  // namespace

const uint8_t* CSprite::GetMask(int32_t frame) const
{
    if (!masks || maskCount <= 0)
        return nullptr;
    if (frame < 0 || frame >= maskCount)
        frame = 0;
    return masks[frame];
}

bool CSprite::MaskHit(float x, float y, const uint8_t* mask, float, float, bool floorCoords) const
{
    if (!mask)
        return true;
    if (floorCoords) {
        x = std::floor(x);
        y = std::floor(y);
    }
    const int32_t col = static_cast<int32_t>(x);
    const int32_t row = static_cast<int32_t>(y);
    const int32_t left = static_cast<int32_t>(bboxLeft);
    const int32_t top = static_cast<int32_t>(bboxTop);
    if (col < left || col > static_cast<int32_t>(bboxRight) || row < top || row > static_cast<int32_t>(bboxBottom))
        return false;
    const int32_t stride = (static_cast<int32_t>(bboxRight) - left + 1 + 7) / 8;
    const int32_t c = col - left;
    return (mask[c / 8 + (row - top) * stride] >> (7 - c % 8)) & 1;
}

bool CSprite::CollideTilemapEllipse(const float cell[4], float x1, float y1, float x2, float y2) const
{
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const float rx = (x2 - x1) * 0.5f, ry = (y2 - y1) * 0.5f;
    if (rx <= 0.0f || ry <= 0.0f)
        return cx >= cell[0] && cx <= cell[2] && cy >= cell[1] && cy <= cell[3];
    const float nx = (std::clamp(cx, cell[0], cell[2]) - cx) / rx;
    const float ny = (std::clamp(cy, cell[1], cell[3]) - cy) / ry;
    return nx * nx + ny * ny <= 1.0f;
}

bool CSprite::CollideTilemapLine(const float cell[4], float x1, float y1, float x2, float y2) const
{
    // The segment clipped against the cell (parametric slab test).
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {x2 - x1, y2 - y1};
    const float p[2] = {x1, y1};
    for (int axis = 0; axis < 2; ++axis) {
        const float lo = cell[axis], hi = cell[axis + 2];
        if (d[axis] == 0.0f) {
            if (p[axis] < lo || p[axis] > hi)
                return false;
            continue;
        }
        float a = (lo - p[axis]) / d[axis], b = (hi - p[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

bool CSprite::CollideTilemapRect(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1,
                                 float x2, float y2) const
{
    return SampleCell(quad, x1, y1, x2, y2, [&](float px, float py) {
        float sx, sy;
        TileSourcePoint(quad, local, px, py, &sx, &sy);
        return MaskHit(sx, sy, mask, 1.0f, 1.0f, true);
    });
}

bool CSprite::CollideTilemapEllipseMask(const uint8_t* mask, const float quad[8], const float local[8], float x1,
                                        float y1, float x2, float y2) const
{
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const float rx = std::fabs(x2 - x1) * 0.5f, ry = std::fabs(y2 - y1) * 0.5f;
    return SampleCell(quad, x1, y1, x2, y2, [&](float px, float py) {
        const float nx = rx > 0.0f ? (px - cx) / rx : 0.0f;
        const float ny = ry > 0.0f ? (py - cy) / ry : 0.0f;
        if (nx * nx + ny * ny > 1.0f)
            return false;
        float sx, sy;
        TileSourcePoint(quad, local, px, py, &sx, &sy);
        return MaskHit(sx, sy, mask, 1.0f, 1.0f, true);
    });
}

bool CSprite::CollideTilemapLineMask(const uint8_t* mask, const float quad[8], const float local[8], float x1,
                                     float y1, float x2, float y2) const
{
    // Half-pixel steps along the line; points inside the cell are sampled.
    const float length = std::max(std::fabs(x2 - x1), std::fabs(y2 - y1));
    const int32_t steps = static_cast<int32_t>(std::min(length * 2.0f, 1.0e6f)) + 1;
    const float cellLeft = std::min(quad[0], quad[2]), cellRight = std::max(quad[0], quad[2]);
    const float cellTop = std::min(quad[1], quad[7]), cellBottom = std::max(quad[1], quad[7]);
    for (int32_t k = 0; k <= steps; ++k) {
        const float t = float(k) / float(steps);
        const float px = x1 + (x2 - x1) * t, py = y1 + (y2 - y1) * t;
        if (px < cellLeft || px >= cellRight || py < cellTop || py >= cellBottom)
            continue;
        float sx, sy;
        TileSourcePoint(quad, local, px, py, &sx, &sy);
        if (MaskHit(sx, sy, mask, 1.0f, 1.0f, true))
            return true;
    }
    return false;
}

bool CSprite::CollideTilemapInstance(float frame, const float box[4], float x, float y, float scaleX, float scaleY,
                                     float angle, const float quad[8], const float local[8], const uint8_t* tileMask,
                                     const CSprite* tileSprite) const
{
    const bool precise = collisionKind == SPRITE_COLLISION_PRECISE;
    return SampleCell(quad, box[0], box[1], box[2], box[3], [&](float px, float py) {
        float sx, sy;
        TileSourcePoint(quad, local, px, py, &sx, &sy);
        if (tileSprite && !tileSprite->MaskHit(sx, sy, tileMask, 1.0f, 1.0f, true))
            return false;
        return !precise || CollidePoint(frame, box, x, y, scaleX, scaleY, angle, px, py);
    });
}
