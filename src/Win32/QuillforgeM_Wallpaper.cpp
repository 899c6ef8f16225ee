// Live-wallpaper mode's window side: the parent search, the monitor list
// and area, the embedding, the occlusion test, the desktop mouse hook, and
// the frame timer of the hooked mode: frames run in its completion routine
// while the entry routine waits for input. Without a timer (every mode but
// that one) arming does nothing.
#include "Win32/QuillforgeM_Wallpaper.h"

#include <algorithm>

#include "Files/Base/Base_Console.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Window.h"

// Shared by the whole mode: the parent search fills host and parent for the embedding, and the
// occlusion test sets the hidden flag that the mouse hook reads.
WallpaperState g_WallpaperState;

namespace {

// The shell's message that makes it put a WorkerW behind the desktop icons.
constexpr UINT kSpawnWorkerW = 0x052C;

// One monitor part of the window for one occlusion test.
struct OcclusionEntry {
    // What is still uncovered of this part. The windows in front are cut out of it one after
    // another, and Wallpaper_OcclusionTest deletes it.
    HRGN region;
    bool visible;
};
struct OcclusionContext {
    HWND own;
    bool anyVisible;
    std::vector<OcclusionEntry> entries;
};

bool Intersects(const RECT& a, const MonitorRect& m, RECT* out)
{
    *out = {std::max(a.left, m.left), std::max(a.top, m.top), std::min(a.right, m.right), std::min(a.bottom, m.bottom)};
    return out->right > out->left && out->bottom > out->top;
}

}  // namespace

// ---- Before and after creation ----

BOOL Wallpaper_FindWorkerW(HWND window, LPARAM result)
{
    HWND* found = reinterpret_cast<HWND*>(result);
    // The window with the desktop icons is known by this child. TRUE lets the enumeration go on to
    // the next window.
    if (FindWindowExA(window, nullptr, "SHELLDLL_DefView", nullptr) == nullptr)
        return TRUE;
    g_WallpaperState.host = window;
    *found = FindWindowExA(nullptr, window, "WorkerW", nullptr);
    // The WorkerW is looked for first as a top-level window behind the icons' window, then as a
    // child inside it.
    if (*found == nullptr)
        *found = FindWindowExA(window, nullptr, "WorkerW", nullptr);
    return *found == nullptr ? TRUE : FALSE;
}

void Wallpaper_FindParent()
{
    // Cleared first, so a failed search leaves null and not the handles of an earlier one.
    g_WallpaperState.parent = nullptr;
    g_WallpaperState.host = nullptr;
    HWND progman = FindWindowA("Progman", nullptr);
    if (progman == nullptr)
        return;
    // Sent, not posted: the shell has handled both messages before the enumeration below looks for
    // the WorkerW.
    SendMessageW(progman, kSpawnWorkerW, 13, 0);
    SendMessageW(progman, kSpawnWorkerW, 13, 1);
    HWND workerW = nullptr;
    EnumWindows(Wallpaper_FindWorkerW, LPARAM(reinterpret_cast<intptr_t>(&workerW)));
    g_WallpaperState.parent = workerW;
}

void Wallpaper_BuildMonitorList()
{
    g_WallpaperState.monitors.clear();
    g_WallpaperState.primary = -1;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (!EnumDisplaySettingsW(device.DeviceName, ENUM_REGISTRY_SETTINGS, &mode) ||
            !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        // The index this monitor is about to get. Skipped devices don't count, so it fits the list
        // and not the device numbering.
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            g_WallpaperState.primary = int32_t(g_WallpaperState.monitors.size());
        const int32_t x = mode.dmPosition.x, y = mode.dmPosition.y;
        // Position and size become edges: 1920 by 1080 at (-1920, 0) is stored as {-1920, 0, 0,
        // 1080}.
        g_WallpaperState.monitors.push_back({x, y, x + int32_t(mode.dmPelsWidth), y + int32_t(mode.dmPelsHeight)});
    }
}

