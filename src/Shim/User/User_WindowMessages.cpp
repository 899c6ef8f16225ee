// The main thread's one message queue, the key state, the translation of
// the desktop's key, text and mouse reports into Win32 input messages, and
// the default window procedure.
#include "Shim/User/User_WindowBackend.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace {

// Turns back-end reports into queued Win32 messages and hands them to the program. A report
// updates s_physical at once and is posted to the back of the queue; PeekMessageW pumps the back
// ends, picks the first match, and a key or button reaches s_keyState when its message is removed.
// The two tables can therefore differ while input waits. TranslateMessage relies on that order and
// puts characters at the front, right behind their key. DispatchMessageW and SendMessageW call
// window procedures directly, and what those leave to DefWindowProcW may become close or show
// requests. Nothing here locks, so the queue and tables belong to one thread.
std::deque<MSG> s_queue;
// PostQuitMessage sets a flag instead of queueing WM_QUIT, so messages already waiting are
// delivered first. A second call only replaces the exit code.
bool s_quitPosted = false;
int s_quitCode = 0;

// Key state as of the last message taken (GetKeyState) and as the back end
// reported it (GetAsyncKeyState); bit 0x80 down, bit 0x01 toggled.
uint8_t s_keyState[256];
uint8_t s_physical[256];
// Stamped into each message as its point. Mouse moves update it; button and wheel reports do not.
POINT s_cursorScreen{0, 0};

bool Down(const uint8_t* state, UINT vk) { return (state[vk & 0xFF] & 0x80) != 0; }

// The toggle bit flips only when an up key goes down, so auto-repeat leaves it alone. From 0x00,
// successive down, up, down, up give 0x81, 0x01, 0x80, 0x00.
void Key_Set(uint8_t* state, UINT vk, bool down)
{
    uint8_t& s = state[vk & 0xFF];
    if (down && !(s & 0x80))
        s ^= 0x01;
    s = uint8_t(down ? (s | 0x80) : (s & ~0x80));
}

// The left/right code of a generic modifier, from its scan code and
// extended flag; other keys are their own.
UINT Key_Side(UINT vk, UINT scanCode, bool extended)
{
    // Neither Shift key has the extended flag, so the scan code tells them apart. The two Ctrl
    // keys share a scan code, as do the two Alt keys, so there the flag decides.
    switch (vk) {
    case VK_SHIFT:
        return scanCode == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    default:
        return vk;
    }
}

// Sets a key in a state table, keeping the generic modifier code the
// union of its two sides.
void Key_Apply(uint8_t* state, UINT vk, UINT scanCode, bool extended, bool down)
{
    UINT side = Key_Side(vk, scanCode, extended);
    Key_Set(state, side, down);
    // Only the generic codes get past this test. Passing VK_LSHIFT itself would set that entry and
    // leave VK_SHIFT stale, so callers pass VK_SHIFT, VK_CONTROL or VK_MENU.
    if (side != vk) {
        UINT other = side == VK_LSHIFT ? VK_RSHIFT : side == VK_RSHIFT ? VK_LSHIFT
                   : side == VK_LCONTROL ? VK_RCONTROL : side == VK_RCONTROL ? VK_LCONTROL
                   : side == VK_LMENU ? VK_RMENU : VK_LMENU;
        // With both Shift keys held, releasing the left one keeps VK_SHIFT down because VK_RSHIFT
        // still is.
        Key_Set(state, vk, down || Down(state, other));
    }
}

bool AltHeld(const uint8_t* state) { return Down(state, VK_LMENU) || Down(state, VK_RMENU); }
bool CtrlHeld(const uint8_t* state) { return Down(state, VK_LCONTROL) || Down(state, VK_RCONTROL); }

