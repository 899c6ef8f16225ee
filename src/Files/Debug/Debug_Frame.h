// What the frame loop asks of the debugger and the profiler: the pause
// state and the profiler's frame (Debug_Profiler.h). The overlay's frame and
// markers are debug_overlay/DebugOverlay.h. Main thread only.
#pragma once

#include "Files/Debug/Debug_Profiler.h"

#include <cstdint>

// The debugger holds the game paused: a frame only polls the link
// (Debug_NetworkUpdate, Debug_Main.h).
// Owner Debug; other modules write it only through Debug_SetPausedFlag (the
// debugger link, the game restart).
extern bool g_DebugPaused;
inline void Debug_SetPausedFlag(bool paused) { g_DebugPaused = paused; }
// The state a new process starts with: no link, no step, pause or wait,
// polling on, poll count 0, the output queue and capture empty. The
// installed routines and the breakpoints stay.
void Debug_ResetState();
