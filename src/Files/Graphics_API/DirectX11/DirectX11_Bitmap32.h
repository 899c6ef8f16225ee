// The engine's plain 32-bit CPU bitmap: frame bitmaps of sprites, the
// source of masks and of textures made from pixels. Pixel words keep the
// bytes R, G, B, A in memory (alpha in the top byte: a word above 0xFFFFFF
// has alpha), rows packed without gaps.
//
// Every way of making one either succeeds (valid, with pixels) or gives an
// empty invalid bitmap; nothing reports. The factories answer new bitmaps
// the caller deletes (null only when the object itself cannot be had).
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

class CBitmap32 {
public:
    // Sides raised to at least 1; every pixel the colour (0xBBGGRR, its own
    // top byte ignored) with alpha 255. Invalid when it cannot be allocated.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // Formats 6 and 7: the colour bytes with alpha 255, then the edge
    // treatments (background removal, colour bleed, smoothing).
    static CBitmap32* FromTBitmapPixels(IBitmap* source, bool removeBackground, bool smooth);
    // Other formats through a TBitmap::CopyFrom copy of the source first.
    static CBitmap32* FromTBitmap(IBitmap* source, bool removeBackground, bool smooth);
    // Format 7 only, alpha kept; then the edge treatments.
    static CBitmap32* FromTBitmap32(IBitmap* source, bool removeBackground, bool smooth);
    // Replaces this bitmap's pixels by FromTBitmap32 (keep alpha) or
    // FromTBitmap of the source.
    void FromTBitmapChoose(IBitmap* source, bool removeBackground, bool smooth, bool keepAlpha);
    // A copy; an invalid source gives an invalid copy.
    static CBitmap32* CopyFrom(const CBitmap32* source);
    // The rectangle; invalid for an invalid source or a rectangle not wholly
    // inside it (negative x, y, w or h included).
    static CBitmap32* FromSubRect(const CBitmap32* source, int32_t x, int32_t y, int32_t w, int32_t h);

    // Left, top, right, bottom of the pixels with alpha; zeros when none.
    void GetOpaqueBounds(float box[4]) const;
    // A new format-7 TBitmap with the pixel bytes; null when invalid.
    TBitmap* CreateTBitmap() const;
    uint32_t* GetPixelBuffer(int32_t* bytes) const
    {
        if (bytes)
            *bytes = byteSize;
        return pixels;
    }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // Over the common area, alpha becomes min(alpha, mean of the other's
    // colour bytes).
    void SetAlphaFrom(const CBitmap32* other);
    // Nearest sampling to the new size; nothing for an invalid bitmap.
    void Resize(int32_t newWidth, int32_t newHeight);

    bool valid = false;
    int32_t width = 0, height = 0;
    int32_t byteSize = 0;  // width x height x 4 (a payload's length for raw payloads)
    uint32_t* pixels = nullptr;  // owned (memory manager)

private:
    CBitmap32() = default;  // invalid and empty
    // Takes width x height of fresh pixels; false (left invalid) when they
    // cannot be had.
    bool Allocate(int32_t w, int32_t h);
    void Release();
    void EdgeTreatments(bool removeBackground, bool smooth);
};
