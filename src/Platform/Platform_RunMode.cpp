/*
 * Holds the two run-mode flags and puts them, the main-thread tag and the frame timing back to
 * their start values.
 */
#include "Platform/Platform_RunMode.h"

#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

bool g_Headless = false;
bool g_Wallpaper = false;

void Platform_ResetState()
{
    g_Headless = g_Wallpaper = false;
    Thread_SetMain();
    g_FrameTiming = FrameTiming{};
    g_MainFrameClock.paused = 0;
    g_MainFrameClock.fixed = 1;
    g_MainFrameClock.frameTime.store(0);
    // With rate 0 the reset stamps 0 instead of the present time.
    g_MainFrameClock.SetFps(0.0);
    g_MainFrameClock.Reset();
}
