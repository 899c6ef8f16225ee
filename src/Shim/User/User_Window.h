// Windows-shaped top-level windows and the one message queue of the main
// thread: window classes, creation and placement, system metrics, cursors,
// monitors, and the message calls (PeekMessageW and the rest). Desktop
// events arrive as the Win32 messages Windows would send, in its order. The
// back end is picked when a window is created (see ShimWindow_ChooseBackend).
// Main thread only.
#pragma once

#include <cstdint>

#include "Shim/User/User.h"

using LRESULT = int64_t;
using ATOM = WORD;
using LONG_PTR = int64_t;
using UINT_PTR = uint64_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
using HGDIOBJ = void*;

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

// With cbSize of the longer record, GetMonitorInfoW also names the display
// ("\\.\DISPLAY1"), as EnumDisplayDevicesA does.
struct MONITORINFOEXW : MONITORINFO {
    WCHAR szDevice[32];
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT is shared between runners: 44 bytes");

constexpr WORD LOBYTE(uint64_t value) { return WORD(value & 0xFF); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return LPARAM(uint32_t(low) | (uint32_t(high) << 16)); }
// The signed coordinates packed into a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM value) { return int(int16_t(value & 0xFFFF)); }
constexpr int GET_Y_LPARAM(LPARAM value) { return int(int16_t((value >> 16) & 0xFFFF)); }
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM value) { return short(HIWORD(value)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM value) { return LOWORD(value); }
constexpr WORD GET_XBUTTON_WPARAM(WPARAM value) { return HIWORD(value); }

constexpr int WHEEL_DELTA = 120;

// ---- Messages ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCXBUTTONUP = 0x00AC;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_POINTERUPDATE = 0x0245;
constexpr UINT WM_POINTERDOWN = 0x0246;
constexpr UINT WM_POINTERUP = 0x0247;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds, WM_ACTIVATE states, WM_SYSCOMMAND commands, hit tests.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WORD HTCLIENT = 1;
constexpr WPARAM IMN_OPENCANDIDATE = 5;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Mouse-message key state (wParam) and the X buttons.
constexpr WORD MK_LBUTTON = 0x0001;
constexpr WORD MK_RBUTTON = 0x0002;
constexpr WORD MK_SHIFT = 0x0004;
constexpr WORD MK_CONTROL = 0x0008;
constexpr WORD MK_MBUTTON = 0x0010;
constexpr WORD MK_XBUTTON1 = 0x0020;
constexpr WORD MK_XBUTTON2 = 0x0040;
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;

// Key-message lParam bits.
constexpr LPARAM KF_EXTENDED_BIT = LPARAM(1) << 24;
constexpr LPARAM KF_ALTDOWN_BIT = LPARAM(1) << 29;
constexpr LPARAM KF_REPEAT_BIT = LPARAM(1) << 30;
constexpr LPARAM KF_UP_BIT = LPARAM(1) << 31;

// ---- Virtual keys ----
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_CANCEL = 0x03;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_XBUTTON1 = 0x05;
constexpr UINT VK_XBUTTON2 = 0x06;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_CLEAR = 0x0C;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_KANA = 0x15;
constexpr UINT VK_JUNJA = 0x17;
constexpr UINT VK_FINAL = 0x18;
constexpr UINT VK_KANJI = 0x19;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_CONVERT = 0x1C;
constexpr UINT VK_NONCONVERT = 0x1D;
constexpr UINT VK_ACCEPT = 0x1E;
constexpr UINT VK_MODECHANGE = 0x1F;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SELECT = 0x29;
constexpr UINT VK_PRINT = 0x2A;
constexpr UINT VK_EXECUTE = 0x2B;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D;
constexpr UINT VK_SLEEP = 0x5F;
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_NUMPAD1 = 0x61;
constexpr UINT VK_NUMPAD2 = 0x62;
constexpr UINT VK_NUMPAD3 = 0x63;
constexpr UINT VK_NUMPAD4 = 0x64;
constexpr UINT VK_NUMPAD5 = 0x65;
constexpr UINT VK_NUMPAD6 = 0x66;
constexpr UINT VK_NUMPAD7 = 0x67;
constexpr UINT VK_NUMPAD8 = 0x68;
constexpr UINT VK_NUMPAD9 = 0x69;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SEPARATOR = 0x6C;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70;  // VK_F1 + n - 1 up to VK_F24 (0x87)
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F3 = 0x72;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F6 = 0x75;
constexpr UINT VK_F7 = 0x76;
constexpr UINT VK_F8 = 0x77;
constexpr UINT VK_F9 = 0x78;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F11 = 0x7A;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_F13 = 0x7C;
constexpr UINT VK_F24 = 0x87;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;
constexpr UINT VK_BROWSER_BACK = 0xA6;
constexpr UINT VK_BROWSER_FORWARD = 0xA7;
constexpr UINT VK_BROWSER_REFRESH = 0xA8;
constexpr UINT VK_BROWSER_STOP = 0xA9;
constexpr UINT VK_BROWSER_SEARCH = 0xAA;
constexpr UINT VK_BROWSER_FAVORITES = 0xAB;
constexpr UINT VK_BROWSER_HOME = 0xAC;
constexpr UINT VK_VOLUME_MUTE = 0xAD;
constexpr UINT VK_VOLUME_DOWN = 0xAE;
constexpr UINT VK_VOLUME_UP = 0xAF;
constexpr UINT VK_MEDIA_NEXT_TRACK = 0xB0;
constexpr UINT VK_MEDIA_PREV_TRACK = 0xB1;
constexpr UINT VK_MEDIA_STOP = 0xB2;
constexpr UINT VK_MEDIA_PLAY_PAUSE = 0xB3;
constexpr UINT VK_LAUNCH_MAIL = 0xB4;
constexpr UINT VK_LAUNCH_MEDIA_SELECT = 0xB5;
constexpr UINT VK_LAUNCH_APP1 = 0xB6;
constexpr UINT VK_LAUNCH_APP2 = 0xB7;
constexpr UINT VK_OEM_1 = 0xBA;       // ";:" on a US keyboard
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF;       // "/?"
constexpr UINT VK_OEM_3 = 0xC0;       // "`~"
constexpr UINT VK_OEM_4 = 0xDB;       // "[{"
constexpr UINT VK_OEM_5 = 0xDC;       // "\|"
constexpr UINT VK_OEM_6 = 0xDD;       // "]}"
constexpr UINT VK_OEM_7 = 0xDE;       // "'\""
constexpr UINT VK_OEM_8 = 0xDF;
constexpr UINT VK_OEM_102 = 0xE2;     // the extra key of ISO keyboards
constexpr UINT VK_PROCESSKEY = 0xE5;
constexpr UINT VK_ATTN = 0xF6;
constexpr UINT VK_CRSEL = 0xF7;
constexpr UINT VK_EXSEL = 0xF8;
constexpr UINT VK_PLAY = 0xFA;
constexpr UINT VK_ZOOM = 0xFB;
constexpr UINT VK_OEM_CLEAR = 0xFE;

// ---- Styles ----
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_LAYERED = 0x00080000u;
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr int CW_USEDEFAULT = int(0x80000000u);

// ShowWindow commands beyond the dialog ones.
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
HWND ShimWindow_InsertAfter(int which);
#define HWND_TOP ShimWindow_InsertAfter(0)
#define HWND_BOTTOM ShimWindow_InsertAfter(1)
#define HWND_TOPMOST ShimWindow_InsertAfter(-1)
#define HWND_NOTOPMOST ShimWindow_InsertAfter(-2)

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_CXPADDEDBORDER = 92;

// PeekMessageW.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// MonitorFromWindow.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct DISPLAY_DEVICEA {
    DWORD cb;
    char DeviceName[32];
    char DeviceString[128];
    DWORD StateFlags;
    char DeviceID[128];
    char DeviceKey[128];
};
constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4;

