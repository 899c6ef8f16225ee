// Start-up and shutdown steps of the profiler and the debugger's breakpoint
// table. Recorded calls (Base_CallLog.h) until the debugger and profiler
// grow them. Main thread only.
#pragma once

#include <cstdint>

// The "-profiledump" file (null: none) and the frames to profile.
void Profiler_Setup(const char* file, int32_t frames);
void Profiler_DumpIfRequested();
void Profiler_Shutdown();
void VMBreakpoint_ClearAll();
