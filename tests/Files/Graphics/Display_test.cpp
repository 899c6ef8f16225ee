// The display on the recording device: device creation and its fallbacks,
// the swap chain's resize or recreation with each log line, the present's
// interval and flags per timing method, device loss, the first showing, a
// monitor change, frame pacing on the fake clock, and frames that allocate
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Shim/Kernel/Kernel_Fake.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/null/User_WindowNull.h"
#include "StateReset.h"

namespace {

// Runs device creation, swap chains, presents and frame pacing against recording back ends for
// Direct3D and the window system. Tests make a chain, change one setting or script one failure,
// then compare the recorded calls and this captured console text. The display keeps its state in
// globals, so the fixture resets it both before and after a test. The pacing tests derive from the
// same fixture and put a fake clock beneath it, which makes waits exact and takes no real time.
std::string s_output;

// The window class needs a procedure, but no test depends on a message, so all of them get the
// default handling.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Holds a 64 x 64 popup window on the null back end and registers it with both the window and the
// display code. SetUp and TearDown can be run again within a test, which one test uses to give
// each of its cases a fresh start.
struct Display : testing::Test {
    HWND window = nullptr;

    void SetUp() override
    {
        // Clears windows left by an earlier run of SetUp, before the class is registered and the
        // window created again.
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetVirtualRefresh(false);
        TestState_ResetAll();
        GR_Display_ResetScene();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"DisplayTest";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, u"DisplayTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        GR_Window_SetMainWindow(window);
        GR_Display_SetSwapChainWindow(window);
        // Drops what the start-up printed, so that tests can compare the whole text.
        s_output.clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                s_output += text;
        });
    }
    void TearDown() override
    {
        // The sink goes first, so text printed while resetting is not added to the captured
        // output.
        Console_SetSink(nullptr);
        GR_Display_ResetState();
        GR_Window_ResetState();
        // A default state undoes what the tests changed through the setters, such as vsync, frame
        // rate and timing method.
        GR_Display_SetState(GRDisplayState{});
        ShimWindow_ResetAll();
        ShimD3D11_ForceBackend(nullptr);
        ShimUser_ForceBackend(nullptr);
        ShimFake_UseFakeClock(false);
    }

    // Gives a test a working 64 x 64 chain and then drains calls and output, so what it sees
    // afterwards is its own doing. A failed ASSERT in here leaves this helper but not the test
    // that called it.
    void MakeChain(uint32_t flags = 0)
    {
        ASSERT_TRUE(GR_D3D_CreateDevice());
        CreateSwapChain(window, 64, 64, flags);
        ASSERT_NE(g_SwapChain, nullptr);
        ShimD3D11Null_TakeCalls();
        s_output.clear();
    }

    static int Count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        // A match at position 0 is a match of the start, so a short prefix counts all variants of
        // a call and a long one also checks its arguments.
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(Display, SameSettingsResizeAroundTheFullscreenCall)
{
    MakeChain();
    // A new size alone is no reason for a new chain as long as the flags and the other settings
    // agree.
    CreateSwapChain(window, 100, 80, 0);
    const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    // Two resizes are expected, one on either side of the fullscreen call. 87 is the BGRA format,
    // and 0x802 joins the flags for tearing and mode switching.
    EXPECT_EQ(Count(calls, "ResizeBuffers 2 100x80 87 0x802"), 2) << ::testing::PrintToString(calls);
    // This prefix also covers CreateSwapChainForHwnd, so neither way of making a chain was used.
    EXPECT_EQ(Count(calls, "CreateSwapChain"), 0);
    EXPECT_EQ(g_BackBufferWidth, 100);
    EXPECT_EQ(s_output, "");
}