// Window attributes (the desktop compositor's on Windows).
constexpr DWORD DWMWA_TRANSITIONS_FORCEDISABLED = 3;
constexpr DWORD DWMWA_CLOAK = 13;
constexpr LONG S_OK = 0;
constexpr LONG E_INVALIDARG = LONG(0x80070057u);

constexpr int BLACK_BRUSH = 4;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

// Resource names given as numbers.
inline LPCWSTR MAKEINTRESOURCEW(uint16_t id) { return reinterpret_cast<LPCWSTR>(uintptr_t(id)); }
constexpr uint16_t kIdcArrow = 32512, kIdcIbeam = 32513, kIdcWait = 32514, kIdcCross = 32515,
                   kIdcUpArrow = 32516, kIdcSizeNwse = 32642, kIdcSizeNesw = 32643, kIdcSizeWe = 32644,
                   kIdcSizeNs = 32645, kIdcSizeAll = 32646, kIdcNo = 32648, kIdcHand = 32649,
                   kIdcAppStarting = 32650, kIdcHelp = 32651;
#define IDC_ARROW MAKEINTRESOURCEW(kIdcArrow)
#define IDC_IBEAM MAKEINTRESOURCEW(kIdcIbeam)
#define IDC_WAIT MAKEINTRESOURCEW(kIdcWait)
#define IDC_CROSS MAKEINTRESOURCEW(kIdcCross)
#define IDC_UPARROW MAKEINTRESOURCEW(kIdcUpArrow)
#define IDC_SIZENWSE MAKEINTRESOURCEW(kIdcSizeNwse)
#define IDC_SIZENESW MAKEINTRESOURCEW(kIdcSizeNesw)
#define IDC_SIZEWE MAKEINTRESOURCEW(kIdcSizeWe)
#define IDC_SIZENS MAKEINTRESOURCEW(kIdcSizeNs)
#define IDC_SIZEALL MAKEINTRESOURCEW(kIdcSizeAll)
#define IDC_NO MAKEINTRESOURCEW(kIdcNo)
#define IDC_HAND MAKEINTRESOURCEW(kIdcHand)
#define IDC_APPSTARTING MAKEINTRESOURCEW(kIdcAppStarting)
#define IDC_HELP MAKEINTRESOURCEW(kIdcHelp)
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0;

