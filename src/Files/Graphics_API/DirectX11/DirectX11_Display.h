// The Direct3D 11 device, its immediate context and the main window's swap
// chain: creation, resize and recreation, device loss, shutdown and the
// display queries; frame pacing and vertical-blank timing; the scene hooks
// and the present. One display per process. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/D3D11/D3D11.h"

// ---- Device and swap chain ----
extern ID3D11Device* GR_D3D_Device;          // null while there is no device
// Raised by each device made: objects of an earlier device are gone with it.
extern uint32_t GR_D3D_DeviceGeneration;
extern ID3D11DeviceContext* GR_D3D_Context;  // null likewise
extern D3D_FEATURE_LEVEL GR_D3D_FeatureLevel;
extern bool GR_D3D_Ready;
// Tests stand in a device pointer or a feature level through these.
inline void GR_D3D_SetDevice(ID3D11Device* device) { GR_D3D_Device = device; }
inline void GR_D3D_SetFeatureLevel(D3D_FEATURE_LEVEL level) { GR_D3D_FeatureLevel = level; }
// Owner Graphics_API; written there, and by tests through the setters below.
extern IDXGISwapChain* g_SwapChain;  // the version-1 interface when there is one
extern HWND g_SwapChainWindow;
extern int32_t g_SwapChainWidth, g_SwapChainHeight;
extern uint32_t g_ScreenFlags;
extern bool g_SwapChainLegacy;
extern bool g_SwapChainVSync;
extern uint32_t g_SwapChainFlags;
extern HMONITOR g_SwapChainMonitor;
extern ID3D11Texture2D* g_BackBuffer;
extern ID3D11RenderTargetView* g_BackBufferView;
extern bool g_TearingSupported;
inline void GR_Display_SetSwapChainWindow(HWND window) { g_SwapChainWindow = window; }
inline void GR_Display_SetSwapChainLegacy(bool legacy) { g_SwapChainLegacy = legacy; }
inline void GR_Display_SetSwapChainMonitor(HMONITOR monitor) { g_SwapChainMonitor = monitor; }
inline void GR_Display_SetTearingSupported(bool on) { g_TearingSupported = on; }
extern DXGI_ADAPTER_DESC g_AdapterDesc;
// Owner Graphics_API; other modules write them only through
// GR_SetBackBufferSize (the frame's window size).
extern int32_t g_BackBufferWidth, g_BackBufferHeight;
inline void GR_SetBackBufferSize(int32_t width, int32_t height)
{
    g_BackBufferWidth = width;
    g_BackBufferHeight = height;
}
// Owner Graphics_API; written there, and by tests through the setters below.
extern int32_t g_ActualDisplayWidth, g_ActualDisplayHeight;
extern int32_t g_MultisampleLevel;
extern uint32_t g_SupportedAAMask;
inline void GR_Display_SetActualDisplaySize(int32_t width, int32_t height)
{
    g_ActualDisplayWidth = width;
    g_ActualDisplayHeight = height;
}
// The level as given, not checked against the device's mask as
// GR_Display_SetAntiAlias checks it.
inline void GR_Display_SetMultisampleLevel(int32_t level) { g_MultisampleLevel = level; }
inline void GR_Display_SetSupportedAAMask(uint32_t mask) { g_SupportedAAMask = mask; }
extern bool g_ForceRecreate;
extern bool g_DisplayDiagnostics;

// Display flags bits read here.
constexpr uint32_t GR_FLAG_FULLSCREEN = 0x1;
constexpr uint32_t GR_FLAG_VSYNC = 0x2;
constexpr uint32_t GR_FLAG_INTERPOLATE = 0x8;
constexpr uint32_t GR_FLAG_KEEP_ASPECT = 0x10;
constexpr uint32_t GR_FLAG_BORDERLESS = 0x4000;
constexpr uint32_t GR_FLAG_BLIT_MODEL = 0x40000;

// Window bookkeeping of the display reset (-1: none).
// Owner Graphics_API; written only there.
extern int32_t g_PendingWidth, g_PendingHeight;
extern int32_t g_FullscreenRestoreWidth, g_FullscreenRestoreHeight;
extern int32_t g_WindowedWidth, g_WindowedHeight;
extern int32_t g_RequestedWindowX, g_RequestedWindowY;
extern bool g_WindowResizePending;
extern bool g_SizeSetByScript;
extern bool g_WaitingForFirstShow;  // the window is shown by the first Flip
// Written here, and by tests through GR_Display_SetKeepAspectRatio.
extern bool g_KeepAspectRatio;
inline void GR_Display_SetKeepAspectRatio(bool on) { g_KeepAspectRatio = on; }

