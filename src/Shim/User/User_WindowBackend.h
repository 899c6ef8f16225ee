// The contract between the window front end (User_Window.cpp,
// User_WindowMessages.cpp) and the window back ends in sdl/ and null/.
// Back ends report what the desktop did through the ShimWindow_On* entry
// points, which queue the messages Windows would send, in its order.
// Internal to Shim/User.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Shim/User/User_Backend.h"
#include "Shim/User/User_Window.h"

struct UserWindowBackend;

struct ShimWindowClass {
    std::u16string name;
    WNDCLASSEXW info;  // lpszClassName/lpszMenuName are not kept
    ATOM atom;
};

// A live top-level window. The front end keeps the Win32 view (outer
// rectangle in screen pixels, client size); the back end mirrors it.
struct ShimWindow : HWND__ {
    ShimWindowClass* windowClass;
    WNDPROC procedure;
    DWORD style;
    DWORD exStyle;
    RECT rect;  // outer, screen coordinates
    int clientWidth;
    int clientHeight;
    std::u16string text;
    HWND parent;
    bool visible;
    bool minimized;
    bool maximized;
    bool cloaked;
    bool transitionsDisabled;
    // SetLayeredWindowAttributes, once called.
    bool layeredSet = false;
    DWORD layeredKey = 0;
    BYTE layeredAlpha = 255;
    DWORD layeredFlags = 0;
    RECT normalRect;  // the outer rectangle to restore to
    const UserWindowBackend* backend;
    void* native;  // the back end's own record
};

struct UserWindowBackend {
    const char* name;
    // True when windows can be made here; otherwise why not goes into why.
    bool (*probe)(char* why, size_t whySize);
    // Makes the back end's window for w (its rectangle, style and text are
    // set); false with why when it cannot.
    bool (*create)(ShimWindow& w, char* why, size_t whySize);
    void (*destroy)(ShimWindow& w);
    // Applies w.visible/minimized/maximized; command is the ShowWindow one.
    void (*show)(ShimWindow& w, int command);
    // Applies w.rect, the client size and the style.
    void (*place)(ShimWindow& w);
    void (*setText)(ShimWindow& w);
    // The pointer shape (an index of the shim's cursor table, -1 none).
    void (*setCursor)(int cursor);
    void (*capture)(ShimWindow* w);  // null releases
    void (*raise)(ShimWindow& w);
    void (*attribute)(ShimWindow& w, DWORD attribute, BOOL value);
    // Hands the desktop's pending events to the ShimWindow_On* entry points.
    void (*pump)();
    // Waits up to timeoutMs for an event; false when none can ever come.
    bool (*wait)(int timeoutMs);
    // Display index (0 the primary): its bounds and work area on the
    // desktop and its refresh rate (Hz, 0 when unknown); false past the last.
    bool (*display)(int index, RECT& bounds, RECT& work, int& refreshHz);
    // The pointer on the desktop (screen pixels).
    bool (*getCursorPos)(POINT& point);
    void (*setCursorPos)(int x, int y);
    // Text input for the window on or off; with on, rect (client
    // coordinates, may be null) is where the candidate list goes.
    void (*textInput)(ShimWindow* w, bool on, const RECT* rect);
};

// Owner Shim.User; written only there.
extern const UserWindowBackend g_UserWindowBackendSdl;
extern const UserWindowBackend g_UserWindowBackendNull;

// The live window behind a handle, or null.
ShimWindow* ShimWindow_Find(HWND window);
// ShowWindow for a window of ours (the dialogs' ShowWindow hands over).
BOOL ShimWindow_Show(ShimWindow& w, int command);
// The cursor table index of an IDC_* handle, -1 for null.
int ShimWindow_CursorIndex(HCURSOR cursor);
// The back end whose desktop the display queries read: the first live
// window's, else the one a new window would use. Allocates nothing while a
// window lives (the present asks every frame).
const UserWindowBackend* ShimWindow_DisplayBackend();
// Displays the shim reports at most.
constexpr int kShimMaxDisplays = 16;

