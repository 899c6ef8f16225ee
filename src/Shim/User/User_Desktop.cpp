// The desktop around the program's windows: the scripted desktop windows,
// window search and enumeration, embedding calls, regions and the mouse
// hooks. Desktop windows are records of their own (never ShimWindows): a
// handle is checked against both lists before it is used.
#include "Shim/User/User_Desktop.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_DesktopNull.h"

// A region as a set of rectangles. CombineRgn keeps them disjoint, which lets RegionKind judge by
// their number alone.
struct HRGN__ {
    std::vector<RECT> rects;  // disjoint, none empty
};
struct HHOOK__ {
    HOOKPROC procedure;
};

namespace {

// Deriving from HWND__ makes the record's own address its handle. Records are held by unique_ptr,
// so a growing vector does not move them and handles stay good until the record is destroyed.
struct DesktopWindow : HWND__ {
    ShimDesktopWindow info;
    DesktopWindow* owner = nullptr;  // the top-level window of a child
    std::vector<std::unique_ptr<DesktopWindow>> children;
};

std::vector<std::unique_ptr<DesktopWindow>> s_desktop;
// The SDL back end's windows of other programs (X11), read again at each
// enumeration; their handles live until the next one.
std::vector<std::unique_ptr<DesktopWindow>> s_foreign;
// True when the last read gave a real window list; Desktop_Walk then uses s_foreign in place of
// the scripted s_desktop, even if that list is empty.
bool s_foreignRead = false;
// Log of the calls made on the desktop, in order, until ShimDesktopNull_TakeCalls empties it.
std::vector<std::string> s_calls;
std::vector<std::unique_ptr<HRGN__>> s_regions;
std::vector<std::unique_ptr<HHOOK__>> s_hooks;  // oldest first; the newest is called first
// INT32_MIN in x means no position has been seen since the last hook was set.
POINT s_pointer{INT32_MIN, INT32_MIN};
// Bit b is button b's last known state, in the order of the kDown and kUp tables.
uint32_t s_buttons = 0;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // Cuts a longer line at 255 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

DesktopWindow* Desktop_Find(HWND window)
{
    if (window == nullptr)
        return nullptr;
    // Addresses are compared and the handle is not dereferenced, so a stale one may be passed in.
    // The program's own windows are not searched and give null.
    for (auto& w : s_foreign)
        if (w.get() == window)
            return w.get();
    for (auto& w : s_desktop) {
        if (w.get() == window)
            return w.get();
        for (auto& c : w->children)
            if (c.get() == window)
                return c.get();
    }
    return nullptr;
}

bool ClassIs(const std::u16string& name, const char* className)
{
    if (className == nullptr)
        return true;
    const size_t n = std::strlen(className);
    if (name.size() != n)
        return false;
    // Each byte of className is compared as one UTF-16 unit. The cast through uint8_t keeps a byte
    // such as 0xE9 at 0x00E9 instead of sign-extending it where char is signed.
    for (size_t i = 0; i < n; ++i)
        if (name[i] != char16_t(uint8_t(className[i])))
            return false;
    return true;
}

bool ClassIs(const std::string& name, const char* className) { return className == nullptr || name == className; }

// On the SDL back end, the other programs' windows as X11 lists them now.
void Desktop_ReadForeign()
{
    std::vector<ShimDesktopWindow> windows;
    // Ends the life of every handle from the previous read, before it is known whether a new list
    // can be had.
    s_foreign.clear();
    // The SDL query runs only when SDL is the display back end; otherwise the flag turns false and
    // the scripted desktop is used.
    s_foreignRead = ShimWindow_DisplayBackend() == &g_UserWindowBackendSdl && ShimDesktopSdl_TopLevel(windows);
    for (ShimDesktopWindow& info : windows) {
        auto w = std::make_unique<DesktopWindow>();
        w->info = std::move(info);
        s_foreign.push_back(std::move(w));
    }
}

// The top-level windows front to back: the desktop's, with the program's
// own at the marker (or first).
template <typename Visit>
bool Desktop_Walk(Visit visit)
{
    Desktop_ReadForeign();
    const auto& desktop = s_foreignRead ? s_foreign : s_desktop;
    HWND own[64];
    // At most 64 of the program's own windows take part in a walk.
    const size_t ownCount = ShimWindow_TopLevel(own, 64);
    // Looks for the marker beforehand, since without one the program's windows must be visited
    // before the first desktop window.
    const bool marked = std::any_of(desktop.begin(), desktop.end(), [](auto& w) { return w->info.ownWindows; });
    auto visitOwn = [&] {
        for (size_t i = 0; i < ownCount; ++i)
            if (!visit(own[i]))
                return false;
        return true;
    };
    if (!marked && !visitOwn())
        return false;
    for (auto& w : desktop) {
        // The marker stands for a place in the order and is not itself shown to the visitor.
        if (w->info.ownWindows) {
            if (!visitOwn())
                return false;
            continue;
        }
        if (!visit(w.get()))
            return false;
    }
    // True when the visitor saw everything, false when it stopped the walk.
    return true;
}

const char* ClassOf(HWND window)
{
    // The text belongs to the window's record, so it must be used before that record goes; the
    // callers here format it at once.
    if (DesktopWindow* d = Desktop_Find(window))
        return d->info.className.c_str();
    return "?";
}

// ---- Rectangle sets ----

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b)
{
    // Without an overlap the result has its edges crossed or touching, so callers test it with
    // Empty before using it.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// a less b: at most four pieces (above, below, left, right of the overlap).
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>& out)
{
    const RECT o = Intersect(a, b);
    // Rectangles that merely share an edge count as apart, and a is kept whole.
    if (Empty(o)) {
        out.push_back(a);
        return;
    }
    // The upper and lower pieces take a's full width and the side pieces just the overlap's
    // height, so no two overlap. Cutting 3,3,6,6 from 0,0,10,10 leaves 0,0,10,3 and 0,6,10,10,
    // then 0,3,3,6 and 6,3,10,6: areas 30, 40, 9 and 12, which is 100 less 9.
    const RECT pieces[] = {{a.left, a.top, a.right, o.top},
                           {a.left, o.bottom, a.right, a.bottom},
                           {a.left, o.top, o.left, o.bottom},
                           {o.right, o.top, a.right, o.bottom}};
    for (const RECT& p : pieces)
        if (!Empty(p))
            out.push_back(p);
}

