// The OpenGL device on an offscreen SDL window (EGL on Mesa's llvmpipe, no X
// server): a fixture opens the window and the device, optionally begins a
// frame with identity matrices, and reads pixels back as 0xAABBGGRR.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

struct OffscreenGl : testing::Test {
    HWND window = nullptr;
    bool inFrame = false;

    // A size x size window with the device on it; with `frame`, a frame
    // begun with identity matrices.
    void Open(int size, bool frame)
    {
#if defined(__SANITIZE_ADDRESS__)
        // Mesa keeps blocks of its start-up and threads to the end of the
        // process; our own code's leaks are checked by the headless tests.
        // The check runs now, once: the exit-time check can fault walking
        // the driver's thread state after a present.
        __lsan_do_leak_check();
        __lsan_disable();
#endif
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ShimUser_ForceBackend("sdl");
        ShimD3D11_ForceBackend("gl");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, kClass, u"gl", WS_POPUP, 0, 0, size, size, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_STREQ(ShimWindow_BackendName(window), "sdl");
        SharedRunnerBlock_SetBackBufferSize(size, size);
        ASSERT_TRUE(GR_Init(window, size, size, 0));
        if (!frame)
            return;
        ASSERT_TRUE(GR_BeginFrame());
        inFrame = true;
        Identity();
    }

    static void Identity()
    {
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
    }

    void TearDown() override
    {
        if (inFrame) {
            VertexBuilder_Flush();
            GR_EndFrame(false);
        }
        GR_Display_SetMultisampleLevel(0);
        GR_Shutdown();
        GR_Display_ResetState();
        GR_ResetState();
        Light_ResetAll();
        if (window)
            DestroyWindow(window);
        UnregisterClassW(kClass, nullptr);
        GR_Window_ResetState();
        ShimD3D11_ForceBackend(nullptr);
        ShimUser_ForceBackend(nullptr);
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }

    // The pixel at (x, y) of a texture (the frame texture unless given),
    // after the batch is drawn.
    static uint32_t Pixel(int x, int y, ID3D11Texture2D* texture = nullptr)
    {
        VertexBuilder_Flush();
        if (!texture)
            texture = g_FrameTexture->d3d->texture;
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        uint8_t p[4] = {};
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(texture, UINT(x), UINT(y), 1, 1, p, 4), S_OK);
        return Rgba(p, desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM);
    }

    // Bytes of one pixel in the texture's channel order, as 0xAABBGGRR.
    static uint32_t Rgba(const uint8_t* p, bool bgra)
    {
        const uint8_t r = bgra ? p[2] : p[0], b = bgra ? p[0] : p[2];
        return r | uint32_t(p[1]) << 8 | uint32_t(b) << 16 | uint32_t(p[3]) << 24;
    }

    // Every channel within 1/255.
    static void ExpectNear(uint32_t got, uint32_t want, const char* what = "")
    {
        for (int shift = 0; shift < 32; shift += 8) {
            const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
            EXPECT_LE(std::abs(g - w), 1) << what << ": got " << std::hex << got << " want " << want;
        }
    }

private:
    static constexpr const char16_t* kClass = u"OffscreenGl";
    static LRESULT Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcW(w, message, wParam, lParam);
    }
};
