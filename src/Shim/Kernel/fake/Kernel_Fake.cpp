// The tests' fake clock (see Kernel_Fake.h).
#include "Shim/Kernel/Kernel_Fake.h"

#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

// Keeps a settable monotonic clock and a few failure switches that tests set through the ShimFake_
// calls and that the KernelFake_ calls hand to the back end. Clock state sits in one FakeClock
// under its mutex, so a reading and the step after it, or a wait and its record, happen as one
// action. The switches for priorities, thread creation, thread starts and spurious wakes are
// separate atomics that work whether or not the clock is on. Threads held at start block on a gate
// of their own.
std::atomic<bool> g_KernelFakeClockOn{false};
// INT64_MIN means that no time is injected.
std::atomic<int64_t> g_KernelInjectedTime{INT64_MIN};

namespace {

struct FakeClock {
    std::mutex lock;
    int64_t nowNs = 0;
    int64_t systemOffsetNs = 0;  // system time = now + offset
    int64_t stepNs = 0;
    ShimFakeReadHook hook = nullptr;
    void* hookUser = nullptr;
    uint64_t reads = 0;
    std::vector<int64_t> timerWaits;  // 100 ns
    std::vector<int64_t> counterSleeps;  // ns
};

// Never destroyed, like the rest of the kernel state: detached threads may
// still read the clock while the process exits.
FakeClock& Fake()
{
    // Placement new into static storage means no destructor is registered for exit, and the static
    // pointer makes the first construction thread-safe.
    alignas(FakeClock) static unsigned char storage[sizeof(FakeClock)];
    static FakeClock* clock = new (storage) FakeClock();
    return *clock;
}

// Switching the fake clock on or off resets none of these, so a test has to undo what it sets.
std::atomic<bool> g_denyPriorityRaise{false};
std::atomic<uint32_t> g_threadCreationError{0};
std::atomic<uint32_t> g_spuriousWakesLeft{0};
std::atomic<uint32_t> g_spuriousWakesMade{0};
std::atomic<bool> g_threadStartsHeld{false};

// Where held thread starts wait; never destroyed, as the clock.
struct StartGate {
    std::mutex lock;
    std::condition_variable released;
};
StartGate& Gate()
{
    alignas(StartGate) static unsigned char storage[sizeof(StartGate)];
    static StartGate* gate = new (storage) StartGate();
    return *gate;
}

}  // namespace

void ShimFake_UseFakeClock(bool on)
{
    FakeClock& f = Fake();
    {
        std::lock_guard<std::mutex> hold(f.lock);
        if (on) {
            f.nowNs = KernelClock_RealMonoNs();
            // Keeping the distance to system time, not a second clock, makes every advance or jump
            // move both times alike.
            f.systemOffsetNs = KernelClock_RealSystemNs() - f.nowNs;
            f.stepNs = 0;
            f.hook = nullptr;
            f.hookUser = nullptr;
            f.reads = 0;
            f.timerWaits.clear();
            f.counterSleeps.clear();
        }
    }
    // Set after the reset, so a thread that sees the flag on finds a fresh clock. Switching off
    // leaves the records readable.
    g_KernelFakeClockOn.store(on);
}

bool ShimFake_IsFakeClock() { return KernelFake_On(); }

int64_t ShimFake_Now() { return KernelFake_Peek(); }

void ShimFake_Advance(int64_t nanoseconds)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    f.nowNs += nanoseconds;
}

void ShimFake_SetNow(int64_t nanoseconds)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    f.nowNs = nanoseconds;
}

void ShimFake_SetReadStep(int64_t nanoseconds)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    f.stepNs = nanoseconds;
}

void ShimFake_SetReadHook(ShimFakeReadHook hook, void* user)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    f.hook = hook;
    f.hookUser = user;
}

uint64_t ShimFake_ReadCount()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return f.reads;
}

uint32_t ShimFake_TimerWaitCount()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return static_cast<uint32_t>(f.timerWaits.size());
}

int64_t ShimFake_TimerWait(uint32_t index)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    // An index past the end gives -1, which no recorded wait can be, as those are zero or more.
    return index < f.timerWaits.size() ? f.timerWaits[index] : -1;
}

