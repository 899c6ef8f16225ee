/*
 * Turns PNG and QOI-style files in memory into RGBA pixel buffers, and finds the size, format and
 * payload of DDS files without decoding them. ReadPng is the common PNG path: PNG_Decode keeps its
 * result in s_held until PNG_FreeImage, while ImageDecodeJob_Png hands the buffer to its job, and
 * both can halve it through Downscale. QOI_Decode checks the header, unpacks bzip2 where needed,
 * then QoiOps runs QoiStep op by op until the image is full. Sizes are checked before a pixel
 * buffer is allocated.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecodeJob.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <bzlib.h>
#include <png.h>

#include <algorithm>
#include <cassert>
#include <csetjmp>
#include <cstring>

// The starting value 1 means no halving, since Downscale acts only on a factor of 2 or more.
int32_t g_TextureGlobalScale = 1;

namespace {

// Built byte by byte, so the pointer needs no alignment.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

bool SideOk(uint64_t side) { return side >= 1 && side <= uint64_t(kImageMaxSide); }

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
};

// libpng pulls its input through here. `at` never exceeds `size`, so the subtraction cannot wrap,
// and a request for more than is left becomes an error instead of a partial read.
void PngRead(png_structp png, png_bytep out, png_size_t count)
{
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > s->size - s->at)
        png_error(png, "read past the end");
    std::memcpy(out, s->data + s->at, count);
    s->at += uint32_t(count);
}

// libpng requires that its error handler does not return. This one jumps to the setjmp in ReadPng,
// which frees everything and prints the message.
void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// Decodes (pixels != null) or only sizes the image on a private state;
// false on any failure.
bool ReadPng(const void* data, uint32_t size, int32_t* width, int32_t* height, uint8_t** pixels)
{
    *width = *height = -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The size test has to come first, as the signature check reads eight bytes.
    if (!bytes || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        g_OutputConsole.Output("Not a PNG\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // Both pointers are assigned after setjmp and read after a longjmp. Without volatile their
    // values would be indeterminate there, and the cleanup could leak or free garbage.
    uint8_t* volatile out = nullptr;
    png_bytep* volatile rows = nullptr;
    // A failed info allocation and any later png_error share this cleanup. setjmp gives 0 on the
    // first pass, so the block is skipped until something jumps back.
    if (!info || !end || setjmp(png_jmpbuf(png))) {
        g_OutputConsole.Output("ReadPNG :: a PNG error occured\n");
        if (out)
            MEM_FREE(out);
        if (rows)
            MEM_FREE(rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr);
        return false;
    }
    // Reading starts at 8 because the signature was consumed above; png_set_sig_bytes tells libpng
    // the same, and the two numbers must agree.
    PngSource source{bytes, size, 8};
    png_set_read_fn(png, &source, PngRead);
    png_set_sig_bytes(png, 8);
    // Sides above the device's limit are refused before any row is allocated.
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_read_info(png, info);
    const png_byte type = png_get_color_type(png, info);
    // The transforms from here on bring every colour type to 8-bit RGBA. A 4-bit grey image
    // without transparency, for example, is widened to 8 bits, spread over three channels and
    // given an alpha byte of 255.
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Alpha comes from exactly one place: the tRNS chunk, the image's own alpha channel, or the
    // 0xFF filler.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    else if (!(type & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Applies the transforms to the info struct. The row size read below would otherwise describe
    // the stored format instead of the RGBA output.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!SideOk(w) || !SideOk(h))
        png_error(png, "bad size");
    // A size query stops here, before any pixel is read.
    if (pixels) {
        // The row pointers and all callers assume four bytes per pixel, so a width of 100 must
        // give a pitch of exactly 400.
        const size_t pitch = png_get_rowbytes(png, info);
        if (pitch != size_t(w) * 4)
            png_error(png, "not 8-bit RGBA");
        out = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(uint64_t(pitch) * h));
        rows = static_cast<png_bytep*>(MEM_ALLOC_NOZERO(sizeof(png_bytep) * h));
        if (!out || !rows)
            png_error(png, "out of memory");
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = out + pitch * y;
        png_read_image(png, rows);
        // Freed and cleared before png_read_end, which can still raise an error; the cleanup would
        // otherwise free the table twice. *pixels is set only after that call, so a failure there
        // leaves the caller with no buffer.
        MEM_FREE(rows);
        rows = nullptr;
        png_read_end(png, end);
        *pixels = out;
    }
    *width = int32_t(w);
    *height = int32_t(h);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// Each destination pixel the per-channel mean of a 2 x 2 block, in place.
void HalveBox(uint8_t* pixels, int32_t* width, int32_t* height)
{
    // An odd last column or row is dropped: 5 x 3 becomes 2 x 1. Working in place is possible
    // because output is written at or before the position being read, so no source pixel is
    // overwritten before its use.
    const int32_t w = *width / 2, h = *height / 2;
    // The source stride uses the old width, while output rows are packed at the new one.
    const size_t pitch = size_t(*width) * 4;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = pixels + size_t(y) * 2 * pitch;
        const uint8_t* b = a + pitch;
        uint8_t* out = pixels + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w * 4; x += 4, a += 8, b += 8)
            for (int c = 0; c < 4; ++c)
                out[x + c] = uint8_t((a[c] + a[c + 4] + b[c] + b[c + 4]) / 4);
    }
    *width = w;
    *height = h;
}

void Downscale(uint8_t* pixels, int32_t* w, int32_t* h, int32_t factor)
{
    // Each pass halves both the image and the factor, so 4 gives two passes and 3 gives one. It
    // stops once a side is below 2: an 8 on a 4 x 4 image ends at 1 x 1 after two passes. The
    // allocation keeps its original size.
    for (; factor >= 2 && *w >= 2 && *h >= 2; factor /= 2)
        HalveBox(pixels, w, h);
}

struct HeldPng {
    uint8_t* pixels = nullptr;
    // Serves only as the identity of the held image and is compared, not read through.
    const void* source = nullptr;
    int32_t width = -1, height = -1;
};
HeldPng s_held;

}  // namespace

uint8_t* PNG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height, bool downscale)
{
    // The held image answers only for its own data (or a plain query).
    assert((!s_held.pixels || !data || data == s_held.source) &&
           "PNG_Decode of other data while an image is held: PNG_FreeImage first");
    // Only the call that decodes looks at `downscale` and the global scale. Later calls get the
    // held result as it is, even if either has changed since.
    if (!s_held.pixels) {
        uint8_t* pixels = nullptr;
        int32_t w, h;
        // s_held stays empty on failure, so the next call tries afresh.
        if (!ReadPng(data, size, &w, &h, &pixels)) {
            *width = *height = -1;
            return nullptr;
        }
        if (downscale)
            Downscale(pixels, &w, &h, g_TextureGlobalScale);
        s_held = {pixels, data, w, h};
    }
    *width = s_held.width;
    *height = s_held.height;
    // Ownership stays with s_held; the caller gives the image back through PNG_FreeImage, not by
    // freeing the pointer itself.
    return s_held.pixels;
}

void PNG_FreeImage()
{
    if (s_held.pixels)
        MEM_FREE(s_held.pixels);
    // Clearing the record lets the next PNG_Decode decode again and makes a repeated free do
    // nothing.
    s_held = HeldPng{};
}

bool PNG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    // Leaves the held image alone. The size is the one in the file, whereas PNG_Decode reports the
    // size after any halving.
    return ReadPng(data, size, width, height, nullptr);
}

void PNG_FreeAsyncImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

// The worker's counterpart of PNG_Decode. It bypasses s_held and takes the scale from the job, so
// it shares no image state with the main thread.
uint8_t* ImageDecodeJob_Png(const ImageDecodeJob& job, int32_t* width, int32_t* height)
{
    uint8_t* pixels = nullptr;
    if (!ReadPng(job.data, job.size, width, height, &pixels))
        return nullptr;
    if (job.downscale)
        Downscale(pixels, width, height, job.scale);
    return pixels;
}

// ---- QOI-style ----

namespace {

// Per-byte addition of two pixel words, modulo 256 in every channel (no
// carry from one byte into the next).
inline uint32_t AddBytes(uint32_t a, uint32_t b)
{
    // Adds the low seven bits of each byte, where no carry can leave the byte, then puts the top
    // bits in by exclusive or. For 0xFF + 0x02: 0x7F + 0x02 is 0x81, and flipping the top bit
    // gives 0x01, which is 257 modulo 256.
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// A two's-complement field of the given width as the byte it adds.
constexpr uint32_t Signed(uint32_t v, int bits) { return uint32_t(int(v ^ (1u << (bits - 1))) - (1 << (bits - 1))) & 0xFF; }

// The word each 10rrggbb op adds (alpha unchanged).
constexpr struct SmallDiffs {
    uint32_t word[64];
    constexpr SmallDiffs() : word()
    {
        // Two-bit fields 0, 1, 2, 3 stand for 0, +1, -2, -1. Entry 52 (binary 110100) is red -1,
        // green +1, blue 0, giving the word 0x000001FF.
        for (uint32_t i = 0; i < 64; ++i)
            word[i] = Signed((i >> 4) & 3, 2) | Signed((i >> 2) & 3, 2) << 8 | Signed(i & 3, 2) << 16;
    }
} kSmallDiffs;

// Folds the four channel bytes together and keeps six bits, always a valid table index. 0xFF0001FF
// gives 0xFF ^ 0x01 ^ 0x00 ^ 0xFF = 1.
inline uint32_t Slot(uint32_t v) { return (v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24)) & 63; }

struct QoiState {
    // Slots not yet written read as 0, a fully transparent black pixel.
    uint32_t table[64] = {};
    uint32_t px = 0xFF000000u;  // R = G = B = 0, A = 255
};

// One op. Unchecked steps run while at least five bytes (the longest op)
// remain; checked ones near the end fail when the op is cut.
template <bool kChecked>
inline bool QoiStep(const uint8_t*& p, const uint8_t* end, uint32_t* out, size_t& written, size_t count,
                    QoiState& s)
{
    if (kChecked && p >= end)
        return false;
    const uint8_t b = *p++;
    uint32_t px = s.px;
    // Most ops of smooth art are the one-byte difference, then the two-byte
    // one: tested first.
    if ((b & 0xC0) == 0x80) {  // 10rrggbb
        px = AddBytes(px, kSmallDiffs.word[b & 63]);
    } else if ((b & 0xE0) == 0xC0) {  // 110rrrrr gggg bbbb
        if (kChecked && p >= end)
            return false;
        // Red moves by -16..15, green and blue by -8..7. The bytes C1 F0 add 1 to red, take 1 from
        // green and leave blue.
        const uint8_t m = *p++;
        px = AddBytes(px, Signed(b & 31, 5) | Signed(m >> 4, 4) << 8 | Signed(m & 15, 4) << 16);
    } else if (b < 0x40) {  // 00iiiiii: a table entry, the table untouched
        s.px = s.table[b];
        out[written++] = s.px;
        return true;
    } else if (b < 0x80) {  // 010nnnnn: 1..32 times; 011nnnnn m: 33..8224 times
        size_t n = (b & 31) + 1u;
        if (b & 0x20) {
            if (kChecked && p >= end)
                return false;
            // For example 61 05 is 1 * 256 + 5 + 33 = 294 pixels.
            n = (b & 31) * 256u + *p++ + 33u;
        }
        // A run reaching past the last pixel is cut to the space left, so the output buffer is not
        // overrun. The callers loop while written < count, so at least one pixel remains here.
        n = std::min(n, count - written);
        std::fill(out + written, out + written + n, px);
        written += n;
        return true;
    } else if (!(b & 0x10)) {  // 1110 and 20 bits: four 5-bit deltas
        if (kChecked && end - p < 2)
            return false;
        // Red sits in the highest five bits and alpha in the lowest. E0 80 01 gives x = 0x8001,
        // which is red +1 and alpha +1.
        const uint32_t x = uint32_t(b & 15) << 16 | uint32_t(p[0]) << 8 | p[1];
        p += 2;
        px = AddBytes(px, Signed((x >> 15) & 31, 5) | Signed((x >> 10) & 31, 5) << 8 | Signed((x >> 5) & 31, 5) << 16 |
                              Signed(x & 31, 5) << 24);
    } else {  // 1111rgba and a byte for each flag, in that order
        // The flag bits also count the bytes that follow, so a cut op is caught before any is
        // read.
        if (kChecked && end - p < __builtin_popcount(b & 15))
            return false;
        // Flag 8 is red, 4 green, 2 blue and 1 alpha; unflagged channels keep their value. F9 10
        // 80 sets red to 0x10 and alpha to 0x80.
        for (int c = 0, flag = 8; c < 4; ++c, flag >>= 1)
            if (b & flag)
                px = (px & ~(0xFFu << (8 * c))) | uint32_t(*p++) << (8 * c);
    }
    // Reached by the ops that compute a new pixel. Table lookups and runs return earlier and leave
    // the table as it was.
    s.px = px;
    out[written++] = px;
    s.table[Slot(px)] = px;
    return true;
}

// Decodes the op stream after a "fioq" header into count pixels; false
// when the stream ends first.
bool QoiOps(const uint8_t* data, size_t size, uint32_t* out, size_t count)
{
    QoiState s;
    // The ops follow a 12-byte header, so the caller must have checked that size is at least 12.
    const uint8_t* p = data + 12;
    const uint8_t* const end = data + size;
    size_t written = 0;
    // With five bytes left no op can read past the end, so the result, true for every unchecked
    // step, is ignored.
    while (written < count && end - p >= 5)
        QoiStep<false>(p, end, out, written, count, s);
    while (written < count)
        if (!QoiStep<true>(p, end, out, written, count, s))
            return false;
    return true;
}

// The longest "fioq" file of count pixels: its header and the longest op
// (five bytes) for every pixel.
uint64_t QoiLongestStream(uint64_t count) { return 12 + 5 * count; }

// The longest run op (two bytes) covers 8224 pixels, so a stream shorter
// than this cannot fill the image.
bool QoiStreamCanCover(uint64_t streamSize, uint64_t count) { return (streamSize - 12) * 4112 >= count; }

}  // namespace

uint8_t* QOI_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < 12)
        return nullptr;
    const bool packed = std::memcmp(p, "2zoq", 4) == 0;
    if (!packed && std::memcmp(p, "fioq", 4) != 0)
        return nullptr;
    uint32_t w = Le16(p + 4), h = Le16(p + 6);
    if (!SideOk(w) || !SideOk(h))
        return nullptr;
    uint64_t count = uint64_t(w) * h;
    const uint8_t* stream = p;
    uint64_t streamSize = size;
    uint8_t* unpacked = nullptr;
    // Releases the unpacked copy, if there is one, and gives the null that the error returns pass
    // on. The success path calls it too, once the ops are decoded.
    auto fail = [&]() -> uint8_t* {
        if (unpacked)
            MEM_FREE(unpacked);
        return nullptr;
    };
    if (packed) {
        // The outer header bounds what is unpacked: an image of its size
        // needs no more, whatever size the file claims. A stream cut there
        // by us (the library's "output full") is a whole prefix.
        const uint64_t want = Le32(p + 8);
        // A 2 x 2 image gets at most 12 + 5 * 4 = 32 bytes, however much the file claims.
        const uint64_t room = std::min(want, QoiLongestStream(count));
        if (want < 12 || !(unpacked = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(room))))
            return fail();
        // Capacity going in, length coming out. The largest room, for 16384 x 16384 pixels, is
        // 1342177292 and fits in 32 bits.
        unsigned int got = unsigned(room);
        const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(unpacked), &got,
                                                 const_cast<char*>(reinterpret_cast<const char*>(p + 12)), size - 12,
                                                 1, 0);
        // A full output buffer is accepted only when room was cut below the claimed size. If the
        // whole claimed size was offered and still overflowed, the claim was false and the file is
        // refused.
        if (!(r == BZ_OK || (r == BZ_OUTBUFF_FULL && room < want)) || got < 12 ||
            std::memcmp(unpacked, "fioq", 4) != 0)
            return fail();
        stream = unpacked;
        streamSize = got;
        // The smaller header bounds the image.
        const uint32_t iw = Le16(stream + 4), ih = Le16(stream + 6);
        if (iw == 0 || ih == 0)
            return fail();
        if (uint64_t(iw) * ih <= count) {
            w = iw;
            h = ih;
            count = uint64_t(w) * h;
        }
    }
    // Runs before the output is allocated, so a tiny file cannot ask for a huge buffer. A 14-byte
    // stream has two op bytes and passes for up to 8224 pixels.
    if (!QoiStreamCanCover(streamSize, count))
        return fail();
    uint32_t* out = static_cast<uint32_t*>(MEM_ALLOC_NOZERO(count * 4));
    if (!out)
        return fail();
    const bool ok = QoiOps(stream, size_t(streamSize), out, size_t(count));
    fail();
    if (!ok) {
        MEM_FREE(out);
        return nullptr;
    }
    *width = int32_t(w);
    *height = int32_t(h);
    return reinterpret_cast<uint8_t*>(out);
}

void QOI_FreeImage(uint8_t* pixels)
{
    if (pixels)
        MEM_FREE(pixels);
}

bool QOI_GetSize(const void* data, int32_t* width, int32_t* height)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *width = *height = -1;
    if (!p)
        return false;
    // Both signatures keep the size at these offsets, so the tag is not looked at. For "2zoq" this
    // is the outer size, which can be larger than what QOI_Decode reports.
    const uint32_t w = Le16(p + 4), h = Le16(p + 6);
    if (!SideOk(w) || !SideOk(h))
        return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

// ---- DDS ----

uint32_t DDS_PayloadOffset(const void* data, uint32_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < 128)
        return 0;
    // Offset 84 holds the four-character code. 128 is the magic plus the 124-byte header, and a
    // DX10 header adds 20 more.
    if (std::memcmp(p + 84, "DX10", 4) == 0)
        return size < 148 ? 0 : 148;
    return 128;
}

bool DDS_ReadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height, int32_t* mipCount,
                    int32_t* format, uint32_t* reserved0, uint32_t* reserved1)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The offset test comes first because a non-zero answer proves that 128 bytes are there, or
    // 148 for DX10, which covers every read below.
    if (DDS_PayloadOffset(data, size) == 0 || Le32(p + 4) != 124 || Le32(p + 76) != 32 || Le32(p + 80) != 4)
        return false;
    // DDS stores the height before the width.
    const uint32_t h = Le32(p + 12), w = Le32(p + 16);
    if (!SideOk(w) || !SideOk(h))
        return false;
    const uint32_t code = Le32(p + 84);
    if (code == Le32(reinterpret_cast<const uint8_t*>("DXT5"))) {
        *format = 5;
    } else if (code == 0xFFFFFFFFu) {
        *format = 17;
        *reserved0 = Le32(p + 32);
        *reserved1 = Le32(p + 36);
    } else if (code == Le32(reinterpret_cast<const uint8_t*>("DX10")) && Le32(p + 128) == 98) {
        *format = 16;
    } else {
        return false;
    }
    *height = int32_t(h);
    *width = int32_t(w);
    *mipCount = int32_t(Le32(p + 28));
    return true;
}

uint8_t* DDS_ExtractPixels(const void* data, uint32_t size, uint32_t* payloadSize)
{
    if (payloadSize)
        *payloadSize = 0;
    const uint32_t at = DDS_PayloadOffset(data, size);
    // A file that ends exactly at its header has nothing to extract.
    if (at == 0 || size <= at)
        return nullptr;
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC_NOZERO(size - at));
    if (!out)
        return nullptr;
    std::memcpy(out, static_cast<const uint8_t*>(data) + at, size - at);
    if (payloadSize)
        *payloadSize = size - at;
    return out;
}

void DDS_FreeImage(uint8_t* buffer)
{
    if (buffer)
        MEM_FREE(buffer);
}
