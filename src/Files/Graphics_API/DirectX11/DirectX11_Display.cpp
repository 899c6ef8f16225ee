// Device creation, the swap chain's creation, resize and recreation, the
// display reset, device recreation and shutdown, and the display queries.
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"

#include "Files/Base/Base_Console.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/User_Display.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

// Owns the Direct3D 11 device, its context and the swap chain, and moves the window between
// windowed, borderless and exclusive fullscreen. GR_D3D_InitDisplay makes the device, then the
// chain, then the resources that depend on them, and ends in GraphicsResetM, which turns pending
// sizes and the fullscreen wish into a window style, a back buffer size and a call of
// CreateSwapChain. That call resizes the present chain in place, or destroys and rebuilds it when
// GR_Display_NeedsRecreate finds a difference. A device found removed during a resize leads to
// GR_D3D_RecreateDevice, which builds everything again from the remembered size and flags. The
// state lives in the globals below, while the fullscreen wish and whether it took effect live in
// the shared runner block.
ID3D11Device* GR_D3D_Device = nullptr;
// Goes up by one with each device created and is not put back by the resets here, so a saved value
// that differs belongs to an earlier device.
uint32_t GR_D3D_DeviceGeneration = 0;
ID3D11DeviceContext* GR_D3D_Context = nullptr;
D3D_FEATURE_LEVEL GR_D3D_FeatureLevel = D3D_FEATURE_LEVEL_11_0;
bool GR_D3D_Ready = false;
// Holds one reference, dropped in ReleaseSwapChain. It may point at an IDXGISwapChain1, stored
// through its base interface.
IDXGISwapChain* g_SwapChain = nullptr;
HWND g_SwapChainWindow = nullptr;
GRDisplayState g_GRDisplay;
// The size last asked of CreateSwapChain. It is stored even when that call returns early, so that
// a later device recreation knows what to build.
int32_t g_SwapChainWidth = 0, g_SwapChainHeight = 0;
uint32_t g_ScreenFlags = 0;
// This and the next three values record how the present chain was built. GR_Display_NeedsRecreate
// compares them with what is wanted now, and ReleaseSwapChain clears them.
bool g_SwapChainLegacy = false;
bool g_SwapChainVSync = false;
uint32_t g_SwapChainFlags = 0;
HMONITOR g_SwapChainMonitor = nullptr;
ID3D11Texture2D* g_BackBuffer = nullptr;
ID3D11RenderTargetView* g_BackBufferView = nullptr;
bool g_TearingSupported = false;
DXGI_ADAPTER_DESC g_AdapterDesc{};
int32_t g_BackBufferWidth = 640, g_BackBufferHeight = 480;
int32_t g_ActualDisplayWidth = 0, g_ActualDisplayHeight = 0;
int32_t g_MultisampleLevel = 0;
// Each bit is a sample count itself: support for 2, 4 and 8 samples gives 2 + 4 + 8 = 14.
uint32_t g_SupportedAAMask = 0;
// Works once: CreateSwapChain clears it as soon as it has read it, but only when a chain exists.
bool g_ForceRecreate = false;
bool g_DisplayDiagnostics = false;

// A negative value means that no size was asked for. GraphicsResetM acts only when both are zero
// or more, and a bound back buffer or a finished reset sets them to -1 again.
int32_t g_PendingWidth = -1, g_PendingHeight = -1;
// The windowed size given at a fullscreen start, kept for the first return to a window. A negative
// width means there is none.
int32_t g_FullscreenRestoreWidth = -1, g_FullscreenRestoreHeight = -1;
// The last size asked for the window. It is also noted while entering fullscreen, when the back
// buffer takes the monitor's size instead.
int32_t g_WindowedWidth = -1, g_WindowedHeight = -1;
// Used by one reset only. The X value alone tells whether a position was asked for; a negative X
// means none, whatever Y holds.
int32_t g_RequestedWindowX = -1, g_RequestedWindowY = -1;
bool g_WindowResizePending = false;
bool g_SizeSetByScript = false;
bool g_WaitingForFirstShow = false;
bool g_KeepAspectRatio = false;

bool g_WinAllowTearing = true;
bool g_WinPresentRestart = true;
bool g_WinPresentDoNotWait = true;
int32_t g_DisplayResetPending = 0;
HMONITOR g_LastMonitor = nullptr;
int64_t g_SyncWaitTime = 0;
int32_t g_PresentedFrames = 0;

namespace {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    // vsnprintf cuts a longer message to 1023 characters and still ends it with a zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_OutputConsole.Output("%s", text);
}

// The do/while makes the macro a single statement, so it can stand in an if/else without braces,
// as ChooseOutput uses it. The arguments are evaluated only while diagnostics are on.
#define DIAG(...)                          \
    do {                                   \
        if (g_DisplayDiagnostics)          \
            Log(__VA_ARGS__);              \
    } while (0)

// Takes the pointer by reference and clears the owner's copy, so a second call on the same
// variable does nothing.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The output's device name for %s (ASCII on every back end).
struct NarrowName {
    char text[33];
    explicit NarrowName(const WCHAR* wide)
    {
        size_t n = 0;
        // The index is tested before the character, so a name that fills all 32 places is never
        // read past its end. The 33rd place is left for the closing zero.
        for (; n < 32 && wide[n]; ++n)
            text[n] = char(wide[n]);
        text[n] = 0;
    }
};

// There is no null test, so the shared block must exist before anything here that reads it is
// called.
SharedRunnerBlock& Block() { return *g_pSharedRunnerBlock; }
bool FullscreenWanted() { return Block().fullscreen != 0; }
bool Borderless() { return Block().borderlessFullscreen != 0; }
// Borderless fullscreen counts as windowed for DXGI: the window merely covers the monitor, and no
// fullscreen state is requested.
bool ExclusiveWanted() { return FullscreenWanted() && !Borderless(); }

// A bound view keeps its texture alive, so this has to come before the buffers are resized or the
// chain is released.
void UnbindTargets()
{
    if (GR_D3D_Context)
        GR_D3D_Context->OMSetRenderTargets(0, nullptr, nullptr);
}

// The swap chain's buffer, its view and what draws into them.
void ReleaseBackBuffer()
{
    // ResizeBuffers fails while anything still refers to a buffer of the chain, and the view holds
    // such a reference to the texture. All of them therefore go together.
    GR_FreeWindowTarget();
    SafeRelease(g_BackBufferView);
    SafeRelease(g_BackBuffer);
}

// Clears the record of how the chain was built, but leaves the window, size and screen flags
// alone, because GR_D3D_RecreateDevice passes those to CreateSwapChain afterwards.
void ReleaseSwapChain()
{
    ReleaseBackBuffer();
    SafeRelease(g_SwapChain);
    g_SwapChainMonitor = nullptr;
    g_SwapChainLegacy = false;
    g_SwapChainVSync = false;
    g_SwapChainFlags = 0;
}

