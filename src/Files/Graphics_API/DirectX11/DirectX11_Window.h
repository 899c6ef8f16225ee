// The device layer's window record: the shared runner block (the live
// window and display record, shared with a child runner started by
// game_change), the style words, the game size and the cursor table, the
// display-reset and canvas-size requests the window procedure makes, and
// the window's placement on the desktop. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// 136 bytes, little-endian, shared between a parent runner and its child.
struct SharedRunnerBlock {
    int32_t backBufferWidth;   // 0
    int32_t backBufferHeight;  // 4
    int32_t windowWidth;       // 8: at creation the outer size
    int32_t windowHeight;      // 12
    int32_t windowX;           // 16
    int32_t windowY;           // 20
    int32_t windowedWidth;     // 24: restored when leaving fullscreen
    int32_t windowedHeight;    // 28
    uint32_t createStyle;      // 32
    uint32_t currentStyle;     // 36
    uint32_t borderlessStyle;  // 40
    uint32_t windowedStyle;    // 44
    int32_t minWidth;          // 48: 0 or less = none
    int32_t maxWidth;          // 52
    int32_t minHeight;         // 56
    int32_t maxHeight;         // 60
    uint8_t hasFocus;          // 64
    uint8_t fullscreen;        // 65: wanted
    uint8_t fullscreenApplied; // 66: in effect
    uint8_t borderlessFullscreen;  // 67
    uint32_t reserved0;        // 68
    uint64_t windowHandle;     // 72
    uint32_t childThreadId;    // 80
    uint32_t reserved1;        // 84
    int32_t presentCount;      // 88
    uint8_t placement[44];     // 92: the window placement record
};
static_assert(sizeof(SharedRunnerBlock) == 136, "the shared runner block is 136 bytes");
static_assert(offsetof(SharedRunnerBlock, hasFocus) == 64, "shared runner block layout");
static_assert(offsetof(SharedRunnerBlock, windowHandle) == 72, "shared runner block layout");
static_assert(offsetof(SharedRunnerBlock, placement) == 92, "shared runner block layout");

// The block in use: the private default record until a shared one is
// mapped. Never null.
// Owner Graphics_API; other modules write them only through
// SharedRunnerBlock_Install (game_change).
extern SharedRunnerBlock* g_pSharedRunnerBlock;
// False in a child runner, which creates its window from the block.
extern bool g_SharedRunnerBlockOwnWindow;
inline void SharedRunnerBlock_Install(SharedRunnerBlock* block, bool ownWindow)
{
    g_pSharedRunnerBlock = block;
    g_SharedRunnerBlockOwnWindow = ownWindow;
}
// Fields of the block in use (tests; the runner writes them where it
// makes, sizes and focuses the window).
inline void SharedRunnerBlock_SetBackBufferSize(int32_t width, int32_t height)
{
    g_pSharedRunnerBlock->backBufferWidth = width;
    g_pSharedRunnerBlock->backBufferHeight = height;
}
inline void SharedRunnerBlock_SetWindowedSize(int32_t width, int32_t height)
{
    g_pSharedRunnerBlock->windowedWidth = width;
    g_pSharedRunnerBlock->windowedHeight = height;
}
// 0 or less: no limit.
inline void SharedRunnerBlock_SetSizeLimits(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight)
{
    g_pSharedRunnerBlock->minWidth = minWidth;
    g_pSharedRunnerBlock->maxWidth = maxWidth;
    g_pSharedRunnerBlock->minHeight = minHeight;
    g_pSharedRunnerBlock->maxHeight = maxHeight;
}
// Wanted, not in effect (fullscreenApplied is left as it is).
inline void SharedRunnerBlock_SetFullscreen(bool on) { g_pSharedRunnerBlock->fullscreen = on ? 1 : 0; }
inline void SharedRunnerBlock_SetBorderlessFullscreen(bool on) { g_pSharedRunnerBlock->borderlessFullscreen = on ? 1 : 0; }
inline void SharedRunnerBlock_SetFocus(bool on) { g_pSharedRunnerBlock->hasFocus = on ? 1 : 0; }
// The defaults of a new block.
void SharedRunnerBlock_SetDefaults(SharedRunnerBlock& block);

constexpr uint32_t GR_STYLE_BORDERLESS = 0x80080000u;  // popup and system menu
constexpr uint32_t GR_STYLE_FULLSCREEN = 0x80000000u;  // popup
constexpr uint32_t GR_STYLE_SIZEABLE = 0x00CF0000u;    // the overlapped window
constexpr uint32_t GR_STYLE_FIXED = 0x00CA0000u;       // caption, system menu, minimise box

constexpr int32_t GR_CURSOR_TABLE_SIZE = 16;

