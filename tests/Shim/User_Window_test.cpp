/*
 * Checks the Win32-style window layer: SDL events are turned into Windows messages, and windows,
 * classes, the message queue, key state, quit signals and key tables must answer as the Windows
 * calls do. WindowTest runs on the headless back end: Feed hands made-up SDL events to the
 * translator, Pump takes the resulting messages from the queue, and RecordingProc writes down what
 * reaches the window procedure as text lines that are compared with expected lists. The layer
 * keeps its state for the whole process, so tests call ShimWindow_ResetAll and choose a back end
 * before they register a class and create a window. The tests outside the fixture cover creation
 * without a usable video driver, frame sizes, class registration, the key tables, and a real SDL
 * window on the offscreen driver.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>

#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Shim/User/sdl/User_WindowSdl.h"

namespace {

// Lines written by RecordingProc, plus "QUIT" from Pump. Messages sent straight to the procedure
// and messages dispatched from the queue land here alike, in the order of arrival.
std::vector<std::string> g_seen;
bool g_toDefault = true;

// A message without a row here comes out as "?", so an unexpected one still takes a place in the
// list and makes the comparison fail instead of vanishing.
const char* MessageName(UINT m)
{
    switch (m) {
    case WM_CREATE: return "CREATE";
    case WM_DESTROY: return "DESTROY";
    case WM_MOVE: return "MOVE";
    case WM_SIZE: return "SIZE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_CLOSE: return "CLOSE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_ACTIVATEAPP: return "ACTIVATEAPP";
    case WM_SETCURSOR: return "SETCURSOR";
    case WM_GETMINMAXINFO: return "GETMINMAXINFO";
    case WM_NCCREATE: return "NCCREATE";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_NCACTIVATE: return "NCACTIVATE";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_SYSKEYDOWN: return "SYSKEYDOWN";
    case WM_SYSKEYUP: return "SYSKEYUP";
    case WM_SYSCHAR: return "SYSCHAR";
    case WM_SYSCOMMAND: return "SYSCOMMAND";
    case WM_MOUSEMOVE: return "MOUSEMOVE";
    case WM_LBUTTONDOWN: return "LBUTTONDOWN";
    case WM_LBUTTONUP: return "LBUTTONUP";
    case WM_RBUTTONDOWN: return "RBUTTONDOWN";
    case WM_MBUTTONDOWN: return "MBUTTONDOWN";
    case WM_XBUTTONDOWN: return "XBUTTONDOWN";
    case WM_MOUSEWHEEL: return "MOUSEWHEEL";
    case WM_MOUSEHWHEEL: return "MOUSEHWHEEL";
    case WM_CAPTURECHANGED: return "CAPTURECHANGED";
    default: return "?";
    }
}

// Records before calling the default procedure, so messages that the default procedure sends in
// turn come after their cause: SYSCOMMAND F060 is followed by CLOSE, DESTROY and NCDESTROY.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    char line[96];
    // The lParam is cut to 32 bits because LPARAM is signed and may be 64 bits wide: a negative
    // value would otherwise print with a long run of leading F digits.
    std::snprintf(line, sizeof line, "%s %llX %llX", MessageName(message), (unsigned long long)wParam,
                  (unsigned long long)(uint32_t)lParam);
    g_seen.emplace_back(line);
    return g_toDefault ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

// Gives each test one recorded window on the headless back end. SetUp and TearDown can also be
// called in the middle of a test to start over, as the event table does for each case.
struct WindowTest : testing::Test {
    HWND window = nullptr;

    void SetUp() override
    {
        // Must come before the registration below: a class name that is still registered is
        // refused, so TestClass could not be registered a second time without this reset.
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
        g_toDefault = true;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"TestClass";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        // These are outer sizes. The frame of this style takes 8 pixels left, right and below and
        // 31 above, so the client area is 656 - 16 = 640 by 519 - 39 = 480.
        window = CreateWindowExW(0, u"TestClass", u"T", WS_OVERLAPPEDWINDOW, 100, 100, 656, 519, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Creating the window already ran the procedure and the back end; both records are emptied
        // so that a test sees just what its own steps cause.
        g_seen.clear();
        ShimWindowNull_TakeCalls();
    }
    void TearDown() override
    {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
    }

    // Dereferences the lookup without a check, so it may be used only while the window exists, not
    // after DestroyWindow or a dispatched close.
    ShimWindow& W() { return *ShimWindow_Find(window); }

    // The message loop of the runner: translate and dispatch all queued.
    std::vector<std::string> Pump()
    {
        // Starts from an empty list, so anything sent directly to the procedure before the pump,
        // for instance during Feed, does not show up in the result.
        g_seen.clear();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT belongs to no window, so it is noted here and not dispatched. The loop goes
            // on afterwards, until the queue is empty.
            if (m.message == WM_QUIT) {
                g_seen.emplace_back("QUIT");
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        return g_seen;
    }

    // Bypasses SDL's own event queue and calls the translator directly, so no video driver is
    // needed and the order of events is fixed by the test.
    void Feed(const std::vector<SDL_Event>& events)
    {
        for (const SDL_Event& e : events)
            ShimWindowSdl_HandleEvent(e, W());
    }
};

// The two numbers mean what the kind of event gives them; for SIZE_CHANGED they are width and
// height. The window id stays 0, since Feed passes the target window separately.
SDL_Event WindowEvent(Uint8 kind, int a = 0, int b = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

// Repeat flag and modifiers stay 0, even for a repeated key or one pressed with Alt held. The
// previous-state and Alt bits in the expected messages must therefore come from the key events
// seen before.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    return e;
}

// SDL keeps the text in a fixed array inside the event; snprintf cuts a longer string to fit and
// keeps the closing NUL.
SDL_Event Text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
}

// Coordinates are relative to the client area, as SDL reports them; the expected lParam carries
// them unchanged, with y in the high word: (10, 20) gives 14000A.
SDL_Event Button(bool down, Uint8 button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// The same event as SDL makes it of a touch.
SDL_Event FromTouch(SDL_Event e)
{
    // SDL_Event is a union and the mouse id sits in a different member for each kind, so the one
    // matching the type must be set. The last branch takes everything else for a button event.
    if (e.type == SDL_MOUSEMOTION)
        e.motion.which = SDL_TOUCH_MOUSEID;
    else if (e.type == SDL_MOUSEWHEEL)
        e.wheel.which = SDL_TOUCH_MOUSEID;
    else
        e.button.which = SDL_TOUCH_MOUSEID;
    return e;
}

// Only the fractional amount is filled in and the whole-number one stays 0, so a half step can be
// told from none. The default pointer (5, 6) lies at 108 + 5 = 113 and 131 + 6 = 137 on the
// screen, hence the lParam 890071.
SDL_Event Wheel(float y, bool flipped, int x = 5, int yPos = 6)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = yPos;
    return e;
}

// SDL events in, the messages Windows would deliver out, in order.
TEST_F(WindowTest, SdlEventsGiveWindowsMessageOrder)
{
    // Expected lines hold the message name, wParam and lParam in hex. In a key's lParam the low
    // word is the repeat count, bits 16 to 23 the scan code, bit 24 the extended flag, bit 29 Alt
    // held, bit 30 previously down and bit 31 release. So C01E0001 is the release of scan code 1E,
    // and 21380001 is scan code 38, extended, with Alt down.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        // SIZE packs height over width: 2580320 is 600 by 800 wide. Mouse wParams add up the
        // buttons held so far: 1 left, 3 with right, 13 with middle, 33 with the first X button,
        // whose number 1 stands in the high word of 10033. The wheel's high word is 120 per step:
        // 78 for one, FF88 for minus one, 3C for a half.
        std::vector<std::string> expected;
    };
    // The test window's client area starts at (108, 131) on the screen.
    const std::vector<Case> cases = {
        {"focus gained",
         {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {"ACTIVATEAPP 1 0", "NCACTIVATE 1 0", "ACTIVATE 1 0", "SETFOCUS 0 0"}},
        {"focus lost",
         {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
         {"NCACTIVATE 0 0", "ACTIVATE 0 0", "ACTIVATEAPP 0 " + [] {
              // The lParam here is a thread id, which differs from run to run, so the expected
              // text is built at run time.
              char t[16];
              std::snprintf(t, sizeof t, "%X", unsigned(GetCurrentThreadId()));
              return std::string(t);
          }(),
          "KILLFOCUS 0 0"}},
        {"resize then minimise",
         {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), WindowEvent(SDL_WINDOWEVENT_MINIMIZED)},
         {"SIZE 0 2580320", "SIZE 1 0"}},
        {"letter with text",
         {Key(true, SDL_SCANCODE_A, SDLK_a), Text("a"), Key(false, SDL_SCANCODE_A, SDLK_a)},
         {"KEYDOWN 41 1E0001", "CHAR 61 1", "KEYUP 41 C01E0001"}},
        {"auto-repeat sets the previous-state bit",
         {Key(true, SDL_SCANCODE_B, SDLK_b), Key(true, SDL_SCANCODE_B, SDLK_b), Key(false, SDL_SCANCODE_B, SDLK_b)},
         {"KEYDOWN 42 300001", "KEYDOWN 42 40300001", "KEYUP 42 C0300001"}},
        {"left Alt alone is a system key",
         {Key(true, SDL_SCANCODE_LALT, SDLK_LALT), Key(false, SDL_SCANCODE_LALT, SDLK_LALT)},
         {"SYSKEYDOWN 12 20380001", "SYSKEYUP 12 C0380001"}},
        {"right Alt is extended",
         {Key(true, SDL_SCANCODE_RALT, SDLK_RALT), Key(false, SDL_SCANCODE_RALT, SDLK_RALT)},
         {"SYSKEYDOWN 12 21380001", "SYSKEYUP 12 C1380001"}},
        {"right Ctrl is extended, not a system key",
         {Key(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL), Key(false, SDL_SCANCODE_RCTRL, SDLK_RCTRL)},
         {"KEYDOWN 11 11D0001", "KEYUP 11 C11D0001"}},
        {"Return types a carriage return",
         {Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN)},
         {"KEYDOWN D 1C0001", "CHAR D 1C0001"}},
        {"Alt+Enter asks for the key menu with 13; its text is dropped",
         {Key(true, SDL_SCANCODE_LALT, SDLK_LALT), Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN), Text("\r")},
         {"SYSKEYDOWN 12 20380001", "SYSKEYDOWN D 201C0001", "SYSCHAR D 201C0001", "SYSCOMMAND F100 D"}},
        {"Alt+F4 closes through the default procedure",
         {Key(true, SDL_SCANCODE_LALT, SDLK_LALT), Key(true, SDL_SCANCODE_F4, SDLK_F4)},
         {"SYSKEYDOWN 12 20380001", "SYSKEYDOWN 73 203E0001", "SYSCOMMAND F060 0", "CLOSE 0 0", "DESTROY 0 0",
          "NCDESTROY 0 0"}},
        {"text as UTF-16 units",
         {Text("\xC3\xA9\xF0\x9F\x98\x80")},
         {"CHAR E9 1", "CHAR D83D 1", "CHAR DE00 1"}},
        {"buttons in Windows' numbering",
         {Button(true, SDL_BUTTON_LEFT, 10, 20), Button(true, SDL_BUTTON_RIGHT, 10, 20),
          Button(true, SDL_BUTTON_MIDDLE, 1, 2), Button(true, SDL_BUTTON_X1, 3, 4)},
         {"LBUTTONDOWN 1 14000A", "RBUTTONDOWN 3 14000A", "MBUTTONDOWN 13 20001", "XBUTTONDOWN 10033 40003"}},
        {"wheel in WHEEL_DELTA steps at screen coordinates",
         {Wheel(1.0f, false), Wheel(1.0f, true), Wheel(0.5f, false)},
         {"MOUSEWHEEL 780000 890071", "MOUSEWHEEL FF880000 890071", "MOUSEWHEEL 3C0000 890071"}},
        {"close box", {WindowEvent(SDL_WINDOWEVENT_CLOSE)}, {"CLOSE 0 0", "DESTROY 0 0", "NCDESTROY 0 0"}},
        {"the mouse events SDL makes of a touch are dropped: the touch has its own path",
         {FromTouch(Button(true, SDL_BUTTON_LEFT, 10, 20)), FromTouch(Motion(11, 21)),
          FromTouch(Wheel(1.0f, false)), FromTouch(Button(false, SDL_BUTTON_LEFT, 10, 20)),
          Button(true, SDL_BUTTON_LEFT, 10, 20)},
         {"LBUTTONDOWN 1 14000A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new window and a reset layer. Some cases leave Alt or mouse buttons
        // held, and others destroy the window, which the next Feed would then fail to find.
        TearDown();
        SetUp();
        // A window can lose the focus only after having it. The pump takes the messages of the
        // gain out of the queue, so they stay out of the compared list.
        if (std::string(c.name) == "focus lost") {
            Feed({WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)});
            Pump();
        }
        Feed(c.events);
        EXPECT_EQ(Pump(), c.expected);
    }
}

TEST_F(WindowTest, KeyStateFollowsTheMessagesTaken)
{
    // VK_SHIFT names both Shift keys; it is the scan code 0x36 that marks this as the right one.
    // The last two arguments are extended and down.
    ShimWindow_OnKey(W(), VK_SHIFT, 0x36, false, true);  // right Shift
    // The high bit means "down" and makes the SHORT negative, so below 0 is pressed. The
    // asynchronous state changes as soon as the key arrives, while GetKeyState waits until the
    // message has been taken from the queue.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // not taken yet
    EXPECT_LT(GetAsyncKeyState(VK_RSHIFT), 0);
    Pump();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
    ShimWindow_OnKey(W(), VK_SHIFT, 0x36, false, false);
    Pump();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // The low bit flips with each press and not with the release, so it is 1 after a single press.
    EXPECT_EQ(GetKeyState(VK_RSHIFT) & 1, 1);  // toggled once
}

TEST_F(WindowTest, QueueOrderFiltersAndQuit)
{
    // Posted first on purpose: a quit request is held back until the posted messages have been
    // taken, so it must still come out last.
    PostQuitMessage(3);
    PostMessageW(window, WM_USER, 1, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 2, 0);
    MSG m;
    // Thread messages only.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(m.hwnd, nullptr);
    // The window's message comes before the quit request.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    // PM_NOREMOVE leaves the message queued; the next call returns the same one and removes it. If
    // it stayed, GetMessageW below would deliver it instead of the quit.
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // GetMessageW answers FALSE for WM_QUIT, which is what ends an ordinary message loop; the exit
    // code 3 travels in wParam.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // Headless with nothing queued: no message can ever come.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), -1);
    // The address of a local variable serves as a handle that no window owns; posting to it must
    // fail rather than queue the message.
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(&m), WM_USER, 0, 0));
}

TEST_F(WindowTest, WindowsCallsAndTheirRecord)
{
    // ShowWindow returns whether the window was visible before the call: hidden after creation,
    // then shown.
    EXPECT_EQ(ShowWindow(window, SW_SHOW), FALSE);
    EXPECT_EQ(ShowWindow(window, SW_MINIMIZE), TRUE);
    EXPECT_TRUE(IsIconic(window));
    RECT r;
    ASSERT_TRUE(GetClientRect(window, &r));
    // A minimised window has an empty client area; restoring it brings back the 640 by 480 it had
    // before.
    EXPECT_EQ(r.right, 0);
    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    // SWP_NOMOVE makes the zero position count for nothing, so the back end is told the old
    // 100,100. The outer 816 by 639 leaves a client area of 800 by 600.
    SetWindowPos(window, nullptr, 0, 0, 816, 639, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowTextW(window, u"Game");
    SetCapture(window);
    ReleaseCapture();
    // What the back end was asked to do, in order. The show numbers are the SW_ values themselves:
    // 5 show, 6 minimise, 9 restore.
    std::vector<std::string> expected = {"show 5", "show 6", "show 9", "place 100,100 816x639", "text Game",
                                         "capture on", "capture off"};
    EXPECT_EQ(ShimWindowNull_TakeCalls(), expected);
    // Nothing has been pumped, so these messages were sent straight to the procedure within the
    // calls. 1E00280 is 480 over 640, the restored size, and 2580320 is 600 over 800.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"SHOWWINDOW 1 0", "SIZE 1 0", "SIZE 0 1E00280", "SIZE 0 2580320",
                                                "CAPTURECHANGED 0 0"}));
    // After this the handle is dead: queries must fail with an invalid-handle error and not answer
    // from the old window.
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(GetClientRect(window, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, AQuitSignalBecomesTheMainWindowsCloseOnTheNextPump)
{
    ShimWindow_InstallQuitSignals();
    ShimWindow_InstallQuitSignals();  // once is enough; twice changes nothing
    // raise runs the handler on this thread before it returns, so its effects can be tested at
    // once. Without the handlers installed the signal would end the test process.
    ASSERT_EQ(std::raise(SIGINT), 0);
    // The handler only recorded it and woke the pipe.
    EXPECT_EQ(ShimWindow_QuitSignal(), SIGINT);
    // The pipe lets a loop that sleeps in poll wake up for a signal. The timeout of 0 below just
    // asks whether a byte is waiting and never blocks.
    pollfd wake{ShimWindow_QuitWakeHandle(), POLLIN, 0};
    ASSERT_GE(wake.fd, 0);
    EXPECT_EQ(poll(&wake, 1, 0), 1);
    // The window procedure must not run inside a signal handler; the close appears only when the
    // queue is next read.
    EXPECT_TRUE(g_seen.empty());

    // The message is taken but not dispatched, so the window stays open and the later pumps can
    // show that the close is not repeated.
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, window);
    EXPECT_EQ(m.message, WM_CLOSE);
    EXPECT_EQ(poll(&wake, 1, 0), 0);  // drained
    // Once: the next pumps find nothing more.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

    // Before any window exists the run is asked to quit instead.
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("null");
    // The handlers were not installed again after the reset, so they must outlast it.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(ShimWindow_QuitSignal(), SIGTERM);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // The recorded signal belongs to the process and not to the window, so it is cleared before
    // other tests run.
    ShimWindow_ResetQuitSignal();
}

TEST(WindowFallback, WithoutTheHeadlessFallbackAWindowNeedsADesktop)
{
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    // SDL picks its video driver when the video subsystem starts, so video has to go down first
    // for the bad driver name below to take effect.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    // Copied because setenv may invalidate the pointer that getenv returned; afterwards the
    // pointer serves just to tell whether the variable was set.
    const std::string before = saved ? saved : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"FallbackClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);

    ShimWindow_AllowHeadlessFallback(false);
    // No back end is forced, so SDL is tried, fails on the driver name, and with the fallback off
    // the creation must fail too.
    EXPECT_EQ(CreateWindowExW(0, u"FallbackClass", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_STRNE(ShimWindow_CreateFailure(), "");  // SDL's own words
    // Chosen headless still works; so does the fallback when allowed.
    ShimUser_ForceBackend("null");
    EXPECT_NE(CreateWindowExW(0, u"FallbackClass", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    ShimUser_ForceBackend(nullptr);
    ShimWindow_AllowHeadlessFallback(true);
    // The same failing driver again, but now the layer may fall back; the back end's name proves
    // that the window is the headless one.
    HWND fallen = CreateWindowExW(0, u"FallbackClass", u"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(fallen, nullptr);
    EXPECT_STREQ(ShimWindow_BackendName(fallen), "null");

    if (saved)
        setenv("SDL_VIDEODRIVER", before.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    ShimWindow_ResetAll();
}

TEST(WindowRect, AdjustWindowRectExByStyle)
{
    // The input is a client area of 640 by 480 at the origin; the expected rectangle is the outer
    // frame around it, so left and top go negative. The first row gives 656 by 519, the size used
    // by the fixture's window.
    struct Case {
        DWORD style;
        RECT expected;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, {-8, -31, 648, 488}},
        {0x00CA0000u, {-3, -26, 643, 483}},  // caption, system menu, minimise box
        {WS_POPUP, {0, 0, 640, 480}},
        {WS_POPUP | WS_BORDER, {-1, -1, 641, 481}},
    };
    for (const Case& c : cases) {
        RECT r{0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, 0));
        EXPECT_EQ(r.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.expected.bottom) << std::hex << c.style;
    }
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_POPUP, FALSE, 0));
}

TEST(WindowClass, RegistrationErrors)
{
    ShimWindow_ResetAll();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = u"X";
    // The refused class must not stay registered: the same name has to succeed below once a
    // procedure is set, and fail as a duplicate after that.
    EXPECT_EQ(RegisterClassExW(&wc), 0);  // no procedure
    wc.lpfnWndProc = DefWindowProcW;
    EXPECT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExW(0, u"Y", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    ShimWindow_ResetAll();
}

// ---- The key tables ----

TEST(WindowKeys, SpotRows)
{
    // The scancode is the key's place on the keyboard and the keycode its meaning in the layout.
    // The Windows scan code follows the place, while the virtual key follows the meaning where the
    // key table has it.
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        UINT vk;
        UINT scan;
        // Needed to tell apart keys that share a scan code: Left and keypad 4 both have 0x4B, and
        // Return and keypad Enter both have 0x1C.
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A', 0x1E, false},
        {SDL_SCANCODE_Q, SDLK_a, 'A', 0x10, false},  // AZERTY: the key's meaning wins
        {SDL_SCANCODE_0, SDLK_0, '0', 0x0B, false},
        {SDL_SCANCODE_2, SDLK_AT, '2', 0x03, false},  // a shifted character: by position
        {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN, 0x1C, false},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN, 0x1C, true},
        {SDL_SCANCODE_LALT, SDLK_LALT, VK_MENU, 0x38, false},
        {SDL_SCANCODE_RALT, SDLK_RALT, VK_MENU, 0x38, true},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL, 0x1D, true},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, VK_SHIFT, 0x36, false},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT, 0x4B, true},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, VK_NUMPAD4, 0x4B, false},
        {SDL_SCANCODE_F24, SDLK_F24, VK_F24, 0x76, false},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, VK_OEM_3, 0x29, false},
        {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, VK_OEM_102, 0x56, false},
        {SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, 0x22, true},
        {SDL_SCANCODE_BRIGHTNESSUP, SDLK_BRIGHTNESSUP, 0, 0, false},  // Windows has no key for it
    };
    for (const Case& c : cases) {
        ShimSdlKey key = ShimWindowSdl_Key(c.scancode, c.keycode);
        EXPECT_EQ(key.virtualKey, c.vk) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(key.scanCode, c.scan) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(key.extended, c.extended) << SDL_GetScancodeName(c.scancode);
    }
}

// Guards the tables against gaps and duplicates. A key passes if either table has it, since the
// lookup can start from its meaning or its place.
TEST(WindowKeys, EveryKeySdlNamesHasARow)
{
    size_t scanCount = 0, keyCount = 0;
    const ShimSdlScanRow* scans = ShimWindowSdl_ScanRows(scanCount);
    const ShimSdlKeyRow* keys = ShimWindowSdl_KeyRows(keyCount);
    auto hasKey = [&](SDL_Keycode k) {
        for (size_t i = 0; i < keyCount; ++i)
            if (keys[i].keycode == k)
                return true;
        return false;
    };
    auto hasScan = [&](int s) {
        for (size_t i = 0; i < scanCount; ++i)
            if (scans[i].scancode == s)
                return true;
        return false;
    };
    int named = 0;
    for (int s = 1; s < SDL_NUM_SCANCODES; ++s) {
        const char* name = SDL_GetScancodeName(SDL_Scancode(s));
        // SDL returns an empty name for numbers that stand for no key; those need no row.
        if (!name || !*name)
            continue;
        ++named;
        // SDL_SCANCODE_TO_KEYCODE builds the key code of keys that type no character, such as F1
        // or Left. Letters and digits have character codes instead, so here they are found by scan
        // row, and their key codes are checked separately below.
        EXPECT_TRUE(hasScan(s) || hasKey(SDL_SCANCODE_TO_KEYCODE(s))) << name;
    }
    // Keeps the loop from passing with nothing checked, should SDL return no names.
    EXPECT_GT(named, 200);
    // Every letter and digit key code, and no key code or scan code twice.
    for (char c = 'a'; c <= 'z'; ++c)
        EXPECT_TRUE(hasKey(SDL_Keycode(c))) << c;
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_TRUE(hasKey(SDL_Keycode(c))) << c;
    for (size_t i = 0; i < keyCount; ++i) {
        // Windows virtual keys end at 0xFE. The inner loop starts after i, so each pair is
        // compared once and no row with itself.
        EXPECT_LT(keys[i].virtualKey, 0xFFu);
        for (size_t j = i + 1; j < keyCount; ++j)
            EXPECT_NE(keys[i].keycode, keys[j].keycode) << i << " " << j;
    }
    for (size_t i = 0; i < scanCount; ++i)
        for (size_t j = i + 1; j < scanCount; ++j)
            EXPECT_NE(scans[i].scancode, scans[j].scancode) << SDL_GetScancodeName(scans[i].scancode);
}

}  // namespace

namespace {

// The desktop back end under SDL's offscreen driver: a real SDL window that
// follows the calls, as headless runs use it.
TEST(WindowSdl, OffscreenWindowFollowsTheCalls)
{
    // A driver that is already running would stay in use whatever the variable says, so the test
    // can run only when SDL video is down.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL video already runs with another driver";
    const char* old = std::getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("sdl");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SdlClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // A popup without a border has no frame, so window size and client size are the same and can
    // be compared directly with SDL's.
    HWND w = CreateWindowExW(0, u"SdlClass", u"Offscreen", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    // Creation may have fallen back to the headless back end, which has no SDL window to look at;
    // the test is then skipped, not failed.
    if (std::string(ShimWindow_BackendName(w)) != "sdl") {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        GTEST_SKIP() << "no offscreen video driver";
    }
    SDL_Window* sdl = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(w));
    ASSERT_NE(sdl, nullptr);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(sdl, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 200);
    SetWindowPos(w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(w, SW_SHOW);
    SDL_GetWindowSize(sdl, &cw, &ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    MSG m;
    // Lets the size and show events that SDL queued pass through the translator, so the client
    // size read next includes what the driver reported.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 400);  // what the driver reported agrees with the calls
    EXPECT_EQ(r.bottom, 300);
    EXPECT_TRUE(DestroyWindow(w));
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    // SDL video stays up, as it does in the runner: shutting the offscreen
    // driver down unloads its GL libraries, which leak as they go.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