HMONITOR WindowMonitor(HWND window)
{
    // The nearest monitor is the answer even for a window that lies outside every display, so the
    // result does not depend on the window being visible.
    return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
}

// The Part's fallback by display devices: the one display the window
// layer knows, scored by its overlap with the window.
void DisplayFallback(HWND window)
{
    DIAG("Using EnumDisplayDevices fallback to enumerate displays\n");
    RECT windowRect{};
    const bool haveRect = GetWindowRect(window, &windowRect) != 0;
    if (!haveRect)
        DIAG("GetWindowRect failed again in fallback - cannot determine overlap, will use primary display\n");
    MONITORINFO info{};
    info.cbSize = sizeof info;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // Used only in the log lines; the mode query below passes null, which means the current
    // display device.
    const char* name = "\\\\.\\DISPLAY1";
    int64_t best = 0;
    int32_t width = 0, height = 0;
    if (GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info)) {
        const RECT& r = info.rcMonitor;
        int32_t w = r.right - r.left, h = r.bottom - r.top;
        // When the current mode can be read, its pixel size replaces the size taken from the
        // monitor rectangle.
        if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
            w = int32_t(mode.dmPelsWidth);
            h = int32_t(mode.dmPelsHeight);
        }
        int64_t score;
        if (haveRect) {
            // Width of the shared area: a window from 100 to 900 on a display from 0 to 1920 gives
            // min(900, 1920) - max(100, 0) = 800. The clamp to 0 matters because two negative
            // extents would multiply to a positive score, and 64 bits keep the product from
            // overflowing.
            const int64_t ow = std::max<int64_t>(0, std::min<int64_t>(windowRect.right, r.left + w) -
                                                        std::max<int64_t>(windowRect.left, r.left));
            const int64_t oh = std::max<int64_t>(0, std::min<int64_t>(windowRect.bottom, r.top + h) -
                                                        std::max<int64_t>(windowRect.top, r.top));
            score = ow * oh;
            DIAG("Fallback: Display %s at (%d,%d) size %dx%d has overlap %ld pixels\n", name, int(r.left), int(r.top), w,
                 h, long(score));
        } else {
            // With no window rectangle there is nothing to compare, so the primary display gets a
            // score that wins against the initial 0.
            score = std::numeric_limits<int32_t>::max();
            DIAG("Fallback: Display %s is primary display\n", name);
        }
        if (score > best) {
            best = score;
            width = w;
            height = h;
            DIAG("Fallback: Selected display %s at (%d,%d) size %dx%d with overlap %ld pixels\n", name, int(r.left),
                 int(r.top), w, h, long(score));
        }
    }
    // Reached when the monitor could not be read and also when the window does not touch the
    // primary display, whose score is then 0.
    if (best == 0) {
        DIAG("EnumDisplayDevices fallback failed - using GetSystemMetrics\n");
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
    }
    g_ActualDisplayWidth = width;
    g_ActualDisplayHeight = height;
}

// Swap-chain creation, output choice: the display size and the output the
// chain is restricted to (kept in *kept, counted).
void ChooseOutput(HWND window, IDXGIAdapter* adapter, IDXGIOutput** kept)
{
    *kept = nullptr;
    RECT r{};
    if (GetWindowRect(window, &r)) {
        // The centre is worked out for the log line alone; the monitor is found from the window
        // handle.
        const long cx = (long(r.left) + long(r.right)) / 2, cy = (long(r.top) + long(r.bottom)) / 2;
        HMONITOR monitor = WindowMonitor(window);
        DIAG("Window center at (%ld, %ld), MonitorFromPoint returned HMONITOR: 0x%p\n", cx, cy,
             static_cast<void*>(monitor));
        UINT count = 0;
        // Ends when EnumOutputs fails past the last output. A null adapter skips the loop and
        // leaves the count at 0.
        for (UINT i = 0; adapter; ++i) {
            IDXGIOutput* output = nullptr;
            if (FAILED(adapter->EnumOutputs(i, &output)) || !output)
                break;
            ++count;
            DXGI_OUTPUT_DESC desc{};
            if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == monitor) {
                g_ActualDisplayWidth = desc.DesktopCoordinates.right - desc.DesktopCoordinates.left;
                g_ActualDisplayHeight = desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top;
                DIAG("Found matching DXGI output %u (%s) for HMONITOR 0x%p\n", i, NarrowName(desc.DeviceName).text,
                     static_cast<void*>(monitor));
                *kept = output;
                // Leaves before the Release below, so the reference from EnumOutputs passes to
                // *kept and the caller must release it.
                break;
            }
            output->Release();
        }
        if (!*kept) {
            if (count == 0)
                DIAG("EnumOutputs returned no outputs - will use EnumDisplayDevices fallback\n");
            else
                DIAG("Could not find DXGI output matching HMONITOR 0x%p - will use EnumDisplayDevices fallback\n",
                     static_cast<void*>(monitor));
        }
    } else {
        DIAG("GetWindowRect failed with %d - will use EnumDisplayDevices fallback\n", int(GetLastError()));
    }
    // This settles only the display size. Which output to use is still open and is decided further
    // down.
    if (!*kept)
        DisplayFallback(window);

    if (*kept) {
        DXGI_OUTPUT_DESC desc{};
        (*kept)->GetDesc(&desc);
        // Remembered so that GR_Display_NeedsRecreate can tell when the window has moved to
        // another monitor.
        g_SwapChainMonitor = desc.Monitor;
        DIAG("Restricting swap chain to output: %s (HMONITOR: 0x%p)\n", NarrowName(desc.DeviceName).text,
             static_cast<void*>(desc.Monitor));
        return;
    }
    // Without a match the adapter's first output is taken, and its desktop size replaces the one
    // DisplayFallback has just stored. If there is no such output either, *kept stays null and the
    // chain is not tied to one.
    DIAG("Could not determine window output, trying first available DXGI output\n");
    IDXGIOutput* first = nullptr;
    if (adapter && SUCCEEDED(adapter->EnumOutputs(0, &first)) && first) {
        DXGI_OUTPUT_DESC desc{};
        first->GetDesc(&desc);
        g_ActualDisplayWidth = desc.DesktopCoordinates.right - desc.DesktopCoordinates.left;
        g_ActualDisplayHeight = desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top;
        g_SwapChainMonitor = desc.Monitor;
        DIAG("Fallback output HMONITOR: 0x%p\n", static_cast<void*>(desc.Monitor));
        *kept = first;
    } else {
        DIAG("No DXGI outputs available - g_ActualDisplayWidth/Height set via fallback methods\n");
    }
}

void ResetFrameTracking() { GR_Display_ResetFrameStats(); }

