#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

int32_t g_TextureGlobalScale = 1;

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
};

void PngRead(png_structp png, png_bytep out, png_size_t count)
{
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > s->size - s->at)
        png_error(png, "read past the end");
    std::memcpy(out, s->data + s->at, count);
    s->at += uint32_t(count);
}

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// Sides above this are refused before any row is allocated.
constexpr png_uint_32 kPngMaxSide = 1u << 16;

// Decodes (pixels != null) or only sizes the image; false on any failure.
bool ReadPng(const void* data, uint32_t size, int32_t* width, int32_t* height, uint8_t** pixels)
{
    *width = *height = -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        g_OutputConsole.Output("Not a PNG\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    uint8_t* volatile out = nullptr;
    if (!info || !end || setjmp(png_jmpbuf(png))) {
        g_OutputConsole.Output("ReadPNG :: a PNG error occured\n");
        if (out)
            MEM_FREE(out);
        png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
        return false;
    }
    PngSource source{bytes, size, 8};
    png_set_read_fn(png, &source, PngRead);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_read_info(png, info);
    const png_byte type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    else if (!(type & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *width = int32_t(w);
    *height = int32_t(h);
    if (pixels) {
        const size_t pitch = png_get_rowbytes(png, info);
        if (pitch != size_t(w) * 4)
            png_error(png, "not 8-bit RGBA");
        out = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(pitch * h));
        png_bytep* rows = static_cast<png_bytep*>(MEM_ALLOC_NOZERO(sizeof(png_bytep) * h));
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = out + pitch * y;
        png_read_image(png, rows);
        MEM_FREE(rows);
        png_read_end(png, end);
        *pixels = out;
    }
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// Each destination pixel the per-channel mean of a 2 x 2 block, in place.
void HalveBox(uint8_t* pixels, int32_t* width, int32_t* height)
{
    const int32_t w = *width / 2, h = *height / 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t* a = pixels + (size_t(y * 2) * size_t(*width) + size_t(x) * 2) * 4 + c;
                const uint8_t* b = a + size_t(*width) * 4;
                pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + c] = uint8_t((a[0] + a[4] + b[0] + b[4]) / 4);
            }
    *width = w;
    *height = h;
}

struct HeldPng {
    uint8_t* pixels = nullptr;
    int32_t width = -1, height = -1;
};
HeldPng s_held;

}  // namespace

uint8_t* PNG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height, bool downscale)
{
    if (!s_held.pixels) {
        uint8_t* pixels = nullptr;
        int32_t w, h;
        if (!ReadPng(data, size, &w, &h, &pixels)) {
            *width = *height = -1;
            return nullptr;
        }
        for (int32_t factor = downscale ? g_TextureGlobalScale : 1; factor >= 2 && w >= 2 && h >= 2; factor /= 2)
            HalveBox(pixels, &w, &h);
        s_held = {pixels, w, h};
    }
    *width = s_held.width;
    *height = s_held.height;
    return s_held.pixels;
}

void PNG_FreeImage()
{
    if (s_held.pixels)
        MEM_FREE(s_held.pixels);
    s_held = HeldPng{};
}

bool PNG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    return ReadPng(data, size, width, height, nullptr);
}

// ---- QOI-style ----