TEST_F(Display, EachChangeRecreatesWithItsLine)
{
    // A case alters one thing between two otherwise equal chain requests. The flags are passed as
    // a pointer because they are an argument of the second request, while the other changes go
    // through global state or the recorder.
    struct Case {
        const char* what;
        void (*change)(uint32_t* flags);
        const char* line;  // null: no line
    };
    // In the api case the setter claims the existing chain is legacy, which then disagrees with
    // the modern one that is wanted. The monitor case uses the address of a variable as a handle
    // that equals no real monitor.
    const Case cases[] = {
        {"vsync", [](uint32_t*) { GR_Display_SetVSync(true); },
         "VSync setting changed (was: 0, want: 1) - need to recreate swap chain\n"},
        {"flags", [](uint32_t* f) { *f = 0x10; },
         "Screen flags changed (was: 0x00000000, want: 0x00000010) - need to recreate swap chain\n"},
        {"fullscreen", [](uint32_t*) { ShimD3D11Null_SetFullscreenState(true); },
         "Fullscreen state changed (was: 1, want: 0) - need to recreate swap chain\n"},
        {"api", [](uint32_t*) { GR_Display_SetSwapChainLegacy(true); },
         "Swapchain API type changed (was legacy: 1, need legacy: 0) - need to recreate swap chain\n"},
        {"spanning", [](uint32_t*) { ShimD3D11Null_Fail("GetContainingOutput", DXGI_ERROR_NOT_CURRENTLY_AVAILABLE); },
         "Swap chain output not currently available (window spanning monitors?) - will recreate\n"},
        {"monitor", [](uint32_t*) { GR_Display_SetSwapChainMonitor(reinterpret_cast<HMONITOR>(&s_output)); }, nullptr},
    };
    for (const Case& c : cases) {
        // Run by hand so that no case inherits the chain or settings of the one before; the
        // framework's own SetUp and TearDown run in addition to these.
        SetUp();
        MakeChain();
        uint32_t flags = 0;
        c.change(&flags);
        CreateSwapChain(window, 64, 64, flags);
        const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
        EXPECT_EQ(Count(calls, "CreateSwapChainForHwnd"), 1) << c.what << ::testing::PrintToString(calls);
        // A chain that is recreated is not resized as well.
        EXPECT_EQ(Count(calls, "ResizeBuffers"), 0) << c.what;
        // Recreating may print more after the reason, so just the start of the text is compared.
        // The monitor case has to stay silent altogether.
        if (c.line)
            EXPECT_EQ(s_output.substr(0, std::string(c.line).size()), c.line) << c.what;
        else
            EXPECT_EQ(s_output, "") << c.what;
        TearDown();
    }
}

TEST_F(Display, OtherOutputErrorsKeepTheChain)
{
    MakeChain();
    // Differs from the spanning case by the error code alone: a general failure is logged as a
    // warning and the chain is resized as usual.
    ShimD3D11Null_Fail("GetContainingOutput", E_FAIL);
    CreateSwapChain(window, 64, 64, 0);
    const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateSwapChainForHwnd"), 0);
    EXPECT_EQ(Count(calls, "ResizeBuffers"), 2);
    EXPECT_EQ(s_output, "Warning: GetContainingOutput failed with HRESULT 0x80004005\n");
}

TEST_F(Display, TheBlitModelTakesOneDiscardBufferThroughTheLegacyCall)
{
    // MakeChain is not used here, as it would first make a chain of the other model.
    ASSERT_TRUE(GR_D3D_CreateDevice());
    ShimD3D11Null_TakeCalls();
    s_output.clear();
    CreateSwapChain(window, 64, 64, GR_FLAG_BLIT_MODEL);
    const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    // Reads as one buffer, effect 0 (discard), windowed, and flags 0x2 without the tearing bit
    // 0x800. The space after the name keeps CreateSwapChainForHwnd from matching.
    EXPECT_EQ(Count(calls, "CreateSwapChain 64x64 1 effect 0 windowed 1 0x2"), 1) << ::testing::PrintToString(calls);
    // The blit model cannot tear, so the capability is switched off along with the choice of the
    // legacy call.
    EXPECT_FALSE(g_TearingSupported);
    EXPECT_TRUE(g_SwapChainLegacy);
    EXPECT_EQ(s_output, "DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported when using DXGI_SWAP_EFFECT_DISCARD - "
                        "frame rate may be capped to monitor refresh rate\n");
}

