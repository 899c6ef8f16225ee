// The runner's time base (microseconds since Timing_Init), the microsecond
// sleep, the frame clock, the frame loop's timing record and the frame
// counter. Everyone reads the clock, so it sits at the bottom.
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
// timer covers all but the sleep margin; the margin is slept on the
// high-resolution timer but its last 200 us, which are spun on the clock.
void Timing_Sleep(int64_t microseconds, bool precise);

// The device layer's pacing sleep (the same sleep).
void Timing_SleepFor(int64_t microseconds, bool precise);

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
    // The fixed rate, else the rate of the last frame's length, else 30.
    // Inline: every sequence and sprite step reads it.
    double GetFps() const
    {
        if (rate > 0.0 && fixed != 0)
            return rate;
        const int64_t length = frameTime.load(std::memory_order_relaxed);
        return length > 0 ? 1000000.0 / static_cast<double>(length) : 30.0;
    }
};

static_assert(sizeof(std::atomic<int64_t>) == 8);

// The game's frame clock: rate 0, fixed on, reset (its constant start state).
// Owner Platform; written there, and by tests through the setters below.
extern constinit FrameClock g_MainFrameClock;
inline void Platform_SetMainClockFixed(bool on) { g_MainFrameClock.fixed = on ? 1 : 0; }
// The rate alone, without the restart of SetFps.
inline void Platform_SetMainClockRate(double rate) { g_MainFrameClock.rate = rate; }

// The frame loop's timing, all times in microseconds of Timing_GetMicroseconds.
// The frame loop writes it; drawing, collection and the fps variables read it.
struct FrameTiming {
    int64_t frameStart = 0;          // clock at the start of the current iteration
    int64_t workStart = 0;           // clock right after the previous pacing wait
    int64_t profilerOverhead = 0;    // subtracted from the elapsed time when profiling
    int32_t targetRate = 60;         // frames per second the pacing aims at
    bool limiterOn = false;          // the main frame clock's fixed-rate flag
    int32_t fpsCounter = 0;          // frames counted in the current second
    int64_t fpsSecondStart = 0;
    int32_t fps = 0;                 // the last complete second's count (`fps`)
    int64_t frameNumber = 0;
    int64_t deltaTime = 0;           // `delta_time`
    int64_t previousFrameEnd = -1;   // -1 before the first measurement
    int64_t framesCompleted = 0;
    int64_t presentTime = 0;         // last present stamp - work start
    int32_t occlusionCounter = 0;    // live-wallpaper mode
    bool hidden = false;             // live-wallpaper window fully covered
    int64_t drawnFrames = 0;
    int64_t lastWait = 0;            // the wait computed from the last frame's length
};
// Owner Platform, which keeps it where every layer can read it; the frame
// loop (Run) fills it in each frame, by design (it is that loop's record);
// other modules write it only through the setters below (the game start).
extern constinit FrameTiming g_FrameTiming;
inline void Timing_SetDrawnFrames(int64_t count) { g_FrameTiming.drawnFrames = count; }
inline void Timing_SetPreviousFrameEnd(int64_t stamp) { g_FrameTiming.previousFrameEnd = stamp; }
inline void Timing_SetDeltaTime(int64_t micros) { g_FrameTiming.deltaTime = micros; }
// For tests that stage a frame's record.
inline void Platform_SetFrameTiming(const FrameTiming& timing) { g_FrameTiming = timing; }
inline void Platform_SetFrameWorkStart(int64_t stamp) { g_FrameTiming.workStart = stamp; }
inline void Platform_SetFramePresentTime(int64_t micros) { g_FrameTiming.presentTime = micros; }
inline void Platform_SetMeasuredFps(int32_t fps) { g_FrameTiming.fps = fps; }

// The game's current frame number: the frame loop and the rollback session
// set it; caches that age by frames read it.
void Timing_SetCurrentFrame(int64_t frame);
int64_t Timing_GetCurrentFrame();
// The last frame every peer of the rollback session has confirmed; the
// session sets it, and destroys it scheduled wait until their frame is
// below it. 0 at start.
void Timing_SetConfirmedFrame(int64_t frame);
int64_t Timing_GetConfirmedFrame();
