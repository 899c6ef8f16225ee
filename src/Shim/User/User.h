// Windows-shaped user-interface services for the runner's modules: the
// message box, modal dialogs made from an in-memory template, and the
// clipboard. Each keeps its Win32 meaning; the back end is picked at call
// time (see ShimUser_ChooseBackend).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shim/Kernel/Kernel.h"

struct HWND__;
using HWND = HWND__*;

// Buttons (the low four bits of the type).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
constexpr UINT MB_TYPEMASK = 0xF;

// Icons.
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_ICONMASK = 0xF0;

// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;

// Modality and placement: accepted; a desktop message box is already modal
// and above its application.
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Blocks until dismissed; answers the ID of the button chosen. Null text or
// caption count as empty. The owner may be null (no owner window).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- Not Win32: back-end choice ----
// One choice for the boxes, the dialogs and the clipboard. The back ends in
// order of preference: "sdl" (desktop boxes, dialog windows of our own and
// the desktop's clipboard), then "null" (headless: records the calls, answers
// as scripted, keeps the clipboard in memory). "sdl" is passed over
// when SDL_VIDEODRIVER is "offscreen" or "dummy" or when neither DISPLAY nor
// WAYLAND_DISPLAY is set. QF_USER_BACKEND forces one by name; so does
// ShimUser_ForceBackend, which wins over the environment (null: no forcing).
// A forced back end that fails at call time gives way to the next in order.
void ShimUser_ForceBackend(const char* name);
// The name of the back end a call would use now. When report is not null,
// it receives why earlier back ends were passed over (NUL-terminated,
// truncated to size; empty when the first was taken).
const char* ShimUser_ChooseBackend(char* report, size_t size);

// ---- Messages and handles shared by the dialog calls ----
using WPARAM = uint64_t;
using LPARAM = int64_t;
using INT_PTR = int64_t;
using HINSTANCE = void*;
using HGLOBAL = void*;

constexpr WORD LOWORD(uint64_t value) { return WORD(value & 0xFFFF); }
constexpr WORD HIWORD(uint64_t value) { return WORD((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return WPARAM(low) | (WPARAM(high) << 16); }

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr WORD BN_CLICKED = 0;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Window and dialog styles. Only the ones the dialogs here read have an
// effect; the rest are kept so templates read as their resources do.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_FIXEDSYS = 0x08;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_PASSWORD = 0x0020;  // shown as one '*' a character
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;

// ---- Dialog templates (not Win32's binary layout: our own plain data) ----
// Buttons, edit boxes (editable unless ES_READONLY; ES_PASSWORD masks) and
// static texts (SS_LEFT or SS_CENTER, word-wrapped).
enum class DialogItemClass : uint8_t { Button, Edit, Static };

// Positions and sizes in dialog units of the template's font (a quarter of
// the average character width, an eighth of the character height).
struct DialogItemTemplate {
    int id;
    DialogItemClass itemClass;
    LPCWSTR text;
    short x, y, cx, cy;
    DWORD style;
};

struct DialogTemplate {
    const char* name;  // the resource name, for logs and the headless record
    LPCWSTR caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    WORD pointSize;  // font, with DS_SETFONT
    LPCWSTR typeface;
    const DialogItemTemplate* items;
    int itemCount;
};

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally: WM_INITDIALOG (wParam the first tab-stop item,
// lParam initParam), then WM_COMMAND (LOWORD(wParam) the item id, HIWORD
// BN_CLICKED, lParam the item) for each button pressed, until the procedure
// calls EndDialog. The Return key presses the first visible default push
// button; the Escape key and the window's close box send IDCANCEL. Answers
// EndDialog's result, or -1 when no back end could run it. The template and
// its texts must stay valid while the dialog runs.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM initParam);
// Ends the dialog once its procedure returns; FALSE for a handle that is no
// running dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Null with ERROR_CONTROL_ID_NOT_FOUND when the dialog has no such item.
HWND GetDlgItem(HWND dialog, int id);
// Shows or hides a dialog or one of its items; answers whether it was
// visible before. Top-level windows (User_Window.h) take every command
// there.
BOOL ShowWindow(HWND window, int command);
// Null text counts as empty.
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// Copies at most capacity - 1 units of the item's text and a NUL; answers
// the units copied (0 for a missing item or no room).
UINT GetDlgItemTextW(HWND dialog, int id, WCHAR* text, int capacity);
// A modeless dialog: made from the template, sent WM_INITDIALOG and
// answered at once; hidden until ShowWindow unless the template has
// WS_VISIBLE. Its buttons send WM_COMMAND from the message pump
// (PeekMessageW) while the game runs; EndDialog only hides it, and
// DestroyWindow ends it. Null when no back end could make it.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM initParam);

// ---- Global memory (kernel32's on Windows; here beside its one user, the clipboard) ----
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Blocks come from the C heap (the shim sits below the memory manager). A
// movable block's handle is not its address: GlobalLock gives that, and
// counts the locks GlobalUnlock undoes. Handles that no GlobalAlloc made are
// refused with ERROR_INVALID_HANDLE.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
// FALSE once the last lock is gone (GetLastError then 0), as on Windows.
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null when freed, else the handle back.
HGLOBAL GlobalFree(HGLOBAL memory);

// ---- Clipboard ----
constexpr UINT CF_TEXT = 1;          // bytes up to a NUL; UTF-8 here
constexpr UINT CF_UNICODETEXT = 13;  // UTF-16 units up to a NUL unit

// One opener at a time; the owner may be null.
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The clipboard takes the block on success (the caller must not free it);
// on failure (null) it stays the caller's. CF_TEXT and CF_UNICODETEXT are
// the same text (the back ends keep UTF-8; unpaired surrogates become
// U+FFFD); other formats fail with ERROR_NOT_SUPPORTED.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// The clipboard's own block, valid until the clipboard changes or closes.
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();
// Text is on the clipboard, in either text format; the clipboard need not
// be open.
BOOL IsClipboardFormatAvailable(UINT format);

// ---- Debugger (kernel32's on Windows) ----
BOOL IsDebuggerPresent();
// Raises a breakpoint for an attached debugger. Without one it does nothing
// (on Windows it would end the process).
void DebugBreak();