std::vector<RECT> Difference(const std::vector<RECT>& a, const std::vector<RECT>& b)
{
    std::vector<RECT> left = a, next;
    // Each rectangle of b cuts what the earlier ones left over, so the pieces stay disjoint if a's
    // were. With b empty the result is a copy of a.
    for (const RECT& cut : b) {
        next.clear();
        for (const RECT& r : left)
            Subtract(r, cut, next);
        left.swap(next);
    }
    return left;
}

int RegionKind(const HRGN__& r) { return r.rects.empty() ? NULLREGION : r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }

bool KnownRegion(HRGN region)
{
    return region != nullptr &&
           std::any_of(s_regions.begin(), s_regions.end(), [&](auto& r) { return r.get() == region; });
}

void CallHooks(UINT message, int x, int y)
{
    if (s_hooks.empty())
        return;
    MSLLHOOKSTRUCT record{};
    record.pt = {x, y};
    // Just the newest hook is called; older ones hear of the event when it passes the call on
    // through CallNextHookEx.
    HHOOK newest = s_hooks.back().get();
    // The record lives on this stack frame, so a hook must copy what it wants to keep. The hook
    // object is not touched after the call, because the procedure may have unhooked itself.
    newest->procedure(HC_ACTION, message, LPARAM(reinterpret_cast<intptr_t>(&record)));
}

}  // namespace

// ---- Finding and enumerating ----

HWND FindWindowA(const char* className, const char* windowName) { return FindWindowExA(nullptr, nullptr, className, windowName); }

HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName)
{
    // Desktop windows carry no names: a name matches only the program's.
    if (parent != nullptr) {
        // Children are known for desktop windows alone; with one of the program's own windows as
        // parent the search finds nothing.
        DesktopWindow* p = Desktop_Find(parent);
        if (p == nullptr || windowName != nullptr)
            return nullptr;
        // With no childAfter every window is a candidate from the start; otherwise matching waits
        // until childAfter has been passed.
        bool after = childAfter == nullptr;
        for (auto& c : p->children) {
            if (after && ClassIs(c->info.className, className))
                return c.get();
            // Set after the test above, so childAfter itself is not returned. A childAfter that is
            // not among the children leaves the result null.
            after = after || c.get() == childAfter;
        }
        return nullptr;
    }
    HWND found = nullptr;
    bool after = childAfter == nullptr;
    // Searches in the walk's front-to-back order, so the frontmost match wins.
    Desktop_Walk([&](HWND window) {
        if (after) {
            if (ShimWindow* own = ShimWindow_Find(window)) {
                std::u16string name = own->text;
                bool nameOk = windowName == nullptr || ClassIs(name, windowName);
                // The class must exist and match, and the name as well; a null className or
                // windowName matches anything.
                if (own->windowClass && ClassIs(own->windowClass->name, className) && nameOk)
                    found = window;
            } else if (DesktopWindow* d = Desktop_Find(window)) {
                if (windowName == nullptr && ClassIs(d->info.className, className))
                    found = window;
            }
        }
        after = after || window == childAfter;
        // Returning false at the first match ends the walk, so found is not overwritten by a
        // window further back.
        return found == nullptr;
    });
    return found;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (callback == nullptr)
        return FALSE;
    // FALSE from the callback stops the walk and becomes the result, so a caller that stops early
    // on purpose gets FALSE too.
    return Desktop_Walk([&](HWND window) { return callback(window, lParam) != FALSE; }) ? TRUE : FALSE;
}

// ---- Embedding ----

