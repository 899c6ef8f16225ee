// The thread record's wait/wake pair, stop requests, priorities, and the
// runner's Mutex.
#include "Platform/Platform_Thread.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so a result of 500 means at least 500 full microseconds passed; the
// lower bounds in the tests rely on that.
int64_t MicrosSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// What a waiting routine saw.
struct WaitProbe {
    Thread* self = nullptr;
    int64_t micros = 0;
    // Starts at -100, a value apart from the 0, 1 and -1 the tests expect from Wait, so -100 still
    // standing means the wait has not returned.
    std::atomic<int> result{-100};
    std::atomic<int64_t> tookMicros{0};
    int holds = 0;  // extra Lock calls before the wait
};

uint64_t WaitingRoutine(void* argument)
{
    // The probe belongs to the starting test and is written until the routine ends, so it has to
    // outlive the thread.
    auto* probe = static_cast<WaitProbe*>(argument);
    for (int i = 0; i < probe->holds; ++i)
        probe->self->Lock();
    auto start = Clock::now();
    probe->result = probe->self->Wait(probe->micros);
    probe->tookMicros = MicrosSince(start);
    return 0;
}

// The flag is read with the record's own lock held, and the lock is given back before the caller
// acts, so the answer can be out of date by then.
bool IsWaiting(Thread& t)
{
    t.Lock();
    bool waiting = t.waiting != 0;
    t.Unlock();
    return waiting;
}

// Holds on the wait lock other than our own.
int OtherHolders(Thread& t)
{
    t.Lock();
    int holders = t.wait->holders - 1;
    t.Unlock();
    return holders;
}

// Polls without a limit of its own: use it only on a thread whose routine is sure to enter a wait
// that lasts until the test acts.
void WaitUntilWaiting(Thread& t)
{
    while (!IsWaiting(t))
        Thread_Sleep(1);
}

// Keeps a thread together with the probe its routine writes to. The probe is filled in before
// Start because the routine may read it at once.
struct StartedWaiter {
    explicit StartedWaiter(int64_t micros, int holds = 0)
    {
        probe.self = &thread;
        probe.micros = micros;
        probe.holds = holds;
        started = thread.Start(WaitingRoutine, &probe, "Test Waiter", -1);
    }
    // Members are destroyed only after this body, so the Join here keeps the probe alive until the
    // routine is done. An unlimited wait must have had its Wake by now, or the Join would not
    // return.
    ~StartedWaiter()
    {
        thread.Join();
        thread.Close();
    }
    Thread thread;
    WaitProbe probe;
    bool started = false;
};

TEST(Thread, UnlimitedWaitEndsOnlyOnWake)
{
    for (int64_t micros : {int64_t{-1}, int64_t{-1000}, INT64_MIN}) {
        StartedWaiter w(micros, 2);
        ASSERT_TRUE(w.started);
        WaitUntilWaiting(w.thread);
        // Gives a wait that wrongly takes a negative limit as a time-out the chance to end before
        // the result is checked.
        Thread_Sleep(20);
        EXPECT_EQ(w.probe.result.load(), -100) << micros << " is no limit";
        // With two extra holds taken before the wait, the count seen here is still one besides our
        // own.
        EXPECT_EQ(OtherHolders(w.thread), 1) << "the caller's nested holds are dropped";
        w.thread.Wake();
        w.thread.Join();
        EXPECT_EQ(w.probe.result.load(), 0);
        // Read without the lock, which is fine after Join: the other thread has finished.
        EXPECT_EQ(w.thread.wait->holders, 0) << "no lock held after the wait";
        EXPECT_EQ(w.thread.waiting, 0u);
        EXPECT_EQ(w.thread.running.load(), 0);
    }
}

TEST(Thread, TimedWaitTimesOutInMicroseconds)
{
    StartedWaiter w(500);
    ASSERT_TRUE(w.started);
    w.thread.Join();
    EXPECT_EQ(w.probe.result.load(), 1);
    EXPECT_GE(w.probe.tookMicros.load(), 500);
    // The upper bound also catches a mixed-up unit: 500 taken as milliseconds would last at least
    // 500000 microseconds.
    EXPECT_LT(w.probe.tookMicros.load(), 500000);
}

