// Live-wallpaper embedding on the headless back end's scripted desktop: the
// parent search, the area of each "-monitor" choice, the creation and
// embedding calls, the occlusion test, the desktop mouse hook with its frame
// timer, and the shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Kernel/Kernel_Fake.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Value.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/null/User_DesktopNull.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Functions.h"
#include "Win32/QuillforgeM_Wallpaper.h"
#include "Win32/QuillforgeM_Window.h"
#include "StateReset.h"

namespace {

// Collects the console text written with flag 0. SetUp empties it, so a test can compare the whole
// text exactly, and a test that wants the output of one call alone clears it again just before
// that call.
std::string g_output;

// The default rectangle of Win() and the first monitor of the two-monitor tests. The second is 56
// pixels shorter (1024 against 1080), so the box around both takes its right edge from kRight and
// its bottom from kLeft: 0, 0, 3280, 1080.
constexpr RECT kLeft{0, 0, 1920, 1080};
constexpr RECT kRight{2000, 0, 3280, 1024};  // a gap of 80 pixels between them

// Fills in the class, the rectangle and the child class names and leaves the other fields at their
// defaults. The occlusion cases rely on those defaults meaning a visible, opaque, foreign window,
// and change them from there.
ShimDesktopWindow Win(const char* cls, RECT rect = kLeft, std::vector<std::string> children = {})
{
    ShimDesktopWindow w;
    w.className = cls;
    w.rect = rect;
    w.children = std::move(children);
    return w;
}

// The usual shell, after the windows in front: the icons' host, the
// WorkerW behind it, Progman at the bottom.
std::vector<ShimDesktopWindow> Shell(std::vector<ShimDesktopWindow> front = {})
{
    // The list runs from the front of the desktop to the back, so the extra windows must come
    // first. With none in front, the icons' host is window 0 and the WorkerW behind it window 1,
    // the indices the parent search checks.
    std::vector<ShimDesktopWindow> desktop = std::move(front);
    desktop.push_back(Win("WorkerW", kLeft, {"SHELLDLL_DefView"}));
    // It starts at x = -100, so its client coordinates differ from screen coordinates: screen x
    // 2000 is 2100 inside it. An embedding that skipped the conversion would put the window 100
    // pixels off.
    desktop.push_back(Win("WorkerW", {-100, 0, 3280, 1080}));
    desktop.push_back(Win("Progman"));
    return desktop;
}

// Each test starts in wallpaper mode on the main monitor with no window. Displays, desktop and
// monitor choice are scripted first and Create() is called after them, because the creation places
// and embeds the window from what it finds then.
struct WallpaperWindowTest : testing::Test {
    void SetUp() override
    {
        TestState_ResetAll();
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
        Runner_SetBuiltinRegistrar(InitQFLFunctions);
        Option_SetHeaderWindowSize(640, 480);
        Option_SetHeaderOptionFlags(0);
        Platform_SetWallpaper(true);
        Option_SetMonitorMode(MONITOR_MAIN);
        Option_SetMonitorNumber(-1);
        g_output.clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                g_output += text;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the null back end is still forced and the sink still set,
        // as destroying it runs window code that uses both.
        if (Win_GetMainWindow())
            Win_DestroyMainWindow(Win_GetMainWindow());
        // No test here installs the query by hand, although the frame step test depends on it.
        // Clearing it keeps a later suite's main loop from asking about a window that is gone.
        Run_SetOcclusionQuery(nullptr);
        Console_SetSink(nullptr);
        Option_SetMonitorMode(MONITOR_MAIN);
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        TestState_ResetAll();
    }
    // Goes through the real creation path, so the wallpaper search, placement and embedding run as
    // well. The check is an EXPECT because a gtest ASSERT can't be used in a function that returns
    // a value.
    HWND Create()
    {
        Win_CreateMainWindow(640, 480);
        HWND w = Win_GetMainWindow();
        EXPECT_NE(w, nullptr);
        return w;
    }
};

TEST_F(WallpaperWindowTest, ParentSearch)
{
    // The WorkerW after the icons' host.
    ShimDesktopNull_SetWindows(Shell());
    Wallpaper_FindParent();
    EXPECT_EQ(ShimDesktopNull_TakeCalls(),
              (std::vector<std::string>{"send Progman 0x052C 13,0", "send Progman 0x052C 13,1"}));
    // The host is the window with the SHELLDLL_DefView child; the parent is the next WorkerW
    // behind it in the list.
    EXPECT_EQ(g_WallpaperState.host, ShimDesktopNull_Window(0));
    EXPECT_EQ(g_WallpaperState.parent, ShimDesktopNull_Window(1));

    // None after it: the host's own WorkerW child.
    ShimDesktopNull_SetWindows({Win("WorkerW", kLeft, {"SHELLDLL_DefView", "WorkerW"}), Win("Progman")});
    Wallpaper_FindParent();
    // Child 1 of window 0: the host's child list names SHELLDLL_DefView first and WorkerW second.
    EXPECT_EQ(g_WallpaperState.parent, ShimDesktopNull_Child(0, 1));

    // No Progman: no parent, nothing sent.
    ShimDesktopNull_SetWindows({Win("WorkerW", kLeft, {"SHELLDLL_DefView"}), Win("WorkerW")});
    // Drops the messages of the second search, so the check for an empty list sees the third
    // search alone.
    ShimDesktopNull_TakeCalls();
    Wallpaper_FindParent();
    EXPECT_EQ(g_WallpaperState.parent, nullptr);
    EXPECT_TRUE(ShimDesktopNull_TakeCalls().empty());
}

TEST_F(WallpaperWindowTest, AreaOfEachMonitorChoice)
{
    const RECT two[] = {kLeft, kRight};
    ShimWindowNull_SetDisplays(two, 2);
    Wallpaper_BuildMonitorList();
    ASSERT_EQ(g_WallpaperState.monitors.size(), 2u);
    EXPECT_EQ(g_WallpaperState.primary, 0);
    // The list has monitors 0 and 1. Number 1 picks the right one, while 5 and -1 name none and
    // fall back to the primary. Spanning takes the outermost edges: right is max(1920, 3280) =
    // 3280 and bottom is max(1080, 1024) = 1080.
    struct Case {
        int32_t mode, number;
        MonitorRect area;
    } cases[] = {
        {MONITOR_MAIN, -1, {0, 0, 1920, 1080}},
        {MONITOR_NUMBER, 1, {2000, 0, 3280, 1024}},
        {MONITOR_NUMBER, 5, {0, 0, 1920, 1080}},
        {MONITOR_NUMBER, -1, {0, 0, 1920, 1080}},
        {MONITOR_SPAN, -1, {0, 0, 3280, 1080}},
    };
    for (const Case& c : cases) {
        const MonitorRect a = Wallpaper_ChooseArea(c.mode, c.number);
        // The fields are copied into vectors because a vector has == and gtest prints its
        // elements, so a failure shows all four edges without MonitorRect needing either.
        EXPECT_EQ((std::vector<int32_t>{a.left, a.top, a.right, a.bottom}),
                  (std::vector<int32_t>{c.area.left, c.area.top, c.area.right, c.area.bottom}))
            << c.mode << " " << c.number;
    }

    // Spanned, the window covers the bounding box from its origin, no frame taken off.
    Option_SetMonitorMode(MONITOR_SPAN);
    ShimWindowNull_TakeCalls();
    HWND w = Create();
    RECT r{};
    GetWindowRect(w, &r);
    // Create() asks for 640 by 480; the chosen area overrides that for the window, and the back
    // buffer below has to follow the window rather than the request.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 3280, 1080}));
    EXPECT_EQ(g_WallpaperState.originX, 0);
    EXPECT_EQ(g_pSharedRunnerBlock->backBufferWidth, 3280);
    EXPECT_EQ(g_pSharedRunnerBlock->backBufferHeight, 1080);
}

TEST_F(WallpaperWindowTest, CreationEmbedsTheWindow)
{
    const RECT two[] = {kLeft, kRight};
    ShimWindowNull_SetDisplays(two, 2);
    ShimDesktopNull_SetWindows(Shell());
    Option_SetMonitorMode(MONITOR_NUMBER);
    Option_SetMonitorNumber(1);
    ShimWindowNull_TakeCalls();
    HWND w = Create();
    // WS_POPUP is the top bit, which is the sign bit of the LONG returned here. Both sides are
    // cast so that signed and unsigned values aren't compared.
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & LONG(WS_POPUP), LONG(WS_POPUP));
    EXPECT_EQ(DWORD(GetWindowLongW(w, GWL_EXSTYLE)) & WS_EX_LAYERED, WS_EX_LAYERED);
    EXPECT_EQ(GetClassLongW(w, GCL_STYLE) & CS_PARENTDC, CS_PARENTDC);
    // Starts as TRUE, so a query that writes nothing fails the check instead of passing by
    // accident.
    BOOL cloaked = TRUE;
    DwmGetWindowAttribute(w, DWMWA_CLOAK, &cloaked, sizeof cloaked);
    EXPECT_FALSE(cloaked);
    // The parent's client coordinates were asked for (its origin is at -100)
    // and the window still sits on monitor 1 of the screen.
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{2000, 0, 3280, 1024}));
    EXPECT_EQ(g_WallpaperState.originX, 2000);
    const std::vector<std::string> calls = ShimDesktopNull_TakeCalls();
    // The list is compared whole, so the order counts as well: Progman gets its two messages
    // before the reparenting, the layered attributes are set after it, and the parent is notified
    // and repainted last.
    EXPECT_EQ(calls, (std::vector<std::string>{"send Progman 0x052C 13,0", "send Progman 0x052C 13,1",
                                               "setparent WorkerW", "layered 0 255 2", "send WorkerW 0x001A 0,0",
                                               "invalidate WorkerW all erase"}));
    // Starts at 0, so the 255 has to come from the window's own layered attributes.
    BYTE alpha = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 255);
}

