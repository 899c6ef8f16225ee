/*
 * Keeps a record for each device texture and builds its Direct3D 11 objects on demand. A record
 * starts with CPU pixels, a pointer to an encoded image, or neither for render targets and depth.
 * DeviceTexture_EnsureCreated is the gate before use: it has SetupD3DTexture decode, create and
 * upload when objects are absent or the mip request has changed. DeviceTexture_Flush drops only
 * the Direct3D side, so the next call can rebuild it, while DeviceTexture_Free ends the record
 * too. The records form one list, which creation, flushing and freeing share.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Direct3D 11's largest side.
constexpr int32_t kMaxSide = 16384;

DeviceTexture* s_textures = nullptr;  // every device texture, newest first

// The pixels a texture is made from, freed through their decoder.
struct Decoded {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    uint32_t length = 0;  // bytes available at pixels (in-place data)
    // The kind decides which decoder gets the pixels back; in-place pixels belong to the texture's
    // source and are not freed here.
    enum Kind { NONE, IN_PLACE, PNG, QOI, GIF, JPEG } kind = NONE;
    Decoded() = default;
    // A copy would free the same pixels a second time.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded()
    {
        uint8_t* owned = const_cast<uint8_t*>(pixels);
        switch (kind) {
        case PNG: PNG_FreeImage(); break;
        case QOI: QOI_FreeImage(owned); break;
        case GIF: GIF_FreeImage(owned); break;
        case JPEG: JPEG_FreeImage(owned); break;
        case NONE:
        case IN_PLACE: break;
        }
    }
};

// Recognises the data by its first bytes and fills out; unknown data leaves kind NONE and null
// pixels. The in-place kinds take their size from the record, the decoded ones from the decoder.
void Decode(const DeviceTexture& t, Decoded* out)
{
    const uint8_t* p = t.source;
    const uint32_t n = t.sourceLength;
    if (!p || n < 4)
        return;
    if (std::memcmp(p, "RAW ", 4) == 0) {
        // The pixels follow a 16-byte header. DeviceTexture_CreateFromImage refuses shorter RAW
        // data, so the length cannot wrap below zero.
        out->pixels = p + 16;
        out->length = n - 16;
        out->width = t.width;
        out->height = t.height;
        out->kind = Decoded::IN_PLACE;
    } else if (std::memcmp(p, "\x89PNG", 4) == 0) {
        // Of these decoders just the PNG one is told whether it may shrink the image, which is why
        // the size can differ from the record's.
        out->pixels = PNG_Decode(p, n, &out->width, &out->height, !(t.flags & DEVICE_TEXTURE_NO_DOWNSCALE));
        out->kind = Decoded::PNG;
    } else if (std::memcmp(p, "fioq", 4) == 0 || std::memcmp(p, "2zoq", 4) == 0) {
        out->pixels = QOI_Decode(p, n, &out->width, &out->height);
        out->kind = Decoded::QOI;
    } else if (std::memcmp(p, "GIF8", 4) == 0) {
        out->pixels = ReadGIF(p, n, &out->width, &out->height, true);
        out->kind = Decoded::GIF;
    } else if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        out->pixels = JPEG_Decode(p, n, &out->width, &out->height);
        out->kind = Decoded::JPEG;
    } else if (std::memcmp(p, "DDS ", 4) == 0 && DDS_PayloadOffset(p, n) != 0 && n > DDS_PayloadOffset(p, n)) {
        // The block-compressed payload follows the header (and its DX10 part).
        const uint32_t at = DDS_PayloadOffset(p, n);
        out->pixels = p + at;
        out->length = n - at;
        out->width = t.width;
        out->height = t.height;
        out->kind = Decoded::IN_PLACE;
    }
}

int32_t BlockRows(int32_t height) { return (height + 3) / 4; }

// Bytes a level of the format takes in memory (whole block rows for block
// formats: a height that is not a multiple of 4 still has its last row).
uint64_t LevelBytes(int32_t format, int32_t w, int32_t h)
{
    // A 5 x 5 level of format 1 has two blocks of 8 bytes in each of two block rows: 32 bytes.
    if (DeviceTexture_IsBlockFormat(format))
        return uint64_t(DeviceTexture_BlockRowBytes(format, w)) * uint64_t(BlockRows(h));
    // 64-bit because 16384 x 16384 pixels of 16 bytes make 2^32.
    return uint64_t(DeviceTexture_BytesPerPixel(format)) * uint64_t(w) * uint64_t(h);
}

// Links the record at the head of the list and counts it; DeviceTexture_Free undoes both. A record
// must not be deleted any other way.
DeviceTexture* NewRecord()
{
    DeviceTexture* t = new (std::nothrow) DeviceTexture;
    if (!t)
        return nullptr;
    t->next = s_textures;
    s_textures = t;
    ++g_DeviceCounters.texturesLive;
    return t;
}

// Clearing the pointer makes a second release do nothing.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Drops the Direct3D objects and leaves the record, its size and its CPU data. Does nothing when
// there are none.
void ReleaseD3D(DeviceTexture* t)
{
    if (!t->d3d)
        return;
    if (t->flags & DEVICE_TEXTURE_COUNTED)
        t->flags &= ~DEVICE_TEXTURE_COUNTED;
    DeviceTextureD3D* d = t->d3d;
    SafeRelease(d->targetView);
    SafeRelease(d->shaderView);
    SafeRelease(d->texture);
    SafeRelease(d->depthView);
    SafeRelease(d->multisampled);
    delete d;
    t->d3d = nullptr;
}

// Uploads count levels from the CPU: the pixels' own stored levels, or a
// chain made here from level 0 (rgba8 only).
void UploadLevels(DeviceTexture* t, ID3D11Texture2D* texture, const uint8_t* pixels, uint64_t available,
                  int32_t w, int32_t h, UINT levels)
{
    const int32_t format = t->format;
    // For block formats the pitch is one row of blocks, covering four pixel rows.
    const UINT pitch0 = DeviceTexture_IsBlockFormat(format) ? UINT(DeviceTexture_BlockRowBytes(format, w))
                                                             : UINT(DeviceTexture_BytesPerPixel(format) * w);
    // Reading past the data is ruled out first; a level that does not fit is not uploaded.
    if (LevelBytes(format, w, h) > available)
        return;
    GR_D3D_Context->UpdateSubresource(texture, 0, nullptr, pixels, pitch0, 0);
    if (levels <= 1)
        return;
    if (t->flags & DEVICE_TEXTURE_OWN_MIPS) {
        // The stored levels follow one another without gaps: for rgba8 at 4 x 4, level 1 starts at
        // byte 64 and level 2 at 64 + 16 = 80.
        uint64_t at = LevelBytes(format, w, h);
        for (UINT level = 1; level < levels; ++level) {
            w = std::max(1, (w + 1) / 2);
            h = std::max(1, (h + 1) / 2);
            const uint64_t bytes = LevelBytes(format, w, h);
            if (at + bytes > available)
                break;  // outside data: the stored levels end early
            const UINT pitch = DeviceTexture_IsBlockFormat(format) ? UINT(DeviceTexture_BlockRowBytes(format, w))
                                                                    : UINT(DeviceTexture_BytesPerPixel(format) * w);
            GR_D3D_Context->UpdateSubresource(texture, level, nullptr, pixels + at, pitch, 0);
            at += bytes;
        }
        t->flags |= DEVICE_TEXTURE_MIPS_MADE;
        return;
    }
    // Two alternating scratch blocks of the first level's half size.
    const size_t half = size_t(std::max(1, w / 2)) * size_t(std::max(1, h / 2)) * 4;
    std::unique_ptr<uint8_t[]> scratch[2] = {std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[half]),
                                             std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[half])};
    // Level 0 is already uploaded. DEVICE_TEXTURE_MIPS_MADE stays clear, so a later request for
    // mips tries again.
    if (!scratch[0] || !scratch[1])
        return;
    const uint8_t* from = pixels;
    for (UINT level = 1; level < levels && (w > 1 || h > 1); ++level) {
        // Level 1 writes block 1, level 2 reads it and writes block 0, so a level is not written
        // over the one it is made from.
        uint8_t* to = scratch[level & 1].get();
        DeviceTexture_MakeMipLevel(from, w, h, to);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        GR_D3D_Context->UpdateSubresource(texture, level, nullptr, to, UINT(w) * 4, 0);
        from = to;
    }
    // DeviceTexture_EnsureCreated compares this flag with the mip mode asked for to decide on a
    // rebuild.
    t->flags |= DEVICE_TEXTURE_MIPS_MADE;
}

}  // namespace

const char* GR_Surface_FormatName(int32_t format)
{
    switch (format) {
    case 6: return "surface_rgba8unorm";
    case 9: return "surface_r16float";
    case 10: return "surface_r32float";
    case 11: return "surface_rgba4unorm";
    case 12: return "surface_r8unorm";
    case 13: return "surface_rg8unorm";
    case 14: return "surface_rgba16float";
    case 15: return "surface_rgba32float";
    default: return "surface_unknown";
    }
}

// Test DeviceTexture_IsBlockFormat first: the 1 that a block format gets here is not a pixel size,
// and LevelBytes sizes those by DeviceTexture_BlockRowBytes.
int32_t DeviceTexture_BytesPerPixel(int32_t format)
{
    switch (format) {
    case 6:
    case 8:
    case 10: return 4;
    case 9:
    case 11:
    case 13: return 2;
    case 14: return 8;
    case 15: return 16;
    default: return 1;  // 12, block rows, depth 7 and unknown codes
    }
}

bool DeviceTexture_IsBlockFormat(int32_t format) { return (format >= 1 && format <= 5) || format == 16; }

int32_t DeviceTexture_BlockRowBytes(int32_t format, int32_t width)
{
    // Width rounds up to whole blocks of four pixels: 5 pixels take 2 blocks, 16 bytes in formats
    // 1 and 2 and 32 in the others.
    return (width + 3) / 4 * (format == 1 || format == 2 ? 8 : 16);
}

DeviceTexture* DeviceTexture_First() { return s_textures; }

// Averages 2 x 2 pixels of four bytes each, dropping fractions: 10, 20, 30, 41 give 25. An odd
// last column or row is left out, so a width of 5 reads columns 0 to 3. out needs room for the
// halved size, with each side at least 1.
void DeviceTexture_MakeMipLevel(const uint8_t* src, int32_t w, int32_t h, uint8_t* out)
{
    const int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    if (w == 1 || h == 1) {
        // Pairs along the longer side.
        const int32_t n = nw * nh;
        for (int32_t i = 0; i < n; ++i) {
            // With one side equal to 1 the pixels lie in a single run whichever side it is, so
            // pair i starts at byte i * 8.
            const uint8_t* a = src + size_t(i) * 8;
            uint8_t* o = out + size_t(i) * 4;
            // A single pixel has no partner to average with.
            if (w == 1 && h == 1) {
                std::memcpy(o, a, 4);
                continue;
            }
            for (int c = 0; c < 4; ++c)
                o[c] = uint8_t((a[c] + a[c + 4]) >> 1);
        }
        return;
    }
    const size_t rowBytes = size_t(w) * 4;
    for (int32_t y = 0; y < nh; ++y) {
        const uint8_t* r0 = src + size_t(2 * y) * rowBytes;
        const uint8_t* r1 = r0 + rowBytes;
        uint8_t* o = out + size_t(y) * size_t(nw) * 4;
        for (int32_t x = 0; x < nw; ++x, r0 += 8, r1 += 8, o += 4)
            for (int c = 0; c < 4; ++c)
                o[c] = uint8_t((r0[c] + r0[c + 4] + r1[c] + r1[c + 4]) >> 2);
    }
}

// Makes the record without touching the device. Negative sides give null, while a zero side gives
// an empty record that holds just its format. Targets and depth textures keep the size asked for;
// others are cut to g_MaxTextureSize, so read the size back from the record.
DeviceTexture* DeviceTexture_Create(int32_t w, int32_t h, int32_t mipLevels, uint32_t createFlags, int32_t format)
{
    if (w < 0 || h < 0)
        return nullptr;
    DeviceTexture* t = NewRecord();
    if (!t)
        return nullptr;
    t->format = format;
    if (w == 0 || h == 0)
        return t;
    const bool target = createFlags & (DEVICE_CREATE_TARGET | DEVICE_CREATE_DEPTH);
    t->width = target ? w : std::min(w, g_MaxTextureSize);
    t->height = target ? h : std::min(h, g_MaxTextureSize);
    t->mipLevels = target ? 0 : mipLevels;
    // A colour target gets no CPU memory, and its null pixels later tell SetupD3DTexture to make a
    // render target. Depth textures have none either and are known by their flag.
    if (!(createFlags & DEVICE_CREATE_TARGET)) {
        if (createFlags & DEVICE_CREATE_DEPTH) {
            t->flags |= DEVICE_TEXTURE_DEPTH;
        } else {
            // The requested size: raw pixels larger than the device allows
            // are clamped by the copy.
            t->systemCopy = static_cast<uint8_t*>(MEM_ALLOC(size_t(LevelBytes(format, t->width, t->height))));
            // The same memory under two names; DeviceTexture_Free frees it through systemCopy
            // alone.
            t->pixels = t->systemCopy;
        }
    }
    if (createFlags & DEVICE_CREATE_MIPS)
        t->flags |= DEVICE_TEXTURE_MIPS_WANTED;
    if (createFlags & DEVICE_CREATE_RESIDENT)
        t->flags |= DEVICE_TEXTURE_RESIDENT;
    return t;
}

// Makes a record and fills its CPU pixels at once, so the caller's buffer is not needed
// afterwards.
DeviceTexture* DeviceTexture_CreateFromPixels(const void* pixels, uint32_t length, int32_t w, int32_t h,
                                              DeviceTextureInfo* info, int32_t format, uint32_t createFlags)
{
    if (info)
        *info = {std::min(w, g_MaxTextureSize), std::min(h, g_MaxTextureSize), 0, format,
                 8 * DeviceTexture_BytesPerPixel(format)};
    DeviceTexture* t = DeviceTexture_Create(w, h, 0, createFlags, format);
    if (!t)
        return nullptr;
    // Verbatim bytes are copied as one run up to the smaller of the two sizes. The other way goes
    // row by row in whole pixels, cuts an oversized source and repeats its edge.
    if (createFlags & DEVICE_CREATE_VERBATIM) {
        if (t->pixels)
            std::memcpy(t->pixels, pixels,
                        std::min<size_t>(length, size_t(LevelBytes(format, t->width, t->height))));
    } else {
        Graphics_API_CopySurface(t, w, h, pixels, length, format);
    }
    return t;
}

// Reads just the header; decoding waits for SetupD3DTexture. The record keeps the pointer, so the
// bytes must stay in place as long as the texture, and DeviceTexture_Free releases them unless
// they lie in the WAD or the runner images. When null comes back the bytes are still the caller's.
DeviceTexture* DeviceTexture_CreateFromImage(const void* bytes, uint32_t size, DeviceTextureInfo* info,
                                             bool allowScaling)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!p || size < 4)
        return nullptr;
    int32_t w = 0, h = 0, levels = 0, format = 6;
    bool known = true, read = true, ownMips = false;
    if (std::memcmp(p, "RAW ", 4) == 0) {
        // Outside data: the pixels must lie inside it.
        if (size < 16)
            return nullptr;
        const uint32_t rw = Le32(p + 4), rh = Le32(p + 8);
        // The fourth header word chooses between 2-byte pixels (value 1, format 11) and 4-byte
        // ones.
        format = Le32(p + 12) == 1 ? 11 : 6;
        const uint64_t bpp = format == 11 ? 2 : 4;
        // The sides are bounded before the 64-bit product is formed. A 2 x 2 image of 4-byte
        // pixels needs 16 + 16 = 32 bytes.
        if (rw < 1 || rh < 1 || rw > uint32_t(kMaxSide) || rh > uint32_t(kMaxSide) ||
            16 + uint64_t(rw) * rh * bpp > size)
            return nullptr;
        w = int32_t(rw);
        h = int32_t(rh);
    } else if (std::memcmp(p, "GIF8", 4) == 0) {
        read = GIF_GetSize(p, size, &w, &h);
    } else if (std::memcmp(p, "\x89PNG", 4) == 0) {
        read = PNG_GetSize(p, size, &w, &h);
    } else if (std::memcmp(p, "fioq", 4) == 0 || std::memcmp(p, "2zoq", 4) == 0) {
        // QOI_GetSize is not given a length, so the size is tested here.
        read = size >= 8 && QOI_GetSize(p, &w, &h);
    } else if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        read = JPEG_GetSize(p, size, &w, &h);
    } else if (std::memcmp(p, "DDS ", 4) == 0) {
        uint32_t r0 = 0, r1 = 0;
        read = DDS_ReadHeader(p, size, &w, &h, &levels, &format, &r0, &r1);
        // Outside data: the sides must be ones a texture can have.
        read = read && w >= 0 && h >= 0 && w <= 0x7FFFFFFF / 2 && h <= 0x7FFFFFFF / 2;
        // For images with stored levels, mipLevels counts the whole chain, level 0 included. One
        // level or none is recorded as 0.
        ownMips = read && levels > 1;
        if (!ownMips)
            levels = 0;
    } else {
        known = false;
    }
    if (!known)
        return nullptr;
    if (!read) {
        // A known format with an unreadable header still gives a record, with both sides 0.
        g_OutputConsole.Output("an error occured");
        w = h = 0;
    }
    DeviceTexture* texture = NewRecord();
    if (!texture)
        return nullptr;
    texture->width = w;
    texture->height = h;
    texture->format = format;
    texture->mipLevels = levels;
    texture->flags = (allowScaling ? 0u : DEVICE_TEXTURE_NO_DOWNSCALE) | (ownMips ? DEVICE_TEXTURE_OWN_MIPS : 0u);
    texture->source = p;
    texture->sourceLength = size;
    if (info)
        *info = {w, h, levels, format, format == 6 ? 32 : 16};
    return texture;
}

// Writes the top left part that both sizes share into the CPU pixels. True also means there was
// nothing to do; false comes with a console message and leaves the pixels unchanged.
bool Graphics_API_CopySurface(DeviceTexture* t, int32_t w, int32_t h, const void* data, uint32_t length, int32_t format)
{
    if (!t || t->width == 0 || t->height == 0 || w == 0 || h == 0)
        return true;
    if (format != t->format) {
        g_OutputConsole.Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const int32_t bpp = DeviceTexture_BytesPerPixel(format);
    const int32_t rows = std::min(t->height, h), cols = std::min(t->width, w);
    // The length must cover full source rows, even where the columns are cut. A 100 x 50 rgba8
    // source into a 64 x 64 texture copies 64 columns but needs 4 * 50 * 100 = 20000 bytes.
    if (w < 0 || h < 0 || !data || uint64_t(length) < uint64_t(bpp) * uint64_t(rows) * uint64_t(w)) {
        g_OutputConsole.Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    if (!t->pixels)
        return true;  // a render target: nothing on the CPU to write
    const uint8_t* src = static_cast<const uint8_t*>(data);
    const size_t srcPitch = size_t(w) * bpp, dstPitch = size_t(t->width) * bpp;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = t->pixels + size_t(y) * dstPitch;
        std::memcpy(row, src + size_t(y) * srcPitch, size_t(cols) * bpp);
        // A narrower source repeats its last pixel once, so that filtering
        // at the edge does not pull in uninitialised memory.
        if (w < t->width)
            std::memcpy(row + size_t(w) * bpp, row + size_t(w - 1) * bpp, size_t(bpp));
    }
    // A shorter source repeats its last row once, and when it is narrower too, the corner pixel is
    // filled as well.
    if (h < t->height) {
        uint8_t* below = t->pixels + size_t(h) * dstPitch;
        std::memcpy(below, t->pixels + size_t(h - 1) * dstPitch, size_t(cols) * bpp);
        if (w < t->width)
            std::memcpy(below + size_t(w) * bpp, below + size_t(w - 1) * bpp, size_t(bpp));
    }
    // A live texture gets the new pixels at once; without one they wait in the CPU copy until
    // SetupD3DTexture uploads them.
    if (t->d3d && t->d3d->texture && GR_D3D_Context && !DeviceTexture_IsBlockFormat(format))
        GR_D3D_Context->UpdateSubresource(t->d3d->texture, 0, nullptr, t->pixels, UINT(dstPitch), 0);
    return true;
}

// Builds the Direct3D objects from the first of these that is there: the caller's pixels, the
// encoded source, the CPU copy. With none of them it makes a render target. t->d3d is overwritten,
// so release the old objects first, as DeviceTexture_EnsureCreated does. On failure t->d3d is not
// set.
void SetupD3DTexture(DeviceTexture* t, int32_t mipMode, const void* explicitPixels, int32_t ew, int32_t eh)
{
    if (!t || !GR_D3D_Device || !GR_D3D_Context)
        return;
    // Cleared for the new build; UploadLevels sets it again when it has filled a chain.
    t->flags &= ~DEVICE_TEXTURE_MIPS_MADE;
    // Its destructor gives the pixels back on every return below, after the upload has read them.
    Decoded decoded;
    const uint8_t* pixels = nullptr;
    uint64_t available = 0;
    int32_t w = t->width, h = t->height;
    if (explicitPixels) {
        pixels = static_cast<const uint8_t*>(explicitPixels);
        w = ew;
        h = eh;
        // The length is worked out rather than passed, so the caller's buffer must really hold ew
        // x eh pixels of the texture's format.
        available = LevelBytes(t->format, w, h);
    } else if (!t->source) {
        pixels = t->pixels;
        available = pixels ? LevelBytes(t->format, w, h) : 0;
    } else {
        Decode(*t, &decoded);
        pixels = decoded.pixels;
        w = decoded.width;
        h = decoded.height;
        // In-place data has a known length that may be short; a decoder's output counts as a full
        // image of the decoded size.
        available = decoded.kind == Decoded::IN_PLACE ? decoded.length : (pixels ? LevelBytes(t->format, w, h) : 0);
        if (pixels && decoded.kind != Decoded::IN_PLACE) {
            // A down-scaled image takes the decoded size.
            t->width = w;
            t->height = h;
        }
    }
    if (w > kMaxSide || h > kMaxSide) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      t->width, t->height, kMaxSide);
        GR_MessageBoxUTF8(text);
        return;
    }
    const bool depth = t->flags & DEVICE_TEXTURE_DEPTH;
    // Typeless, because the same memory is viewed as D24S8 for depth testing and as R24 for
    // sampling in a shader.
    const DXGI_FORMAT format = depth ? DXGI_FORMAT_R24G8_TYPELESS : DeviceTexture_DirectFormat(t->format);
    // The last test matters most: without it a source that failed to decode would continue with
    // null pixels and be built as a render target.
    if (w < 1 || h < 1 || format == DXGI_FORMAT_UNKNOWN || (t->source && !pixels))
        return;
    // Outside data used in place must hold its first level: else no texture.
    if (decoded.kind == Decoded::IN_PLACE && available < LevelBytes(t->format, w, h))
        return;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(w);
    desc.Height = UINT(h);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The chain maker averages four separate bytes per pixel, which suits rgba8.
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM && pixels)
        t->flags |= DEVICE_TEXTURE_MIP_CAPABLE;
    // Mode 1 gives mips to each capable texture, mode 2 to those created with DEVICE_CREATE_MIPS.
    if (((t->flags & DEVICE_TEXTURE_MIP_CAPABLE) && mipMode == 1) ||
        (mipMode == 2 && (t->flags & DEVICE_TEXTURE_MIPS_WANTED))) {
        UINT levels = 1;
        // Counts halvings of the longer side down to 1: both 256 and 300 give 9 levels. Here
        // mipLevels, when set, counts the levels after level 0, hence the + 1.
        for (int32_t side = std::max(w, h); side > 1; side /= 2)
            ++levels;
        if (t->mipLevels > 0)
            levels = std::min(levels, UINT(t->mipLevels + 1));
        desc.MipLevels = levels;
    }
    // For stored chains mipLevels is already the full count, so nothing is added.
    if (t->flags & DEVICE_TEXTURE_OWN_MIPS)
        desc.MipLevels = UINT(std::max(1, t->mipLevels));

    DeviceTextureD3D* d = new DeviceTextureD3D{};
    HRESULT hr = S_OK;
    if (depth) {
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL;
        t->sampleCount = 1;
        if (g_MultisampleLevel > 0) {
            UINT quality = 0;
            hr = GR_D3D_Device->CheckMultisampleQualityLevels(format, UINT(g_MultisampleLevel), &quality);
            GR_D3D_CHECK(hr, "GR_D3D_Device->CheckMultisampleQualityLevels");
            // A quality count of 0 means the device cannot do this sample count for the format;
            // the texture then stays single-sampled.
            if (quality) {
                desc.SampleDesc.Count = UINT(g_MultisampleLevel);
                t->sampleCount = g_MultisampleLevel;
                d->flags |= D3D_TEXTURE_MULTISAMPLED;
            }
        }
        // Both views must name the multisampled dimension exactly when the texture has several
        // samples, or their creation fails.
        const bool ms = d->flags & D3D_TEXTURE_MULTISAMPLED;
        hr = GR_D3D_Device->CreateTexture2D(&desc, nullptr, &d->texture);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
        if (d->texture) {
            const D3D11_DEPTH_STENCIL_VIEW_DESC dsv{
                DXGI_FORMAT_D24_UNORM_S8_UINT, ms ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D, 0,
                0};
            hr = GR_D3D_Device->CreateDepthStencilView(d->texture, &dsv, &d->depthView);
            GR_D3D_CHECK(hr, "GR_D3D_Device->CreateDepthStencilView");
            const D3D11_SHADER_RESOURCE_VIEW_DESC srv{
                DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                ms ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D, {0, desc.MipLevels}};
            hr = GR_D3D_Device->CreateShaderResourceView(d->texture, &srv, &d->shaderView);
            GR_D3D_CHECK(hr, "GR_D3D_Device->CreateShaderResourceView");
        }
    } else {
        const bool target = !pixels;
        t->sampleCount = 1;
        if (target) {
            UINT quality = 0;
            if (g_MultisampleLevel > 0) {
                hr = GR_D3D_Device->CheckMultisampleQualityLevels(format, UINT(g_MultisampleLevel), &quality);
                GR_D3D_CHECK(hr, "GR_D3D_Device->CheckMultisampleQualityLevels");
            }
            // A multisampled target is a pair: drawing goes to d->multisampled, shaders read the
            // plain d->texture, and DeviceTexture_EnsureCreated resolves one into the other.
            // Without multisampling one texture has both roles and needs both bind flags.
            if (quality) {
                t->sampleCount = g_MultisampleLevel;
                D3D11_TEXTURE2D_DESC ms = desc;
                ms.SampleDesc = {UINT(g_MultisampleLevel), 0};
                ms.BindFlags = D3D11_BIND_RENDER_TARGET;
                // Direct3D allows a multisampled texture just one mip level.
                ms.MipLevels = 1;
                hr = GR_D3D_Device->CreateTexture2D(&ms, nullptr, &d->multisampled);
                GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
                d->flags |= D3D_TEXTURE_MULTISAMPLED;
            } else {
                desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
            }
        }
        hr = GR_D3D_Device->CreateTexture2D(&desc, nullptr, &d->texture);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
        if (d->texture && pixels)
            UploadLevels(t, d->texture, pixels, available, w, h, desc.MipLevels);
        if (d->texture) {
            hr = GR_D3D_Device->CreateShaderResourceView(d->texture, nullptr, &d->shaderView);
            GR_D3D_CHECK(hr, "GR_D3D_Device->CreateShaderResourceView");
        }
        if (target && (d->multisampled || (d->texture && (desc.BindFlags & D3D11_BIND_RENDER_TARGET)))) {
            const D3D11_RENDER_TARGET_VIEW_DESC rtv{
                format, d->multisampled ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D, 0};
            hr = GR_D3D_Device->CreateRenderTargetView(d->multisampled ? d->multisampled : d->texture, &rtv,
                                                       &d->targetView);
            GR_D3D_CHECK(hr, "GR_D3D_Device->CreateRenderTargetView");
        }
    }
    // Kept for later use: the resolve takes its format from here.
    d->desc = desc;
    if (!d->texture) {
        // The texture's failure was reported; nothing is kept.
        DeviceTexture probe;
        // A local record carries the half-built set to ReleaseD3D, so a multisampled partner that
        // was created is released as well.
        probe.d3d = d;
        ReleaseD3D(&probe);
        return;
    }
    t->d3d = d;
    if (!(t->flags & DEVICE_TEXTURE_COUNTED))
        t->flags |= DEVICE_TEXTURE_COUNTED;
    if (g_TextureDebugLevel != 0)
        Texture_LogUnpacked(t);
}

// Returns whether t has Direct3D objects afterwards. pixels, w and h count only when a rebuild
// happens; otherwise they are ignored.
bool DeviceTexture_EnsureCreated(DeviceTexture* t, bool resolve, int32_t mipMode, const void* pixels, int32_t w,
                                 int32_t h)
{
    if (!t)
        return false;
    const uint32_t f = t->flags;
    const bool made = f & DEVICE_TEXTURE_MIPS_MADE, wanted = f & DEVICE_TEXTURE_MIPS_WANTED;
    // Rebuilds when there is nothing yet or the mips do not suit the mode. Mode 0 wants no chain,
    // mode 1 wants one where the texture is capable, and mode 2 follows the texture's own wish but
    // leaves stored chains alone.
    const bool remake = !t->d3d || (mipMode == 0 && made) ||
                        (mipMode == 1 && !made && (f & DEVICE_TEXTURE_MIP_CAPABLE)) ||
                        (mipMode == 2 && ((wanted && !made) || (made && !wanted && !(f & DEVICE_TEXTURE_OWN_MIPS))));
    if (remake) {
        // Without a device nothing could be rebuilt, so what exists is kept.
        if (!GR_D3D_Device)
            return t->d3d != nullptr;
        ReleaseD3D(t);
        SetupD3DTexture(t, mipMode, pixels, w, h);
    }
    DeviceTextureD3D* d = t->d3d;
    if (!d)
        return false;
    // Brings the plain texture up to date before it is sampled. Clearing the flag saves resolving
    // an unchanged target again.
    if (resolve && (d->flags & D3D_TEXTURE_MULTISAMPLED) && (d->flags & D3D_TEXTURE_UNRESOLVED) && d->multisampled &&
        GR_D3D_Context) {
        GR_D3D_Context->ResolveSubresource(d->texture, 0, d->multisampled, 0, d->desc.Format);
        d->flags &= ~D3D_TEXTURE_UNRESOLVED;
    }
    return true;
}

// Sends a changed rectangle of the CPU pixels to level 0; write the glyphs into t->pixels first.
// With no Direct3D texture yet it answers true, since the later creation uploads the whole copy.
// False means no CPU pixels or no memory for the block.
bool DeviceTexture_UploadGlyphs(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!t || !t->pixels)
        return false;
    if (!t->d3d || !t->d3d->texture || !GR_D3D_Context)
        return true;
    // Clips to the texture: x = -2 with w = 10 leaves columns 0 to 7, x1 being one past the last.
    const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
    const int32_t x1 = std::min(t->width, x + w), y1 = std::min(t->height, y + h);
    if (x1 <= x0 || y1 <= y0 || DeviceTexture_IsBlockFormat(t->format))
        return true;
    const int32_t bpp = DeviceTexture_BytesPerPixel(t->format);
    const size_t rowBytes = size_t(x1 - x0) * bpp;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[rowBytes * size_t(y1 - y0)]);
    if (!block)
        return false;
    // The rows are packed tightly, so the upload's pitch is the rectangle's own row length.
    for (int32_t row = y0; row < y1; ++row)
        std::memcpy(block.get() + size_t(row - y0) * rowBytes, t->pixels + (size_t(row) * t->width + x0) * bpp,
                    rowBytes);
    const D3D11_BOX box{UINT(x0), UINT(y0), 0, UINT(x1), UINT(y1), 1};
    GR_D3D_Context->UpdateSubresource(t->d3d->texture, 0, &box, block.get(), UINT(rowBytes), 0);
    return true;
}

void DeviceTexture_Prefetch(DeviceTexture* t)
{
    // The mip setting of sampler 0 serves as the mode, so set it before prefetching or the next
    // use may rebuild the texture.
    DeviceTexture_EnsureCreated(t, true, int32_t(RenderStateManager::GetSamplerState(0, SS_MIPENABLE)));
}

void DeviceTexture_PrefetchRect(DeviceTexture* t, const void* pixels, int32_t w, int32_t h)
{
    DeviceTexture_EnsureCreated(t, true, int32_t(RenderStateManager::GetSamplerState(0, SS_MIPENABLE)), pixels, w,
                                h);
}

// Frees the video memory but keeps the record, its source and its CPU pixels for a rebuild. A
// render target has neither, so its picture is lost.
void DeviceTexture_Flush(DeviceTexture* t)
{
    if (!t)
        return;
    VertexBuilder_ForgetTexture(t);
    GR_ForgetRenderTarget(t);
    // A stage must not keep sampling a view that is released now.
    GR_ForgetStageTexture(t);
    // Read before ReleaseD3D, which clears the flag.
    const bool resident = (t->flags & DEVICE_TEXTURE_COUNTED) != 0;
    ReleaseD3D(t);
    if (resident && g_TextureDebugLevel != 0)
        Texture_LogFlushed(t);
}

void DeviceTexture_FlushAll()
{
    // Flushing does not unlink a record, so the walk can go on from it.
    for (DeviceTexture* t = s_textures; t; t = t->next)
        DeviceTexture_Flush(t);
}

void DeviceTexture_Free(DeviceTexture* texture)
{
    if (!texture)
        return;
    RenderStateManager::ForgetTexture(texture);
    VertexBuilder_ForgetTexture(texture);
    // A target still on the stack is refused with an error, and the record stays alive and listed.
    // The frame texture is exempt.
    if (texture != g_FrameTexture && GR_IsColourTargetOnStack(texture)) {
        Error_ReportText("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    GR_ForgetRenderTarget(texture);
    GR_ForgetStageTexture(texture);
    ReleaseD3D(texture);
    // Data inside the WAD or the runner images belongs to them; other source bytes were handed
    // over by the creator and are freed here.
    if (texture->source && !WAD_ContainsPointer(texture->source) && !RunnerImages_Contains(texture->source))
        MEM_FREE(const_cast<uint8_t*>(texture->source));
    if (texture->systemCopy)
        MEM_FREE(texture->systemCopy);
    // Walking the links rather than the records lets the head be removed like any other.
    for (DeviceTexture** link = &s_textures; *link; link = &(*link)->next)
        if (*link == texture) {
            *link = texture->next;
            break;
        }
    --g_DeviceCounters.texturesLive;
    delete texture;
}

void DynamicVertexBuffer_Advance() { ++g_DeviceCounters.ringAdvances; }

void GR_Device_ResetCounters()
{
    GRDeviceCounters& c = g_DeviceCounters;
    // These two count things that still exist, not events, so they survive the reset; a zeroed
    // texturesLive would go negative at the next free.
    const int32_t live = c.texturesLive, nodes = c.ringNodes;
    c = GRDeviceCounters{};
    c.texturesLive = live;
    c.ringNodes = nodes;
    // A batch left open takes no more: the next reservation opens one and
    // counts its kind, texture and layout again.
    g_VertexBatch.end = g_VertexBatch.roomEnd = g_VertexBatch.cursor;
    GR_D3D_ResetClearCount();
}

GRDeviceCounters GR_GetDeviceCounters()
{
    // Works on a copy: the clear figures are kept elsewhere and are filled in just for the caller.
    GRDeviceCounters counters = g_DeviceCounters;
    counters.clears = GR_D3D_ClearCount();
    counters.lastClearColour = GR_D3D_LastClearColour();
    return counters;
}

// ---- Texture log ----

constinit int32_t g_TextureDebugLevel = 0;

namespace {

constinit DeviceTextureGroupNameQuery s_groupName = nullptr;

void LogTexture(const DeviceTexture* texture, const char* what)
{
    // Textures with page index -1 are left out of the log.
    if (!texture || texture->pageIndex == -1)
        return;
    // A texture with a named group is logged at whatever level the caller lets through; one
    // without needs a level above 1.
    if (const char* group = s_groupName ? s_groupName(texture->pageIndex) : nullptr)
        g_DebugOutputConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                    group, texture->pageIndex, texture->width, texture->height);
    else if (g_TextureDebugLevel > 1)
        g_DebugOutputConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                    texture->pageIndex, texture->width, texture->height);
}

}  // namespace

// With a null query no group is found, so logging then needs a level above 1.
void DeviceTexture_SetGroupNameQuery(DeviceTextureGroupNameQuery query) { s_groupName = query; }
void Texture_LogFlushed(const DeviceTexture* texture) { LogTexture(texture, "flushed"); }
void Texture_LogUnpacked(const DeviceTexture* texture) { LogTexture(texture, "unpacked"); }
