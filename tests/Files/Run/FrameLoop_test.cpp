#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Shim/Kernel/Kernel_Fake.h"

namespace {

constexpr int64_t kUs = 1000;  // fake-clock nanoseconds per microsecond

// Each test runs on the fake clock with a 60 fps fixed-rate frame clock and
// sleep-based pacing, as after a run's start.
struct FrameLoop : testing::Test {
    void SetUp() override
    {
        ShimFake_UseFakeClock(true);
        ShimFake_SetReadStep(kUs);  // spins on the clock end
        Timing_Init();
        Timing_SetSleepMargin(10);
        Platform_SetMainClockFixed(true);
        g_MainFrameClock.SetFps(60.0);
        GR_Display_SetState(GRDisplayState{});
        GR_Display_SetTimingMethodOnly(TimingMethod::PresentSync);
        Platform_SetFrameTiming(FrameTiming{});
        Run_SetFrameWait(true);
        Run_SetMainLoopRunning(true);
        Draw_SetDrawEventEnabled(true);
        Code_SetGameOptionFlags(0);
        Debug_SetPausedFlag(false);
        Platform_SetWallpaper(false);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_StartTiming();
        ShimFake_ClearRecords();
    }
    void TearDown() override
    {
        CallLog_Enable(false);
        g_CallLogObserver = nullptr;
        Run_SetActiveWindowQuery(nullptr);
        Run_SetSavedGameLoader(nullptr);
        Run_SetOcclusionQuery(nullptr);
        Run_SetMainLoopRunning(false);
        Platform_SetWallpaper(false);
        Code_SetGameOptionFlags(0);
        Timing_SetSleepMargin(10);
        Platform_SetMainClockFixed(true);
        g_MainFrameClock.SetFps(0.0);
        GR_Display_SetState(GRDisplayState{});
        ShimFake_UseFakeClock(false);
    }

    // One iteration whose previous frame's work took exactly `workUs`;
    // answers the microseconds the iteration's pacing took on the clock.
    int64_t StepAfterWork(int64_t workUs)
    {
        // Every read moves the clock on by 1 us, those of the frame's
        // upkeep before its start included (counted once, below).
        const int64_t workStart = Timing_GetMicroseconds();
        Platform_SetFrameWorkStart(workStart);
        ShimFake_Advance((workUs - 1 - m_readsBeforeStart) * kUs);
        ShimFake_ClearRecords();
        const int64_t before = ShimFake_Now();
        Run_MainLoopStep();
        m_lastElapsed = g_FrameTiming.frameStart - workStart;
        return (ShimFake_Now() - before) / kUs;
    }
    void CountReadsBeforeStart()
    {
        m_readsBeforeStart = 0;
        StepAfterWork(20000);
        m_readsBeforeStart = m_lastElapsed - 20000;
    }
    int64_t m_readsBeforeStart = 0;
    int64_t m_lastElapsed = 0;

    static std::vector<std::string> Log()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            names.emplace_back(CallLog_Get(i));
        return names;
    }
    static int Count(const char* name)
    {
        int n = 0;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            n += std::strcmp(CallLog_Get(i), name) == 0;
        return n;
    }
};

TEST(FramePacing, WaitAndSwapIntervalRules)
{
    struct WaitCase {
        int32_t rate;
        int64_t elapsed;
        int64_t wait;
    };
    const WaitCase waits[] = {
        {60, 10000, 6666},      // 16,666.67 - 10,000, truncated
        {60, 16667, 0},         // a frame longer than its period
        {60, 50000, 0},
        {1, 0, 1000000},        // at most one second
        {0, 0, 1000000},        // no rate: the upper clamp
        {144, 0, 6944},
    };
    for (const WaitCase& c : waits)
        EXPECT_EQ(Run_PacingWait(c.rate, c.elapsed), c.wait) << c.rate << " " << c.elapsed;

    struct SwapCase {
        float refresh;
        int32_t rate;
        int32_t interval;
    };
    const SwapCase swaps[] = {
        {144.0f, 60, 2},  // 2.4
        {60.0f, 60, 1},
        {150.0f, 60, 2},  // exactly 2.5 rounds down
        {100.0f, 60, 2},  // 1.67 rounds up
        {90.0f, 60, 1},   // 1.5
        {300.0f, 60, -1}, // 5.0: sleeping paces
        {240.0f, 60, 4},
        {20.0f, 60, 0},   // 0.33: the present still paces
        {60.0f, 0, -1},
        {1e30f, 1, -1},   // no overflow on absurd rates
        {-60.0f, 60, 0},
    };
    for (const SwapCase& c : swaps)
        EXPECT_EQ(Run_SwapIntervalFor(c.refresh, c.rate), c.interval) << c.refresh;
}