// No desktop is scripted, so the search finds no Progman. The window then stays a top-level popup
// at the monitor's screen position, and the call list shows what is left out: nothing is sent to a
// shell window and no parent is repainted.
TEST_F(WallpaperWindowTest, WithoutProgmanAPopupAtTheArea)
{
    const RECT two[] = {kLeft, kRight};
    ShimWindowNull_SetDisplays(two, 2);
    Option_SetMonitorMode(MONITOR_NUMBER);
    Option_SetMonitorNumber(1);
    HWND w = Create();
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top}), (std::vector<LONG>{2000, 0}));
    EXPECT_EQ(ShimDesktopNull_TakeCalls(), (std::vector<std::string>{"setparent none", "layered 0 255 2"}));
}

TEST_F(WallpaperWindowTest, OcclusionTest)
{
    struct Case {
        const char* name;
        std::vector<ShimDesktopWindow> front;  // in front of the shell
        bool twoMonitors;
        bool hidden;
    };
    // The base of the single-window cases. The others are copies with a field or two changed, so a
    // wrong answer points to that property.
    ShimDesktopWindow maximised = Win("App", kLeft);
    ShimDesktopWindow translucent = maximised;
    translucent.layered = true;
    translucent.alpha = 200;
    ShimDesktopWindow opaqueLayered = maximised;
    opaqueLayered.layered = true;
    ShimDesktopWindow unreadable = translucent;
    unreadable.alpha = -1;
    ShimDesktopWindow cloaked = maximised;
    cloaked.cloaked = true;
    ShimDesktopWindow invisible = maximised;
    invisible.visible = false;
    // An alpha of 200 lets the wallpaper show through, while an alpha of -1, which can't be read,
    // counts as opaque. The two halves overlap from 900 to 1000 and together fill the monitor, so
    // coverage is the union of the windows in front. A right edge of 1919 leaves one column bare,
    // enough to keep drawing. With both monitors covered, the bare gap from 1920 to 2000 doesn't
    // matter: coverage is judged by monitor, not by the spanned box.
    const Case cases[] = {
        {"maximised opaque", {maximised}, false, true},
        {"translucent layered", {translucent}, false, false},
        {"opaque layered", {opaqueLayered}, false, true},
        {"layered, alpha unreadable", {unreadable}, false, true},
        {"cloaked", {cloaked}, false, false},
        {"invisible", {invisible}, false, false},
        {"one of two monitors", {maximised}, true, false},
        {"two halves", {Win("A", {0, 0, 1000, 1080}), Win("B", {900, 0, 1920, 1080})}, false, true},
        {"both monitors", {maximised, Win("B", kRight)}, true, true},
        {"part of the monitor", {Win("A", {0, 0, 1919, 1080})}, false, false},
    };
    for (const Case& c : cases) {
        // The window is made anew for each case, since the creation reads the displays, the
        // monitor mode and the parent. The old one must go first.
        if (Win_GetMainWindow())
            Win_DestroyMainWindow(Win_GetMainWindow());
        const RECT two[] = {kLeft, kRight};
        ShimWindowNull_SetDisplays(two, c.twoMonitors ? 2 : 1);
        Option_SetMonitorMode(c.twoMonitors ? MONITOR_SPAN : MONITOR_MAIN);
        ShimDesktopNull_SetWindows(Shell(c.front));
        Create();
        // The answer is also kept in g_WallpaperState.hidden, which the frame step test reads, so
        // the two must agree.
        EXPECT_EQ(Wallpaper_OcclusionTest(), c.hidden) << c.name;
        EXPECT_EQ(g_WallpaperState.hidden, c.hidden) << c.name;
    }

    // Behind the host, or behind the program's own window (a popup without
    // a shell), a window does not count.
    Win_DestroyMainWindow(Win_GetMainWindow());
    ShimWindowNull_SetDisplays(&kLeft, 1);
    Option_SetMonitorMode(MONITOR_MAIN);
    std::vector<ShimDesktopWindow> behindHost = Shell();
    // Added at the end, it lies behind Progman as well as behind the host.
    behindHost.push_back(maximised);
    ShimDesktopNull_SetWindows(behindHost);
    Create();
    EXPECT_FALSE(Wallpaper_OcclusionTest());
    Win_DestroyMainWindow(Win_GetMainWindow());
    ShimDesktopWindow own;
    // Marks where the program's own window stands in the scripted order. With no shell to embed
    // into, that place is what ends the walk through the windows in front.
    own.ownWindows = true;
    ShimDesktopNull_SetWindows({own, maximised});
    Create();
    EXPECT_EQ(g_WallpaperState.parent, nullptr);
    EXPECT_FALSE(Wallpaper_OcclusionTest());
    // The window isn't made again here. Swapping the order alone turns the answer, so the order is
    // read at the time of the test.
    ShimDesktopNull_SetWindows({maximised, own});
    EXPECT_TRUE(Wallpaper_OcclusionTest());
}

