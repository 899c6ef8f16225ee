// The scene hooks around a frame's drawing (into the frame texture, or in a
// direct frame into the swap chain's buffer itself), Flip (the frame texture
// onto the swap chain's buffer, the present, the first showing, the
// compositor's timing and the monitor under the window) and the present with
// the timing method's interval and flags. Nothing here allocates.
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"

#include "Files/Base/Base_Console.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Platform/Platform_Timing.h"
#include "Shim/User/User_Display.h"

IDXGIOutput* GR_Display_ContainingOutput();

// May stay null: Flip tests it before calling.
void (*GR_Display_PumpMessages)() = nullptr;
void GR_Display_SetPumpMessages(void (*pump)()) { GR_Display_PumpMessages = pump; }

namespace {

bool s_sceneOpen = false;
int64_t s_frameCount = 0;
// Counts late presents whose vsync was dropped, to thin out the console line about them.
uint32_t s_overrides = 0;
bool s_directWanted = false;   // the runner's choice for the frames to come
bool s_directFrame = false;    // this frame draws into the window's buffer
bool s_windowUnshown = false;  // a direct frame was drawn and not presented

HRESULT PresentNow(UINT interval, UINT flags)
{
    // Counted even without a swap chain. The invalid-call result then makes HandleDeviceLost
    // create one.
    ++g_PresentedFrames;
    return g_SwapChain ? g_SwapChain->Present(interval, flags) : DXGI_ERROR_INVALID_CALL;
}

bool TearingAllowed()
{
    // DXGI accepts the tearing flag only with interval 0 and outside exclusive full screen. This
    // covers the full-screen half; the callers see to the interval.
    return g_WinAllowTearing && g_TearingSupported && g_pSharedRunnerBlock->fullscreenApplied == 0;
}

UINT QueueFlags()
{
    return (g_WinPresentRestart ? DXGI_PRESENT_RESTART : 0u) | (g_WinPresentDoNotWait ? DXGI_PRESENT_DO_NOT_WAIT : 0u);
}

// The frame texture drawn over the whole swap-chain buffer.
void BlitFrame()
{
    if (!g_FrameTexture || !g_FrameTexture->d3d || !g_BackBufferView)
        return;
    // A level of its own with no targets: the swap chain's buffer.
    const bool pushed = GR_PushRenderTarget();
    for (int32_t slot = 3; slot >= 0; --slot)
        GR_SetRenderTarget(slot, nullptr, nullptr);
    // The strip below is already in clip space, so all three matrices become identity for the draw
    // and are put back after it.
    const Matrix44 view = GR_GetMatrix(GR_MATRIX_VIEW);
    const Matrix44 projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
    const Matrix44 world = GR_GetMatrix(GR_MATRIX_WORLD);
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrix(GR_MATRIX_VIEW, identity);
    GR_SetMatrix(GR_MATRIX_PROJECTION, identity);
    GR_SetMatrix(GR_MATRIX_WORLD, identity);
    RenderState_SaveBlock();
    RenderState_Set(12, 0);   // blending
    RenderState_Set(5, 0);    // alpha test
    RenderState_Set(1, 0);    // depth test
    RenderState_Set(8, 0);    // culling
    RenderState_Set(24, 15);  // all four channels
    if (g_FrameTexture->width == g_SwapChainWidth && g_FrameTexture->height == g_SwapChainHeight) {
        // One texel a pixel: point sampling is the exact copy, and the
        // cheaper one.
        RenderState_SetSampler(0, 0, 0);
        RenderState_SetSampler(0, 1, 0);
        RenderState_SetSampler(0, 4, 0);
    }
    GR_D3D_SetViewport(0, 0, g_SwapChainWidth, g_SwapChainHeight);
    const uint32_t white = 0xffffffffu;
    // Texture v runs down while clip-space y runs up, so v 1 is paired with y -1; the other
    // pairing would turn the picture upside down.
    const VertexTextured strip[4] = {
        {0.0f, 1.0f, white, -1.0f, -1.0f, 0.0f},
        {0.0f, 0.0f, white, -1.0f, 1.0f, 0.0f},
        {1.0f, 1.0f, white, 1.0f, -1.0f, 0.0f},
        {1.0f, 0.0f, white, 1.0f, 1.0f, 0.0f},
    };
    GR_D3D_DrawTexturedStrip(*g_FrameTexture, strip, 4);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    GR_SetMatrix(GR_MATRIX_WORLD, world);
    RenderState_RestoreBlock();
    // Blending is left on whatever the saved block held. SkipBlit leaves the same state, so what
    // follows does not depend on which of the two ran.
    RenderState_Set(12, 1);
    GR_D3D_SetViewport(0, 0, g_BackBufferWidth, g_BackBufferHeight);
    // Popped only if the push succeeded, or a level belonging to someone else would be removed.
    if (pushed)
        GR_PopRenderTarget();
}

// What BlitFrame leaves behind when there is nothing to copy.
void SkipBlit()
{
    RenderState_Set(12, 1);
    GR_D3D_SetViewport(0, 0, g_BackBufferWidth, g_BackBufferHeight);
}

// The window pass would be the exact copy: one texel a pixel, one sample.
bool BlitIsBareCopy()
{
    // CopyResource needs matching sizes and sample counts, so these tests also prepare for the
    // copies from the window's buffer back into the frame texture.
    const DeviceTexture* f = g_FrameTexture;
    return f && f->d3d && g_BackBufferView && f->sampleCount <= 1 && !(f->d3d->flags & D3D_TEXTURE_MULTISAMPLED) &&
           f->width == g_SwapChainWidth && f->height == g_SwapChainHeight;
}

}  // namespace