TEST_F(FrameLoop, WorkOfTenMillisecondsAtSixtyWaits6666)
{
    CountReadsBeforeStart();
    const int64_t paced = StepAfterWork(10000);
    ASSERT_EQ(m_lastElapsed, 10000);
    EXPECT_EQ(g_FrameTiming.lastWait, 6666);
    // The 10 ms margin covers the whole wait: no timer, all spin.
    EXPECT_EQ(ShimFake_TimerWaitCount(), 0u);
    EXPECT_GE(paced, 6666);
    EXPECT_LT(paced, 6666 + 500);

    // With a 1 ms margin the timer takes 5 whole milliseconds first.
    Timing_SetSleepMargin(1);
    StepAfterWork(10000);
    ASSERT_EQ(m_lastElapsed, 10000);
    EXPECT_EQ(g_FrameTiming.lastWait, 6666);
    ASSERT_EQ(ShimFake_TimerWaitCount(), 1u);
    EXPECT_EQ(ShimFake_TimerWait(0), 5 * 10000);
}

TEST_F(FrameLoop, LongFrameWaitsNothing)
{
    Run_MainLoopStep();
    const int64_t paced = StepAfterWork(25000);
    EXPECT_EQ(g_FrameTiming.lastWait, 0);
    EXPECT_EQ(ShimFake_TimerWaitCount(), 0u);
    EXPECT_LT(paced, 500);
}

TEST_F(FrameLoop, PresentPacesNearWholeMultiples)
{
    struct Case {
        int32_t method;
        bool vsync;
        float refresh;
        int32_t interval;  // -1: left alone
        bool sleeps;
    };
    const Case cases[] = {
        {1, false, 144.0f, 2, false},
        {1, false, 60.0f, 1, false},
        {1, true, 30.0f, 1, false},   // ratio 0.5 gives 0; vsync keeps 1
        {3, false, 300.0f, 0, true},  // 5.0: the sleep paces
        {2, true, 144.0f, -1, false}, // method 2 never waits nor swaps
    };
    for (const Case& c : cases) {
        GR_Display_SetTimingMethodOnly(static_cast<TimingMethod>(c.method));
        GR_Display_SetVSync(c.vsync);
        GR_Display_SetRates(c.refresh, g_GRDisplay.compositionRate);
        GR_Display_SetSwapInterval(77);
        Run_MainLoopStep();
        const int64_t paced = StepAfterWork(1000);
        EXPECT_EQ(g_GRDisplay.swapInterval, c.interval < 0 ? 77 : c.interval) << c.refresh;
        EXPECT_EQ(paced >= 15000, c.sleeps) << c.refresh << " paced " << paced;
    }
}

TEST_F(FrameLoop, FirstDeltaIsOnePeriod)
{
    Timing_SetPreviousFrameEnd(-1);
    Run_MainLoopStep();
    EXPECT_EQ(g_FrameTiming.deltaTime, 16666);
    EXPECT_EQ(g_FrameTiming.framesCompleted, 1);

    // A frame interval measured by the swap chain (timing method 3) wins
    // over the clock: two statistics samples 16,900 us apart.
    ShimD3D11_ForceBackend("null");
    ShimD3D11Null_Reset();
    ShimD3D11Null_SetVirtualRefresh(false);
    ASSERT_TRUE(GR_D3D_CreateDevice());
    CreateSwapChain(nullptr, 64, 64, 0);
    GR_Display_SetTimingMethodOnly(TimingMethod::VBlank);
    const int64_t frequency = Timing_GetPerformanceFrequency();
    ShimD3D11Null_SetFrameStatistics({1, 1, 1, frequency, 0});
    Run_MainLoopStep();
    ShimD3D11Null_SetFrameStatistics({2, 2, 2, frequency + 16900 * frequency / 1000000, 0});
    Run_MainLoopStep();
    EXPECT_EQ(g_FrameTiming.deltaTime, 16900);
    GR_Display_ResetState();
    ShimD3D11_ForceBackend(nullptr);
}