// ---- Classes and windows ----
// The class name is copied. Zero with ERROR_CLASS_ALREADY_EXISTS for a name
// already registered, ERROR_INVALID_PARAMETER without a procedure or name.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// Top-level windows only (a parent is kept and reported, not embedded).
// Sends WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE; with
// WS_VISIBLE it is shown as by ShowWindow(SW_SHOW). Null on failure.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY then WM_NCDESTROY; the handle is dead afterwards.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsIconic(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Null text counts as empty. Answers the length written, without the NUL.
int GetWindowTextW(HWND window, WCHAR* text, int capacity);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
// The style words; changing them takes effect at the next SetWindowPos.
DWORD ShimWindow_GetStyle(HWND window);
BOOL ShimWindow_SetStyle(HWND window, DWORD style);
int GetSystemMetrics(int index);

// The compositor's attributes: DWMWA_CLOAK and DWMWA_TRANSITIONS_FORCEDISABLED
// (a BOOL each); S_OK or E_INVALIDARG.
LONG DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
LONG DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size);

// ---- Focus, activation, capture, z-order ----
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetActiveWindow();
// Our active window while one of ours has the keyboard focus, else null
// (another program is in front).
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
BOOL BringWindowToTop(HWND window);
HWND SetCapture(HWND window);
// Sends WM_CAPTURECHANGED (lParam null) to the window that had capture.
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Cursors and icons ----
// The shared system cursor named by id (IDC_*); null for another id.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// The runner's own icon for any numbered icon resource (there is one
// built-in picture); null for other kinds.
HICON LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// Answers the previous cursor. Null hides the pointer over the window.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Display counter: the pointer shows while it is 0 or more.
int ShowCursor(BOOL show);
HGDIOBJ GetStockObject(int object);

// ---- Monitors and the pointer on the desktop ----
// A monitor is a display of the desktop (an SDL display); the first is the
// primary. The one a window or rectangle overlaps most, else as flags say:
// none, the primary or the nearest.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// Adapter name null: the displays in order, named "\\.\DISPLAY1" on;
// FALSE past the last. Monitors of an adapter are not listed.
BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* displayDevice, DWORD flags);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// ---- Keyboard state ----
// Bit 15 set while the key is down, bit 0 toggled by each press, as of the
// last message taken from the queue. Both the generic and the left/right
// codes of Shift, Ctrl and Alt are kept.
short GetKeyState(int virtualKey);
// The state now (the back end's), rather than as of the last message.
short GetAsyncKeyState(int virtualKey);
// A synthetic key press or release. It reaches only this program: the key
// messages go to its own queue, for its main window (nothing without one);
// a Num Lock press flips the lock state.
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x1;
constexpr DWORD KEYEVENTF_KEYUP = 0x2;
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, uintptr_t extraInfo);

// ---- Input method ----
// The input context of a window: associating null detaches it (text input
// stops) and answers the context it had; associating one back starts text
// input again. The composition window places the candidate list.
struct HIMC__;
using HIMC = HIMC__*;
constexpr DWORD CFS_FORCE_POSITION = 0x20;
struct COMPOSITIONFORM {
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};
HIMC ImmAssociateContext(HWND window, HIMC context);
BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);

