// The main window on the desktop (headless window back end with scripted
// displays): position, centring, border and borderless restyling, the mouse,
// the monitor list and pick, and a window brought back onto a monitor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Platform/Platform_Timing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_State.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/null/User_WindowNull.h"

namespace {

// Every message goes to the default handling, so what the tests see of moves, sizes and styles
// comes from the shim and the window code, not from this procedure.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Two displays side by side, the second shorter.
const RECT kDisplays[] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};

// Gives each test one visible, framed window with a 640 x 480 client area on two scripted
// displays. The 646 x 509 outer size is the client plus 3 pixels left and right, 26 above (frame
// and caption) and 3 below, so a client point lies (3, 26) inside the window's top-left corner.
// The expected positions in the tests rest on these offsets.
struct Placement : testing::Test {
    HWND window = nullptr;

    void SetUp() override
    {
        ShimWindow_ResetAll();
        // The headless back end is chosen before the displays are set and the window is created,
        // so that both belong to it.
        ShimUser_ForceBackend("null");
        GR_Display_ResetState();
        GR_Window_ResetState();
        ShimWindowNull_SetDisplays(kDisplays, 2);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"PlacementTest";
        RegisterClassExW(&wc);
        // A fixed frame: 3 pixels each side and a 23-pixel caption.
        window = CreateWindowExW(0, u"PlacementTest", u"", GR_STYLE_FIXED | WS_VISIBLE, 100, 100, 646, 509, nullptr,
                                 nullptr, nullptr, nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // window.
        ASSERT_NE(window, nullptr);
        GR_Window_SetMainWindow(window);
        // Both outer arguments are the style the window was created with; the borderless and
        // full-screen styles are handed back as they were.
        GR_Window_SetStyles(GR_STYLE_FIXED, g_GRWindow.borderlessStyle, g_GRWindow.fullscreenStyle, GR_STYLE_FIXED);
        // The back-buffer size is held in two places, the shared runner block and the device
        // layer; both are set to the client size so that they agree.
        SharedRunnerBlock_SetBackBufferSize(640, 480);
        GR_SetBackBufferSize(640, 480);
        // Drops the calls logged during set-up, so a test that reads the log sees only what it
        // caused itself.
        ShimWindowNull_TakeCalls();
    }
    void TearDown() override
    {
        GR_Display_ResetState();
        GR_Window_ResetState();
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
    }
    // The window is created with WS_VISIBLE, which the GR_STYLE_ constants are compared without,
    // so the bit is masked out.
    DWORD Style() const { return ShimWindow_GetStyle(window) & ~WS_VISIBLE; }
    // The top-left of the client area in desktop coordinates, not that of the outer frame.
    static POINT Client() { return {GR_Window_GetX(), GR_Window_GetY()}; }
};

TEST_F(Placement, MonitorsListTheirRectanglesAndTheOverlap)
{
    double* m = nullptr;
    // Each monitor takes eight doubles: the overlap with the queried rectangle as left, top,
    // right, bottom, then the monitor's own rectangle in the same order. The call hands back the
    // array through the pointer, and the caller frees it with MEM_FREE before reusing the pointer.
    ASSERT_EQ(GR_Display_GetMonitors(1800, 100, 2000, 200, &m), 2);
    const double expected[16] = {1800, 100, 1920, 200, 0,    0,   1920, 1080,
                                 1920, 100, 2000, 200, 1920, 0,   3200, 1024};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;
    MEM_FREE(m);
    // No overlap: the first four stay 0.
    ASSERT_EQ(GR_Display_GetMonitors(100, 1050, 200, 1100, &m), 2);
    // The second monitor ends at y = 1024, above the query's top of 1050, so its overlap at
    // indices 8 to 11 is zero. The first still overlaps from 1050 to 1080, which is why index 0
    // holds the query's left edge.
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(m[i], 0.0) << i;
    EXPECT_EQ(m[0], 100.0);
    MEM_FREE(m);

    // This query only serves to fetch the two monitor rectangles for the picks below.
    ASSERT_EQ(GR_Display_GetMonitors(0, 0, 1, 1, &m), 2);
    // The largest overlap wins: x 1800 to 2200 has 120 pixels on the first monitor and 280 on the
    // second. A tie goes to the lower index, as with 1820 to 2020, 100 pixels on each. In the last
    // row the box is 10 pixels right of the first monitor but 46 below the second, so the first is
    // nearer.
    struct Case {
        const char* what;
        double x, y, w, h;
        bool nearest;
        int32_t monitor;
    } cases[] = {
        {"mostly on the second", 1800, 100, 400, 100, false, 1},
        {"an equal share: the first", 1820, 100, 200, 100, false, 0},
        {"touching the right edge counts", 3200, 100, 10, 10, false, 1},
        {"off every monitor", 5000, 100, 10, 10, false, -1},
        {"off every monitor, nearest", 5000, 100, 10, 10, true, 1},
        {"below the second but nearer the first", 1930, 1070, 10, 10, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GR_Display_PickMonitor(c.x, c.y, c.w, c.h, m, 2, c.nearest), c.monitor) << c.what;
    MEM_FREE(m);
}

TEST_F(Placement, AWindowOffEveryMonitorComesBackToTheNearestEdge)
{
    // Positions are client coordinates and the wanted ones put the client area, not the frame,
    // against the edge. For (2000, 1500) the first monitor is 80 across and 420 up, about 428 in a
    // straight line, against 476 straight up to the second, so the first wins and gives (1280,
    // 600). The last row hangs over the bottom edge and still stays, because part of it is on a
    // monitor.
    struct Case {
        const char* what;
        int32_t x, y, wantX, wantY;
    } cases[] = {
        {"right of the second", 5000, 200, 3200 - 640, 200},
        {"above and left of the first", -1000, -900, 0, 0},
        {"below the second", 2600, 1500, 2600, 1024 - 480},
        {"below both, nearer the first", 2000, 1500, 1920 - 640, 1080 - 480},
        {"partly on a monitor stays", 1700, 900, 1700, 900},
    };
    for (const Case& c : cases) {
        GR_Window_SetPosition(c.x, c.y);
        // Proves that SetPosition itself does not clamp, so the position checked afterwards is the
        // work of KeepOnMonitor.
        ASSERT_EQ(Client().x, c.x) << c.what;
        GR_Window_KeepOnMonitor();
        EXPECT_EQ(Client().x, c.wantX) << c.what;
        EXPECT_EQ(Client().y, c.wantY) << c.what;
    }
    EXPECT_EQ(GR_Window_GetWidth(), 640);  // the size is kept
}

TEST_F(Placement, PositionAndCentringMoveTheWindowOnlyWhenWindowed)
{
    GR_Window_SetPosition(300, 200);
    EXPECT_EQ(Client().x, 300);
    EXPECT_EQ(Client().y, 200);
    RECT outer{};
    GetWindowRect(window, &outer);
    // The requested point is where the client area goes, so the frame starts at 300 - 3 and 200 -
    // 26.
    EXPECT_EQ(outer.left, 297);
    EXPECT_EQ(outer.top, 174);

    // With a reset pending the reset places the window.
    GR_Display_SetResetPending(1);
    GR_Window_SetPosition(10, 40);
    EXPECT_EQ(Client().x, 300);
    // Only the request is recorded, already converted from client to outer coordinates: 10 - 3 = 7
    // and 40 - 26 = 14. The window itself stays at 300.
    EXPECT_EQ(g_RequestedWindowX, 7);
    EXPECT_EQ(g_RequestedWindowY, 14);
    GR_Display_SetResetPending(0);

    GR_Display_SetActualDisplaySize(1920, 1080);
    GR_Window_Center();
    GetWindowRect(window, &outer);
    // Centring works on the outer size, frame included, and rounds down: (1080 - 509) / 2 gives
    // 285.
    EXPECT_EQ(outer.left, (1920 - 646) / 2);
    EXPECT_EQ(outer.top, (1080 - 509) / 2);
    EXPECT_FALSE(g_WindowResizePending);
    GR_Display_SetResetPending(1);
    GR_Window_Center();
    // While a reset is pending, centring is put off by raising this flag; the direct move above
    // left it clear.
    EXPECT_TRUE(g_WindowResizePending);
    GR_Display_SetResetPending(0);

    // Full screen: none of them moves the window; the border is remembered.
    SharedRunnerBlock_SetFullscreen(true);
    const POINT before = Client();
    GR_Window_SetPosition(5, 5);
    GR_Window_Center();
    GR_Window_SetShowBorder(false);
    EXPECT_EQ(Client().x, before.x);
    EXPECT_EQ(Client().y, before.y);
    // The getter reports the remembered wish while the style on the window is still the framed
    // one.
    EXPECT_FALSE(GR_Window_GetShowBorder());
    EXPECT_EQ(Style(), GR_STYLE_FIXED);
}

TEST_F(Placement, BorderAndBorderlessFullScreenRestyleAroundTheClientArea)
{
    GR_Window_SetPosition(300, 200);
    // Without the border the client area stays where it is on the screen.
    GR_Window_SetShowBorder(false);
    EXPECT_EQ(Style(), GR_STYLE_BORDERLESS);
    EXPECT_FALSE(GR_Window_GetShowBorder());
    EXPECT_EQ(Client().x, 300);
    EXPECT_EQ(Client().y, 200);
    EXPECT_EQ(GR_Window_GetWidth(), 640);
    EXPECT_EQ(g_DisplayResetPending, 1);
    // Cleared by hand so that the next check can tell whether the repeated call raises it again.
    GR_Display_SetResetPending(0);
    GR_Window_SetShowBorder(false);  // unchanged: nothing
    EXPECT_EQ(g_DisplayResetPending, 0);
    // With it the frame goes round the client at the window's top-left.
    GR_Window_SetShowBorder(true);
    EXPECT_EQ(Style(), GR_STYLE_FIXED);
    // The borderless window had its top-left at (300, 200). The frame now starts there, which
    // pushes the client area in by (3, 26); hiding and showing the border therefore does not
    // return the client to its old place.
    EXPECT_EQ(Client().x, 303);
    EXPECT_EQ(Client().y, 226);
    EXPECT_EQ(GR_Window_GetWidth(), 640);

    // Borderless full screen: entering keeps the client area, leaving
    // wraps the restore size.
    GR_Display_SetResetPending(0);
    GR_Window_EnableBorderlessFullscreen(true);
    EXPECT_TRUE(GR_Window_GetBorderlessFullscreen());
    // A size other than the window's 640 x 480, so the checks can tell that the restore size is
    // taken from the back buffer on entering.
    GR_SetBackBufferSize(800, 600);
    GR_Window_SetFullscreen(true);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    EXPECT_EQ(g_FullscreenRestoreWidth, 800);
    EXPECT_EQ(Style(), GR_STYLE_BORDERLESS);
    EXPECT_EQ(Client().x, 303);
    EXPECT_EQ(Client().y, 226);
    EXPECT_EQ(g_DisplayResetPending, 1);
    GR_Display_SetResetPending(0);
    GR_Window_SetFullscreen(true);  // unchanged: nothing
    EXPECT_EQ(g_DisplayResetPending, 0);
    GR_Window_SetFullscreen(false);
    EXPECT_EQ(Style(), GR_STYLE_FIXED);
    // Leaving sizes the client area to the stored 800 x 600, not to the 640 x 480 the window had
    // before.
    EXPECT_EQ(GR_Window_GetWidth(), 800);
    EXPECT_EQ(GR_Window_GetHeight(), 600);

    // Exclusive full screen leaves the work to the reset.
    GR_Window_EnableBorderlessFullscreen(false);
    GR_Display_SetResetPending(0);
    GR_Window_SetFullscreen(true);
    // The frame is untouched by the call; only the pending reset shows that the mode changed.
    EXPECT_EQ(Style(), GR_STYLE_FIXED);
    EXPECT_EQ(g_DisplayResetPending, 1);
}

TEST_F(Placement, TheMouseMovesOnlyWhileTheWindowIsActive)
{
    GR_Window_SetPosition(300, 200);
    // Empties the log of the move just made, because the whole log is compared below.
    ShimWindowNull_TakeCalls();
    SharedRunnerBlock_SetFocus(true);
    GR_Window_SetMouse(10, 20);
    GR_Display_SetMouse(5, 6);
    SharedRunnerBlock_SetFocus(false);
    GR_Window_SetMouse(1, 1);
    GR_Display_SetMouse(1, 1);
    // The window call adds the client origin, (300 + 10, 200 + 20), while the display call takes
    // desktop coordinates as they are. The two calls made without focus leave no entry.
    EXPECT_EQ(ShimWindowNull_TakeCalls(), (std::vector<std::string>{"cursorpos 310,220", "cursorpos 5,6"}));
    ShimWindowNull_SetCursorPos(2500, 40);
    // Reading works without focus, and x = 2500 on the second display comes back in desktop
    // coordinates.
    EXPECT_EQ(GR_Display_GetMouseX(), 2500);
    EXPECT_EQ(GR_Display_GetMouseY(), 40);

    // Locking starts the settle countdown once per change.
    GR_MouseLock_Settle(0);
    GR_Window_SetMouseLocked(true);
    EXPECT_TRUE(GR_Window_GetMouseLocked());
    EXPECT_EQ(g_IOMouseLock.settleFrames, 10);
    // A value other than 10 makes a wrongly restarted countdown visible when the same lock state
    // is set again.
    GR_MouseLock_Settle(3);
    GR_Window_SetMouseLocked(true);
    EXPECT_EQ(g_IOMouseLock.settleFrames, 3);
    GR_Window_SetMouseLocked(false);
    EXPECT_EQ(g_IOMouseLock.settleFrames, 10);
}

TEST(Monitors, TheShimFindsAWindowsMonitorAndListsTheDisplays)
{
    // This test has no fixture, so it resets the shim and picks the back end itself, and undoes
    // both at the end.
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("null");
    ShimWindowNull_SetDisplays(kDisplays, 2);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The virtual screen spans both displays, 1920 + 1280, while SM_CXSCREEN gives the primary one
    // alone.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // In the first row 120 pixels lie on the first display and 180 on the second, so the second is
    // found. The others lie right of both, where the flag alone decides between none, the nearest
    // and the primary.
    struct Case {
        RECT r;
        DWORD flags;
        LONG left;  // -1: no monitor
    } cases[] = {
        {{1800, 0, 2100, 100}, MONITOR_DEFAULTTONULL, 1920},
        {{4000, 0, 4100, 100}, MONITOR_DEFAULTTONULL, -1},
        {{4000, 0, 4100, 100}, MONITOR_DEFAULTTONEAREST, 1920},
        {{4000, 0, 4100, 100}, MONITOR_DEFAULTTOPRIMARY, 0},
    };
    for (const Case& c : cases) {
        HMONITOR m = MonitorFromRect(&c.r, c.flags);
        if (c.left < 0) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_TRUE(GetMonitorInfoW(m, &info));
        EXPECT_EQ(info.rcMonitor.left, c.left);
        // The primary display is the one at the desktop origin, so a left edge of 0 identifies it.
        EXPECT_EQ(info.dwFlags, c.left == 0 ? MONITORINFOF_PRIMARY : 0u);
    }
    MONITORINFOEXW named{};
    // The size tells GetMonitorInfoW that the larger structure was passed; with the plain
    // MONITORINFO size the device name would not be filled in.
    named.cbSize = sizeof named;
    const RECT second{2000, 0, 2100, 100};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&second, MONITOR_DEFAULTTONULL), &named));
    EXPECT_EQ(std::u16string(named.szDevice), u"\\\\.\\DISPLAY2");
    DISPLAY_DEVICEA dd{};
    dd.cb = sizeof dd;
    // The device index counts from 0, so 1 names DISPLAY2, and index 2 below is past the end and
    // ends the enumeration.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &dd, 0));
    EXPECT_STREQ(dd.DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(dd.StateFlags, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 2, &dd, 0));
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
}