TEST_F(FrameLoop, RealTimeRootsGetTheElapsedTime)
{
    TimeSource_Shutdown();
    TimeSource_Init();
    // A never-due source under each root shows what the root passed on.
    CConfigurableTimeSource* under[3];
    for (int32_t root = 0; root < 3; ++root) {
        under[root] = new CConfigurableTimeSource(TimeSource_Root(root));
        under[root]->period = INT64_MAX;
        under[root]->state = TIME_SOURCE_ACTIVE;
        TimeSource_Root(root)->children.push_back(under[root]);
    }
    const int64_t start = g_FrameTiming.frameStart;
    ShimFake_Advance(3000 * kUs);
    Run_MainLoopStep();
    const int64_t elapsed = g_FrameTiming.frameStart - start;
    EXPECT_GE(elapsed, 3000);
    EXPECT_EQ(under[0]->elapsed, elapsed);
    EXPECT_EQ(under[2]->elapsed, elapsed);
    EXPECT_EQ(TimeSource_GetPending(0), 0);
    TimeSource_Shutdown();
}

TEST_F(FrameLoop, FreezeWhileInactivePollsInputAndPresents)
{
    Code_SetGameOptionFlags(GAME_OPTION_FREEZE_INACTIVE);
    Run_SetActiveWindowQuery([] { return false; });
    CallLog_Enable(true);
    Run_MainLoopStep();
    EXPECT_EQ(Count("IO_Update"), 1);
    EXPECT_EQ(Count("IO_UpdatePauseEvent"), 1);
    EXPECT_EQ(Count("GR_EndFrame(present)"), 1);
    EXPECT_EQ(Count("Update"), 0);
    EXPECT_EQ(Count("Draw"), 0);
    EXPECT_EQ(Count("Draw_Frame"), 0);
    EXPECT_EQ(Count("Garbage Collector"), 1);  // the body's opening marker only

    // Active again: the whole body runs.
    Run_SetActiveWindowQuery([] { return true; });
    CallLog_Clear();
    Run_MainLoopStep();
    EXPECT_EQ(Count("Update"), 1);
    EXPECT_EQ(Count("Draw_Frame"), 1);
    EXPECT_EQ(Count("Garbage Collector"), 2);
}

TEST_F(FrameLoop, FrameStepsInOrder)
{
    // A queued load shows where the body applies it (its drawing-area step
    // records), through the loader start-up installs.
    Run_SetSavedGameLoader(GameSave_ApplyPendingLoad);
    const int32_t save = Buffer_Create(256, BUFFER_GROW, 1);
    ASSERT_TRUE(GameSave_SaveBuffer(save));
    ASSERT_TRUE(GameSave_QueueLoadBuffer(save));
    CallLog_Enable(true);
    Run_MainLoopStep();
    Buffer_Free(save);
    const std::vector<std::string> log = Log();
    // The frame's skeleton, in order; the update's own steps are checked
    // with the update.
    const char* const order[] = {
        "Profiler_StartFrame", "TimingWait", "VectorSpriteCache_Update", "Audio_Tick", "GR_BeginFrame",
        "Garbage Collector", "RenderStateManager::ApplyAllStates", "Draw_FitScreenToRoom", "IO&Zorrel",
        "IO_Update", "IO_UpdatePauseEvent", "Update", "Draw", "TextureLoadManager::Update", "Draw_Frame",
        "Video_Update", "Garbage Collector", "VirtualKey_Draw", "GR_EndFrame(present)", "Profiler_EndFrame",
    };
    size_t at = 0;
    for (const char* name : order) {
        while (at < log.size() && log[at] != name)
            ++at;
        ASSERT_LT(at, log.size()) << name << " missing or out of order";
        ++at;
    }
}

