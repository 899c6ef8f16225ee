// The desktop around the program's windows: the shell's top-level windows
// and their enumeration, reparenting and layered attributes, rectangle
// regions, low-level mouse hooks, and the display devices in wide form.
//
// Desktop windows that are not the program's exist only as far as the back
// end knows them: the headless back end's are scripted by tests
// (null/User_DesktopNull.h), the SDL one has no shell windows, so "Progman"
// is never found there. EnumWindows lists top-level windows front to back:
// the program's own (those without a parent), then the desktop's.
// Main thread only.
#pragma once

#include "Shim/User/User_Display.h"
#include "Shim/User/User_Window.h"

using COLORREF = DWORD;
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);

// ---- Finding and enumerating windows ----
// The first top-level window of the class (window name null: any name).
HWND FindWindowA(const char* className, const char* windowName);
// parent null: the top-level windows after childAfter (null: from the
// front); else the parent's children after childAfter.
HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName);
// Front to back until the callback answers FALSE; FALSE then.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);

// ---- Embedding ----
// The previous parent (null: none, or failure for a dead handle).
HWND SetParent(HWND child, HWND parent);
constexpr DWORD LWA_COLORKEY = 0x1;
constexpr DWORD LWA_ALPHA = 0x2;
// For WS_EX_LAYERED windows only (FALSE otherwise).
BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
// FALSE for a window whose attributes were never set (or not layered).
BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags);
// rect null: the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
LONG GetWindowLongW(HWND window, int index);
constexpr int GCL_STYLE = -26;
DWORD GetClassLongW(HWND window, int index);
constexpr UINT WM_WININICHANGE = 0x001A;
// DwmGetWindowAttribute (User_Window.h) also answers this one for every
// window: whether the compositor hides it.
constexpr DWORD DWMWA_CLOAKED = 14;

// ---- Regions (sets of rectangles) ----
struct HRGN__;
using HRGN = HRGN__*;
constexpr int ERROR_REGION = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// dest = a op b (RGN_DIFF, RGN_AND, RGN_OR; RGN_COPY takes a); answers
// what dest now is.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
// Regions only here (stock objects are never deleted).
BOOL DeleteObject(HGDIOBJ object);

// ---- Low-level mouse hooks ----
struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_MOUSE_LL = 14;
constexpr int HC_ACTION = 0;
// lParam of a WH_MOUSE_LL call: the pointer in screen pixels.
struct MSLLHOOKSTRUCT {
    POINT pt;
    DWORD mouseData;
    DWORD flags;
    DWORD time;
    uintptr_t dwExtraInfo;
};
// WH_MOUSE_LL only, for all threads (module and thread are ignored). The
// newest hook is called first. The SDL back end polls the pointer on the
// desktop while it pumps and calls the hooks for moves and button changes;
// the headless one calls them when a test injects an event.
HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after this one; 0 past the last.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- Waiting for input, objects and completion routines ----
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
// Waits up to ms for one of the handles (threads, timers: WAIT_OBJECT_0 +
// i), a message in the queue (WAIT_OBJECT_0 + count; the back ends are
// pumped meanwhile, so mouse hooks run) or, alertable, a due completion
// routine, which runs (WAIT_IO_COMPLETION); else WAIT_TIMEOUT. Any wake
// mask counts as all input.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD flags);

// ---- Display devices, wide ----
struct DISPLAY_DEVICEW {
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
};
// As EnumDisplayDevicesA.
BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* displayDevice, DWORD flags);
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;
using DEVMODEW = DEVMODEA;
// As EnumDisplaySettingsA; ENUM_REGISTRY_SETTINGS answers the display's
// place and size on the desktop (32 bits a pixel) without reading a mode.
BOOL EnumDisplaySettingsW(const WCHAR* deviceName, DWORD modeNumber, DEVMODEW* mode);