// Present and timing switches; the timing method, vsync, rates, sync
// interval and sleep fallback live in g_GRDisplay (Graphics_Frame.h).
// Owner Graphics_API; written only there.
extern bool g_WinAllowTearing;
extern bool g_WinPresentRestart;
extern bool g_WinPresentDoNotWait;
// Owner Graphics_API; other modules write it only through
// GR_Display_SetResetPending (the frame loop's count-down).
extern int32_t g_DisplayResetPending;  // 1: reset at the next frame; larger counts down
inline void GR_Display_SetResetPending(int32_t frames) { g_DisplayResetPending = frames; }
// Owner Graphics_API; written there, and by tests through
// GR_Display_SetLastMonitor.
extern HMONITOR g_LastMonitor;
inline void GR_Display_SetLastMonitor(HMONITOR monitor) { g_LastMonitor = monitor; }
// Owner Graphics_API; written only there.
extern int64_t g_SyncWaitTime;  // microseconds spent pacing in the last present
extern int32_t g_PresentedFrames;

bool GR_D3D_InitDisplay(HWND window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_CreateDevice();
void CreateSwapChain(HWND window, int32_t width, int32_t height, uint32_t flags);
bool GR_Display_NeedsRecreate(uint32_t flags);
void GraphicsResetM();
bool GR_Display_Reset();
void GR_Display_ApplyWindowSize();
void GR_D3D_RecreateDevice();
void GR_D3D_Shutdown();
void GR_Display_SetAntiAlias(int32_t level);
void GR_Display_SetVSync(bool on);
int32_t GR_Display_GetWidth();
int32_t GR_Display_GetHeight();
int32_t GR_Display_GetBackBufferWidth();
int32_t GR_Display_GetBackBufferHeight();
RECT GR_Display_GetMonitorBounds();
void GR_Display_GetMonitorRect(int32_t* width, int32_t* height);
int32_t GR_Display_GetMouseX();
int32_t GR_Display_GetMouseY();
void GR_Display_SetMouse(int32_t x, int32_t y);
inline bool GR_Display_ShadersSupported() { return true; }
void GR_Display_PostInit();
// Passes the viewport to the device (top-left origin, depth 0..1), with a
// scissor rectangle equal to it.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
struct GRRect;
// The viewport last passed to the device.
GRRect GR_D3D_GetViewport();
// debug_event's display switches ("DebugActivation", "WinAllowTearingOn"
// ...); false for a name that is not one of them.
bool GR_Display_DebugEvent(const char* name);

// ---- Scene hooks and present ----
void GR_Display_BeginScene();
void GR_Display_EndScene();
bool GR_Display_SceneOpen();
bool Flip();
void GR_Display_Present();
void HandleDeviceLost(HRESULT result);
// Scene state back to closed (tests).
void GR_Display_ResetScene();
// Direct frames: with `on`, each frame from the next one draws straight into
// the swap chain's buffer when the present's copy of the frame texture would
// be exact (one texel a pixel, one sample) and the window keeps 8-bit alpha.
// The runner turns them on only for games that read no finished frame back
// between frames: after the present the window's buffer holds nothing.
void GR_Display_WantDirectFrames(bool on);
// True while the open frame (or the last one) draws into the window.
bool GR_Display_DirectFrame();
// What the frame draws into: the frame texture or the window's target.
struct DeviceTexture;
DeviceTexture* GR_Display_FrameTarget();
// Before a read of the frame: an open direct frame goes on in the frame
// texture, which takes what the window holds (what the frame drew so far;
// before its first drawing, what the present left, which is the last frame
// only where the swap keeps the buffer).
void GR_Display_LeaveDirectFrame();
// Pumps the window messages once (installed by the entry routine through
// the setter; null: none).
extern void (*GR_Display_PumpMessages)();
void GR_Display_SetPumpMessages(void (*pump)());
// Every display variable back to its start value (tests).
void GR_Display_ResetState();
// The module's state back to its start: the device and display, the
// present and timing switches, the render state, the view and the window.
void Graphics_API_ResetState();
