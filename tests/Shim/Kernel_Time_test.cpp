// The counter, waitable timers and their completion routines, timer periods
// and the fake clock.
#include "Shim/Kernel/Kernel.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Measures on the steady clock of the standard library, which the fake clock does not move. The
// fake clock tests use it to show that no real time was spent.
int64_t MicrosSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// Reads the counter exactly once per call. The fake clock counts and steps its reads, so one more
// read in here would change the numbers expected further down.
int64_t Counter()
{
    LARGE_INTEGER c;
    EXPECT_TRUE(QueryPerformanceCounter(&c));
    return c.QuadPart;
}

// A negative due time is relative and counts in units of 100 ns: 2 ms become -20000.
LARGE_INTEGER RelativeMs(int64_t ms)
{
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    return due;
}

// UTC now + ms as a 100 ns count since 1601.
LARGE_INTEGER AbsoluteInMs(int64_t ms)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LARGE_INTEGER due;
    // A positive due time is absolute. 11644473600 seconds lie between 1601 and 1970, so the start
    // of 1970 comes out as 116444736000000000, the bound used for the completion time below.
    due.QuadPart = (static_cast<int64_t>(now.tv_sec) + 11644473600) * 10000000 + now.tv_nsec / 100 + ms * 10000;
    return due;
}

// Owns the handle and closes it also when an ASSERT leaves the test early. Without an argument the
// timer is manual reset and stays signaled after a wait.
struct Timer {
    explicit Timer(bool manualReset = true) : handle(CreateWaitableTimerW(nullptr, manualReset, nullptr)) {}
    ~Timer() { CloseHandle(handle); }
    HANDLE handle;
};

TEST(KernelTime, CounterIsMonotonicAndFollowsRealTime)
{
    LARGE_INTEGER f;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // One count is 100 ns, so the 5 ms slept below must show as at least 50000 counts.
    EXPECT_EQ(f.QuadPart, 10000000);
    int64_t last = Counter();
    for (int i = 0; i < 10000; ++i) {
        int64_t now = Counter();
        ASSERT_GE(now, last);
        last = now;
    }
    const int64_t before = Counter();
    const ULONGLONG tickBefore = GetTickCount64();
    Sleep(5);
    EXPECT_GE(Counter() - before, 5 * f.QuadPart / 1000);
    EXPECT_GE(GetTickCount64() - tickBefore, 4u);
    // 10000 counts make a millisecond. The two clocks are read one after the other, so a small
    // difference is allowed.
    EXPECT_NEAR(static_cast<double>(GetTickCount64()), static_cast<double>(Counter() / 10000), 2.0)
        << "the tick count is the same clock in milliseconds";
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(KernelTime, RelativeDueTimeReallyWaits)
{
    Timer timer;
    ASSERT_NE(timer.handle, nullptr);
    EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_TIMEOUT) << "a new timer is not signaled";
    auto start = Clock::now();
    LARGE_INTEGER due = RelativeMs(2);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_GE(MicrosSince(start), 2000);
    EXPECT_LT(MicrosSince(start), 1000000);
    EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_OBJECT_0) << "manual reset: stays signaled";

    due = RelativeMs(1000);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    // The signal from the first setting would satisfy this wait at once. Only a cleared timer, due
    // in a second, lets the 2 ms run out.
    EXPECT_EQ(WaitForSingleObject(timer.handle, 2), WAIT_TIMEOUT) << "setting again clears the signal";
}

TEST(KernelTime, AbsoluteDueTimes)
{
    Timer timer;
    LARGE_INTEGER due = AbsoluteInMs(-1000);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_OBJECT_0) << "a past time is due at once";
    due = AbsoluteInMs(3);
    auto start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 1000), WAIT_OBJECT_0);
    // The bound is 1 ms below the due time because the due time was computed from the wall clock
    // before the start was taken from the steady clock.
    EXPECT_GE(MicrosSince(start), 2000);
}

TEST(KernelTime, AutoResetReleasesOneWait)
{
    Timer timer(false);
    LARGE_INTEGER due = RelativeMs(1);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, INFINITE), WAIT_OBJECT_0);
    // The successful wait above used up the signal.
    EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_TIMEOUT);
}

TEST(KernelTime, CancelStopsAPendingTimerButKeepsASignal)
{
    Timer timer;
    LARGE_INTEGER due = RelativeMs(3);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    ASSERT_TRUE(CancelWaitableTimer(timer.handle));
    // Waits well past the 3 ms after which the timer would have fired.
    EXPECT_EQ(WaitForSingleObject(timer.handle, 10), WAIT_TIMEOUT);

    due = RelativeMs(0);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    // Lets the timer, due at once, become signaled before it is cancelled.
    Sleep(1);
    ASSERT_TRUE(CancelWaitableTimer(timer.handle));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 0), WAIT_OBJECT_0);
}

