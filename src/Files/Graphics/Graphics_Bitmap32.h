// The engine's plain 32-bit CPU bitmap: frame bitmaps of sprites, the
// source of masks and of textures made from pixels. Pixel words keep the
// bytes R, G, B, A in memory (alpha in the top byte), rows packed without
// gaps. What exists so far is what texture creation reads.
#pragma once

#include <cstdint>

class TBitmap;

class CBitmap32 {
public:
    // width x height pixels of the fill colour; invalid (no pixels) for a
    // side below 1 or a size that cannot be allocated.
    CBitmap32(int32_t width, int32_t height, uint32_t fill);
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // Bounds (left, top, right, bottom, inclusive) of the pixels with alpha
    // other than 0; the zero box when there are none.
    void GetOpaqueBounds(float box[4]) const;
    // A new format-7 TBitmap of the pixel bytes; null for an invalid bitmap.
    TBitmap* CreateTBitmap() const;
    // Over the overlap, alpha = min(own alpha, mean of the other's first
    // three bytes); colours kept.
    void SetAlphaFrom(const CBitmap32* other);

    bool valid = false;
    int32_t width = 0, height = 0;
    int32_t byteSize = 0;  // width x height x 4
    uint32_t* pixels = nullptr;  // owned (memory manager)
};