// Builds the MK_* flags of a mouse message. The reports pass s_physical, so the flags describe the
// moment of the report, not the moment the message is taken.
WORD MouseKeys(const uint8_t* state)
{
    WORD mk = 0;
    if (Down(state, VK_LBUTTON))
        mk |= MK_LBUTTON;
    if (Down(state, VK_RBUTTON))
        mk |= MK_RBUTTON;
    if (Down(state, VK_SHIFT))
        mk |= MK_SHIFT;
    if (Down(state, VK_CONTROL))
        mk |= MK_CONTROL;
    if (Down(state, VK_MBUTTON))
        mk |= MK_MBUTTON;
    if (Down(state, VK_XBUTTON1))
        mk |= MK_XBUTTON1;
    if (Down(state, VK_XBUTTON2))
        mk |= MK_XBUTTON2;
    return mk;
}

// The thread's key state follows the messages as they are taken, as on
// Windows: a procedure asking GetKeyState sees the state of its message.
void Queue_Taken(const MSG& m)
{
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
        // Unpacks what ShimWindow_OnKey packed: wParam holds the generic key, and the scan code in
        // bits 16 to 23 plus the extended bit recover the side.
        Key_Apply(s_keyState, UINT(m.wParam & 0xFF), UINT((m.lParam >> 16) & 0xFF), (m.lParam & KF_EXTENDED_BIT) != 0,
                  down);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        Key_Set(s_keyState, VK_LBUTTON, m.message == WM_LBUTTONDOWN);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        Key_Set(s_keyState, VK_RBUTTON, m.message == WM_RBUTTONDOWN);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        Key_Set(s_keyState, VK_MBUTTON, m.message == WM_MBUTTONDOWN);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        Key_Set(s_keyState, GET_XBUTTON_WPARAM(m.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1,
                m.message == WM_XBUTTONDOWN);
        break;
    default:
        break;
    }
}

bool Queue_Matches(const MSG& m, HWND window, UINT min, UINT max)
{
    // Handle -1 selects messages that carry no window, null accepts every message, and any other
    // handle only its own.
    if (window == reinterpret_cast<HWND>(intptr_t(-1))) {
        if (m.hwnd)
            return false;
    } else if (window && m.hwnd != window) {
        return false;
    }
    // Zero for both limits means no filter; otherwise both ends are included.
    return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

void Queue_Push(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool front)
{
    // Time and pointer position are those of queueing, not of taking. The tick count is cut to 32
    // bits and wraps after about 49.7 days.
    MSG m{window, message, wParam, lParam, DWORD(GetTickCount64()), s_cursorScreen};
    if (front)
        s_queue.push_front(m);
    else
        s_queue.push_back(m);
}

}  // namespace

void ShimWindow_QueueRemoveWindow(HWND window)
{
    // A WM_QUIT posted to the window while it went still ends the loop.
    s_queue.erase(std::remove_if(s_queue.begin(), s_queue.end(),
                                 [&](const MSG& m) { return m.hwnd == window && m.message != WM_QUIT; }),
                  s_queue.end());
    // What still names the window now is a WM_QUIT. Clearing its handle leaves no reference to the
    // departing window and lets the message match a null or -1 filter.
    for (MSG& m : s_queue) {
        if (m.hwnd == window)
            m.hwnd = nullptr;
    }
}

// Leaves the key tables alone; ShimWindow_KeyStateReset clears those, toggle bits included.
void ShimWindow_QueueClear()
{
    s_queue.clear();
    s_quitPosted = false;
    s_quitCode = 0;
    s_cursorScreen = {0, 0};
}

void ShimWindow_KeyStateReset()
{
    std::fill(std::begin(s_keyState), std::end(s_keyState), uint8_t(0));
    std::fill(std::begin(s_physical), std::end(s_physical), uint8_t(0));
}

// Changes only the physical table. No key-up is queued, and s_keyState stays as the taken messages
// left it.
void ShimWindow_ResetInput()
{
    // Toggle bits (Caps Lock and the like) survive; held keys do not.
    for (uint8_t& s : s_physical)
        s &= 0x01;
}

short GetKeyState(int virtualKey)
{
    uint8_t s = s_keyState[virtualKey & 0xFF];
    // Bit 0x8000 makes the short negative, so callers may test either the sign or the bit.
    return short((s & 0x80 ? 0x8000 : 0) | (s & 0x01));
}

