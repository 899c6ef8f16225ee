// What the frame loop asks of the debugger, the profiler and the debug
// overlay: the link poll and pause state, the profiler's frame and the
// overlay's timing markers. Recorded calls until those subsystems exist.
// Main thread only.
#pragma once

#include <cstdint>

// The debugger holds the game paused: a frame only polls the link
// (Debug_NetworkUpdate, Debug_Main.h).
extern bool g_DebugPaused;

void Profiler_StartFrame();
void Profiler_EndFrame();
void Profiler_BeginFrameSection();
void Profiler_EndFrameSection();
// A profiler section of the category and id, and its end; nothing until
// the profiler records sections.
void Profiler_Push(int32_t category, int32_t id);
void Profiler_Pop();
// Microseconds the profiler itself spent in the last frame.
extern int64_t g_ProfilerFrameOverhead;
// The processing rate the overlay measures at the end of each frame
// (`fps_real`); 0 until it measures.
extern float g_FpsReal;

void DebugOverlay_PushMarker(uint32_t colour, const char* name);
void DebugOverlay_PopMarker();

// The overlay's frame state: reset at the end of graphics start-up, begun
// with each scene and ended (drawn) before its present.
void DebugOverlay_Reset();
void DebugOverlay_BeginFrame();
void DebugOverlay_EndFrame();