MonitorRect Wallpaper_ChooseArea(int32_t mode, int32_t number)
{
    const std::vector<MonitorRect>& list = g_WallpaperState.monitors;
    if (list.empty())
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (mode == MONITOR_SPAN) {
        // The box around all monitors: {0, 0, 1920, 1080} and {1920, -200, 3840, 880} give {0,
        // -200, 3840, 1080}, including corners that no monitor shows.
        MonitorRect area = list.front();
        for (const MonitorRect& m : list) {
            area.left = std::min(area.left, m.left);
            area.top = std::min(area.top, m.top);
            area.right = std::max(area.right, m.right);
            area.bottom = std::max(area.bottom, m.bottom);
        }
        return area;
    }
    if (mode == MONITOR_NUMBER && number >= 0 && size_t(number) < list.size())
        return list[size_t(number)];
    // Other modes and numbers outside the list end here: the primary monitor, or the first if none
    // was marked.
    const int32_t primary = g_WallpaperState.primary;
    return primary >= 0 && size_t(primary) < list.size() ? list[size_t(primary)] : list.front();
}

void Wallpaper_FinishEmbedding(HWND window)
{
    HWND host = g_WallpaperState.host;
    SetParent(window, g_WallpaperState.parent);
    SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    SendMessageW(host, WM_WININICHANGE, 0, 0);
    InvalidateRect(host, nullptr, TRUE);
    Run_SetOcclusionQuery(Wallpaper_OcclusionTest);
}

// ---- Occlusion ----

BOOL Wallpaper_OcclusionProc(HWND window, LPARAM context)
{
    // EnumWindows goes from the front to the back, so the windows seen before our own are those
    // that can cover it.
    OcclusionContext& c = *reinterpret_cast<OcclusionContext*>(context);
    // Everything in front of the wallpaper has been seen.
    if (window == c.own || window == g_WallpaperState.host)
        return FALSE;
    if (!IsWindowVisible(window))
        return TRUE;
    BOOL cloaked = FALSE;
    // A cloaked window passes IsWindowVisible although nothing of it is on screen.
    if (DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked) == S_OK && cloaked)
        return TRUE;
    if (DWORD(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_LAYERED) {
        BYTE alpha = 255;
        DWORD flags = 0;
        // A translucent window lets the wallpaper show through and covers nothing. If the query
        // fails, the window counts as opaque.
        if (GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) && alpha < 255)
            return TRUE;
    }
    RECT r{};
    if (!GetWindowRect(window, &r))
        return TRUE;
    HRGN cover = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    bool changed = false;
    for (OcclusionEntry& e : c.entries) {
        if (!e.visible)
            continue;
        // Of a part 0..1920 wide, a window over 0..960 leaves 960..1920; a second one over that
        // rest leaves nothing, and the part is covered.
        if (CombineRgn(e.region, e.region, cover, RGN_DIFF) == NULLREGION) {
            e.visible = false;
            changed = true;
        }
    }
    DeleteObject(cover);
    if (changed) {
        c.anyVisible = false;
        for (const OcclusionEntry& e : c.entries)
            c.anyVisible = c.anyVisible || e.visible;
    }
    // FALSE ends the enumeration early once no part is left to see.
    return c.anyVisible ? TRUE : FALSE;
}

bool Wallpaper_OcclusionTest()
{
    // anyVisible starts true, so a window that overlaps no listed monitor counts as shown.
    OcclusionContext c{Win_GetMainWindow(), true, {}};
    RECT window{};
    if (c.own == nullptr || !GetWindowRect(c.own, &window))
        return g_WallpaperState.hidden = false;
    for (const MonitorRect& m : g_WallpaperState.monitors) {
        RECT part;
        if (Intersects(window, m, &part))
            c.entries.push_back({CreateRectRgn(part.left, part.top, part.right, part.bottom), true});
    }
    EnumWindows(Wallpaper_OcclusionProc, LPARAM(reinterpret_cast<intptr_t>(&c)));
    for (const OcclusionEntry& e : c.entries)
        DeleteObject(e.region);
    g_WallpaperState.hidden = !c.anyVisible;
    return g_WallpaperState.hidden;
}

