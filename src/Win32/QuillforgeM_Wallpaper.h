// Live-wallpaper mode's window side: the main window embedded in the
// desktop's wallpaper layer over the chosen monitors, the occlusion test
// that lets hidden frames be skipped, and the desktop mouse hook whose
// frames come from the frame timer (Win_ArmFrameTimer, QuillforgeM.h).
// Main thread only: the hook procedure and the timer's routine run during
// the main thread's message wait.
#pragma once

#include <cstdint>
#include <vector>

#include "Shim/User/User_Desktop.h"

struct MonitorRect {
    int32_t left, top, right, bottom;
};

struct WallpaperState {
    HWND parent = nullptr;  // the "WorkerW" that receives the window
    HWND host = nullptr;    // the top-level window holding "SHELLDLL_DefView"
    // In display-device order; primary is an index of it (-1: none found).
    std::vector<MonitorRect> monitors;
    int32_t primary = -1;
    int32_t originX = 0, originY = 0;  // the covered area's top-left on the screen
    bool hidden = false;               // the last occlusion test saw nothing of it
    HHOOK mouseHook = nullptr;
};
// The hooked flag is g_WallpaperDesktopMouse (Input_Frame.h), the timer
// g_hFrameTimer (QuillforgeM.h).
// Owner Win32; written there (its hidden flag by tests through
// Win32_SetWallpaperHidden).
extern WallpaperState g_WallpaperState;
inline void Win32_SetWallpaperHidden(bool hidden) { g_WallpaperState.hidden = hidden; }

// Before the window is made: the parent search ("Progman" sent 0x052C with
// (13, 0) and (13, 1), then the enumeration) and the monitor list.
void Wallpaper_FindParent();
void Wallpaper_BuildMonitorList();
// The area of a "-monitor" choice over the monitor list: the union for
// span, a listed number's rectangle, else the primary's (the first
// monitor's when none is primary; the primary screen's size without a list).
MonitorRect Wallpaper_ChooseArea(int32_t mode, int32_t number);
// After creation: reparented, opaque, and the desktop host repainted.
void Wallpaper_FinishEmbedding(HWND window);

BOOL Wallpaper_FindWorkerW(HWND window, LPARAM result);
BOOL Wallpaper_OcclusionProc(HWND window, LPARAM context);
// The occlusion test over the main window: true (and hidden set) when no
// part of a monitor it covers is visible. The frame step runs it through
// Run_SetOcclusionQuery.
bool Wallpaper_OcclusionTest();

// On: the hook, the hooked flag, the frame step's pacing off, the frame
// timer made and armed. Off: hook and timer gone.
void Win_HookMouseInput(bool on);
LRESULT Win_MouseHookProc(int code, WPARAM wParam, LPARAM lParam);
// The shutdown of the main window: the hook and the timer go.
void Wallpaper_Shutdown();
// Everything back to the start (tests).
void Wallpaper_ResetState();