TEST_F(WallpaperWindowTest, MouseHookOnAndOff)
{
    Create();
    // Turned on first, so that the false expected after hooking shows that the hook switched it
    // off. The frame timer takes its place as long as the desktop mouse is hooked.
    Run_SetFrameWait(true);
    Win_HookMouseInput(true);
    EXPECT_EQ(g_output, "#######!!!!!####### Hooking Mouse Input\n");
    EXPECT_TRUE(g_WallpaperDesktopMouse);
    EXPECT_FALSE(g_FrameWaitEnabled);
    EXPECT_NE(g_hFrameTimer, nullptr);
    EXPECT_EQ(ShimDesktopNull_HookCount(), 1);
    // A second on changes nothing.
    Win_HookMouseInput(true);
    EXPECT_EQ(ShimDesktopNull_HookCount(), 1);
    EXPECT_EQ(g_output, "#######!!!!!####### Hooking Mouse Input\n");

    Win_HookMouseInput(false);
    EXPECT_FALSE(g_WallpaperDesktopMouse);
    EXPECT_FALSE(g_FrameWaitEnabled);  // set again by the debugger's disconnect only
    EXPECT_EQ(g_hFrameTimer, nullptr);
    EXPECT_EQ(ShimDesktopNull_HookCount(), 0);

    // The shutdown removes both.
    Win_HookMouseInput(true);
    Win_DestroyMainWindow(Win_GetMainWindow());
    EXPECT_EQ(ShimDesktopNull_HookCount(), 0);
    EXPECT_EQ(g_hFrameTimer, nullptr);
    EXPECT_FALSE(g_WallpaperDesktopMouse);
}

