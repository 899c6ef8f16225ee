/*
 * Encodes pixels into complete image files held in memory and returned as byte strings. The
 * row-based PNG writers and the GIF writer hand their library a callback that appends to the
 * result, JPEG goes through a buffer the library allocates, and the QOI-style and DDS bytes are
 * laid out by hand. The functions share no state between calls. Pixel buffers come without a size,
 * so the caller must supply as many bytes as the dimensions imply.
 */
#include "ImageWriter.h"

#include <bzlib.h>
#include <cstdio>  // jpeglib.h needs FILE
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>

namespace {

// The io pointer is the output string given to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Needed although it does nothing: without a flush function libpng falls back to its own, which
// treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// Stores v lowest byte first, so 124 becomes 7C 00 00 00. It overwrites, so s must already reach
// at + 4.
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ImageWriter_Png(uint32_t width, uint32_t height, const uint8_t* rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call just reports the size needed; the second call encodes and sets the
    // size really used.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba, 0, nullptr);
    bytes.resize(size);
    return bytes;
}

std::string ImageWriter_PngQuick(uint32_t width, uint32_t height, const uint8_t* rgba)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so a failure at any later step frees the structs
    // and returns an empty string instead of a partial file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // No per-row filter search: mostly empty pages deflate well unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string ImageWriter_PngPalette(uint32_t width, uint32_t height, const std::vector<uint8_t>& indices,
                                   const std::vector<uint8_t>& rgbPalette, const std::vector<uint8_t>& alphas)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Three bytes make an entry; leftover bytes are ignored.
    std::vector<png_color> palette(rgbPalette.size() / 3);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {rgbPalette[i * 3], rgbPalette[i * 3 + 1], rgbPalette[i * 3 + 2]};
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // Alphas apply to the first entries in order, and entries past the end of the list are opaque.
    // They must be set before png_write_info, which writes the chunk.
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, indices.data() + size_t(y) * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Uses libjpeg's standard error manager, which ends the process on a fatal error, so there is no
// failure result to check for.
std::string ImageWriter_Jpeg(uint32_t width, uint32_t height, int components, const uint8_t* pixels, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates and grows the memory itself, and it must be
    // released with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and would overwrite a quality set earlier,
    // so this order matters.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * width * size_t(components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer pointer and size are final only after jpeg_finish_compress.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

namespace {

// Returning the full length tells giflib that all bytes were accepted.
int GifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

}  // namespace

std::string ImageWriter_Gif(const GifImage& g)
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif)
        return {};
    const int entries = int(g.rgbPalette.size() / 3);
    std::vector<GifColorType> colours(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colours[size_t(i)] = {g.rgbPalette[size_t(i) * 3], g.rgbPalette[size_t(i) * 3 + 1],
                              g.rgbPalette[size_t(i) * 3 + 2]};
    // giflib returns null here unless the number of entries is a power of two. The map goes to the
    // screen or to the image, and giflib takes its own copy, so this one is freed at the end.
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    // Control extensions belong to GIF89a, and the version must be chosen before the screen
    // descriptor writes the header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, g.screenWidth, g.screenHeight, 8, 0, g.globalMap ? map : nullptr);
    // A control extension applies to the image after it, so it has to precede the image
    // descriptor. With transparencyFlag off, the index is stored but its flag bit stays clear.
    if (g.transparentIndex >= 0) {
        const GifByteType control[4] = {GifByteType(g.transparencyFlag ? 1 : 0), 0, 0,
                                        GifByteType(g.transparentIndex)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, g.left, g.top, g.width, g.height, false, g.globalMap ? nullptr : map);
    // EGifPutLine takes a writable row and may mask it in place, so each row is copied out of the
    // const image first.
    std::vector<GifPixelType> row(g.width);
    for (int y = 0; y < g.height; ++y) {
        std::memcpy(row.data(), g.indices.data() + size_t(y) * g.width, g.width);
        EGifPutLine(gif, row.data(), g.width);
    }
    // Closing writes the trailer, so the output is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Writes a 12-byte header and then one op stream. A reader must keep the same previous pixel and
// the same 64-entry table, so any change to when they are updated breaks decoding.
std::string ImageWriter_Qoi(uint16_t width, uint16_t height, const uint8_t* rgba)
{
    std::string out = "fioq";
    out += char(width & 0xFF);
    out += char(width >> 8);
    out += char(height & 0xFF);
    out += char(height >> 8);
    out.append(4, '\0');
    uint32_t table[64] = {};
    // Opaque black, as pixels are loaded on a little-endian machine with alpha in the top byte. An
    // image that starts with it begins with a run.
    uint32_t prev = 0xFF000000u;
    size_t run = 0;
    // Runs up to 32 take one byte and longer ones two, with 13 bits for n - 33, hence the limit of
    // 8224. A run of 40 becomes 60 07, and 8230 becomes 7F FF for 8224 and 45 for the other 6.
    auto flush = [&] {
        while (run > 0) {
            const size_t n = run > 8224 ? 8224 : run;
            if (n <= 32) {
                out += char(0x40 | (n - 1));
            } else {
                out += char(0x60 | ((n - 33) >> 8));
                out += char((n - 33) & 0xFF);
            }
            run -= n;
        }
    };
    auto slot = [](uint32_t v) { return (v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24)) & 63; };
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        uint32_t px;
        std::memcpy(&px, rgba + i * 4, 4);
        if (px == prev) {
            ++run;
            continue;
        }
        flush();
        // A hit costs one byte, the slot number itself. The table starts zeroed, so a fully
        // transparent black pixel hits slot 0 without having been stored.
        if (table[slot(px)] == px) {
            out += char(slot(px));
            prev = px;
            continue;
        }
        // Differences wrap at 256, so a channel going from 255 to 1 counts as +2.
        int d[4];
        for (int c = 0; c < 4; ++c)
            d[c] = int8_t(uint8_t((px >> (8 * c)) - (prev >> (8 * c))));
        auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        // Two bits per channel in two's complement: the differences 1, 0, -1 give 93.
        if (d[3] == 0 && in(d[0], -2, 1) && in(d[1], -2, 1) && in(d[2], -2, 1)) {
            // Five bits for the first channel and four for each of the others: 5, -3, 2 gives C5
            // D2.
            out += char(0x80 | (d[0] & 3) << 4 | (d[1] & 3) << 2 | (d[2] & 3));
        } else if (d[3] == 0 && in(d[0], -16, 15) && in(d[1], -8, 7) && in(d[2], -8, 7)) {
            out += char(0xC0 | (d[0] & 31));
            out += char((d[1] & 15) << 4 | (d[2] & 15));
        } else if (in(d[0], -16, 15) && in(d[1], -16, 15) && in(d[2], -16, 15) && in(d[3], -16, 15)) {
            const uint32_t x = uint32_t(d[0] & 31) << 15 | uint32_t(d[1] & 31) << 10 | uint32_t(d[2] & 31) << 5 |
                               uint32_t(d[3] & 31);
            out += char(0xE0 | (x >> 16));
            out += char((x >> 8) & 0xFF);
            out += char(x & 0xFF);
        } else {
            // Lists just the changed channels, with their new values rather than differences.
            // Alpha alone going from 255 to 128 gives F1 80.
            uint8_t flags = 0;
            std::string bytes;
            for (int c = 0; c < 4; ++c)
                if (d[c] != 0) {
                    flags |= uint8_t(8 >> c);
                    bytes += char((px >> (8 * c)) & 0xFF);
                }
            out += char(0xF0 | flags);
            out += bytes;
        }
        // Reached only by pixels that were spelled out; repeats and table hits leave the table as
        // it is.
        table[slot(px)] = px;
        prev = px;
    }
    // Without this, a run reaching the last pixel would be lost.
    flush();
    return out;
}