// Swap-chain creation, last: buffer 0, its view, the viewport, bound alone and cleared black.
void BindBackBuffer()
{
    // CreateSwapChain calls this even when creation failed, so a missing chain is an expected
    // case. The pending size then stays in place.
    if (!g_SwapChain || !GR_D3D_Device)
        return;
    // GetBuffer adds a reference, which g_BackBuffer holds until ReleaseBackBuffer. A resize is
    // not possible before that.
    HRESULT hr = g_SwapChain->GetBuffer(0, ShimIID::ID3D11Texture2D, reinterpret_cast<void**>(&g_BackBuffer));
    GR_D3D_CHECK(hr, "g_SwapChain->GetBuffer");
    if (g_BackBuffer) {
        hr = GR_D3D_Device->CreateRenderTargetView(g_BackBuffer, nullptr, &g_BackBufferView);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateRenderTargetView");
        D3D11_TEXTURE2D_DESC desc{};
        g_BackBuffer->GetDesc(&desc);
        DIAG("Setting viewport to %d by %d\n\n", int(desc.Width), int(desc.Height));
        // The size comes from the texture itself, so the viewport fits the buffer that was really
        // made.
        GR_D3D_SetViewport(0, 0, int32_t(desc.Width), int32_t(desc.Height));
    }
    if (g_BackBufferView) {
        GR_D3D_Context->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        GR_D3D_Context->ClearRenderTargetView(g_BackBufferView, black);
    }
    // The pending size is used up here. GraphicsResetM must therefore read it before it calls
    // CreateSwapChain, which ends in this method.
    g_PendingWidth = g_PendingHeight = -1;
    ResetFrameTracking();
}

// Keeps the chain and changes only its buffers. The buffers are released first, resized, the
// fullscreen state is settled, and they are resized once more before being bound again.
void ResizePath(uint32_t flags)
{
    UnbindTargets();
    ReleaseBackBuffer();
    DIAG("Resizing swap chain to %d by %d...\n", g_SwapChainWidth, g_SwapChainHeight);
    // Starts as FALSE so that a failed query counts as windowed.
    BOOL fullscreen = FALSE;
    g_SwapChain->GetFullscreenState(&fullscreen, nullptr);
    const bool blit = (flags & GR_FLAG_BLIT_MODEL) != 0;
    UINT chainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    // Tearing is asked for only with a windowed flip-model chain, vsync off and the factory's
    // support confirmed by CheckTearing.
    if (!fullscreen && !blit && g_WinAllowTearing && g_TearingSupported && !g_GRDisplay.vsync)
        chainFlags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    // The flip model needs at least two buffers, while the blit model manages with one.
    const UINT count = blit ? 1 : 2;
    g_SwapChain->ResizeBuffers(count, UINT(g_SwapChainWidth), UINT(g_SwapChainHeight), DXGI_FORMAT_B8G8R8A8_UNORM,
                               chainFlags);
    if (ExclusiveWanted()) {
        HRESULT hr = g_SwapChain->SetFullscreenState(TRUE, nullptr);
        // DXGI_STATUS_OCCLUDED is a success code, so SUCCEEDED alone would count a switch that did
        // not happen as fullscreen.
        if (SUCCEEDED(hr) && hr != DXGI_STATUS_OCCLUDED) {
            Log("Successfully set fullscreen state during resize\n");
            Block().fullscreenApplied = 1;
        } else {
            Log("Couldn't set app to fullscreen (HRESULT: 0x%08X). Will try again later...\n", unsigned(hr));
            Block().fullscreenApplied = 0;
        }
    } else {
        Block().fullscreenApplied = 0;
    }
    // A flip-model chain must have its buffers resized after a change of fullscreen state before
    // it can present again, so the same call is made a second time. This result is the one that
    // gets checked.
    HRESULT hr = g_SwapChain->ResizeBuffers(count, UINT(g_SwapChainWidth), UINT(g_SwapChainHeight),
                                            DXGI_FORMAT_B8G8R8A8_UNORM, chainFlags);
    // GR_D3D_RecreateDevice releases this chain and makes and binds a new one through
    // CreateSwapChain. Nothing is left to bind here, hence the return.
    if (hr == DXGI_ERROR_DEVICE_REMOVED) {
        GR_D3D_RecreateDevice();
        return;
    }
    GR_D3D_CHECK(hr, "g_SwapChain->ResizeBuffers");
    BindBackBuffer();
}

// Needs an existing chain, since it is used without a null test; CreateSwapChain calls it only in
// that case.
void DestroyForRecreate()
{
    DIAG("Destroying swap chain for recreation\n");
    BOOL fullscreen = FALSE;
    g_SwapChain->GetFullscreenState(&fullscreen, nullptr);
    if (fullscreen) {
        Log("Exiting fullscreen before destroying swap chain\n");
        // DXGI does not allow a chain to be released while it is in fullscreen, so it goes back to
        // windowed first.
        g_SwapChain->SetFullscreenState(FALSE, nullptr);
    }
    UnbindTargets();
    ReleaseBackBuffer();
    GR_D3D_Context->Flush();
    ReleaseSwapChain();
}

// Both creation calls' version-1 interface, or the base one.
void TakeChain(IDXGISwapChain* chain)
{
    IDXGISwapChain1* one = nullptr;
    if (chain && SUCCEEDED(chain->QueryInterface(ShimIID::IDXGISwapChain1, reinterpret_cast<void**>(&one))) && one) {
        chain->Release();
        g_SwapChain = one;
    } else {
        if (chain)
            Log("Warning: Could not query IDXGISwapChain1 interface\n");
        g_SwapChain = chain;
    }
}

DXGI_SWAP_CHAIN_DESC LegacyDesc(HWND window, int32_t width, int32_t height, UINT count, bool windowed,
                                DXGI_SWAP_EFFECT effect)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = UINT(width);
    desc.BufferDesc.Height = UINT(height);
    // A rate of 0/1 leaves the refresh rate unspecified instead of asking for a certain one.
    desc.BufferDesc.RefreshRate = {0, 1};
    desc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = count;
    desc.OutputWindow = window;
    desc.Windowed = windowed ? TRUE : FALSE;
    desc.SwapEffect = effect;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    return desc;
}

