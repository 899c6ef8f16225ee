// Critical sections, slim reader-writer locks and condition variables.
#include "Shim/Kernel/Kernel.h"

#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <new>
#include <pthread.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The pthread objects are built directly in the opaque bytes, so a C library with larger ones must
// stop the build here rather than overwrite what follows.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(sizeof(pthread_cond_t) <= sizeof(CONDITION_VARIABLE::opaque));

namespace {

pthread_mutex_t* Mutex(CRITICAL_SECTION* cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }
pthread_cond_t* Cond(CONDITION_VARIABLE* cv) { return reinterpret_cast<pthread_cond_t*>(cv->opaque); }

// SRW lock: one state word (0 free, kWriter held exclusively, n > 0 readers)
// and a count of sleepers, both in the 8 opaque bytes, so zero is unlocked.
constexpr uint32_t kWriter = 0x80000000u;

// The futex calls work on the address of `state`, which must therefore stay a plain 32-bit word.
struct SrwState {
    std::atomic<uint32_t> state;
    std::atomic<uint32_t> waiters;
};
static_assert(sizeof(SrwState) == sizeof(SRWLOCK::opaque));

SrwState* Srw(SRWLOCK* lock) { return reinterpret_cast<SrwState*>(lock->opaque); }

// Returns at once if the word no longer holds `expected`, and may also return early, on a signal
// for example. Callers must look at the state again.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>* word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

inline void CpuRelax() { __builtin_ia32_pause(); }

// Waits until the state no longer equals `seen`; spins briefly before sleeping.
void SrwWaitChange(SrwState* s, uint32_t seen)
{
    for (int i = 0; i < 64; ++i) {
        CpuRelax();
        if (s->state.load(std::memory_order_relaxed) != seen)
            return;
    }
    // Announce the sleeper first, then check the state again. A release does the reverse: it
    // changes the state, then reads the count. With both sides sequentially consistent, either the
    // releaser sees the sleeper or the sleeper sees the new state, so no wake-up is lost.
    s->waiters.fetch_add(1);
    if (s->state.load() == seen)
        FutexWait(&s->state, seen);
    s->waiters.fetch_sub(1);
}

// Call only after the state has changed. It saves the system call when nobody sleeps; otherwise
// all sleepers wake and compete again.
void SrwWakeIfWaiters(SrwState* s)
{
    if (s->waiters.load() != 0)
        FutexWakeAll(&s->state);
}

thread_local DWORD t_lastError = 0;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

void InitializeCriticalSection(CRITICAL_SECTION* cs)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Win32 sections may be entered again by their owner; a default mutex would deadlock there.
    // Each successful enter needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(cs), &attr);
    pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD)
{
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(Mutex(cs)); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return pthread_mutex_trylock(Mutex(cs)) == 0; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(Mutex(cs)); }
void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(Mutex(cs)); }

void InitializeSRWLock(SRWLOCK* lock)
{
    SrwState* s = Srw(lock);
    new (s) SrwState{};
    s->state.store(0);
    s->waiters.store(0);
}

// Not recursive: a thread that already holds the lock, shared or exclusive, waits here forever.
void AcquireSRWLockExclusive(SRWLOCK* lock)
{
    SrwState* s = Srw(lock);
    for (;;) {
        uint32_t expected = 0;
        if (s->state.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // The weak exchange can fail although the lock was free, leaving `expected` at 0. Waiting
        // for a change from 0 could then sleep on a free lock, so it just tries again.
        if (expected != 0)
            SrwWaitChange(s, expected);
    }
}

BOOL TryAcquireSRWLockExclusive(SRWLOCK* lock)
{
    uint32_t expected = 0;
    return Srw(lock)->state.compare_exchange_strong(expected, kWriter, std::memory_order_acquire);
}

void ReleaseSRWLockExclusive(SRWLOCK* lock)
{
    SrwState* s = Srw(lock);
    // Must be sequentially consistent, not just release: the waiter count read next may not move
    // ahead of this store.
    s->state.store(0, std::memory_order_seq_cst);
    SrwWakeIfWaiters(s);
}

void AcquireSRWLockShared(SRWLOCK* lock)
{
    SrwState* s = Srw(lock);
    for (;;) {
        uint32_t cur = s->state.load(std::memory_order_relaxed);
        // Only the writer bit blocks a reader, so new readers still get in while a writer waits.
        if ((cur & kWriter) == 0) {
            if (s->state.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            // Another reader changed the count, or the weak exchange failed by chance: nothing to
            // wait for.
            continue;
        }
        SrwWaitChange(s, cur);
    }
}

void ReleaseSRWLockShared(SRWLOCK* lock)
{
    SrwState* s = Srw(lock);
    // fetch_sub returns the old count, so 1 means the last reader left. Going from 3 to 2 wakes
    // nobody, since a writer needs 0.
    if (s->state.fetch_sub(1, std::memory_order_seq_cst) == 1)
        SrwWakeIfWaiters(s);
}

void InitializeConditionVariable(CONDITION_VARIABLE* cv) { pthread_cond_init(Cond(cv), nullptr); }

// The caller must hold the section exactly once: the wait gives up one level of the recursive
// mutex, and a second level would keep other threads out. TRUE does not prove a wake call, so
// callers test their condition in a loop.
BOOL Shim_SleepConditionVariableCSMicro(CONDITION_VARIABLE* cv, CRITICAL_SECTION* cs, int64_t microseconds)
{
    if (KernelFake_ClaimSpuriousWake()) {
        // Let others in between, as a real wake-up does.
        pthread_mutex_unlock(Mutex(cs));
        pthread_mutex_lock(Mutex(cs));
        KernelFake_SpuriousWakeMade();
        return TRUE;
    }
    // Negative means no time limit; SleepConditionVariableCS passes -1 for INFINITE.
    if (microseconds < 0) {
        pthread_cond_wait(Cond(cv), Mutex(cs));
        return TRUE;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += microseconds / 1000000;
    deadline.tv_nsec += (microseconds % 1000000) * 1000;
    // Carries into the seconds, as tv_nsec must stay below one second. Waiting 2500000 us from 10
    // s + 700000000 ns gives 12 s + 1200000000 ns, stored as 13 s + 200000000 ns.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    // The clock is named here because the condition variable was set up with default attributes,
    // whose timed wait would measure against CLOCK_REALTIME. The section is held again after a
    // timeout too.
    int rc = pthread_cond_clockwait(Cond(cv), Mutex(cs), CLOCK_MONOTONIC, &deadline);
    if (rc == 0)
        return TRUE;
    SetLastError(rc == ETIMEDOUT ? ERROR_TIMEOUT : ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL SleepConditionVariableCS(CONDITION_VARIABLE* cv, CRITICAL_SECTION* cs, DWORD milliseconds)
{
    int64_t us = milliseconds == INFINITE ? -1 : static_cast<int64_t>(milliseconds) * 1000;
    return Shim_SleepConditionVariableCSMicro(cv, cs, us);
}

void WakeConditionVariable(CONDITION_VARIABLE* cv) { pthread_cond_signal(Cond(cv)); }
void WakeAllConditionVariable(CONDITION_VARIABLE* cv) { pthread_cond_broadcast(Cond(cv)); }