void ShimFake_ClearRecords()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    f.timerWaits.clear();
    f.counterSleeps.clear();
    // The hook's read index restarts at 0 as well.
    f.reads = 0;
}

void ShimFake_DenyPriorityRaise(bool deny) { g_denyPriorityRaise.store(deny); }

void ShimFake_FailThreadCreation(uint32_t error) { g_threadCreationError.store(error); }

void ShimFake_HoldThreadStarts(bool hold)
{
    StartGate& g = Gate();
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // Changed under the gate's lock so that a starting thread cannot test the flag, miss the
        // notify and then sleep on.
        g_threadStartsHeld.store(hold);
    }
    if (!hold)
        g.released.notify_all();
}

void KernelFake_AwaitThreadStart()
{
    if (!g_threadStartsHeld.load())
        return;
    StartGate& g = Gate();
    std::unique_lock<std::mutex> guard(g.lock);
    g.released.wait(guard, [] { return !g_threadStartsHeld.load(); });
}

// Replaces what is left of an earlier count; it does not add to it.
void ShimFake_SetSpuriousWakes(uint32_t count) { g_spuriousWakesLeft.store(count); }

uint32_t ShimFake_SpuriousWakesMade() { return g_spuriousWakesMade.load(); }

// ---- For the back end ----

int64_t KernelFake_Peek()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return f.nowNs;
}

int64_t KernelFake_SystemNs()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return f.nowNs + f.systemOffsetNs;
}

int64_t KernelFake_Read()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    int64_t reading = f.nowNs;
    // The hook runs with the clock's lock held, so it must not call the ShimFake_ clock functions,
    // which take the same lock.
    if (f.hook != nullptr)
        reading = f.hook(f.hookUser, reading, f.reads);
    ++f.reads;
    // With the clock at 1000 and a step of 50, the read returns 1000 and leaves 1050; if a hook
    // answers 400, it returns 400 and leaves 450.
    f.nowNs = reading + f.stepNs;
    return reading;
}

void KernelFake_TimerWait(int64_t untilNs)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    // A deadline already passed takes 0 and is still recorded; the clock never moves back here.
    int64_t took = untilNs > f.nowNs ? untilNs - f.nowNs : 0;
    f.nowNs += took;
    // Whole units only: from 1000 to 2550 ns the clock moves 1550 and the record is 15.
    f.timerWaits.push_back(took / 100);
}

void KernelFake_CounterSleep(int64_t untilNs)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    const int64_t took = untilNs > f.nowNs ? untilNs - f.nowNs : 0;
    f.nowNs += took;
    f.counterSleeps.push_back(took);
}

uint32_t ShimFake_CounterSleepCount()
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return static_cast<uint32_t>(f.counterSleeps.size());
}

int64_t ShimFake_CounterSleep(uint32_t index)
{
    FakeClock& f = Fake();
    std::lock_guard<std::mutex> hold(f.lock);
    return index < f.counterSleeps.size() ? f.counterSleeps[index] : -1;
}

bool KernelFake_PriorityRaiseDenied() { return g_denyPriorityRaise.load(std::memory_order_relaxed); }

uint32_t KernelFake_ThreadCreationError() { return g_threadCreationError.load(std::memory_order_relaxed); }

bool KernelFake_ClaimSpuriousWake()
{
    uint32_t left = g_spuriousWakesLeft.load(std::memory_order_relaxed);
    // A failed exchange reloads left, so the count cannot drop below zero: with 1 left and two
    // callers, one claims it and the other reads 0 and gets false.
    while (left != 0 && !g_spuriousWakesLeft.compare_exchange_weak(left, left - 1)) {
    }
    // After a successful exchange left still holds the value before the decrement, so it is
    // non-zero exactly when a wake was claimed.
    return left != 0;
}

void KernelFake_SpuriousWakeMade() { g_spuriousWakesMade.fetch_add(1); }

void ShimFake_SetCurrentTime(int64_t seconds) { g_KernelInjectedTime.store(seconds); }
void ShimFake_ClearCurrentTime() { g_KernelInjectedTime.store(INT64_MIN); }