// Picks one of two ways to build the chain and then records how it was built.
// CreateSwapChainForHwnd serves windowed flip-model chains; the older CreateSwapChain serves
// exclusive fullscreen, the blit model and factories without IDXGIFactory2.
void CreateChain(HWND window, int32_t width, int32_t height, uint32_t flags, IDXGIFactory* factory,
                 IDXGIOutput* output)
{
    DIAG("Creating swap chain at %d by %d\n", width, height);
    const bool blit = (flags & GR_FLAG_BLIT_MODEL) != 0;
    const UINT count = blit ? 1 : 2;
    const DXGI_SWAP_EFFECT effect = blit ? DXGI_SWAP_EFFECT_DISCARD : DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    const bool exclusive = ExclusiveWanted();
    IDXGIFactory2* factory2 = nullptr;
    if (factory && FAILED(factory->QueryInterface(ShimIID::IDXGIFactory2, reinterpret_cast<void**>(&factory2))))
        factory2 = nullptr;

    if (!factory2 || exclusive || blit) {
        if (exclusive)
            DIAG("Using legacy CreateSwapChain API for exclusive fullscreen mode\n");
        else
            DIAG("IDXGIFactory2 not available, falling back to legacy CreateSwapChain API\n");
        DXGI_SWAP_CHAIN_DESC desc = LegacyDesc(window, width, height, count, !exclusive, effect);
        IDXGISwapChain* chain = nullptr;
        // Without a factory the error code stands in for the call, and TakeChain gets a null
        // chain.
        HRESULT hr = factory ? factory->CreateSwapChain(GR_D3D_Device, &desc, &chain) : E_NOINTERFACE;
        GR_D3D_CHECK(hr, "pDXGIFactory->CreateSwapChain (legacy fallback)");
        TakeChain(chain);
        g_SwapChainLegacy = true;
        if (exclusive) {
            // This code counts as success: the chain exists but did not get the screen. One direct
            // attempt to switch follows, and if that fails too, fullscreenApplied is 0 and the
            // window is minimised.
            if (hr == DXGI_STATUS_OCCLUDED) {
                Log("CreateSwapChain returned DXGI_STATUS_OCCLUDED. Attempting SetFullscreenState as fallback...\n");
                HRESULT full = g_SwapChain ? g_SwapChain->SetFullscreenState(TRUE, output) : E_FAIL;
                if (g_SwapChain && SUCCEEDED(full) && full != DXGI_STATUS_OCCLUDED) {
                    Log("Successfully entered fullscreen via SetFullscreenState\n");
                    Block().fullscreenApplied = 1;
                } else {
                    if (g_SwapChain)
                        Log("SetFullscreenState also failed (0x%08X). Minimizing window to force user activation...\n",
                            unsigned(full));
                    else
                        Log("Failed to obtain swap chain interface. Minimizing window...\n");
                    Block().fullscreenApplied = 0;
                    ShowWindow(window, SW_MINIMIZE);
                }
            } else {
                Block().fullscreenApplied = 1;
            }
        } else {
            Block().fullscreenApplied = 0;
        }
    } else {
        DIAG("Using IDXGIFactory2::CreateSwapChainForHwnd (modern API for windowed mode)\n");
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = UINT(width);
        desc.Height = UINT(height);
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.Stereo = FALSE;
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = count;
        // The image is not stretched when the window and the buffers differ in size. DXGI accepts
        // this value only with the flip model, which is the only one that reaches this branch.
        desc.Scaling = DXGI_SCALING_NONE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
        desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        // Presents may tear only if the chain was created with this flag, so CheckTearing has to
        // run before this method.
        if (g_WinAllowTearing && g_TearingSupported && !g_GRDisplay.vsync) {
            DIAG("Adding DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING to swap chain flags\n");
            desc.Flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
        }
        IDXGISwapChain1* chain = nullptr;
        // The null fullscreen description asks for a windowed chain, and the output, if there is
        // one, restricts where its contents are shown.
        HRESULT hr = factory2->CreateSwapChainForHwnd(GR_D3D_Device, window, &desc, nullptr, output, &chain);
        if (FAILED(hr)) {
            Log("CreateSwapChainForHwnd failed with HRESULT 0x%08X, falling back to legacy CreateSwapChain API\n",
                unsigned(hr));
            DXGI_SWAP_CHAIN_DESC legacy =
                LegacyDesc(window, width, height, count, true, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
            IDXGISwapChain* base = nullptr;
            // The factory cannot be null here, because factory2 was obtained from it.
            hr = factory->CreateSwapChain(GR_D3D_Device, &legacy, &base);
            GR_D3D_CHECK(hr, "pDXGIFactory1->CreateSwapChain (fallback after CreateSwapChainForHwnd failure)");
            TakeChain(base);
            if (g_SwapChain)
                Log("Successfully created swap chain using legacy API fallback\n");
            g_SwapChainLegacy = true;
        } else {
            g_SwapChain = chain;
            g_SwapChainLegacy = false;
        }
        Block().fullscreenApplied = 0;
    }
    // Stops DXGI from switching to fullscreen by itself on Alt+Enter, which would change the state
    // without fullscreenApplied being updated.
    if (factory)
        factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    SafeRelease(factory2);
    // Stored after creation so that the next GR_Display_NeedsRecreate compares against the
    // settings this chain was built with.
    g_SwapChainVSync = g_GRDisplay.vsync;
    g_SwapChainFlags = flags;
}

// Swap-chain creation: whether the factory offers tearing presents.
void CheckTearing(IDXGIFactory* factory, uint32_t flags)
{
    // Tearing belongs to the flip model, so the factory is not even asked when the blit model is
    // wanted.
    if (flags & GR_FLAG_BLIT_MODEL) {
        g_TearingSupported = false;
        Log("DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported when using DXGI_SWAP_EFFECT_DISCARD - frame rate may "
            "be capped to monitor refresh rate\n");
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    if (!factory || FAILED(factory->QueryInterface(ShimIID::IDXGIFactory5, reinterpret_cast<void**>(&factory5))) ||
        !factory5) {
        g_TearingSupported = false;
        Log("IDXGIFactory5 not available (Windows 10 1803+ required for tearing support)\n");
        return;
    }
    BOOL allow = FALSE;
    // A failed query counts as no support.
    if (FAILED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow)))
        allow = FALSE;
    g_TearingSupported = allow != 0;
    if (g_TearingSupported)
        DIAG("DXGI_FEATURE_PRESENT_ALLOW_TEARING is supported - variable refresh rate displays will work correctly\n");
    else
        DIAG("DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported - frame rate may be capped to monitor refresh "
             "rate\n");
    factory5->Release();
}

// The client rectangle of a window of the windowed style at (x, y), as the
// outer rectangle Windows would give it.
RECT Adjusted(int32_t x, int32_t y, int32_t width, int32_t height, DWORD style)
{
    RECT r{x, y, x + width, y + height};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    return r;
}

}  // namespace