short GetAsyncKeyState(int virtualKey)
{
    // Reports the down bit alone. It can run ahead of GetKeyState while key messages are still
    // queued.
    return short(Down(s_physical, UINT(virtualKey)) ? 0x8000 : 0);
}

// ---- Input reports ----

void ShimWindow_OnKey(ShimWindow& w, UINT virtualKey, UINT scanCode, bool extended, bool down)
{
    UINT vk = virtualKey & 0xFF;
    UINT side = Key_Side(vk, scanCode, extended);
    // Must be read before Key_Apply overwrites it; it tells an auto-repeat from a first press.
    bool wasDown = Down(s_physical, side);
    Key_Apply(s_physical, vk, scanCode, extended, down);
    // Read after the key is applied, so Alt's own press counts as held and its release does not.
    // That release is still a system key through the VK_MENU test, but without the Alt bit.
    bool alt = AltHeld(s_physical);
    bool ctrl = CtrlHeld(s_physical);
    // Windows' system keys: anything while Alt is held (and Alt itself,
    // including its release), and F10, unless Ctrl is held too.
    bool sys = !ctrl && (alt || vk == VK_MENU || vk == VK_F10);
    // The low word is a repeat count of 1 and the scan code sits above it: scan code 0x1C gives
    // 0x001C0001.
    LPARAM lParam = 1 | (LPARAM(scanCode & 0xFF) << 16);
    if (extended)
        lParam |= KF_EXTENDED_BIT;
    if (sys && alt)
        lParam |= KF_ALTDOWN_BIT;
    // This bit means the key was down before. A release always has it, a first press never, an
    // auto-repeat does.
    if (!down || wasDown)
        lParam |= KF_REPEAT_BIT;
    if (!down)
        lParam |= KF_UP_BIT;
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    PostMessageW(&w, message, vk, lParam);
}

void ShimWindow_OnText(ShimWindow& w, const char* utf8)
{
    // Ctrl with Alt, the AltGr combination, still lets text through.
    if (!utf8 || (AltHeld(s_physical) && !CtrlHeld(s_physical)))
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    // Each round decodes one code point: the lead byte gives the top bits and the number of bytes
    // to follow. For C3 A9, cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    while (*p) {
        uint32_t cp;
        int more;
        if (*p < 0x80) {
            cp = *p;
            more = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            more = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            more = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            more = 3;
        } else {
            ++p;  // a stray byte: skipped
            continue;
        }
        ++p;
        bool bad = false;
        for (int i = 0; i < more; ++i) {
            // The offending byte is not consumed, so decoding resumes with it. The terminating
            // zero fails this test too, which keeps a cut-off sequence from reading past the end.
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        // Broken sequences, values past the Unicode range and lone surrogates each become one
        // replacement character.
        if (bad || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair, high half first. U+1F600 leaves 0xF600, giving 0xD83D
            // and then 0xDE00.
            cp -= 0x10000;
            PostMessageW(&w, WM_CHAR, 0xD800 + (cp >> 10), 1);
            PostMessageW(&w, WM_CHAR, 0xDC00 + (cp & 0x3FF), 1);
        } else {
            PostMessageW(&w, WM_CHAR, cp, 1);
        }
    }
}

void ShimWindow_OnMouseMove(ShimWindow& w, int x, int y)
{
    POINT screen{x, y};
    ClientToScreen(&w, &screen);
    // Set before posting, so both messages below carry the new position.
    s_cursorScreen = screen;
    // Windows asks for the cursor shape before each move over the window.
    PostMessageW(&w, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(&w)), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // The cast keeps the low 16 bits: x = -5 travels as 0xFFFB and reads back as -5 when taken as
    // a signed short.
    PostMessageW(&w, WM_MOUSEMOVE, MouseKeys(s_physical), MAKELPARAM(WORD(x), WORD(y)));
}

