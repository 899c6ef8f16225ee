// The window record and the main window's placement on the desktop:
// the shared runner block and its defaults, position, centring, full screen
// and borderless restyling, the border, minimising, the size limits and the
// monitors, with the keep-on-a-monitor step of a windowed display reset.
// Size and full-screen changes themselves are carried out by the display
// reset, which these routines request. Main thread only.
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"

#include <cstddef>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/User_Display.h"
#include "Shim/User/User_Window.h"

namespace {

constexpr SharedRunnerBlock DefaultBlock()
{
    SharedRunnerBlock block{};
    block.backBufferWidth = 640;
    block.backBufferHeight = 480;
    block.windowWidth = 640;
    block.windowHeight = 480;
    block.windowedWidth = -1;
    block.windowedHeight = -1;
    block.minWidth = block.maxWidth = block.minHeight = block.maxHeight = -1;
    block.hasFocus = 1;
    return block;
}

constexpr GRWindowState DefaultWindow()
{
    GRWindowState window{};
    window.fullscreenStyle = GR_STYLE_FULLSCREEN;
    window.borderlessStyle = GR_STYLE_BORDERLESS;
    window.pendingCanvasWidth = -1;
    window.pendingCanvasHeight = -1;
    return window;
}

// Constant-initialised, so the record is valid before any constructor runs.
constinit SharedRunnerBlock s_defaultBlock = DefaultBlock();

HWND MainWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

}  // namespace

constinit SharedRunnerBlock* g_pSharedRunnerBlock = &s_defaultBlock;
constinit bool g_SharedRunnerBlockOwnWindow = true;
constinit GRWindowState g_GRWindow = DefaultWindow();
constinit IOMouseLock g_IOMouseLock = {};

// Every field where the other runner reads it (the header pins three).
static_assert(offsetof(SharedRunnerBlock, backBufferWidth) == 0 && offsetof(SharedRunnerBlock, backBufferHeight) == 4 &&
              offsetof(SharedRunnerBlock, windowWidth) == 8 && offsetof(SharedRunnerBlock, windowHeight) == 12 &&
              offsetof(SharedRunnerBlock, windowX) == 16 && offsetof(SharedRunnerBlock, windowY) == 20 &&
              offsetof(SharedRunnerBlock, windowedWidth) == 24 && offsetof(SharedRunnerBlock, windowedHeight) == 28 &&
              offsetof(SharedRunnerBlock, createStyle) == 32 && offsetof(SharedRunnerBlock, currentStyle) == 36 &&
              offsetof(SharedRunnerBlock, borderlessStyle) == 40 && offsetof(SharedRunnerBlock, windowedStyle) == 44 &&
              offsetof(SharedRunnerBlock, minWidth) == 48 && offsetof(SharedRunnerBlock, maxWidth) == 52 &&
              offsetof(SharedRunnerBlock, minHeight) == 56 && offsetof(SharedRunnerBlock, maxHeight) == 60 &&
              offsetof(SharedRunnerBlock, fullscreen) == 65 && offsetof(SharedRunnerBlock, fullscreenApplied) == 66 &&
              offsetof(SharedRunnerBlock, borderlessFullscreen) == 67 && offsetof(SharedRunnerBlock, reserved0) == 68 &&
              offsetof(SharedRunnerBlock, childThreadId) == 80 && offsetof(SharedRunnerBlock, reserved1) == 84 &&
              offsetof(SharedRunnerBlock, presentCount) == 88,
              "shared runner block layout");

void SharedRunnerBlock_SetDefaults(SharedRunnerBlock& block) { block = DefaultBlock(); }

void GR_Window_ResetState()
{
    SharedRunnerBlock_SetDefaults(s_defaultBlock);
    g_pSharedRunnerBlock = &s_defaultBlock;
    g_SharedRunnerBlockOwnWindow = true;
    g_GRWindow = DefaultWindow();
    g_DisplayResetPending = 0;
    GR_Window_SetCaption(nullptr);
}

bool GR_Window_GetFullscreen() { return g_pSharedRunnerBlock->fullscreen != 0; }
bool GR_Window_GetBorderlessFullscreen() { return g_pSharedRunnerBlock->borderlessFullscreen != 0; }

void GR_Window_RequestDisplayReset()
{
    g_DisplayResetPending = 1;
}

// ---- Sizes ----

int32_t GR_Window_GetWidth()
{
    RECT client{};
    if (!GetClientRect(MainWindow(), &client)) {
        g_OutputConsole.Output("GetClientRect failed (%d)\n", int(GetLastError()));
        return 0;
    }
    return client.right - client.left;
}

int32_t GR_Window_GetHeight()
{
    RECT client{};
    if (!GetClientRect(MainWindow(), &client))
        return 0;
    return client.bottom - client.top;
}

