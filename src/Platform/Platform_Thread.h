// The runner's thread record: a kernel thread plus a wait/wake pair that the
// job workers sleep on while they have nothing to run.
#pragma once

#include "Shim/Kernel/Kernel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Mutex;

// One pointer argument, 64-bit result.
using ThreadRoutine = uint64_t (*)(void* argument);

// The lock and condition variable a thread sleeps on in Thread::Wait, with
// the number of holds on the lock (Wait drops the caller's nested holds).
struct ThreadWaitRecord {
    CRITICAL_SECTION section;
    CONDITION_VARIABLE condition;
    int32_t holders;
};

// Layout (x86-64), in this order:
//   0 handle         kernel thread handle
//   8 lastError      error code when making the thread failed
//  12 stopRequested  set by RequestStop, read and written under termMutex
//  13 running        set by Start, cleared when the routine returns
//  14 reserved       0
//  15 passSelf       the routine receives this record instead of userData
//  16 userData
//  24 routine
//  32 termMutex      guards stopRequested
//  40 waiting        set while the thread sleeps in Wait (under the wait lock)
//  48 wait           the wait record, made by Start
// A zero-filled record is an idle, not-started thread.
struct Thread {
    HANDLE handle = nullptr;
    uint32_t lastError = 0;
    uint8_t stopRequested = 0;
    std::atomic<uint8_t> running{0};  // read by other threads without a lock
    uint8_t reserved = 0;
    uint8_t passSelf = 0;
    void* userData = nullptr;
    ThreadRoutine routine = nullptr;
    Mutex* termMutex = nullptr;
    uint32_t waiting = 0;
    ThreadWaitRecord* wait = nullptr;

    // Starts `routine` on a new thread. Priority 0 is below normal, 1 normal,
    // 2 time critical; other values keep the default. A priority the system
    // refuses is logged and the thread runs anyway. The name is for the log.
    bool Start(ThreadRoutine routine, void* data, const char* name, int priority);

    // The wait lock, counted so that Wait can release nested holds.
    void Lock();
    void Unlock();
    // Sleeps until Wake or until `microseconds` pass (negative: no limit).
    // 0: woken, 1: timed out, -1: failure. Returns holding no lock.
    int Wait(int64_t microseconds);
    void Wake();
    // Sets stopRequested under termMutex, then wakes the thread.
    void RequestStop();
    // Waits for the thread's end without a limit; false when there is none.
    bool Join();
    // Closes the handle and frees the wait record.
    void Close();
};

static_assert(sizeof(std::atomic<uint8_t>) == 1, "running must stay a byte");
static_assert(offsetof(Thread, lastError) == 8);
static_assert(offsetof(Thread, stopRequested) == 12);
static_assert(offsetof(Thread, running) == 13);
static_assert(offsetof(Thread, passSelf) == 15);
static_assert(offsetof(Thread, userData) == 16);
static_assert(offsetof(Thread, routine) == 24);
static_assert(offsetof(Thread, termMutex) == 32);
static_assert(offsetof(Thread, waiting) == 40);
static_assert(offsetof(Thread, wait) == 48);
static_assert(sizeof(Thread) == 56);

// The kernel entry of every Thread: runs the routine with the record (when
// passSelf) or userData, clears running and returns the routine's result.
uint64_t Thread_Entry(void* thread);

// Hardware threads (the shim's override applies).
uint32_t Thread_HardwareConcurrency();
void Thread_Sleep(uint32_t milliseconds);

// The main thread carries a thread-local tag, set by start-up. Inline: the
// write barrier tests it on every store.
constexpr uint32_t kMainThreadTag = 0x1337c0de;
// Owner Platform; written only there.
extern thread_local uint32_t g_mainThreadTag;
void Thread_SetMain();
inline bool Thread_IsMain() { return g_mainThreadTag == kMainThreadTag; }
// Off the main thread: "THREAD SAFETY ERROR, this code can only be executed
// on the main thread:\n%s\n" with the text on the debug console. The caller
// goes on either way.
void Thread_CheckMain(const char* text);