// Tries the hardware driver first and the WARP software renderer second, and returns false only
// when both fail. The caller must have released an earlier device, because the global pointers are
// overwritten.
bool GR_D3D_CreateDevice()
{
    GR_D3D_ClearRemovedLatch();
    // A headless run draws nothing anyone sees: the recording device.
    if (g_Headless)
        ShimD3D11_ForceBackend("null");
    ShimD3D11_SetDeviceWindow(g_SwapChainWindow);
    // Ordered from highest to lowest, because Direct3D takes the first level in the list that the
    // driver supports.
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                                D3D_FEATURE_LEVEL_9_1};
    const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
    const D3D_DRIVER_TYPE types[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
    HRESULT hr = E_FAIL;
    D3D_DRIVER_TYPE used = D3D_DRIVER_TYPE_HARDWARE;
    for (D3D_DRIVER_TYPE type : types) {
        hr = D3D11CreateDevice(nullptr, type, nullptr, flags, kLevels, UINT(std::size(kLevels)), D3D11_SDK_VERSION,
                               &GR_D3D_Device, &GR_D3D_FeatureLevel, &GR_D3D_Context);
        // A runtime that does not know 11.1 answers invalid-argument.
        if (hr == E_INVALIDARG)
            hr = D3D11CreateDevice(nullptr, type, nullptr, flags, kLevels + 1, UINT(std::size(kLevels) - 1),
                                   D3D11_SDK_VERSION, &GR_D3D_Device, &GR_D3D_FeatureLevel, &GR_D3D_Context);
        used = type;
        if (SUCCEEDED(hr))
            break;
    }
    GR_D3D_CHECK(hr, "D3D11CreateDevice");
    if (FAILED(hr)) {
        // Callers test these pointers for null to learn whether a device exists, so both are
        // cleared on failure.
        GR_D3D_Device = nullptr;
        GR_D3D_Context = nullptr;
        return false;
    }
    ++GR_D3D_DeviceGeneration;
    g_OutputConsole.Output(used == D3D_DRIVER_TYPE_HARDWARE ? "DirectX11: Using hardware device\n"
                                                            : "DirectX11: Using warp device\n");
    return true;
}

// Entry point for making a chain, resizing it or replacing it. Window, size and flags are stored
// before any early return, so a call without a device or with a minimised window still leaves the
// values for a later one.
void CreateSwapChain(HWND window, int32_t width, int32_t height, uint32_t flags)
{
    g_SwapChainWindow = window;
    g_ScreenFlags = flags;
    g_BackBufferWidth = g_SwapChainWidth = width;
    g_BackBufferHeight = g_SwapChainHeight = height;
    if (!GR_D3D_Device)
        return;
    if (IsIconic(window)) {
        DIAG("Not recreating swapchain as current window is minimised\n");
        return;
    }
    if (width < 1 || height < 1) {
        Log("Not recreating swapchain as requested dimensions (%d) by (%d) are invalid\n", width, height);
        return;
    }
    if (g_SwapChain) {
        // GR_Display_NeedsRecreate stands first so that it always runs and logs its reason, even
        // when recreation is forced anyway.
        const bool recreate = GR_Display_NeedsRecreate(flags) || g_ForceRecreate;
        g_ForceRecreate = false;
        if (!recreate) {
            ResizePath(flags);
            return;
        }
        DestroyForRecreate();
    }

    UnbindTargets();
    ReleaseBackBuffer();
    // Direct3D 11 destroys objects late, and a window cannot have a new flip-model chain while the
    // old one still exists. This flush comes after DestroyForRecreate has released the chain and
    // makes that destruction happen now.
    GR_D3D_Context->Flush();
    // Goes from the device to its adapter and on to the factory that made the adapter, since a
    // chain has to come from the same factory as its device. Each step is skipped if the one
    // before gave nothing.
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    HRESULT hr = GR_D3D_Device->QueryInterface(ShimIID::IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice));
    GR_D3D_CHECK(hr, "GR_D3D_Device->QueryInterface");
    if (dxgiDevice) {
        hr = dxgiDevice->GetAdapter(&adapter);
        GR_D3D_CHECK(hr, "pDXGIDevice->GetAdapter");
    }
    if (adapter) {
        hr = adapter->GetParent(ShimIID::IDXGIFactory, reinterpret_cast<void**>(&factory));
        GR_D3D_CHECK(hr, "pDXGIAdapter->GetParent");
        hr = adapter->GetDesc(&g_AdapterDesc);
        GR_D3D_CHECK(hr, "pDXGIAdapter->GetDesc");
    }
    // The order matters: CreateChain reads g_TearingSupported, set here, and takes the output
    // chosen by the next call.
    CheckTearing(factory, flags);
    IDXGIOutput* output = nullptr;
    ChooseOutput(window, adapter, &output);
    CreateChain(window, width, height, flags, factory, output);
    // The chain keeps the references it needs, so those gathered for its creation can go.
    SafeRelease(output);
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    BindBackBuffer();
}

// Compares the wanted settings with those of the present chain and returns at the first
// difference. Only when all of them agree does the monitor under the window decide.
bool GR_Display_NeedsRecreate(uint32_t flags)
{
    if (g_GRDisplay.vsync != g_SwapChainVSync) {
        Log("VSync setting changed (was: %d, want: %d) - need to recreate swap chain\n", g_SwapChainVSync ? 1 : 0,
            g_GRDisplay.vsync ? 1 : 0);
        return true;
    }
    // The whole word is compared, so even a flag that does not concern the chain, such as texture
    // interpolation, leads to a rebuild.
    if (flags != g_SwapChainFlags) {
        Log("Screen flags changed (was: 0x%08X, want: 0x%08X) - need to recreate swap chain\n", g_SwapChainFlags,
            flags);
        return true;
    }
    // Asks DXGI for the real state instead of trusting fullscreenApplied, because a chain can lose
    // fullscreen without any call from here.
    BOOL fullscreen = FALSE;
    if (g_SwapChain)
        g_SwapChain->GetFullscreenState(&fullscreen, nullptr);
    const bool exclusive = ExclusiveWanted();
    if ((fullscreen != 0) != exclusive) {
        Log("Fullscreen state changed (was: %d, want: %d) - need to recreate swap chain\n", fullscreen ? 1 : 0,
            exclusive ? 1 : 0);
        return true;
    }
    // The same choice CreateChain makes for exclusive fullscreen and the blit model.
    const bool legacy = exclusive || (flags & GR_FLAG_BLIT_MODEL) != 0;
    if (legacy != g_SwapChainLegacy) {
        Log("Swapchain API type changed (was legacy: %d, need legacy: %d) - need to recreate swap chain\n",
            g_SwapChainLegacy ? 1 : 0, legacy ? 1 : 0);
        return true;
    }
    IDXGIOutput* output = nullptr;
    HRESULT hr = g_SwapChain ? g_SwapChain->GetContainingOutput(&output) : E_FAIL;
    if (FAILED(hr) || !output) {
        if (hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
            Log("Swap chain output not currently available (window spanning monitors?) - will recreate\n");
            return true;
        }
        // With any other error the present chain is kept and only resized.
        Log("Warning: GetContainingOutput failed with HRESULT 0x%08X\n", unsigned(hr));
        return false;
    }
    // The output was needed only to see that the query works. The decision rests on the window's
    // monitor compared with the one noted at creation.
    output->Release();
    return WindowMonitor(g_SwapChainWindow) != g_SwapChainMonitor;
}

