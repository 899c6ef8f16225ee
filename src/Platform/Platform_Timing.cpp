#include "Platform/Platform_Timing.h"

#include "Shim/Kernel/Kernel.h"

#include <cstddef>

static_assert(offsetof(FrameClock, stamp) == 8);
static_assert(offsetof(FrameClock, paused) == 16);
static_assert(offsetof(FrameClock, fixed) == 17);
static_assert(offsetof(FrameClock, rate) == 24);
static_assert(offsetof(FrameClock, frameTime) == 32);
static_assert(sizeof(FrameClock) == 40);

constinit FrameClock g_MainFrameClock(0.0, true);
constinit FrameTiming g_FrameTiming;

namespace {

// Written by Timing_Init before other threads start; atomics so that a late
// re-initialisation is still well defined.
std::atomic<int64_t> g_frequency{0};  // counts per second, 0: no counter
std::atomic<int64_t> g_base{0};

std::atomic<int32_t> g_sleepMargin{10};  // ms
std::atomic<int32_t> g_savedSleepMargin{10};
std::atomic<bool> g_timerPeriodSet{false};

constexpr int64_t kMaxSleepMicros = 3000000;
// The stretch before a precise sleep's end that is spun, not slept: more
// than a high-resolution sleep's usual lateness.
constexpr int64_t kSpinMicros = 200;

// A fixed step longer than this (rates below a millionth of a frame per
// second) is taken as this, so virtual time cannot overflow.
constexpr double kMaxFixedStepMicros = 1e12;

// One waitable timer per thread, made on the thread's first sleep.
struct SleepTimer {
    HANDLE handle = nullptr;
    ~SleepTimer()
    {
        if (handle != nullptr)
            CloseHandle(handle);
    }
};

thread_local SleepTimer t_sleepTimer;

// Waits `intervals` x 100 ns on the thread's timer.
void TimerWait(int64_t intervals)
{
    SleepTimer& timer = t_sleepTimer;
    if (timer.handle == nullptr)
        timer.handle = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -intervals;
    if (timer.handle != nullptr && SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer.handle, INFINITE) == WAIT_OBJECT_0)
        return;
    // No timer: a plain sleep, rounded up so the deadline is never early.
    Sleep(static_cast<DWORD>((intervals + 9999) / 10000));
}

// The performance counter's reading at `micros` of the runner clock.
int64_t CounterAt(int64_t micros, int64_t frequency)
{
    return g_base.load(std::memory_order_relaxed) + micros / 1000000 * frequency + micros % 1000000 * frequency / 1000000;
}

int64_t FixedStep(double rate)
{
    double step = 1000000.0 / rate;
    return step > kMaxFixedStepMicros ? static_cast<int64_t>(kMaxFixedStepMicros) : static_cast<int64_t>(step);
}

}  // namespace

void Timing_Init()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&counter)) {
        g_base.store(counter.QuadPart, std::memory_order_relaxed);
        g_frequency.store(frequency.QuadPart, std::memory_order_relaxed);
    } else {
        g_frequency.store(0, std::memory_order_relaxed);
        g_base.store(static_cast<int64_t>(GetTickCount64()) * 1000, std::memory_order_relaxed);
    }
}

int64_t Timing_GetMicroseconds()
{
    const int64_t frequency = g_frequency.load(std::memory_order_relaxed);
    if (frequency > 0) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        // Split so that (difference x 1,000,000) never overflows.
        const int64_t difference = counter.QuadPart - g_base.load(std::memory_order_relaxed);
        return difference / frequency * 1000000 + difference % frequency * 1000000 / frequency;
    }
    return static_cast<int64_t>(GetTickCount64()) * 1000 - g_base.load(std::memory_order_relaxed);
}

int64_t Timing_GetBaseCount() { return g_base.load(std::memory_order_relaxed); }
int64_t Timing_GetPerformanceFrequency() { return g_frequency.load(std::memory_order_relaxed); }

void Timing_Sleep(int64_t microseconds, bool precise)
{
    if (microseconds <= 0)
        return;
    if (microseconds > kMaxSleepMicros)
        microseconds = kMaxSleepMicros;
    if (!precise) {
        TimerWait(microseconds * 10);
        return;
    }
    const int64_t start = Timing_GetMicroseconds();
    const int32_t margin = g_sleepMargin.load(std::memory_order_relaxed);
    const int64_t marginMicros = margin > 0 ? static_cast<int64_t>(margin) * 1000 : 0;
    const int64_t coarseMs = (microseconds - marginMicros) / 1000;
    if (coarseMs > 0)
        TimerWait(coarseMs * 10000);
    // A clock read below the start means it jumped back: stop at once.
    const int64_t end = start + microseconds;
    const int64_t frequency = g_frequency.load(std::memory_order_relaxed);
    int64_t now = Timing_GetMicroseconds();
    if (frequency > 0 && now >= start && end - now > kSpinMicros) {
        // The margin on the high-resolution timer, all but its last stretch.
        Shim_SleepUntilCounter(CounterAt(end - kSpinMicros, frequency));
        now = Timing_GetMicroseconds();
    }
    while (now < end && now >= start) {
        YieldProcessor();
        now = Timing_GetMicroseconds();
    }
}

void Timing_SetSleepMargin(int32_t milliseconds) { g_sleepMargin.store(milliseconds, std::memory_order_relaxed); }

int32_t Timing_GetSleepMargin() { return g_sleepMargin.load(std::memory_order_relaxed); }

void Timing_OnTimerPeriod(int32_t periodMs)
{
    if (periodMs > 0) {
        // A second period without an end keeps the margin saved first.
        if (!g_timerPeriodSet.exchange(true))
            g_savedSleepMargin.store(g_sleepMargin.load());
        if (g_sleepMargin.load() > periodMs)
            g_sleepMargin.store(periodMs);
    } else if (g_timerPeriodSet.exchange(false)) {
        g_sleepMargin.store(g_savedSleepMargin.load());
    }
}

int64_t FrameClock::Tick()
{
    const int64_t previous = stamp.load(std::memory_order_relaxed);
    int64_t next;
    int64_t result;
    if (rate > 0.0 && fixed != 0) {
        const int64_t step = FixedStep(rate);
        next = previous + step;  // virtual time, whatever the real frame took
        result = -step;
    } else {
        next = Timing_GetMicroseconds();
        result = next;
    }
    const int64_t length = next - previous;
    frameTime.exchange(length);
    if (paused == 0)
        total.fetch_add(length);
    stamp.exchange(next);
    return result;
}

int64_t FrameClock::SetFps(double newRate)
{
    rate = newRate;
    return Reset();
}

int64_t FrameClock::Reset()
{
    total.exchange(0);
    const int64_t previous = stamp.exchange(rate > 0.0 ? Timing_GetMicroseconds() : 0);
    frameTime.exchange(0);
    paused = 0;
    return previous;
}

void Timing_SleepFor(int64_t microseconds, bool precise) { Timing_Sleep(microseconds, precise); }

namespace {
int64_t s_currentFrame = 0;
}  // namespace

void Timing_SetCurrentFrame(int64_t frame) { s_currentFrame = frame; }
int64_t Timing_GetCurrentFrame() { return s_currentFrame; }

namespace {
int64_t s_confirmedFrame = 0;
}  // namespace

void Timing_SetConfirmedFrame(int64_t frame) { s_confirmedFrame = frame; }
int64_t Timing_GetConfirmedFrame() { return s_confirmedFrame; }