void GR_Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    HWND window = MainWindow();
    RECT client{};
    if (window && !GetClientRect(window, &client)) {
        g_OutputConsole.Output("GetClientRect failed (%d)\n", int(GetLastError()));
        GetClientRect(window, &client);
    }
    if (client.right - client.left == width && client.bottom - client.top == height)
        return;
    g_SizeSetByScript = true;
    g_PendingWidth = width;
    g_PendingHeight = height;
    if (!GR_Window_GetFullscreen()) {
        g_DisplayResetPending = 1;
        GR_Display_ApplyWindowSize();
    }
}

namespace {

bool Bordered() { return g_GRWindow.currentStyle == g_GRWindow.windowedStyle; }

// The frame around the client area: the border width and the offset of the
// client's top below the window's top (the caption counts only with the
// bordered style, or always when asked).
struct FrameSizes {
    RECT outer;
    int32_t clientWidth, clientHeight;
    int32_t border, top;
};

bool Frame_Read(HWND window, bool withCaption, FrameSizes& f)
{
    RECT client{};
    if (!GetWindowRect(window, &f.outer) || !GetClientRect(window, &client))
        return false;
    f.clientWidth = client.right - client.left;
    f.clientHeight = client.bottom - client.top;
    const int32_t width = f.outer.right - f.outer.left, height = f.outer.bottom - f.outer.top;
    const int32_t title = (withCaption || Bordered()) ? GetSystemMetrics(SM_CYCAPTION) : 0;
    f.border = (width - f.clientWidth) / 2;
    f.top = (height - f.clientHeight - title) / 2 + title;
    return true;
}

// Applies a style to the window with the rectangle the client keeps: a
// borderless style keeps the client where it is on the screen, any other
// wraps the client (or, given, the restore size) at the window's top-left.
void Window_Restyle(uint32_t style, int32_t restoreWidth, int32_t restoreHeight)
{
    HWND window = MainWindow();
    FrameSizes f{};
    if (!window || !Frame_Read(window, true, f))
        return;
    RECT r;
    if (style == g_GRWindow.borderlessStyle) {
        const int32_t x = f.outer.left + f.border, y = f.outer.top + f.top;
        r = {x, y, x + f.clientWidth, y + f.clientHeight};
    } else {
        const int32_t w = restoreWidth > 0 ? restoreWidth : f.clientWidth;
        const int32_t h = restoreHeight > 0 ? restoreHeight : f.clientHeight;
        r = {0, 0, w, h};
        AdjustWindowRectEx(&r, style, FALSE, 0);
        r = {f.outer.left, f.outer.top, f.outer.left + (r.right - r.left), f.outer.top + (r.bottom - r.top)};
    }
    GR_Window_RequestDisplayReset();
    ShimWindow_SetStyle(window, style | WS_VISIBLE);
    SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER);
}

}  // namespace

int32_t GR_Window_GetX()
{
    POINT p{0, 0};
    ClientToScreen(MainWindow(), &p);
    return p.x;
}

int32_t GR_Window_GetY()
{
    POINT p{0, 0};
    ClientToScreen(MainWindow(), &p);
    return p.y;
}

void GR_Window_SetPosition(int32_t x, int32_t y)
{
    HWND window = MainWindow();
    FrameSizes f{};
    if (GR_Window_GetFullscreen() || g_Wallpaper || !window || !Frame_Read(window, false, f))
        return;
    const int32_t left = x - f.border, top = y - f.top;
    if (g_DisplayResetPending == 0) {
        SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        g_RequestedWindowX = left;
        g_RequestedWindowY = top;
    }
}

void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(width, height);
}