// Works in fixed steps: settle which size applies, restyle the window, set the back buffer size,
// make or resize the chain, place the window, then rebuild what depends on the size and clear the
// requests. The chain comes after the window in fullscreen and before it in windowed mode.
void GraphicsResetM()
{
    SharedRunnerBlock& block = Block();
    HWND window = g_SwapChainWindow;
    DIAG("GraphicsResetM called with %d %d\n", g_PendingWidth, g_PendingHeight);
    g_GRDisplay.sleepFallback = false;

    bool wasExclusive;
    // First return to a window after a fullscreen start. The saved size becomes the pending one
    // unless another was asked for, and is then forgotten. wasExclusive is set so that the
    // windowed style is put back below.
    if (!FullscreenWanted() && g_FullscreenRestoreWidth >= 0) {
        if (g_PendingWidth < 0) {
            g_PendingWidth = g_FullscreenRestoreWidth;
            g_PendingHeight = g_FullscreenRestoreHeight;
        }
        g_FullscreenRestoreWidth = g_FullscreenRestoreHeight = -1;
        wasExclusive = true;
    } else {
        wasExclusive = block.fullscreenApplied != 0;
    }
    // While fullscreen simply continues, a pending size must not change the back buffer.
    const bool stayingExclusive = FullscreenWanted() && wasExclusive;
    const bool pending = g_PendingWidth >= 0 && g_PendingHeight >= 0;
    const int32_t targetWidth = (pending && !stayingExclusive) ? g_PendingWidth : g_BackBufferWidth;
    const int32_t targetHeight = (pending && !stayingExclusive) ? g_PendingHeight : g_BackBufferHeight;
    // A back buffer of 1920 by 1080 with 1280 by 720 pending gives false. With nothing pending the
    // target is the back buffer itself, so the answer is true.
    const bool sameSize = (targetWidth == g_BackBufferWidth && targetHeight == g_BackBufferHeight) || stayingExclusive;

    if (!FullscreenWanted()) {
        if (wasExclusive)
            ShimWindow_SetStyle(window, g_GRWindow.currentStyle | WS_VISIBLE);
        SendMessageW(window, WM_SETICON, ICON_BIG, LPARAM(reinterpret_cast<intptr_t>(g_GRWindow.bigIcon)));
        SendMessageW(window, WM_SETICON, ICON_SMALL, LPARAM(reinterpret_cast<intptr_t>(g_GRWindow.smallIcon)));
    } else if (!stayingExclusive) {
        // A window still waiting to be shown for the first time is shown and painted before it
        // gets the fullscreen style.
        if (g_WaitingForFirstShow && !g_Wallpaper) {
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
            g_WaitingForFirstShow = false;
        }
        ShimWindow_SetStyle(window, g_GRWindow.fullscreenStyle | WS_VISIBLE);
        const RECT m = GR_Display_GetMonitorBounds();
        // In fullscreen the back buffer always takes the monitor's size. The pending size is not
        // lost, since it is kept as the windowed size further down.
        g_BackBufferWidth = m.right - m.left;
        g_BackBufferHeight = m.bottom - m.top;
        block.backBufferWidth = g_BackBufferWidth;
        block.backBufferHeight = g_BackBufferHeight;
        g_ActualDisplayWidth = g_BackBufferWidth;
        g_ActualDisplayHeight = g_BackBufferHeight;
        DIAG("GraphicsResetM setting width to %d height to %d\n", g_BackBufferWidth, g_BackBufferHeight);
        // DXGI does not size the window in borderless mode, so the resize below has to cover the
        // monitor.
        if (Borderless())
            g_WindowResizePending = true;
    }
    if (pending && !FullscreenWanted() && !stayingExclusive) {
        g_BackBufferWidth = g_PendingWidth;
        g_BackBufferHeight = g_PendingHeight;
        DIAG("GraphicsResetM(2) setting width to %d height to %d\n", g_BackBufferWidth, g_BackBufferHeight);
    }

    if (FullscreenWanted()) {
        if (pending && !stayingExclusive) {
            g_WindowedWidth = g_PendingWidth;
            g_WindowedHeight = g_PendingHeight;
        }
        if (g_WindowResizePending) {
            Log("Resizing fullscreen window...");
            const RECT m = GR_Display_GetMonitorBounds();
            // Centres the window, with the + 1 rounding an odd gap up: a 1279 wide buffer on a
            // 1920 wide monitor starts at (641 + 1) / 2 = 321. For equal widths, 1 / 2 gives 0, so
            // it starts exactly at the monitor's edge.
            const int32_t left = m.left + (m.right - m.left - g_BackBufferWidth + 1) / 2;
            const int32_t top = m.top + (m.bottom - m.top - g_BackBufferHeight + 1) / 2;
            const RECT r = Adjusted(left, top, g_BackBufferWidth, g_BackBufferHeight, 0);
            SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
            DIAG("GraphicsResetM3 setting windowrect to %d %d %d %d pos to %d %d\n", int(r.left), int(r.top),
                 int(r.right), int(r.bottom), left, top);
        }
        CreateSwapChain(window, g_BackBufferWidth, g_BackBufferHeight, g_ScreenFlags);
    } else {
        int32_t w = g_WindowedWidth, h = g_WindowedHeight;
        if (pending) {
            w = g_WindowedWidth = g_PendingWidth;
            h = g_WindowedHeight = g_PendingHeight;
        }
        // sameSize is false only with a pending size, so w and h hold that size here. For a
        // window, the shared block's copy changes only at this point, and only for sizes above
        // zero.
        if (!sameSize && w > 0 && h > 0) {
            block.backBufferWidth = g_BackBufferWidth = w;
            block.backBufferHeight = g_BackBufferHeight = h;
            DIAG("GraphicsResetM(3) setting width to %d height to %d\n", w, h);
        }
        // If exclusive fullscreen was active, this call leaves it, so the window is sized
        // afterwards as an ordinary window again.
        CreateSwapChain(window, g_BackBufferWidth, g_BackBufferHeight, g_ScreenFlags);
        const DWORD style = g_GRWindow.currentStyle;  // the windowed style in use
        if (g_WindowResizePending) {
            Log("Resizing window...");
            const RECT m = GR_Display_GetMonitorBounds();
            int32_t left = m.left + (m.right - m.left - g_BackBufferWidth + 1) / 2;
            int32_t top = m.top + (m.bottom - m.top - g_BackBufferHeight + 1) / 2;
            if (g_RequestedWindowX >= 0) {
                left = g_RequestedWindowX;
                top = g_RequestedWindowY;
            }
            const RECT r = Adjusted(left, top, g_BackBufferWidth, g_BackBufferHeight, style);
            SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
            DIAG("GraphicsResetM2 setting windowrect to %d %d %d %d pos to %d %d\n", int(r.left), int(r.top),
                 int(r.right), int(r.bottom), left, top);
        } else if (window) {
            // With no resize pending the window keeps its place, unless a position was asked for,
            // and only its outer size is fitted to the back buffer.
            RECT outer{};
            GetWindowRect(window, &outer);
            int32_t x = outer.left, y = outer.top;
            if (g_RequestedWindowX >= 0) {
                x = g_RequestedWindowX;
                y = g_RequestedWindowY;
            }
            // Only the extents of this rectangle are used, so it can start at 0, 0.
            const RECT r = Adjusted(0, 0, block.backBufferWidth, block.backBufferHeight, style);
            SetWindowPos(window, HWND_NOTOPMOST, x, y, r.right - r.left, r.bottom - r.top, 0);
            DIAG("GraphicsResetM setting windowrect to %d %d %d %d pos to %d %d\n", int(r.left), int(r.top),
                 int(r.right), int(r.bottom), x, y);
        }
        GR_Window_KeepOnMonitor();
    }

    // These depend on the final back buffer size and on the new chain, so they come after both
    // branches.
    GR_RecreateFrameTexture();
    GR_SetScreenSize(g_BackBufferWidth, g_BackBufferHeight);
    GR_D3D_Clear(0, 1.0f, 0, 7);
    // Requests count for one reset only; left in place, they would move or resize the window again
    // at the next one.
    g_RequestedWindowX = g_RequestedWindowY = -1;
    g_WindowResizePending = false;
    g_PendingWidth = g_PendingHeight = -1;
    g_SizeSetByScript = false;
}

