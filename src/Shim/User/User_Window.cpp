// Window classes, windows and their placement, focus, capture, cursors and
// monitors. The messages a call sends go straight to the procedure, as on
// Windows; what the desktop reports is queued (User_WindowMessages.cpp).
#include "Shim/User/User_WindowBackend.h"

#include "Shim/User/null/User_WindowNull.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// A cursor or icon handle is the address of a static entry of this type, so handles are compared
// by address and nothing has to free them.
struct HICON__ {
    int index;  // cursor table index, or kIconIndex
};
// A monitor handle is the address of an entry in s_monitors; index is the display number passed to
// the back end, 0 being the primary.
struct HMONITOR__ {
    int index;
};

namespace {

// Fixed desktop metrics at 96 dots per inch, as a stock Windows 10 desktop
// reports them.
constexpr int kCaption = 23;
constexpr int kSizeFrame = 4;
constexpr int kPaddedBorder = 4;
constexpr int kFixedFrame = 3;
constexpr int kBorder = 1;
constexpr int kMenu = 20;
constexpr int kIconIndex = 100;

// The shared cursors, in the order of kCursorIds.
constexpr uint16_t kCursorIds[] = {kIdcArrow,   kIdcIbeam,   kIdcWait,   kIdcCross, kIdcUpArrow,
                                   kIdcSizeNwse, kIdcSizeNesw, kIdcSizeWe, kIdcSizeNs, kIdcSizeAll,
                                   kIdcNo,      kIdcHand,    kIdcAppStarting, kIdcHelp};
// The position in kCursorIds is the cursor number that back ends receive through setCursor, so the
// order of the ids is part of that contract.
constexpr int kCursorCount = int(sizeof kCursorIds / sizeof kCursorIds[0]);
HICON__ s_cursors[kCursorCount] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}};
HICON__ s_icon{kIconIndex};
// The initialisers must cover kShimMaxDisplays. An entry without one would get index 0 and answer
// as the primary display.
HMONITOR__ s_monitors[kShimMaxDisplays] = {{0}, {1}, {2},  {3},  {4},  {5},  {6},  {7},
                                            {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15}};
// Only the addresses matter: they give the special z-order handles values that cannot equal a
// window's.
HWND__ s_insertAfter[4];

std::vector<std::unique_ptr<ShimWindowClass>> s_classes;
// The windows in creation order, each owned here. An HWND is the address of its ShimWindow, and
// the unique_ptr keeps that address fixed while the vector grows or shrinks. The front entry is
// the main window and also decides which back end describes the displays.
std::vector<std::unique_ptr<ShimWindow>> s_windows;
// Atoms count up and are not handed out again when a class is unregistered.
ATOM s_nextAtom = 0xC000;

// The focus, active and capture handles do not own their windows. DestroyWindow has to clear them,
// or they would point at freed memory.
HWND s_focus = nullptr;
HWND s_active = nullptr;
HWND s_capture = nullptr;
HCURSOR s_cursor = nullptr;
// ShowCursor's counter: the cursor is shown while this is 0 or more.
int s_cursorCount = 0;
// The back end of the window made last; cursor changes go to it, and before the first window they
// are only recorded.
const UserWindowBackend* s_lastBackend = nullptr;
bool s_allowHeadless = true;
// The first refusal met by the latest creation attempt. ShimWindow_CreateFailure hands out a
// pointer into it, so that text lasts only until the next attempt or reset.
std::string s_createFailure;

std::u16string Text_Copy(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Windows passes an atom in place of a name as a pointer value below 64K. Null passes this test as
// well, so callers check for it separately.
bool Class_NameIsAtom(LPCWSTR name) { return uintptr_t(name) <= 0xFFFF; }

ShimWindowClass* Class_Find(LPCWSTR name)
{
    if (!name)
        return nullptr;
    for (auto& c : s_classes) {
        // An atom must be compared as a number, never read as text. Names are compared exactly,
        // upper and lower case included.
        if (Class_NameIsAtom(name) ? c->atom == ATOM(uintptr_t(name)) : c->name == name)
            return c.get();
    }
    return nullptr;
}

const UserWindowBackend* Backend_ForName(const char* name)
{
    if (std::strcmp(name, g_UserWindowBackendSdl.name) == 0)
        return &g_UserWindowBackendSdl;
    if (std::strcmp(name, g_UserWindowBackendNull.name) == 0)
        return &g_UserWindowBackendNull;
    return nullptr;
}

// The window back ends in the one table's order, the first that works here
// first (a forced one before it). Without the headless fallback the null
// back end comes only when forced; firstWhy gets the first refusal.
std::vector<const UserWindowBackend*> Backend_Order(char* report, size_t size, std::string* firstWhy = nullptr)
{
    if (report && size)
        report[0] = '\0';
    std::vector<const UserWindowBackend*> order;
    UserBackendList all = ShimUser_AllBackends();
    if (const char* forced = ShimUser_ForcedBackend()) {
        if (const UserWindowBackend* b = Backend_ForName(forced))
            order.push_back(b);
        else {
            // An unknown forced name is not fatal: it goes into the report and the table order
            // below applies.
            char why[160];
            std::snprintf(why, sizeof why, "no back end named \"%s\"", forced);
            ShimUser_ReportAdd(report, size, "forced", why);
        }
    }
    for (size_t i = 0; i < all.count; ++i) {
        const UserWindowBackend* b = Backend_ForName(all.first[i]->name);
        // Skips table entries with no window back end here, and the forced one that already stands
        // first.
        if (!b || std::find(order.begin(), order.end(), b) != order.end())
            continue;
        // Probing stops at the first back end that works; later ones are appended untested, and
        // their create call becomes the test. If A refuses and B accepts, the order is B, C with C
        // never probed. The last table entry is not probed either.
        if (!order.empty() || i + 1 == all.count) {
            order.push_back(b);
            continue;
        }
        char why[200] = "";
        if (b->probe(why, sizeof why)) {
            order.push_back(b);
        } else {
            ShimUser_ReportAdd(report, size, b->name, why);
            if (firstWhy && firstWhy->empty())
                *firstWhy = why;
        }
    }
    const char* forced = ShimUser_ForcedBackend();
    // This can leave the list empty, which callers must treat as no usable back end. Comparing the
    // forced name keeps the headless back end when it was asked for outright.
    if (!s_allowHeadless && !(forced && std::strcmp(forced, g_UserWindowBackendNull.name) == 0))
        order.erase(std::remove(order.begin(), order.end(), &g_UserWindowBackendNull), order.end());
    return order;
}

// Returns border thicknesses, not coordinates. WS_CAPTION is made of two bits, WS_BORDER and
// WS_DLGFRAME, so it is compared as a whole; testing it for non-zero would give a plain border a
// caption. A resizable window with a caption gets 4 + 4 = 8 on each side and 8 + 23 = 31 on top,
// and a menu makes the top 51.
RECT Frame_For(DWORD style, bool menu)
{
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizeFrame + kPaddedBorder;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    int top = frame + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0) + (menu ? kMenu : 0);
    return {frame, top, frame, frame};
}

