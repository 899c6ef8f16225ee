// Start-up and shutdown steps of the profiler and the debugger's breakpoint
// table (VMBreakpoint_ClearAll, Debug_Breakpoint.h). The profiler's are
// recorded calls (Base_CallLog.h) until the profiler grows them. Main thread only.
#pragma once

#include "Files/Debug/Debug_Breakpoint.h"

#include <cstdint>

// The "-profiledump" file (null: none) and the frames to profile.
void Profiler_Setup(const char* file, int32_t frames);
void Profiler_DumpIfRequested();
void Profiler_Shutdown();
