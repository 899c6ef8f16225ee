// The precise collision tests: each samples the overlap pixel by pixel,
// maps every sample into the frame through the inverse instance transform
// and reads the frame's mask. Pure tests; true at the first solid sample.
//
// Two sets: the default one samples pixel centres against half-open boxes;
// the inclusive one (whole-pixel boxes option) walks integer pixels with
// inclusive edges. The ellipse and the tilemap routines serve both.
// Angles below the thresholds count as unrotated: the math epsilon for the
// sprite-sprite, default rectangle and tilemap instance tests, 0.0001 for
// the point, inclusive rectangle, ellipse and zero-length line tests.
#include <algorithm>
#include <cmath>

#include "Files/Code/Code_Numeric.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kAngleThreshold = 0.0001f;

// Sample bounds are kept inside +-1e6 (NaN to the lower end): whole numbers
// stay exact in the loops' float steps, which therefore end, and every
// conversion to int is defined. Real rooms are far smaller.
inline float Bound(float v) { return std::fmin(std::fmax(v, -1.0e6f), 1.0e6f); }
// Drops the fraction toward zero, so 2.7 gives 2 and -2.7 gives -2; a NaN becomes -1000000.
inline int32_t Trunc(float v) { return int32_t(Bound(v)); }
// Floor and ceiling for sample bounds above -32768 (lower ones are taken
// as -32767).
inline int32_t FloorS(float v) { return int32_t(std::fmax(Bound(v), -32767.0f) + 32768.0f) - 32768; }
inline int32_t CeilS(float v) { return 32768 - int32_t(32768.0f - std::fmax(Bound(v), -32767.0f)); }

// The frame as the mask lookup takes it: truncated; a real past the int
// range (a script's image index) counts as frame 0.
inline int32_t FrameOf(float frame) { return std::fabs(frame) < 2.0e9f ? int32_t(frame) : 0; }

inline bool RotatedByEpsilon(float angle) { return std::fabs(angle) > float(MathEpsilon); }
// The angle is not reduced to one turn first, so 360 degrees counts as rotated.
inline bool RotatedByThreshold(float angle) { return std::fabs(angle) >= kAngleThreshold; }

// One instance's inverse transform and its frame's mask, set up once per
// call. Without nine-slice the mask bit is read here directly.
struct Sampler {
    const CSprite* sprite;
    // May be null, in which case Hit treats the sprite as solid.
    const uint8_t* mask;
    float x, y, sx, sy;
    float c, s;  // cos and sin of -angle
    bool rotated;
    // Set when the mask has to be read through the sprite's MaskHit, which takes the scales,
    // instead of by direct bit access.
    bool nineSlice;
    // Local frame range of the default set, half-open.
    float rx0, rx1, ry0, ry1;
    // The box in whole pixels for the direct bit read.
    int32_t left, top, right, bottom, stride, baseLeft, baseTop;

    // Map divides by both scales, and the constructor does not check them; the sprite, rectangle,
    // line, ellipse and tile instance tests reject a zero scale before they build a sampler.
    Sampler(const CSprite* sp, float frame, float px, float py, float scaleX, float scaleY, float angle,
            bool rotate)
        : sprite(sp), mask(sp->GetMask(FrameOf(frame))), x(px), y(py), sx(scaleX), sy(scaleY), rotated(rotate),
          nineSlice(sp->NineSliceEnabled())
    {
        // Negative because the sampler undoes the instance's rotation. At 90 degrees c is 0 and s
        // is -1, so at unit scale an offset of dx 0, dy -5 becomes 5 columns right of the sprite's
        // origin.
        const float theta = -angle * kPi / 180.0f;
        c = rotate ? std::cos(theta) : 1.0f;
        s = rotate ? std::sin(theta) : 0.0f;
        if (nineSlice) {
            rx0 = 0.0f;
            rx1 = float(sp->width);
            ry0 = 0.0f;
            ry1 = float(sp->height);
        } else {
            // The box names its last pixel inclusively, so one is added for a half-open range: a
            // box of 2 to 9 accepts local x from 2 up to, but not including, 10.
            rx0 = sp->bboxLeft;
            rx1 = sp->bboxRight + 1.0f;
            ry0 = sp->bboxTop;
            ry1 = sp->bboxBottom + 1.0f;
        }
        // A fractional box admits only the whole pixels inside it, while the mask is addressed
        // from the truncated edge. A box of 2.5 to 9.5 accepts columns 3 to 9, counted from
        // baseLeft 2, so column 3 is bit 1.
        left = int32_t(std::ceil(sp->bboxLeft));
        right = int32_t(std::floor(sp->bboxRight));
        top = int32_t(std::ceil(sp->bboxTop));
        bottom = int32_t(std::floor(sp->bboxBottom));
        baseLeft = int32_t(sp->bboxLeft);
        baseTop = int32_t(sp->bboxTop);
        stride = sp->MaskRowBytes();
    }

    // Rule 1 of the inverse transform, about (ox, oy) = this position.
    void Map(float px, float py, float& lx, float& ly) const
    {
        const float dx = px - x, dy = py - y;
        if (rotated) {
            lx = (dx * c + dy * s) / sx + float(sprite->xOrigin);
            ly = (dy * c - dx * s) / sy + float(sprite->yOrigin);
        } else {
            lx = dx / sx + float(sprite->xOrigin);
            ly = dy / sy + float(sprite->yOrigin);
        }
    }
    bool InRange(float lx, float ly) const { return lx >= rx0 && lx < rx1 && ly >= ry0 && ly < ry1; }
    // MaskHit with the floor flag off.
    bool Hit(float lx, float ly) const
    {
        // Without a mask the position alone decides, so callers that need a limit test InRange
        // first.
        if (!mask)
            return true;
        if (nineSlice)
            return sprite->MaskHit(lx, ly, mask, sx, sy, false);
        // The negated form also refuses NaN, for which both comparisons are false. The limit keeps
        // the casts below within the int range.
        if (!(std::fabs(lx) < 1.0e9f && std::fabs(ly) < 1.0e9f))
            return false;
        // The casts truncate toward zero, so -0.4 and 0.4 both read column 0.
        const int32_t col = int32_t(lx), row = int32_t(ly);
        if (col < left || col > right || row < top || row > bottom)
            return false;
        const int32_t cx = col - baseLeft;
        // Eight columns to a byte, the leftmost in the highest bit: cx 10 is byte 1, bit 0x20.
        return (mask[int64_t(row - baseTop) * stride + (cx >> 3)] & (0x80u >> (cx & 7))) != 0;
    }
};

// Overlaps up to this many columns take the table path.
constexpr int32_t kColumnBlock = 1024;

// One mask's byte offset and bit per overlap column; bit 0 where the
// column lies outside the frame range or the box.
struct ColumnTable {
    // Offset within one mask row; adding it to a row's start address gives the byte to test.
    int32_t byte[kColumnBlock];
    uint8_t bit[kColumnBlock];

    // Returns the number of columns filled. There is no bounds check, so the caller must keep the
    // span within kColumnBlock: from 0.5 to 1024 the loop fills exactly 1024 entries.
    int32_t Fill(const Sampler& s, float x0, float step, float startX, float endX)
    {
        int32_t n = 0;
        float lx = x0;
        // Local x is a running sum, just as in the plain loop of CollideSprite, so both paths
        // round alike and pick the same pixels.
        for (float px = startX; px < endX; px += 1.0f, lx += step, ++n) {
            // A column outside the box keeps bit 0, which makes the mask test fail without a
            // further branch, and byte 0 keeps that read inside the row.
            byte[n] = 0;
            bit[n] = 0;
            if (lx >= s.rx0 && lx < s.rx1) {
                const int32_t col = int32_t(lx);
                if (col >= s.left && col <= s.right) {
                    const int32_t c = col - s.baseLeft;
                    byte[n] = c >> 3;
                    bit[n] = uint8_t(0x80u >> (c & 7));
                }
            }
        }
        return n;
    }
};

// Neither rotated nor nine-slice, both with masks: the columns' bit
// positions are found once, then each row is two byte reads per column.
bool UnrotatedMasks(const Sampler& a, const Sampler& b, float startX, float endX, float startY, float endY,
                    float ax0, float bx0, float ad, float bd)
{
    ColumnTable ca, cb;
    // Both tables cover the same world columns, so one count serves for the two and index k means
    // the same world x in each.
    const int32_t n = ca.Fill(a, ax0, ad, startX, endX);
    cb.Fill(b, bx0, bd, startX, endX);
    for (float py = startY; py < endY; py += 1.0f) {
        const float ay = (py - a.y) / a.sy + float(a.sprite->yOrigin);
        const float by = (py - b.y) / b.sy + float(b.sprite->yOrigin);
        // Skips the row instead of ending the loop, since a later row can still enter both ranges.
        if (ay < a.ry0 || ay >= a.ry1 || by < b.ry0 || by >= b.ry1)
            continue;
        const int32_t ra = int32_t(ay), rb = int32_t(by);
        // The range test above lets in the fractional rim of a box; this one holds the row to the
        // whole pixels that have mask data before the row addresses are formed.
        if (ra < a.top || ra > a.bottom || rb < b.top || rb > b.bottom)
            continue;
        const uint8_t* rowA = a.mask + int64_t(ra - a.baseTop) * a.stride;
        const uint8_t* rowB = b.mask + int64_t(rb - b.baseTop) * b.stride;
        // The two bits usually sit at different positions in their bytes, so each is tested by
        // itself; a bitwise AND of the two results would lose hits.
        for (int32_t k = 0; k < n; ++k)
            if ((rowA[ca.byte[k]] & ca.bit[k]) && (rowB[cb.byte[k]] & cb.bit[k]))
                return true;
    }
    return false;
}

}  // namespace

// ---- Sprite against sprite ----

bool CSprite::CollideSprite(float frame, const float* box, float x, float y, float scaleX, float scaleY, float angle,
                            const CSprite* other, float otherFrame, const float* otherBox, float otherX,
                            float otherY, float otherScaleX, float otherScaleY, float otherAngle,
                            bool inclusive) const
{
    if (inclusive)
        return CollideSpriteInclusive(frame, box, x, y, scaleX, scaleY, angle, other, otherFrame, otherBox, otherX,
                                      otherY, otherScaleX, otherScaleY, otherAngle);
    // A zero scale has no inverse and covers no area, so it cannot hit.
    if (!other || scaleX == 0.0f || scaleY == 0.0f || otherScaleX == 0.0f || otherScaleY == 0.0f)
        return false;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    // Pixel centres inside the overlap are sampled. Boxes of 2.3 to 8.7 and 5.1 to 12 start at 5.5
    // and end before 9, giving 5.5, 6.5, 7.5 and 8.5.
    const float startX = float(FloorS(std::max(box[0], otherBox[0]))) + 0.5f;
    const float endX = float(CeilS(std::min(box[2], otherBox[2])));
    const float startY = float(FloorS(std::max(box[1], otherBox[1]))) + 0.5f;
    const float endY = float(CeilS(std::min(box[3], otherBox[3])));
    // Boxes that only touch share no centre: 2 to 9 against 9 to 12 starts at 9.5 with the end at
    // 9.
    if (startX >= endX || startY >= endY)
        return false;
    const Sampler a(this, frame, x, y, scaleX, scaleY, angle, RotatedByEpsilon(angle));
    const Sampler b(other, otherFrame, otherX, otherY, otherScaleX, otherScaleY, otherAngle,
                    RotatedByEpsilon(otherAngle));
    // With neither sprite rotated, local x depends on the column alone and local y on the row
    // alone, so a row can be dropped with one test and the columns stepped by addition.
    if (!a.rotated && !b.rotated) {
        // Local x advances by 1 / scale a column; rows hoist their terms.
        const float ax0 = (startX - x) / scaleX + float(xOrigin);
        const float bx0 = (startX - otherX) / otherScaleX + float(other->xOrigin);
        const float ad = 1.0f / scaleX, bd = 1.0f / otherScaleX;
        // The table path reads both masks directly, hence the demand for two masks and no
        // nine-slice, and its tables limit the width. Other unrotated pairs use the loop below.
        if (a.mask && b.mask && !a.nineSlice && !b.nineSlice && endX - startX <= float(kColumnBlock))
            return UnrotatedMasks(a, b, startX, endX, startY, endY, ax0, bx0, ad, bd);
        for (float py = startY; py < endY; py += 1.0f) {
            const float ay = (py - y) / scaleY + float(yOrigin);
            const float by = (py - otherY) / otherScaleY + float(other->yOrigin);
            if (ay < a.ry0 || ay >= a.ry1 || by < b.ry0 || by >= b.ry1)
                continue;
            float ax = ax0, bx = bx0;
            for (float px = startX; px < endX; px += 1.0f, ax += ad, bx += bd) {
                if (ax >= a.rx0 && ax < a.rx1 && a.Hit(ax, ay) && bx >= b.rx0 && bx < b.rx1 && b.Hit(bx, by))
                    return true;
            }
        }
        return false;
    }
    // Once either sprite is rotated, both world coordinates feed into its local ones, so samples
    // are mapped one by one. The second sprite is mapped only where the first is solid.
    for (float py = startY; py < endY; py += 1.0f)
        for (float px = startX; px < endX; px += 1.0f) {
            float ax, ay;
            a.Map(px, py, ax, ay);
            if (!a.InRange(ax, ay) || !a.Hit(ax, ay))
                continue;
            float bx, by;
            b.Map(px, py, bx, by);
            if (b.InRange(bx, by) && b.Hit(bx, by))
                return true;
        }
    return false;
}

bool CSprite::CollideSpriteInclusive(float frame, const float* box, float x, float y, float scaleX, float scaleY,
                                     float angle, const CSprite* other, float otherFrame, const float* otherBox,
                                     float otherX, float otherY, float otherScaleX, float otherScaleY,
                                     float otherAngle) const
{
    if (!other || scaleX == 0.0f || scaleY == 0.0f || otherScaleX == 0.0f || otherScaleY == 0.0f ||
        frameCount <= 0 || other->frameCount <= 0)
        return false;
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    // Both ends are included, so boxes that share just an edge are still compared: 2 to 5 against
    // 5 to 9 tests column 5, which the default set would skip.
    const int32_t i0 = Trunc(std::max(box[0], otherBox[0])), i1 = Trunc(std::min(box[2], otherBox[2]));
    const int32_t j0 = Trunc(std::max(box[1], otherBox[1])), j1 = Trunc(std::min(box[3], otherBox[3]));
    const float eps = float(MathEpsilon);
    // Scales within the math epsilon of 1 count as 1 and use the cheaper path, where the samplers
    // are given exactly 1.
    auto unit = [eps](float v) { return v >= 1.0f - eps && v <= 1.0f + eps; };
    const bool isUnit = unit(scaleX) && unit(scaleY) && unit(otherScaleX) && unit(otherScaleY);
    const bool rotated = RotatedByEpsilon(angle) || RotatedByEpsilon(otherAngle);
    if (isUnit && !rotated) {
        const Sampler a(this, frame, x, y, 1.0f, 1.0f, 0.0f, false);
        const Sampler b(other, otherFrame, otherX, otherY, 1.0f, 1.0f, 0.0f, false);
        // Positions are rounded so that world pixels fall on whole mask pixels. With xOrigin 8 and
        // x 100.4, ax is 8 - 100 = -92, and world column 95 reads local column 3.
        const float ax = float(xOrigin) - std::round(x), ay = float(yOrigin) - std::round(y);
        const float bx = float(other->xOrigin) - std::round(otherX), by = float(other->yOrigin) - std::round(otherY);
        for (int32_t j = j0; j <= j1; ++j)
            for (int32_t i = i0; i <= i1; ++i)
                if (a.Hit(ax + float(i), ay + float(j)) && b.Hit(bx + float(i), by + float(j)))
                    return true;
        return false;
    }
    // A mirrored axis samples one pixel over.
    const float xa = scaleX < 0.0f ? x - 1.0f : x, ya = scaleY < 0.0f ? y - 1.0f : y;
    // With scale -1, origin 0 and position 10, the shift to 9 makes world column 9 read local
    // column 0; unshifted it would read column 1 and column 0 would fall on world column 10.
    const float xb = otherScaleX < 0.0f ? otherX - 1.0f : otherX, yb = otherScaleY < 0.0f ? otherY - 1.0f : otherY;
    // Both samplers take the joint flag, so an unrotated partner also goes through the general
    // formula, with cosine 1 and sine 0 at angle 0 and thus the same result.
    const Sampler a(this, frame, xa, ya, scaleX, scaleY, angle, rotated);
    const Sampler b(other, otherFrame, xb, yb, otherScaleX, otherScaleY, otherAngle, rotated);
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            float lx, ly;
            a.Map(float(i), float(j), lx, ly);
            // In the rotated case a sample must also lie within the frame. Unrotated ones rely on
            // the box check inside Hit.
            if (rotated && !(lx >= 0.0f && lx < float(width) && ly >= 0.0f && ly < float(height)))
                continue;
            if (!a.Hit(lx, ly))
                continue;
            b.Map(float(i), float(j), lx, ly);
            if (rotated && !(lx >= 0.0f && lx < float(other->width) && ly >= 0.0f && ly < float(other->height)))
                continue;
            if (b.Hit(lx, ly))
                return true;
        }
    return false;
}

// ---- Points ----

bool CSprite::CollidePoint(float frame, const float*, float x, float y, float scaleX, float scaleY, float angle,
                           float px, float py) const
{
    // The box argument is unnamed and unused here: the answer comes from a single mask lookup.
    if (frameCount <= 0)
        return false;
    // The instance position counts in whole pixels.
    const Sampler a(this, frame, float(Real_TruncToInt32(x)), float(Real_TruncToInt32(y)), scaleX, scaleY, angle,
                    RotatedByThreshold(angle));
    float lx, ly;
    a.Map(px, py, lx, ly);
    // MaskHit runs with its floor flag on, unlike the lookups made through Hit.
    return MaskHit(lx, ly, a.mask, scaleX, scaleY, true);
}

bool CSprite::CollidePointInclusive(float frame, const float*, int32_t x, int32_t y, float scaleX, float scaleY,
                                    float angle, int32_t px, int32_t py) const
{
    if (frameCount <= 0)
        return false;
    // Relative to the pixel's corner, so the sample is its centre.
    const Sampler a(this, frame, float(x) - 0.5f, float(y) - 0.5f, scaleX, scaleY, angle, RotatedByThreshold(angle));
    float lx, ly;
    // With x 10 and px 10 the offset is 10 - 9.5 = 0.5, the middle of the pixel at the instance's
    // position. At unit scale this keeps the sample half a pixel away from the borders, where
    // rounding could tip it over.
    a.Map(float(px), float(py), lx, ly);
    return MaskHit(lx, ly, a.mask, scaleX, scaleY, true);
}

// ---- Rectangles ----