// Keeps the cached client size in step with rect and style; call it after changing either. The
// clamp covers windows smaller than their frame: 10 pixels wide with borders of 8 gives 0, not -6.
void Window_UpdateClient(ShimWindow& w)
{
    RECT f = Frame_For(w.style, false);
    w.clientWidth = std::max(0, int(w.rect.right - w.rect.left - f.left - f.right));
    w.clientHeight = std::max(0, int(w.rect.bottom - w.rect.top - f.top - f.bottom));
}

// For a resizable captioned window at 100, 100 the client area starts at 108, 131.
POINT Window_ClientOrigin(const ShimWindow& w)
{
    RECT f = Frame_For(w.style, false);
    return {w.rect.left + f.left, w.rect.top + f.top};
}

// Calls the procedure at once, and the procedure may destroy the window. After each send, look the
// handle up again with ShimWindow_Find before touching the record, as the callers here do.
LRESULT Window_Send(ShimWindow& w, UINT message, WPARAM wParam, LPARAM lParam)
{
    return w.procedure ? w.procedure(&w, message, wParam, lParam) : DefWindowProcW(&w, message, wParam, lParam);
}

void Window_SendSize(ShimWindow& w, WPARAM kind)
{
    // A minimized window reports an empty client area, but the stored client size is kept for the
    // restore.
    int cw = kind == SIZE_MINIMIZED ? 0 : w.clientWidth;
    int ch = kind == SIZE_MINIMIZED ? 0 : w.clientHeight;
    Window_Send(w, WM_SIZE, kind, MAKELPARAM(WORD(cw), WORD(ch)));
}

void Window_SendMove(ShimWindow& w)
{
    POINT o = Window_ClientOrigin(w);
    // Each coordinate is cut to 16 bits, so -8 travels as 0xFFF8 and the receiver has to
    // sign-extend it.
    Window_Send(w, WM_MOVE, 0, MAKELPARAM(WORD(o.x), WORD(o.y)));
}

// Activation as Windows does it for a click or SetForegroundWindow:
// WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, then the focus.
void Window_Activate(ShimWindow& w)
{
    if (s_active == &w)
        return;
    // The previous window is kept because it goes into WM_ACTIVATE, and because WM_ACTIVATEAPP is
    // due only when no window of the program was active. The new state is stored before the first
    // send, so a procedure that asks already sees it.
    HWND old = s_active;
    s_active = &w;
    if (!old)
        Window_Send(w, WM_ACTIVATEAPP, TRUE, 0);
    Window_Send(w, WM_NCACTIVATE, TRUE, 0);
    if (ShimWindow_Find(&w))
        Window_Send(w, WM_ACTIVATE, WA_ACTIVE, LPARAM(reinterpret_cast<intptr_t>(old)));
    if (ShimWindow_Find(&w))
        SetFocus(&w);
}

}  // namespace

// ---- Handles ----

ShimWindow* ShimWindow_Find(HWND window)
{
    if (!window)
        return nullptr;
    // The handle is only compared, not dereferenced, so a dialog's handle or one left from a
    // destroyed window can be passed in.
    for (auto& w : s_windows) {
        if (w.get() == window)
            return w.get();
    }
    return nullptr;
}

HWND ShimWindow_InsertAfter(int which)
{
    // Maps the special z-order numbers to handles. SetWindowPos recognises the one for 1 as a
    // request to go to the bottom; numbers not listed share the last entry.
    switch (which) {
    case 0:
        return nullptr;  // HWND_TOP is the null handle on Windows too
    case 1:
        return &s_insertAfter[1];
    case -1:
        return &s_insertAfter[2];
    default:
        return &s_insertAfter[3];
    }
}

size_t ShimWindow_LiveBackends(const UserWindowBackend* out[kShimWindowBackendCount])
{
    size_t n = 0;
    for (auto& w : s_windows) {
        // Searches the part of out filled so far, so each back end is listed once however many
        // windows it has.
        if (std::find(out, out + n, w->backend) == out + n) {
            out[n++] = w->backend;
            if (n == kShimWindowBackendCount)
                break;
        }
    }
    return n;
}

// Gives -1 for null and for a handle outside the cursor table, the same value setCursor gets for a
// hidden cursor.
int ShimWindow_CursorIndex(HCURSOR cursor)
{
    for (int i = 0; i < kCursorCount; ++i) {
        if (cursor == &s_cursors[i])
            return i;
    }
    return -1;
}

const char* ShimWindow_ChooseBackend(char* report, size_t size)
{
    std::vector<const UserWindowBackend*> order = Backend_Order(report, size);
    // The text returned is the back end's own name, or an empty string when no back end is usable.
    return order.empty() ? "" : order.front()->name;
}

const char* ShimWindow_BackendName(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    return w ? w->backend->name : nullptr;
}

