// GIF through giflib and JPEG through libjpeg, both from memory. Neither
// keeps state between calls, so both run on job workers as well.
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
bool SideOk(uint64_t side) { return side >= 1 && side <= uint64_t(kImageMaxSide); }

// ---- GIF ----

struct GifSource {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
};

int GIF_ReadCallback(GifFileType* gif, GifByteType* out, int count)
{
    GifSource* s = static_cast<GifSource*>(gif->UserData);
    // `at` stays within `size`, so the subtraction cannot wrap. A short read returns 0 instead of
    // a partial count, which giflib treats as a read error.
    if (count < 0 || uint32_t(count) > s->size - s->at)
        return 0;
    std::memcpy(out, s->data + s->at, size_t(count));
    s->at += uint32_t(count);
    return count;
}

// giflib allocates every image's raster from its descriptor before reading
// it, so the descriptors are checked first: sides inside the device's
// limit, and all rasters together no larger than one image of the largest
// size.
bool GifDescriptorsFit(const uint8_t* p, uint32_t size)
{
    constexpr uint64_t kMaxPixels = uint64_t(kImageMaxSide) * kImageMaxSide;
    if (size < 13)
        return false;
    // Scanning starts behind the 6-byte signature and the 7-byte screen descriptor. The 64-bit
    // offset may run past the end but cannot wrap, and each loop tests it before reading.
    uint64_t at = 13, total = 0;
    // The low three bits give the colour table's size: 7 means 3 << 8 = 768 bytes, or 256 RGB
    // entries.
    if (p[10] & 0x80)
        at += 3u << ((p[10] & 7) + 1);
    // Data comes as length-prefixed blocks ended by a zero length. For 02 AA BB 00 it skips two
    // bytes, reads the zero and stops.
    auto skipBlocks = [&] {
        while (at < size) {
            const uint8_t n = p[at++];
            if (n == 0)
                break;
            at += n;
        }
    };
    while (at < size) {
        const uint8_t b = p[at++];
        if (b == 0x21) {
            // Steps over the extension's label byte; its blocks are skipped whatever their kind.
            ++at;
            skipBlocks();
        } else if (b == 0x2C) {
            if (at + 9 > size)
                return true;  // giflib reports the short file
            const uint32_t w = Le16(p + at + 4), h = Le16(p + at + 6);
            const uint8_t flags = p[at + 8];
            at += 9;
            // The total is tested after every image, so it cannot overflow. One 16384 x 16384
            // image uses up the whole allowance, and a further 1 x 1 image is refused.
            if (!SideOk(w) || !SideOk(h) || (total += uint64_t(w) * h) > kMaxPixels)
                return false;
            if (flags & 0x80)
                at += 3u << ((flags & 7) + 1);
            ++at;  // LZW code size
            skipBlocks();
        } else {
            break;  // trailer, or something giflib refuses itself
        }
    }
    return true;
}

// Transparent pixels take the mean colour of their opaque neighbours.
void GifBleed(uint8_t* px, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // Filled pixels keep alpha 0, so they are never taken as a source for the next ones.
            // That makes it possible to work in place, with a result that does not depend on scan
            // order.
            if (q[3] != 0)
                continue;
            uint32_t sum[3] = {}, n = 0;
            // The window is clamped at the image's edges, so a corner pixel looks at three
            // neighbours.
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    const uint8_t* o = px + (size_t(ny) * size_t(w) + size_t(nx)) * 4;
                    if (o[3] == 0)
                        continue;
                    sum[0] += o[0];
                    sum[1] += o[1];
                    sum[2] += o[2];
                    ++n;
                }
            // Without opaque neighbours the colour stays as it was. With two whose reds are 200
            // and 101, red becomes 301 / 2 = 150.
            if (n)
                for (int c = 0; c < 3; ++c)
                    q[c] = uint8_t(sum[c] / n);
        }
}

}  // namespace

