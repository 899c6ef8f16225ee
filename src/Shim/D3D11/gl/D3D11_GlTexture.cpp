// Textures of the gl back end: formats, levels, multisampling, depth,
// views, framebuffer objects, staging copies and CPU decoding of the block
// formats GL does not offer. Every routine leaves the framebuffer, texture
// and pixel-store bindings as it found them, so that the context's state
// (which it does not re-read) stays true.
#include "Shim/D3D11/gl/D3D11_GlTexture.h"

#include "Shim/D3D11/D3D11_Backend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr GLenum kCompressedBC1 = 0x83F1;  // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
constexpr GLenum kCompressedBC2 = 0x83F2;
constexpr GLenum kCompressedBC3 = 0x83F3;
constexpr GLenum kCompressedBC7 = 0x8E8C;  // GL_COMPRESSED_RGBA_BPTC_UNORM

bool HasS3tc() { return epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"); }
bool HasBptc() { return epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_compression_bptc"); }

// Saves the bindings a texture routine disturbs and puts them back.
struct SavedBindings {
    GLint draw = 0, read = 0, texture = 0, unpackRow = 0, unpackAlign = 4, packRow = 0, packAlign = 4;
    SavedBindings()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        // This reads the 2D binding of the active texture unit, so the active unit must not change
        // while the object lives.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRow);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlign);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &packRow);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    }
    ~SavedBindings()
    {
        // Draw and read framebuffers can differ, so each is put back by itself rather than through
        // GL_FRAMEBUFFER.
        Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRow);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlign);
        glPixelStorei(GL_PACK_ROW_LENGTH, packRow);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlign);
    }
};

bool IsDepth(DXGI_FORMAT f)
{
    return f == DXGI_FORMAT_R24G8_TYPELESS || f == DXGI_FORMAT_D24_UNORM_S8_UINT ||
           f == DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
}

// Direct3D's R24G8 word (depth low) and GL's 24_8 word (depth high).
uint32_t DepthToGl(uint32_t d3d) { return (d3d << 8) | (d3d >> 24); }
// Both conversions are rotations by eight bits and undo each other: 0x12ABCDEF (stencil 0x12,
// depth 0xABCDEF) becomes 0xABCDEF12 for GL and comes back unchanged.
uint32_t DepthFromGl(uint32_t gl) { return (gl >> 8) | (gl << 24); }

// ---- Block decoding (BC1, BC2, BC3) into RGBA8 ----

void Colour565(uint16_t c, uint8_t out[3])
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Scales 5 and 6 bit channels to 8 bits with rounding and no division: 31 gives 16360 >> 6 =
    // 255, and 16 gives 8455 >> 6 = 132.
    out[0] = uint8_t((r * 527 + 23) >> 6);
    out[1] = uint8_t((g * 259 + 33) >> 6);
    out[2] = uint8_t((b * 527 + 23) >> 6);
}

// The colour half of a block: 4 x 4 RGBA into px (alpha set to 255, or 0
// for BC1's transparent index).
void DecodeColours(const uint8_t* b, bool bc1, uint8_t px[16][4])
{
    const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    uint8_t palette[4][4];
    Colour565(c0, palette[0]);
    Colour565(c1, palette[1]);
    for (int i = 0; i < 4; ++i)
        palette[i][3] = 255;
    for (int ch = 0; ch < 3; ++ch) {
        // For BC1 the order of the two raw 565 words picks the mode; BC2 and BC3 use the
        // four-colour mode whatever the order. With channel ends 255 and 0, the four-colour mode
        // adds 170 and 85, the other mode 127 and 0.
        if (!bc1 || c0 > c1) {
            palette[2][ch] = uint8_t((2 * palette[0][ch] + palette[1][ch]) / 3);
            palette[3][ch] = uint8_t((palette[0][ch] + 2 * palette[1][ch]) / 3);
        } else {
            palette[2][ch] = uint8_t((palette[0][ch] + palette[1][ch]) / 2);
            palette[3][ch] = 0;
        }
    }
    // This must test the same case as the palette above, so that only the black fourth entry of
    // the three-colour mode turns transparent.
    if (bc1 && c0 <= c1)
        palette[3][3] = 0;
    // Two index bits a pixel, row by row from the lowest bit: pixel 5 (row 1, column 1) takes bits
    // 10 and 11, which lie in b[5].
    const uint32_t bits = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    for (int i = 0; i < 16; ++i)
        std::memcpy(px[i], palette[(bits >> (2 * i)) & 3], 4);
}

