// Threads over pthreads, their priorities, waits on handles, Sleep and the
// hardware thread count.
#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A thread made by CreateThread. Created detached: the handle, not a join,
// tells when it has ended, and nothing needs to reap it.
struct ThreadObject final : KernelObject {
    ThreadObject(LPTHREAD_START_ROUTINE routine, void* parameter)
        : KernelObject(KernelObjectKind::Thread), routine(routine), parameter(parameter)
    {
    }

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> hold(lock);
        if (milliseconds == INFINITE) {
            ended.wait(hold, [this] { return done; });
            return WAIT_OBJECT_0;
        }
        bool finished = ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return done; });
        return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    const LPTHREAD_START_ROUTINE routine;
    void* const parameter;

    // Guards everything below. While `done` is clear the kernel thread `tid`
    // is alive: it takes this lock to set `done`, so a holder may address it.
    std::mutex lock;
    std::condition_variable ended;   // `started` or `done` changed
    pid_t tid = 0;
    bool started = false;
    bool done = false;
    uint64_t result = 0;
    int priority = THREAD_PRIORITY_NORMAL;  // the level in effect, kept after the end
};

pid_t CurrentTid()
{
    thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return tid;
}

// ---- Priorities ----

struct PriorityLevel {
    int level;
    int nice;       // for time critical: the fallback when real-time is refused
    bool realtime;  // SCHED_RR
};

// Win32 levels, least favourable first.
constexpr PriorityLevel kPriorityLevels[] = {
    {THREAD_PRIORITY_IDLE, 19, false},         {THREAD_PRIORITY_LOWEST, 10, false},
    {THREAD_PRIORITY_BELOW_NORMAL, 5, false},  {THREAD_PRIORITY_NORMAL, 0, false},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5, false}, {THREAD_PRIORITY_HIGHEST, -10, false},
    {THREAD_PRIORITY_TIME_CRITICAL, -20, true},
};

// Lowest real-time priority: enough to run ahead of every normal thread,
// below anything the system itself runs in real time.
constexpr int kRealtimePriority = 1;

const PriorityLevel* FindPriorityLevel(int level)
{
    for (const PriorityLevel& p : kPriorityLevels)
        if (p.level == level)
            return &p;
    return nullptr;
}

// The non-real-time level nearest to a nice value.
int LevelForNice(int nice)
{
    int best = THREAD_PRIORITY_NORMAL;
    int bestDistance = INT_MAX;
    for (const PriorityLevel& p : kPriorityLevels) {
        int distance = p.nice > nice ? p.nice - nice : nice - p.nice;
        if (!p.realtime && distance < bestDistance) {
            best = p.level;
            bestDistance = distance;
        }
    }
    return best;
}

bool IsRealtimePolicy(int policy) { return policy == SCHED_RR || policy == SCHED_FIFO; }

bool GetNice(pid_t tid, int* nice)
{
    errno = 0;
    int value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (value == -1 && errno != 0)
        return false;
    *nice = value;
    return true;
}

