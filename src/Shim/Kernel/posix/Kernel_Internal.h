// What the kernel back end's files share: the handle table, the time base
// (real or the tests' fake clock) and the hooks between threads and timers.
// Not for callers above the shim.
#pragma once

#include "Shim/Kernel/Kernel.h"

#include <atomic>
#include <cstdint>

// ---- Handles ----
// Every object behind a HANDLE. A handle is a pointer to one of these, valid
// only while it is in the handle table, so a stale or made-up handle fails
// with ERROR_INVALID_HANDLE instead of touching freed memory.
enum class KernelObjectKind : uint8_t { Thread, WaitableTimer };

struct KernelObject {
    explicit KernelObject(KernelObjectKind kind) : kind(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
    virtual DWORD Wait(DWORD milliseconds) = 0;

    // One reference for the handle, one for each user in flight (a waiter,
    // a running thread).
    std::atomic<int32_t> refs{1};
    const KernelObjectKind kind;
};

// Enters a new object (holding its first reference) and returns its handle.
HANDLE Kernel_AddHandle(KernelObject* object);
// The object behind a live handle with one more reference, or null with
// ERROR_INVALID_HANDLE.
KernelObject* Kernel_Acquire(HANDLE handle);
void Kernel_Release(KernelObject* object);
// Removes the handle from the table and drops its reference.
bool Kernel_CloseHandle(HANDLE handle);

// The calling thread's pseudo handle, as GetCurrentThread returns it.
inline HANDLE Kernel_CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// ---- Time base ----
// Monotonic nanoseconds and system time (ns since 1970, UTC). Internal reads
// (timer bookkeeping) never step the fake clock; program reads (the counter,
// the tick count) do.
int64_t KernelClock_MonoNs();
int64_t KernelClock_SystemNs();
int64_t KernelClock_ReadForProgram();
int64_t KernelClock_RealMonoNs();
int64_t KernelClock_RealSystemNs();

// The fake clock (fake/Kernel_Fake.cpp). One relaxed load decides.
// Owner Shim.Kernel; written only there.
extern std::atomic<bool> g_KernelFakeClockOn;
inline bool KernelFake_On() { return g_KernelFakeClockOn.load(std::memory_order_relaxed); }
// The C runtime's injected present in seconds; INT64_MIN when none.
// Owner Shim.Kernel; written only there.
extern std::atomic<int64_t> g_KernelInjectedTime;
int64_t KernelFake_Peek();
int64_t KernelFake_Read();
int64_t KernelFake_SystemNs();
// A timer wait that would have blocked: the clock moves to `untilNs` (never
// backwards) and the wait is recorded with the time it took.
void KernelFake_TimerWait(int64_t untilNs);
void KernelFake_CounterSleep(int64_t untilNs);
bool KernelFake_PriorityRaiseDenied();
uint32_t KernelFake_ThreadCreationError();  // 0: none forced
// Called by every new thread before it counts as started: returns once
// thread starts are not held.
void KernelFake_AwaitThreadStart();
// Takes one of the scripted spurious condition-variable returns; false when
// none is left. The made count goes up once the section is held again.
bool KernelFake_ClaimSpuriousWake();
void KernelFake_SpuriousWakeMade();

// ---- Threads and timers ----
// An alertable wait of the calling thread until `endNs` (monotonic, INT64_MAX
// for no limit): WAIT_IO_COMPLETION after running due completion routines,
// else 0 at the end.
DWORD KernelTimer_AlertableWait(int64_t endNs);

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNoDeadline = INT64_MAX;

// now + milliseconds in ns; INFINITE gives kNoDeadline.
inline int64_t Kernel_DeadlineAfterMs(int64_t nowNs, DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return kNoDeadline;
    return nowNs + static_cast<int64_t>(milliseconds) * kNsPerMs;
}