TEST(KernelTime, WaiterOnAnotherThreadSeesALaterSet)
{
    Timer timer;
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(timer.handle, 2000); });
    Sleep(5);  // the waiter sleeps on an unset timer
    LARGE_INTEGER due = RelativeMs(1);
    auto start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // The waiter's own limit is two seconds, so an end within one second shows that the setting
    // woke it.
    EXPECT_LT(MicrosSince(start), 1000000);
}

TEST(KernelTime, TimerErrors)
{
    const char16_t name[] = u"Named";
    EXPECT_EQ(CreateWaitableTimerW(nullptr, TRUE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    Timer timer;
    EXPECT_FALSE(SetWaitableTimer(timer.handle, nullptr, 0, nullptr, nullptr, FALSE));
    LARGE_INTEGER due = RelativeMs(1);
    EXPECT_FALSE(SetWaitableTimer(timer.handle, &due, -1, nullptr, nullptr, FALSE));
    // A handle that exists but is not a timer is refused with the same error as an invalid one.
    EXPECT_FALSE(SetWaitableTimer(GetCurrentThread(), &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CancelWaitableTimer(nullptr));
    // Far future: saturates instead of overflowing into the past.
    due.QuadPart = INT64_MIN;
    // The most negative value is a relative time that cannot be negated in 64 bits. The largest
    // value, tried next, is an absolute time. Both must leave the timer unsignaled.
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 1), WAIT_TIMEOUT);
    due.QuadPart = INT64_MAX;
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 1), WAIT_TIMEOUT);
}

// Filled by the completion routine through its argument. It has to stay alive as long as the timer
// may still call the routine.
struct ApcLog {
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    uint64_t fileTime = 0;
};

void CountApc(void* arg, DWORD low, DWORD high)
{
    auto* log = static_cast<ApcLog*>(arg);
    log->thread = GetCurrentThreadId();
    // The time arrives as two 32-bit halves of one count of 100 ns units since 1601.
    log->fileTime = (static_cast<uint64_t>(high) << 32) | low;
    // Counted last, so whoever sees the new count also sees the thread and the time that belong to
    // it.
    ++log->calls;
}

TEST(KernelTime, CompletionRoutineRunsInAlertableSleepOfTheSettingThread)
{
    Timer timer;
    ApcLog log;
    LARGE_INTEGER due = RelativeMs(1);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, CountApc, &log, FALSE));
    // The due time passes during this sleep and the next one, and neither is alertable. The
    // routine stays pending until the alertable sleep runs it and returns early.
    Sleep(3);
    EXPECT_EQ(SleepEx(5, FALSE), 0u);
    EXPECT_EQ(log.calls.load(), 0) << "only alertable waits run routines";
    auto start = Clock::now();
    EXPECT_EQ(SleepEx(1000, TRUE), WAIT_IO_COMPLETION);
    EXPECT_LT(MicrosSince(start), 500000);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.thread.load(), GetCurrentThreadId());
    EXPECT_GT(log.fileTime, 116444736000000000ull) << "a UTC time after 1970";
    EXPECT_EQ(SleepEx(2, TRUE), 0u) << "ran once";

    // Sleeping alertably before the due time ends at the due time.
    due = RelativeMs(2);
    start = Clock::now();
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, CountApc, &log, FALSE));
    EXPECT_EQ(SleepEx(INFINITE, TRUE), WAIT_IO_COMPLETION);
    EXPECT_GE(MicrosSince(start), 2000);
    EXPECT_EQ(log.calls.load(), 2);

    // Cancelled before due: nothing runs.
    due = RelativeMs(1);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, CountApc, &log, FALSE));
    ASSERT_TRUE(CancelWaitableTimer(timer.handle));
    EXPECT_EQ(SleepEx(4, TRUE), 0u);
    EXPECT_EQ(log.calls.load(), 2);
}

TEST(KernelTime, PeriodicCompletionRoutine)
{
    Timer timer;
    ApcLog log;
    LARGE_INTEGER due = RelativeMs(1);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 1, CountApc, &log, FALSE));
    EXPECT_EQ(SleepEx(1000, TRUE), WAIT_IO_COMPLETION);
    // The period of 1 ms arms the timer again by itself, so a second sleep ends the same way
    // without another setting.
    EXPECT_EQ(SleepEx(1000, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(log.calls.load(), 2);
    // The log is declared after the timer and destroyed before it, so the repeating calls must be
    // stopped while the log still exists.
    ASSERT_TRUE(CancelWaitableTimer(timer.handle));
}

TEST(KernelTime, TimerPeriodBookkeeping)
{
    // One call, the result it must return and the smallest period still in force after it, with 0
    // for none.
    struct Step {
        bool begin;
        UINT period;
        UINT result;
        UINT smallest;
    };
    // Requests are counted, not merged. After 5, 1 and 1, the first end of 1 leaves another 1, the
    // second leaves 5, and a third finds no match. The refused values 0 and 2000000 change
    // nothing, and ending 5 leaves none.
    const Step steps[] = {
        {true, 5, TIMERR_NOERROR, 5},  {true, 1, TIMERR_NOERROR, 1},   {true, 1, TIMERR_NOERROR, 1},
        {false, 1, TIMERR_NOERROR, 1}, {false, 1, TIMERR_NOERROR, 5},  {false, 1, TIMERR_NOCANDO, 5},
        {true, 0, TIMERR_NOCANDO, 5},  {true, 2000000, TIMERR_NOCANDO, 5}, {false, 5, TIMERR_NOERROR, 0},
    };
    // The table assumes that no period is in force at the start, and it ends in that state again.
    ASSERT_EQ(Shim_GetTimerPeriod(), 0u);
    for (const Step& s : steps) {
        EXPECT_EQ(s.begin ? timeBeginPeriod(s.period) : timeEndPeriod(s.period), s.result)
            << (s.begin ? "begin " : "end ") << s.period;
        EXPECT_EQ(Shim_GetTimerPeriod(), s.smallest);
    }
}

// Switches the shim's clock to the fake one around each test, so the real clock is back for other
// tests even after a failed assertion.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override { ShimFake_UseFakeClock(true); }
    void TearDown() override { ShimFake_UseFakeClock(false); }
};