// The subscription built-in reaches the hook through what start-up installs.
TEST_F(WallpaperWindowTest, DesktopMouseSubscriptionHooksAndUnhooks)
{
    Create();
    // Done by hand here, as Create() alone doesn't connect the built-in to the hook function.
    Wallpaper_SetMouseHook(Win_HookMouseInput);
    // Parses the JSON text and passes the array as the built-in's single argument. A failed ASSERT
    // leaves the lambda, not the test, so the checks after the call still run.
    auto subscribe = [](const char* json) {
        RValue names, result;
        ASSERT_TRUE(JSON_Parse(&names, json));
        F_WallpaperSetSubscriptions(result, nullptr, nullptr, 1, &names);
    };
    subscribe(R"(["time", "desktop_mouse"])");
    EXPECT_EQ(g_output, "#######!!!!!####### Hooking Mouse Input\n");
    EXPECT_NE(g_hFrameTimer, nullptr);
    EXPECT_EQ(ShimDesktopNull_HookCount(), 1);
    // Each list replaces the one before it. The empty list no longer names desktop_mouse, so the
    // hook and its timer go.
    subscribe("[]");
    EXPECT_EQ(g_hFrameTimer, nullptr);
    EXPECT_EQ(ShimDesktopNull_HookCount(), 0);
    // Clears the subscriptions and the hook function, so that a later test's subscription doesn't
    // reach the window layer through them.
    Wallpaper_Reset();
    Wallpaper_SetMouseHook(nullptr);
}