// A BC1 block is colour alone; the others hold eight bytes of alpha, then eight of colour. The
// colours are decoded first because that step writes alpha 255, which the alpha step then
// replaces. Whatever is neither BC1 nor BC2 is read as BC3.
void DecodeBlock(DXGI_FORMAT format, const uint8_t* b, uint8_t px[16][4])
{
    if (format == DXGI_FORMAT_BC1_UNORM) {
        DecodeColours(b, true, px);
        return;
    }
    DecodeColours(b + 8, false, px);
    if (format == DXGI_FORMAT_BC2_UNORM) {
        // BC2 stores four alpha bits a pixel, the even pixel in the low half of its byte. Times 17
        // spreads 0..15 over 0..255, so 8 becomes 136.
        for (int i = 0; i < 16; ++i)
            px[i][3] = uint8_t(((b[i / 2] >> ((i & 1) * 4)) & 15) * 17);
        return;
    }
    uint8_t a[8] = {b[0], b[1]};
    // The order of the end values picks the ramp. Ends 70 and 0 give 60, 50, 40, 30, 20, 10
    // between them; ends 0 and 50 give 10, 20, 30, 40, and then the fixed values 0 and 255.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i)
            a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
    } else {
        for (int i = 1; i < 5; ++i)
            a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    // The sixteen 3-bit indices fill 48 bits and cross byte borders (pixel 5 has bits 15 to 17),
    // so they are gathered into one word first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        px[i][3] = a[(bits >> (3 * i)) & 7];
}

// Blocks of a w x h area (whole blocks, rowPitch bytes a block row) into
// w x h RGBA8 pixels.
std::vector<uint8_t> DecodeBlocks(DXGI_FORMAT format, const uint8_t* data, UINT w, UINT h, UINT rowPitch)
{
    const UINT blockBytes = ShimD3D11_FormatSize(format).blockBytes;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    // Counting while by * 4 < h rounds up to whole blocks: a height of 6 reads two block rows.
    for (UINT by = 0; by * 4 < h; ++by)
        for (UINT bx = 0; bx * 4 < w; ++bx) {
            uint8_t px[16][4];
            DecodeBlock(format, data + size_t(by) * rowPitch + size_t(bx) * blockBytes, px);
            // Blocks at the right and bottom edge may reach past the area; only the pixels inside
            // it are kept, so a width of 6 takes two columns of its second block.
            for (UINT j = 0; j < 4 && by * 4 + j < h; ++j)
                for (UINT i = 0; i < 4 && bx * 4 + i < w; ++i)
                    std::memcpy(&out[(size_t(by * 4 + j) * w + bx * 4 + i) * 4], px[j * 4 + i], 4);
        }
    return out;
}

// Returns 0 both for a format that is not a block format and for one this context cannot sample;
// GlTex_Format tells the two apart.
GLenum CompressedFormat(DXGI_FORMAT f)
{
    switch (f) {
    case DXGI_FORMAT_BC1_UNORM: return HasS3tc() ? kCompressedBC1 : 0;
    case DXGI_FORMAT_BC2_UNORM: return HasS3tc() ? kCompressedBC2 : 0;
    case DXGI_FORMAT_BC3_UNORM: return HasS3tc() ? kCompressedBC3 : 0;
    case DXGI_FORMAT_BC7_UNORM: return HasBptc() ? kCompressedBC7 : 0;
    default: return 0;
    }
}

// The shorter side reaches 1 first and stays there: level 3 of 16 x 4 is 2 x 1.
UINT LevelSide(UINT side, UINT level) { return std::max(1u, side >> level); }

// Uploads one rectangle of a level; data rows are rowPitch bytes apart.
void Upload(GlTexture* t, UINT level, UINT x, UINT y, UINT w, UINT h, const void* data, UINT rowPitch)
{
    // The 2D binding and the unpack state are left changed, so callers hold a SavedBindings around
    // this. data points at the rectangle's first row, not at the level's.
    const DXGI_FORMAT f = t->desc.Format;
    const ShimFormatSize size = ShimD3D11_FormatSize(f);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    if (size.blockBytes) {
        // GL holds such a texture as RGBA8, so the blocks are expanded before upload. The decoded
        // rows have no padding, hence row length 0.
        if (t->cpuDecoded) {
            const std::vector<uint8_t> rgba = DecodeBlocks(f, static_cast<const uint8_t*>(data), w, h, rowPitch);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA,
                            GL_UNSIGNED_BYTE, rgba.data());
            return;
        }
        // Whole block rows, one call a row: the row pitch may have padding.
        const UINT rowBytes = (w + 3) / 4 * size.blockBytes;
        // The last row of blocks may be cut by the level's edge: a height of 10 goes up as 4, 4
        // and 2, each call still passing whole blocks. GL wants x and y on block borders here.
        for (UINT by = 0; by * 4 < h; ++by)
            glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(x), GLint(y + by * 4), GLsizei(w),
                                      GLsizei(std::min(4u, h - by * 4)), CompressedFormat(f), GLsizei(rowBytes),
                                      static_cast<const uint8_t*>(data) + size_t(by) * rowPitch);
        return;
    }
    GLenum external, type;
    GlTex_Format(f, &external, &type);
    const UINT bpp = size.pixelBytes;
    if (t->depth) {
        // The depth words go through a packed copy, since their bytes must be rearranged and the
        // caller's data is const.
        std::vector<uint32_t> words(size_t(w) * h);
        for (UINT row = 0; row < h; ++row)
            for (UINT i = 0; i < w; ++i) {
                uint32_t v;
                // memcpy because the caller's rows need not be aligned for 32-bit reads.
                std::memcpy(&v, static_cast<const uint8_t*>(data) + size_t(row) * rowPitch + i * 4, 4);
                words[size_t(row) * w + i] = DepthToGl(v);
            }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), external, type,
                        words.data());
        return;
    }
    // GL counts row length in pixels, so the pitch can be handed over only if it divides evenly:
    // 256 bytes at 4 a pixel is 64, but 260 bytes at 8 a pixel is no whole number and goes row by
    // row.
    const bool pitchFits = bpp && rowPitch % bpp == 0;
    // With a larger alignment GL would round each row up, and one-byte or two-byte pixels of odd
    // widths would be read from the wrong place.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pitchFits) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / bpp));
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), external, type,
                        data);
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (UINT row = 0; row < h; ++row)
            glTexSubImage2D(GL_TEXTURE_2D, GLint(level), GLint(x), GLint(y + row), GLsizei(w), 1, external, type,
                            static_cast<const uint8_t*>(data) + size_t(row) * rowPitch);
    }
}