TEST(Thread, TimedWaitWokenEarlyReturnsZero)
{
    StartedWaiter w(2000000);
    ASSERT_TRUE(w.started);
    WaitUntilWaiting(w.thread);
    w.thread.Wake();
    w.thread.Join();
    EXPECT_EQ(w.probe.result.load(), 0);
    // Half the limit of two seconds, so a wait that slept through to its time-out cannot pass as
    // woken.
    EXPECT_LT(w.probe.tookMicros.load(), 1000000);
}

// A condition variable may return without a Wake: neither wait may end then.
// The kernel fake makes the spurious returns, so each lands inside the wait
// whatever the scheduling.
TEST(Thread, SpuriousWakeUpsAreNotWakes)
{
    // A timed wait goes back to sleep and ends by its time-out. Its waiter
    // may reach the first sleep only after a short limit has passed on a
    // loaded machine; then nothing was tested, so try a longer one.
    bool tested = false;
    for (int64_t limit : {int64_t{60000}, int64_t{600000}, int64_t{6000000}}) {
        const uint32_t before = ShimFake_SpuriousWakesMade();
        ShimFake_SetSpuriousWakes(5);
        StartedWaiter timed(limit);
        ASSERT_TRUE(timed.started);
        timed.thread.Join();
        ShimFake_SetSpuriousWakes(0);
        // An unchanged count means the limit ran out before the first sleep. Leaving the round
        // joins and closes this waiter, and the next one gets ten times the limit.
        if (ShimFake_SpuriousWakesMade() == before)
            continue;
        EXPECT_EQ(timed.probe.result.load(), 1) << "a time-out, not a wake";
        EXPECT_GE(timed.probe.tookMicros.load(), limit);
        tested = true;
        break;
    }
    EXPECT_TRUE(tested) << "no timed wait reached its first sleep";

    // An unlimited wait is asleep again after every spurious return, and
    // only a Wake ends it.
    const uint32_t before = ShimFake_SpuriousWakesMade();
    ShimFake_SetSpuriousWakes(5);
    StartedWaiter unlimited(-1);
    ASSERT_TRUE(unlimited.started);
    // Ends on the fifth spurious return, or as soon as the wait has wrongly returned, so that a
    // failure shows in the checks below and does not hang the loop.
    while (ShimFake_SpuriousWakesMade() != before + 5 && unlimited.probe.result.load() == -100)
        std::this_thread::yield();
    ShimFake_SetSpuriousWakes(0);
    EXPECT_TRUE(IsWaiting(unlimited.thread));
    EXPECT_EQ(unlimited.probe.result.load(), -100);
    unlimited.thread.Wake();
    unlimited.thread.Join();
    EXPECT_EQ(unlimited.probe.result.load(), 0);
}

TEST(Thread, WaitWithoutAStartedRecordFails)
{
    Thread t;
    // -1 sets this failure apart from 0 for a wake and 1 for a time-out.
    EXPECT_EQ(t.Wait(10), -1);
    t.Wake();  // harmless
    EXPECT_FALSE(t.Join());
    t.Close();
}

// The job worker's loop: the stop flag is read under the termination mutex
// while the wait lock is held, then the worker sleeps 10 s. RequestStop must
// end it at once every time.
uint64_t WorkerLoop(void* argument)
{
    auto* self = static_cast<Thread*>(argument);
    for (;;) {
        // The lock stays held from before the flag is read until Wait sleeps. Were it released in
        // between, a wake could arrive before the sleep and be lost, and the worker would sleep
        // its full 10 s. Wait returns without the lock, so each round takes it afresh.
        self->Lock();
        self->termMutex->Lock();
        bool stop = self->stopRequested != 0;
        self->termMutex->Unlock();
        if (stop) {
            self->Unlock();
            return 1;
        }
        self->Wait(10000000);
    }
}

