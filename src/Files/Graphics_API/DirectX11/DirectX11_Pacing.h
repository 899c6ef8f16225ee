// The display's present and timing switches and the frame pacing over
// them (DirectX11_Pacing.cpp). Main thread only.
#pragma once

#include <cstdint>

// How frames are paced, as display_set_timing_method numbers them.
enum class TimingMethod : int32_t {
    PresentSync = 0,  // the present waits (interval 1 with vsync), no pacing of our own
    Sleep = 1,        // sleep to the frame's deadline before presenting
    Unpaced = 2,      // never waits: the frame limiter is off
    VBlank = 3,       // deadlines locked to the display's vertical blanks
};

// The present and timing switches (the display's g_TimingMethod, g_Sync,
// g_RefreshRate, g_CompositionRate, g_SyncInterval, g_FrameLimiterOn,
// g_TargetFPS and g_SleepTimingFallback).
struct GRDisplayState {
    TimingMethod timingMethod = TimingMethod::Sleep;
    bool vsync = false;
    float refreshRate = 60.0f;      // Hz
    float compositionRate = 60.0f;  // Hz
    int32_t swapInterval = 0;       // chosen by the frame loop, used by the present
    bool frameLimiterOn = true;     // the frame loop paces to targetFps
    int32_t targetFps = 60;
    bool sleepFallback = false;     // vsync waits ran out of bounds: sleep-based timing
    int64_t lastPresentStamp = 0;   // clock at the end of the last frame (us)
    int64_t lastPresentDuration = 0;  // the last present less its pacing wait (us)
};
// Owner Graphics_API (the display); other modules write it only through
// the setters below.
extern GRDisplayState g_GRDisplay;
// The whole record (tests).
inline void GR_Display_SetState(const GRDisplayState& state) { g_GRDisplay = state; }
// The timing method alone: unlike GR_Display_SetTimingMethod it leaves the
// limiter switch as it is (tests).
inline void GR_Display_SetTimingMethodOnly(TimingMethod method) { g_GRDisplay.timingMethod = method; }
// The display's refresh and the compositor's rates, in Hz (tests).
inline void GR_Display_SetRates(float refreshRate, float compositionRate)
{
    g_GRDisplay.refreshRate = refreshRate;
    g_GRDisplay.compositionRate = compositionRate;
}
// The swap interval the present uses (the frame loop's pacing, the splash).
void GR_Display_SetSwapInterval(int32_t interval);
// The frame loop's target rate (60 when 0 or less) and limiter switch.
void GR_Display_SetFrameRate(int32_t targetFps, bool limiterOn);
// display_set_timing_method: the limiter is off only when unpaced. The
// frame loop reads the switch on its own, so the limiter is written
// atomically.
void GR_Display_SetTimingMethod(TimingMethod method);
// The end of a frame: the clock at its end and the present's own duration
// (0 when nothing was presented).
void GR_Display_SetPresentTimes(int64_t stamp, int64_t duration);

// ---- Frame pacing ----
bool GR_Display_PaceFrame();
bool GR_Display_PaceFrameVBlank();
bool GR_Display_WaitVBlanks(int32_t count);
int64_t GR_Display_GetFrameStats();
// The frame statistics back to none (each new swap chain).
void GR_Display_ResetFrameStats();
// The blank-wait ring and its out-of-bounds count back to empty.
void GR_Display_ResetVBlankRing();
// Pacing state back to the start (tests).
void GR_Display_ResetPacing();
// Work done in the time left before a sleep-paced frame's end: given the
// microseconds to spare, it answers those still left. The frame loop's
// queued deletions, installed at start-up; until then the wait only sleeps.
using GRFrameWaitWork = int64_t (*)(int64_t budget);
void GR_SetFrameWaitWork(GRFrameWaitWork work);
