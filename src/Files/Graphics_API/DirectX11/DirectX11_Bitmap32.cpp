/*
 * Makes, edits and converts packed 32-bit bitmaps in CPU memory. The factories start from an empty
 * object, lock the source, copy it row by row because its pitch may exceed the packed row, and
 * finish with the edge treatments. Allocate is the gate for new objects: it sets the size, the
 * byte count and the valid flag together, and the other methods test that flag before touching
 * pixels.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"

#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kAlpha = 0xFF000000u;
constexpr uint32_t kColour = 0x00FFFFFFu;

}  // namespace

// Call it on an empty bitmap: the old pixel pointer is overwritten without being freed. On failure
// no field is changed. The largest accepted area, 0x1FFFFFFF pixels, takes 0x7FFFFFFC bytes. The
// memory is not zeroed, so the caller fills every pixel.
bool CBitmap32::Allocate(int32_t w, int32_t h)
{
    // Sides that keep the byte size inside an int32.
    if (w < 1 || h < 1 || int64_t(w) * h > 0x1FFFFFFF)
        return false;
    pixels = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(size_t(w) * size_t(h) * 4));
    if (!pixels)
        return false;
    width = w;
    height = h;
    byteSize = w * h * 4;
    valid = true;
    return true;
}

// Puts the object back into the state Allocate needs.
void CBitmap32::Release()
{
    if (pixels)
        MEM_FREE(pixels);
    pixels = nullptr;
    valid = false;
    width = height = byteSize = 0;
}

CBitmap32::CBitmap32(int32_t w, int32_t h, uint32_t colour)
{
    if (!Allocate(std::max(w, 1), std::max(h, 1)))
        return;
    // The first and third colour bytes change places: 0x112233 becomes the word 0xFF332211.
    const uint32_t word = kAlpha | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    std::fill(pixels, pixels + size_t(width) * size_t(height), word);
}

CBitmap32::~CBitmap32()
{
    if (pixels)
        MEM_FREE(pixels);
}

void CBitmap32::EdgeTreatments(bool removeBackground, bool smooth)
{
    if (!valid || !removeBackground)
        return;
    const int32_t w = width, h = height;
    uint32_t* p = pixels;
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return p[size_t(y) * size_t(w) + size_t(x)]; };

    // The first pixel of the last row names the background. Each pixel of exactly that colour
    // loses its alpha, also inside the picture, not just those joined to the border.
    const uint32_t background = at(0, h - 1) & kColour;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
        if ((p[i] & kColour) == background)
            p[i] &= kColour;

    // Transparent pixels take a neighbour's colour so that filtering at the
    // edges does not pull in the background.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // A filled pixel keeps alpha 0, so it does not serve as a neighbour for the next one
            // and colour spreads by one pixel only. The left neighbour is tried first, then right,
            // above and below.
            uint32_t& q = at(x, y);
            if (q & kAlpha)
                continue;
            if (x > 0 && (at(x - 1, y) & kAlpha))
                q = at(x - 1, y) & kColour;
            else if (x + 1 < w && (at(x + 1, y) & kAlpha))
                q = at(x + 1, y) & kColour;
            else if (y > 0 && (at(x, y - 1) & kAlpha))
                q = at(x, y - 1) & kColour;
            else if (y + 1 < h && (at(x, y + 1) & kAlpha))
                q = at(x, y + 1) & kColour;
        }

    if (!smooth)
        return;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (at(x, y) & kAlpha)
                continue;
            // Each transparent pixel takes 32 from the alpha of its neighbours, diagonals
            // included. An opaque pixel on a straight edge touches three of them and falls from
            // 255 to 159. The test stops the subtraction below 32, so it cannot borrow, and the
            // colour bytes are not affected.
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    uint32_t& q = at(nx, ny);
                    if (q >= 0x20000000u)
                        q -= 0x20000000u;
                }
        }
}

CBitmap32* CBitmap32::FromTBitmapPixels(IBitmap* source, bool removeBackground, bool smooth)
{
    // The object is made first so that every failure below can return it empty and invalid rather
    // than null.
    CBitmap32* b = new CBitmap32;
    if (!source || (source->GetFormat() != 6 && source->GetFormat() != 7))
        return b;
    const int32_t bpp = source->GetFormat() == 6 ? 3 : 4;
    int32_t pitch = 0;
    const uint8_t* base = source->Lock(0, nullptr, &pitch);
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    // The pitch test also refuses a negative pitch, which would make the row copy run backwards
    // from base.
    if (!base || pitch < int64_t(w) * bpp || !b->Allocate(w, h)) {
        source->Unlock();
        return b;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = base + int64_t(y) * pitch;
        uint32_t* out = b->pixels + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x, row += bpp)
            out[x] = kAlpha | uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
    }
    source->Unlock();
    b->EdgeTreatments(removeBackground, smooth);
    return b;
}

CBitmap32* CBitmap32::FromTBitmap(IBitmap* source, bool removeBackground, bool smooth)
{
    // A null source goes on too, and comes back as an invalid bitmap.
    if (!source || source->GetFormat() == 6 || source->GetFormat() == 7)
        return FromTBitmapPixels(source, removeBackground, smooth);
    // The copy is a local that lives until the pixels have been read. If it does not end up in
    // format 6 or 7, the result is invalid.
    TBitmap copy;
    copy.CopyFrom(source);
    return FromTBitmapPixels(&copy, removeBackground, smooth);
}

CBitmap32* CBitmap32::FromTBitmap32(IBitmap* source, bool removeBackground, bool smooth)
{
    CBitmap32* b = new CBitmap32;
    if (!source || source->GetFormat() != 7)
        return b;
    // The source is copied onto itself here, so the caller's object can change; the format is
    // therefore tested a second time.
    if (source->GetAuxData())
        source->CopyFrom(source);
    if (source->GetFormat() != 7)
        return b;
    int32_t pitch = 0;
    const uint8_t* base = source->Lock(0, nullptr, &pitch);
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    if (!base || pitch < int64_t(w) * 4 || !b->Allocate(w, h)) {
        source->Unlock();
        return b;
    }
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(b->pixels + size_t(y) * size_t(w), base + int64_t(y) * pitch, size_t(w) * 4);
    source->Unlock();
    b->EdgeTreatments(removeBackground, smooth);
    return b;
}

void CBitmap32::FromTBitmapChoose(IBitmap* source, bool removeBackground, bool smooth, bool keepAlpha)
{
    // The new bitmap is made before the old pixels go. If it is invalid, this one still ends up
    // empty instead of keeping its former picture.
    CBitmap32* made = keepAlpha ? FromTBitmap32(source, removeBackground, smooth)
                                : FromTBitmap(source, removeBackground, smooth);
    Release();
    if (made->valid && Allocate(made->width, made->height))
        std::memcpy(pixels, made->pixels, size_t(byteSize));
    delete made;
}

CBitmap32* CBitmap32::CopyFrom(const CBitmap32* source)
{
    CBitmap32* b = new CBitmap32;
    // Allocate gives the copy the same byte count as the source's width x height x 4, which is the
    // length copied.
    if (source && source->valid && b->Allocate(source->width, source->height))
        std::memcpy(b->pixels, source->pixels, size_t(b->byteSize));
    return b;
}

CBitmap32* CBitmap32::FromSubRect(const CBitmap32* source, int32_t x, int32_t y, int32_t w, int32_t h)
{
    CBitmap32* b = new CBitmap32;
    // 64-bit sums: a huge w cannot wrap past the edge test.
    if (!source || !source->valid || x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > source->width ||
        int64_t(y) + h > source->height || !b->Allocate(w, h))
        return b;
    // Each row skips y + row full source rows and then x pixels. For a source 10 wide, x = 2 and y
    // = 3, the first row starts at pixel 32.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(b->pixels + size_t(row) * size_t(w),
                    source->pixels + size_t(y + row) * size_t(source->width) + size_t(x), size_t(w) * 4);
    return b;
}

// The edges are pixel indices and inclusive: a single visible pixel at (3, 5) gives 3, 5, 3, 5, so
// a width is right - left + 1.
void CBitmap32::GetOpaqueBounds(float box[4]) const
{
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    if (!valid || width < 1 || height < 1)
        return;
    int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
            if (row[x] & kAlpha) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (left > right)
        return;
    box[0] = float(left);
    box[1] = float(top);
    box[2] = float(right);
    box[3] = float(bottom);
}

// The caller owns the result. Rows are placed by the pitch the lock reports, which need not equal
// width * 4.
TBitmap* CBitmap32::CreateTBitmap() const
{
    if (!valid)
        return nullptr;
    TBitmap* t = TBitmap_Create();
    t->SetFormat(7);
    t->SetWidth(width);
    t->SetHeight(height);
    int32_t pitch = 0;
    uint8_t* base = t->Lock(0, nullptr, &pitch);
    if (!base) {
        delete t;
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(base + int64_t(y) * pitch, pixels + size_t(y) * size_t(width), size_t(width) * 4);
    t->Unlock();
    return t;
}

void CBitmap32::SetAlphaFrom(const CBitmap32* other)
{
    if (!valid || !other || !other->valid)
        return;
    // Pixels outside the common area keep their alpha. Inside it alpha can only fall: colour bytes
    // 30, 60, 90 have the mean 60, which turns alpha 255 into 60 and leaves 40 as it is.
    const int32_t w = std::min(width, other->width), h = std::min(height, other->height);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = pixels + size_t(y) * size_t(width);
        const uint8_t* from = reinterpret_cast<const uint8_t*>(other->pixels + size_t(y) * size_t(other->width));
        for (int32_t x = 0; x < w; ++x, from += 4) {
            const uint32_t mean = (uint32_t(from[0]) + from[1] + from[2]) / 3;
            const uint32_t alpha = std::min(row[x] >> 24, mean);
            row[x] = (row[x] & kColour) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int32_t w, int32_t h)
{
    if (!valid || (w == width && h == height) || w < 1 || h < 1 || int64_t(w) * h > 0x1FFFFFFF)
        return;
    // The new block is had before the old one is freed, so a failed allocation leaves the bitmap
    // as it was.
    uint32_t* out = static_cast<uint32_t*>(MEM_ALLOC(size_t(w) * size_t(h) * 4));
    if (!out)
        return;
    for (int32_t i = 0; i < h; ++i) {
        // The product is 64-bit because row times height can pass an int32. Shrinking 4 rows to 2
        // takes rows 0 and 2; growing 2 to 4 takes 0, 0, 1, 1.
        const int64_t sy = int64_t(i) * height / h;
        for (int32_t j = 0; j < w; ++j) {
            const int64_t sx = int64_t(j) * width / w;
            if (sx < width && sy < height)
                out[size_t(i) * size_t(w) + size_t(j)] = pixels[size_t(sy) * size_t(width) + size_t(sx)];
        }
    }
    MEM_FREE(pixels);
    pixels = out;
    width = w;
    height = h;
    byteSize = w * h * 4;
}
