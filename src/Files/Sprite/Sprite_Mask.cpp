// Collision masks: lookup, generation from frame bitmaps and shapes,
// run-length streams, the box under an instance's scales and the one-point
// mask test the precise routines end in. A mask covers exactly the
// bounding box: rows of (width + 7) / 8 bytes, most significant bit first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Platform/MemoryManager.h"

// Multiplies in 64 bits so a huge box cannot overflow; an empty or negative box gives 0. A box 10
// wide and 5 high takes 2 bytes a row, 10 in all.
int64_t CSprite::MaskSizeWide() const
{
    const int32_t rows = MaskRows();
    const int32_t rowBytes = MaskRowBytes();
    return rows <= 0 || rowBytes <= 0 ? 0 : int64_t(rows) * rowBytes;
}

// A size past INT32_MAX becomes 0, the same answer as for an empty box, so the builders below need
// just one size <= 0 test.
int32_t CSprite::MaskSize() const
{
    const int64_t size = MaskSizeWide();
    return size > INT32_MAX ? 0 : int32_t(size);
}

// Masks in the masks array win over the packed fileMasks block. A null result counts as solid in
// MaskHit. The pointer goes into the sprite's own storage, so FreeMasks can invalidate it.
const uint8_t* CSprite::GetMask(int32_t frame) const
{
    if (masks && maskCount > 0) {
        if (!perFrameMasks)
            return masks[0].bits;
        // The frame wraps both ways. C++ % keeps the sign, so frame -1 of 4 masks gives -1 and the
        // correction turns it into 3.
        int32_t index = frame % maskCount;
        if (index < 0)
            index += maskCount;
        return masks[index].bits;
    }
    if (fileMasks && fileMaskCount > 0) {
        if (!perFrameMasks)
            return fileMasks;
        int32_t index = frame % fileMaskCount;
        if (index < 0)
            index += fileMaskCount;
        // File masks lie back to back, so the stride is the size computed from the current box; a
        // changed box would shift the start of each mask after the first.
        return fileMasks + int64_t(index) * MaskSize();
    }
    return nullptr;
}

namespace {

// Sets the bit of box pixel (x, y) (relative to the box's top-left) unless
// its byte lies outside the mask.
inline void SetBit(uint8_t* mask, int32_t size, int32_t rowBytes, int32_t x, int32_t y)
{
    const int64_t byte = int64_t(rowBytes) * y + (x >> 3);
    if (byte >= 0 && byte < size)
        mask[byte] |= uint8_t(0x80u >> (x & 7));
}

// Eight pixel words to eight mask bits, first pixel in bit 7.
inline uint8_t PackAlpha(const uint32_t* p, uint32_t tolerance)
{
    // Tolerance is compared with the alpha still in the top byte, so it is on that scale: 0
    // accepts any non-zero alpha, 0x7F000000 accepts alpha 0x80 and up.
    uint32_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits = (bits << 1) | uint32_t((p[k] & 0xFF000000u) > tolerance);
    return uint8_t(bits);
}

}  // namespace