void GR_Display_WantDirectFrames(bool on) { s_directWanted = on; }
bool GR_Display_DirectFrame() { return s_directFrame; }

DeviceTexture* GR_Display_FrameTarget()
{
    // Falls back to the frame texture when the window's target cannot be had, even in a direct
    // frame.
    DeviceTexture* window = s_directFrame ? GR_WindowTarget() : nullptr;
    return window ? window : g_FrameTexture;
}

void GR_Display_LeaveDirectFrame()
{
    // Moves a direct frame under way into the frame texture, with what has been drawn so far.
    // Outside a scene, or in a frame that is not direct, it does nothing.
    if (!s_directFrame || !s_sceneOpen)
        return;
    s_directFrame = false;
    DeviceTexture* window = GR_WindowTarget();
    if (!window || !g_FrameTexture || !g_FrameTexture->d3d)
        return;
    // Vertices still queued belong to the window's buffer; without this flush they would be
    // missing from the copy.
    VertexBuilder_Flush();
    GR_D3D_Context->CopyResource(g_FrameTexture->d3d->texture, g_BackBuffer);
    // Saved target levels may still name the window, and popping one would send later drawing
    // there. The device's binding is renewed only if the current level is affected.
    GR_RenameTargetInLevels(window, g_FrameTexture);
    if (GR_GetColourTarget(0) == g_FrameTexture)
        GR_D3D_ApplyRenderTargets();
}

void GR_Display_BeginScene()
{
    // A second begin without an end is ignored, so one frame is not set up twice.
    if (s_sceneOpen || !GR_D3D_Device)
        return;
    ++s_frameCount;
    GR_BindWhiteToAllStages();
    // The stages let go of the last frame's textures before slot 0 is bound, since Direct3D 11
    // does not keep a texture bound as input and as target at once.
    for (int32_t stage = 0; stage < 8; ++stage)
        GR_BindTexture(stage, nullptr);
    const bool wasDirect = s_directFrame;
    // Decided here for the whole frame. GR_Display_LeaveDirectFrame can withdraw it mid-scene, but
    // nothing switches it on there.
    s_directFrame = s_directWanted && BlitIsBareCopy() && GR_WindowTarget();
    if (wasDirect && !s_directFrame && s_windowUnshown && g_FrameTexture && g_FrameTexture->d3d) {
        // The frame texture takes over from the window: it holds the last
        // frame drawn, as it would have.
        VertexBuilder_Flush();
        GR_D3D_Context->CopyResource(g_FrameTexture->d3d->texture, g_BackBuffer);
    }
    s_windowUnshown = false;
    GR_SetRenderTarget(0, GR_Display_FrameTarget(), nullptr);
    s_sceneOpen = true;
    DebugOverlay_BeginFrame();
}

