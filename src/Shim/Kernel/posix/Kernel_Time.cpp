// The performance counter and tick count on CLOCK_MONOTONIC, waitable timers
// with their completion routines, and the multimedia-timer period book.
//
// Timer state is evaluated lazily: a timer becomes signaled when someone
// looks at it (a wait, a cancel, an alertable sleep of its owner) at or after
// its due time. Waiters sleep on a condition variable until the due time or
// their own limit, whichever is first, so no timer thread is needed.
#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The counter runs at 10 MHz, as on Win32, so callers that multiply counts
// before dividing keep their headroom (about ten days of microseconds).
constexpr int64_t kCounterFrequency = 10000000;
constexpr int64_t kNsPerCount = 1000000000 / kCounterFrequency;
// 100 ns intervals from 1601-01-01 to 1970-01-01 (UTC).
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000;

int64_t ReadClock(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::chrono::steady_clock::time_point SteadyAt(int64_t monoNs)
{
    // libstdc++'s steady_clock is CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monoNs));
}

struct TimerObject;

// The timers with completion routines that one thread has set; their
// routines run only inside this thread's alertable sleeps.
struct ApcThread {
    ~ApcThread();
    std::condition_variable wake;
    std::vector<TimerObject*> timers;
};

// One lock for all timer state: timers are set and waited on a few times per
// frame, and waits release it while they sleep.
std::mutex& TimerLock()
{
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex* lock = new (storage) std::mutex();  // outlives late thread exits
    return *lock;
}

struct TimerObject final : KernelObject {
    explicit TimerObject(bool manualReset) : KernelObject(KernelObjectKind::WaitableTimer), manualReset(manualReset) {}
    ~TimerObject() override
    {
        std::lock_guard<std::mutex> hold(TimerLock());
        DetachOwner();
    }

    DWORD Wait(DWORD milliseconds) override;

    // Under TimerLock.
    void Evaluate(int64_t nowNs)
    {
        if (!armed || nowNs < dueNs)
            return;
        signaled = true;
        if (completion != nullptr && owner != nullptr) {
            apcPending = true;
            apcFiredSystemNs = KernelClock_SystemNs();
        }
        if (periodNs > 0)
            dueNs += ((nowNs - dueNs) / periodNs + 1) * periodNs;
        else
            armed = false;
    }

    void DetachOwner()
    {
        if (owner != nullptr) {
            auto& list = owner->timers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            owner = nullptr;
        }
        apcPending = false;
    }

    const bool manualReset;
    bool signaled = false;
    bool armed = false;
    int64_t dueNs = 0;  // monotonic
    int64_t periodNs = 0;
    PTIMERAPCROUTINE completion = nullptr;
    void* completionArg = nullptr;
    ApcThread* owner = nullptr;  // the thread that set the completion routine
    bool apcPending = false;     // due, routine not run yet (at most once queued, as on Win32)
    int64_t apcFiredSystemNs = 0;
    std::condition_variable changed;  // set or cancelled
};

ApcThread::~ApcThread()
{
    // The thread ends: its routines can never run.
    std::lock_guard<std::mutex> hold(TimerLock());
    for (TimerObject* timer : timers) {
        timer->owner = nullptr;
        timer->apcPending = false;
    }
}

ApcThread& CurrentApcThread()
{
    thread_local ApcThread self;
    return self;
}

DWORD TimerObject::Wait(DWORD milliseconds)
{
    std::unique_lock<std::mutex> hold(TimerLock());
    int64_t now = KernelClock_MonoNs();
    const int64_t deadline = Kernel_DeadlineAfterMs(now, milliseconds);
    for (;;) {
        Evaluate(now);
        if (signaled) {
            if (!manualReset)
                signaled = false;
            return WAIT_OBJECT_0;
        }
        if (now >= deadline)
            return WAIT_TIMEOUT;
        const int64_t wakeAt = armed ? std::min(dueNs, deadline) : deadline;
        if (KernelFake_On()) {
            // The fake clock never blocks; a wait nothing could end fails.
            if (wakeAt == kNoDeadline) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
            KernelFake_TimerWait(wakeAt);
        } else if (wakeAt == kNoDeadline) {
            changed.wait(hold);
        } else {
            changed.wait_until(hold, SteadyAt(wakeAt));
        }
        now = KernelClock_MonoNs();
    }
}

TimerObject* AcquireTimer(HANDLE handle)
{
    KernelObject* object = Kernel_Acquire(handle);
    if (object == nullptr)
        return nullptr;
    if (object->kind != KernelObjectKind::WaitableTimer) {
        Kernel_Release(object);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<TimerObject*>(object);
}

// A due time (negative: relative 100 ns; else absolute UTC FILETIME) as a
// monotonic instant. Far-off times saturate to "never".
int64_t DueToMonoNs(int64_t due, int64_t nowNs)
{
    int64_t intervals;  // 100 ns from now
    if (due < 0) {
        intervals = due == INT64_MIN ? INT64_MAX : -due;
    } else {
        int64_t fileTimeNow = KernelClock_SystemNs() / 100 + kFileTimeUnixEpoch;
        intervals = due - fileTimeNow;  // both positive: cannot overflow
        if (intervals <= 0)
            return nowNs;
    }
    if (intervals > (kNoDeadline - 1 - nowNs) / 100)
        return kNoDeadline - 1;
    return nowNs + intervals * 100;
}

// ---- Multimedia-timer periods ----

struct PeriodCount {
    UINT period;
    uint32_t count;
};

struct PeriodBook {
    std::mutex lock;
    PeriodCount entries[32] = {};  // distinct periods begun at once; callers use one or two
};

PeriodBook& Periods()
{
    alignas(PeriodBook) static unsigned char storage[sizeof(PeriodBook)];
    static PeriodBook* book = new (storage) PeriodBook();  // outlives late thread exits
    return *book;
}

constexpr UINT kMaxTimerPeriod = 1000000;

}  // namespace

// ---- Time base ----

int64_t KernelClock_RealMonoNs() { return ReadClock(CLOCK_MONOTONIC); }
int64_t KernelClock_RealSystemNs() { return ReadClock(CLOCK_REALTIME); }
int64_t KernelClock_MonoNs() { return KernelFake_On() ? KernelFake_Peek() : KernelClock_RealMonoNs(); }
int64_t KernelClock_SystemNs() { return KernelFake_On() ? KernelFake_SystemNs() : KernelClock_RealSystemNs(); }
int64_t KernelClock_ReadForProgram() { return KernelFake_On() ? KernelFake_Read() : KernelClock_RealMonoNs(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = KernelClock_ReadForProgram() / kNsPerCount;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(KernelClock_ReadForProgram() / kNsPerMs); }

// ---- High-resolution sleep ----

void Shim_SleepUntilCounter(int64_t count)
{
    const int64_t untilNs = count > INT64_MAX / kNsPerCount ? INT64_MAX : count * kNsPerCount;
    if (KernelFake_On()) {
        KernelFake_CounterSleep(untilNs);
        return;
    }
    // The default slack (50 us) would make each wake that much late.
    thread_local bool slackLowered = false;
    if (!slackLowered) {
        prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
        slackLowered = true;
    }
    timespec at{};
    at.tv_sec = static_cast<time_t>(untilNs / 1000000000);
    at.tv_nsec = static_cast<long>(untilNs % 1000000000);
    // Absolute: a signal's restart sleeps to the same instant.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// ---- Waitable timers ----

HANDLE CreateWaitableTimerW(void*, BOOL manualReset, LPCWSTR name)
{
    if (name != nullptr && name[0] != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* timer = new (std::nothrow) TimerObject(manualReset != FALSE);
    if (timer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return Kernel_AddHandle(timer);
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      void* completionArg, BOOL resume)
{
    if (dueTime == nullptr || period < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TimerObject* timer = AcquireTimer(handle);
    if (timer == nullptr)
        return FALSE;
    {
        std::lock_guard<std::mutex> hold(TimerLock());
        int64_t now = KernelClock_MonoNs();
        timer->dueNs = DueToMonoNs(dueTime->QuadPart, now);
        timer->periodNs = static_cast<int64_t>(period) * kNsPerMs;
        timer->signaled = false;
        timer->armed = true;
        timer->DetachOwner();
        timer->completion = completion;
        timer->completionArg = completionArg;
        if (completion != nullptr) {
            ApcThread& self = CurrentApcThread();
            self.timers.push_back(timer);
            timer->owner = &self;
        }
        timer->changed.notify_all();
    }
    Kernel_Release(timer);
    // Waking a suspended system is not offered; Win32 reports that the same way.
    SetLastError(resume ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS);
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle)
{
    TimerObject* timer = AcquireTimer(handle);
    if (timer == nullptr)
        return FALSE;
    {
        std::lock_guard<std::mutex> hold(TimerLock());
        // A timer already due stays signaled (and its routine queued).
        timer->Evaluate(KernelClock_MonoNs());
        timer->armed = false;
        timer->changed.notify_all();
    }
    Kernel_Release(timer);
    return TRUE;
}

DWORD KernelTimer_AlertableWait(int64_t endNs)
{
    struct DueRoutine {
        PTIMERAPCROUTINE routine;
        void* arg;
        int64_t firedSystemNs;
    };
    std::vector<DueRoutine> due;
    ApcThread& self = CurrentApcThread();
    std::unique_lock<std::mutex> hold(TimerLock());
    for (;;) {
        const int64_t now = KernelClock_MonoNs();
        int64_t wakeAt = endNs;
        for (TimerObject* timer : self.timers) {
            timer->Evaluate(now);
            if (timer->apcPending) {
                timer->apcPending = false;
                due.push_back({timer->completion, timer->completionArg, timer->apcFiredSystemNs});
            } else if (timer->armed) {
                wakeAt = std::min(wakeAt, timer->dueNs);
            }
        }
        if (!due.empty())
            break;
        if (now >= endNs)
            return 0;
        if (KernelFake_On() && wakeAt != kNoDeadline)
            KernelFake_TimerWait(wakeAt);
        else if (wakeAt == kNoDeadline)
            self.wake.wait(hold);
        else
            self.wake.wait_until(hold, SteadyAt(wakeAt));
    }
    hold.unlock();
    // Routines run unlocked: they may set or cancel timers themselves.
    for (const DueRoutine& r : due) {
        uint64_t fileTime = static_cast<uint64_t>(r.firedSystemNs / 100 + kFileTimeUnixEpoch);
        r.routine(r.arg, static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32));
    }
    return WAIT_IO_COMPLETION;
}

// ---- Multimedia-timer periods ----

UINT timeBeginPeriod(UINT period)
{
    if (period == 0 || period > kMaxTimerPeriod)
        return TIMERR_NOCANDO;
    PeriodBook& book = Periods();
    std::lock_guard<std::mutex> hold(book.lock);
    PeriodCount* free = nullptr;
    for (PeriodCount& e : book.entries) {
        if (e.count != 0 && e.period == period) {
            ++e.count;
            return TIMERR_NOERROR;
        }
        if (e.count == 0 && free == nullptr)
            free = &e;
    }
    if (free == nullptr)
        return TIMERR_NOCANDO;
    free->period = period;
    free->count = 1;
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period)
{
    PeriodBook& book = Periods();
    std::lock_guard<std::mutex> hold(book.lock);
    for (PeriodCount& e : book.entries) {
        if (e.count != 0 && e.period == period) {
            --e.count;
            return TIMERR_NOERROR;
        }
    }
    return TIMERR_NOCANDO;
}

UINT Shim_GetTimerPeriod()
{
    PeriodBook& book = Periods();
    std::lock_guard<std::mutex> hold(book.lock);
    UINT smallest = 0;
    for (const PeriodCount& e : book.entries)
        if (e.count != 0 && (smallest == 0 || e.period < smallest))
            smallest = e.period;
    return smallest;
}
