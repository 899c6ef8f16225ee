// Surface transfers of the buffer. The four routines at the top are the
// only ones that reach the surface table and its readback.
#include "Files/Buffer/Buffer_Surface.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Platform/MemoryManager.h"

bool BufferSurface_Exists(int32_t) { return false; }
bool BufferSurface_Describe(int32_t, bool, BufferSurfacePixels*) { return false; }
uint8_t* BufferSurface_Read(int32_t, bool) { return nullptr; }
bool BufferSurface_Write(int32_t, bool, const uint8_t*) { return false; }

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
    const int64_t row = int64_t(info.width) * (depth ? 4 : Surface_FormatBytesPerPixel(info.format));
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
    if (bytes < 0 || offset + bytes > buffer->size)
        return false;
    return BufferSurface_Write(surface, depth, buffer->data + offset);
}

}  // namespace

void IBuffer::GetSurface(int32_t surface) { ReadInto(this, surface, false); }
bool IBuffer::GetSurfaceDepth(int32_t surface) { return ReadInto(this, surface, true); }
void IBuffer::SetSurface(int32_t surface, int32_t offset) { WriteFrom(this, surface, offset, false); }
bool IBuffer::SetSurfaceDepth(int32_t surface, int32_t offset) { return WriteFrom(this, surface, offset, true); }
