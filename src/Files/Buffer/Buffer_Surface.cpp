// Surface transfers of the buffer. The surface table is reached only
// through the lookup it installs.
#include "Files/Buffer/Buffer_Surface.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Platform/MemoryManager.h"

namespace {

// Cleared on the texture once a buffer has written its pixels.
constexpr uint32_t kTextureFlagWritten = 0x800;

// These three answer until a lookup is installed, so the pointers in s_lookup can be called
// without a null check.
bool NoSurface(int32_t) { return false; }
DeviceTexture* NoTexture(int32_t, bool) { return nullptr; }
int32_t NoFormat(int32_t) { return 0; }

// constinit fills the table before any dynamic initializer runs, so a lookup installed during
// static construction is not overwritten later.
constinit BufferSurfaceLookup s_lookup = {&NoSurface, &NoTexture, &NoFormat};

DeviceTexture* TextureOf(int32_t surface, bool depth) { return s_lookup.texture(surface, depth); }

}  // namespace

void BufferSurface_SetLookup(const BufferSurfaceLookup& lookup) { s_lookup = lookup; }

bool BufferSurface_Exists(int32_t surface) { return s_lookup.exists(surface); }

bool BufferSurface_Describe(int32_t surface, bool depth, BufferSurfacePixels* info)
{
    // The existence test comes first, so the texture lookup is asked only about surfaces that
    // exist.
    DeviceTexture* texture = BufferSurface_Exists(surface) ? TextureOf(surface, depth) : nullptr;
    if (!texture || !info)
        return false;
    info->width = texture->width;
    info->height = texture->height;
    info->format = s_lookup.format(surface);
    return true;
}

uint8_t* BufferSurface_Read(int32_t surface, bool depth)
{
    // The block returned belongs to the caller, who frees it with MemoryManager_Free as ReadInto
    // does.
    DeviceTexture* texture = BufferSurface_Exists(surface) ? TextureOf(surface, depth) : nullptr;
    if (!texture)
        return nullptr;
    if (depth)
        return reinterpret_cast<uint8_t*>(GR_D3D_ReadDepthSurface(texture));
    return static_cast<uint8_t*>(DeviceTexture_ReadRect(texture, 0, 0, texture->width, texture->height));
}

bool BufferSurface_Write(int32_t surface, bool depth, const uint8_t* pixels)
{
    DeviceTexture* texture = BufferSurface_Exists(surface) ? TextureOf(surface, depth) : nullptr;
    if (!texture || !pixels)
        return false;
    if (depth) {
        // A failed depth write leaves before the flag is cleared; the colour path has no result to
        // test.
        if (!GR_D3D_WriteDepthSurface(reinterpret_cast<const float*>(pixels), texture))
            return false;
    } else {
        GR_D3D_WriteSurface(pixels, texture, 0, 0, texture->width, texture->height);
    }
    texture->flags &= ~kTextureFlagWritten;
    return true;
}

namespace {

// Writes the read-back rows at the position (a grow buffer grows; rows
// that do not fit are not written).
bool ReadInto(IBuffer* buffer, int32_t surface, bool depth)
{
    BufferSurfacePixels info;
    if (!BufferSurface_Describe(surface, depth, &info))
        return false;
    uint8_t* pixels = BufferSurface_Read(surface, depth);
    if (!pixels)
        return false;
    // Computed in 64 bits so a wide surface cannot overflow. A depth row 256 pixels wide is 256 *
    // 4 = 1024 bytes.
    const int64_t row = int64_t(info.width) * (depth ? 4 : Surface_FormatBytesPerPixel(info.format));
    // WriteArray takes a 32-bit length, so a row outside that range is skipped; the read still
    // answers true.
    if (row > 0 && row <= 0x7FFFFFFF)
        for (int32_t y = 0; y < info.height; ++y)
            buffer->WriteArray(BUFFER_U8, pixels + row * y, static_cast<int32_t>(row));
    MemoryManager_Free(pixels);
    return true;
}

bool WriteFrom(IBuffer* buffer, int32_t surface, int32_t offset, bool depth)
{
    BufferSurfacePixels info;
    if (offset < 0 || !BufferSurface_Describe(surface, depth, &info))
        return false;
    const int64_t bytes =
        int64_t(info.width) * info.height * (depth ? 4 : Surface_FormatBytesPerPixel(info.format));
    // The whole image must fit behind the offset, since the write below takes a bare pointer. A 64
    // x 64 depth image is 16384 bytes, so at offset 16 the buffer needs a size of at least 16400.
    // The limit is the allocated size, not the used size.
    if (bytes < 0 || offset + bytes > buffer->size)
        return false;
    return BufferSurface_Write(surface, depth, buffer->data + offset);
}

}  // namespace

// The colour calls drop the result, so only the depth calls tell their caller about a failure.
void IBuffer::GetSurface(int32_t surface) { ReadInto(this, surface, false); }
bool IBuffer::GetSurfaceDepth(int32_t surface) { return ReadInto(this, surface, true); }
void IBuffer::SetSurface(int32_t surface, int32_t offset) { WriteFrom(this, surface, offset, false); }
bool IBuffer::SetSurfaceDepth(int32_t surface, int32_t offset) { return WriteFrom(this, surface, offset, true); }
