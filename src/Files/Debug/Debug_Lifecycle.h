// Start-up and shutdown steps of the profiler (Debug_Profiler.h) and the
// debugger's breakpoint table (VMBreakpoint_ClearAll, Debug_Breakpoint.h).
// Main thread only.
#pragma once

#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Profiler.h"