bool GR_Display_Reset()
{
    GraphicsResetM();
    return true;
}

// Fits the window to the pending size at once, without touching the swap chain or clearing the
// request, so the next GraphicsResetM still sees it. Does nothing in fullscreen or when no size is
// pending.
void GR_Display_ApplyWindowSize()
{
    SharedRunnerBlock& block = Block();
    if (FullscreenWanted() || block.fullscreenApplied || g_PendingWidth < 0 || g_PendingHeight < 0)
        return;
    HWND window = g_SwapChainWindow;
    RECT outer{};
    if (window)
        GetWindowRect(window, &outer);
    const RECT r = Adjusted(0, 0, g_PendingWidth, g_PendingHeight, g_GRWindow.windowedStyle);
    if (window)
        SetWindowPos(window, HWND_NOTOPMOST, outer.left, outer.top, r.right - r.left, r.bottom - r.top, 0);
    GR_SetScreenSize(g_PendingWidth, g_PendingHeight);
}

// Returns false only if no device could be made. A chain that cannot be made yet, for instance for
// a minimised window, does not stop the start.
bool GR_D3D_InitDisplay(HWND window, int32_t width, int32_t height, uint32_t flags)
{
    SharedRunnerBlock& block = Block();
    // A second start in one process (a restart, tests) begins afresh.
    if (GR_D3D_Device)
        GR_D3D_Shutdown();
    g_SwapChainWindow = window;
    g_DummyConsole.Output("Enable DwmEnableMMCSS\n");
    DwmEnableMMCSS(TRUE);

    // When the runner has its own window the flags decide about fullscreen. Otherwise the wish
    // already in the shared block wins.
    const bool fresh = g_SharedRunnerBlockOwnWindow;
    const bool wish = fresh ? (flags & GR_FLAG_FULLSCREEN) != 0 : block.fullscreen != 0;
    if (!wish || g_Wallpaper) {
        block.fullscreen = 0;
        block.fullscreenApplied = 0;
    } else {
        block.fullscreen = 1;
        if (!Borderless())
            block.fullscreenApplied = 1;
        if (fresh) {
            // Saved before width and height are replaced by the monitor's size just below, or the
            // windowed size would be lost.
            g_FullscreenRestoreWidth = width;
            g_FullscreenRestoreHeight = height;
        }
        // Depends on g_SwapChainWindow, which was set above, to find the right monitor.
        const RECT m = GR_Display_GetMonitorBounds();
        width = m.right - m.left;
        height = m.bottom - m.top;
        block.backBufferWidth = width;
        block.backBufferHeight = height;
        g_BackBufferWidth = width;
        g_BackBufferHeight = height;
    }
    g_MultisampleLevel = 0;
    // Must be set before CreateSwapChain, which reads it to decide on tearing and records it with
    // the chain.
    g_GRDisplay.vsync = (flags & GR_FLAG_VSYNC) != 0;

    if (!GR_D3D_CreateDevice())
        return false;
    CreateSwapChain(window, width, height, flags);

    GR_SetMaxTextureSize();
    GR_RecreateSpecialTextures();
    VertexBuilder_Init();
    RenderState_MarkAllDirty();
    GR_D3D_Ready = true;

    GR_SetTextureInterpolation((flags & GR_FLAG_INTERPOLATE) != 0);
    g_KeepAspectRatio = (flags & GR_FLAG_KEEP_ASPECT) != 0;

    // Only sample counts that work for both colour and depth stay in the mask. The first loop adds
    // those for colour and the second removes those that depth lacks: colour with 2, 4 and 8 gives
    // 14, and without 8 for depth 6 remains.
    g_SupportedAAMask = 0;
    for (UINT samples : {2u, 4u, 8u, 16u}) {
        UINT levels = 0;
        HRESULT hr = GR_D3D_Device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples, &levels);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CheckMultisampleQualityLevels");
        if (levels != 0)
            g_SupportedAAMask |= samples;
    }
    for (UINT samples : {2u, 4u, 8u, 16u}) {
        UINT levels = 0;
        HRESULT hr = GR_D3D_Device->CheckMultisampleQualityLevels(DXGI_FORMAT_D24_UNORM_S8_UINT, samples, &levels);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CheckMultisampleQualityLevels");
        if (levels == 0)
            g_SupportedAAMask &= ~samples;
    }
    // The chain exists by now, so this pass normally just resizes it; it also styles and places
    // the window and sets the screen size.
    GraphicsResetM();
    return true;
}

// Objects of one device cannot be used with another, so all of them are released before the device
// and made again after it. Window, size and flags come from the globals that ReleaseSwapChain
// leaves alone.
void GR_D3D_RecreateDevice()
{
    ReleaseSwapChain();
    UnbindTargets();
    if (GR_D3D_Context)
        GR_D3D_Context->Flush();
    GR_FreeSpecialTextures();
    DeviceTexture_FlushAll();
    VertexBuilder_ReleaseAll();
    ShaderProgram_ReleaseAll();
    StateManager_Release();
    SafeRelease(GR_D3D_Context);
    SafeRelease(GR_D3D_Device);
    GR_D3D_Ready = false;
    // On failure GR_D3D_Ready stays false and both pointers are null.
    if (!GR_D3D_CreateDevice())
        return;
    CreateSwapChain(g_SwapChainWindow, g_SwapChainWidth, g_SwapChainHeight, g_ScreenFlags);
    GR_SetMaxTextureSize();
    GR_RecreateSpecialTextures();
    VertexBuilder_Init();
    // Has no counterpart in GR_D3D_InitDisplay: here shader programs released above have to be
    // made again for the new device.
    ShaderProgram_RecreateAll();
    RenderState_MarkAllDirty();
    GR_D3D_Ready = true;
}