TEST_F(Display, DeviceCreationFallsBackToWarpAndRetriesWithoutElevenOne)
{
    // A general failure of the hardware driver moves on to the software one.
    ShimD3D11Null_Fail("D3D11CreateDevice hardware", E_FAIL);
    ASSERT_TRUE(GR_D3D_CreateDevice());
    EXPECT_EQ(s_output, "DirectX11: Using warp device\n");
    // Removes the warp device, so the second half starts without one.
    GR_D3D_Shutdown();

    ShimD3D11Null_TakeCalls();
    s_output.clear();
    // Runtimes that do not know feature level 11.1 reject the request with E_INVALIDARG, so this
    // error means a second try without that level and not a change of driver.
    ShimD3D11Null_Fail("D3D11CreateDevice hardware 11.1", E_INVALIDARG);
    ASSERT_TRUE(GR_D3D_CreateDevice());
    // The whole list is compared, which also rules out a detour through the warp driver.
    EXPECT_EQ(ShimD3D11Null_TakeCalls(),
              (std::vector<std::string>{"D3D11CreateDevice hardware 11.1", "D3D11CreateDevice hardware 11.0"}));
    EXPECT_EQ(GR_D3D_FeatureLevel, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(s_output, "DirectX11: Using hardware device\n");
}

TEST_F(Display, AMinimisedWindowOrAnEmptySizeLeavesTheChain)
{
    MakeChain();
    CreateSwapChain(window, 0, 0, 0);
    EXPECT_EQ(s_output, "Not recreating swapchain as requested dimensions (0) by (0) are invalid\n");
    ShowWindow(window, SW_MINIMIZE);
    // The size is valid this time, so it is the minimised window alone that stops the request.
    CreateSwapChain(window, 32, 32, 0);
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
}

// ---- Present ----

TEST_F(Display, PresentIntervalsAndFlagsPerTimingMethod)
{
    MakeChain();
    // Set explicitly so that the two cases without vsync can carry the tearing flag.
    GR_Display_SetTearingSupported(true);
    struct Case {
        int32_t method;
        bool vsync;
        std::vector<std::string> calls;
    };
    // With vsync, method 2 waits for the blank itself and presents at interval 0 without tearing,
    // while method 0 leaves the wait to interval 1. Flag 0x200 allows tearing, which DXGI accepts
    // only at interval 0, so it appears just in the cases without vsync. 0xc joins the restart and
    // do-not-wait flags.
    const Case cases[] = {
        {2, true, {"GetContainingOutput", "WaitForVBlank", "Present 0 0x0"}},
        {2, false, {"Present 0 0x200"}},
        {0, true, {"Present 1 0xc"}},
        {0, false, {"Present 0 0x20c"}},
    };
    for (const Case& c : cases) {
        GR_Display_SetTimingMethodOnly(static_cast<TimingMethod>(c.method));
        GR_Display_SetVSync(c.vsync);
        ShimD3D11Null_TakeCalls();
        GR_Display_Present();
        std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
        // Interface queries are dropped from the log so that the exact comparison covers the waits
        // and presents.
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& s) { return s.rfind("QueryInterface", 0) == 0 || s.rfind("IDXGIDevice", 0) == 0; }),
                    calls.end());
        EXPECT_EQ(calls, c.calls) << c.method << " " << c.vsync;
    }
}

TEST_F(Display, TheLateOverrideIsLoggedOnTheFirstAndEvery4096th)
{
    MakeChain();
    GR_Display_SetTimingMethodOnly(TimingMethod::Sleep);
    GR_Display_SetVSync(true);
    // Matches the first value in the expected text; vsync stays on, so it is the late frame that
    // overrides the sync.
    GR_Display_SetSwapInterval(0);
    GR_Display_SetFrameRate(g_GRDisplay.targetFps, false);  // every frame late
    // Stops the recorder from storing a line per present; its counters run on, as the last check
    // relies on.
    ShimD3D11Null_SetRecording(false);
    // One more than 4,096, the smallest number of presents that reaches the second logged one.
    for (int i = 0; i < 4097; ++i)
        GR_Display_Present();
    ShimD3D11Null_SetRecording(true);
    const std::string line = "Sync overridden g_SyncInterval 0 overflow 1 g_AllowSoftVSync 1 g_Sync 1\n";
    EXPECT_EQ(s_output, line + line);
    EXPECT_EQ(ShimD3D11Null_CallCount("Present"), 4097);
}