uint8_t* QOI_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < 12 || std::memcmp(p, "fioq", 4) != 0)
        return nullptr;
    const uint32_t w = Le16(p + 4), h = Le16(p + 6);
    if (w == 0 || h == 0)
        return nullptr;
    const size_t count = size_t(w) * h;
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(count * 4));
    uint32_t table[64] = {};
    uint8_t px[4] = {0, 0, 0, 255};
    auto s = [](uint32_t v, int bits) { return int(v) - ((v >> (bits - 1)) ? (1 << bits) : 0); };
    size_t written = 0, at = 12;
    auto put = [&](size_t times) {
        for (; times > 0 && written < count; --times, ++written)
            std::memcpy(out + written * 4, px, 4);
    };
    auto store = [&] { std::memcpy(&table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4); };
    // An op stream that ends early leaves the rest of the image zero.
    while (written < count && at < size) {
        const uint8_t b = p[at++];
        if ((b & 0xC0) == 0x00) {
            std::memcpy(px, &table[b & 63], 4);
            put(1);
        } else if ((b & 0xE0) == 0x40) {
            put((b & 31) + 1u);
        } else if ((b & 0xE0) == 0x60) {
            if (at >= size)
                break;
            put((b & 31) * 256u + p[at++] + 33u);
        } else if ((b & 0xC0) == 0x80) {
            px[0] = uint8_t(px[0] + s((b >> 4) & 3, 2));
            px[1] = uint8_t(px[1] + s((b >> 2) & 3, 2));
            px[2] = uint8_t(px[2] + s(b & 3, 2));
            put(1);
            store();
        } else if ((b & 0xE0) == 0xC0) {
            if (at >= size)
                break;
            const uint8_t m = p[at++];
            px[0] = uint8_t(px[0] + s(b & 31, 5));
            px[1] = uint8_t(px[1] + s(m >> 4, 4));
            px[2] = uint8_t(px[2] + s(m & 15, 4));
            put(1);
            store();
        } else if ((b & 0xF0) == 0xE0) {
            if (size - at < 2)
                break;
            const uint32_t x = uint32_t(b & 15) << 16 | uint32_t(p[at]) << 8 | p[at + 1];
            at += 2;
            px[0] = uint8_t(px[0] + s((x >> 15) & 31, 5));
            px[1] = uint8_t(px[1] + s((x >> 10) & 31, 5));
            px[2] = uint8_t(px[2] + s((x >> 5) & 31, 5));
            px[3] = uint8_t(px[3] + s(x & 31, 5));
            put(1);
            store();
        } else {
            for (int c = 0, flag = 8; c < 4; ++c, flag >>= 1)
                if ((b & flag) && at < size)
                    px[c] = p[at++];
            put(1);
            store();
        }
    }
    *width = int32_t(w);
    *height = int32_t(h);
    return out;
}

void QOI_FreeImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

bool QOI_GetSize(const void* data, int32_t* width, int32_t* height)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *width = int32_t(Le16(p + 4));
    *height = int32_t(Le16(p + 6));
    return true;
}

// ---- GIF, JPEG (sizes only so far) ----

uint8_t* ReadGIF(const void*, uint32_t, int32_t* width, int32_t* height, bool)
{
    *width = *height = -1;
    return nullptr;
}

void GIF_FreeImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

bool GIF_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *width = *height = -1;
    if (!p || size < 10 || std::memcmp(p, "GIF8", 4) != 0)
        return false;
    *width = int32_t(Le16(p + 6));
    *height = int32_t(Le16(p + 8));
    return true;
}

uint8_t* JPEG_Decode(const void*, uint32_t, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    return nullptr;
}

void JPEG_FreeImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

bool JPEG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *width = *height = -1;
    if (!p || size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    uint32_t at = 2;
    while (at + 4 <= size) {
        if (p[at] != 0xFF)
            return false;
        const uint8_t marker = p[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const uint32_t length = uint32_t(p[at + 2]) << 8 | p[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > size)
                return false;
            *height = int32_t(uint32_t(p[at + 5]) << 8 | p[at + 6]);
            *width = int32_t(uint32_t(p[at + 7]) << 8 | p[at + 8]);
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// ---- DDS ----

bool DDS_ReadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height, int32_t* mipCount,
                    int32_t* format, uint32_t* reserved0, uint32_t* reserved1)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < 128 || Le32(p + 4) != 124 || Le32(p + 76) != 32 || Le32(p + 80) != 4)
        return false;
    const uint32_t code = Le32(p + 84);
    if (code == Le32(reinterpret_cast<const uint8_t*>("DXT5"))) {
        *format = 5;
    } else if (code == 0xFFFFFFFFu) {
        *format = 17;
        *reserved0 = Le32(p + 32);
        *reserved1 = Le32(p + 36);
    } else if (code == Le32(reinterpret_cast<const uint8_t*>("DX10"))) {
        if (size < 148)
            return false;
        if (Le32(p + 128) == 98)
            *format = 16;
    } else {
        return false;
    }
    *height = int32_t(Le32(p + 12));
    *width = int32_t(Le32(p + 16));
    *mipCount = int32_t(Le32(p + 28));
    return true;
}