// ---- The message queue ----
// Messages for any window of the thread and thread messages; window null
// takes both, (HWND)-1 thread messages only. min = max = 0 takes every
// message. WM_QUIT from PostQuitMessage comes once nothing else is queued.
BOOL PeekMessageW(MSG* message, HWND window, UINT min, UINT max, UINT remove);
// Waits for a message: 0 for WM_QUIT, -1 when no back end can ever deliver
// one (a headless run with an empty queue).
BOOL GetMessageW(MSG* message, HWND window, UINT min, UINT max);
// Key downs of keys that type a control character (Backspace, Tab, Return,
// Escape, Ctrl+letter) post WM_CHAR, and system key downs WM_SYSCHAR;
// printable text comes from the desktop's text input as WM_CHAR.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// WM_CLOSE destroys the window; Alt+F4 (WM_SYSKEYDOWN) and SC_CLOSE close it;
// WM_SYSCHAR asks for the key menu (WM_SYSCOMMAND SC_KEYMENU with the
// character); SC_MINIMIZE/SC_MAXIMIZE/SC_RESTORE show it so; WM_SETCURSOR in
// the client area sets the class cursor; WM_ERASEBKGND and WM_NCACTIVATE
// answer 1; the rest 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Dialog items (User_Dialog.cpp) ----
// A dialog's rectangles are in its client pixels, its origin at 0, 0 (it
// has no frame here): GetWindowRect of an item is where it sits in the
// dialog, of the dialog its client size. MoveWindow moves and sizes an
// item, or sizes a dialog (its x and y are kept by the back end).
// DestroyWindow, SetFocus and SetWindowTextW take dialogs and items too.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// TRUE when the message is for the modeless dialog or one of its items,
// which then takes it: Return presses the default button, Escape cancels,
// Tab moves the focus, and WM_CHAR types into the focused edit box.
BOOL IsDialogMessageW(HWND dialog, MSG* message);

// Measuring text in a dialog's font: a fixed cell of 6 x 10 pixels.
struct HDC__;
using HDC = HDC__*;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC context);
// With DT_CALCRECT sets rect's bottom (and, without DT_WORDBREAK, its
// right) to what the text takes; answers the height. Count -1: to the
// NUL. Nothing is drawn here without DT_CALCRECT: dialogs draw their own
// items.
int DrawTextW(HDC context, LPCWSTR text, int count, RECT* rect, UINT format);
constexpr int kShimDialogCellW = 6;
constexpr int kShimDialogCellH = 10;

// ---- Not Win32 ----
// SIGINT and SIGTERM end the run as closing the main window does: the next
// message pump sends it WM_CLOSE (WM_QUIT while there is no window). A
// second one while that shutdown runs ends the process at once with
// 128 + the signal's number (130, 143). Once per process.
void ShimWindow_InstallQuitSignals();
// The quit signal caught so far (0: none), and a descriptor that becomes
// readable when one arrives (-1 when there is none).
int ShimWindow_QuitSignal();
int ShimWindow_QuitWakeHandle();
// Forgets a caught signal and its delivery (tests).
void ShimWindow_ResetQuitSignal();
// Off: a window that no desktop back end can make fails (no silent headless
// window), unless the headless back end was forced. On at start (tests and
// tools); a windowed run turns it off.
void ShimWindow_AllowHeadlessFallback(bool allow);
bool ShimWindow_HeadlessFallbackAllowed();
// Why the last CreateWindowExW failed in the desktop back end's own words
// (e.g. SDL's "No available video device"), "" when none did.
const char* ShimWindow_CreateFailure();
// False when no back end could make a window now (no display, and the
// headless fallback off); the reason is then ShimWindow_CreateFailure's.
// Starts the desktop back end as a first window would.
bool ShimWindow_CanCreate();
// The back end a new window would use: "sdl" unless SDL's video cannot start
// (offscreen and dummy drivers are fine: a window is still made), then
// "null". QF_USER_BACKEND and ShimUser_ForceBackend force one as for boxes.
const char* ShimWindow_ChooseBackend(char* report, size_t size);
// The back end's name for a window, or null for a dead handle.
const char* ShimWindow_BackendName(HWND window);
// The SDL_Window* behind a window of the sdl back end (for the graphics
// device), else null.
void* ShimWindow_GetSdlWindow(HWND window);
