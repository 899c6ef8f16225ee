// Windows-shaped kernel services (locks, threads, clocks, timers) for the
// runner's modules. Only the names the runner calls are offered; each keeps
// its Win32 meaning. Types are opaque storage here so that callers never see
// a POSIX header; the back end (posix/) pins their sizes.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uint64_t;
using SIZE_T = uint64_t;
using HANDLE = void*;
using LPVOID = void*;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD STILL_ACTIVE = 259;

// CreateThread flags: a suspended start is not offered (no ResumeThread).
constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// Recursive lock. Zero-filled storage is not a valid lock: initialise it.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[64];
};

// Slim reader-writer lock. Zero-filled storage is an unlocked lock
// (SRWLOCK_INIT), so static pools can use it before any constructor runs.
struct SRWLOCK {
    alignas(8) unsigned char opaque[8];
};
#define SRWLOCK_INIT {}

// Condition variable. Zero-filled storage is a valid condition variable.
struct CONDITION_VARIABLE {
    alignas(8) unsigned char opaque[48];
};

using LPTHREAD_START_ROUTINE = uint64_t (*)(void* parameter);
using PTIMERAPCROUTINE = void (*)(void* arg, DWORD lowTime, DWORD highTime);

// ---- Last error (per thread) ----
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Critical sections ----
void InitializeCriticalSection(CRITICAL_SECTION* cs);
// The spin count is accepted and ignored.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// ---- Slim reader-writer locks ----
void InitializeSRWLock(SRWLOCK* lock);
void AcquireSRWLockExclusive(SRWLOCK* lock);
BOOL TryAcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
void AcquireSRWLockShared(SRWLOCK* lock);
void ReleaseSRWLockShared(SRWLOCK* lock);

// ---- Condition variables ----
void InitializeConditionVariable(CONDITION_VARIABLE* cv);
// Milliseconds or INFINITE; FALSE with ERROR_TIMEOUT when the time ran out.
BOOL SleepConditionVariableCS(CONDITION_VARIABLE* cv, CRITICAL_SECTION* cs, DWORD milliseconds);
// Not a Win32 call: the same wait with microsecond precision; a negative
// count waits without a limit.
BOOL Shim_SleepConditionVariableCSMicro(CONDITION_VARIABLE* cv, CRITICAL_SECTION* cs, int64_t microseconds);
void WakeConditionVariable(CONDITION_VARIABLE* cv);
void WakeAllConditionVariable(CONDITION_VARIABLE* cv);

// ---- Threads ----
// A new thread starts at normal priority. Asked for the thread's id, the
// call waits until the thread has started (the id is the kernel's, known
// only then); without, it returns at once, and the priority calls below
// wait for the start themselves.
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
HANDLE GetCurrentThread();       // pseudo handle of the calling thread
DWORD GetCurrentThreadId();
// Levels map onto Linux as nice values of the thread (idle 19, lowest 10,
// below normal 5, normal 0, above normal -5, highest -10) and time critical
// onto SCHED_RR. Without the privilege to raise a thread, the best nice value
// allowed is applied and the call returns FALSE with ERROR_PRIVILEGE_NOT_HELD.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Threads and waitable timers: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);
// Hardware threads; Shim_SetHardwareConcurrency(n > 0) overrides it (tests), 0 restores.
DWORD Shim_GetHardwareConcurrency();
void Shim_SetHardwareConcurrency(DWORD count);

// 0 yields the processor; INFINITE never returns.
void Sleep(DWORD milliseconds);
// Alertable: runs the completion routines of the waitable timers this thread
// set once they are due, then returns WAIT_IO_COMPLETION; else 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
// A spin-wait hint to the processor.
inline void YieldProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// ---- Clocks ----
// The counter runs at 10 MHz on CLOCK_MONOTONIC; the tick count is the same
// clock in milliseconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
ULONGLONG GetTickCount64();

// Not a Win32 call: sleeps until the performance counter reads `count`, on
// an absolute high-resolution sleep (the calling thread's timer slack is
// lowered to 1 us on its first call); a count already passed returns at once.
// On the fake clock it never blocks: the clock jumps there and the sleep is
// recorded apart from the timer waits.
void Shim_SleepUntilCounter(int64_t count);

// ---- Waitable timers (relative due times are negative, in 100 ns; absolute
// ones are UTC in 100 ns since 1601, taken against the system clock when set) ----
// Unnamed timers only: a name fails with ERROR_NOT_SUPPORTED.
HANDLE CreateWaitableTimerW(void* security, BOOL manualReset, LPCWSTR name);
// A completion routine runs on the thread that set the timer, inside its next
// alertable SleepEx once the timer is due (never on another thread).
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      void* completionArg, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

// ---- Multimedia timer period (bookkeeping only: Linux timers are already fine-grained) ----
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
// Not a Win32 call: the smallest period currently begun, 0 when none.
UINT Shim_GetTimerPeriod();