// Reads a rectangle of level 0 through the texture's framebuffer into out
// (rows pitch bytes apart, Direct3D's layout).
void ReadBack(GlTexture* t, UINT x, UINT y, UINT w, UINT h, uint8_t* out, UINT pitch)
{
    const UINT bpp = ShimD3D11_FormatSize(t->desc.Format).pixelBytes;
    GLenum external = GL_RGBA, type = GL_UNSIGNED_BYTE;
    // On this path out keeps whatever it held.
    if (t->cpuDecoded || ShimD3D11_FormatSize(t->desc.Format).blockBytes || !bpp)
        return;  // block formats are not read back
    GlTex_Format(t->desc.Format, &external, &type);
    // As ShimReadPixels: the read alone may not wait for earlier draws.
    glFinish();
    // Framebuffer() creates the object on first use and restores the bindings itself, so the bind
    // here comes after it.
    Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, t->Framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (t->defaultFramebuffer) {
        // The window's rows run bottom up, and it shows no alpha.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Each row is fetched from its mirrored place: in a window 600 high, row 0 is GL's row
        // 599. A single read would deliver the rows in the opposite order.
        for (UINT row = 0; row < h; ++row) {
            uint8_t* line = out + size_t(row) * pitch;
            glReadPixels(GLint(x), GLint(t->desc.Height) - 1 - GLint(y + row), GLsizei(w), 1, external, type, line);
            for (UINT i = 0; bpp == 4 && i < w; ++i)
                line[i * 4 + 3] = 0xFF;
        }
        return;
    }
    // As in Upload, a pitch that is not a whole number of pixels forces one call a row.
    if (pitch % bpp == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bpp));
        glReadPixels(GLint(x), GLint(y), GLsizei(w), GLsizei(h), external, type, out);
    } else {
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        for (UINT row = 0; row < h; ++row)
            glReadPixels(GLint(x), GLint(y + row), GLsizei(w), 1, external, type, out + size_t(row) * pitch);
    }
    // GL wrote its own word order into out, so each depth word is turned into Direct3D's in place,
    // leaving the padding between rows alone.
    if (t->depth)
        for (UINT row = 0; row < h; ++row)
            for (UINT i = 0; i < w; ++i) {
                uint8_t* p = out + size_t(row) * pitch + i * 4;
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = DepthFromGl(v);
                std::memcpy(p, &v, 4);
            }
}

}  // namespace

namespace {

// The framebuffers of target sets other than one texture alone, keyed by
// the serials of colour targets 0 to 3 and the depth target (0 none).
// A game binds a handful of sets, over and over; the table is small and
// the least recently bound set makes room.
struct TargetSet {
    // The lookup key: colour slots first, depth last. Unlike an address, a serial does not come
    // back when a texture is freed and another allocated, until the counter wraps.
    uint32_t serials[5];
    GLuint framebuffer;
    // The value of s_targetSetUse when the set was last asked for; the smallest one is the first
    // to go.
    uint64_t used;
};
constexpr size_t kTargetSets = 32;
std::vector<TargetSet> s_targetSets;
uint64_t s_targetSetUse = 0;
uint32_t s_lastSerial = 0;

// Gl_ForgetFramebuffer runs before the delete, because afterwards GL is free to give the same name
// to a new framebuffer.
void DeleteFramebuffer(GLuint framebuffer)
{
    Gl_ForgetFramebuffer(framebuffer);
    glDeleteFramebuffers(1, &framebuffer);
}

// Drops each cached set that has the texture attached. The serial must not be 0, which would match
// every set with an empty slot.
void ForgetTargetSets(uint32_t serial)
{
    for (size_t i = 0; i < s_targetSets.size();) {
        const TargetSet& set = s_targetSets[i];
        if (std::find(std::begin(set.serials), std::end(set.serials), serial) == std::end(set.serials)) {
            ++i;
            continue;
        }
        DeleteFramebuffer(set.framebuffer);
        // The last set fills the hole and i stays put, so the moved set is checked next. The order
        // of the table carries no meaning.
        s_targetSets[i] = s_targetSets.back();
        s_targetSets.pop_back();
    }
}

}  // namespace

// Counting starts at 1, which keeps 0 free to mean an empty slot.
uint32_t GlTex_NewSerial() { return ++s_lastSerial; }

