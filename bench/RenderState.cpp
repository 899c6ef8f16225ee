// A render-state change handed on by Flush against a plain array store and
// one indirect call (what any state cache must cost at least); and an empty
// frame (begin, end, present) on the GL device offscreen against a bare
// SDL_GL_SwapWindow of the same window.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"

namespace {

// Setting and flushing are timed together, so the figure covers recording the change as well as
// handing it on.
void BM_SetRenderStateAndFlush(benchmark::State& state)
{
    RenderStateManager::Init();
    // Flushes what Init may have left pending, so that the first timed Flush isn't charged for it.
    RenderStateManager::Flush();
    uint32_t v = 0;
    for (auto _ : state) {
        // The value grows on each pass, so it differs from the one set before; a cache that drops
        // equal values would otherwise have nothing to hand on.
        RenderStateManager::SetRenderState(RS_STENCILREF, ++v);
        RenderStateManager::Flush();
    }
}
BENCHMARK(BM_SetRenderStateAndFlush);

// Store does no bounds check, so an index has to stay within 0 to 37.
uint32_t s_states[38];
void Store(int32_t n, uint32_t v) { s_states[n] = v; }
// The pointer itself is volatile: it is reloaded for each call, which keeps the compiler from
// inlining Store and losing the indirect call being measured.
void (*volatile s_store)(int32_t, uint32_t) = Store;

void BM_ArrayStoreAndIndirectCall(benchmark::State& state)
{
    uint32_t v = 0;
    uint32_t current[38] = {};
    for (auto _ : state) {
        current[RS_STENCILREF] = ++v;
        // Makes the array store really happen in memory and the value be read back, instead of v
        // going straight into the call.
        benchmark::DoNotOptimize(current);
        s_store(RS_STENCILREF, current[RS_STENCILREF]);
    }
}
BENCHMARK(BM_ArrayStoreAndIndirectCall);

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND GlWindow()
{
    // Built on the first call and then shared by both GL benchmarks. The video driver and both
    // backends have to be chosen before the window and the device are created, since they decide
    // what those calls make.
    static HWND window = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ShimUser_ForceBackend("sdl");
        ShimD3D11_ForceBackend("gl");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"Bench";
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, u"Bench", u"bench", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        g_pSharedRunnerBlock->backBufferWidth = 320;
        g_pSharedRunnerBlock->backBufferHeight = 240;
        GR_Init(w, 320, 240, 0);
        return w;
    }();
    return window;
}

void BM_EmptyFrameOnGl(benchmark::State& state)
{
    GlWindow();
    g_GRDisplay.timingMethod = TimingMethod::PresentSync;
    // With vsync on, the frame would include waiting for the display and hide the cost being
    // measured; the bare swap sets its interval to 0 for the same reason.
    g_GRDisplay.vsync = false;
    for (auto _ : state) {
        GR_BeginFrame();
        GR_EndFrame(true);
    }
}
BENCHMARK(BM_EmptyFrameOnGl)->Unit(benchmark::kMicrosecond);

void BM_BareSwapWindow(benchmark::State& state)
{
    SDL_Window* window = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(GlWindow()));
    // The interval belongs to the current GL context, so this has to come after GlWindow() has set
    // up the device.
    SDL_GL_SetSwapInterval(0);
    for (auto _ : state)
        SDL_GL_SwapWindow(window);
}
BENCHMARK(BM_BareSwapWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
