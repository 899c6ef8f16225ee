// Scriptable clock for tests. Switched on, the performance counter, the tick
// count and every waitable-timer wait and alertable sleep run on a fake
// monotonic clock that moves only when told:
// - each program read (QueryPerformanceCounter, GetTickCount64) may advance
//   it by a fixed step afterwards, so spin loops on the clock end;
// - a timer wait never blocks: the clock jumps to the moment the wait would
//   have ended, and the wait is recorded with the time it took;
// - a read hook may replace any reading, e.g. to make the clock run backwards.
// Sleep, condition variables and thread waits stay on real time (a condition
// variable can be told to return spuriously, below). The real clock is the
// default; the fake one is process-wide, so tests that use it must not run
// beside other timing code.
#pragma once

#include <cstdint>

// On: the fake clock starts at the real clock's present reading (readers
// keep their bases), with no step, no hook and no records. Off: back to real.
void ShimFake_UseFakeClock(bool on);
bool ShimFake_IsFakeClock();

// The fake monotonic clock in nanoseconds.
int64_t ShimFake_Now();
void ShimFake_Advance(int64_t nanoseconds);
// Sets the clock to any value, including an earlier one.
void ShimFake_SetNow(int64_t nanoseconds);
// Added after each program read (0: none).
void ShimFake_SetReadStep(int64_t nanoseconds);

// Called on each program read with the reading (after earlier steps) and the
// read's index (0 for the first since the clock was switched on); what it
// returns is the reading and the clock's new value. Null removes it.
using ShimFakeReadHook = int64_t (*)(void* user, int64_t nowNs, uint64_t readIndex);
void ShimFake_SetReadHook(ShimFakeReadHook hook, void* user);
uint64_t ShimFake_ReadCount();

// Timer waits recorded since the clock was switched on (or the last clear),
// each as the time it advanced the clock, in 100 ns units.
uint32_t ShimFake_TimerWaitCount();
int64_t ShimFake_TimerWait(uint32_t index);
// Sleeps of Shim_SleepUntilCounter, each as the time it advanced the clock,
// in nanoseconds; cleared with the timer waits.
uint32_t ShimFake_CounterSleepCount();
int64_t ShimFake_CounterSleep(uint32_t index);
void ShimFake_ClearRecords();

// The next `count` condition-variable sleeps, on any variable, return TRUE at
// once as a real condition variable may without a wake: the section is left
// and entered again, then the return is counted. A waiter that loops on its
// own predicate must go back to sleep after each. 0 drops those not made.
void ShimFake_SetSpuriousWakes(uint32_t count);
// Spurious returns made since the process started. Counted with the section
// held again, so a thread that sees the count and then enters the section
// finds the waiter either asleep again or past its wait.
uint32_t ShimFake_SpuriousWakesMade();

// While non-zero, CreateThread fails with this error (0: real again).
void ShimFake_FailThreadCreation(uint32_t error);
// While held, threads made by CreateThread wait before they start (before
// their id is known and their routine runs); released, they go on.
void ShimFake_HoldThreadStarts(bool hold);

// Makes SetThreadPriority behave as for an unprivileged process (no real-time
// policy, no lowering of nice values), whatever the process may really do.
void ShimFake_DenyPriorityRaise(bool deny);

// The C runtime's present time (Crt_Time64) in seconds since 1970 UTC,
// until cleared; the real clock otherwise.
void ShimFake_SetCurrentTime(int64_t seconds);
void ShimFake_ClearCurrentTime();