HWND SetParent(HWND child, HWND parent)
{
    // Only the program's own windows can be given a parent; a desktop window as child is refused
    // as an invalid handle.
    ShimWindow* w = ShimWindow_Find(child);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Null is also the answer for a window that had no parent, so the result alone does not tell
    // that from a failure.
    HWND previous = w->parent;
    w->parent = parent;
    Record("setparent %s", parent ? ClassOf(parent) : "none");
    return previous;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (w == nullptr || !(w->exStyle & WS_EX_LAYERED)) {
        // Separates the two refusals: a live window without WS_EX_LAYERED is a bad parameter, an
        // unknown one a bad handle.
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Lets GetLayeredWindowAttributes succeed; until then it fails even for a layered window.
    w->layeredSet = true;
    w->layeredKey = key;
    w->layeredAlpha = alpha;
    w->layeredFlags = flags;
    Record("layered %u %u %u", unsigned(key), unsigned(alpha), unsigned(flags));
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    if (ShimWindow* w = ShimWindow_Find(window)) {
        if (!(w->exStyle & WS_EX_LAYERED) || !w->layeredSet)
            return FALSE;
        if (key)
            *key = w->layeredKey;
        if (alpha)
            *alpha = w->layeredAlpha;
        if (flags)
            *flags = w->layeredFlags;
        return TRUE;
    }
    DesktopWindow* d = Desktop_Find(window);
    // A negative alpha marks a layered desktop window whose attributes were not set, matching the
    // layeredSet rule for the program's own.
    if (d == nullptr || !d->info.layered || d->info.alpha < 0)
        return FALSE;
    if (key)
        *key = 0;
    // Clamped before narrowing, as a value of 256 would otherwise wrap to 0 and read as fully
    // transparent.
    if (alpha)
        *alpha = BYTE(std::clamp(d->info.alpha, 0, 255));
    if (flags)
        *flags = LWA_ALPHA;
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    // The program's own windows are accepted without a log entry; the log is for calls on the
    // desktop's windows.
    if (ShimWindow_Find(window))
        return TRUE;
    if (Desktop_Find(window) == nullptr)
        return FALSE;
    if (rect)
        Record("invalidate %s %d,%d,%d,%d%s", ClassOf(window), int(rect->left), int(rect->top), int(rect->right),
               int(rect->bottom), erase ? " erase" : "");
    else
        Record("invalidate %s all%s", ClassOf(window), erase ? " erase" : "");
    return TRUE;
}

LONG GetWindowLongW(HWND window, int index)
{
    if (ShimWindow* w = ShimWindow_Find(window))
        return index == GWL_EXSTYLE ? LONG(w->exStyle) : index == GWL_STYLE ? LONG(w->style) : 0;
    // A desktop window reports its layered bit and nothing else; other indexes give 0 without an
    // error.
    if (DesktopWindow* d = Desktop_Find(window))
        return index == GWL_EXSTYLE && d->info.layered ? LONG(WS_EX_LAYERED) : 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

DWORD GetClassLongW(HWND window, int index)
{
    ShimWindow* w = ShimWindow_Find(window);
    // Knows the class style of the program's own windows; a desktop window, an unknown handle or
    // another index gives 0.
    return w && w->windowClass && index == GCL_STYLE ? DWORD(w->windowClass->info.style) : 0;
}

// ---- Regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto region = std::make_unique<HRGN__>();
    // Corners may come in any order: 10,10,0,0 is stored as 0,0,10,10.
    const RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    // An empty rectangle still yields a valid region, one with no rectangles, which serves as a
    // destination for CombineRgn.
    if (!Empty(r))
        region->rects.push_back(r);
    s_regions.push_back(std::move(region));
    return s_regions.back().get();
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    // For RGN_COPY b is not looked at, so it may be null.
    if (!KnownRegion(dest) || !KnownRegion(a) || (mode != RGN_COPY && !KnownRegion(b)))
        return ERROR_REGION;
    // The result is built apart from the inputs, so dest may be the same region as a or b.
    std::vector<RECT> out;
    switch (mode) {
    case RGN_COPY:
        out = a->rects;
        break;
    case RGN_DIFF:
        out = Difference(a->rects, b->rects);
        break;
    case RGN_AND:
        // Disjoint inputs give disjoint overlaps, so these need no further cutting.
        for (const RECT& x : a->rects)
            for (const RECT& y : b->rects)
                if (RECT o = Intersect(x, y); !Empty(o))
                    out.push_back(o);
        break;
    case RGN_OR:
        out = a->rects;
        // Adds just the part of b outside a, which keeps the rectangles disjoint. For 0,0,10,10
        // and 5,0,15,10 this adds 10,0,15,10.
        for (const RECT& r : Difference(b->rects, a->rects))
            out.push_back(r);
        break;
    default:
        // Returns before the swap, so an unsupported mode leaves dest as it was.
        return ERROR_REGION;
    }
    dest->rects.swap(out);
    return RegionKind(*dest);
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Regions are the one kind of object kept here; any other handle, or a region already deleted,
    // gives FALSE.
    auto it = std::find_if(s_regions.begin(), s_regions.end(), [&](auto& r) { return r.get() == object; });
    if (it == s_regions.end())
        return FALSE;
    s_regions.erase(it);
    return TRUE;
}

// ---- Mouse hooks ----

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD)
{
    if (kind != WH_MOUSE_LL || procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto hook = std::make_unique<HHOOK__>();
    hook->procedure = procedure;
    s_hooks.push_back(std::move(hook));
    // Forgets the last position, so the first one reported after hooking becomes the starting
    // point and is not taken for a move.
    s_pointer = {INT32_MIN, INT32_MIN};
    return s_hooks.back().get();
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto it = std::find_if(s_hooks.begin(), s_hooks.end(), [&](auto& h) { return h.get() == hook; });
    if (it == s_hooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Erasing keeps the order of the others, so CallNextHookEx goes from the newer neighbour
    // straight to the older one.
    s_hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    // Runs from the newest hook down to index 1. Index 0 is the oldest and has none after it, so
    // it gets 0, as does an unknown handle. With three hooks, a call from index 2 goes to the
    // procedure at index 1.
    for (size_t i = s_hooks.size(); i-- > 1;)
        if (s_hooks[i].get() == hook)
            return s_hooks[i - 1]->procedure(code, wParam, lParam);
    return 0;
}

bool ShimDesktop_MouseHooked() { return !s_hooks.empty(); }

void ShimDesktop_PointerState(int x, int y, uint32_t buttons)
{
    if (s_hooks.empty())
        return;
    if (x != s_pointer.x || y != s_pointer.y) {
        // Must be read before s_pointer is overwritten in the next statement.
        const bool first = s_pointer.x == INT32_MIN;
        s_pointer = {x, y};
        if (!first)
            CallHooks(WM_MOUSEMOVE, x, y);
    }
    static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    static constexpr UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP, WM_XBUTTONUP};
    // Reports one event for each button that changed. Going from buttons 1 to 2 flips bits 0 and
    // 1, which gives a left-up and then a right-down. The move comes earlier, so a hook sees the
    // pointer arrive before the press.
    for (int b = 0; b < 5; ++b) {
        const uint32_t bit = 1u << b;
        if ((buttons ^ s_buttons) & bit)
            CallHooks((buttons & bit) ? kDown[b] : kUp[b], x, y);
    }
    s_buttons = buttons;
}

// ---- Waiting ----

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD, DWORD flags)
{
    const bool alertable = (flags & MWMO_ALERTABLE) != 0;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // Each round checks in a fixed order: completions, handles, messages, then the time limit.
        // With ms at 0 everything is therefore tested once before WAIT_TIMEOUT.
        if (alertable && SleepEx(0, TRUE) == WAIT_IO_COMPLETION)
            return WAIT_IO_COMPLETION;
        // The lowest signalled index wins. Any single handle ends the wait; there is no waiting
        // for all of them.
        for (DWORD i = 0; i < count; ++i)
            if (handles != nullptr && WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0)
                return WAIT_OBJECT_0 + i;
        MSG message;
        // The message stays in the queue for the caller to fetch; the value just past the handles
        // tells that one is there.
        if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
            return WAIT_OBJECT_0 + count;
        const ULONGLONG spent = GetTickCount64() - start;
        if (ms != INFINITE && spent >= ms)
            return WAIT_TIMEOUT;
        // Short slices: the desktop is polled, not waited on.
        const DWORD slice = ms == INFINITE ? 2 : DWORD(std::min<ULONGLONG>(2, ms - spent));
        // Here spent is below ms, so the slice is 1 or 2 ms and the subtraction above cannot wrap.
        // An alertable sleep can end the wait at once.
        if (SleepEx(slice, alertable) == WAIT_IO_COMPLETION)
            return WAIT_IO_COMPLETION;
    }
}