void GR_Display_EndScene()
{
    if (!s_sceneOpen)
        return;
    // The overlay ends before the flush, so that vertices it may queue still go out with this
    // frame.
    DebugOverlay_EndFrame();
    if (GR_D3D_Device)
        VertexBuilder_Flush();
    VertexBuilder_EndFrame();
    s_sceneOpen = false;
    // Stays set until Flip has run. If the next scene begins first and is not direct,
    // GR_Display_BeginScene uses it to rescue the picture from the window's buffer.
    s_windowUnshown = s_directFrame;
}

bool GR_Display_SceneOpen() { return s_sceneOpen; }

bool Flip()
{
    // A direct frame is already in the swap chain's buffer, so only the state a blit would leave
    // is set.
    if (s_directFrame)
        SkipBlit();
    else
        BlitFrame();
    GR_Display_Present();
    s_windowUnshown = false;
    HWND window = g_SwapChainWindow;
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if (g_WaitingForFirstShow) {
        const int times = (g_ScreenFlags & GR_FLAG_BORDERLESS) ? 1 : 10;
        for (int i = 0; i < times; ++i) {
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
            if (GR_Display_PumpMessages)
                GR_Display_PumpMessages();
        }
        g_WaitingForFirstShow = false;
    }
    // PresentNow does the counting, so this waits for the first present attempt: the window is
    // uncloaked and its transitions are switched off.
    if (g_PresentedFrames == 1) {
        BOOL off = FALSE, on = TRUE;
        DwmSetWindowAttribute(window, DWMWA_CLOAK, &off, sizeof off);
        DwmSetWindowAttribute(window, DWMWA_TRANSITIONS_FORCEDISABLED, &on, sizeof on);
        ++block.presentCount;
    }
    DWM_TIMING_INFO timing{};
    // The call fails unless the structure's size is filled in.
    timing.cbSize = sizeof timing;
    if (SUCCEEDED(DwmGetCompositionTimingInfo(window, &timing)) && timing.rateRefresh.Denominator != 0 &&
        timing.rateCompose.Denominator != 0) {
        // Both rates come as fractions, such as 60000 / 1001 for 59.94 Hz, hence the zero tests
        // above.
        g_GRDisplay.refreshRate = float(timing.rateRefresh.Numerator) / float(timing.rateRefresh.Denominator);
        g_GRDisplay.compositionRate = float(timing.rateCompose.Numerator) / float(timing.rateCompose.Denominator);
    }
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    // The first flip just records the monitor. A later change clears the sleep fallback and the
    // ring, so that blank timing gets a new trial there, and asks for a display reset;
    // GR_Display_Present presents nothing while that is pending.
    if (g_LastMonitor == nullptr) {
        g_LastMonitor = monitor;
    } else if (monitor != g_LastMonitor) {
        g_LastMonitor = monitor;
        g_GRDisplay.sleepFallback = false;
        GR_Display_ResetVBlankRing();
        g_DisplayResetPending = 1;
        if (g_DisplayDiagnostics)
            g_OutputConsole.Output("Flip() calling to reset in response to monitor change detection\n");
    }
    // The rate of the monitor the window is on.
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        char name[32];
        size_t i = 0;
        // The bound leaves room for the terminator written after the loop.
        for (; i + 1 < sizeof name && info.szDevice[i]; ++i)
            name[i] = char(info.szDevice[i]);  // the names are ASCII
        name[i] = 0;
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        // Replaces the compositor's refresh rate with this monitor's own, in whole Hz. If the
        // query fails or answers 0, the earlier value stands.
        if (EnumDisplaySettingsA(name, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency != 0)
            g_GRDisplay.refreshRate = float(mode.dmDisplayFrequency);
    }
    return true;
}