bool CSprite::CollideRect(float frame, const float* box, float x, float y, float scaleX, float scaleY, float angle,
                          float x1, float y1, float x2, float y2) const
{
    // Without a mask the answer is a hit at once, ahead of the frame and scale checks and without
    // comparing the rectangle to the box.
    const uint8_t* mask = GetMask(FrameOf(frame));
    if (!mask)
        return true;
    if (frameCount <= 0 || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    // The corners may come in any order; the limits below need the smaller one first.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const float startX = float(FloorS(std::max(box[0], x1))) + 0.5f;
    const float endX = float(CeilS(std::min(box[2], x2)));
    const float startY = float(FloorS(std::max(box[1], y1))) + 0.5f;
    const float endY = float(CeilS(std::min(box[3], y2)));
    const Sampler a(this, frame, x, y, scaleX, scaleY, angle, RotatedByEpsilon(angle));
    for (float py = startY; py < endY; py += 1.0f) {
        // Rounding outward can put the first or last centre outside the rectangle. With y1 at 5.7
        // sampling starts at 5.5, which is skipped, and 6.5 is the first row tested. A rectangle
        // from 5.6 to 5.9 holds no centre and so finds nothing.
        if (py < y1 || py > y2)
            continue;
        for (float px = startX; px < endX; px += 1.0f) {
            if (px < x1 || px > x2)
                continue;
            float lx, ly;
            a.Map(px, py, lx, ly);
            if (a.InRange(lx, ly) && a.Hit(lx, ly))
                return true;
        }
    }
    return false;
}

bool CSprite::CollideRectInclusive(float frame, const float* box, int32_t x, int32_t y, float scaleX, float scaleY,
                                   float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const uint8_t* mask = GetMask(FrameOf(frame));
    if (!mask)
        return true;
    if (frameCount <= 0 || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Whole pixels with both ends included, so a rectangle of zero width still tests one column.
    // CollideLineInclusive relies on this for horizontal and vertical lines.
    const int32_t i0 = Trunc(std::max(box[0], float(x1))), i1 = Trunc(std::min(box[2], float(x2)));
    const int32_t j0 = Trunc(std::max(box[1], float(y1))), j1 = Trunc(std::min(box[3], float(y2)));
    const float cx = float(x) - 0.5f, cy = float(y) - 0.5f;
    // Decides between the full inverse transform and a direct read. Unmapped, column 12 with x 10
    // and xOrigin 4 gives 12 - 9.5 + 4 = 6.5, which Hit truncates to column 6.
    const bool mapped = scaleX != 1.0f || scaleY != 1.0f || RotatedByThreshold(angle);
    const Sampler a(this, frame, cx, cy, scaleX, scaleY, angle, RotatedByThreshold(angle));
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            if (mapped) {
                float lx, ly;
                a.Map(float(i), float(j), lx, ly);
                if (MaskHit(lx, ly, mask, scaleX, scaleY, true))
                    return true;
            } else if (a.Hit(float(i) - cx + float(xOrigin), float(j) - cy + float(yOrigin))) {
                return true;
            }
        }
    return false;
}

// ---- Lines ----

bool CSprite::CollideLine(float frame, const float* box, float x, float y, float scaleX, float scaleY, float angle,
                          float x1, float y1, float x2, float y2) const
{
    const uint8_t* mask = GetMask(FrameOf(frame));
    if (!mask)
        return true;
    if (frameCount <= 0 || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    // A line without length is tested as a point, on the truncated position as in CollidePoint.
    // The walk below would divide zero by zero for its slope.
    if (x1 == x2 && y1 == y2) {
        const Sampler a(this, frame, float(Real_TruncToInt32(x)), float(Real_TruncToInt32(y)), scaleX, scaleY, angle,
                        RotatedByThreshold(angle));
        float lx, ly;
        a.Map(x1, y1, lx, ly);
        return MaskHit(lx, ly, mask, scaleX, scaleY, true);
    }
    // The rotation flag is fixed to true, so sine and cosine are computed for any angle; at angle
    // 0 they are 0 and 1 and the mapping is unchanged.
    const Sampler a(this, frame, x, y, scaleX, scaleY, angle, true);
    auto test = [&](float px, float py) {
        float lx, ly;
        a.Map(px, py, lx, ly);
        return MaskHit(lx, ly, mask, scaleX, scaleY, true);
    };
    // The walk follows the longer axis, so the other coordinate moves by at most one per step and
    // the divisor is not zero. Lines of equal extent take the horizontal walk.
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = (x2 - x1) / (y2 - y1);
        // The far end is cut to the box, as is the start. The line from (0, 0) to (4, 10) against
        // a box top of 3 begins at y 3, where the slope of 0.4 gives x 1.2.
        const float end = Bound(std::min(box[3], y2));
        for (float py = Bound(std::max(box[1], y1)); py <= end; py += 1.0f)
            if (test(x1 + (py - y1) * slope, py))
                return true;
        return false;
    }
    // Swapping both coordinates together keeps the same line while making the loop run upward.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = (y2 - y1) / (x2 - x1);
    // Starts and steps stay unrounded: a line starting at x 2.25 inside the box samples 2.25, 3.25
    // and so on.
    const float end = Bound(std::min(box[2], x2));
    for (float px = Bound(std::max(box[0], x1)); px <= end; px += 1.0f)
        if (test(px, y1 + (px - x1) * slope))
            return true;
    return false;
}

bool CSprite::CollideLineInclusive(float frame, const float* box, int32_t x, int32_t y, float scaleX, float scaleY,
                                   float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const uint8_t* mask = GetMask(FrameOf(frame));
    if (!mask)
        return true;
    if (frameCount <= 0 || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    // Horizontal, vertical and zero-length lines are rectangles one pixel thick, so the slopes
    // below need no guard against a zero divisor. The x order is left to CollideRectInclusive,
    // which sorts its corners.
    if (x1 == x2 || y1 == y2)
        return CollideRectInclusive(frame, box, x, y, scaleX, scaleY, angle, x1, std::min(y1, y2), x2,
                                    std::max(y1, y2));
    const Sampler a(this, frame, float(x) - 0.5f, float(y) - 0.5f, scaleX, scaleY, angle, true);
    auto test = [&](float px, float py) {
        float lx, ly;
        a.Map(px, py, lx, ly);
        return MaskHit(lx, ly, mask, scaleX, scaleY, true);
    };
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // The differences are converted before dividing; in whole numbers a slope such as 3 / 7
        // would become 0.
        const float slope = float(x2 - x1) / float(y2 - y1);
        const int32_t end = std::min(Trunc(box[3]), y2);
        // The clipped start is a whole row, but x is still computed from the line's own end. With
        // y1 2 and a box top of 5.8 the walk begins at row 5, three slopes along from x1.
        for (int32_t j = std::max(Trunc(box[1]), y1); j <= end; ++j)
            if (test(float(x1) + float(j - y1) * slope, float(j)))
                return true;
        return false;
    }
    // From here x is the longer axis and so cannot have zero extent.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = float(y2 - y1) / float(x2 - x1);
    const int32_t end = std::min(Trunc(box[2]), x2);
    for (int32_t i = std::max(Trunc(box[0]), x1); i <= end; ++i)
        if (test(float(i), float(y1) + float(i - x1) * slope))
            return true;
    return false;
}

// ---- Ellipses ----

namespace {

// ((v - c) / r)^2, with a zero radius admitting only the centre line.
inline float EllipseTerm(float v, float c, float r)
{
    // A sum of both terms up to 1 means inside. For centre 10 and radius 5, v 13 gives 0.6
    // squared, 0.36. The 2 returned for a zero radius exceeds 1 by itself, so no value on the
    // other axis can bring the sample back in.
    if (r > 0.0f) {
        const float d = (v - c) / r;
        return d * d;
    }
    return v == c ? 0.0f : 2.0f;
}

}  // namespace

bool CSprite::CollideEllipse(float frame, const float* box, int32_t x, int32_t y, float scaleX, float scaleY,
                             float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const uint8_t* mask = GetMask(FrameOf(frame));
    if (!mask)
        return true;
    if (frameCount <= 0 || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Halved as floats so that odd sizes keep their centre: x1 2 and x2 7 give centre 4.5 and
    // radius 2.5, and both end columns lie exactly on the outline.
    const float cx = float(x1 + x2) / 2.0f, cy = float(y1 + y2) / 2.0f;
    const float rx = float(x2 - x1) / 2.0f, ry = float(y2 - y1) / 2.0f;
    const int32_t i0 = Trunc(std::max(box[0], float(x1))), i1 = Trunc(std::min(box[2], float(x2)));
    const int32_t j0 = Trunc(std::max(box[1], float(y1))), j1 = Trunc(std::min(box[3], float(y2)));
    const bool mapped = scaleX != 1.0f || scaleY != 1.0f || RotatedByThreshold(angle);
    const Sampler a(this, frame, float(x) - 0.5f, float(y) - 0.5f, scaleX, scaleY, angle, RotatedByThreshold(angle));
    for (int32_t j = j0; j <= j1; ++j) {
        const float v = EllipseTerm(float(j), cy, ry);
        // Neither term can be negative, so a row already past 1 holds no inside pixel and its
        // columns need no look.
        if (v > 1.0f)
            continue;
        for (int32_t i = i0; i <= i1; ++i) {
            // The outline counts as inside, since only sums above 1 are dropped.
            if (EllipseTerm(float(i), cx, rx) + v > 1.0f)
                continue;
            // An instance with neither scale nor rotation skips the transform and looks up the
            // whole-number offset: column 12 with x 10 and xOrigin 4 is mask column 6.
            if (mapped) {
                float lx, ly;
                a.Map(float(i), float(j), lx, ly);
                if (MaskHit(lx, ly, mask, scaleX, scaleY, true))
                    return true;
            } else if (MaskHit(float(xOrigin + i - x), float(yOrigin + j - y), mask, 1.0f, 1.0f, false)) {
                return true;
            }
        }
    }
    return false;
}

// ---- Tile cells without masks ----

bool CSprite::CollideTilemapEllipse(const float cell[4], float x1, float y1, float x2, float y2) const
{
    // The cell is left, top, right, bottom and has no mask, so it counts as solid and one
    // whole-number point inside both the cell's range and the ellipse is enough.
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float rx = (x2 - x1) / 2.0f, ry = (y2 - y1) / 2.0f;
    // Rounding outward keeps the partly covered columns in the walk: an overlap of 2.4 to 6.2
    // visits 2 to 7, and the ellipse test then drops those outside the outline.
    const int32_t c0 = Trunc(std::floor(std::max(x1, cell[0]))), c1 = Trunc(std::ceil(std::min(x2, cell[2])));
    const int32_t r0 = Trunc(std::floor(std::max(y1, cell[1]))), r1 = Trunc(std::ceil(std::min(y2, cell[3])));
    for (int32_t row = r0; row <= r1; ++row) {
        const float v = EllipseTerm(float(row), cy, ry);
        if (v > 1.0f)
            continue;
        for (int32_t col = c0; col <= c1; ++col)
            if (EllipseTerm(float(col), cx, rx) + v <= 1.0f)
                return true;
    }
    return false;
}

bool CSprite::CollideTilemapLine(const float cell[4], float x1, float y1, float x2, float y2) const
{
    const float l = cell[0], t = cell[1], r = cell[2], b = cell[3];
    // A single point uses half-open edges, so on the border between two neighbouring cells it
    // belongs to just one of them. The longer lines below accept both edges.
    if (x1 == x2 && y1 == y2)
        return x1 >= l && x1 < r && y1 >= t && y1 < b;
    if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t end = Trunc(std::min(r, x2));
        // Truncation can begin left of the cell, so x is tested again in the loop: with l at 2.5
        // the first column is 2, which fails, and 3 is the first that can hit.
        for (int32_t x = Trunc(std::max(l, x1)); x <= end; ++x) {
            const float y = y1 + (float(x) - x1) * (y2 - y1) / (x2 - x1);
            if (float(x) >= l && float(x) <= r && y >= t && y <= b)
                return true;
        }
        return false;
    }
    // The vertical extent is strictly larger here, so the division by y2 - y1 below is not by
    // zero.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int32_t end = Trunc(std::min(b, y2));
    for (int32_t y = Trunc(std::max(t, y1)); y <= end; ++y) {
        const float x = x1 + (float(y) - y1) * (x2 - x1) / (y2 - y1);
        if (x >= l && x <= r && float(y) >= t && float(y) <= b)
            return true;
    }
    return false;
}

// ---- Tile cells with masks ----

namespace {

// World point to the tile's mask frame: corner 1 carries the x direction,
// corner 3 the y direction, so flips and rotations come with the corners.
struct TileMap {
    float x0, y0, kx, ky;  // 1 / (x1 - x0), 1 / (y3 - y0) as divisions
    // The mask position of corner 0 and how far it moves towards corner 1 (ds1, dt1) and corner 3
    // (ds3, dt3).
    float s0, ds1, ds3, t0, dt1, dt3;
    float sMin, sMax, tMin, tMax;
    // False for a tile without width or height, where Map would divide by zero; each test checks
    // this before mapping.
    bool valid;

    TileMap(const float quad[8], const float local[8])
    {
        x0 = quad[0];
        y0 = quad[1];
        // Corners are stored as x, y pairs, so index 2 is the x of corner 1 and index 7 the y of
        // corner 3. Only these two differences are used, which requires a world quad with upright
        // sides.
        kx = quad[2] - quad[0];
        ky = quad[7] - quad[1];
        valid = kx != 0.0f && ky != 0.0f;
        s0 = local[0];
        t0 = local[1];
        ds1 = local[2] - local[0];
        dt1 = local[3] - local[1];
        ds3 = local[6] - local[0];
        dt3 = local[7] - local[1];
        // For a rectangular mask area corners 0 and 2 are opposite and already span it. Taking the
        // extremes gives an ordered range for mirrored tiles too.
        sMin = std::min({local[0], local[2], local[4]});
        sMax = std::max({local[0], local[2], local[4]});
        tMin = std::min({local[1], local[3], local[5]});
        tMax = std::max({local[1], local[3], local[5]});
    }
    void Map(float x, float y, float& s, float& t) const
    {
        // For a 16 pixel tile at x 100, world x 104.5 gives u 0.28125. With mask x running from 0
        // to 16 that is s 4.5; mirrored, from 16 to 0, it is 11.5.
        const float u = (x - x0) / kx, v = (y - y0) / ky;
        s = s0 + u * ds1 + v * ds3;
        t = t0 + u * dt1 + v * dt3;
    }
    // Used by the area tests, whose samples on the far edge would read one pixel past the mask;
    // the line tests use Closed.
    bool HalfOpen(float s, float t) const { return s >= sMin && s < sMax && t >= tMin && t < tMax; }
    bool Closed(float s, float t) const { return s >= sMin && s <= sMax && t >= tMin && t <= tMax; }
};

}  // namespace

bool CSprite::CollideTilemapRect(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1,
                                 float x2, float y2) const
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    const TileMap map(quad, local);
    if (!map.valid)
        return false;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Clipping takes corner 0 as the tile's top left and corner 2 as its bottom right, whatever
    // flip the mask coordinates carry.
    const float startX = float(FloorS(std::max(x1, quad[0]))) + 0.5f;
    const float endX = float(CeilS(std::min(x2, quad[4])));
    const float startY = float(FloorS(std::max(y1, quad[1]))) + 0.5f;
    const float endY = float(CeilS(std::min(y2, quad[5])));
    for (float py = startY; py < endY; py += 1.0f)
        for (float px = startX; px < endX; px += 1.0f) {
            float s, t;
            map.Map(px, py, s, t);
            // The mask is read through this sprite, at scale 1 because the tile map has already
            // produced mask pixels. CollideTilemapInstance goes through tileSprite instead.
            if (map.HalfOpen(s, t) && MaskHit(s, t, mask, 1.0f, 1.0f, false))
                return true;
        }
    return false;
}