uint8_t* ReadGIF(const void* data, uint32_t size, int32_t* width, int32_t* height, bool bleed)
{
    *width = *height = -1;
    if (!data)
        return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GIF_ReadCallback, &error);
    if (!gif)
        return nullptr;
    // The order matters: DGifSlurp allocates the rasters, so the screen size and the descriptors
    // have to pass first. The descriptor scan walks the data from its start and does not move the
    // read position.
    if (!SideOk(uint32_t(gif->SWidth)) || !SideOk(uint32_t(gif->SHeight)) ||
        !GifDescriptorsFit(source.data, size) || DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        g_OutputConsole.Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    const int32_t w = gif->SWidth, h = gif->SHeight;
    // Pixels outside the first image's rectangle are not written below, so this buffer has to
    // start out zeroed, unlike those of the decoders that fill every pixel.
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(uint64_t(w) * uint64_t(h) * 4));
    if (!out) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    const SavedImage* image = gif->ImageCount > 0 ? &gif->SavedImages[0] : nullptr;
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : image ? image->ImageDesc.ColorMap : nullptr;
    if (image && map && image->RasterBits) {
        // -1 matches no index, so without a control extension every drawn pixel is opaque. If
        // several extensions name an index, the last one counts.
        int transparent = -1;
        for (int i = 0; i < image->ExtensionBlockCount; ++i) {
            const ExtensionBlock& e = image->ExtensionBlocks[i];
            // In the four-byte control block, bit 0 of the first byte says whether an index is
            // transparent and the last byte names it.
            if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount == 4 && (e.Bytes[0] & 1))
                transparent = e.Bytes[3];
        }
        // The image's raster at its place on the screen, clipped; indices
        // past the colour map leave their pixel clear.
        const GifImageDesc& d = image->ImageDesc;
        const int32_t left = std::max(d.Left, 0), top = std::max(d.Top, 0);
        // On a screen 100 wide, an image 20 wide at left 90 gives 10 columns. One lying wholly
        // outside gives zero or less, and the loops do not run.
        const int32_t cols = std::min(d.Width, w - left), rows = std::min(d.Height, h - top);
        for (int32_t y = 0; y < rows; ++y) {
            // Steps by the image's full width even when clipped, as the raster keeps its unclipped
            // rows.
            const GifByteType* raster = image->RasterBits + size_t(y) * size_t(d.Width);
            uint8_t* o = out + (size_t(top + y) * size_t(w) + size_t(left)) * 4;
            for (int32_t x = 0; x < cols; ++x, o += 4) {
                const int index = raster[x];
                if (index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                o[0] = c.Red;
                o[1] = c.Green;
                o[2] = c.Blue;
                o[3] = index == transparent ? 0 : 255;
            }
        }
        // Has to follow the whole copy, since it needs the final alpha of all neighbours. Clear
        // pixels around the image's rectangle take on colour as well.
        if (bleed)
            GifBleed(out, w, h);
    }
    // Frees the raster and the colour map that `image` and `map` point into, so it comes after the
    // last use of both.
    DGifCloseFile(gif, &error);
    *width = w;
    *height = h;
    return out;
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
    // The size fields end at byte 10. Four characters are compared so that both GIF87a and GIF89a
    // pass.
    if (!p || size < 10 || std::memcmp(p, "GIF8", 4) != 0)
        return false;
    const uint32_t w = Le16(p + 6), h = Le16(p + 8);
    if (!SideOk(w) || !SideOk(h))
        return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

// ---- JPEG ----

