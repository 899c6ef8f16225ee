// The wallpaper's occlusion test over 64 windows in front of it on two
// monitors, none of which hides it (so every window is seen), against a
// plain loop subtracting the same rectangles from the same monitor parts.
// The test runs every 60th frame; its ratio to the plain loop is the cost
// of the window calls and regions around the subtraction.
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/User/User.h"
#include "Shim/User/null/User_DesktopNull.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM_Wallpaper.h"
#include "Win32/QuillforgeM_Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr RECT kMonitors[] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};

std::vector<RECT> Covers()
{
    // Small windows scattered over both monitors: together they never
    // cover either one.
    std::mt19937 rng(11);
    std::vector<RECT> covers;
    for (int i = 0; i < 64; ++i) {
        const LONG x = LONG(rng() % 3600), y = LONG(rng() % 900);
        covers.push_back({x, y, x + 40 + LONG(rng() % 200), y + 30 + LONG(rng() % 150)});
    }
    return covers;
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void SetUpDesktop()
{
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("null");
    ShimWindowNull_SetDisplays(kMonitors, 2);
    std::vector<ShimDesktopWindow> desktop;
    for (const RECT& r : Covers()) {
        ShimDesktopWindow w;
        w.className = "App";
        w.rect = r;
        desktop.push_back(w);
    }
    ShimDesktopWindow own;
    own.ownWindows = true;
    desktop.push_back(own);
    ShimDesktopNull_SetWindows(desktop);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = u"BenchWallpaper";
    RegisterClassExW(&wc);
    g_GRWindow.mainWindow = CreateWindowExW(WS_EX_LAYERED, u"BenchWallpaper", u"", WS_POPUP, 0, 0, 3840, 1080, nullptr,
                                            nullptr, nullptr, nullptr);
    Wallpaper_BuildMonitorList();
}

void BM_OcclusionTest(benchmark::State& state)
{
    SetUpDesktop();
    for (auto _ : state)
        benchmark::DoNotOptimize(Wallpaper_OcclusionTest());
    g_GRWindow.mainWindow = nullptr;
    ShimWindow_ResetAll();
}
BENCHMARK(BM_OcclusionTest);

// The same subtraction over plain rectangle lists.
void BM_PlainSubtraction(benchmark::State& state)
{
    const std::vector<RECT> covers = Covers();
    std::vector<RECT> parts, next;
    for (auto _ : state) {
        bool anyVisible = false;
        for (const RECT& monitor : kMonitors) {
            parts.assign(1, monitor);
            for (const RECT& c : covers) {
                next.clear();
                for (const RECT& a : parts) {
                    const RECT o{std::max(a.left, c.left), std::max(a.top, c.top), std::min(a.right, c.right),
                                 std::min(a.bottom, c.bottom)};
                    if (o.right <= o.left || o.bottom <= o.top) {
                        next.push_back(a);
                        continue;
                    }
                    const RECT pieces[] = {{a.left, a.top, a.right, o.top},
                                           {a.left, o.bottom, a.right, a.bottom},
                                           {a.left, o.top, o.left, o.bottom},
                                           {o.right, o.top, a.right, o.bottom}};
                    for (const RECT& p : pieces)
                        if (p.right > p.left && p.bottom > p.top)
                            next.push_back(p);
                }
                parts.swap(next);
            }
            anyVisible = anyVisible || !parts.empty();
        }
        benchmark::DoNotOptimize(anyVisible);
    }
}
BENCHMARK(BM_PlainSubtraction);

}  // namespace

BENCHMARK_MAIN();