bool CSprite::CollideTilemapEllipseMask(const uint8_t* mask, const float quad[8], const float local[8], float x1,
                                        float y1, float x2, float y2) const
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    const TileMap map(quad, local);
    if (!map.valid)
        return false;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const float rx = (x2 - x1) / 2.0f, ry = (y2 - y1) / 2.0f;
    const float startX = float(FloorS(std::max(x1, quad[0]))) + 0.5f;
    const float endX = float(CeilS(std::min(x2, quad[4])));
    const float startY = float(FloorS(std::max(y1, quad[1]))) + 0.5f;
    const float endY = float(CeilS(std::min(y2, quad[5])));
    // The samples end in .5 and the limit is a whole number, so they never meet and this visits
    // the same rows as a strict comparison would.
    for (float py = startY; py <= endY; py += 1.0f) {
        const float v = EllipseTerm(py, cy, ry);
        if (v > 1.0f)
            continue;
        for (float px = startX; px <= endX; px += 1.0f) {
            // Measured at the pixel centre, whereas CollideTilemapEllipse measures at whole
            // numbers. For an ellipse from 0 to 4 the first centre, 0.5, gives (1.5 / 2) squared,
            // 0.5625.
            if (EllipseTerm(px, cx, rx) + v > 1.0f)
                continue;
            float s, t;
            map.Map(px, py, s, t);
            if (map.HalfOpen(s, t) && MaskHit(s, t, mask, 1.0f, 1.0f, false))
                return true;
        }
    }
    return false;
}