void* ShimWindow_GetSdlWindow(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    // The native pointer is handed out only when the SDL back end made it, since another back
    // end's would be of a different kind.
    return w && w->backend == &g_UserWindowBackendSdl ? w->native : nullptr;
}

// ---- Classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // The order of the tests matters: the first character may be read only once the name is known
    // to be neither null nor an atom, which is no readable address.
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        Class_NameIsAtom(windowClass->lpszClassName) || !windowClass->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Class_Find(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<ShimWindowClass>();
    c->name = windowClass->lpszClassName;
    c->info = *windowClass;
    // The name has been copied into c->name. The caller's pointers are cleared because their
    // strings may not outlive this call.
    c->info.lpszClassName = nullptr;
    c->info.lpszMenuName = nullptr;
    c->atom = s_nextAtom++;
    ATOM atom = c->atom;
    s_classes.push_back(std::move(c));
    return atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    ShimWindowClass* c = Class_Find(className);
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // Each window holds a plain pointer to its class, so erasing a class in use would leave that
    // pointer dangling.
    for (auto& w : s_windows) {
        if (w->windowClass == c) {
            SetLastError(ERROR_INVALID_PARAMETER);  // class still in use
            return FALSE;
        }
    }
    s_classes.erase(std::find_if(s_classes.begin(), s_classes.end(), [&](auto& p) { return p.get() == c; }));
    return TRUE;
}