void GR_Window_Center()
{
    HWND window = MainWindow();
    if (GR_Window_GetFullscreen() || !window)
        return;
    RECT outer{};
    if (!GetWindowRect(window, &outer) || g_Wallpaper)
        return;
    const int32_t width = outer.right - outer.left, height = outer.bottom - outer.top;
    SetWindowPos(window, nullptr, (g_ActualDisplayWidth - width) / 2, (g_ActualDisplayHeight - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The reset would undo the move: it centres the window on its monitor instead.
    if (g_DisplayResetPending != 0)
        g_WindowResizePending = true;
}

void GR_Window_SetFullscreen(bool fullscreen)
{
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if ((block.fullscreen != 0) == fullscreen)
        return;
    if (fullscreen) {
        g_FullscreenRestoreWidth = g_BackBufferWidth;
        g_FullscreenRestoreHeight = g_BackBufferHeight;
    }
    block.fullscreen = fullscreen ? 1 : 0;
    if (!block.borderlessFullscreen) {
        GR_Window_RequestDisplayReset();
        return;
    }
    // Borderless: a window of the monitor's size, restyled now.
    if (fullscreen)
        Window_Restyle(g_GRWindow.borderlessStyle, 0, 0);
    else
        Window_Restyle(g_GRWindow.currentStyle, g_FullscreenRestoreWidth, g_FullscreenRestoreHeight);
}

void GR_Window_EnableBorderlessFullscreen(bool on) { g_pSharedRunnerBlock->borderlessFullscreen = on ? 1 : 0; }

void GR_Window_SetShowBorder(bool show)
{
    const uint32_t wanted = show ? g_GRWindow.windowedStyle : g_GRWindow.borderlessStyle;
    if (wanted == g_GRWindow.currentStyle)
        return;
    g_GRWindow.currentStyle = wanted;
    g_pSharedRunnerBlock->currentStyle = wanted;
    // In full screen the style waits for the way back.
    if (GR_Window_GetFullscreen())
        return;
    Window_Restyle(wanted, 0, 0);
}

bool GR_Window_GetShowBorder() { return Bordered(); }

void GR_Window_Minimise() { ShowWindow(MainWindow(), SW_MINIMIZE); }
void GR_Window_Restore() { ShowWindow(MainWindow(), SW_RESTORE); }

void GR_Window_SetMinWidth(int32_t width) { g_pSharedRunnerBlock->minWidth = width; }
void GR_Window_SetMaxWidth(int32_t width) { g_pSharedRunnerBlock->maxWidth = width; }
void GR_Window_SetMinHeight(int32_t height) { g_pSharedRunnerBlock->minHeight = height; }
void GR_Window_SetMaxHeight(int32_t height) { g_pSharedRunnerBlock->maxHeight = height; }

// ---- Monitors ----

namespace {

// Each display attached to the desktop whose settings can be read, in
// device order; false past the last.
bool Monitor_Read(DWORD& device, RECT& r)
{
    for (;; ++device) {
        DISPLAY_DEVICEA dd{};
        dd.cb = sizeof dd;
        if (!EnumDisplayDevicesA(nullptr, device, &dd, 0))
            return false;
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (!(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
            !EnumDisplaySettingsA(dd.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            continue;
        r = {mode.dmPosition.x, mode.dmPosition.y, LONG(mode.dmPosition.x + LONG(mode.dmPelsWidth)),
             LONG(mode.dmPosition.y + LONG(mode.dmPelsHeight))};
        ++device;
        return true;
    }
}

}  // namespace

int32_t GR_Display_GetMonitors(double x1, double y1, double x2, double y2, double** monitors)
{
    *monitors = nullptr;
    int32_t count = 0;
    RECT r;
    for (DWORD device = 0; Monitor_Read(device, r);)
        ++count;
    if (count == 0)
        return 0;
    auto* block = static_cast<double*>(MEM_ALLOC(sizeof(double) * 8 * size_t(count)));
    int32_t i = 0;
    for (DWORD device = 0; i < count && Monitor_Read(device, r); ++i) {
        double* m = block + 8 * i;
        m[4] = r.left;
        m[5] = r.top;
        m[6] = r.right;
        m[7] = r.bottom;
        if (x2 > m[4] && x1 < m[6] && y2 > m[5] && y1 < m[7]) {
            m[0] = std::max(x1, m[4]);
            m[1] = std::max(y1, m[5]);
            m[2] = std::min(x2, m[6]);
            m[3] = std::min(y2, m[7]);
        }
    }
    *monitors = block;
    return i;
}

int32_t GR_Display_PickMonitor(double x, double y, double width, double height, const double* monitors,
                               int32_t count, bool nearest)
{
    const double right = x + width, bottom = y + height;
    int32_t best = -1;
    double bestArea = -1.0;
    for (int32_t i = 0; i < count; ++i) {
        const double* m = monitors + 8 * i;
        // Touching edges count as overlap (an area of 0 still wins over none).
        if (right < m[4] || x > m[6] || bottom < m[5] || y > m[7])
            continue;
        const double area = (std::min(right, m[6]) - std::max(x, m[4])) * (std::min(bottom, m[7]) - std::max(y, m[5]));
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0 || !nearest)
        return best;
    double bestDistance = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double* m = monitors + 8 * i;
        const double dx = std::max({0.0, m[4] - right, x - m[6]});
        const double dy = std::max({0.0, m[5] - bottom, y - m[7]});
        const double distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void GR_Window_KeepOnMonitor()
{
    const int32_t x = GR_Window_GetX(), y = GR_Window_GetY();
    const int32_t w = g_pSharedRunnerBlock->backBufferWidth, h = g_pSharedRunnerBlock->backBufferHeight;
    double* monitors = nullptr;
    const int32_t count = GR_Display_GetMonitors(x, y, double(x) + w, double(y) + h, &monitors);
    if (count == 0)
        return;
    if (GR_Display_PickMonitor(x, y, w, h, monitors, count, false) < 0) {
        const double* m = monitors + 8 * GR_Display_PickMonitor(x, y, w, h, monitors, count, true);
        int32_t nx = x, ny = y;
        if (x + w < m[4])
            nx = int32_t(m[4]);
        else if (x > m[6])
            nx = int32_t(m[6]) - w;
        if (y + h < m[5])
            ny = int32_t(m[5]);
        else if (y > m[7])
            ny = int32_t(m[7]) - h;
        GR_Window_SetPosition(nx, ny);
        GR_Window_SetSize(w, h);
    }
    MEM_FREE(monitors);
}

bool Win_IsForeground()
{
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    return window != nullptr && GetForegroundWindow() == window;
}