TEST(Thread, RequestStopIsSeenUnderTheTermMutex)
{
    Mutex termMutex("TermMutex");
    for (int i = 0; i < 10; ++i) {
        Thread t;
        // Both fields are set before Start because the routine uses them at once; passSelf makes
        // the record its argument although the user data is null.
        t.passSelf = 1;
        t.termMutex = &termMutex;
        ASSERT_TRUE(t.Start(WorkerLoop, nullptr, "Job Worker Thread", 1));
        // Even rounds stop a sleeping worker; odd rounds send the request at whatever point the
        // new thread has reached, perhaps before its first look at the flag.
        if (i % 2 == 0)
            WaitUntilWaiting(t);
        auto start = Clock::now();
        t.RequestStop();
        ASSERT_TRUE(t.Join());
        EXPECT_LT(MicrosSince(start), 1000000) << "round " << i;
        DWORD code = 0;
        // The handle is still open after Join; only the Close below clears it, so the exit code
        // has to be read in between.
        ASSERT_TRUE(GetExitCodeThread(t.handle, &code));
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(t.stopRequested, 1);
        t.Close();
        EXPECT_EQ(t.handle, nullptr);
        EXPECT_EQ(t.wait, nullptr);
    }
}

struct PriorityProbe {
    std::atomic<bool> go{false};
    std::atomic<int> level{-100};
    void* seen = nullptr;
};

uint64_t ReportPriority(void* argument)
{
    auto* probe = static_cast<PriorityProbe*>(argument);
    // Holds the thread until the test sets go after Start has returned, so the level is read once
    // Start is done with the priority.
    while (!probe->go)
        Thread_Sleep(1);
    probe->level = GetThreadPriority(GetCurrentThread());
    return 0;
}

// Text piles up here until cleared. The tests clear it before they set the sink and remove the
// sink right after Start, so it holds the text of that stretch only.
std::string g_log;
void CaptureLog(unsigned char, const char* text) { g_log += text; }

TEST(Thread, StartWithPriorities)
{
    struct Case {
        int priority;
        int level;
    };
    // 9 stands for a value outside the known ones, which falls back to normal.
    const Case cases[] = {{0, THREAD_PRIORITY_BELOW_NORMAL},
                          {1, THREAD_PRIORITY_NORMAL},
                          {2, THREAD_PRIORITY_TIME_CRITICAL},
                          {9, THREAD_PRIORITY_NORMAL}};
    for (const Case& c : cases) {
        g_log.clear();
        Console_SetSink(CaptureLog);
        PriorityProbe probe;
        Thread t;
        ASSERT_TRUE(t.Start(ReportPriority, &probe, "Priority Thread", c.priority));
        Console_SetSink(nullptr);
        probe.go = true;
        t.Join();
        t.Close();
        if (g_log.empty())
            EXPECT_EQ(probe.level.load(), c.level) << "priority " << c.priority;
        else
            EXPECT_EQ(c.priority, 2) << "only time critical may be refused here: " << g_log;
    }
}

// Normal is every new thread's level: a start at it does not wait for the
// thread to run; any other level waits to set it.
TEST(Thread, AStartAtNormalDoesNotWaitForTheThreadToRun)
{
    using namespace std::chrono_literals;
    for (const int priority : {1, 0}) {
        ShimFake_HoldThreadStarts(true);
        PriorityProbe probe;
        Thread t;
        // Start runs on a helper thread since it blocks at priority 0 while thread starts are
        // held.
        auto started = std::async(std::launch::async, [&] { return t.Start(ReportPriority, &probe, "Start", priority); });
        // At priority 1 the 2000 ms are only an upper bound and normally end early; at priority 0
        // the 50 ms pass in full, as Start must still be blocked.
        const bool returned = started.wait_for(priority == 1 ? 2000ms : 50ms) == std::future_status::ready;
        EXPECT_EQ(returned, priority == 1) << "priority " << priority;
        // Must come before get(), which would otherwise wait forever for the blocked Start.
        ShimFake_HoldThreadStarts(false);
        EXPECT_TRUE(started.get());
        probe.go = true;
        EXPECT_TRUE(t.Join());
        EXPECT_EQ(probe.level.load(), priority == 1 ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_BELOW_NORMAL);
        t.Close();
    }
}

TEST(Thread, RefusedPriorityIsLoggedNotFatal)
{
    ShimFake_DenyPriorityRaise(true);
    g_log.clear();
    Console_SetSink(CaptureLog);
    PriorityProbe probe;
    Thread t;
    bool started = t.Start(ReportPriority, &probe, "GC Thread", 2);
    Console_SetSink(nullptr);
    // Switched off before the first ASSERT, so a failure here does not carry the refusal into
    // later tests.
    ShimFake_DenyPriorityRaise(false);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_log, "Failed to set priority 2 of thread \"GC Thread\" (error 1314)\n");
    probe.go = true;
    EXPECT_TRUE(t.Join());
    EXPECT_EQ(probe.level.load(), THREAD_PRIORITY_NORMAL);
    t.Close();
}