// ---- Windows ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID)
{
    ShimWindowClass* c = Class_Find(className);
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    auto w = std::make_unique<ShimWindow>();
    w->windowClass = c;
    w->procedure = c->info.lpfnWndProc;
    // Visibility lives in w->visible alone. The bit is removed here and added back by
    // ShimWindow_GetStyle, so the two cannot disagree.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    RECT bounds{}, work{};
    char report[512];
    s_createFailure.clear();
    std::vector<const UserWindowBackend*> order = Backend_Order(report, sizeof report, &s_createFailure);
    if (order.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    int refresh = 0;
    // The preferred back end's first display supplies the default placement, even if a later back
    // end ends up making the window.
    order.front()->display(0, bounds, work, refresh);
    if (x == CW_USEDEFAULT) {
        // A default x replaces y as well, and a default width replaces height. With a work area of
        // 1920 by 1040 at 0, 0 the window lands at 26, 26 and measures 1440 by 780.
        x = work.left + 26;
        y = work.top + 26;
    }
    if (width == CW_USEDEFAULT) {
        width = (work.right - work.left) * 3 / 4;
        height = (work.bottom - work.top) * 3 / 4;
    }
    // Inside a desktop window the position is in its client coordinates;
    // the record keeps screen ones.
    if (ShimDesktopInfo host; x != CW_USEDEFAULT && ShimDesktop_Info(parent, &host)) {
        x += host.rect.left;
        y += host.rect.top;
    }
    // A negative size counts as 0, so right and bottom never lie before left and top.
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    w->normalRect = w->rect;
    Window_UpdateClient(*w);
    w->text = Text_Copy(windowName);
    w->parent = parent;
    (void)menu;

    // The first back end that can make the window takes it; the null one
    // always can.
    for (const UserWindowBackend* b : order) {
        char why[256] = "";
        if (b->create(*w, why, sizeof why)) {
            w->backend = b;
            break;
        }
        ShimUser_ReportAdd(report, sizeof report, b->name, why);
        // A reason recorded while the order was built is kept, because the first refusal is the
        // one reported.
        if (s_createFailure.empty())
            s_createFailure = why;
        // A fall to the headless window is said; a failure is the caller's to report.
        if (s_allowHeadless)
            std::fprintf(stderr, "CreateWindowExW: %s\n", report);
    }
    if (!w->backend) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    s_lastBackend = w->backend;
    // Moving the unique_ptr does not move the window, so this pointer stays valid. The window has
    // to be in s_windows before any message goes out, since calls its procedure makes with the
    // handle look it up there.
    ShimWindow* made = w.get();
    s_windows.push_back(std::move(w));

    // The creation messages run in a fixed order: WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE,
    // WM_SIZE, WM_MOVE, then the show. The limits live on this stack frame, so the procedure must
    // not keep the pointer.
    MINMAXINFO limits{};
    limits.ptMaxSize = {bounds.right - bounds.left, bounds.bottom - bounds.top};
    limits.ptMaxTrackSize = limits.ptMaxSize;
    Window_Send(*made, WM_GETMINMAXINFO, 0, LPARAM(reinterpret_cast<intptr_t>(&limits)));
    // The two refusals differ: WM_NCCREATE refuses with 0, WM_CREATE with -1. Either one destroys
    // the window and returns null.
    if (ShimWindow_Find(made) && !Window_Send(*made, WM_NCCREATE, 0, 0)) {
        DestroyWindow(made);
        return nullptr;
    }
    if (ShimWindow_Find(made) && Window_Send(*made, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(made);
        return nullptr;
    }
    if (!ShimWindow_Find(made))
        return nullptr;
    Window_SendSize(*made, SIZE_RESTORED);
    if (ShimWindow_Find(made))
        Window_SendMove(*made);
    // The parameter is tested because w->style has already lost WS_VISIBLE.
    if (ShimWindow_Find(made) && (style & WS_VISIBLE))
        ShimWindow_Show(*made, SW_SHOW);
    return ShimWindow_Find(made) ? made : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    // A handle that is not in s_windows may belong to a dialog, so the dialog code is asked before
    // the handle is called invalid.
    if (!w && ShimDialog_Destroy(window))
        return TRUE;
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Capture goes first, while the window can still be found and receive WM_CAPTURECHANGED.
    if (s_capture == window)
        ReleaseCapture();
    Window_Send(*w, WM_DESTROY, 0, 0);
    if (!ShimWindow_Find(window))
        return TRUE;  // destroyed again from inside WM_DESTROY
    Window_Send(*w, WM_NCDESTROY, 0, 0);
    if (!ShimWindow_Find(window))
        return TRUE;
    // The back end needs the record, so it goes before the erase that frees it. Queued messages
    // are removed too, so that none is delivered to a handle that no longer exists. Neither w nor
    // window may be dereferenced afterwards.
    w->backend->destroy(*w);
    if (s_focus == window)
        s_focus = nullptr;
    if (s_active == window)
        s_active = nullptr;
    ShimWindow_QueueRemoveWindow(window);
    s_windows.erase(std::find_if(s_windows.begin(), s_windows.end(), [&](auto& p) { return p.get() == w; }));
    return TRUE;
}

BOOL IsWindow(HWND window) { return ShimWindow_Find(window) ? TRUE : FALSE; }

BOOL IsIconic(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    return w && w->minimized ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (ShimDesktopInfo desktop; !w && ShimDesktop_Info(window, &desktop))
        return desktop.visible ? TRUE : FALSE;
    return w && w->visible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) { return ShimWindow_Find(window) ? TRUE : FALSE; }

BOOL ShimWindow_Show(ShimWindow& w, int command)
{
    BOOL was = w.visible ? TRUE : FALSE;
    // Taken up front so that the lookups after each message need not go through the record, which
    // may be gone by then.
    HWND handle = &w;
    // WM_SHOWWINDOW goes out only on the change from hidden to visible, so showing a visible
    // window sends nothing.
    auto showing = [&] {
        if (!w.visible) {
            w.visible = true;
            Window_Send(w, WM_SHOWWINDOW, TRUE, 0);
        }
    };
    switch (command) {
    case SW_HIDE:
        if (w.visible) {
            w.visible = false;
            Window_Send(w, WM_SHOWWINDOW, FALSE, 0);
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        showing();
        // The rectangle is left alone when minimizing, so a restore needs no saved copy of it.
        if (ShimWindow_Find(handle) && !w.minimized) {
            w.minimized = true;
            Window_SendSize(w, SIZE_MINIMIZED);
        }
        break;
    case SW_MAXIMIZE: {
        showing();
        if (!ShimWindow_Find(handle) || w.maximized)
            break;
        // A minimized window keeps the normal rectangle recorded earlier.
        if (!w.minimized)
            w.normalRect = w.rect;
        RECT bounds{}, work{};
        int refresh = 0;
        MONITORINFO info{sizeof info, {}, {}, 0};
        if (GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &info))
            work = info.rcWork;
        else
            w.backend->display(0, bounds, work, refresh);
        RECT f = Frame_For(w.style, false);
        // The frame is pushed outside the work area so that the client area fills it exactly. A
        // work area of 0, 0, 1920, 1040 with borders of 8 and a top of 31 gives -8, -31, 1928,
        // 1048, whose client area is 1920 by 1040.
        w.rect = {work.left - f.left, work.top - f.top, work.right + f.right, work.bottom + f.bottom};
        Window_UpdateClient(w);
        w.minimized = false;
        w.maximized = true;
        Window_SendSize(w, SIZE_MAXIMIZED);
        break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        showing();
        if (ShimWindow_Find(handle) && (w.minimized || w.maximized)) {
            bool fromMax = w.maximized;
            w.minimized = false;
            w.maximized = false;
            // Only maximizing replaced rect, so only then is the normal rectangle copied back.
            if (fromMax)
                w.rect = w.normalRect;
            Window_UpdateClient(w);
            Window_SendSize(w, SIZE_RESTORED);
        }
        break;
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        showing();
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The back end is told last, after the messages, and only if the window survived them. An
    // unknown command has returned before this point.
    if (ShimWindow_Find(handle))
        w.backend->show(w, command);
    return was;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT old = w->rect;
    int oldWidth = w->clientWidth, oldHeight = w->clientHeight;
    if (!(flags & SWP_NOMOVE)) {
        // Right and bottom move first because the offset is taken from the old left and top. With
        // left 100, right 500 and x 150, right becomes 550 and then left 150, so the width stays
        // 400.
        w->rect.right += x - w->rect.left;
        w->rect.bottom += y - w->rect.top;
        w->rect.left = x;
        w->rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // The size is measured from the position set above, so a call that both moves and resizes
        // uses the new corner.
        w->rect.right = w->rect.left + std::max(0, width);
        w->rect.bottom = w->rect.top + std::max(0, height);
    }
    Window_UpdateClient(*w);
    // The normal rectangle follows only changes made in the normal state; otherwise a later
    // restore would return to the maximized size.
    if (!w->minimized && !w->maximized)
        w->normalRect = w->rect;
    w->backend->place(*w);
    // Every insertAfter except the bottom handle raises the window, null included, because null is
    // HWND_TOP.
    if (!(flags & SWP_NOZORDER) && insertAfter != ShimWindow_InsertAfter(1))
        w->backend->raise(*w);
    if (flags & SWP_SHOWWINDOW)
        ShimWindow_Show(*w, SW_SHOWNA);
    else if (flags & SWP_HIDEWINDOW)
        ShimWindow_Show(*w, SW_HIDE);
    if (!ShimWindow_Find(window))
        return TRUE;
    // Compared with the sizes saved on entry, so a call that changes nothing sends nothing.
    // SWP_FRAMECHANGED forces the message, for use after a style change.
    if (w->clientWidth != oldWidth || w->clientHeight != oldHeight || (flags & SWP_FRAMECHANGED))
        Window_SendSize(*w, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    // The WM_SIZE procedure may have destroyed the window, hence another lookup before the
    // position is compared.
    if (ShimWindow_Find(window) && (old.left != w->rect.left || old.top != w->rect.top))
        Window_SendMove(*w);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w && rect && ShimDialog_GetRect(window, rect, true))
        return TRUE;
    if (!w || !rect) {
        // The error tells the cases apart: an unknown window is reported as such even when the
        // pointer is null too.
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = {0, 0, w->minimized ? 0 : w->clientWidth, w->minimized ? 0 : w->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w && rect && ShimDialog_GetRect(window, rect, false))
        return TRUE;
    if (ShimDesktopInfo desktop; !w && rect && ShimDesktop_Info(window, &desktop)) {
        *rect = desktop.rect;
        return TRUE;
    }
    if (!w || !rect) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Grows a client rectangle to the window that holds it. 0, 0, 800, 600 for a resizable
    // captioned window becomes -8, -31, 808, 608.
    RECT f = Frame_For(style, menu != FALSE);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w && ShimDialog_SetCaption(window, text))
        return TRUE;
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->text = Text_Copy(text);
    w->backend->setText(*w);
    return TRUE;
}

int GetWindowTextW(HWND window, WCHAR* text, int capacity)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w || !text || capacity <= 0) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // One place is kept for the terminator: with a capacity of 5, a six-letter title is cut to
    // four letters and 4 is returned.
    int n = std::min(int(w->text.size()), capacity - 1);
    std::copy_n(w->text.data(), n, text);
    text[n] = 0;
    return n;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    ShimWindow* w = ShimWindow_Find(window);
    // A desktop window's client area is its whole rectangle.
    if (ShimDesktopInfo desktop; !w && point && ShimDesktop_Info(window, &desktop)) {
        point->x -= desktop.rect.left;
        point->y -= desktop.rect.top;
        return TRUE;
    }
    if (!w || !point)
        return FALSE;
    POINT o = Window_ClientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w || !point)
        return FALSE;
    POINT o = Window_ClientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w || !placement)
        return FALSE;
    *placement = {};
    placement->length = sizeof *placement;
    // Hidden outranks minimized, and minimized outranks maximized, so a maximized window that was
    // then minimized reports as minimized.
    placement->showCmd = !w->visible ? SW_HIDE : w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_MAXIMIZE
                                                                                                 : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    placement->rcNormalPosition = w->normalRect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w || !placement || placement->length != sizeof *placement) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const RECT& r = placement->rcNormalPosition;
    // An empty rectangle is ignored and only the show command applies. Placing comes before
    // showing, so a maximize that follows saves this rectangle as the one to restore.
    if (r.right > r.left && r.bottom > r.top)
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    if (ShimWindow_Find(window) && placement->showCmd != 0)
        ShimWindow_Show(*w, int(placement->showCmd));
    return TRUE;
}