// The display and window built-ins through the graphics registration list.
struct WindowBuiltins : Placement {
    void SetUp() override
    {
        // The base set-up comes first because the built-ins act on its window and display state;
        // TearDown undoes the two in reverse.
        Placement::SetUp();
        Function_Free();  // only this family, whatever a test before left
        Graphics_InitFunctions();
    }
    void TearDown() override
    {
        Function_Free();
        // Puts back what the tests here change beyond the placement fixture: the refresh-rate
        // query, the pacing, the display state and the sleep margin.
        Display_SetRefreshRateQuery(nullptr);
        GR_Display_ResetPacing();
        GR_Display_SetState(GRDisplayState{});
        Timing_SetSleepMargin(10);
        Placement::TearDown();
    }
    // The result starts as real 42, so a setter that leaves it shows it.
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        const int32_t index = Code_FunctionFindBuiltin(name);
        // An ASSERT cannot be used in a function that returns a value, so an unknown name is
        // reported here and the call is skipped by the check below, leaving 42 as the result.
        EXPECT_GE(index, 0) << name;
        RValue result = RValue::Real(42);
        if (index >= 0)
            Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    static double Real(const char* name, std::vector<RValue> args = {}) { return Call(name, std::move(args)).AsReal(); }
};

TEST_F(WindowBuiltins, EachForwarderReachesItsDeviceCall)
{
    using R = RValue;
    // One row is a setter, its arguments and a check that reads the effect back through a getter,
    // the shared block or the shim's call log.
    struct Case {
        const char* setter;
        std::vector<RValue> args;
        std::function<void()> check;
    };
    // The rows run in order on the same window and their effects add up. The two placing rows come
    // while it is still windowed, and borderless full screen is enabled before full screen is
    // entered.
    const Case cases[] = {
        {"window_set_position", {R::Real(300), R::Real(200)},
         [] { EXPECT_EQ(Real("window_get_x"), 300); EXPECT_EQ(Real("window_get_y"), 200); }},
        {"window_set_rectangle", {R::Real(40), R::Real(50), R::Real(320), R::Real(200)},
         [] { EXPECT_EQ(Real("window_get_x"), 40); EXPECT_EQ(Real("window_get_y"), 50); }},
        {"window_set_max_width", {R::Real(1000)}, [] { EXPECT_EQ(g_pSharedRunnerBlock->maxWidth, 1000); }},
        {"window_set_min_height", {R::Real(90)}, [] { EXPECT_EQ(g_pSharedRunnerBlock->minHeight, 90); }},
        {"window_enable_borderless_fullscreen", {R::Bool(true)},
         [] { EXPECT_EQ(Real("window_get_borderless_fullscreen"), 1); }},
        {"window_set_fullscreen", {R::Bool(true)}, [] { EXPECT_EQ(Real("window_get_fullscreen"), 1); }},
        {"window_set_colour", {R::Real(0x123456)}, [] { EXPECT_EQ(Real("window_get_color"), 0x123456); }},
        {"window_set_cursor", {R::Real(-1)}, [] { EXPECT_EQ(Real("window_get_cursor"), -1); }},
        {"window_set_showborder", {R::Bool(false)}, [] { EXPECT_EQ(Real("window_get_showborder"), 0); }},
        {"window_set_min_width", {R::Real(100)}, [] { EXPECT_EQ(g_pSharedRunnerBlock->minWidth, 100); }},
        {"window_set_max_height", {R::Real(900)}, [] { EXPECT_EQ(g_pSharedRunnerBlock->maxHeight, 900); }},
        {"window_mouse_set_locked", {R::Bool(true)}, [] { EXPECT_TRUE(Call("window_mouse_get_locked").AsReal()); }},
        {"display_set_sleep_margin", {R::Real(7)}, [] { EXPECT_EQ(Real("display_get_sleep_margin"), 7); }},
        {"display_mouse_set", {R::Real(310), R::Real(220)},
         [] { EXPECT_EQ(ShimWindowNull_TakeCalls(), (std::vector<std::string>{"cursorpos 310,220"})); }},
        {"window_minimise", {}, [] { EXPECT_EQ(ShimWindowNull_TakeCalls(), (std::vector<std::string>{"show 6"})); }},
        {"window_restore", {}, [] { EXPECT_EQ(ShimWindowNull_TakeCalls(), (std::vector<std::string>{"show 9"})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        // Clears the log before each setter, since some checks compare the whole log with a single
        // entry.
        ShimWindowNull_TakeCalls();
        const RValue result = Call(c.setter, c.args);
        // These two setters overwrite the result with undefined; a setter that leaves it alone
        // still shows the real kind of the preset 42.
        const bool undefinedResult = std::string(c.setter) == "window_minimise" || std::string(c.setter) == "window_restore";
        EXPECT_EQ(result.kind, undefinedResult ? VALUE_UNDEFINED : VALUE_REAL);
        c.check();
    }
    RValue caption;
    caption.MakeUnset();
    Value_MakeString(&caption, "Quill");
    Call("window_set_caption", {caption});
    RValue read = Call("window_get_caption");
    EXPECT_STREQ(GR_Window_GetCaption(), "Quill");
    // The mask removes any extra bits from the kind before it is compared.
    EXPECT_EQ(read.kind & KIND_MASK, VALUE_STRING);
    Value_Release(&read);
    Value_Release(&caption);
}

TEST_F(WindowBuiltins, FixedAnswersTimingAndTheReset)
{
    // The switches that cannot be changed here.
    Call("window_set_stayontop", {RValue::Bool(true)});
    // The setter is accepted but has no effect: the getter still answers 0 after true was passed.
    EXPECT_EQ(Real("window_get_stayontop"), 0);
    EXPECT_EQ(Real("window_get_visible"), 1);
    EXPECT_EQ(Real("display_get_orientation"), 0);
    EXPECT_EQ(Real("window_default"), 42);  // the preset result stays
    EXPECT_EQ(Call("window_minimize").kind, VALUE_UNDEFINED);

    // Timing: an unknown method changes nothing; 2 turns the limiter off.
    EXPECT_EQ(Real("display_get_timing_method"), 1);
    Call("display_set_timing_method", {RValue::Real(5)});
    EXPECT_EQ(Real("display_get_timing_method"), 1);
    EXPECT_TRUE(g_GRDisplay.frameLimiterOn);
    Call("display_set_timing_method", {RValue::Real(2)});
    EXPECT_FALSE(g_GRDisplay.frameLimiterOn);
    Call("display_set_timing_method", {RValue::Real(3)});
    EXPECT_TRUE(g_GRDisplay.frameLimiterOn);
    EXPECT_EQ(Real("display_get_timing_method"), 3);

    // A one-argument reset reads the padded second argument: vsync off.
    GR_Display_SetVSync(true);
    GR_Display_SetResetPending(0);
    // The routine is called directly with a count of 1 but storage for two values, because Call
    // would pass the vector's size. It reads the second slot regardless of the count, so a caller
    // must supply as many slots as the registered argc of 2; undefined there counts as false.
    std::vector<RValue> padded = {RValue::Real(4), RValue::Undefined()};
    const int32_t index = Code_FunctionFindBuiltin("display_reset");
    EXPECT_EQ(Code_FunctionGetBuiltin(index)->argc, 2);
    RValue result = RValue::Undefined();
    Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, 1, padded.data());
    EXPECT_FALSE(g_GRDisplay.vsync);
    EXPECT_EQ(g_DisplayResetPending, 1);
    GR_Display_SetResetPending(0);

    // The refresh rate: 0 while the mode cannot be read.
    EXPECT_EQ(Real("display_get_frequency"), 0);
    // The rate comes from a replaceable query, so the test needs no real display mode; a query
    // that answers 0 gives the same result as having none.
    Display_SetRefreshRateQuery([] { return 75.0f; });
    EXPECT_EQ(Real("display_get_frequency"), 75);
    Display_SetRefreshRateQuery([] { return 0.0f; });
    EXPECT_EQ(Real("display_get_frequency"), 0);
}

TEST_F(WindowBuiltins, VisibleRectsGiveEightValuesPerDisplay)
{
    struct Case {
        double x1, y1, x2, y2;
        std::vector<double> want;
    };
    const Case cases[] = {
        // Covering no display: zeros, then each display's rectangle.
        {-500, -500, -100, -100, {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3200, 1024}},
        {1800, 100, 2000, 200, {1800, 100, 1920, 200, 0, 0, 1920, 1080, 1920, 100, 2000, 200, 1920, 0, 3200, 1024}},
    };
    for (const Case& c : cases) {
        RValue r = Call("window_get_visible_rects",
                        {RValue::Real(c.x1), RValue::Real(c.y1), RValue::Real(c.x2), RValue::Real(c.y2)});
        // Checked fatally, like the length below, because the loop goes on to read through the
        // array pointer.
        ASSERT_EQ(r.kind & KIND_MASK, VALUE_ARRAY);
        // Two displays with eight values each make 16, in the same layout as
        // GR_Display_GetMonitors.
        ASSERT_EQ(r.arr->length, int32_t(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(r.arr->items[i].real, c.want[i]) << i;
        Value_Release(&r);
    }
}

}  // namespace