struct GRWindowState {
    void* mainWindow;  // the window handle, null until created
    uint32_t windowedStyle;
    uint32_t borderlessStyle;
    uint32_t fullscreenStyle;
    uint32_t currentStyle;
    int32_t gameWidth, gameHeight;
    void* bigIcon;
    void* smallIcon;
    void* cursorTable[GR_CURSOR_TABLE_SIZE];
    void* currentCursor;
    int32_t pendingCanvasWidth, pendingCanvasHeight;  // -1, -1 when minimised
    bool programResize;  // set while the program itself resizes the window
    bool mouseLocked;    // the mouse is held at the window centre
};
// Owner Graphics_API; other modules write it only through the setters
// below (the main window's making and sizing in Win32, the cursor and mouse
// lock switches in Graphics, the program-resize flag in tests).
extern GRWindowState g_GRWindow;
inline void GR_Window_SetMainWindow(void* window) { g_GRWindow.mainWindow = window; }
inline void GR_Window_SetStyles(uint32_t windowed, uint32_t borderless, uint32_t fullscreen, uint32_t current)
{
    g_GRWindow.windowedStyle = windowed;
    g_GRWindow.borderlessStyle = borderless;
    g_GRWindow.fullscreenStyle = fullscreen;
    g_GRWindow.currentStyle = current;
}
inline void GR_Window_SetGameSize(int32_t width, int32_t height)
{
    g_GRWindow.gameWidth = width;
    g_GRWindow.gameHeight = height;
}
// -1, -1 when minimised.
inline void GR_Window_SetPendingCanvas(int32_t width, int32_t height)
{
    g_GRWindow.pendingCanvasWidth = width;
    g_GRWindow.pendingCanvasHeight = height;
}
inline void GR_Window_SetIcons(void* bigIcon, void* smallIcon)
{
    g_GRWindow.bigIcon = bigIcon;
    g_GRWindow.smallIcon = smallIcon;
}
inline void GR_Window_SetCursorEntry(int32_t entry, void* cursor) { g_GRWindow.cursorTable[entry] = cursor; }
inline void GR_Window_SetCurrentCursor(void* cursor) { g_GRWindow.currentCursor = cursor; }
inline void GR_Window_SetMouseLockedFlag(bool locked) { g_GRWindow.mouseLocked = locked; }
inline void GR_Window_SetProgramResize(bool on) { g_GRWindow.programResize = on; }

// Mouse lock, which the window switches and the input commit counts down
// (window_mouse_set_locked sets the count to 10 on every switch):
// frames still reported as zero movement, this frame's movement and the
// position it was measured from.
struct IOMouseLock {
    int32_t settleFrames;
    int32_t deltaX, deltaY;
    int32_t previousX, previousY;
};
// Owner Graphics_API; other modules write it only through
// GR_MouseLock_Set (the input commit) and GR_MouseLock_Settle (the window's
// lock switch).
extern IOMouseLock g_IOMouseLock;
inline void GR_MouseLock_Set(const IOMouseLock& lock) { g_IOMouseLock = lock; }
inline void GR_MouseLock_Settle(int32_t frames) { g_IOMouseLock.settleFrames = frames; }
// Back to the state before any window was made (the block's defaults, an
// empty caption).
void GR_Window_ResetState();

bool GR_Window_GetFullscreen();
bool GR_Window_GetBorderlessFullscreen();
void GR_Window_RequestDisplayReset();

// Client-area size of the main window (0 without one).
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
// Asks for the client size: the display reset (or, windowed, at once the
// window) applies it; nothing for 0 or less or the size it has.
void GR_Window_SetSize(int32_t width, int32_t height);

// ---- Placement on the desktop ----
// Screen position of the client area's top-left corner.
int32_t GR_Window_GetX();
int32_t GR_Window_GetY();
// Moves the client area's top-left there (at once, or by the pending
// reset); nothing in full screen or live-wallpaper mode.
void GR_Window_SetPosition(int32_t x, int32_t y);
void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
// Centres the window on the display; nothing in full screen.
void GR_Window_Center();
// Nothing when unchanged. Entering remembers the back-buffer size for the
// way back. Exclusive full screen is left to the display reset; borderless
// full screen restyles the window at once.
void GR_Window_SetFullscreen(bool fullscreen);
void GR_Window_EnableBorderlessFullscreen(bool on);
// The bordered or the borderless style for the windowed window; in full
// screen it is only remembered.
void GR_Window_SetShowBorder(bool show);
bool GR_Window_GetShowBorder();
void GR_Window_Minimise();
void GR_Window_Restore();
// Size limits the window procedure applies to user resizes (0 or less: none).
void GR_Window_SetMinWidth(int32_t width);
void GR_Window_SetMaxWidth(int32_t width);
void GR_Window_SetMinHeight(int32_t height);
void GR_Window_SetMaxHeight(int32_t height);
// The monitors attached to the desktop, in device order: a new block of 8
// doubles each (freed by the caller through the memory manager), doubles
// 4 to 7 the monitor's left, top, right, bottom and 0 to 3 its intersection
// with (x1, y1, x2, y2), or 0 when they do not overlap. Null and 0 for none.
int32_t GR_Display_GetMonitors(double x1, double y1, double x2, double y2, double** monitors);
// The monitor of the list overlapping the rectangle most (touching counts;
// the first wins ties); with none, the nearest when asked, else -1.
int32_t GR_Display_PickMonitor(double x, double y, double width, double height, const double* monitors,
                               int32_t count, bool nearest);
// After a windowed display reset: a window off every monitor comes back to
// the nearest one's edge.
void GR_Window_KeepOnMonitor();

// True when the game window is the foreground window (window_has_focus).
bool Win_IsForeground();