// The framebuffers that refer to the texture go before the texture itself: first the cached sets,
// then its own. Staging textures get no views, and the window's colour buffer is left out of the
// keys, so for these the search is skipped. GL objects can only be deleted with the context
// current.
GlTexture::~GlTexture()
{
    if (!IsStaging() && !defaultFramebuffer)
        ForgetTargetSets(serial);
    if (framebuffer)
        DeleteFramebuffer(framebuffer);
    if (texture)
        glDeleteTextures(1, &texture);
}

// The object is stored as a plain GlTexture pointer and GlTex_From reads it back as
// ID3D11Texture2D, so that base has to sit at the start of the object. A match adds a reference
// the caller must release; a miss clears *object.
HRESULT GlTexture::QueryInterface(ShimIID iid, void** object)
{
    if (iid == ShimIID::ID3D11Texture2D || iid == ShimIID::ID3D11Resource || iid == ShimIID::IUnknown) {
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Made on first use and kept until the texture dies. A staging texture has no GL texture, so it
// gets the field as it stands, as does the window's buffer.
GLuint GlTexture::Framebuffer()
{
    if (defaultFramebuffer || framebuffer || !texture)
        return framebuffer;
    // Binding GL_FRAMEBUFFER below replaces both the draw and the read binding, so both are
    // fetched first.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGenFramebuffers(1, &framebuffer);
    Gl_BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    Gl_FramebufferTexture(depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, target, texture);
    if (depth) {
        // There is no colour attachment to draw to or read from, and older GL versions call a
        // framebuffer incomplete if its buffers name a missing one. The setting belongs to the
        // framebuffer object, so once is enough.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    return framebuffer;
}

// Returns GL's storage format, or 0 if the format is not supported, and describes the layout of
// the caller's pixels in external and type. Both are filled even when the result is 0.
GLenum GlTex_Format(DXGI_FORMAT format, GLenum* external, GLenum* type)
{
    *type = GL_UNSIGNED_BYTE;
    *external = GL_RGBA;
    switch (format) {
    // Storage is the same as for R8G8B8A8; only the byte order of uploads and reads differs, and
    // GL swaps red and blue.
    case DXGI_FORMAT_B8G8R8A8_UNORM: *external = GL_BGRA; return GL_RGBA8;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return GL_RGBA8;
    case DXGI_FORMAT_B4G4R4A4_UNORM:
        // Blue in the low four bits, alpha in the high four.
        *external = GL_BGRA;
        *type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
        return GL_RGBA4;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: *type = GL_HALF_FLOAT; return GL_RGBA16F;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: *type = GL_FLOAT; return GL_RGBA32F;
    case DXGI_FORMAT_R32_FLOAT: *external = GL_RED; *type = GL_FLOAT; return GL_R32F;
    case DXGI_FORMAT_R16_FLOAT: *external = GL_RED; *type = GL_HALF_FLOAT; return GL_R16F;
    case DXGI_FORMAT_R8_UNORM: *external = GL_RED; return GL_R8;
    case DXGI_FORMAT_R8G8_UNORM: *external = GL_RG; return GL_RG8;
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
        *external = GL_DEPTH_STENCIL;
        *type = GL_UNSIGNED_INT_24_8;
        return GL_DEPTH24_STENCIL8;
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM: {
        // RGBA8 as the answer for a block format is the sign by which GlTex_Create sets
        // cpuDecoded. BC7 has no decoder here, so without GL's support it yields 0 and creation
        // fails.
        const GLenum c = CompressedFormat(format);
        if (c)
            return c;
        // Decoded on the CPU; BC7 only where GL offers it.
        return format == DXGI_FORMAT_BC7_UNORM ? 0 : GL_RGBA8;
    }
    default: return 0;
    }
}

// Yields a borrowed pointer, or null for a null resource or one that is no texture. The reference
// from QueryInterface is given back at once, so whoever keeps the pointer must call AddRef, as the
// views do.
GlTexture* GlTex_From(ID3D11Resource* resource)
{
    void* p = nullptr;
    if (!resource || FAILED(resource->QueryInterface(ShimIID::ID3D11Texture2D, &p)))
        return nullptr;
    resource->Release();
    return static_cast<GlTexture*>(static_cast<ID3D11Texture2D*>(p));
}

// A staging texture becomes plain memory and makes no GL calls beyond the format check. Any other
// gets storage for its levels, then the initial data, then one error check for the whole. For a
// single-sample texture, initial must hold one entry for each level, though an entry's pSysMem may
// be null.
HRESULT GlTex_Create(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** out)
{
    *out = nullptr;
    GLenum external, type;
    const GLenum internal = desc ? GlTex_Format(desc->Format, &external, &type) : 0;
    // internal is 0 when desc is null, and the null test comes first, so desc is not read in that
    // case.
    if (!desc || internal == 0 || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 ||
        desc->Height > 16384 || desc->ArraySize > 1)
        return E_INVALIDARG;
    const ShimFormatSize size = ShimD3D11_FormatSize(desc->Format);
    GlTexture* t = new GlTexture;
    t->desc = *desc;
    t->depth = IsDepth(desc->Format);
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (size.blockBytes || desc->SampleDesc.Count > 1) {
            t->Release();
            return E_INVALIDARG;
        }
        // Rows are stored without padding; GlTex_Map, GlTex_Update and GlTex_Copy compute their
        // offsets from Width * pixelBytes alone.
        t->staging.assign(size_t(desc->Width) * desc->Height * size.pixelBytes, 0);
        // The memory holds one level, so the description says so whatever was asked for.
        t->desc.MipLevels = 1;
        if (initial && initial->pSysMem)
            for (UINT row = 0; row < desc->Height; ++row)
                std::memcpy(&t->staging[size_t(row) * desc->Width * size.pixelBytes],
                            static_cast<const uint8_t*>(initial->pSysMem) + size_t(row) * initial->SysMemPitch,
                            size_t(desc->Width) * size.pixelBytes);
        *out = t;
        return S_OK;
    }
    SavedBindings saved;
    // Errors left by earlier calls are drained, or the check at the end would blame this texture
    // for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    UINT levels = desc->MipLevels;
    // Zero asks for the full chain, counted on the longer side: 256 x 64 gives 256, 128 and so on
    // to 1, which is 9 levels.
    if (levels == 0)
        for (UINT side = std::max(desc->Width, desc->Height); side; side >>= 1)
            ++levels;
    t->desc.MipLevels = levels;
    glGenTextures(1, &t->texture);
    if (desc->SampleDesc.Count > 1) {
        t->target = GL_TEXTURE_2D_MULTISAMPLE;
        // Multisample textures have no mip chain, so the count worked out above is replaced.
        t->desc.MipLevels = 1;
        // SavedBindings covers only the 2D binding, so the multisample one is kept by hand.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &bound);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t->texture);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, GLsizei(desc->SampleDesc.Count), internal,
                                GLsizei(desc->Width), GLsizei(desc->Height), GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, GLuint(bound));
    } else {
        glBindTexture(GL_TEXTURE_2D, t->texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // Tells GL where the chain ends; otherwise a chain that stops before 1 x 1 counts as
        // incomplete under a mipmapping filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        t->cpuDecoded = size.blockBytes && internal == GL_RGBA8;
        for (UINT level = 0; level < levels; ++level) {
            const UINT w = LevelSide(desc->Width, level), h = LevelSide(desc->Height, level);
            if (size.blockBytes && !t->cpuDecoded) {
                // Sizes round up to whole blocks: a 5 x 5 level of 16-byte blocks takes 2 x 2 x 16
                // = 64 bytes, and a 1 x 1 level still takes one block.
                const GLsizei bytes = GLsizei((w + 3) / 4 * ((h + 3) / 4) * size.blockBytes);
                std::vector<uint8_t> zero(size_t(bytes), 0);
                glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), internal, GLsizei(w), GLsizei(h), 0, bytes,
                                       zero.data());
            } else {
                // A null pointer reserves the storage and leaves its contents undefined until
                // something is uploaded or drawn.
                glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(internal), GLsizei(w), GLsizei(h), 0,
                             t->cpuDecoded ? GL_RGBA : external, t->cpuDecoded ? GL_UNSIGNED_BYTE : type, nullptr);
            }
        }
        if (initial)
            for (UINT level = 0; level < levels; ++level)
                if (initial[level].pSysMem)
                    Upload(t, level, 0, 0, LevelSide(desc->Width, level), LevelSide(desc->Height, level),
                           initial[level].pSysMem, initial[level].SysMemPitch);
    }
    // A failed allocation and a refused upload both end here and are reported alike. saved still
    // restores the bindings on this return.
    if (glGetError() != GL_NO_ERROR) {
        t->Release();
        return E_OUTOFMEMORY;
    }
    *out = t;
    return S_OK;
}