// Writes MaskSize() bytes to mask, which the caller provides. Precise masks come from the bitmap's
// alpha, ellipse and diamond from the box alone, and any other shape starts out clear. A merge
// mask is ORed in last.
void CSprite::GenerateMask(const uint8_t* merge, uint8_t* mask, const CBitmap32* bitmap, int32_t shape,
                           uint32_t tolerance) const
{
    const int32_t size = MaskSize();
    if (!mask || size <= 0)
        return;
    const int32_t rows = MaskRows();
    const int32_t rowBytes = MaskRowBytes();
    const int32_t left = int32_t(bboxLeft);
    const int32_t top = int32_t(bboxTop);
    if (shape == SPRITE_MASK_PRECISE) {
        if (!bitmap || !bitmap->pixels) {
            std::memset(mask, 0, size_t(size));
        } else {
            // Bits past the box edge take the next pixels of the bitmap row,
            // as far as the bitmap reaches; they are never read.
            const int64_t count = bitmap->byteSize / 4;
            const uint32_t* pixels = bitmap->pixels;
            for (int32_t r = 0; r < rows; ++r) {
                // Index of the row's first box pixel, with bitmap rows taken as width pixels
                // apart. It is negative when the box starts before the bitmap does, hence the
                // signed 64-bit arithmetic.
                const int64_t base = int64_t(left) + int64_t(r + top) * width;
                uint8_t* out = mask + int64_t(r) * rowBytes;
                // Bytes whose eight pixels all lie inside the bitmap.
                int64_t first = base >= 0 ? 0 : (-base + 7) / 8;
                // Whole bytes run from first up to last. With 20 pixels and base 0, last is 12 / 8
                // + 1 = 2, so byte 2 goes through edge and picks up pixels 16 to 19. With base -3,
                // first is 1.
                int64_t last = count - base >= 8 ? (count - base - 8) / 8 + 1 : 0;
                // first is limited before last because std::clamp needs its lower bound to be no
                // greater than its upper one.
                first = std::min<int64_t>(first, rowBytes);
                last = std::clamp<int64_t>(last, first, rowBytes);
                for (int64_t b = first; b < last; ++b)
                    out[b] = PackAlpha(pixels + (base + 8 * b), tolerance);
                // Builds one byte pixel by pixel, leaving bits clear where the index falls outside
                // the bitmap. It handles the bytes before first and from last on, which PackAlpha
                // would read out of range.
                auto edge = [&](int64_t b) {
                    uint8_t bits = 0;
                    for (int k = 0; k < 8; ++k) {
                        const int64_t i = base + 8 * b + k;
                        if (i >= 0 && i < count && (pixels[i] & 0xFF000000u) > tolerance)
                            bits |= uint8_t(0x80u >> k);
                    }
                    out[b] = bits;
                };
                for (int64_t b = 0; b < first; ++b)
                    edge(b);
                for (int64_t b = last; b < rowBytes; ++b)
                    edge(b);
            }
        }
    } else {
        std::memset(mask, 0, size_t(size));
        const float mx = (bboxLeft + bboxRight) / 2.0f;
        const float my = (bboxTop + bboxBottom) / 2.0f;
        // The extra half pixel puts the radius on the outer edge of the border pixels. For a box 0
        // to 3, mx is 1.5 and ax is 2, so column 0 has u = -0.75 and can still be inside.
        const float ax = mx - bboxLeft + 0.5f;
        const float ay = my - bboxTop + 0.5f;
        if ((shape == SPRITE_MASK_ELLIPSE || shape == SPRITE_MASK_DIAMOND) && ax > 0.0f && ay > 0.0f) {
            const int32_t right = int32_t(bboxRight);
            const int32_t bottom = int32_t(bboxBottom);
            for (int32_t y = top; y <= bottom; ++y) {
                const float v = (float(y) - my) / ay;
                for (int32_t x = left; x <= right; ++x) {
                    const float u = (float(x) - mx) / ax;
                    const bool inside =
                        shape == SPRITE_MASK_ELLIPSE ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
                    if (inside)
                        SetBit(mask, size, rowBytes, x - left, y - top);
                }
            }
        }
    }
    // The merge mask must have this same box layout and at least size bytes.
    if (merge)
        for (int32_t i = 0; i < size; ++i)
            mask[i] |= merge[i];
}

// masksBuilt marks arrays allocated by the two builders below; other arrays are left alone.
// Afterwards GetMask falls back to the file masks, if there are any.
void CSprite::FreeMasks()
{
    if (!masksBuilt)
        return;
    for (int32_t i = 0; i < maskCount; ++i)
        if (masks[i].bits)
            MEM_FREE(masks[i].bits);
    if (masks)
        MEM_FREE(masks);
    masks = nullptr;
    maskCount = 0;
    masksBuilt = false;
}

void CSprite::BuildDefaultMasks()
{
    FreeMasks();
    // The bitmapCount test keeps frameBitmaps[i] in range in the loop below. Old built masks are
    // already gone by now, so an early return leaves none behind.
    if (kind != SPRITE_KIND_BITMAP || maskKind != SPRITE_COLLISION_PRECISE || !transparent || frameCount <= 0 ||
        bitmapCount < frameCount || !frameBitmaps || (frameEntries && !ownsEntries))
        return;
    const int32_t size = MaskSize();
    if (size <= 0)
        return;
    masks = static_cast<FrameMask*>(MEM_ALLOC(size_t(frameCount) * sizeof(FrameMask)));
    if (!masks)
        return;
    masksBuilt = true;
    maskCount = frameCount;
    for (int32_t i = 0; i < frameCount; ++i) {
        masks[i].size = size;
        masks[i].bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
        // A null frame bitmap yields an all-clear mask. A failed allocation leaves bits null
        // instead, which FreeMasks skips and MaskHit takes as solid.
        if (masks[i].bits)
            GenerateMask(nullptr, masks[i].bits, frameBitmaps[i], SPRITE_MASK_PRECISE, 0);
    }
}