// ---- What the desktop did (called by back ends; main thread) ----
void ShimWindow_OnFocus(ShimWindow& w, bool gained);
// The client area now has this size (pixels).
void ShimWindow_OnResized(ShimWindow& w, int clientWidth, int clientHeight);
// The client area's top-left corner is now at this screen point.
void ShimWindow_OnMoved(ShimWindow& w, int clientX, int clientY);
void ShimWindow_OnMinimized(ShimWindow& w);
void ShimWindow_OnMaximized(ShimWindow& w);
void ShimWindow_OnRestored(ShimWindow& w);
void ShimWindow_OnClose(ShimWindow& w);
// A physical key: its virtual key (the generic code for Shift, Ctrl and
// Alt), set-1 scan code and extended flag. A down of a key already down is
// an auto-repeat.
void ShimWindow_OnKey(ShimWindow& w, UINT virtualKey, UINT scanCode, bool extended, bool down);
// Typed text in UTF-8: one WM_CHAR per UTF-16 unit. Dropped while Alt is
// held without Ctrl (Windows sends those keys as system keys instead).
void ShimWindow_OnText(ShimWindow& w, const char* utf8);
// Client coordinates.
void ShimWindow_OnMouseMove(ShimWindow& w, int x, int y);
// button 1 left, 2 right, 3 middle, 4 and 5 the X buttons.
void ShimWindow_OnButton(ShimWindow& w, int button, bool down, int x, int y);
// Wheel steps in WHEEL_DELTA units (positive: away from the user, or
// right), at client point x, y.
void ShimWindow_OnWheel(ShimWindow& w, int deltaY, int deltaX, int x, int y);
// A touch contact: kind 0 down, 1 moved, 2 up; the system's contact id and
// the client point.
void ShimWindow_OnPointer(ShimWindow& w, int kind, int id, int x, int y);
// A game controller or joystick came or went: WM_DEVICECHANGE with
// DBT_DEVNODES_CHANGED.
void ShimWindow_OnDeviceChange(ShimWindow& w);
// Forgets the physical key and button state (tests; a back end that lost
// its keyboard).
void ShimWindow_ResetInput();

// The program's windows without a parent, front to back (the first made
// first); allocates nothing.
size_t ShimWindow_TopLevel(HWND* out, size_t capacity);
// The desktop side (User_Desktop.cpp): a desktop window's rectangle,
// visibility and the rest for the window calls that take any handle; false
// for a handle that names none.
struct ShimDesktopInfo {
    RECT rect;
    bool visible;
    bool cloaked;
    bool layered;
    int alpha;  // -1: not readable
};
bool ShimDesktop_Info(HWND window, ShimDesktopInfo* info);
// A message to a desktop window (recorded; answers 0).
bool ShimDesktop_Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The pointer on the desktop and its buttons (bit 0 left, 1 right, 2
// middle, 3 and 4 the X buttons), polled by a back end while a mouse hook
// is installed: the hooks see moves and button changes.
bool ShimDesktop_MouseHooked();
void ShimDesktop_PointerState(int x, int y, uint32_t buttons);
void ShimDesktop_Reset();
// The SDL back end's desktop on X11: every top-level window front to back
// (the program's own frame as the marker); false elsewhere.
struct ShimDesktopWindow;
bool ShimDesktopSdl_TopLevel(std::vector<ShimDesktopWindow>& out);

// The first top-level window the program made and still has (its main
// window), or null.
ShimWindow* ShimWindow_Main();
// The desktop asked the program to quit (a quit signal, SDL_QUIT): WM_CLOSE
// for the main window, WM_QUIT while there is none; once per process.
void ShimWindow_RequestClose();
// The pump's half of the quit signals (User_Signals.cpp).
void ShimWindow_DeliverQuitSignal();

// ---- Internal to the front end ----
// The back ends of the live windows, each once, for the pump: fills out
// (room for every back end) and answers how many. Allocates nothing: the
// pump runs several times a frame.
constexpr size_t kShimWindowBackendCount = 2;
size_t ShimWindow_LiveBackends(const UserWindowBackend* out[kShimWindowBackendCount]);
void ShimWindow_QueueRemoveWindow(HWND window);
void ShimWindow_QueueClear();
void ShimWindowNull_ResetRecord();
void ShimWindow_KeyStateReset();
