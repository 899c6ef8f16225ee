// The image readers over any bytes, chosen by their first bytes as the
// device does: PNG, the QOI-style format (plain and packed), GIF, JPEG and
// the DDS header with its payload. Every size reader runs on every input;
// decoding is skipped for images over four million pixels to keep the
// runs fast (the size limits themselves are what the readers check).
#include "FuzzQuiet.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t kMaxDecodePixels = int64_t(1) << 22;

bool Small(bool read, int32_t w, int32_t h) { return read && int64_t(w) * h <= kMaxDecodePixels; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    if (size > 0x7FFFFFFF)
        return 0;
    const uint32_t n = uint32_t(size);
    int32_t w = 0, h = 0, levels = 0, format = 0;
    uint32_t r0 = 0, r1 = 0;
    const bool png = PNG_GetSize(data, n, &w, &h);
    if (Small(png, w, h)) {
        g_TextureGlobalScale = int32_t(size & 3) + 1;
        PNG_Decode(data, n, &w, &h, true);
        PNG_FreeImage();
    }
    if (size >= 8 && Small(QOI_GetSize(data, &w, &h), w, h))
        QOI_FreeImage(QOI_Decode(data, n, &w, &h));
    if (Small(GIF_GetSize(data, n, &w, &h), w, h))
        GIF_FreeImage(ReadGIF(data, n, &w, &h, (size & 1) != 0));
    if (Small(JPEG_GetSize(data, n, &w, &h), w, h))
        JPEG_FreeImage(JPEG_Decode(data, n, &w, &h));
    if (DDS_ReadHeader(data, n, &w, &h, &levels, &format, &r0, &r1)) {
        uint32_t payload = 0;
        DDS_FreeImage(DDS_ExtractPixels(data, n, &payload));
    }
    return 0;
}