TEST_F(Display, FailedPresentsRebuildWhatTheyLost)
{
    MakeChain();
    GR_Display_SetTimingMethodOnly(TimingMethod::PresentSync);
    struct Case {
        HRESULT result;
        const char* rebuilt;  // a call the rebuild makes; null: none
    };
    const Case cases[] = {
        {DXGI_ERROR_WAS_STILL_DRAWING, nullptr},
        {DXGI_ERROR_DEVICE_REMOVED, "D3D11CreateDevice"},
        {DXGI_ERROR_INVALID_CALL, "ResizeBuffers"},
    };
    // The cases share one chain: each begins with what the rebuild of the case before left, so a
    // poor recovery would also show in the next.
    for (const Case& c : cases) {
        ShimD3D11Null_Fail("Present", c.result);
        ShimD3D11Null_TakeCalls();
        GR_Display_Present();
        const std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
        ASSERT_FALSE(calls.empty());
        // The failed present comes first, so the calls after it are the reaction to its result.
        EXPECT_EQ(calls[0].rfind("Present", 0), 0u);
        if (c.rebuilt) {
            EXPECT_GE(Count(calls, c.rebuilt), 1) << std::hex << c.result << ::testing::PrintToString(calls);
            EXPECT_GE(Count(calls, "CreateTexture2D"), 1) << std::hex << c.result;  // the frame texture
        } else {
            // A present that was still drawing has lost nothing: the frame is skipped without a
            // retry or a rebuild.
            EXPECT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
        }
        EXPECT_NE(g_SwapChain, nullptr);
    }
}

TEST_F(Display, TheFirstFlipRevealsTheWindowAndAMonitorChangeSkipsAPresent)
{
    MakeChain();
    GR_Display_SetTimingMethodOnly(TimingMethod::PresentSync);
    ShimWindowNull_TakeCalls();
    // The counter is shared and keeps running, so the test compares its growth. Two flips raise it
    // by one.
    const int32_t before = g_pSharedRunnerBlock->presentCount;
    ASSERT_TRUE(Flip());
    ASSERT_TRUE(Flip());
    EXPECT_EQ(g_pSharedRunnerBlock->presentCount, before + 1);
    const std::vector<std::string> windowCalls = ShimWindowNull_TakeCalls();
    // Attribute 13 is the cloak of the desktop window manager, and 0 takes it off. Once in two
    // flips means that the second one does not repeat it.
    EXPECT_EQ(std::count(windowCalls.begin(), windowCalls.end(), "attribute 13 0"), 1)
        << ::testing::PrintToString(windowCalls);

    // The address of a variable stands for a monitor other than the window's real one, so the next
    // flip notices a change.
    GR_Display_SetLastMonitor(reinterpret_cast<HMONITOR>(&s_output));  // the window "moved"
    ASSERT_TRUE(Flip());
    EXPECT_EQ(g_DisplayResetPending, 1);
    ShimD3D11Null_TakeCalls();
    GR_Display_Present();
    // While the reset is pending the frame is not presented, so nothing goes to a chain that is
    // about to change.
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "Present"), 0);
}

// ---- Frames allocate nothing ----

// The memory manager's figures: used, free, peak, large bytes, pool free.
struct MemoryFigures {
    uint64_t stats[3] = {};
    int64_t large = 0, poolFree = 0;

    // Gathers the figures into a plain value, so two snapshots can be compared field by field.
    static MemoryFigures Take()
    {
        MemoryFigures f;
        // The report calls back once for each figure, and the user pointer carries the result into
        // a lambda that captures nothing.
        MemoryManager_ReportStats(
            [](void* user, const char* name, uint64_t value) {
                auto* figures = static_cast<MemoryFigures*>(user);
                // The first letter of the name picks the slot: t is 0, f is 1, any other 2. A
                // renamed figure could therefore land in the wrong slot.
                const int i = name[0] == 't' ? 0 : name[0] == 'f' ? 1 : 2;
                figures->stats[i] = value;
            },
            &f, true);
        f.large = MemoryManager_LargeBytes();
        f.poolFree = MemoryManager_PoolBytesFree();
        return f;
    }
};