TEST_F(FakeClock, MovesOnlyWhenTold)
{
    const int64_t c0 = Counter();
    EXPECT_EQ(Counter(), c0);
    ShimFake_Advance(1000000);  // 1 ms
    EXPECT_EQ(Counter(), c0 + 10000);
    ShimFake_SetReadStep(500);
    const int64_t c1 = Counter();
    // The step is added after each read: 500 ns are 5 counts, so the second read is 5 higher than
    // the first.
    EXPECT_EQ(Counter(), c1 + 5);
    // The two reads at the start, the one after the advance and the two stepped ones.
    EXPECT_EQ(ShimFake_ReadCount(), 5u);
    ShimFake_SetReadStep(0);
    ShimFake_SetNow(ShimFake_Now() - 1000000000);
    // After two stepped reads the clock stands 10 counts past c1. One second back takes away
    // 10000000 counts.
    EXPECT_EQ(Counter(), c1 + 10 - 10000000) << "set back by a second";
}

TEST_F(FakeClock, TimerWaitsAdvanceAndAreRecorded)
{
    Timer timer;
    const int64_t start = ShimFake_Now();
    auto realStart = Clock::now();
    LARGE_INTEGER due = RelativeMs(3000);
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_LT(MicrosSince(realStart), 500000) << "no real wait";
    // The fake clock counts in nanoseconds, the recorded waits in units of 100 ns: 3000 ms are
    // 3000000000 here and 30000000 in the record.
    EXPECT_EQ(ShimFake_Now() - start, 3000000000);
    ASSERT_EQ(ShimFake_TimerWaitCount(), 1u);
    EXPECT_EQ(ShimFake_TimerWait(0), 30000000);

    // A limit shorter than the due time: the limit passes, a time-out.
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer.handle, 7), WAIT_TIMEOUT);
    // The time really waited is recorded, 7 ms or 70000 units, and not the 3000 ms to the due
    // time.
    EXPECT_EQ(ShimFake_TimerWait(1), 70000);
    // Nothing could end this one: it fails instead of hanging.
    ASSERT_TRUE(CancelWaitableTimer(timer.handle));
    EXPECT_EQ(WaitForSingleObject(timer.handle, INFINITE), WAIT_FAILED);
    // The failed wait adds no record, so the count stays at two.
    EXPECT_EQ(ShimFake_TimerWaitCount(), 2u);
    ShimFake_ClearRecords();
    EXPECT_EQ(ShimFake_TimerWaitCount(), 0u);
}

TEST_F(FakeClock, AlertableSleepAdvancesToTheDueRoutine)
{
    Timer timer;
    ApcLog log;
    LARGE_INTEGER due = RelativeMs(250);
    const int64_t start = ShimFake_Now();
    ASSERT_TRUE(SetWaitableTimer(timer.handle, &due, 0, CountApc, &log, FALSE));
    EXPECT_EQ(SleepEx(1000, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(log.calls.load(), 1);
    // The clock stops at the routine's 250 ms and does not run on to the sleep's limit of 1000 ms.
    EXPECT_EQ(ShimFake_Now() - start, 250000000);
}

TEST_F(FakeClock, ReadHookCanRunTheClockBackwards)
{
    // The index counts reads from 0, so only the second read is moved, by two seconds or 20000000
    // counts.
    ShimFake_SetReadHook(
        [](void*, int64_t now, uint64_t index) -> int64_t { return index == 1 ? now - 2000000000 : now; }, nullptr);
    const int64_t first = Counter();
    EXPECT_EQ(Counter(), first - 20000000);
    // The hook returns this third read unchanged, so the lower value shows that its earlier answer
    // became the clock's own time.
    EXPECT_EQ(Counter(), first - 20000000) << "the jump sticks";
    ShimFake_SetReadHook(nullptr, nullptr);
}

}  // namespace