void ShimWindow_OnButton(ShimWindow& w, int button, bool down, int x, int y)
{
    static const UINT kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    static const UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    static const UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP, WM_XBUTTONUP};
    if (button < 1 || button > 5)
        return;
    int i = button - 1;
    // Updated before MouseKeys runs, so a press includes its own button in the flags and a release
    // does not.
    Key_Set(s_physical, kVk[i], down);
    WPARAM wParam = MouseKeys(s_physical);
    // Both X buttons share one message pair; the high word of wParam says which one it was.
    if (button >= 4)
        wParam |= WPARAM(button == 4 ? XBUTTON1 : XBUTTON2) << 16;
    PostMessageW(&w, down ? kDown[i] : kUp[i], wParam, MAKELPARAM(WORD(x), WORD(y)));
}

void ShimWindow_OnWheel(ShimWindow& w, int deltaY, int deltaX, int x, int y)
{
    // Wheel messages carry screen coordinates.
    POINT screen{x, y};
    ClientToScreen(&w, &screen);
    LPARAM where = MAKELPARAM(WORD(screen.x), WORD(screen.y));
    WORD mk = MouseKeys(s_physical);
    // One report can post two messages, one per axis that moved. A delta of -120 is carried as
    // 0xFF88 in the high word.
    if (deltaY)
        PostMessageW(&w, WM_MOUSEWHEEL, mk | (WPARAM(WORD(short(deltaY))) << 16), where);
    if (deltaX)
        PostMessageW(&w, WM_MOUSEHWHEEL, mk | (WPARAM(WORD(short(deltaX))) << 16), where);
}

void ShimWindow_OnPointer(ShimWindow& w, int kind, int id, int x, int y)
{
    static const UINT kMessage[] = {WM_POINTERDOWN, WM_POINTERUPDATE, WM_POINTERUP};
    // The kind indexes the table above, so anything outside 0 to 2 is dropped.
    if (kind < 0 || kind > 2)
        return;
    // Pointer messages carry screen coordinates and the id in the low word.
    POINT screen{x, y};
    ClientToScreen(&w, &screen);
    PostMessageW(&w, kMessage[kind], WPARAM(WORD(id)), MAKELPARAM(WORD(screen.x), WORD(screen.y)));
}