namespace {

// libjpeg's default error_exit ends the process; this one jumps back.
struct JpegError {
    // Must stay the first member: libjpeg knows only the address of the manager, and JpegErrorExit
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Drops libjpeg's messages, which would otherwise go to stderr.
void JpegNoMessage(j_common_ptr) {}

void JpegInit(j_decompress_ptr) {}
void JpegTerm(j_decompress_ptr) {}

// The whole image is in memory: a request for more means the data ended,
// answered with an end-of-image marker so that the library stops.
boolean JpegFill(j_decompress_ptr cinfo)
{
    // Static because libjpeg goes on reading from it after the function has returned.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    cinfo->src->next_input_byte = kEnd;
    cinfo->src->bytes_in_buffer = 2;
    // TRUE says that data is available; FALSE would make the library suspend and wait for more.
    return TRUE;
}

void JpegSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    // A skip beyond the data just empties the buffer, and the next read then gets the end marker
    // from JpegFill.
    const size_t n = std::min(size_t(count), cinfo->src->bytes_in_buffer);
    cinfo->src->next_input_byte += n;
    cinfo->src->bytes_in_buffer -= n;
}

// Decoders stay well below this; a hostile progressive header asking for
// more fails instead of taking the machine's memory.
constexpr long kJpegMaxMemory = 512L << 20;

// Reads the header (and, with pixels, the image) on its own state; false
// on any failure.
bool ReadJpeg(const void* data, uint32_t size, int32_t* width, int32_t* height, uint8_t** pixels)
{
    *width = *height = -1;
    if (!data || size < 2)
        return false;
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegNoMessage;
    jpeg_source_mgr source{};
    // Volatile for the jump: both are set after setjmp and read in its error branch.
    uint8_t* volatile out = nullptr;
    uint8_t* volatile row = nullptr;
    if (setjmp(error.jump)) {
        if (out)
            MEM_FREE(out);
        if (row)
            MEM_FREE(row);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Can only be set now, as jpeg_create_decompress is what creates the memory manager.
    cinfo.mem->max_memory_to_use = kJpegMaxMemory;
    source.next_input_byte = static_cast<const JOCTET*>(data);
    source.bytes_in_buffer = size;
    source.init_source = JpegInit;
    source.fill_input_buffer = JpegFill;
    source.skip_input_data = JpegSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = JpegTerm;
    cinfo.src = &source;
    // Abbreviated streams carry their tables before the image.
    int header = JPEG_HEADER_TABLES_ONLY;
    // FALSE lets a stream with tables only return normally instead of raising an error. The 64
    // tries bound a file made of nothing but such streams.
    for (int tries = 0; header == JPEG_HEADER_TABLES_ONLY && tries < 64; ++tries)
        header = jpeg_read_header(&cinfo, FALSE);
    if (header != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Computes the output size without starting the decompression, so a size query needs the
    // header alone.
    jpeg_calc_output_dimensions(&cinfo);
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    const int components = cinfo.output_components;
    if (!SideOk(w) || !SideOk(h) || (components != 1 && components != 3 && components != 4)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (pixels) {
        jpeg_start_decompress(&cinfo);
        // Both buffers are sized from the values taken before the start, so any difference here
        // would mean writing past them.
        if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != components)
            longjmp(error.jump, 1);
        // Holds one scanline in the JPEG's own layout; each is widened to four bytes per pixel
        // before the next is read.
        row = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(uint64_t(w) * uint64_t(components)));
        out = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(uint64_t(w) * uint64_t(h) * 4));
        if (!row || !out)
            longjmp(error.jump, 1);
        while (cinfo.output_scanline < h) {
            JSAMPROW rows[1] = {row};
            // Taken before the read, because reading advances output_scanline.
            const JDIMENSION y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
                longjmp(error.jump, 1);
            uint8_t* o = out + uint64_t(y) * w * 4;
            const uint8_t* in = row;
            if (components == 1)
                for (JDIMENSION x = 0; x < w; ++x, o += 4)
                    o[0] = o[1] = o[2] = in[x], o[3] = 255;
            else if (components == 3)
                for (JDIMENSION x = 0; x < w; ++x, o += 4, in += 3)
                    o[0] = in[0], o[1] = in[1], o[2] = in[2], o[3] = 255;
            else
                std::memcpy(o, in, size_t(w) * 4);
        }
        // Can still raise an error. Both buffers are set at this point, so the error branch frees
        // them, and *pixels has not been given out yet.
        jpeg_finish_decompress(&cinfo);
        MEM_FREE(row);
        row = nullptr;
        *pixels = out;
    }
    jpeg_destroy_decompress(&cinfo);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

}  // namespace

uint8_t* JPEG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    uint8_t* pixels = nullptr;
    return ReadJpeg(data, size, width, height, &pixels) ? pixels : nullptr;
}

void JPEG_FreeImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

bool JPEG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    return ReadJpeg(data, size, width, height, nullptr);
}