TEST_F(Display, AHundredFramesOfFlushesAndPresentsAllocateNothing)
{
    // Start-up goes through GR_Init and not MakeChain, because the drawing code needs everything
    // it sets up.
    ASSERT_TRUE(GR_Init(window, 64, 64, 0));
    GR_Window_SetColour(0x3060C0);
    GR_Display_SetTimingMethodOnly(TimingMethod::PresentSync);  // presents unpaced: the test is about memory
    // Recording would store a new string for each call during the measured frames.
    ShimD3D11Null_SetRecording(false);
    // Odd and even frames use different values, so a flush always finds changed states and has to
    // do its work.
    auto frame = [](int i) {
        RenderStateManager::SetRenderState(6, i & 1 ? 2 : 5);
        RenderStateManager::SetSamplerState(0, 1, i & 1 ? 1 : 3);
        RenderStateManager::Flush();
        GR_BeginFrame();
        Draw_Frame();
        GR_EndFrame(true);
    };
    // Four frames cover both values twice, so state objects and buffers made on first use exist
    // before the first snapshot.
    for (int i = 0; i < 4; ++i)  // the first present reveals the window
        frame(i);
    const int presents = ShimD3D11Null_CallCount("Present");
    const MemoryFigures before = MemoryFigures::Take();
    for (int i = 0; i < 100; ++i)
        frame(i);
    const MemoryFigures after = MemoryFigures::Take();
    // Proves that the measured frames really reached the device, without which equal memory
    // figures would mean little.
    EXPECT_EQ(ShimD3D11Null_CallCount("Present") - presents, 100);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after.stats[i], before.stats[i]) << i;
    EXPECT_EQ(after.large, before.large);
    EXPECT_EQ(after.poolFree, before.poolFree);
    ShimD3D11Null_SetRecording(true);
    GR_Shutdown();
}

// ---- Pacing ----

struct Pacing : Display {
    // Order matters: the fake clock has to be in place before Timing_Init takes its starting
    // values, and the pacing is reset last so that it begins on that clock.
    void SetUp() override
    {
        Display::SetUp();
        ShimFake_UseFakeClock(true);
        ShimFake_SetReadStep(1000);  // spins on the clock end
        Timing_Init();
        // Without a margin a sleep aims straight at its target, so spans can be compared within a
        // few microseconds.
        Timing_SetSleepMargin(0);
        GR_Display_ResetPacing();
    }
    void TearDown() override
    {
        // The base teardown does not touch the margin, so it is put back here for later tests.
        Timing_SetSleepMargin(10);
        Display::TearDown();
    }
    // The clock's advance over n paced frames, microseconds.
    static int64_t PacedSpan(int n)
    {
        // The first frame after a reset returns at once and sets the starting point, so it is kept
        // out of the measured span.
        GR_Display_PaceFrame();
        const int64_t start = Timing_GetMicroseconds();
        for (int i = 0; i < n; ++i)
            GR_Display_PaceFrame();
        return Timing_GetMicroseconds() - start;
    }
};

TEST_F(Pacing, SixtyOnAComposedRateNearItFollowsTheComposition)
{
    GR_Display_SetRates(59.94f, 59.94f);
    GR_Display_SetFrameRate(60, g_GRDisplay.frameLimiterOn);
    // 100 frames at 59.94 take 1,668,335 us and at a true 60 they would take 1,666,667. The gap of
    // 1,668 is well over the tolerance, so the test tells the two rates apart.
    EXPECT_NEAR(double(PacedSpan(100)), 100 * 1000000.0 / 59.94, 100.0);
    // Drops the time carried over from the first run, which would otherwise shift the second.
    GR_Display_ResetPacing();
    GR_Display_SetFrameRate(30, g_GRDisplay.frameLimiterOn);
    // 30 is not near the composed rate and keeps its own period: 3,333,333 us, where half of 59.94
    // would give 3,336,670.
    EXPECT_NEAR(double(PacedSpan(100)), 100 * 1000000.0 / 30.0, 100.0);
}

