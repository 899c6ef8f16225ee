// The microsecond clock, the sleep (spied on with the fake clock) and the
// frame clock.
#include "Platform/Platform_Timing.h"

#include "Shim/Kernel/Kernel.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kNsPerMicro = 1000;

// Fake clock with a 100 us step per read, so spins end after a known count
// of reads; the time base is taken on the fake clock.
class FakeTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShimFake_UseFakeClock(true);
        Timing_Init();
        margin = Timing_GetSleepMargin();
    }
    void TearDown() override
    {
        Timing_SetSleepMargin(margin);
        ShimFake_UseFakeClock(false);
        Timing_Init();
    }
    int32_t margin = 10;
};

std::vector<int64_t> TimerWaitsMicros()
{
    std::vector<int64_t> waits;
    for (uint32_t i = 0; i < ShimFake_TimerWaitCount(); ++i)
        waits.push_back(ShimFake_TimerWait(i) / 10);
    return waits;
}

std::vector<int64_t> CounterSleepsMicros()
{
    std::vector<int64_t> sleeps;
    for (uint32_t i = 0; i < ShimFake_CounterSleepCount(); ++i)
        // The counter ticks at 100 ns: to the nearest microsecond.
        sleeps.push_back((ShimFake_CounterSleep(i) + kNsPerMicro / 2) / kNsPerMicro);
    return sleeps;
}

TEST_F(FakeTiming, MicrosecondsFollowTheCounterWithoutOverflow)
{
    const int64_t t0 = Timing_GetMicroseconds();
    EXPECT_EQ(t0, 0);
    ShimFake_Advance(1234567);
    EXPECT_EQ(Timing_GetMicroseconds(), 1234);
    // 30 days: (counts x 1,000,000) would overflow 64 bits at 10 MHz.
    const int64_t thirtyDaysUs = int64_t{30} * 86400 * 1000000;
    ShimFake_Advance(thirtyDaysUs * kNsPerMicro);
    EXPECT_EQ(Timing_GetMicroseconds(), thirtyDaysUs + 1234);
}

TEST_F(FakeTiming, SleepUsesTheTimerUntilTheMarginAndSpinsOnlyItsLastStretch)
{
    // Each read moves the clock 100 us: the start read, the read after the
    // timer, then the margin slept on the counter to 200 us before the end
    // and the spin's reads until the clock reaches start + request.
    struct Case {
        int64_t request;
        bool precise;
        int32_t margin;
        std::vector<int64_t> waits;   // us on the waitable timer
        std::vector<int64_t> sleeps;  // us on the counter
        uint64_t reads;
    };
    const Case cases[] = {
        {5000000, false, 10, {3000000}, {}, 0},        // capped at three seconds
        {1500, false, 10, {1500}, {}, 0},              // coarse: one wait, no clock reads
        {8000, true, 10, {}, {7600}, 5},               // all inside the margin: no timer
        {8000, true, 1, {7000}, {600}, 5},             // 7 ms on the timer, then the margin
        {8500, true, 1, {7000}, {1100}, 5},            // whole milliseconds on the timer
        {5000000, true, 10, {2990000}, {9600}, 5},     // capped, then the margin
        {8000, true, -5, {8000}, {}, 2},               // a negative margin acts as 0
        {8150, true, 0, {8000}, {}, 3},                // 200 us or less left: only spun
        {0, true, 10, {}, {}, 0},
        {-20, false, 10, {}, {}, 0},
    };
    const int64_t step = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << (c.precise ? " precise" : "") << ", margin " << c.margin);
        Timing_SetSleepMargin(c.margin);
        ShimFake_SetReadStep(step * kNsPerMicro);
        const int64_t before = ShimFake_Now();
        ShimFake_ClearRecords();
        Timing_Sleep(c.request, c.precise);
        EXPECT_EQ(TimerWaitsMicros(), c.waits);
        EXPECT_EQ(CounterSleepsMicros(), c.sleeps);
        EXPECT_EQ(ShimFake_ReadCount(), c.reads);
        if (c.request > 0 && c.precise) {
            const int64_t request = std::min<int64_t>(c.request, 3000000);
            const int64_t elapsed = (ShimFake_Now() - before) / kNsPerMicro;
            EXPECT_GE(elapsed, request);
            EXPECT_LE(elapsed, request + 2 * step);
        }
    }
}

TEST_F(FakeTiming, ClockGoingBackwardsEndsTheSpinAtOnce)
{
    for (int32_t margin : {10, 1}) {
        Timing_SetSleepMargin(margin);
        ShimFake_ClearRecords();
        // The second read (the first of the spin) lands a second back.
        ShimFake_SetReadHook(
            [](void*, int64_t now, uint64_t index) -> int64_t { return index == 1 ? now - 1000000000 : now; },
            nullptr);
        Timing_Sleep(8000, true);
        EXPECT_EQ(ShimFake_ReadCount(), 2u) << "margin " << margin;
        ShimFake_SetReadHook(nullptr, nullptr);
    }
}