DWORD ShimWindow_GetStyle(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    return w ? (w->style | (w->visible ? WS_VISIBLE : 0u)) : 0u;
}

BOOL ShimWindow_SetStyle(HWND window, DWORD style)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w)
        return FALSE;
    // Only the record changes. The client size still reflects the old frame until something
    // recomputes it, as SetWindowPos does on each call.
    w->style = style & ~WS_VISIBLE;
    return TRUE;
}

int GetSystemMetrics(int index)
{
    const UserWindowBackend* backend = ShimWindow_DisplayBackend();
    RECT bounds{}, work{};
    int refresh = 0;
    backend->display(0, bounds, work, refresh);
    // The virtual screen spans every display.
    RECT all = bounds;
    int count = 1;
    // Display 0 is already in the totals, so counting starts at 1 and stops at the first index the
    // back end refuses. A 1920-wide display to the left of an equal primary gives a virtual left
    // of -1920 and a virtual width of 3840.
    for (RECT b, u; count < kShimMaxDisplays && backend->display(count, b, u, refresh); ++count) {
        all.left = std::min(all.left, b.left);
        all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right);
        all.bottom = std::max(all.bottom, b.bottom);
    }
    switch (index) {
    case SM_CXSCREEN:
        return bounds.right - bounds.left;
    case SM_CYSCREEN:
        return bounds.bottom - bounds.top;
    case SM_CXVIRTUALSCREEN:
        return all.right - all.left;
    case SM_CYVIRTUALSCREEN:
        return all.bottom - all.top;
    case SM_XVIRTUALSCREEN:
        return all.left;
    case SM_YVIRTUALSCREEN:
        return all.top;
    case SM_CYCAPTION:
        return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
        // The sizing frame and the padded border are reported separately; a caller adds them to
        // get the 8 pixels Frame_For uses.
        return kSizeFrame;
    case SM_CXPADDEDBORDER:
        return kPaddedBorder;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CMONITORS:
        return count;
    default:
        return 0;
    }
}

LONG DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w || !value || size != sizeof(BOOL))
        return E_INVALIDARG;
    BOOL on = *static_cast<const BOOL*>(value);
    if (attribute == DWMWA_CLOAK)
        w->cloaked = on != FALSE;
    else if (attribute == DWMWA_TRANSITIONS_FORCEDISABLED)
        w->transitionsDisabled = on != FALSE;
    else
        return E_INVALIDARG;
    // The flag is stored first, so the back end sees a record that already agrees with the call.
    w->backend->attribute(*w, attribute, on);
    return S_OK;
}

LONG DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size)
{
    ShimWindow* w = ShimWindow_Find(window);
    // DWMWA_CLOAKED: whether the compositor hides the window.
    constexpr DWORD kCloaked = 14;
    if (ShimDesktopInfo desktop; !w && value && size == sizeof(BOOL) && attribute == kCloaked &&
                                 ShimDesktop_Info(window, &desktop)) {
        *static_cast<BOOL*>(value) = desktop.cloaked ? TRUE : FALSE;
        return S_OK;
    }
    if (!w || !value || size != sizeof(BOOL))
        return E_INVALIDARG;
    // Both the attribute that sets cloaking and the one that queries it read the same flag.
    if (attribute == DWMWA_CLOAK || attribute == kCloaked)
        *static_cast<BOOL*>(value) = w->cloaked ? TRUE : FALSE;
    else if (attribute == DWMWA_TRANSITIONS_FORCEDISABLED)
        *static_cast<BOOL*>(value) = w->transitionsDisabled ? TRUE : FALSE;
    else
        return E_INVALIDARG;
    return S_OK;
}

