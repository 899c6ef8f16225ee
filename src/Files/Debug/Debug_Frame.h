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

// Input capture of the overlay: while it wants the keyboard or the mouse the
// input event passes are skipped (the checks still answer). Set by the
// overlay's windows; tests set them directly.
bool DebugOverlay_WantsKeyboard();
bool DebugOverlay_WantsMouse();
void DebugOverlay_SetInputCapture(bool keyboard, bool mouse);
// A typed UTF-16 unit for the overlay's text input; the last 64 are kept
// until the overlay's text fields read them.
void DebugOverlay_AddInputChar(uint32_t unit);
// The units kept, oldest first, and how many; taking empties them.
int32_t DebugOverlay_TakeInputChars(uint32_t* out, int32_t capacity);