// ---- Display devices, wide ----

BOOL EnumDisplayDevicesW(const WCHAR* device, DWORD index, DISPLAY_DEVICEW* displayDevice, DWORD flags)
{
    // Asking for the monitors of a named device is refused; only the list of devices itself is
    // served.
    if (displayDevice == nullptr || device != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DISPLAY_DEVICEA narrow{};
    narrow.cb = sizeof narrow;
    if (!EnumDisplayDevicesA(nullptr, index, &narrow, flags))
        return FALSE;
    // Copies at most size - 1 characters, one unit for each byte, and adds the NUL, so a longer
    // text is cut. The sizes passed below are the lengths of the fields.
    auto widen = [](WCHAR* out, const char* in, size_t size) {
        size_t i = 0;
        for (; i + 1 < size && in[i]; ++i)
            out[i] = WCHAR(uint8_t(in[i]));
        out[i] = 0;
    };
    widen(displayDevice->DeviceName, narrow.DeviceName, 32);
    widen(displayDevice->DeviceString, narrow.DeviceString, 128);
    widen(displayDevice->DeviceID, narrow.DeviceID, 128);
    widen(displayDevice->DeviceKey, narrow.DeviceKey, 128);
    displayDevice->StateFlags = narrow.StateFlags;
    return TRUE;
}

BOOL EnumDisplaySettingsW(const WCHAR* deviceName, DWORD modeNumber, DEVMODEW* mode)
{
    // Zero-filled, and the loop stops one short of its size, so the name stays terminated when cut
    // at 31 characters.
    char narrow[32] = {};
    if (deviceName != nullptr)
        for (size_t i = 0; i + 1 < sizeof narrow && deviceName[i]; ++i)
            narrow[i] = deviceName[i] < 0x80 ? char(deviceName[i]) : '?';
    // Every other mode number goes to the narrow call; the code below serves the registry settings
    // alone.
    if (modeNumber != ENUM_REGISTRY_SETTINGS)
        return EnumDisplaySettingsA(deviceName ? narrow : nullptr, modeNumber, mode);
    // The desktop's layout as the back end reports it: no display mode has
    // to be read (SDL's video need not run yet).
    static const char kPrefix[] = "\\\\.\\DISPLAY";
    int index = 0;
    if (deviceName != nullptr) {
        const size_t n = sizeof kPrefix - 1;
        char* end = nullptr;
        const long number = std::strncmp(narrow, kPrefix, n) == 0 ? std::strtol(narrow + n, &end, 10) : 0;
        // The name must be the prefix and a number with nothing after it: "\\.\DISPLAY2" gives
        // index 1. A wrong prefix leaves end null, and a missing number parses as 0; both give -1,
        // which is refused below.
        index = end != nullptr && *end == '\0' && number >= 1 && number <= kShimMaxDisplays ? int(number - 1) : -1;
    }
    RECT bounds{}, work{};
    int refresh = 0;
    // The tests run left to right, so the back end is not asked about a bad index, and mode is
    // checked for null before its size is read.
    if (mode == nullptr || mode->dmSize < sizeof(DEVMODEW) || index < 0 ||
        !ShimWindow_DisplayBackend()->display(index, bounds, work, refresh)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    mode->dmPosition = {bounds.left, bounds.top};
    mode->dmBitsPerPel = 32;
    mode->dmPelsWidth = DWORD(bounds.right - bounds.left);
    mode->dmPelsHeight = DWORD(bounds.bottom - bounds.top);
    mode->dmDisplayFrequency = DWORD(refresh);
    return TRUE;
}

// ---- The front end's view of desktop windows ----

bool ShimDesktop_Info(HWND window, ShimDesktopInfo* info)
{
    // False for the program's own windows, which tells the caller to look elsewhere; info is then
    // left unwritten.
    DesktopWindow* d = Desktop_Find(window);
    if (d == nullptr)
        return false;
    info->rect = d->info.rect;
    info->visible = d->info.visible;
    info->cloaked = d->info.cloaked;
    info->layered = d->info.layered;
    info->alpha = d->info.alpha;
    return true;
}

bool ShimDesktop_Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DesktopWindow* d = Desktop_Find(window);
    if (d == nullptr)
        return false;
    // The message is logged and not delivered; true says that the handle was a desktop window.
    Record("send %s 0x%04X %lld,%lld", d->info.className.c_str(), unsigned(message), (long long)wParam,
           (long long)lParam);
    return true;
}

void ShimDesktop_Reset() { ShimDesktopNull_Reset(); }

// ---- The scripted desktop ----

void ShimDesktopNull_SetWindows(const std::vector<ShimDesktopWindow>& windows)
{
    // Every handle from an earlier script, children included, is dead after this.
    s_desktop.clear();
    for (const ShimDesktopWindow& info : windows) {
        auto w = std::make_unique<DesktopWindow>();
        w->info = info;
        for (const std::string& childClass : info.children) {
            auto c = std::make_unique<DesktopWindow>();
            c->info.className = childClass;
            // A child covers the whole of its parent, as the script gives just class names for
            // children.
            c->info.rect = info.rect;
            c->owner = w.get();
            w->children.push_back(std::move(c));
        }
        s_desktop.push_back(std::move(w));
    }
}

HWND ShimDesktopNull_Window(int index)
{
    return index >= 0 && size_t(index) < s_desktop.size() ? s_desktop[size_t(index)].get() : nullptr;
}

HWND ShimDesktopNull_Child(int index, int child)
{
    if (index < 0 || size_t(index) >= s_desktop.size())
        return nullptr;
    auto& children = s_desktop[size_t(index)]->children;
    return child >= 0 && size_t(child) < children.size() ? children[size_t(child)].get() : nullptr;
}

void ShimDesktopNull_Update(int index, const ShimDesktopWindow& window)
{
    if (index >= 0 && size_t(index) < s_desktop.size()) {
        DesktopWindow& w = *s_desktop[size_t(index)];
        // Saved before the assignment overwrites it, so the list of class names keeps matching the
        // child windows, which are not rebuilt. The window's handle stays the same as well.
        const std::vector<std::string> children = w.info.children;
        w.info = window;
        w.info.children = children;  // the child windows stay as they are
    }
}

std::vector<std::string> ShimDesktopNull_TakeCalls()
{
    std::vector<std::string> calls;
    // The swap empties the log, so each line is handed out once.
    calls.swap(s_calls);
    return calls;
}

bool ShimDesktopNull_InjectMouse(UINT message, int x, int y)
{
    if (s_hooks.empty())
        return false;
    // Goes straight to the newest hook and leaves s_pointer and s_buttons as they were, so the
    // next ShimDesktop_PointerState compares with the last real state.
    CallHooks(message, x, y);
    return true;
}

int ShimDesktopNull_HookCount() { return int(s_hooks.size()); }

void ShimDesktopNull_Reset()
{
    // All desktop window, region and hook handles die here; the program's own windows are not
    // touched.
    s_desktop.clear();
    s_foreign.clear();
    s_foreignRead = false;
    s_calls.clear();
    s_regions.clear();
    s_hooks.clear();
    s_pointer = {INT32_MIN, INT32_MIN};
    s_buttons = 0;
}
