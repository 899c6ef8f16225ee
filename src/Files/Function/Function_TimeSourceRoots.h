// The real-time feed of the time-source roots: the frame step hands root 0
// (global) and root 2 (call_later) the microseconds since the previous
// frame. Until the time-source tree exists the roots only accumulate it.
// Main thread only.
#pragma once

#include <cstdint>

// Adds to the root's pending time (roots 0..2; others are ignored).
void TimeSource_TickRoot(int32_t root, int64_t elapsed);
// 0 for a root that does not exist.
int64_t TimeSource_GetPending(int32_t root);
void TimeSource_ClearPending();
// Game end: every call_later source goes.
void TimeSource_DestroyCallLaterSources();
