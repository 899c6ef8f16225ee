/*
 * Turns encoded image bytes into Direct3D 11 textures in two stages. Creation identifies the
 * format, reads the size and keeps a pointer to the caller's bytes; the first bind decodes them,
 * uploads the pixels and drops the decoded copy. Flushing releases only the Direct3D objects, so a
 * later bind rebuilds them from the same bytes, while freeing also ends the record. A texture that
 * cannot be made is replaced by the white one at bind time. Creation, freeing and the statistics
 * share g_DeviceCounters.
 */
#include "Files/Graphics/Graphics_Device.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics/Graphics_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Support/Support_Common.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Built byte by byte, so p needs no alignment: bytes 01 02 00 00 give 0x201, or 513.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Direct3D 11's largest side.
constexpr int32_t kMaxSide = 16384;

// The pixels a texture is made from, freed through their decoder.
struct Decoded {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    // Selects the release call in the destructor; IN_PLACE pixels point into the caller's bytes
    // and must not be freed.
    enum Kind { NONE, IN_PLACE, PNG, QOI, GIF, JPEG } kind = NONE;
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

// Leaves out as it was when no signature matches, so the caller sees null pixels and refuses the
// texture.
void Decode(const DeviceTexture& t, Decoded* out)
{
    const uint8_t* p = t.source;
    const uint32_t n = t.sourceLength;
    if (!p || n < 4)
        return;
    if (std::memcmp(p, "RAW ", 4) == 0) {
        *out = Decoded{};
        // Skips the tag, width, height and kind, four bytes each. Creation has already checked
        // that the pixels fit in the source.
        out->pixels = p + 16;
        out->width = t.width;
        out->height = t.height;
        out->kind = Decoded::IN_PLACE;
    } else if (std::memcmp(p, "\x89PNG", 4) == 0) {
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
    } else if (std::memcmp(p, "DDS ", 4) == 0 && n > 128) {
        // The block-compressed payload follows the header (and its DX10 part).
        const bool dx10 = n > 148 && std::memcmp(p + 84, "DX10", 4) == 0;
        // The tag and header take 4 + 124 = 128 bytes; a DX10 part adds 20, giving 148.
        out->pixels = p + (dx10 ? 148 : 128);
        out->width = t.width;
        out->height = t.height;
        out->kind = Decoded::IN_PLACE;
    }
}

// Block-compressed formats 5 and 16 map to UNKNOWN, which makes DeviceTexture_EnsureCreated return
// false.
DXGI_FORMAT DirectFormat(int32_t format)
{
    switch (format) {
    case 6: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case 11: return DXGI_FORMAT_B4G4R4A4_UNORM;
    default: return DXGI_FORMAT_UNKNOWN;  // the other formats arrive with surfaces
    }
}

}  // namespace

// An unknown signature or a bad RAW header returns null and leaves info unwritten. A known format
// whose size cannot be read still yields a texture, which must be released with DeviceTexture_Free
// like any other.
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
        format = Le32(p + 12) == 1 ? 11 : 6;
        const uint64_t bpp = format == 11 ? 2 : 4;
        // The sides are limited before they are cast to signed. A 4 x 4 image of kind 1 needs 16 +
        // 4 * 4 * 2 = 48 bytes; trailing bytes are accepted.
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
        // QOI_GetSize is given no length, so the size is checked here first.
        read = size >= 8 && QOI_GetSize(p, &w, &h);
    } else if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        read = JPEG_GetSize(p, size, &w, &h);
    } else if (std::memcmp(p, "DDS ", 4) == 0) {
        uint32_t r0 = 0, r1 = 0;
        read = DDS_ReadHeader(p, size, &w, &h, &levels, &format, &r0, &r1);
        // A DDS with a single level is reported as 0 levels and does not get the own-mips flag.
        ownMips = read && levels > 1;
        if (!ownMips)
            levels = 0;
    } else {
        known = false;
    }
    if (!known)
        return nullptr;
    if (!read) {
        g_OutputConsole.Output("an error occured");
        // Discards whatever a failed reader may have left in the sizes.
        w = h = 0;
    }
    DeviceTexture* texture = new (std::nothrow) DeviceTexture;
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
    ++g_DeviceCounters.texturesLive;
    return texture;
}

