#include "Files/Graphics/Graphics_Device.h"

#include "Files/Graphics/Graphics_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include <cstring>
#include <new>

namespace {

struct DeviceRecord {
    GRDeviceCounters counters{};
};

DeviceRecord s_device;

constexpr int32_t kMaxBatchVertices = 65536;
VertexPositionColourUV s_batch[kMaxBatchVertices];
int32_t s_batchCount = 0;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

void VertexFormat_FreeAll() {}

DeviceTexture* DeviceTexture_CreateFromImage(const void* bytes, uint32_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Signature, then the IHDR record: length, "IHDR", width, height.
    if (!p || size < 24 || std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0)
        return nullptr;
    const uint32_t width = ReadBigEndian32(p + 16);
    const uint32_t height = ReadBigEndian32(p + 20);
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return nullptr;
    DeviceTexture* texture =
        new (std::nothrow) DeviceTexture{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (texture)
        ++s_device.counters.texturesLive;
    return texture;
}

void DeviceTexture_Free(DeviceTexture* texture)
{
    if (!texture)
        return;
    --s_device.counters.texturesLive;
    delete texture;
}

VertexPositionColourUV* VertexBuilder_Alloc(int32_t primitive, DeviceTexture* texture, int32_t count)
{
    if (count <= 0 || count > kMaxBatchVertices)
        return nullptr;
    s_device.counters.verticesAllocated += count;
    s_device.counters.lastPrimitive = primitive;
    s_device.counters.lastTexture = texture;
    s_batchCount = count;
    return s_batch;
}

void DynamicVertexBuffer_Advance() { ++s_device.counters.ringAdvances; }

void VertexBuilder_Flush() {}
void VertexBuilder_Shutdown() { s_batchCount = 0; }

void GR_BindTexture(int32_t stage, DeviceTexture* texture)
{
    if (stage < 0 || stage > 7)
        return;
    RenderStateManager::SetStageTexture(stage, texture);
}

void GR_Device_ResetCounters()
{
    const int32_t live = s_device.counters.texturesLive;
    s_device.counters = GRDeviceCounters{};
    s_device.counters.texturesLive = live;
    s_batchCount = 0;
    GR_D3D_ResetClearCount();
}

GRDeviceCounters GR_GetDeviceCounters()
{
    GRDeviceCounters counters = s_device.counters;
    counters.clears = GR_D3D_ClearCount();
    counters.lastClearColour = GR_D3D_LastClearColour();
    return counters;
}

const VertexPositionColourUV* GR_GetLastVertices(int32_t* count)
{
    if (count)
        *count = s_batchCount;
    return s_batch;
}