HRESULT GlTex_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                     ID3D11RenderTargetView** out)
{
    *out = nullptr;
    GlTexture* t = GlTex_From(resource);
    // Block formats and CPU-decoded textures are refused although the latter are RGBA8 in GL,
    // since drawing would not produce the blocks the description promises.
    if (!t || t->depth || t->IsStaging() || t->cpuDecoded || ShimD3D11_FormatSize(t->desc.Format).blockBytes)
        return E_INVALIDARG;
    // The window's buffer has no texture to attach, so the completeness test is for textures only.
    // It finds formats the driver cannot draw to now rather than at the first draw, and the
    // framebuffer made for it is reused later.
    if (!t->defaultFramebuffer) {
        SavedBindings saved;
        Gl_BindFramebuffer(GL_FRAMEBUFFER, t->Framebuffer());
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return E_INVALIDARG;
    }
    GlRenderTargetView* v = new GlRenderTargetView;
    v->texture = t;
    // GlTex_From only lent the pointer, so the view takes a reference of its own.
    t->AddRef();
    *out = v;
    return S_OK;
}

HRESULT GlTex_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                       ID3D11ShaderResourceView** out)
{
    *out = nullptr;
    GlTexture* t = GlTex_From(resource);
    // Unlike the render target view, depth and block textures are accepted here; the view's
    // description is not consulted.
    if (!t || t->defaultFramebuffer || t->IsStaging())
        return E_INVALIDARG;
    GlShaderResourceView* v = new GlShaderResourceView;
    v->texture = t;
    t->AddRef();
    *out = v;
    return S_OK;
}

HRESULT GlTex_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                     ID3D11DepthStencilView** out)
{
    *out = nullptr;
    GlTexture* t = GlTex_From(resource);
    if (!t || !t->depth || t->IsStaging())
        return E_INVALIDARG;
    {
        // The inner scope puts the bindings back before the view is made, and on the failing
        // return too.
        SavedBindings saved;
        Gl_BindFramebuffer(GL_FRAMEBUFFER, t->Framebuffer());
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return E_INVALIDARG;
    }
    GlDepthStencilView* v = new GlDepthStencilView;
    v->texture = t;
    t->AddRef();
    *out = v;
    return S_OK;
}

// An unknown format fails with E_FAIL, while a known one the driver rejects succeeds with no bits
// set. Where the driver can be queried its answers decide, otherwise the guarantees of GL 3.3 do.
HRESULT GlTex_CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    *support = 0;
    GLenum external, type;
    const GLenum internal = GlTex_Format(format, &external, &type);
    if (internal == 0)
        return E_FAIL;
    UINT bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    const bool depth = IsDepth(format);
    const bool block = ShimD3D11_FormatSize(format).blockBytes != 0;
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_internalformat_query2")) {
        auto ask = [internal](GLenum what) {
            // The preset makes a query that writes nothing count as no support.
            GLint v = GL_NONE;
            glGetInternalformativ(GL_TEXTURE_2D, internal, what, 1, &v);
            return v;
        };
        if (ask(GL_INTERNALFORMAT_SUPPORTED) != GL_TRUE)
            return S_OK;
        // Depth formats are spared the filter test and keep the sampling bit.
        if (!depth && ask(GL_FILTER) == GL_NONE)
            bits &= ~D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
        // Support with caveats is not enough for either bit. The block test matters for
        // CPU-decoded formats, where the query answers for RGBA8 and would say yes.
        if (!block && ask(GL_FRAMEBUFFER_RENDERABLE) == GL_FULL_SUPPORT) {
            bits |= depth ? D3D11_FORMAT_SUPPORT_DEPTH_STENCIL : D3D11_FORMAT_SUPPORT_RENDER_TARGET;
            if (!depth && ask(GL_FRAMEBUFFER_BLEND) == GL_FULL_SUPPORT)
                bits |= D3D11_FORMAT_SUPPORT_BLENDABLE;
        }
    } else if (!block) {
        // GL 3.3 requires these formats to be renderable; blending on
        // 32-bit floats is not promised.
        bits |= depth ? D3D11_FORMAT_SUPPORT_DEPTH_STENCIL : D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        if (!depth && format != DXGI_FORMAT_R32_FLOAT && format != DXGI_FORMAT_R32G32B32A32_FLOAT)
            bits |= D3D11_FORMAT_SUPPORT_BLENDABLE;
    }
    // Multisampling is reported only for formats that can be drawn to, with two samples as the
    // least useful count.
    if ((bits & (D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) &&
        GlTex_MultisampleLevels(format, 2))
        bits |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    *support = bits;
    return S_OK;
}

// Answers 1 or 0 quality levels from the context's general limit for colour or depth textures, not
// from a limit of the format: with a limit of 8, a count of 4 gives 1 and 16 gives 0.
UINT GlTex_MultisampleLevels(DXGI_FORMAT format, UINT samples)
{
    GLenum external, type;
    const GLenum internal = GlTex_Format(format, &external, &type);
    if (internal == 0 || ShimD3D11_FormatSize(format).blockBytes)
        return 0;
    GLint most = 0;
    glGetIntegerv(IsDepth(format) ? GL_MAX_DEPTH_TEXTURE_SAMPLES : GL_MAX_COLOR_TEXTURE_SAMPLES, &most);
    return GLint(samples) <= most ? 1 : 0;
}