// ---- Focus, activation, capture ----

HWND SetFocus(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    // A dialog keeps its own focus; the game window's stays as it is.
    if (HWND previous = nullptr; !w && ShimDialog_Focus(window, &previous))
        return previous;
    // Null is a valid argument and takes the focus away; only a non-null unknown handle is an
    // error.
    if (window && !w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = s_focus;
    if (old == window)
        return old;
    // Stored before the messages, so GetFocus called from WM_KILLFOCUS already returns the new
    // window.
    s_focus = window;
    if (ShimWindow* o = ShimWindow_Find(old))
        Window_Send(*o, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(window)), 0);
    // The window losing the focus may have destroyed this one while handling its message.
    if (w && ShimWindow_Find(window))
        Window_Send(*w, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(old)), 0);
    return old;
}

HWND GetFocus() { return s_focus; }
HWND GetActiveWindow() { return s_active; }
// Without a focus the program is taken to be in the background, even if a window is still recorded
// as active.
HWND GetForegroundWindow() { return s_focus ? s_active : nullptr; }

BOOL SetForegroundWindow(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w)
        return FALSE;
    w->backend->raise(*w);
    Window_Activate(*w);
    return TRUE;
}

BOOL BringWindowToTop(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w)
        return FALSE;
    w->backend->raise(*w);
    return TRUE;
}

HWND SetCapture(HWND window)
{
    ShimWindow* w = ShimWindow_Find(window);
    HWND old = s_capture;
    // An unknown or null handle changes nothing here; releasing the mouse is ReleaseCapture's
    // task.
    if (!w || old == window)
        return old;
    s_capture = window;
    w->backend->capture(w);
    if (ShimWindow* o = ShimWindow_Find(old))
        Window_Send(*o, WM_CAPTURECHANGED, 0, LPARAM(reinterpret_cast<intptr_t>(window)));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = s_capture;
    // Cleared before the message, so a procedure that calls ReleaseCapture again finds nothing to
    // release and the calls cannot recurse.
    s_capture = nullptr;
    if (ShimWindow* o = ShimWindow_Find(old)) {
        o->backend->capture(nullptr);
        Window_Send(*o, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() { return s_capture; }

// Called when the desktop moves the focus; Windows' orders, queued:
//   gained: WM_ACTIVATEAPP(1), WM_NCACTIVATE(1), WM_ACTIVATE(WA_ACTIVE), WM_SETFOCUS
//   lost:   WM_NCACTIVATE(0), WM_ACTIVATE(WA_INACTIVE), WM_ACTIVATEAPP(0), WM_KILLFOCUS
// A report of what the shim already did (SetForegroundWindow) adds nothing.
void ShimWindow_OnFocus(ShimWindow& w, bool gained)
{
    HWND h = &w;
    DWORD thread = GetCurrentThreadId();
    if (gained) {
        if (s_active == h && s_focus == h)
            return;
        // Saved before s_focus changes, because both focus messages name the other window. The
        // state changes now while the messages wait in the queue, so GetFocus can run ahead of
        // what the procedure has seen.
        HWND oldFocus = s_focus;
        if (s_active != h) {
            bool appWasActive = s_active != nullptr;
            s_active = h;
            if (!appWasActive)
                PostMessageW(h, WM_ACTIVATEAPP, TRUE, 0);
            PostMessageW(h, WM_NCACTIVATE, TRUE, 0);
            PostMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
        }
        s_focus = h;
        if (ShimWindow_Find(oldFocus))
            PostMessageW(oldFocus, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(h)), 0);
        PostMessageW(h, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(oldFocus)), 0);
    } else {
        // Covers a loss reported twice, or one for a window that held neither state.
        if (s_active != h && s_focus != h)
            return;
        if (s_active == h) {
            s_active = nullptr;
            PostMessageW(h, WM_NCACTIVATE, FALSE, 0);
            PostMessageW(h, WM_ACTIVATE, WA_INACTIVE, 0);
            PostMessageW(h, WM_ACTIVATEAPP, FALSE, LPARAM(thread));
        }
        if (s_focus == h) {
            s_focus = nullptr;
            PostMessageW(h, WM_KILLFOCUS, 0, 0);
        }
        // The keys held when the focus went will never report their release.
        ShimWindow_ResetInput();
    }
}

void ShimWindow_OnResized(ShimWindow& w, int clientWidth, int clientHeight)
{
    // A report that matches the stored size is an echo of the program's own change and posts
    // nothing. A minimized window is let through, because the report shows that it is back.
    if (clientWidth == w.clientWidth && clientHeight == w.clientHeight && !w.minimized)
        return;
    RECT f = Frame_For(w.style, false);
    // Rebuilds the outer rectangle from the client size, keeping the top-left corner. At 100, 100
    // with borders of 8 and a top of 31, a client area of 800 by 600 gives right 916 and bottom
    // 739.
    w.rect.right = w.rect.left + f.left + f.right + std::max(0, clientWidth);
    w.rect.bottom = w.rect.top + f.top + f.bottom + std::max(0, clientHeight);
    Window_UpdateClient(w);
    w.minimized = false;
    if (!w.maximized)
        w.normalRect = w.rect;
    PostMessageW(&w, WM_SIZE, w.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(WORD(w.clientWidth), WORD(w.clientHeight)));
}

void ShimWindow_OnMoved(ShimWindow& w, int clientX, int clientY)
{
    POINT o = Window_ClientOrigin(w);
    if (o.x == clientX && o.y == clientY)
        return;
    // The desktop reports the client corner, while rect holds the outer one, so the difference is
    // applied to all four edges. A stored client corner of 108, 131 reported as 158, 131 moves the
    // window 50 to the right.
    int dx = clientX - o.x, dy = clientY - o.y;
    w.rect = {w.rect.left + dx, w.rect.top + dy, w.rect.right + dx, w.rect.bottom + dy};
    if (!w.minimized && !w.maximized)
        w.normalRect = w.rect;
    PostMessageW(&w, WM_MOVE, 0, MAKELPARAM(WORD(clientX), WORD(clientY)));
}

void ShimWindow_OnMinimized(ShimWindow& w)
{
    if (w.minimized)
        return;
    w.minimized = true;
    PostMessageW(&w, WM_SIZE, SIZE_MINIMIZED, 0);
}

void ShimWindow_OnMaximized(ShimWindow& w)
{
    if (w.maximized && !w.minimized)
        return;
    // Saved only when leaving the normal state, so a second report cannot overwrite it with the
    // maximized rectangle.
    if (!w.minimized && !w.maximized)
        w.normalRect = w.rect;
    w.minimized = false;
    w.maximized = true;
    PostMessageW(&w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(WORD(w.clientWidth), WORD(w.clientHeight)));
}

void ShimWindow_OnRestored(ShimWindow& w)
{
    if (!w.minimized && !w.maximized)
        return;
    w.minimized = false;
    w.maximized = false;
    PostMessageW(&w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(w.clientWidth), WORD(w.clientHeight)));
}