TEST_F(Pacing, AnOverrunFrameIsLateWithoutSleepingAndTheCorrectionStaysWithinARefresh)
{
    GR_Display_SetFrameRate(60, g_GRDisplay.frameLimiterOn);
    // Two frames bring the pacing into its steady state before the overrun.
    GR_Display_PaceFrame();
    GR_Display_PaceFrame();
    ShimFake_ClearRecords();
    // The fake clock counts nanoseconds, hence the factor of 1,000.
    ShimFake_Advance(50000 * 1000);  // a 50 ms frame
    EXPECT_TRUE(GR_Display_PaceFrame());
    // A late frame must not lose more time, so it makes no timer wait at all.
    EXPECT_EQ(ShimFake_TimerWaitCount(), 0u);
    // The carried correction is clamped to one refresh: the frame after the
    // overrun catches up by at most that (at once, late again), and the one
    // after that waits a whole period.
    EXPECT_TRUE(GR_Display_PaceFrame());
    const int64_t start = Timing_GetMicroseconds();
    EXPECT_FALSE(GR_Display_PaceFrame());
    // 1,000,000 / 60 cut to a whole number, with some room for the clock moving on at each read.
    EXPECT_NEAR(double(Timing_GetMicroseconds() - start), 16666.0, 20.0);
}

TEST_F(Pacing, TheFirstFrameIsLateAtOnceAndTheSecondWaitsAPeriodFromItsEnd)
{
    GR_Display_SetFrameRate(60, g_GRDisplay.frameLimiterOn);
    // 200 ms are twelve periods. If they counted as lateness, the second frame could not wait a
    // full period.
    ShimFake_Advance(200000 * 1000);  // the start-up before the first frame
    ShimFake_ClearRecords();
    const int64_t first = Timing_GetMicroseconds();
    EXPECT_TRUE(GR_Display_PaceFrame());
    EXPECT_EQ(ShimFake_TimerWaitCount(), 0u);
    // Not exactly zero, because reading the fake clock moves it on.
    EXPECT_LT(Timing_GetMicroseconds() - first, 100);
    const int64_t end = Timing_GetMicroseconds();
    EXPECT_FALSE(GR_Display_PaceFrame());
    EXPECT_NEAR(double(Timing_GetMicroseconds() - end), 16666.0, 20.0);
}

TEST_F(Pacing, LongBlankWaitsSwitchToSleepTimingAndAResetSwitchesBack)
{
    MakeChain();
    GR_Display_SetRates(60.0f, g_GRDisplay.compositionRate);
    // A blank at 60 Hz lasts 16,667 us, so the limit is about 18,333 and a wait of 20,000 is out
    // of bounds.
    ShimD3D11Null_SetVBlankMicroseconds(20000);  // over 1.1 blanks
    // Nine long waits are tolerated and the tenth switches over, so a few slow blanks do not
    // change the timing.
    GR_Display_WaitVBlanks(9);
    EXPECT_FALSE(g_GRDisplay.sleepFallback);
    GR_Display_WaitVBlanks(1);
    EXPECT_TRUE(g_GRDisplay.sleepFallback);
    EXPECT_EQ(s_output, "Vsync wait times out of bounds - reverting to sleep based timing\n");
    GraphicsResetM();
    EXPECT_FALSE(g_GRDisplay.sleepFallback);
}

TEST_F(Pacing, TheFirstStatisticsSampleGivesTheNominalPeriod)
{
    MakeChain();
    GR_Display_SetTimingMethodOnly(TimingMethod::VBlank);
    GR_Display_SetSwapInterval(1);
    GR_Display_SetFrameRate(50, g_GRDisplay.frameLimiterOn);
    EXPECT_EQ(GR_Display_GetFrameStats(), -1);  // no statistics yet
    ShimD3D11Null_SetFrameStatistics({3, 3, 3, 123456, 0});
    // One sample has no earlier one to measure from, so the answer is the target period: 1,000,000
    // / 50.
    EXPECT_EQ(GR_Display_GetFrameStats(), 20000);
    GR_Display_SetSwapInterval(0);
    // With interval 0 there is no answer, even though statistics are available by now.
    EXPECT_EQ(GR_Display_GetFrameStats(), -1);
}