// A global, because a hook procedure gets no user pointer through which it could reach the test's
// locals.
int s_earlierHookCalls = 0;
LRESULT EarlierHook(int, WPARAM, LPARAM)
{
    ++s_earlierHookCalls;
    return 0;
}

TEST_F(WallpaperWindowTest, HookedEventsReachTheWindowAsClientMessages)
{
    const RECT monitor{100, 200, 1124, 968};
    ShimWindowNull_SetDisplays(&monitor, 1);
    Create();
    EXPECT_EQ(g_WallpaperState.originX, 100);
    EXPECT_EQ(g_WallpaperState.originY, 200);
    // Installed before the wallpaper's hook, so it comes after it in the chain. It runs only if
    // the wallpaper's hook passes the event on, which is what the counter proves.
    HHOOK earlier = SetWindowsHookExW(WH_MOUSE_LL, EarlierHook, nullptr, 0);
    s_earlierHookCalls = 0;
    Win_HookMouseInput(true);
    Input_ResetLiveInput();
    // The event is in screen coordinates and the monitor starts at (100, 200), so (110, 220) must
    // arrive as client position (10, 20).
    EXPECT_TRUE(ShimDesktopNull_InjectMouse(WM_MOUSEMOVE, 110, 220));
    EXPECT_EQ(g_IOPending.mouseX, 10);
    EXPECT_EQ(g_IOPending.mouseY, 20);
    EXPECT_EQ(s_earlierHookCalls, 1);

    // Hidden: passed on, not forwarded.
    Win32_SetWallpaperHidden(true);
    EXPECT_TRUE(ShimDesktopNull_InjectMouse(WM_MOUSEMOVE, 150, 260));
    // A forwarded event would have made this 150 - 100 = 50.
    EXPECT_EQ(g_IOPending.mouseX, 10);
    EXPECT_EQ(s_earlierHookCalls, 2);
    Win_HookMouseInput(false);
    UnhookWindowsHookEx(earlier);
}