// ---- The desktop mouse ----

void Win_HookMouseInput(bool on)
{
    if (on) {
        if (g_WallpaperState.mouseHook != nullptr)
            return;
        g_OutputConsole.Output("#######!!!!!####### Hooking Mouse Input\n");
        g_WallpaperState.mouseHook = SetWindowsHookExW(WH_MOUSE_LL, Win_MouseHookProc, nullptr, 0);
        Input_SetWallpaperDesktopMouse(true);
        Run_SetFrameWait(false);
        g_hFrameTimer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        Win_ArmFrameTimer();
        return;
    }
    if (g_WallpaperState.mouseHook == nullptr)
        return;
    UnhookWindowsHookEx(g_WallpaperState.mouseHook);
    if (g_hFrameTimer != nullptr)
        CloseHandle(g_hFrameTimer);
    // Null also stops the re-arming if the hook is turned off during a frame that
    // Win_FrameTimerApc runs.
    g_hFrameTimer = nullptr;
    g_WallpaperState.mouseHook = nullptr;
    Input_SetWallpaperDesktopMouse(false);
}

LRESULT Win_MouseHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    HWND window = Win_GetMainWindow();
    if (!g_WallpaperState.hidden && code == HC_ACTION && window != nullptr && lParam != 0) {
        const auto* record = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        // Relative to the origin, in 16 bits as mouse messages pack it: origin (-1920, 0) and
        // point (-1820, 50) give 100 and 50, packed as 0x00320064.
        const uint32_t x = uint32_t(record->pt.x - g_WallpaperState.originX) & 0xFFFF;
        const uint32_t y = uint32_t(record->pt.y - g_WallpaperState.originY) & 0xFFFF;
        Win_WindowProc(window, UINT(wParam), 0, LPARAM(x | (y << 16)));
    }
    // Passed on in every case, so the desktop still gets its mouse input.
    return CallNextHookEx(g_WallpaperState.mouseHook, code, wParam, lParam);
}

void Wallpaper_Shutdown()
{
    if (g_WallpaperState.mouseHook == nullptr)
        return;
    if (g_hFrameTimer != nullptr)
        CloseHandle(g_hFrameTimer);
    g_hFrameTimer = nullptr;
    UnhookWindowsHookEx(g_WallpaperState.mouseHook);
    g_WallpaperState.mouseHook = nullptr;
    Input_SetWallpaperDesktopMouse(false);
}

void Wallpaper_ResetState()
{
    // Must come first: overwriting the state would lose the hook's handle and leave the hook
    // installed.
    Wallpaper_Shutdown();
    g_WallpaperState = WallpaperState{};
}

// ---- The frame timer ----

void Win_ArmFrameTimer()
{
    if (g_hFrameTimer == nullptr)
        return;
    int64_t rate = int64_t(g_MainFrameClock.GetFps());
    if (rate <= 0)
        rate = 60;  // a clock without a rate yet: the default frame rate
    LARGE_INTEGER due;
    // Negative means relative to now, in units of 100 ns: at 60 frames per second -166666, about
    // 16.7 ms.
    due.QuadPart = -(10000000 / rate);
    // Period 0 fires once. The routine runs on this thread, and only while it is in an alertable
    // wait.
    if (!SetWaitableTimer(g_hFrameTimer, &due, 0, Win_FrameTimerApc, nullptr, FALSE))
        g_OutputConsole.Output("Unable to setup timer %08x\n", GetLastError());
}

void Win_FrameTimerApc(void*, DWORD, DWORD)
{
    Run_MainLoopStep();
    // Armed after the step, so a slow frame delays the next one and frames don't pile up.
    Win_ArmFrameTimer();
}