TEST_F(FrameLoop, StatesThatCutTheFrameShort)
{
    // Not running: pacing only.
    Run_SetMainLoopRunning(false);
    CallLog_Enable(true);
    EXPECT_EQ(Run_MainLoopStep(), 60);
    EXPECT_EQ(Count("GR_BeginFrame"), 0);
    EXPECT_EQ(Count("Profiler_EndFrame"), 1);

    // Paused by the debugger: audio and a poll of the link.
    Run_SetMainLoopRunning(true);
    Debug_SetPausedFlag(true);
    static int polls;
    polls = 0;
    DebugPollRoutine previous = Debug_SetPollRoutine([] { ++polls; });
    CallLog_Clear();
    EXPECT_EQ(Run_MainLoopStep(), 60);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(Count("Audio_Tick"), 1);
    EXPECT_EQ(Count("GR_BeginFrame"), 0);
    Debug_SetPausedFlag(false);
    Debug_SetPollRoutine(previous);

    // A switch to a room index skips the present; ending the game returns 60
    // and stops the loop.
    static int32_t code;
    for (int32_t c : {3, ROOM_CHANGE_END_GAME}) {
        code = c;
        g_CallLogObserver = [](const char* name) {
            if (std::strcmp(name, "Event_StepPass(step)") == 0)
                Object_RoomSetChangeCode(code);
        };
        CallLog_Clear();
        const int fps = Run_MainLoopStep();
        EXPECT_EQ(Count("GR_EndFrame(present)"), c == 3 ? 0 : 1) << c;
        EXPECT_EQ(Count("Draw_Frame"), 0) << c;
        EXPECT_EQ(fps, 60);
        EXPECT_EQ(g_MainLoopRunning, c == 3) << c;
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(true);
    }
}

TEST_F(FrameLoop, DisplayResetCountdown)
{
    GR_Display_SetResetPending(3);
    CallLog_Enable(true);
    Run_MainLoopStep();
    Run_MainLoopStep();
    Run_MainLoopStep();
    Run_MainLoopStep();
    EXPECT_EQ(Count("GR_ApplyWindowSize"), 2);
    EXPECT_EQ(Count("GR_ResetAfterDeviceChange"), 1);
    EXPECT_EQ(g_DisplayResetPending, 0);
}

TEST_F(FrameLoop, CoveredWallpaperOnlyTicksAudio)
{
    Platform_SetWallpaper(true);
    static int checks;
    checks = 0;
    Run_SetOcclusionQuery([] {
        ++checks;
        return true;
    });
    CallLog_Enable(true);
    for (int i = 0; i < 59; ++i)
        Run_MainLoopStep();
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(Count("GR_BeginFrame"), 59);
    CallLog_Clear();
    for (int i = 0; i < 21; ++i)  // iterations 60..80: checks at 60, 70 and 80
        Run_MainLoopStep();
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(Count("GR_BeginFrame"), 0);
    EXPECT_EQ(Count("Audio_Tick"), 21);
}

TEST_F(FrameLoop, FpsCountsWholeSeconds)
{
    // No work: the pacing alone spaces the frames by one period.
    for (int i = 0; i < 70; ++i)
        Run_MainLoopStep();
    EXPECT_GE(g_FrameTiming.fps, 59);
    EXPECT_LE(g_FrameTiming.fps, 61);
    EXPECT_EQ(g_FrameTiming.frameNumber, 70);
}

TEST_F(FrameLoop, QueuedDeletionsStopAtTheBudget)
{
    // Twenty pooled objects on one list; every clock read costs 1 us, so a
    // budget of 0 is spent at the first check, after 8 deletions.
    ZRObjectBase* saved = g_ObjectPools[0];
    ZRObjectBase* head = nullptr;
    for (int i = 0; i < 20; ++i) {
        ZRObjectBase* object = new ZRObjectBase(0, 0);
        ASSERT_NE(object, nullptr);
        object->poolNext = head;
        if (head)
            head->poolPrev = object;
        head = object;
    }
    Code_SetObjectPool(0, head);
    EXPECT_EQ(Run_DeleteQueuedObjects(0), 0);
    int left = 0;
    for (ZRObjectBase* o = g_ObjectPools[0]; o; o = o->poolNext)
        ++left;
    EXPECT_EQ(left, 12);
    EXPECT_EQ(g_ObjectPools[0]->poolPrev, nullptr);

    const int64_t budget = 1000000;
    const int64_t rest = Run_DeleteQueuedObjects(budget);
    EXPECT_EQ(g_ObjectPools[0], nullptr);
    EXPECT_GT(rest, 0);
    EXPECT_LT(rest, budget);
    Code_SetObjectPool(0, saved);
}

}  // namespace
