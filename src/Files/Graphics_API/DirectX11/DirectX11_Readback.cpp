/*
 * Moves pixels and depth values between textures and CPU memory, and also keeps the scissor
 * rectangle, answers format queries and draws part of one texture into another. Reads copy the
 * texture into a staging texture, map that and copy its rows into a new block. Depth writes fill a
 * staging texture and copy it back, while colour writes go straight through UpdateSubresource.
 * Rectangles are first cut to the texture by ClipTo, and the part cut off at the left or top
 * becomes an offset into the caller's block.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// CPU-side record of the scissor, which GR_GetScissor answers from without asking the device. It
// holds zeros until a scissor is set or noted.
GRScissor s_scissor{0, 0, 0, 0};

// The part of (x, y, w, h) inside the texture: its corner and size.
struct Clip {
    int32_t x0, y0, w, h;
    bool Empty() const { return w <= 0 || h <= 0; }
};
// A far edge beyond the texture is cut to the texture's size; otherwise only the part lost to a
// negative corner is taken off. With a width of 10, x = -2 and w = 5 give x0 = 0, w = 3, while x =
// 8 and w = 5 give x0 = 8, w = 2. A rectangle wholly outside ends with a size of zero or less,
// which Empty reports. The edge is summed in 64 bits so that x + w cannot overflow.
Clip ClipTo(const DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Clip c{std::max(x, 0), std::max(y, 0), 0, 0};
    c.w = int64_t(x) + w > t->width ? t->width - c.x0 : w + std::min(x, 0);
    c.h = int64_t(y) + h > t->height ? t->height - c.y0 : h + std::min(y, 0);
    return c;
}

// Makes a single-level, single-sample texture that the CPU can map but the pipeline cannot bind.
// The caller owns the reference and must release it. The pointer starts as null, and the callers
// test for null before using it.
ID3D11Texture2D* Staging(UINT w, UINT h, DXGI_FORMAT format, UINT access)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = w;
    desc.Height = h;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = access;
    ID3D11Texture2D* staging = nullptr;
    HRESULT hr = GR_D3D_Device->CreateTexture2D(&desc, nullptr, &staging);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
    return staging;
}

}  // namespace

// The returned block has the size that was asked for, not the clipped size, so callers can index
// it with their own width. A failed Map gives null, yet still reaches the release of the staging
// texture.
void* GR_D3D_ReadPixels(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!t || w <= 0 || h <= 0 || !GR_D3D_Device || !GR_D3D_Context)
        return nullptr;
    VertexBuilder_Flush();
    const Clip c = ClipTo(t, x, y, w, h);
    if (c.Empty())
        return nullptr;
    if (!DeviceTexture_EnsureCreated(t, true, -1) || !t->d3d->texture)
        return nullptr;
    const int32_t bpp = DeviceTexture_BytesPerPixel(t->format);
    ID3D11Texture2D* staging = Staging(UINT(w), UINT(h), t->d3d->desc.Format, D3D11_CPU_ACCESS_READ);
    if (!staging)
        return nullptr;
    // A box holds edges, with right, bottom and back exclusive, so a 3-texel part at x0 = 4 runs
    // from 4 to 7. The clipped part lands at the staging texture's corner, whatever its place in
    // the source.
    const D3D11_BOX box{UINT(c.x0), UINT(c.y0), 0, UINT(c.x0 + c.w), UINT(c.y0 + c.h), 1};
    GR_D3D_Context->CopySubresourceRegion(staging, 0, 0, 0, 0, t->d3d->texture, 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping a staging texture for reading waits until the GPU has finished the copy above.
    HRESULT hr = GR_D3D_Context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
    GR_D3D_CHECK(hr, "GR_D3D_Context->Map");
    uint8_t* out = nullptr;
    if (SUCCEEDED(hr) && mapped.pData) {
        const size_t rowBytes = size_t(w) * bpp;
        out = static_cast<uint8_t*>(MEM_ALLOC(rowBytes * size_t(h)));
        // Only the clipped part is copied in below, so the zeros written here are what the caller
        // sees for texels outside the texture.
        std::memset(out, 0, rowBytes * size_t(h));
        // Where the clipped part starts within the caller's block. For x = -2 and 4 bytes per
        // pixel, each row is written 8 bytes in. Rows are copied one at a time because RowPitch
        // may be larger than the tightly packed row.
        const int32_t row0 = y < 0 ? -y : 0, col0 = x < 0 ? -x : 0;
        for (int32_t i = 0; i < c.h; ++i)
            std::memcpy(out + size_t(row0 + i) * rowBytes + size_t(col0) * bpp,
                        static_cast<const uint8_t*>(mapped.pData) + size_t(i) * mapped.RowPitch, size_t(c.w) * bpp);
        GR_D3D_Context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

void* DeviceTexture_ReadRect(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return GR_D3D_ReadPixels(t, x, y, w, h);
}

// The frame texture is asked for only after the direct frame has been left. The format is written
// even when the read then fails, and is 0 when there is no frame. For a blue-first texture, bytes
// 0 and 2 of each 4-byte pixel are swapped, so the caller gets red first.
void* GR_ReadBackbufferPixels(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* format)
{
    GR_Display_LeaveDirectFrame();
    DeviceTexture* frame = GR_Display_FrameTarget();
    if (format)
        *format = frame ? frame->format : 0;
    auto* pixels = static_cast<uint8_t*>(GR_D3D_ReadPixels(frame, x, y, w, h));
    // The window's buffer keeps blue first.
    if (pixels && frame && frame->d3d && frame->d3d->desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM)
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            std::swap(pixels[i * 4], pixels[i * 4 + 2]);
    return pixels;
}

float* GR_D3D_ReadDepthSurface(DeviceTexture* t)
{
    if (!t || t->sampleCount > 1 || !GR_D3D_Device || !GR_D3D_Context)
        return nullptr;
    VertexBuilder_Flush();
    // The sample count is tested again because EnsureCreated has run since the first test; a
    // staging texture with one sample cannot take a copy from a multisampled one.
    if (!DeviceTexture_EnsureCreated(t, false, -1) || !t->d3d->texture || t->sampleCount > 1)
        return nullptr;
    const UINT w = t->d3d->desc.Width, h = t->d3d->desc.Height;
    ID3D11Texture2D* staging = Staging(w, h, DXGI_FORMAT_R24G8_TYPELESS, D3D11_CPU_ACCESS_READ);
    if (!staging)
        return nullptr;
    // CopyResource needs both textures to match in size and to have compatible formats, hence the
    // size taken from the texture's own description and the typeless staging format.
    GR_D3D_Context->CopyResource(staging, t->d3d->texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT hr = GR_D3D_Context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
    GR_D3D_CHECK(hr, "GR_D3D_Context->Map");
    float* out = nullptr;
    if (SUCCEEDED(hr) && mapped.pData) {
        out = static_cast<float*>(MEM_ALLOC(size_t(w) * h * 4));
        for (UINT row = 0; row < h; ++row)
            for (UINT i = 0; i < w; ++i) {
                uint32_t texel;
                std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch + i * 4,
                            4);
                // Depth lies in the low 24 bits, and 16777215 is the largest value they hold, so
                // that value gives exactly 1.0 and 0 gives 0.0. The mask drops the top byte.
                out[size_t(row) * w + i] = float(texel & 16777215u) / 16777215.0f;
            }
        GR_D3D_Context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// The values must be tightly packed, rows top first, with one float for each texel of the whole
// surface; the size comes from the texture's description and is not passed in.
bool GR_D3D_WriteDepthSurface(const float* values, DeviceTexture* t)
{
    if (!values || !t || !GR_D3D_Device || !GR_D3D_Context || GR_D3D_Device->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_1 ||
        t->sampleCount > 1)
        return false;
    VertexBuilder_Flush();
    if (!DeviceTexture_EnsureCreated(t, false, -1) || !t->d3d->texture || t->sampleCount > 1)
        return false;
    const UINT w = t->d3d->desc.Width, h = t->d3d->desc.Height;
    ID3D11Texture2D* staging =
        Staging(w, h, DXGI_FORMAT_R24G8_TYPELESS, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
    if (!staging)
        return false;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT hr = GR_D3D_Context->Map(staging, 0, D3D11_MAP_READ_WRITE, 0, &mapped);
    GR_D3D_CHECK(hr, "GR_D3D_Context->Map");
    if (SUCCEEDED(hr) && mapped.pData) {
        for (UINT row = 0; row < h; ++row)
            for (UINT i = 0; i < w; ++i) {
                uint8_t* p = static_cast<uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch + i * 4;
                uint32_t texel;
                std::memcpy(&texel, p, 4);
                // The clamp keeps the scaled value within 24 bits, so it cannot spill into the top
                // byte. The conversion truncates: 0.5 becomes 8388607 and 1.0 becomes 16777215.
                const float v = std::clamp(values[size_t(row) * w + i], 0.0f, 1.0f);
                texel = (texel & 0xFF000000u) | uint32_t(v * 16777215.0f);
                std::memcpy(p, &texel, 4);
            }
        GR_D3D_Context->Unmap(staging, 0);
        // The copy has to follow Unmap, since the GPU cannot use a resource that is still mapped.
        GR_D3D_Context->CopyResource(t->d3d->texture, staging);
    }
    staging->Release();
    return true;
}

void GR_D3D_WriteSurface(const void* pixels, DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!pixels || !t || w <= 0 || h <= 0 || !GR_D3D_Context)
        return;
    VertexBuilder_Flush();
    const Clip c = ClipTo(t, x, y, w, h);
    if (c.Empty() || !DeviceTexture_EnsureCreated(t, true, -1) || !t->d3d->texture)
        return;
    const int32_t bpp = DeviceTexture_BytesPerPixel(t->format);
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    const UINT pitch = UINT(w) * UINT(bpp);
    // When nothing was clipped, the source block and the box have the same shape and one upload is
    // enough.
    if (x >= 0 && y >= 0 && c.w == w && c.h == h) {
        const D3D11_BOX box{UINT(x), UINT(y), 0, UINT(x + w), UINT(y + h), 1};
        GR_D3D_Context->UpdateSubresource(t->d3d->texture, 0, &box, src, pitch, 0);
        return;
    }
    // A clipped block goes up row by row, each row from its own source address. With y = -1 and h
    // = 3, source rows 1 and 2 go to texture rows 0 and 1. The pitch stays that of the full source
    // row, not of the clipped part.
    const int32_t row0 = y < 0 ? -y : 0, col0 = x < 0 ? -x : 0;
    for (int32_t r = 0; r < c.h; ++r) {
        const D3D11_BOX box{UINT(c.x0), UINT(c.y0 + r), 0, UINT(c.x0 + c.w), UINT(c.y0 + r + 1), 1};
        GR_D3D_Context->UpdateSubresource(t->d3d->texture, 0, &box,
                                          src + size_t(row0 + r) * pitch + size_t(col0) * bpp, pitch, 0);
    }
}

bool GR_D3D_IsFormatSupported(int32_t format)
{
    if (GR_D3D_Device && GR_D3D_Ready) {
        const DXGI_FORMAT f = DeviceTexture_DirectFormat(format);
        UINT support = 0;
        if (f == DXGI_FORMAT_UNKNOWN || FAILED(GR_D3D_Device->CheckFormatSupport(f, &support)))
            return false;
        // Every one of these uses must be present; a format that can be sampled but not blended
        // counts as unsupported.
        const UINT all = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                         D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
        return (support & all) == all;
    }
    switch (format) {
    case 6:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15: return true;
    default: return false;
    }
}

void GR_SetScissor(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Without a context the rectangle is only recorded, so GR_GetScissor still answers it.
    if (!GR_D3D_Context) {
        s_scissor = {x, y, w, h};
        return;
    }
    VertexBuilder_Flush();
    s_scissor = {x, y, w, h};
    // The device takes edges where callers pass a size: x = 10 and w = 20 give a right edge of 30.
    const D3D11_RECT r{x, y, x + w, y + h};
    GR_D3D_Context->RSSetScissorRects(1, &r);
}

GRScissor GR_GetScissor() { return s_scissor; }

// Changes the record alone; no batch is flushed and the device is not called.
void GR_NoteViewportScissor(int32_t x, int32_t y, int32_t w, int32_t h) { s_scissor = {x, y, w, h}; }

void GR_SurfaceCopyPart(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx,
                        int32_t sy, int32_t w, int32_t h)
{
    if (!destination || !source || source->width <= 0 || source->height <= 0)
        return;
    VertexBuilder_Flush();
    // Copies by value, so they still hold the caller's matrices once the orthographic view is set.
    // The order matches the three restores at the end.
    const Matrix44 saved[3] = {GR_GetMatrix(GR_MATRIX_VIEW), GR_GetMatrix(GR_MATRIX_PROJECTION),
                               GR_GetMatrix(GR_MATRIX_WORLD)};
    GR_SetOrthoView(0.0f, 0.0f, float(destination->width), float(destination->height), 0.0f);
    // Texel positions become fractions of the source: with a width of 64, sx = 16 and w = 32 give
    // u from 0.25 to 0.75. The test for a positive source size above keeps these divisions from
    // dividing by zero.
    const float u0 = float(sx) / float(source->width), v0 = float(sy) / float(source->height);
    const float u1 = float(sx + w) / float(source->width), v1 = float(sy + h) / float(source->height);
    const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
    const uint32_t white = 0xFFFFFFFFu;
    if (auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, source, 24, 6))) {
        const VertexTextured tl{u0, v0, white, x0, y0, 0}, tr{u1, v0, white, x1, y0, 0},
            br{u1, v1, white, x1, y1, 0}, bl{u0, v1, white, x0, y1, 0};
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = br;
        v[4] = bl;
        v[5] = tl;
    }
    // The quad must be drawn while the orthographic view is in force, so this flush has to come
    // before the matrices are put back.
    VertexBuilder_Flush();
    GR_SetMatrix(GR_MATRIX_VIEW, saved[0]);
    GR_SetMatrix(GR_MATRIX_PROJECTION, saved[1]);
    GR_SetMatrix(GR_MATRIX_WORLD, saved[2]);
    const GRRect viewport = GR_D3D_GetViewport();
    GR_D3D_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}
