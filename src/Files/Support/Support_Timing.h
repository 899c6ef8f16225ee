// The runner's time base (microseconds since Timing_Init), the microsecond
// sleep and the frame clock.
#pragma once

#include <atomic>
#include <cstdint>

void Timing_Init();
int64_t Timing_GetMicroseconds();
// The raw counter value Timing_Init took as the clock's start (a tick count
// in microseconds without a performance counter).
int64_t Timing_GetBaseCount();
// The performance counter's frequency (0 without one).
int64_t Timing_GetPerformanceFrequency();

// Sleeps up to 3,000,000 microseconds. Precise: the per-thread waitable
// timer covers all but the sleep margin, and a spin on the clock the rest.
void Timing_Sleep(int64_t microseconds, bool precise);

// The sleep margin in milliseconds (10 at start). A negative margin acts as 0.
void Timing_SetSleepMargin(int32_t milliseconds);
int32_t Timing_GetSleepMargin();

// The multimedia-timer period hook: called with the period (ms) right after
// timeBeginPeriod succeeds, the margin is saved and lowered to the period
// when larger; called with 0 after timeEndPeriod, the saved margin returns.
void Timing_OnTimerPeriod(int32_t periodMs);

// Frame timing that follows the clock (real mode) or advances by one fixed
// step per frame (fixed mode: `fixed` set and rate > 0). total, stamp and
// frameTime are written atomically one by one, so other threads may read
// them at any time (possibly from different ticks).
//
// Layout (x86-64): 0 total, 8 stamp, 16 paused, 17 fixed, 24 rate,
// 32 frameTime; 40 bytes. Times in microseconds.
struct FrameClock {
    std::atomic<int64_t> total;      // accumulated frame time
    std::atomic<int64_t> stamp;      // clock (or virtual time) at the end of the last frame
    uint8_t paused;                  // frames add nothing to the total
    uint8_t fixed;                   // fixed-rate mode on
    double rate;                     // frames per second of the fixed mode (0: none)
    std::atomic<int64_t> frameTime;  // length of the last frame

    constexpr FrameClock(double rate = 0.0, bool fixed = false)
        : total(0), stamp(0), paused(0), fixed(fixed ? 1 : 0), rate(rate), frameTime(0)
    {
    }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Ends a frame. Returns the clock reading (real mode) or minus the fixed
    // step (fixed mode).
    int64_t Tick();
    // Sets the rate and restarts; returns the previous stamp.
    int64_t SetFps(double newRate);
    // Restarts at the present rate; returns the previous stamp.
    int64_t Reset();
    double GetFps() const;
};

static_assert(sizeof(std::atomic<int64_t>) == 8);

// The game's frame clock: rate 0, fixed on, reset (its constant start state).
extern FrameClock g_MainFrameClock;