bool SetNice(pid_t tid, int nice)
{
    int current = 0;
    if (KernelFake_PriorityRaiseDenied() && GetNice(tid, &current) && nice < current) {
        errno = EACCES;
        return false;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

// The most favourable nice value this process may give itself unprivileged.
int NiceFloor()
{
    if (KernelFake_PriorityRaiseDenied())
        return 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return -20;
    return 20 - static_cast<int>(limit.rlim_cur);
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case EPERM:
    case EACCES:
        return ERROR_PRIVILEGE_NOT_HELD;
    case ESRCH:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

int QueryLevel(pid_t tid)
{
    if (IsRealtimePolicy(sched_getscheduler(tid)))
        return THREAD_PRIORITY_TIME_CRITICAL;
    int nice = 0;
    return GetNice(tid, &nice) ? LevelForNice(nice) : THREAD_PRIORITY_ERROR_RETURN;
}

// Applies a level to a live thread; `effective` receives the level in force
// afterwards. Refused raises fall back to the best nice value allowed.
BOOL ApplyPriority(pid_t tid, const PriorityLevel& want, int* effective)
{
    if (want.realtime) {
        if (!KernelFake_PriorityRaiseDenied()) {
            sched_param param{};
            param.sched_priority = kRealtimePriority;
            if (sched_setscheduler(tid, SCHED_RR, &param) == 0) {
                *effective = want.level;
                return TRUE;
            }
            if (errno != EPERM && errno != EACCES) {
                SetLastError(ErrorFromErrno(errno));
                return FALSE;
            }
        }
    } else {
        if (IsRealtimePolicy(sched_getscheduler(tid))) {
            sched_param param{};
            if (sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
                SetLastError(ErrorFromErrno(errno));
                *effective = THREAD_PRIORITY_TIME_CRITICAL;
                return FALSE;
            }
        }
        if (SetNice(tid, want.nice)) {
            *effective = want.level;
            return TRUE;
        }
        if (errno != EPERM && errno != EACCES) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
    }

    // Not permitted: come as close as the limits allow.
    int current = 0;
    if (GetNice(tid, &current)) {
        int best = std::max(want.nice, NiceFloor());
        if (best < current && SetNice(tid, best))
            current = best;
        *effective = LevelForNice(current);
    }
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

// ---- Thread start ----

void* ThreadTrampoline(void* argument)
{
    auto* thread = static_cast<ThreadObject*>(argument);
    KernelFake_AwaitThreadStart();
    pid_t tid = CurrentTid();
    // Linux threads inherit their creator's nice value; Win32 threads start
    // at normal. Unprivileged, a raised creator's level may not be undone.
    int nice = 0;
    if (GetNice(tid, &nice) && nice != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0) == 0)
        nice = 0;
    {
        std::lock_guard<std::mutex> hold(thread->lock);
        thread->tid = tid;
        thread->priority = LevelForNice(nice);
        thread->started = true;
    }
    thread->ended.notify_all();

    uint64_t result = thread->routine(thread->parameter);

    {
        std::lock_guard<std::mutex> hold(thread->lock);
        thread->result = result;
        thread->done = true;
    }
    thread->ended.notify_all();
    Kernel_Release(thread);
    return nullptr;
}

// Until then `tid` is not the thread's: calls that address the kernel
// thread wait for it here, with the thread's lock held.
void AwaitStart(ThreadObject* thread, std::unique_lock<std::mutex>& hold)
{
    thread->ended.wait(hold, [thread] { return thread->started; });
}

ThreadObject* AcquireThread(HANDLE handle)
{
    KernelObject* object = Kernel_Acquire(handle);
    if (object == nullptr)
        return nullptr;
    if (object->kind != KernelObjectKind::Thread) {
        Kernel_Release(object);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<ThreadObject*>(object);
}

std::atomic<DWORD> g_hardwareConcurrencyOverride{0};

}  // namespace

HANDLE CreateThread(void*, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, void* parameter, DWORD creationFlags,
                    DWORD* threadId)
{
    if (routine == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (DWORD forced = KernelFake_ThreadCreationError(); forced != 0) {
        SetLastError(forced);
        return nullptr;
    }
    auto* thread = new (std::nothrow) ThreadObject(routine, parameter);
    if (thread == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->refs.store(2, std::memory_order_relaxed);  // the handle and the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Never inherit a real-time creator's policy: a new thread runs normally.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    sched_param param{};
    pthread_attr_setschedparam(&attr, &param);
    if (stackSize != 0) {
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        SIZE_T size = std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN);
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t id;
    int rc = pthread_create(&id, &attr, ThreadTrampoline, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete thread;
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(rc));
        return nullptr;
    }

    // The thread id exists once the thread runs: only a caller that asks for
    // it waits for that (a start can take a while on a busy machine).
    if (threadId != nullptr) {
        std::unique_lock<std::mutex> hold(thread->lock);
        AwaitStart(thread, hold);
        *threadId = static_cast<DWORD>(thread->tid);
    }
    return Kernel_AddHandle(thread);
}

HANDLE GetCurrentThread() { return Kernel_CurrentThreadPseudoHandle(); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(CurrentTid()); }

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    const PriorityLevel* want = FindPriorityLevel(priority);
    if (want == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int effective = THREAD_PRIORITY_NORMAL;
    if (handle == Kernel_CurrentThreadPseudoHandle())
        return ApplyPriority(CurrentTid(), *want, &effective);

    ThreadObject* thread = AcquireThread(handle);
    if (thread == nullptr)
        return FALSE;
    BOOL ok = TRUE;
    {
        std::unique_lock<std::mutex> hold(thread->lock);
        AwaitStart(thread, hold);
        if (thread->done) {
            thread->priority = priority;  // nothing runs any more
        } else {
            effective = thread->priority;
            ok = ApplyPriority(thread->tid, *want, &effective);
            thread->priority = effective;
        }
    }
    Kernel_Release(thread);
    return ok;
}

int GetThreadPriority(HANDLE handle)
{
    if (handle == Kernel_CurrentThreadPseudoHandle())
        return QueryLevel(CurrentTid());
    ThreadObject* thread = AcquireThread(handle);
    if (thread == nullptr)
        return THREAD_PRIORITY_ERROR_RETURN;
    int level;
    {
        std::unique_lock<std::mutex> hold(thread->lock);
        AwaitStart(thread, hold);
        level = thread->done ? thread->priority : QueryLevel(thread->tid);
    }
    Kernel_Release(thread);
    return level;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle == Kernel_CurrentThreadPseudoHandle()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    ThreadObject* thread = AcquireThread(handle);
    if (thread == nullptr)
        return FALSE;
    {
        std::lock_guard<std::mutex> hold(thread->lock);
        *exitCode = thread->done ? static_cast<DWORD>(thread->result) : STILL_ACTIVE;
    }
    Kernel_Release(thread);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    KernelObject* object = Kernel_Acquire(handle);
    if (object == nullptr)
        return WAIT_FAILED;
    DWORD result = object->Wait(milliseconds);
    Kernel_Release(object);
    return result;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == Kernel_CurrentThreadPseudoHandle())
        return TRUE;
    return Kernel_CloseHandle(handle) ? TRUE : FALSE;
}

DWORD Shim_GetHardwareConcurrency()
{
    DWORD forced = g_hardwareConcurrencyOverride.load(std::memory_order_relaxed);
    if (forced != 0)
        return forced;
    // The CPUs this process may run on, which a container or taskset may
    // have narrowed below the machine's count.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<DWORD>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<DWORD>(online) : 1;
}

void Shim_SetHardwareConcurrency(DWORD count) { g_hardwareConcurrencyOverride.store(count, std::memory_order_relaxed); }

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    // A relative sleep towards a fixed deadline, taken again after a signal:
    // nanosleep, unlike clock_nanosleep, is a call the thread sanitizer
    // delivers signals in, so a quit signal is handled while we sleep.
    const int64_t end = KernelClock_RealMonoNs() + static_cast<int64_t>(milliseconds) * kNsPerMs;
    for (;;) {
        const int64_t left = end - KernelClock_RealMonoNs();
        if (left <= 0)
            return;
        timespec span{};
        span.tv_sec = static_cast<time_t>(left / 1000000000);
        span.tv_nsec = static_cast<long>(left % 1000000000);
        if (nanosleep(&span, nullptr) == 0 || errno != EINTR)
            return;
    }
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable)
{
    if (!alertable) {
        Sleep(milliseconds);
        return 0;
    }
    return KernelTimer_AlertableWait(Kernel_DeadlineAfterMs(KernelClock_MonoNs(), milliseconds));
}