TEST_F(FakeTiming, SleepMarginFollowsTheTimerPeriod)
{
    Timing_SetSleepMargin(10);
    Timing_OnTimerPeriod(1);
    EXPECT_EQ(Timing_GetSleepMargin(), 1);
    Timing_OnTimerPeriod(0);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);

    Timing_SetSleepMargin(0);
    Timing_OnTimerPeriod(1);
    EXPECT_EQ(Timing_GetSleepMargin(), 0) << "only lowered, never raised";
    Timing_SetSleepMargin(5);  // a later setting wins while the period lasts
    EXPECT_EQ(Timing_GetSleepMargin(), 5);
    Timing_OnTimerPeriod(0);
    EXPECT_EQ(Timing_GetSleepMargin(), 0) << "the margin saved when the period began";
    Timing_OnTimerPeriod(0);
    EXPECT_EQ(Timing_GetSleepMargin(), 0) << "an end without a period changes nothing";
}

TEST_F(FakeTiming, FixedRateIgnoresTheRealFrameLength)
{
    FrameClock clock(0.0, true);
    clock.SetFps(60);
    const int64_t start = clock.stamp.load();
    EXPECT_EQ(start, Timing_GetMicroseconds());
    for (int64_t realFrameUs : {1, 16666, 50000, 0}) {
        ShimFake_Advance(realFrameUs * kNsPerMicro);
        EXPECT_EQ(clock.Tick(), -16666);
        EXPECT_EQ(clock.frameTime.load(), 16666);
        EXPECT_DOUBLE_EQ(clock.GetFps(), 60.0);
    }
    EXPECT_EQ(clock.total.load(), 4 * 16666);
    EXPECT_EQ(clock.stamp.load(), start + 4 * 16666);
}

TEST_F(FakeTiming, RealModeFollowsTheClock)
{
    FrameClock clock(0.0, false);
    clock.SetFps(60);
    EXPECT_DOUBLE_EQ(clock.GetFps(), 30.0) << "before the first tick";
    ShimFake_Advance(20000 * kNsPerMicro);
    const int64_t now = Timing_GetMicroseconds();
    EXPECT_EQ(clock.Tick(), now);
    EXPECT_EQ(clock.frameTime.load(), 20000);
    EXPECT_DOUBLE_EQ(clock.GetFps(), 50.0);

    FrameClock fixedWithoutRate(0.0, true);
    EXPECT_DOUBLE_EQ(fixedWithoutRate.GetFps(), 30.0);
}

TEST_F(FakeTiming, SetFpsAndResetReturnThePreviousStampAndClear)
{
    FrameClock clock(0.0, true);
    clock.SetFps(30);
    clock.Tick();
    clock.Tick();
    const int64_t stamp = clock.stamp.load();
    clock.paused = 1;
    ShimFake_Advance(5000 * kNsPerMicro);
    EXPECT_EQ(clock.Reset(), stamp);
    EXPECT_EQ(clock.total.load(), 0);
    EXPECT_EQ(clock.frameTime.load(), 0);
    EXPECT_EQ(clock.paused, 0);
    EXPECT_EQ(clock.stamp.load(), Timing_GetMicroseconds()) << "rate > 0: the clock";
    EXPECT_DOUBLE_EQ(clock.rate, 30.0);

    clock.Tick();
    const int64_t stamp2 = clock.stamp.load();
    EXPECT_EQ(clock.SetFps(0), stamp2);
    EXPECT_EQ(clock.stamp.load(), 0) << "rate 0: zero";
    EXPECT_EQ(clock.total.load(), 0);
}

TEST_F(FakeTiming, PausedFramesAddNothing)
{
    FrameClock clock(0.0, true);
    clock.SetFps(50);
    clock.Tick();
    clock.paused = 1;
    clock.Tick();
    clock.Tick();
    EXPECT_EQ(clock.total.load(), 20000);
    EXPECT_EQ(clock.frameTime.load(), 20000) << "the frame time still moves";
    clock.paused = 0;
    clock.Tick();
    EXPECT_EQ(clock.total.load(), 40000);
}

TEST_F(FakeTiming, AbsurdRatesStayFinite)
{
    FrameClock clock(0.0, true);
    clock.SetFps(1e-300);
    EXPECT_EQ(clock.Tick(), -1000000000000);
    clock.SetFps(1e300);
    EXPECT_EQ(clock.Tick(), 0);
}

TEST(Timing, MainFrameClockStartsFixedAtRateZero)
{
    EXPECT_EQ(g_MainFrameClock.rate, 0.0);
    EXPECT_EQ(g_MainFrameClock.fixed, 1);
    EXPECT_EQ(g_MainFrameClock.paused, 0);
    EXPECT_EQ(g_MainFrameClock.total.load(), 0);
    EXPECT_EQ(g_MainFrameClock.stamp.load(), 0);
    EXPECT_DOUBLE_EQ(g_MainFrameClock.GetFps(), 30.0);
}

// Real clock: each thread sleeps on its own timer.
TEST(Timing, RealSleepsOnSeveralThreads)
{
    Timing_Init();
    std::vector<std::thread> threads;
    std::vector<int64_t> took(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&took, i] {
            const bool precise = i % 2 == 0;
            const int64_t start = Timing_GetMicroseconds();
            Timing_Sleep(2000, precise);
            Timing_Sleep(2000, precise);
            took[i] = Timing_GetMicroseconds() - start;
        });
    for (auto& t : threads)
        t.join();
    for (int64_t us : took) {
        EXPECT_GE(us, 4000);
        EXPECT_LT(us, 1000000);
    }
}

}  // namespace
