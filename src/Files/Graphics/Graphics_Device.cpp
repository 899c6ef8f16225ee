#include "Files/Graphics/Graphics_Device.h"

#include "Files/Graphics/Graphics_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

#include <cstring>
#include <new>

namespace {

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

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
        new (std::nothrow) DeviceTexture{static_cast<int32_t>(width), static_cast<int32_t>(height), nullptr};
    if (texture)
        ++g_DeviceCounters.texturesLive;
    return texture;
}

void DeviceTexture_Free(DeviceTexture* texture)
{
    if (!texture)
        return;
    --g_DeviceCounters.texturesLive;
    RenderStateManager::ForgetTexture(texture);
    VertexBuilder_ForgetTexture(texture);
    delete texture;
}

void DynamicVertexBuffer_Advance() { ++g_DeviceCounters.ringAdvances; }

void GR_BindTexture(int32_t stage, DeviceTexture* texture)
{
    if (stage < 0 || stage > 7)
        return;
    RenderStateManager::SetStageTexture(stage, texture);
    GR_D3D_BindStageView(stage, texture && texture->shaderView ? texture->shaderView : g_WhiteTexture.shaderView);
}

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
    GRDeviceCounters counters = g_DeviceCounters;
    counters.clears = GR_D3D_ClearCount();
    counters.lastClearColour = GR_D3D_LastClearColour();
    return counters;
}
