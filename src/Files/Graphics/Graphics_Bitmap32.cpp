/*
 * Allocates a packed block of 32-bit pixels and fills it, then answers questions about it or
 * changes its alpha. The constructor sets valid last, and the other operations test it with the
 * pixel pointer first, so a failed bitmap can be passed around and yields a zero box, null or no
 * change. Rows are addressed by 64-bit offsets from the width.
 */
#include "Files/Graphics/Graphics_Bitmap32.h"

#include <algorithm>
#include <cstring>

#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

CBitmap32::CBitmap32(int32_t w, int32_t h, uint32_t fill)
{
    // Sides that keep the byte size inside an int32.
    if (w < 1 || h < 1 || int64_t(w) * h > 0x1FFFFFFF)
        return;
    // At the limit of 0x1FFFFFFF pixels the size is 2147483644 bytes, just under the int32 maximum
    // that byteSize can hold.
    pixels = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(size_t(w) * size_t(h) * 4));
    if (!pixels)
        return;
    for (int64_t i = 0, n = int64_t(w) * h; i < n; ++i)
        pixels[i] = fill;
    width = w;
    height = h;
    byteSize = w * h * 4;
    valid = true;
}

CBitmap32::~CBitmap32()
{
    if (pixels)
        MEM_FREE(pixels);
}

void CBitmap32::GetOpaqueBounds(float box[4]) const
{
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    if (!valid || !pixels || width <= 0 || height <= 0)
        return;
    int32_t left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = pixels + int64_t(y) * width;
        // A word above 0x00FFFFFF has a nonzero top byte, so even alpha 1 counts.
        for (int32_t x = 0; x < width; ++x)
            if (row[x] > 0x00FFFFFFu) {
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

TBitmap* CBitmap32::CreateTBitmap() const
{
    if (!valid || !pixels)
        return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    if (!bitmap->Lock(0, &row, &pitch) || pitch < width * 4) {
        delete bitmap;
        return nullptr;
    }
    // Copied row by row because the locked pitch may exceed width * 4.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(row + int64_t(y) * pitch, pixels + int64_t(y) * width, size_t(width) * 4);
    bitmap->Unlock();
    return bitmap;
}

void CBitmap32::SetAlphaFrom(const CBitmap32* other)
{
    if (!valid || !pixels || !other || !other->valid || !other->pixels)
        return;
    const int32_t w = std::min(width, other->width), h = std::min(height, other->height);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* own = reinterpret_cast<uint8_t*>(pixels + int64_t(y) * width);
        const uint8_t* from = reinterpret_cast<const uint8_t*>(other->pixels + int64_t(y) * other->width);
        for (int32_t x = 0; x < w; ++x) {
            // Bytes 30, 60 and 90 give 60: an own alpha of 200 drops to 60, one of 40 stays.
            const uint8_t grey = uint8_t((from[4 * x] + from[4 * x + 1] + from[4 * x + 2]) / 3);
            own[4 * x + 3] = std::min(own[4 * x + 3], grey);
        }
    }
}