// ---- The queue ----

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window is accepted and queues a thread message; any other handle must name a live
    // window.
    if (window && !ShimWindow_Find(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Queue_Push(window, message, wParam, lParam, false);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // One queue: the main thread's.
    if (threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Queue_Push(nullptr, message, wParam, lParam, false);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    s_quitPosted = true;
    s_quitCode = exitCode;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT min, UINT max, UINT remove)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // All sources of new messages run before the search, so input arriving now can be returned by
    // this same call. Searching first would also leave an iterator that a later push invalidates.
    ShimWindow_DeliverQuitSignal();
    const UserWindowBackend* live[kShimWindowBackendCount];
    for (size_t i = 0, n = ShimWindow_LiveBackends(live); i < n; ++i)
        live[i]->pump();
    ShimDialog_ServiceModeless();
    auto it = std::find_if(s_queue.begin(), s_queue.end(),
                           [&](const MSG& m) { return Queue_Matches(m, window, min, max); });
    if (it != s_queue.end()) {
        *message = *it;
        // Without PM_REMOVE the message stays queued and the key state does not move, so peeking
        // twice returns the same message. The copy is made first because erasing ends the
        // iterator.
        if (remove & PM_REMOVE) {
            s_queue.erase(it);
            Queue_Taken(*message);
        }
        return TRUE;
    }
    bool quitWanted = (min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max);
    // Reached only when nothing queued matched. A call filtered to one particular window never
    // receives the posted quit.
    if (s_quitPosted && quitWanted && (!window || window == reinterpret_cast<HWND>(intptr_t(-1)))) {
        *message = MSG{nullptr, WM_QUIT, WPARAM(s_quitCode), 0, DWORD(GetTickCount64()), s_cursorScreen};
        if (remove & PM_REMOVE)
            s_quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT min, UINT max)
{
    for (;;) {
        if (PeekMessageW(message, window, min, max, PM_REMOVE))
            return message->message == WM_QUIT ? FALSE : TRUE;
        bool canWait = false;
        const UserWindowBackend* live[kShimWindowBackendCount];
        // Each back end is waited on even after another has answered true, because the call stands
        // left of the ||. Two live back ends can thus take about 20 ms per round.
        for (size_t i = 0, n = ShimWindow_LiveBackends(live); i < n; ++i)
            canWait = live[i]->wait(10) || canWait;
        // With no live back end, or none that can ever deliver an event, this fails instead of
        // waiting forever. The result -1 is nonzero, so a caller must check for it and not just
        // for truth.
        if (!canWait) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
    }
}

BOOL TranslateMessage(const MSG* message)
{
    if (!message || !message->hwnd)
        return FALSE;
    UINT vk = UINT(message->wParam & 0xFF);
    WPARAM ch = 0;
    if (message->message == WM_KEYDOWN) {
        // Uses the state left by taken messages, so the key message should have been removed from
        // the queue before it is translated.
        bool ctrl = Down(s_keyState, VK_CONTROL), alt = Down(s_keyState, VK_MENU);
        // Only control characters are made here; printable text arrives through ShimWindow_OnText
        // and would otherwise come twice. Ctrl+C gives 'C' - 'A' + 1 = 3.
        if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
            ch = vk == VK_BACK ? 0x08 : vk == VK_TAB ? 0x09 : vk == VK_RETURN ? 0x0D : 0x1B;
        else if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
            ch = vk - 'A' + 1;
        if (!ch)
            return FALSE;
        // Goes to the front so the character is taken before later input. The mask keeps the
        // repeat count and scan code and drops the flag bits.
        Queue_Push(message->hwnd, WM_CHAR, ch, message->lParam & 0x00FFFFFF, true);
        return TRUE;
    }
    if (message->message == WM_SYSKEYDOWN) {
        // ShimWindow_OnText drops text while Alt is held without Ctrl, so the character is made
        // from the key itself. Letter and digit key codes equal their ASCII capitals and digits;
        // letters come out lower case whatever Shift says.
        if (vk >= 'A' && vk <= 'Z')
            ch = vk - 'A' + 'a';
        else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
            ch = vk;
        else if (vk == VK_RETURN)
            ch = 0x0D;
        if (!ch)
            return FALSE;
        Queue_Push(message->hwnd, WM_SYSCHAR, ch, message->lParam & (0x00FFFFFF | KF_ALTDOWN_BIT), true);
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message)
        return 0;
    ShimWindow* w = ShimWindow_Find(message->hwnd);
    if (!w)
        return 0;  // thread messages have no procedure
    return w->procedure(w, message->message, message->wParam, message->lParam);
}

// Bypasses the queue: the procedure runs before this returns, and s_keyState is not touched.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ShimWindow* w = ShimWindow_Find(window);
    // The program's own windows come first, then desktop ones. Both a desktop message and a
    // failure answer 0; only the failure sets the last error here.
    if (!w && ShimDesktop_Send(window, message, wParam, lParam))
        return 0;
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return w->procedure(w, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ShimWindow* w = ShimWindow_Find(window);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE:
    case WM_ERASEBKGND:
    case WM_NCACTIVATE:
        return TRUE;
    // A program that wants to ask before closing must handle WM_CLOSE itself and not pass it on.
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 goes through the window's procedure again as SC_CLOSE and then as WM_CLOSE, so
        // the program can stop it at either step.
        if ((wParam & 0xFF) == VK_F4 && (lParam & KF_ALTDOWN_BIT))
            SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCHAR:
        // Alt+key asks for the window menu; there is none, but the request
        // is what callers watch for (Alt+Enter arrives so).
        SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam & 0xFFFF));
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system, so 0xF063 must still
        // compare equal to SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShimWindow_Show(*w, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShimWindow_Show(*w, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShimWindow_Show(*w, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETCURSOR:
        // Only the client area gets the class cursor. FALSE, also given when the class has none,
        // tells the caller that no shape was set.
        if (LOWORD(uint64_t(lParam)) == HTCLIENT && w->windowClass->info.hCursor) {
            SetCursor(w->windowClass->info.hCursor);
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}
