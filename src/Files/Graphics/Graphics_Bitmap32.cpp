#include "Files/Graphics/Graphics_Bitmap32.h"

#include "Platform/MemoryManager.h"

CBitmap32::CBitmap32(int32_t w, int32_t h, uint32_t fill)
{
    // Sides that keep the byte size inside an int32.
    if (w < 1 || h < 1 || int64_t(w) * h > 0x1FFFFFFF)
        return;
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