std::string ImageWriter_QoiPack(const std::string& fioq)
{
    // bzip2 asks for room for one percent more than the input plus 600 bytes. The call replaces
    // size with the packed length.
    unsigned int size = unsigned(fioq.size() + fioq.size() / 100 + 600);
    std::string packed(size, '\0');
    BZ2_bzBuffToBuffCompress(packed.data(), &size, const_cast<char*>(fioq.data()), unsigned(fioq.size()), 9, 0, 0);
    packed.resize(size);
    // The dimensions are copied from the inner header, and the unpacked length goes in at byte 8.
    // The packed data still contains the whole "fioq" file, header included.
    std::string out = "2zoq" + fioq.substr(4, 4);
    out.append(4, '\0');
    Put32(out, 8, uint32_t(fioq.size()));
    return out + packed;
}

// The magic and the 124-byte header make 128 bytes; "DX10" adds 20 more, and dxgi is ignored for
// other codes. The code needs no terminating NUL. The payload is appended as given, without
// comparing its length with the dimensions or mipCount.
std::string ImageWriter_Dds(const char code[4], uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dxgi,
                            const std::string& payload)
{
    const bool dx10 = std::memcmp(code, "DX10", 4) == 0;
    std::string d(dx10 ? 148 : 128, '\0');
    std::memcpy(d.data(), "DDS ", 4);
    Put32(d, 4, 124);
    Put32(d, 12, height);
    Put32(d, 16, width);
    Put32(d, 28, mipCount);
    Put32(d, 76, 32);
    Put32(d, 80, 4);
    std::memcpy(d.data() + 84, code, 4);
    if (dx10)
        Put32(d, 128, dxgi);
    return d + payload;
}