TEST(Thread, StartFailureKeepsTheError)
{
    Thread t;
    EXPECT_FALSE(t.Start(nullptr, nullptr, "Broken", 1));
    EXPECT_EQ(t.lastError, ERROR_INVALID_PARAMETER);

    ShimFake_FailThreadCreation(ERROR_NOT_ENOUGH_MEMORY);
    bool started = t.Start([](void*) -> uint64_t { return 0; }, nullptr, "Refused", 1);
    ShimFake_FailThreadCreation(0);
    EXPECT_FALSE(started);
    EXPECT_EQ(t.lastError, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(t.running.load(), 0);
    EXPECT_EQ(t.handle, nullptr);
    // A limit of 0 is an immediate time-out, unlike a negative one. A record that was never
    // started would give -1.
    EXPECT_EQ(t.Wait(0), 1) << "the wait record exists all the same";
    t.Close();
}

TEST(Thread, RoutineGetsUserDataOrTheRecord)
{
    // Static, so the lambda can reach it without a capture.
    static std::atomic<void*> seen{nullptr};
    auto routine = [](void* argument) -> uint64_t {
        seen = argument;
        return 0;
    };
    int data = 0;
    Thread t;
    ASSERT_TRUE(t.Start(routine, &data, "Data", -1));
    t.Join();
    EXPECT_EQ(seen.load(), &data);
    // The same user data is passed again, which shows that passSelf takes precedence over it.
    t.passSelf = 1;
    ASSERT_TRUE(t.Start(routine, &data, "Self", -1)) << "a finished record starts again";
    t.Join();
    EXPECT_EQ(seen.load(), &t);
    t.Close();
}

TEST(Thread, HardwareConcurrencyOverride)
{
    const uint32_t real = Thread_HardwareConcurrency();
    EXPECT_GE(real, 1u);
    Shim_SetHardwareConcurrency(6);
    EXPECT_EQ(Thread_HardwareConcurrency(), 6u);
    Shim_SetHardwareConcurrency(0);
    EXPECT_EQ(Thread_HardwareConcurrency(), real);
}

// Whether another thread takes the mutex within a short time.
bool OtherThreadTakes(std::atomic<bool>& taken)
{
    // Returns early once the mutex is taken; false only means that it was not taken within these
    // 20 short sleeps.
    for (int i = 0; i < 20 && !taken; ++i)
        Thread_Sleep(1);
    return taken;
}

TEST(Mutex, RecursiveAndExclusive)
{
    Mutex* m = Mutex::Create("JobManager");
    EXPECT_TRUE(m->Lock());
    EXPECT_TRUE(m->Lock());
    std::atomic<bool> taken{false};
    std::thread other([&] {
        m->Lock();
        taken = true;
        m->Unlock();
    });
    EXPECT_FALSE(OtherThreadTakes(taken));
    m->Unlock();
    EXPECT_FALSE(OtherThreadTakes(taken)) << "one hold is left";
    m->Unlock();
    other.join();
    EXPECT_TRUE(taken.load());
    // Create's object is torn down in two steps, destructor then memory, and only after the join,
    // since the other thread uses it until then.
    m->~Mutex();
    MEM_FREE(m);
}

TEST(Mutex, SameNameMakesIndependentLocks)
{
    Mutex a("TermMutex");
    Mutex b("TermMutex");
    MutexGuard holdA(&a);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        MutexGuard holdB(&b);
        taken = true;
    });
    // Returns only if b can be locked while this thread holds a; a lock shared by name would block
    // here for good.
    other.join();
    EXPECT_TRUE(taken.load());
    MutexGuard none(nullptr);  // a guard on a missing mutex does nothing
}

TEST(Mutex, SrwGuardReleasesOnUnwind)
{
    SRWLOCK lock = SRWLOCK_INIT;
    try {
        SRWExclusiveGuard hold(&lock);
        throw 1;
    } catch (int) {
    }
    // An SRW lock is not recursive, so this succeeds only if the unwinding released it, even on
    // the same thread.
    EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace
