#include "Files/Graphics/Graphics_Device.h"

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_State.h"
#include "Files/Graphics/Graphics_Window.h"

#include <cstring>
#include <new>

namespace {

struct NullDevice {
    bool initialised = false;
    int32_t width = 0;
    int32_t height = 0;
    bool linearFiltering = false;
    uint32_t windowColour = 0xffffff;
    int32_t cursor = 0;
    int32_t savedStates = 0;
    GRDeviceCounters counters{};
};

NullDevice s_device;

constexpr int32_t kMaxBatchVertices = 65536;
VertexPositionColourUV s_batch[kMaxBatchVertices];
int32_t s_batchCount = 0;

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

bool GR_Init(void* /*window*/, int32_t width, int32_t height, uint64_t /*optionFlags*/)
{
    if (width <= 0 || height <= 0)
        return false;
    // The back buffer never exceeds what the shared block allows (a child
    // runner inherits its parent's).
    const SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if (block.backBufferWidth > 0 && width > block.backBufferWidth)
        width = block.backBufferWidth;
    if (block.backBufferHeight > 0 && height > block.backBufferHeight)
        height = block.backBufferHeight;
    const int32_t live = s_device.counters.texturesLive;
    s_device.counters = GRDeviceCounters{};
    s_device.counters.texturesLive = live;
    s_device.width = width;
    s_device.height = height;
    s_device.initialised = true;
    return true;
}

void GR_Shutdown()
{
    s_device.initialised = false;
    s_device.savedStates = 0;
    s_batchCount = 0;
}

bool GR_IsInitialised() { return s_device.initialised; }

void GR_Clear(uint32_t argb)
{
    ++s_device.counters.clears;
    s_device.counters.lastClearColour = argb;
}

void GR_SetTextureInterpolation(bool linear) { s_device.linearFiltering = linear; }
bool GR_GetTextureInterpolation() { return s_device.linearFiltering; }

int32_t GR_Window_GetWidth() { return s_device.width; }
int32_t GR_Window_GetHeight() { return s_device.height; }
void GR_Window_SetColour(uint32_t colour) { s_device.windowColour = colour; }
uint32_t GR_Window_GetColour() { return s_device.windowColour; }
void GR_Window_SetCursor(int32_t kind) { s_device.cursor = kind; }
int32_t GR_Window_GetCursor() { return s_device.cursor; }

void GR_ViewPort_Init() { GR_ResetState(); }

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

void RenderStateManager::SaveStates() { ++s_device.savedStates; }

void RenderStateManager::RestoreStates()
{
    if (s_device.savedStates > 0)
        --s_device.savedStates;
}

int32_t RenderStateManager_SavedDepth() { return s_device.savedStates; }

const GRDeviceCounters& GR_GetDeviceCounters() { return s_device.counters; }

const VertexPositionColourUV* GR_GetLastVertices(int32_t* count)
{
    if (count)
        *count = s_batchCount;
    return s_batch;
}
