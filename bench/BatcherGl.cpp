// 100,000 textured quads a frame on the GL device offscreen: through
// VertexBuilder_Alloc and Flush against writing them into a plain array,
// one UpdateSubresource (glBufferSubData) of a default buffer and one draw.
// Each frame ends by reading a pixel back, so the GPU's work is counted for
// both. Also the two-texture case on the device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BatchQuads.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"

namespace {

// The window class needs a procedure; the benchmarks handle no messages themselves.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Set by Device(), which each benchmark must call before using them, and shared by all of them.
DeviceTexture* s_a = nullptr;
DeviceTexture* s_b = nullptr;

void Device()
{
    // A static initialiser runs once, so the first benchmark to run makes the window and device
    // and the later ones reuse them.
    static const bool made = [] {
        // The video driver and both backends are chosen before the first window and device are
        // made. The final 1 replaces any value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ShimUser_ForceBackend("sdl");
        ShimD3D11_ForceBackend("gl");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"BatchBench";
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, u"BatchBench", u"bench", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        g_pSharedRunnerBlock->backBufferWidth = 320;
        g_pSharedRunnerBlock->backBufferHeight = 240;
        GR_Init(w, 320, 240, 0);
        // Sync reads from this same texture, so its readback has to wait for the quads drawn here.
        GR_SetRenderTarget(0, g_FrameTexture, nullptr);
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        // WriteQuad already gives clip-space positions from -1 to 1, so identity matrices leave
        // them unchanged.
        GR_SetMatrices(&identity, &identity, &identity);
        // Both textures get the same 2 x 2 checkerboard, so the two-texture case differs from the
        // one-texture case in switching, not in content.
        const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFF808080u, 0xFF808080u, 0xFFFFFFFFu};
        s_a = DeviceTexture_CreateFromPixels(pixels, sizeof pixels, 2, 2, nullptr, 6, 0);
        s_b = DeviceTexture_CreateFromPixels(pixels, sizeof pixels, 2, 2, nullptr, 6, 0);
        return true;
    }();
    (void)made;
}

void Sync()
{
    // One pixel is enough to force the wait and keeps the copy itself small. Its value is not
    // checked.
    uint8_t pixel[4];
    GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, 1, 1, pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

void BM_BatchQuadsGl(benchmark::State& state)
{
    Device();
    for (auto _ : state) {
        BatchFrame(s_a, s_b, 0);
        Sync();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuadsGl)->Unit(benchmark::kMillisecond);

void BM_PlainBufferSubDataAndOneDrawGl(benchmark::State& state)
{
    Device();
    std::vector<VertexTextured> plain(size_t(kQuads) * 6);
    const UINT bytes = UINT(plain.size() * sizeof(VertexTextured));
    ID3D11Buffer* buffer = nullptr;
    // Room for one whole frame, 600,000 vertices of 24 bytes or 14.4 MB. It starts without data
    // because each frame rewrites it, and default usage is what allows UpdateSubresource.
    const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    GR_D3D_Device->CreateBuffer(&desc, nullptr, &buffer);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            WriteQuad(&plain[size_t(i) * 6], i);
        // A null box replaces the entire buffer, so no vertices of the previous frame remain.
        GR_D3D_Context->UpdateSubresource(buffer, 0, nullptr, plain.data(), 0, 0);
        // Bound by hand, since this path skips VertexBuilder_Alloc, which is where the batch
        // receives its texture.
        GR_BindTexture(0, s_a);
        // The stride of 24 must match the size of VertexTextured.
        VertexBuilder_DrawBuffer(PRIMITIVE_TRIANGLELIST, kQuads * 6, 0, 24, buffer);
        Sync();
    }
    buffer->Release();
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainBufferSubDataAndOneDrawGl)->Unit(benchmark::kMillisecond);

void BM_BatchQuadsTwoTexturesEvery100Gl(benchmark::State& state)
{
    Device();
    for (auto _ : state) {
        // Quads 0-99 use s_a, 100-199 s_b and so on: 1000 runs, so 999 switches within a frame.
        BatchFrame(s_a, s_b, 100);
        Sync();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuadsTwoTexturesEvery100Gl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