TEST_F(WallpaperWindowTest, TimerArmingFailureIsReported)
{
    Create();
    Win_HookMouseInput(true);
    // The live timer is kept aside while a dead handle takes its place, and put back at the end so
    // that destroying the window releases the real one.
    void* timer = g_hFrameTimer;
    // A handle that names no timer any more: the arming fails and says so.
    HANDLE dead = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    CloseHandle(dead);
    Win32_SetFrameTimer(dead);
    g_output.clear();
    Win_ArmFrameTimer();
    EXPECT_EQ(g_output, "Unable to setup timer 00000006\n");
    Win32_SetFrameTimer(timer);
}

// The frame step with the window layer's query: hidden at the next test,
// every 10th frame while hidden (audio only), back within 10 frames.
TEST_F(WallpaperWindowTest, FrameStepSkipsHiddenFrames)
{
    // The loop's timing runs on a clock that moves on with each read, so the steps need no real
    // waiting and don't depend on the speed of the machine.
    ShimFake_UseFakeClock(true);
    ShimFake_SetReadStep(1000);
    Timing_Init();
    Platform_SetMainClockFixed(true);
    g_MainFrameClock.SetFps(60.0);
    GR_Display_SetState(GRDisplayState{});
    Platform_SetFrameTiming(FrameTiming{});
    Run_SetMainLoopRunning(true);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Run_StartTiming();
    ShimDesktopWindow cover = Win("App", kLeft);
    ShimDesktopNull_SetWindows(Shell({cover}));
    Create();
    auto count = [](const char* name) {
        int n = 0;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            n += std::string(CallLog_Get(i)) == name;
        return n;
    };
    CallLog_Enable(true);
    // The cover is in place from the first step, but occlusion isn't tested in the first 59, so
    // the wallpaper still counts as visible.
    for (int i = 0; i < 59; ++i)
        Run_MainLoopStep();
    EXPECT_FALSE(g_WallpaperState.hidden);
    Run_MainLoopStep();  // the 60th: tested, covered
    EXPECT_TRUE(g_WallpaperState.hidden);
    // Drops the calls of the 60 steps so far, so the counts below cover the nine hidden ones
    // alone.
    CallLog_Clear();
    for (int i = 0; i < 9; ++i)
        Run_MainLoopStep();
    EXPECT_EQ(count("GR_BeginFrame"), 0);
    EXPECT_EQ(count("Audio_Tick"), 9);
    cover.visible = false;
    // The script holds its own copy of the window, so the changed one is handed over again. Index
    // 0 is the front, where Shell() put it.
    ShimDesktopNull_Update(0, cover);
    int frames = 0;
    // The limit of 20 ends the loop if the wallpaper never comes back; the checks below then fail
    // instead of the test hanging.
    while (g_WallpaperState.hidden && frames < 20) {
        Run_MainLoopStep();
        ++frames;
    }
    EXPECT_LE(frames, 10);
    EXPECT_FALSE(g_WallpaperState.hidden);
    CallLog_Clear();
    Run_MainLoopStep();
    EXPECT_EQ(count("GR_BeginFrame"), 1);
    CallLog_Enable(false);
    // The loop flag, the clock's rate, the display state and the fake clock are process-wide and
    // outlive the fixture's window, so they are put back here.
    Run_SetMainLoopRunning(false);
    g_MainFrameClock.SetFps(0.0);
    GR_Display_SetState(GRDisplayState{});
    ShimFake_UseFakeClock(false);
}

}  // namespace
