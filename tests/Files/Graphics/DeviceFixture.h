// A headless device (the recording back end) made through GR_Init, with
// the debug console captured; the records are emptied after start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D11/D3D11_Null.h"

// An rgba8 device texture with pixel memory, freed with the scope.
struct TestTexture {
    DeviceTexture* texture;
    TestTexture(int32_t width, int32_t height) : texture(DeviceTexture_Create(width, height, 0, 0, 6)) {}
    ~TestTexture() { DeviceTexture_Free(texture); }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;
    operator DeviceTexture*() const { return texture; }
};

// A copy of the bytes in memory-manager memory, as device textures made
// from images take ownership of theirs.
inline void* OwnedCopy(const void* bytes, size_t size)
{
    void* p = MEM_ALLOC(size ? size : 1);
    std::memcpy(p, bytes, size);
    return p;
}

inline std::string& DeviceDebugText()
{
    static std::string text;
    return text;
}

struct NullDevice : testing::Test {
    void SetUp() override
    {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ASSERT_TRUE(GR_Init(nullptr, 64, 64, 0));
        VertexBuilder_Flush();
        Take();
        DeviceDebugText().clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 1)
                DeviceDebugText() += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        GR_Shutdown();
        GR_Display_ResetState();
        GR_Frame_ResetState();
        GR_ResetState();
        Light_ResetAll();
        ShimD3D11_ForceBackend(nullptr);
        ShimD3D11Null_Reset();
    }
    static void Take()
    {
        ShimD3D11Null_TakeCalls();
        ShimD3D11Null_TakeDraws();
        ShimD3D11Null_TakeUploads();
    }
    static int Count(const std::vector<std::string>& calls, const char* prefix)
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};