// Hands out the staging memory itself, with no copy, so writes take effect at once and the pointer
// is good only while the texture lives. On failure mapped is all zero.
HRESULT GlTex_Map(GlTexture* t, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    *mapped = D3D11_MAPPED_SUBRESOURCE{};
    if (!t->IsStaging())
        return E_INVALIDARG;
    // READ_WRITE sets both flags and so needs both access rights; each type other than READ counts
    // as a write.
    const bool wantsRead = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    const bool wantsWrite = type != D3D11_MAP_READ;
    if ((wantsRead && !(t->desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
        (wantsWrite && !(t->desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
        return E_INVALIDARG;
    mapped->pData = t->staging.data();
    mapped->RowPitch = t->desc.Width * ShimD3D11_FormatSize(t->desc.Format).pixelBytes;
    mapped->DepthPitch = UINT(t->staging.size());
    return S_OK;
}

void GlTex_Update(GlTexture* t, UINT level, const D3D11_BOX* box, const void* data, UINT rowPitch)
{
    // A bad call is dropped without a word, as the function has no result to report it with.
    if (!data || level >= t->desc.MipLevels)
        return;
    const UINT lw = LevelSide(t->desc.Width, level), lh = LevelSide(t->desc.Height, level);
    UINT x = 0, y = 0, w = lw, h = lh;
    if (box) {
        // The box is in pixels of the level, with right and bottom exclusive. One that is empty or
        // leaves the level is dropped whole, not clipped.
        if (box->right <= box->left || box->bottom <= box->top || box->right > lw || box->bottom > lh)
            return;
        x = box->left;
        y = box->top;
        w = box->right - box->left;
        h = box->bottom - box->top;
    }
    if (t->IsStaging()) {
        const UINT bpp = ShimD3D11_FormatSize(t->desc.Format).pixelBytes;
        // data begins at the box's first pixel, so only the destination is offset by x and y.
        for (UINT row = 0; row < h; ++row)
            std::memcpy(&t->staging[(size_t(y + row) * t->desc.Width + x) * bpp],
                        static_cast<const uint8_t*>(data) + size_t(row) * rowPitch, size_t(w) * bpp);
        return;
    }
    // GL has no upload into multisample textures.
    if (t->target != GL_TEXTURE_2D)
        return;
    SavedBindings saved;
    Upload(t, level, x, y, w, h, data, rowPitch);
}

// Copies between level 0 of two textures by one of four paths: memory to memory, upload, read
// back, or a blit on the GPU. Copying a texture onto itself does nothing.
void GlTex_Copy(GlTexture* dst, UINT x, UINT y, GlTexture* src, const D3D11_BOX* box)
{
    if (!dst || !src || dst == src)
        return;
    ShimCopyRect r;
    if (!ShimD3D11_ClipCopy(src->desc, dst->desc, x, y, box, &r))
        return;
    const UINT sx = r.sx, sy = r.sy, w = r.w, h = r.h;
    const UINT bpp = ShimD3D11_FormatSize(src->desc.Format).pixelBytes;
    // Formats may differ as long as their pixels have the same size.
    if (bpp == 0 || bpp != ShimD3D11_FormatSize(dst->desc.Format).pixelBytes)
        return;
    SavedBindings saved;
    if (src->IsStaging() && dst->IsStaging()) {
        for (UINT row = 0; row < h; ++row)
            std::memcpy(&dst->staging[(size_t(y + row) * dst->desc.Width + x) * bpp],
                        &src->staging[(size_t(sy + row) * src->desc.Width + sx) * bpp], size_t(w) * bpp);
    } else if (src->IsStaging()) {
        // The staging texture's full row width is the pitch, though the pointer starts inside the
        // row at sx.
        if (dst->target == GL_TEXTURE_2D)
            Upload(dst, 0, x, y, w, h, &src->staging[(size_t(sy) * src->desc.Width + sx) * bpp],
                   src->desc.Width * bpp);
    } else if (dst->IsStaging()) {
        if (src->target == GL_TEXTURE_2D)
            ReadBack(src, sx, sy, w, h, &dst->staging[(size_t(y) * dst->desc.Width + x) * bpp],
                     dst->desc.Width * bpp);
    } else {
        Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, src->Framebuffer());
        Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->Framebuffer());
        const GLbitfield what = src->depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
        glDisable(GL_SCISSOR_TEST);
        // The window's rows run bottom up: its side of the blit is turned over.
        GLint s0 = GLint(sy), s1 = GLint(sy + h), d0 = GLint(y), d1 = GLint(y + h);
        // With a height of 600, sy = 10 and h = 20 give s0 = 590 and s1 = 570. The falling range
        // makes the blit reverse the rows; if both sides are the window's kind, the two reversals
        // cancel.
        if (src->defaultFramebuffer) {
            s0 = GLint(src->desc.Height) - GLint(sy);
            s1 = s0 - GLint(h);
        }
        if (dst->defaultFramebuffer) {
            d0 = GLint(dst->desc.Height) - GLint(y);
            d1 = d0 - GLint(h);
        }
        glBlitFramebuffer(GLint(sx), s0, GLint(sx + w), s1, GLint(x), d0, GLint(x + w), d1, what, GL_NEAREST);
    }
}

// Blits the whole of level 0; reading from a multisample framebuffer into a single-sample one
// makes GL combine the samples. GL wants equal rectangles for that, hence the size test.
void GlTex_Resolve(GlTexture* dst, GlTexture* src)
{
    if (!dst || !src || dst->IsStaging() || src->IsStaging() || dst->desc.Width != src->desc.Width ||
        dst->desc.Height != src->desc.Height)
        return;
    SavedBindings saved;
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor box would clip the blit, so it is off meanwhile and switched on again only if it
    // was on.
    glDisable(GL_SCISSOR_TEST);
    Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, src->Framebuffer());
    Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->Framebuffer());
    const GLint w = GLint(src->desc.Width), h = GLint(src->desc.Height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h,
                      src->depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

// Works on the bound draw framebuffer and obeys the current masks and scissor, so the caller sets
// those first. Flags with neither bit set would land in the stencil branch; GlTex_ClearDepth turns
// them away beforehand.
void GlTex_ClearBoundDepthStencil(UINT flags, float depth, uint8_t stencil)
{
    const float d = std::clamp(depth, 0.0f, 1.0f);
    // One call clears both parts of the packed depth and stencil word together.
    if ((flags & D3D11_CLEAR_DEPTH) && (flags & D3D11_CLEAR_STENCIL))
        glClearBufferfi(GL_DEPTH_STENCIL, 0, d, GLint(stencil));
    else if (flags & D3D11_CLEAR_DEPTH)
        glClearBufferfv(GL_DEPTH, 0, &d);
    else {
        const GLint s = stencil;
        glClearBufferiv(GL_STENCIL, 0, &s);
    }
}

void GlTex_ClearDepth(GlDepthStencilView* view, UINT flags, float depth, uint8_t stencil)
{
    if (!view || !(flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)))
        return;
    SavedBindings saved;
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = 0xff;
    // A Direct3D clear ignores write masks and scissor, but a GL clear obeys them, so they are
    // opened for the clear and restored after it.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, view->texture->Framebuffer());
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    GlTex_ClearBoundDepthStencil(flags, depth, stencil);
    glDepthMask(depthMask);
    glStencilMask(GLuint(stencilMask));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

// Finds or builds the framebuffer for a set of targets. It returns 0 if colour target 0 is the
// window's buffer or if nothing is bound. sized receives colour target 0, else the depth target,
// else the first other colour target, or null.
GLuint GlTex_AttachTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView,
                           GlTexture** sized)
{
    GlTexture* colours[4] = {};
    count = std::min(count, 4u);
    for (UINT i = 0; i < count; ++i)
        colours[i] = (views && views[i]) ? static_cast<GlRenderTargetView*>(views[i])->texture : nullptr;
    GlTexture* depth = depthView ? static_cast<GlDepthStencilView*>(depthView)->texture : nullptr;
    *sized = colours[0] ? colours[0] : depth;
    // GL's framebuffer 0 cannot take further attachments, so the remaining targets are ignored.
    if (colours[0] && colours[0]->defaultFramebuffer)
        return 0;
    if (!colours[0] && !colours[1] && !colours[2] && !colours[3] && !depth)
        return 0;
    if (!*sized)
        for (GlTexture* c : colours)
            if (c && !*sized)
                *sized = c;
    TargetSet key{};
    int attached = 0;
    for (UINT i = 0; i < 4; ++i) {
        // Here this can only concern slots 1 to 3, whose window buffer cannot be attached to a
        // framebuffer object and is left empty.
        if (colours[i] && colours[i]->defaultFramebuffer)
            colours[i] = nullptr;
        key.serials[i] = colours[i] ? colours[i]->serial : 0;
        attached += colours[i] ? 1 : 0;
    }
    // A lone colour target in slots 1 to 3 fails the test below: its own framebuffer has it at
    // attachment 0, not at the slot the shader writes.
    key.serials[4] = depth ? depth->serial : 0;
    attached += depth ? 1 : 0;
    // Its own framebuffer draws into colour attachment 0 (or nothing for
    // depth), as the set's would.
    if (attached == 1 && (colours[0] || depth))
        return (*sized)->Framebuffer();
    for (TargetSet& set : s_targetSets)
        if (std::equal(std::begin(set.serials), std::end(set.serials), std::begin(key.serials))) {
            set.used = ++s_targetSetUse;
            return set.framebuffer;
        }
    // The table is full: the set with the smallest use count is deleted and the last one moves
    // into its place.
    if (s_targetSets.size() >= kTargetSets) {
        auto oldest = std::min_element(s_targetSets.begin(), s_targetSets.end(),
                                       [](const TargetSet& a, const TargetSet& b) { return a.used < b.used; });
        DeleteFramebuffer(oldest->framebuffer);
        *oldest = s_targetSets.back();
        s_targetSets.pop_back();
    }
    glGenFramebuffers(1, &key.framebuffer);
    Gl_BindFramebuffer(GL_FRAMEBUFFER, key.framebuffer);
    GLenum buffers[4];
    // Attachment numbers follow the slots and gaps stay GL_NONE, so that shader output i reaches
    // target i: targets 0 and 2 give attachment 0, none, attachment 2, none.
    for (UINT i = 0; i < 4; ++i) {
        if (colours[i])
            Gl_FramebufferTexture(GL_COLOR_ATTACHMENT0 + i, colours[i]->target, colours[i]->texture);
        buffers[i] = colours[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    if (depth)
        Gl_FramebufferTexture(GL_DEPTH_STENCIL_ATTACHMENT, depth->target, depth->texture);
    glDrawBuffers(4, buffers);
    key.used = ++s_targetSetUse;
    s_targetSets.push_back(key);
    return key.framebuffer;
}

// Leaves unit as the active texture unit. The 2D binding is cleared for a null or multisample
// view, while an earlier multisample binding stays when a 2D view or null is bound.
void GlTex_BindUnit(GLuint unit, GlShaderResourceView* view)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    const bool single = view && view->texture->target == GL_TEXTURE_2D;
    glBindTexture(GL_TEXTURE_2D, single ? view->texture->texture : 0);
    if (view && !single)
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, view->texture->texture);
}