void GR_D3D_Shutdown()
{
    GR_FreeSpecialTextures();
    DeviceTexture_FlushAll();
    GR_ResetRenderTargets();
    VertexBuilder_ReleaseAll();
    ShaderProgram_ReleaseAll();
    StateManager_Release();
    // As in DestroyForRecreate, fullscreen is left first because DXGI does not allow a fullscreen
    // chain to be released.
    if (g_SwapChain) {
        BOOL fullscreen = FALSE;
        g_SwapChain->GetFullscreenState(&fullscreen, nullptr);
        if (fullscreen)
            g_SwapChain->SetFullscreenState(FALSE, nullptr);
    }
    ReleaseSwapChain();
    // GR_D3D_CreateDevice leaves both set or both null, so a second shutdown skips this part.
    if (GR_D3D_Context && GR_D3D_Device) {
        UnbindTargets();
        GR_D3D_Context->Flush();
        SafeRelease(GR_D3D_Context);
        SafeRelease(GR_D3D_Device);
    }
    GR_D3D_Ready = false;
}

// Only stores the level. With a mask of 6, level 4 is kept and level 8 becomes 0, which means no
// multisampling.
void GR_Display_SetAntiAlias(int32_t level)
{
    g_MultisampleLevel = (level != 0 && (uint32_t(level) & g_SupportedAAMask) != 0) ? level : 0;
}

// Changes the wish only. The chain follows at the next CreateSwapChain, where
// GR_Display_NeedsRecreate sees the difference.
void GR_Display_SetVSync(bool on) { g_GRDisplay.vsync = on; }
// The size of the display, not of the window or the back buffer.
int32_t GR_Display_GetWidth() { return g_ActualDisplayWidth; }

int32_t GR_Display_GetMouseX()
{
    // Starts at 0, 0, so that is the answer if the position cannot be read. The value is in screen
    // coordinates, not relative to the window.
    POINT p{0, 0};
    GetCursorPos(&p);
    return p.x;
}

int32_t GR_Display_GetMouseY()
{
    POINT p{0, 0};
    GetCursorPos(&p);
    return p.y;
}

void GR_Display_SetMouse(int32_t x, int32_t y)
{
    // Without focus the pointer is left alone, so a game in the background does not pull it away.
    if (Block().hasFocus)
        SetCursorPos(x, y);
}
int32_t GR_Display_GetHeight() { return g_ActualDisplayHeight; }
int32_t GR_Display_GetBackBufferWidth() { return Block().backBufferWidth; }
int32_t GR_Display_GetBackBufferHeight() { return Block().backBufferHeight; }

// The whole monitor in desktop coordinates, taskbar included, so left and top need not be 0 and
// can be negative. If the query fails, the primary display's size at 0, 0 is returned.
RECT GR_Display_GetMonitorBounds()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(WindowMonitor(g_SwapChainWindow), &info))
        return info.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void GR_Display_GetMonitorRect(int32_t* width, int32_t* height)
{
    const RECT r = GR_Display_GetMonitorBounds();
    // Either pointer may be null when the caller needs only one of the two.
    if (width)
        *width = r.right - r.left;
    if (height)
        *height = r.bottom - r.top;
}

void GR_Display_PostInit() { DebugOverlay_Reset(); }

namespace {
GRRect s_viewport{0, 0, 0, 0};
}  // namespace

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_D3D_Context)
        return;
    // Remembered for GR_D3D_GetViewport. Without a context the method has already returned, so the
    // old value stays.
    s_viewport = {x, y, width, height};
    const D3D11_VIEWPORT viewport{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    GR_D3D_Context->RSSetViewports(1, &viewport);
    // The scissor takes edges where the viewport takes extents: x 10 and width 300 give a right
    // edge of 310.
    const D3D11_RECT scissor{x, y, x + width, y + height};
    GR_D3D_Context->RSSetScissorRects(1, &scissor);
    GR_NoteViewportScissor(x, y, width, height);
}

GRRect GR_D3D_GetViewport() { return s_viewport; }

// Sets one switch by its exact name, case included, and returns whether the name was known.
bool GR_Display_DebugEvent(const char* name)
{
    struct Switch {
        const char* name;
        bool* flag;
        bool value;
    };
    static const Switch kSwitches[] = {
        {"DebugActivation", &g_DisplayDiagnostics, true},  {"WinAllowTearingOn", &g_WinAllowTearing, true},
        {"WinAllowTearingOff", &g_WinAllowTearing, false}, {"WinPresentRestartOn", &g_WinPresentRestart, true},
        {"WinPresentRestartOff", &g_WinPresentRestart, false},
        {"WinPresentDoNotWaitOn", &g_WinPresentDoNotWait, true},
        {"WinPresentDoNotWaitOff", &g_WinPresentDoNotWait, false},
    };
    for (const Switch& s : kSwitches) {
        if (std::strcmp(s.name, name) != 0)
            continue;
        *s.flag = s.value;
        // A change of the tearing switch needs a new swap chain.
        if (s.flag == &g_WinAllowTearing) {
            // GR_Display_NeedsRecreate does not compare this switch, so without the forced flag
            // the chain would only be resized, and ResizeBuffers cannot add or remove the tearing
            // flag.
            g_ForceRecreate = true;
            g_DisplayResetPending = 1;
        }
        return true;
    }
    return false;
}

void GR_Display_ResetState()
{
    // Comes first because it still needs the chain and device that the globals describe.
    GR_D3D_Shutdown();
    // The values from here on repeat the initial ones at the top, so a changed default has to be
    // changed in both places.
    g_SwapChainWindow = nullptr;
    g_SwapChainWidth = g_SwapChainHeight = 0;
    g_ScreenFlags = 0;
    g_TearingSupported = false;
    g_BackBufferWidth = 640;
    g_BackBufferHeight = 480;
    g_ActualDisplayWidth = g_ActualDisplayHeight = 0;
    g_MultisampleLevel = 0;
    g_SupportedAAMask = 0;
    g_ForceRecreate = false;
    g_DisplayDiagnostics = false;
    g_PendingWidth = g_PendingHeight = -1;
    g_FullscreenRestoreWidth = g_FullscreenRestoreHeight = -1;
    g_WindowedWidth = g_WindowedHeight = -1;
    g_RequestedWindowX = g_RequestedWindowY = -1;
    g_WindowResizePending = false;
    g_SizeSetByScript = false;
    g_WaitingForFirstShow = false;
    g_KeepAspectRatio = false;
    g_WinAllowTearing = g_WinPresentRestart = g_WinPresentDoNotWait = true;
    g_DisplayResetPending = 0;
    g_LastMonitor = nullptr;
    g_SyncWaitTime = 0;
    g_PresentedFrames = 0;
    GR_Display_WantDirectFrames(false);
    GR_Display_ResetPacing();
}

// The display goes first, so the device and chain are gone before the remaining graphics, view and
// window state is put back.
void Graphics_API_ResetState()
{
    GR_Display_ResetState();
    g_GRDisplay = GRDisplayState{};
    GR_ResetState();
    GR_View_ResetState();
    GR_Window_ResetState();
}