void ShimWindow_OnClose(ShimWindow& w) { PostMessageW(&w, WM_CLOSE, 0, 0); }

void ShimWindow_OnDeviceChange(ShimWindow& w) { PostMessageW(&w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }

// ---- Cursors and icons ----

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    for (int i = 0; i < kCursorCount; ++i) {
        // The name is a resource number stored in the pointer and is compared as a number; a real
        // string pointer matches none of the ids.
        if (uintptr_t(name) == kCursorIds[i])
            return &s_cursors[i];
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HICON LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int, int, UINT)
{
    // Only icons named by a resource number are accepted, and each of them yields the one shared
    // icon.
    if (type != IMAGE_ICON || !Class_NameIsAtom(name) || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &s_icon;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = s_cursor;
    s_cursor = cursor;
    // A hidden cursor stays hidden: the new handle is recorded and ShowCursor passes it on once
    // the counter is back at 0.
    if (old != cursor && s_lastBackend)
        s_lastBackend->setCursor(s_cursorCount >= 0 ? ShimWindow_CursorIndex(cursor) : -1);
    return old;
}

HCURSOR GetCursor() { return s_cursor; }

int ShowCursor(BOOL show)
{
    // The back end hears only of changes in visibility. Two hides take the counter from 0 to -1
    // and -2 and send one call; it takes two shows to reach 0 and send the next.
    bool wasShown = s_cursorCount >= 0;
    s_cursorCount += show ? 1 : -1;
    bool shown = s_cursorCount >= 0;
    if (wasShown != shown && s_lastBackend)
        s_lastBackend->setCursor(shown ? ShimWindow_CursorIndex(s_cursor) : -1);
    return s_cursorCount;
}

HGDIOBJ GetStockObject(int object)
{
    // The entries only lend their addresses as distinct non-null handles, so they must not be
    // treated as real drawing objects.
    static int s_stock[6];
    return object >= 0 && object < 6 ? &s_stock[object] : nullptr;
}

// ---- Monitors ----

namespace {

// Distance squared between the nearest points of two rectangles (0 when
// they touch or overlap).
int64_t Rect_Distance2(const RECT& a, const RECT& b)
{
    // On each axis at most one difference is positive, and when the spans overlap neither is,
    // which leaves 0. If a ends at 100 and b starts at 300, dx is 200. The 64-bit values keep the
    // subtraction from overflowing.
    const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

int64_t Rect_Overlap(const RECT& a, const RECT& b)
{
    // A negative width or height means a gap, and both are tested, since the product of two
    // negatives would look like an area.
    const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

HMONITOR Monitor_ForRect(const RECT& r, DWORD flags)
{
    const UserWindowBackend* backend = ShimWindow_DisplayBackend();
    int best = -1, nearest = 0;
    int64_t bestArea = 0, nearestDistance = INT64_MAX;
    RECT bounds, work;
    int refresh = 0;
    for (int i = 0; i < kShimMaxDisplays && backend->display(i, bounds, work, refresh); ++i) {
        const int64_t area = Rect_Overlap(r, bounds);
        // The strict comparison gives a tie to the lower display index and keeps best at -1 while
        // nothing overlaps.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
        const int64_t distance = Rect_Distance2(r, bounds);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = i;
        }
    }
    // The flags count only when no display overlaps the rectangle. A window with 300 columns on
    // display 0 and 500 on display 1, at equal height, belongs to display 1 whatever the flags.
    if (best >= 0)
        return &s_monitors[best];
    switch (flags) {
    case MONITOR_DEFAULTTONEAREST:
        return &s_monitors[nearest];
    case MONITOR_DEFAULTTOPRIMARY:
        return &s_monitors[0];
    default:
        return nullptr;
    }
}

}  // namespace

const UserWindowBackend* ShimWindow_DisplayBackend()
{
    // Once a window exists its back end answers, so display numbers and window positions refer to
    // the same desktop. Before that the order is worked out anew on each call, and the headless
    // back end stands in when it is empty, so the result is never null.
    if (!s_windows.empty())
        return s_windows.front()->backend;
    std::vector<const UserWindowBackend*> order = Backend_Order(nullptr, 0);
    return order.empty() ? &g_UserWindowBackendNull : order.front();
}

// The main window is the oldest one still alive; when it is destroyed, the next oldest takes its
// place.
ShimWindow* ShimWindow_Main() { return s_windows.empty() ? nullptr : s_windows.front().get(); }

size_t ShimWindow_TopLevel(HWND* out, size_t capacity)
{
    size_t n = 0;
    for (auto& w : s_windows)
        if (w->parent == nullptr && n < capacity)
            out[n++] = w.get();
    return n;
}

void ShimWindow_AllowHeadlessFallback(bool allow) { s_allowHeadless = allow; }
bool ShimWindow_HeadlessFallbackAllowed() { return s_allowHeadless; }
const char* ShimWindow_CreateFailure() { return s_createFailure.c_str(); }

bool ShimWindow_CanCreate()
{
    char report[512];
    s_createFailure.clear();
    // Makes the same choice as CreateWindowExW without making a window, and records the refusal in
    // the same place. True means a candidate exists; its create call can still fail.
    return !Backend_Order(report, sizeof report, &s_createFailure).empty();
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    ShimWindow* w = ShimWindow_Find(window);
    // A handle that is not one of the windows here, a dialog's included, gets the primary display
    // unless the flags ask for null.
    if (!w)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : &s_monitors[0];
    // A minimized window is placed by its normal rectangle, the spot it would be restored to.
    return Monitor_ForRect(w->minimized ? w->normalRect : w->rect, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : &s_monitors[0];
    return Monitor_ForRect(*rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // A point becomes a rectangle of one pixel, because an empty one has no area and would overlap
    // no display.
    const RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return Monitor_ForRect(r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    // The handle's address is checked against the table before its index is read, so a foreign
    // handle is refused without being dereferenced.
    const bool known = monitor >= &s_monitors[0] && monitor < &s_monitors[kShimMaxDisplays];
    RECT bounds{}, work{};
    int refresh = 0;
    if (!known || !info || info->cbSize < sizeof(MONITORINFO) ||
        !ShimWindow_DisplayBackend()->display(monitor->index, bounds, work, refresh)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = bounds;
    info->rcWork = work;
    info->dwFlags = monitor->index == 0 ? MONITORINFOF_PRIMARY : 0;
    // The larger size tells that the caller passed the extended structure; writing a name into the
    // plain one would run past its end. Index 1 is named DISPLAY2, the form EnumDisplaySettingsA
    // turns back into 1.
    if (info->cbSize >= sizeof(MONITORINFOEXW)) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%d", monitor->index + 1);
        WCHAR* device = static_cast<MONITORINFOEXW*>(info)->szDevice;
        size_t i = 0;
        for (; name[i]; ++i)
            device[i] = WCHAR(name[i]);
        device[i] = 0;
    }
    return TRUE;
}

BOOL EnumDisplayDevicesA(const char* device, DWORD index, DISPLAY_DEVICEA* displayDevice, DWORD)
{
    if (!displayDevice || displayDevice->cb < sizeof(DISPLAY_DEVICEA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT bounds, work;
    int refresh = 0;
    if (device != nullptr || index >= DWORD(kShimMaxDisplays) ||
        !ShimWindow_DisplayBackend()->display(int(index), bounds, work, refresh)) {
        // This error ends the usual loop that counts index up from 0. A non-null device lands here
        // too, because nothing is listed below a display.
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // Clears everything after the leading cb field, so the size the caller filled in survives.
    std::memset(reinterpret_cast<char*>(displayDevice) + sizeof(DWORD), 0, sizeof(DISPLAY_DEVICEA) - sizeof(DWORD));
    std::snprintf(displayDevice->DeviceName, sizeof displayDevice->DeviceName, "\\\\.\\DISPLAY%u", unsigned(index + 1));
    std::snprintf(displayDevice->DeviceString, sizeof displayDevice->DeviceString, "Display %u", unsigned(index + 1));
    displayDevice->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ShimWindow_DisplayBackend()->getCursorPos(*point) ? TRUE : FALSE;
}

BOOL SetCursorPos(int x, int y)
{
    ShimWindow_DisplayBackend()->setCursorPos(x, y);
    return TRUE;
}

void ShimWindow_ResetAll()
{
    // The windows go without WM_DESTROY or any other message, so no procedure runs while the state
    // is being torn down. The back ends release their side first, while the records still exist.
    for (auto& w : s_windows)
        w->backend->destroy(*w);
    s_windows.clear();
    s_classes.clear();
    s_focus = s_active = s_capture = nullptr;
    s_cursor = nullptr;
    s_cursorCount = 0;
    s_lastBackend = nullptr;
    s_allowHeadless = true;
    s_createFailure.clear();
    ShimWindow_ResetQuitSignal();
    ShimWindow_QueueClear();
    ShimWindow_KeyStateReset();
    ShimWindowNull_ResetRecord();
    ShimDesktop_Reset();
}

// ---- Synthetic keys and the input method ----

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, uintptr_t)
{
    // Only our own queue: a script never types into another program.
    ShimWindow* main = ShimWindow_Main();
    if (main == nullptr)
        return;
    // The absence of the key-up flag means a press, so a full keystroke takes two calls.
    ShimWindow_OnKey(*main, virtualKey, scanCode, (flags & KEYEVENTF_EXTENDEDKEY) != 0, !(flags & KEYEVENTF_KEYUP));
}

namespace {

// The one context a window has until it is detached.
HIMC const kDefaultContext = reinterpret_cast<HIMC>(uintptr_t(1));
// One value is shared by all windows, so associating a context with one window changes what the
// next call returns for another.
HIMC s_windowContext = kDefaultContext;

}  // namespace

HIMC ImmAssociateContext(HWND window, HIMC context)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (w == nullptr)
        return nullptr;
    HIMC old = s_windowContext;
    s_windowContext = context;
    // A null context switches text input off for the window; any other value switches it on, with
    // no caret position given yet.
    w->backend->textInput(w, context != nullptr, nullptr);
    return old;
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form)
{
    ShimWindow* w = ShimWindow_Main();
    if (context == nullptr || form == nullptr || w == nullptr)
        return FALSE;
    // The position is passed on as a rectangle of one pixel, which tells the back end where the
    // text is being entered. It goes to the main window, as a context does not record which window
    // it belongs to.
    const RECT at{form->ptCurrentPos.x, form->ptCurrentPos.y, form->ptCurrentPos.x + 1, form->ptCurrentPos.y + 1};
    w->backend->textInput(w, true, &at);
    return TRUE;
}