bool CSprite::CollideTilemapLineMask(const uint8_t* mask, const float quad[8], const float local[8], float x1,
                                     float y1, float x2, float y2) const
{
    const TileMap map(quad, local);
    if (!map.valid)
        return false;
    // Handled apart because both slopes would divide by zero.
    if (x1 == x2 && y1 == y2) {
        float s, t;
        map.Map(x1, y1, s, t);
        if (!map.Closed(s, t))
            return false;
        // A point on the far edges reads the last pixel inside.
        s = std::trunc(s);
        t = std::trunc(t);
        // With sMax 16, a point exactly on the edge has s 16 and is moved to 15, the last column
        // holding mask data; 15.9 has already been truncated to 15. Mirrored tiles work alike,
        // since sMax is the larger edge either way.
        if (s == std::trunc(map.sMax))
            s = std::trunc(map.sMax) - 1.0f;
        if (t == std::trunc(map.tMax))
            t = std::trunc(map.tMax) - 1.0f;
        return MaskHit(s, t, mask, 1.0f, 1.0f, false);
    }
    auto test = [&](float x, float y) {
        float s, t;
        map.Map(x, y, s, t);
        return map.Closed(s, t) && MaskHit(s, t, mask, 1.0f, 1.0f, false);
    };
    // The steeper lines walk by rows, the rest, ties included, by columns, so neither slope
    // exceeds 1 in size.
    if (std::fabs(y2 - y1) > std::fabs(x2 - x1)) {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = (x2 - x1) / (y2 - y1);
        // The row walk keeps the fraction of its start: from 3.25 it samples 3.25, 4.25 and so on.
        // The column walk further down truncates and samples whole x values.
        const float start = Bound(std::max(quad[1], y1)), end = Bound(std::min(quad[5], y2));
        for (float y = start; y <= end; y += 1.0f)
            if (test(x1 + (y - y1) * slope, y))
                return true;
        return false;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float slope = (y2 - y1) / (x2 - x1);
    // The right limit comes from corner 1, which shares its x with corner 2 on an upright tile.
    const int32_t end = Trunc(std::min(quad[2], x2));
    for (int32_t x = Trunc(std::max(quad[0], x1)); x <= end; ++x)
        if (test(float(x), y1 + (float(x) - x1) * slope))
            return true;
    return false;
}

bool CSprite::CollideTilemapInstance(float frame, const float box[4], float x, float y, float scaleX, float scaleY,
                                     float angle, const float quad[8], const float local[8],
                                     const uint8_t* tileMask, const CSprite* tileSprite) const
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PRECISE_COLLISION);
    const TileMap map(quad, local);
    if (!map.valid || scaleX == 0.0f || scaleY == 0.0f)
        return false;
    // Not const, because the frame range may be narrowed below before the sampling uses it.
    Sampler a(this, frame, x, y, scaleX, scaleY, angle, RotatedByEpsilon(angle));
    // Holds a precise mask to the frame itself. On a sprite 32 wide, a box from -4 to 40 gives a
    // range of -4 to 41, which is cut to 0 to 32; InRange then applies the narrower range.
    if (maskKind == SPRITE_COLLISION_PRECISE) {
        a.rx0 = std::max(a.rx0, 0.0f);
        a.ry0 = std::max(a.ry0, 0.0f);
        a.rx1 = std::min(a.rx1, float(width));
        a.ry1 = std::min(a.ry1, float(height));
    }
    const float startX = float(FloorS(std::max(box[0], quad[0]))) + 0.5f;
    const float endX = float(CeilS(std::min(box[2], quad[4])));
    const float startY = float(FloorS(std::max(box[1], quad[1]))) + 0.5f;
    const float endY = float(CeilS(std::min(box[3], quad[5])));
    for (float py = startY; py < endY; py += 1.0f)
        for (float px = startX; px < endX; px += 1.0f) {
            float lx, ly;
            a.Map(px, py, lx, ly);
            // The instance is tested first, so the tile mapping is done only for samples where the
            // instance is solid.
            if (!a.InRange(lx, ly) || !a.Hit(lx, ly))
                continue;
            float s, t;
            map.Map(px, py, s, t);
            if (!map.HalfOpen(s, t))
                continue;
            // A tile without a mask or sprite is solid throughout, so a solid instance sample
            // within the cell already decides the result.
            if (!tileMask || !tileSprite || tileSprite->MaskHit(s, t, tileMask, 1.0f, 1.0f, false))
                return true;
        }
    return false;
}