// The view is created last, so a non-null one means both objects exist. A failure is not
// remembered: the next call decodes and tries again.
bool DeviceTexture_EnsureCreated(DeviceTexture* t)
{
    if (!t)
        return false;
    if (t->shaderView)
        return true;
    if (!GR_D3D_Device)
        return false;
    Decoded d;
    Decode(*t, &d);
    if (d.width > kMaxSide || d.height > kMaxSide) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      t->width, t->height, kMaxSide);
        Common_MessageBoxUTF8(text);
        return false;
    }
    const DXGI_FORMAT format = DirectFormat(t->format);
    if (!d.pixels || d.width < 1 || d.height < 1 || format == DXGI_FORMAT_UNKNOWN)
        return false;
    // A down-scaled image takes the decoded size.
    t->width = d.width;
    t->height = d.height;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(d.width);
    desc.Height = UINT(d.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const UINT bpp = t->format == 11 ? 2 : 4;
    // Rows are tightly packed: 100 pixels of format 11 give a pitch of 200 bytes.
    const D3D11_SUBRESOURCE_DATA data{d.pixels, UINT(d.width) * bpp, 0};
    // Direct3D copies the initial data during this call, so d may free the pixels on return.
    HRESULT hr = GR_D3D_Device->CreateTexture2D(&desc, &data, &t->texture);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
    if (FAILED(hr))
        return false;
    hr = GR_D3D_Device->CreateShaderResourceView(t->texture, nullptr, &t->shaderView);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateShaderResourceView");
    if (FAILED(hr)) {
        // Releases the texture already made; otherwise the next attempt would overwrite its
        // pointer and leak it.
        DeviceTexture_Flush(t);
        return false;
    }
    return true;
}

void DeviceTexture_Flush(DeviceTexture* t)
{
    if (!t)
        return;
    // Comes before the releases, while the view the batcher may refer to is still alive.
    VertexBuilder_ForgetTexture(t);
    if (t->shaderView) {
        t->shaderView->Release();
        t->shaderView = nullptr;
    }
    if (t->texture) {
        t->texture->Release();
        t->texture = nullptr;
    }
}

// Both the render-state manager and the batcher drop the pointer before the record is deleted. The
// source bytes stay with the caller.
void DeviceTexture_Free(DeviceTexture* texture)
{
    if (!texture)
        return;
    --g_DeviceCounters.texturesLive;
    RenderStateManager::ForgetTexture(texture);
    DeviceTexture_Flush(texture);
    delete texture;
}

// Only counts the advance; no buffer is touched here.
void DynamicVertexBuffer_Advance() { ++g_DeviceCounters.ringAdvances; }

void GR_BindTexture(int32_t stage, DeviceTexture* texture)
{
    if (stage < 0 || stage > 7)
        return;
    // Records the requested texture, even when the white one ends up bound in its place. A stage
    // outside 0..7 records nothing.
    RenderStateManager::SetStageTexture(stage, texture);
    // Made at first use; one that cannot be made samples the white texture.
    const bool made = texture && DeviceTexture_EnsureCreated(texture);
    GR_D3D_BindStageView(stage, made ? texture->shaderView : g_WhiteTexture.shaderView);
}

// The two kept counts describe objects that still exist; zeroing texturesLive would send it
// negative at the next DeviceTexture_Free.
void GR_Device_ResetCounters()
{
    GRDeviceCounters& c = g_DeviceCounters;
    const int32_t live = c.texturesLive, nodes = c.ringNodes;
    c = GRDeviceCounters{};
    c.texturesLive = live;
    c.ringNodes = nodes;
    GR_D3D_ResetClearCount();
}

GRDeviceCounters GR_GetDeviceCounters()
{
    // The clear figures are filled into the returned copy only, since they are kept on the
    // Direct3D side.
    GRDeviceCounters counters = g_DeviceCounters;
    counters.clears = GR_D3D_ClearCount();
    counters.lastClearColour = GR_D3D_LastClearColour();
    return counters;
}
