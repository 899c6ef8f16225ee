// The desktop calls: region subtraction, the mouse hook chain and the
// pointer polling, the wide display calls, and the message wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Shim/User/User.h"
#include "Shim/User/User_Desktop.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_DesktopNull.h"
#include "Shim/User/null/User_WindowNull.h"

namespace {

// Every test starts on the null backend with nothing left over from before. The windows are reset
// before the backend is switched, in both directions.
struct DesktopTest : testing::Test {
    void SetUp() override
    {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
    }
    void TearDown() override
    {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
    }
};

TEST_F(DesktopTest, RegionDifference)
{
    struct Case {
        RECT cut;
        int kind;
    } cases[] = {
        {{0, 0, 100, 100}, NULLREGION},       // all of it
        {{-10, -10, 200, 200}, NULLREGION},   // more than all of it
        {{0, 0, 50, 100}, SIMPLEREGION},      // the left half
        {{25, 25, 75, 75}, COMPLEXREGION},    // a hole
        {{200, 200, 300, 300}, SIMPLEREGION}, // elsewhere
    };
    for (const Case& c : cases) {
        HRGN a = CreateRectRgn(0, 0, 100, 100);
        HRGN b = CreateRectRgn(c.cut.left, c.cut.top, c.cut.right, c.cut.bottom);
        // The first region is both source and destination, so its old shape must be used up before
        // it is overwritten. Cutting the left half leaves one rectangle, 50 to 100, hence simple;
        // cutting a hole leaves a frame that no single rectangle describes, hence complex.
        EXPECT_EQ(CombineRgn(a, a, b, RGN_DIFF), c.kind) << c.cut.left << "," << c.cut.top;
        EXPECT_TRUE(DeleteObject(a));
        EXPECT_TRUE(DeleteObject(b));
        // The handle is gone after the first deletion, so a second one has to fail.
        EXPECT_FALSE(DeleteObject(a));
    }
    // Two cuts that together cover it, one after the other.
    HRGN a = CreateRectRgn(0, 0, 100, 100);
    // The cuts overlap between 50 and 60. After the first, 60 to 100 is left, which lies wholly
    // inside the second.
    HRGN left = CreateRectRgn(0, 0, 60, 100), right = CreateRectRgn(50, 0, 100, 100);
    EXPECT_EQ(CombineRgn(a, a, left, RGN_DIFF), SIMPLEREGION);
    EXPECT_EQ(CombineRgn(a, a, right, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(a, nullptr, right, RGN_DIFF), ERROR_REGION);
}

// Hook procedures are plain functions with no context argument, so they log into a global.
std::vector<std::string> s_hookCalls;
HHOOK s_second = nullptr;
// For a low-level mouse hook lParam is the address of a structure with the pointer position, and
// wParam is the message number.
LRESULT First(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* r = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    s_hookCalls.push_back("first " + std::to_string(wParam) + " " + std::to_string(r->pt.x) + "," + std::to_string(r->pt.y));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
LRESULT Second(int code, WPARAM wParam, LPARAM lParam)
{
    s_hookCalls.push_back("second " + std::to_string(wParam));
    // Passing the call on is what lets the older hook see it; without this the "first" entries
    // would be missing from the log.
    return CallNextHookEx(s_second, code, wParam, lParam);
}

TEST_F(DesktopTest, MouseHooksNewestFirstAndThePolledPointer)
{
    // Hook type 7 is refused with a null handle.
    EXPECT_EQ(SetWindowsHookExW(7, First, nullptr, 0), nullptr);
    HHOOK first = SetWindowsHookExW(WH_MOUSE_LL, First, nullptr, 0);
    s_second = SetWindowsHookExW(WH_MOUSE_LL, Second, nullptr, 0);
    s_hookCalls.clear();
    // The first poll only notes where the pointer is; then moves and button changes.
    ShimDesktop_PointerState(5, 6, 0);
    // The position differs from the noted one, so this is a move, message 512.
    ShimDesktop_PointerState(7, 8, 0);
    ShimDesktop_PointerState(7, 8, 1);
    // Nothing has changed since the last poll, so no hook is called.
    ShimDesktop_PointerState(7, 8, 1);
    ShimDesktop_PointerState(7, 8, 0);
    // Three changes seen by two hooks make six entries, the newer hook first each time: 512 is the
    // move, 513 the left button going down and 514 its release.
    EXPECT_EQ(s_hookCalls, (std::vector<std::string>{"second 512", "first 512 7,8", "second 513", "first 513 7,8",
                                                     "second 514", "first 514 7,8"}));
    EXPECT_TRUE(UnhookWindowsHookEx(s_second));
    EXPECT_FALSE(UnhookWindowsHookEx(s_second));
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    EXPECT_FALSE(ShimDesktop_MouseHooked());
    // With no hook left there is nobody to take the injected move, which is reported as false.
    EXPECT_FALSE(ShimDesktopNull_InjectMouse(WM_MOUSEMOVE, 1, 1));
}

TEST_F(DesktopTest, WideDisplayCallsFollowTheDisplays)
{
    // The second display lies to the left of the first, so its x is negative.
    const RECT displays[] = {{0, 0, 800, 600}, {-1024, 0, 0, 768}};
    ShimWindowNull_SetDisplays(displays, 2);
    DISPLAY_DEVICEW device{};
    // The structure states its own size before the call, as the Windows interface requires; the
    // same goes for dmSize below.
    device.cb = sizeof device;
    // Indexes count from 0 while the names count from 1, so index 1 is DISPLAY2.
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &device, 0));
    EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY2");
    EXPECT_EQ(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsW(device.DeviceName, ENUM_REGISTRY_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPosition.x, -1024);
    // The width is the right edge minus the left: 0 - (-1024).
    EXPECT_EQ(mode.dmPelsWidth, 1024u);
    EXPECT_EQ(mode.dmPelsHeight, 768u);
    // Index 2 and DISPLAY3 both name a third display, one more than was set up.
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY3", ENUM_REGISTRY_SETTINGS, &mode));
}

bool s_ran = false;
// A completion routine for the timer. It runs on the thread that set the timer, and only while
// that thread is in an alertable wait.
void Due(void*, DWORD, DWORD) { s_ran = true; }

TEST_F(DesktopTest, MessageWaitWakesForMessagesAndCompletionRoutines)
{
    const ULONGLONG start = GetTickCount64();
    // With no handles and no messages the wait has to last its full 20 ms.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 20u);

    // TRUE makes this a manual-reset timer. It stays signalled after it has fired, which the wait
    // without the alertable flag relies on further down.
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due;
    // A negative time is relative and counts in steps of 100 ns, so 50000 steps are 5 ms.
    due.QuadPart = -50000;  // 5 ms
    s_ran = false;
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, Due, nullptr, FALSE));
    // The routine ends the wait long before the 2000 ms and is reported as its own result, not as
    // a signalled handle.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 2000, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_IO_COMPLETION);
    EXPECT_TRUE(s_ran);
    // Signalled and not alertable: the handle wakes it.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &timer, 2000, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    CloseHandle(timer);

    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // A message is reported as the index after the last handle. With no handles that is 0, the
    // same value as a first handle would give.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 2000, QS_ALLINPUT, MWMO_ALERTABLE), WAIT_OBJECT_0);
    MSG m;
    // Empties the queue, so the posted message does not wake a wait in a later test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

// ---- X11: the other programs' windows in stacking order ----
// (Xlib last: its macros, None and Bool among them, would reach the headers above.)
#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// A private Xvfb on a display it picks itself (-displayfd); empty when none.
struct PrivateX {
    // Stays at -1 when nothing was started, which the destructor checks before it signals
    // anything.
    pid_t pid = -1;
    std::string display;
    PrivateX()
    {
        // Looked up before forking, so a machine without the server leaves the display empty and
        // the test can skip.
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            // Keeps the server's own output out of the test log. The write end of the pipe stays
            // open through the exec, because the server reports on it.
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            // With -displayfd the server looks for a free display and writes its number and a
            // newline to this descriptor once it is ready.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            // Reached only if the exec failed. _exit leaves the child without running the exit
            // handlers copied from the test program.
            _exit(127);
        }
        // The parent has to give up its copy of the write end, or the read below would never see
        // the end of the pipe if the server died.
        close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for a whole line, since the number may arrive in pieces. The short poll lets the
        // 10 second limit take effect even when nothing is written.
        while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        // Without the newline the number may be cut short, so the display stays empty. A reply of
        // 99 and a newline becomes ":99".
        if (number.find('\n') != std::string::npos)
            display = ":" + number.substr(0, number.find('\n'));
    }
    ~PrivateX()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Waits for the server to end, so that no zombie process is left behind.
            waitpid(pid, nullptr, 0);
        }
    }
};

LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Listed {
    HWND own;
    std::vector<std::string> order;  // "own" or "x,y,w,h visible"
};

// Called for one window at a time, with the address of the Listed object as context. Returning
// TRUE keeps the enumeration going to the end.
BOOL List(HWND window, LPARAM context)
{
    Listed& l = *reinterpret_cast<Listed*>(context);
    // The own window is known by its handle; the others can be told apart only by position and
    // size.
    if (window == l.own) {
        l.order.push_back("own");
        return TRUE;
    }
    RECT r{};
    GetWindowRect(window, &r);
    l.order.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) +
                      "," + std::to_string(r.bottom - r.top) + (IsWindowVisible(window) ? " visible" : " hidden"));
    return TRUE;
}

// The child's side: SDL's video starts there with the x11 driver.
[[noreturn]] void ListOnX11(const std::string& display)
{
    // An earlier test may have left SDL video up on the offscreen driver
    // (WindowSdl does, as the runner does): it starts again here on x11.
    while (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The environment must be in place before the backend starts SDL's video, as that is when the
    // driver and the display are chosen.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("XAUTHORITY");
    ShimUser_ForceBackend("sdl");
    // Without this a failed start on x11 could be hidden behind a headless window. The backend
    // name is checked below as well.
    ShimWindow_AllowHeadlessFallback(false);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"X11Enum";
    RegisterClassExW(&wc);
    HWND own = CreateWindowExW(0, u"X11Enum", u"own", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    // Each way of failing has its own exit code: 3 for the own window, 4 for the second connection
    // and 5 for a wrong order.
    if (own == nullptr || std::string(ShimWindow_BackendName(own)) != "sdl")
        std::_Exit(3);
    // Another program's window over it, and one unmapped.
    Display* other = XOpenDisplay(display.c_str());
    if (other == nullptr)
        std::_Exit(4);
    const Window root = DefaultRootWindow(other);
    XSetWindowAttributes a{};
    // Override-redirect keeps any window manager out of it, so the window stays at exactly the
    // position and size the test compares.
    a.override_redirect = True;
    const Window front =
        XCreateWindow(other, root, 50, 40, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect, &a);
    // Created later, so it starts above the front window, and it is never mapped.
    XCreateWindow(other, root, 5, 6, 7, 8, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                  &a);
    // Mapping with a raise moves this window to the top, which gives the order front, unmapped,
    // own.
    XMapRaised(other, front);
    // Xlib buffers its requests. Waiting for the server here makes sure both windows exist before
    // the other connection asks for the list.
    XSync(other, False);
    Listed listed{own, {}};
    EnumWindows(List, LPARAM(reinterpret_cast<intptr_t>(&listed)));
    // The own window comes after both; nothing else precedes it.
    const auto at = std::find(listed.order.begin(), listed.order.end(), "own");
    // Compares the part from the top down to and including the own window; what lies below it does
    // not matter.
    const bool ok = at != listed.order.end() && std::vector<std::string>(listed.order.begin(), at + 1) ==
                                                   std::vector<std::string>{"50,40,300,200 visible", "5,6,7,8 hidden", "own"};
    for (const std::string& s : listed.order)
        std::fprintf(stderr, "%s\n", s.c_str());
    // Ends the child at once, without destructors or exit handlers, and hands the verdict to the
    // parent as an exit code.
    std::_Exit(ok ? 0 : 5);
}

TEST(DesktopX11DeathTest, EnumWindowsListsOtherProgramsInStackingOrder)
{
    PrivateX x;
    if (x.display.empty())
        GTEST_SKIP() << "no Xvfb";
    // The statement runs in a child process, so the changed environment, the SDL restart and the
    // forced backend never reach the other tests. The server belongs to the parent and is stopped
    // when x goes out of scope.
    EXPECT_EXIT(ListOnX11(x.display), ::testing::ExitedWithCode(0), "");
}

}  // namespace