TEST_F(Pacing, VBlankPacingWaitsWholeBlanksThenSleepsTheRest)
{
    MakeChain();
    GR_Display_SetTimingMethodOnly(TimingMethod::VBlank);
    GR_Display_SetRates(60.0f, g_GRDisplay.compositionRate);
    ShimD3D11Null_SetVBlankMicroseconds(16667);
    // Traced for 20 fps: a frame lasts 50,000 us, two blanks take 33,334 and the sleep covers the
    // remaining 16,666. A third blank would end at 50,001, just past the target.
    struct Case {
        const char* what;
        int32_t fps;
        bool limiter;
        int32_t resetPending;
        int64_t overrun;  // microseconds spent before the call
        bool late;
        int waits;
        int64_t span;  // the clock's advance in the call
    } cases[] = {
        {"one blank per frame: no wait, the sleep ends it", 60, true, 0, 0, false, 0, 16666},
        {"20 fps on 60 Hz: two blanks, then the rest", 20, true, 0, 0, false, 2, 50000},
        {"an overrun frame is late at once", 60, true, 0, 50000, true, 0, 0},
        {"without the limiter every frame is late", 60, false, 0, 0, true, 0, 0},
        {"a pending reset is never late and never waits", 60, true, 1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the correction and the start time left by the case before, so the cases do not
        // depend on their order.
        GR_Display_ResetPacing();
        GR_Display_SetFrameRate(c.fps, c.limiter);
        GR_Display_SetResetPending(c.resetPending);
        GR_Display_PaceFrameVBlank();  // the first frame only starts the clock
        // Time spent between the two calls plays the part of the frame's own work; 50,000 us is
        // about three periods at 60 fps.
        ShimFake_Advance(c.overrun * 1000);
        const int waitsBefore = ShimD3D11Null_CallCount("WaitForVBlank");
        const int64_t start = Timing_GetMicroseconds();
        // The result says whether the frame was late. With a reset pending it is false although
        // nothing was waited for.
        EXPECT_EQ(GR_Display_PaceFrameVBlank(), c.late);
        EXPECT_EQ(ShimD3D11Null_CallCount("WaitForVBlank") - waitsBefore, c.waits);
        EXPECT_NEAR(double(Timing_GetMicroseconds() - start), double(c.span), 30.0);
    }
    // Ends the pending reset and the switched-off limiter of the last cases, both of which would
    // keep the next part from waiting.
    GR_Display_SetResetPending(0);
    GR_Display_SetFrameRate(g_GRDisplay.targetFps, true);

    // A known blank moves the target an eighth of the way towards the middle
    // between two blanks: a frame starting 50 us before a blank aims
    // trunc((8,333.3 - 16,616) / 8) = 1,035 us short of a whole period.
    GR_Display_ResetPacing();
    GR_Display_SetFrameRate(60, g_GRDisplay.frameLimiterOn);
    // The statistics answer -1 at interval 0, so no blank would be known to adjust to.
    GR_Display_SetSwapInterval(1);
    const int64_t frequency = Timing_GetPerformanceFrequency();
    // Turns a time in microseconds into the performance-counter value that DXGI statistics carry.
    // It multiplies before dividing, so no fraction of a tick rate is lost early.
    auto qpcAt = [&](int64_t us) { return Timing_GetBaseCount() + us * frequency / 1000000; };
    const int64_t now = Timing_GetMicroseconds();
    // The first sample lies one blank before the second, so the two are one refresh and 16,667 us
    // apart.
    ShimD3D11Null_SetFrameStatistics({1, 1, 1, qpcAt(now + 50 - 16667), 0});
    GR_Display_GetFrameStats();
    ShimD3D11Null_SetFrameStatistics({2, 2, 2, qpcAt(now + 50), 0});
    EXPECT_EQ(GR_Display_GetFrameStats(), 16667);
    const int64_t start = Timing_GetMicroseconds();
    GR_Display_PaceFrameVBlank();
    // The blank lies 50 us ahead, which puts it 16,616 us before the end of the period; the
    // expected span is 15,631 us.
    EXPECT_NEAR(double(Timing_GetMicroseconds() - start), 16666.0 - 1035.0, 30.0);
    // The correction the adjustment left is spent on the next frame: it ends
    // one whole period later, again short of the blank by the adjustment.
    const int64_t second = Timing_GetMicroseconds();
    EXPECT_FALSE(GR_Display_PaceFrameVBlank());
    // The wide tolerance leaves room for another adjustment of about 1,035 us in either direction.
    EXPECT_NEAR(double(Timing_GetMicroseconds() - second), 16666.0, 1100.0);
}

}  // namespace