// Each stream byte is one run: the top bit says solid or clear, the low seven hold the length
// minus one. 0x83 sets 4 bits, 0x03 skips 4. Runs may cross row ends.
void CSprite::DecodeRunLengthMasks(const uint8_t* const* streams, const uint32_t* lengths, int32_t count)
{
    FreeMasks();
    if (maskKind != SPRITE_COLLISION_PRECISE || count <= 0 || !streams)
        return;
    const int32_t size = MaskSize();
    if (size <= 0)
        return;
    masks = static_cast<FrameMask*>(MEM_ALLOC(size_t(count) * sizeof(FrameMask)));
    if (!masks)
        return;
    maskCount = count;
    masksBuilt = true;
    const int64_t bitCount = int64_t(size) * 8;
    for (int32_t m = 0; m < count; ++m) {
        uint8_t* bits = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
        masks[m].size = size;
        masks[m].bits = bits;
        if (!bits || !streams[m])
            continue;
        // Rows are whole bytes long, so the bits fill the mask end to end.
        const uint8_t* in = streams[m];
        const uint32_t length = lengths ? lengths[m] : 0;
        int64_t bit = 0;
        for (uint32_t i = 0; i < length && bit < bitCount; ++i) {
            const bool solid = (in[i] & 0x80) != 0;
            int64_t run = (in[i] & 0x7F) + 1;
            // Cuts the last run to the space left, so an overlong stream cannot write past the
            // mask.
            if (run > bitCount - bit)
                run = bitCount - bit;
            if (solid)
                for (int64_t k = 0; k < run; ++k)
                    bits[(bit + k) >> 3] |= uint8_t(0x80u >> ((bit + k) & 7));
            bit += run;
        }
    }
}

namespace {

// One axis of the nine-slice box mapping: v in frame pixels to the target
// of size `target`, with borders a (near) and b (far) on a frame of `size`.
float NineSliceEdge(float v, float size, float a, float b, float target)
{
    float centre;
    if (a > target) {
        a = target;
        centre = 0.0f;
    } else {
        // The borders keep their pixel size and the centre takes what is left. For size 100,
        // borders of 10 and target 200 it is 180: v = 5 stays 5, 50 maps to 100 and 95 to 195.
        centre = target >= a + b ? target - (a + b) : 0.0f;
    }
    float out;
    if (v <= a)
        out = v;
    else if (v >= size - b)
        out = v - (size - b) + (a + centre);
    else
        out = (v - a) / (size - b - a) * centre + a;
    // The division is reached only with a < v < size - b, so its divisor is positive. The cap
    // keeps a far border that does not fit from passing the target.
    return out > target ? target : out;
}

}  // namespace

// Gives left, top, right, bottom relative to the instance position, before any rotation. The right
// and bottom edges are made exclusive by adding 1, and the integer-box option takes that 1 off at
// the end.
void CSprite::GetTransformedBBox(float scaleX, float scaleY, float box[4]) const
{
    const float e = (g_GameOptionFlags & GAME_OPTION_INTEGER_BOXES) ? 1.0f : 0.0f;
    const float L = bboxLeft, T = bboxTop, R = bboxRight + 1.0f, B = bboxBottom + 1.0f;
    const float ax = std::fabs(scaleX), ay = std::fabs(scaleY);
    float x0, x1, y0, y1;
    if (!NineSliceEnabled()) {
        x0 = (L - float(xOrigin)) * ax;
        x1 = (R - float(xOrigin)) * ax;
        y0 = (T - float(yOrigin)) * ay;
        y1 = (B - float(yOrigin)) * ay;
    } else {
        const CNineSliceData* n = nineSlice;
        const float w = float(width), h = float(height);
        if (L == 0.0f && T == 0.0f && R == w - 1.0f + e && B == h - 1.0f + e) {
            x0 = 0.0f;
            y0 = 0.0f;
            x1 = R * ax;
            y1 = B * ay;
        } else {
            const float wt = w * ax, ht = h * ay;
            x0 = NineSliceEdge(L, w, float(n->left), float(n->right), wt);
            x1 = NineSliceEdge(R, w, float(n->left), float(n->right), wt);
            y0 = NineSliceEdge(T, h, float(n->top), float(n->bottom), ht);
            y1 = NineSliceEdge(B, h, float(n->top), float(n->bottom), ht);
        }
        // The origin scales plainly, without regard to borders, so it is subtracted only after the
        // edges have been mapped.
        x0 -= float(xOrigin) * ax;
        x1 -= float(xOrigin) * ax;
        y0 -= float(yOrigin) * ay;
        y1 -= float(yOrigin) * ay;
    }
    // Coordinates are origin-relative here, so negating them mirrors the box about the origin.
    // This reverses the edges, and the swaps below restore their order.
    if (scaleX < 0.0f) {
        x0 = -x0;
        x1 = -x1;
    }
    if (scaleY < 0.0f) {
        y0 = -y0;
        y1 = -y1;
    }
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    box[0] = x0;
    box[1] = y0;
    // Must follow the swap so that it comes off the upper edge. A box 0 to 31 with origin 16 and
    // scale 2 gives -32 to 32, or -32 to 31 with the option set.
    box[2] = x1 - e;
    box[3] = y1 - e;
}