// Chooses one of three paths: unpaced, paced by the present itself, or paced by our own wait
// before the present. Each passes its result to HandleDeviceLost.
void GR_Display_Present()
{
    GRDisplayState& d = g_GRDisplay;
    // Zero unless the last path below measures a wait.
    g_SyncWaitTime = 0;
    if (g_DisplayResetPending == 1)
        return;
    if (d.timingMethod == TimingMethod::Unpaced) {
        // Unpaced with vsync waits for the blank itself and then presents at interval 0. Without
        // an output it reports that and presents at once.
        if (d.vsync) {
            if (IDXGIOutput* output = GR_Display_ContainingOutput()) {
                output->WaitForVBlank();
                const HRESULT hr = PresentNow(0, 0);
                // Our reference is dropped before HandleDeviceLost, which may rebuild the swap
                // chain or the device.
                output->Release();
                HandleDeviceLost(hr);
                return;
            }
            g_OutputConsole.Output("Failed to get containing output\n");
        }
        HandleDeviceLost(PresentNow(0, TearingAllowed() ? DXGI_PRESENT_ALLOW_TEARING : 0u));
        return;
    }
    // The fallback from failed blank waits also lands here, whatever the timing method is.
    if (d.timingMethod == TimingMethod::PresentSync || d.sleepFallback) {
        UINT flags = QueueFlags();
        UINT interval = 1;
        if (!d.vsync) {
            interval = 0;
            if (TearingAllowed())
                flags |= DXGI_PRESENT_ALLOW_TEARING;
        }
        HandleDeviceLost(PresentNow(interval, flags));
        return;
    }
    const int64_t start = Timing_GetMicroseconds();
    const bool late = d.timingMethod == TimingMethod::VBlank ? GR_Display_PaceFrameVBlank() : GR_Display_PaceFrame();
    // Covers the pacing alone; the time spent in the present is not part of it.
    g_SyncWaitTime = Timing_GetMicroseconds() - start;
    UINT interval = d.vsync ? 1 : 0;
    // A late frame held for another blank would lose up to 16.7 ms more at 60 Hz, so it is
    // presented at once. With a swap interval above 0 the vsync is kept.
    if (late && d.vsync && d.swapInterval == 0) {
        interval = 0;
        // Prints on the first override and then on the 4097th, the 8193rd and so on.
        if (s_overrides++ % 4096 == 0)
            g_OutputConsole.Output("Sync overridden g_SyncInterval %d overflow %d g_AllowSoftVSync %d g_Sync %d\n",
                                   d.swapInterval, late ? 1 : 0, 1, d.vsync ? 1 : 0);
    }
    UINT flags = QueueFlags();
    if (interval == 0 && TearingAllowed())
        flags |= DXGI_PRESENT_ALLOW_TEARING;
    HandleDeviceLost(PresentNow(interval, flags));
}

void HandleDeviceLost(HRESULT result)
{
    // Still drawing is the normal answer to a present that was told not to wait, so that frame is
    // simply not shown.
    if (SUCCEEDED(result) || result == DXGI_ERROR_WAS_STILL_DRAWING)
        return;
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET) {
        GR_D3D_RecreateDevice();
        return;
    }
    // Also the answer of PresentNow when there is no swap chain, so a missing one is created here.
    // The frame texture is rebuilt after it.
    if (result == DXGI_ERROR_INVALID_CALL) {
        if (g_DisplayDiagnostics)
            g_OutputConsole.Output("HandleDeviceLost calling to CreateSwapChain at size %d %d focus %d\n",
                                   g_SwapChainWidth, g_SwapChainHeight, int(g_pSharedRunnerBlock->hasFocus));
        CreateSwapChain(g_SwapChainWindow, g_SwapChainWidth, g_SwapChainHeight, g_ScreenFlags);
        GR_RecreateFrameTexture();
        return;
    }
    GR_D3D_CHECK(result, "g_SwapChain->Present");
}

void GR_Display_ResetScene()
{
    // The message pump stays installed; only the scene and direct-frame state and the counters go
    // back to the start.
    s_directWanted = s_directFrame = s_windowUnshown = false;
    s_sceneOpen = false;
    s_frameCount = 0;
    s_overrides = 0;
}