namespace {

enum SliceCell { SLICE_NEAR = 0, SLICE_CENTRE = 1, SLICE_FAR = 2 };

// Maps one coordinate of the stretched frame back into the source frame;
// false when it falls where nothing is drawn (a hidden patch, past a
// single copy). scale is the axis's |scale|; a and b the borders.
bool NineSliceSource(float& v, SliceCell cell, int32_t mode, float scale, float size, float a, float b)
{
    // Borders are drawn unscaled, so in stretched-frame units they shrink by the scale: a border
    // of 10 at scale 2 covers 5.
    const float na = a / scale, nb = b / scale;
    const float centre = size - nb - na;
    if (cell == SLICE_NEAR) {
        v *= scale;
        return true;
    }
    if (cell == SLICE_FAR) {
        // Measures from the far end. At size 100 and scale 2, v = 97 is 3 away and maps to 94.
        // When the borders overlap, the far patch is instead counted from where the near one ends.
        const float d = centre < 0.0f ? size - v - centre : size - v;
        v = size - d * scale;
        return true;
    }
    const float source = size - b - a;
    if (mode == NINESLICE_STRETCH) {
        v = (centre > 0.0f ? (v - na) / centre : 0.0f) * source + a;
        return true;
    }
    float x = (v - na) * scale;
    // At scale 1 or less the centre spans at most one copy, so only larger scales need tiling;
    // source > 0 guards the division.
    if (scale > 1.0f && source > 0.0f) {
        const float n = std::floor(x / source);
        if (n > 0.0f) {
            if (mode == NINESLICE_REPEAT) {
                x -= n * source;
            } else if (mode == NINESLICE_MIRROR) {
                // Odd copies run backwards. With size 100, borders 10, scale 2 and v = 50, x is 90
                // and n is 1: repeat gives 10, mirror 70, and adding a makes them 20 and 80.
                x = std::fmod(n, 2.0f) != 0.0f ? source - (x - n * source) : x - n * source;
            } else {
                return false;  // show once, and stored modes outside the table
            }
        }
    }
    v = x + a;
    return true;
}

SliceCell CellOf(float v, float near, float far, float size)
{
    // The near border is tested first, so it wins where the two overlap.
    if (v < near)
        return SLICE_NEAR;
    if (v >= size - far)
        return SLICE_FAR;
    return SLICE_CENTRE;
}

}  // namespace

// x and y are in unrotated frame pixels. The scales matter only for nine-slice sprites, and only
// by magnitude, since the mask test itself runs in source pixels.
bool CSprite::MaskHit(float x, float y, const uint8_t* mask, float scaleX, float scaleY, bool floorCoords) const
{
    if (!mask)
        return true;
    if (NineSliceEnabled()) {
        const CNineSliceData* n = nineSlice;
        const float sx = std::fabs(scaleX), sy = std::fabs(scaleY);
        const float w = float(width), h = float(height);
        const SliceCell column = CellOf(x, float(n->left) / sx, float(n->right) / sx, w);
        const SliceCell row = CellOf(y, float(n->top) / sy, float(n->bottom) / sy, h);
        // Corners have no mode; edges take theirs, the middle the centre's.
        int32_t mode = NINESLICE_STRETCH;
        if (row == SLICE_CENTRE)
            mode = n->tileMode[column == SLICE_NEAR ? 0 : column == SLICE_FAR ? 2 : 4];
        else if (column == SLICE_CENTRE)
            mode = n->tileMode[row == SLICE_NEAR ? 1 : 3];
        if (mode == NINESLICE_HIDE)
            return false;
        // Both axes get the same mode, but near and far cells ignore it, so an edge patch tiles
        // only along its length.
        if (!NineSliceSource(x, column, mode, sx, w, float(n->left), float(n->right)) ||
            !NineSliceSource(y, row, mode, sy, h, float(n->top), float(n->bottom)))
            return false;
    }
    // The casts below truncate toward zero, so -0.5 would land in column 0; flooring first makes
    // it -1.
    if (floorCoords) {
        x = std::floor(x);
        y = std::floor(y);
    }
    // Has to come before the casts, because converting a float outside the int32_t range is
    // undefined.
    if (!(std::fabs(x) < 1.0e9f && std::fabs(y) < 1.0e9f))
        return false;  // far outside any box; NaN too
    const int32_t col = int32_t(x);
    const int32_t row = int32_t(y);
    // Right and bottom are inclusive. Passing this test is what keeps the byte index below inside
    // the mask.
    if (float(col) < bboxLeft || float(col) > bboxRight || float(row) < bboxTop || float(row) > bboxBottom)
        return false;
    const int32_t c = col - int32_t(bboxLeft);
    const int32_t r = row - int32_t(bboxTop);
    // Column 10 of the box is byte 1 of its row, bit 0x80 >> 2 = 0x20.
    return (mask[int64_t(r) * MaskRowBytes() + (c >> 3)] & (0x80u >> (c & 7))) != 0;
}
