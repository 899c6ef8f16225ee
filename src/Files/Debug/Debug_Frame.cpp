#include "Files/Debug/Debug_Frame.h"

#include "Files/Base/Base_CallLog.h"

bool g_DebugPaused = false;
int64_t g_ProfilerFrameOverhead = 0;
float g_FpsReal = 0.0f;

void Profiler_StartFrame() { CallLog_Record("Profiler_StartFrame"); }

void Profiler_EndFrame() { CallLog_Record("Profiler_EndFrame"); }

void Profiler_BeginFrameSection() { CallLog_Record("Profiler_BeginFrameSection"); }

void Profiler_EndFrameSection() { CallLog_Record("Profiler_EndFrameSection"); }

void Profiler_Push(int32_t, int32_t) {}
void Profiler_Pop() {}

// The marker's name is what the log shows; the colour only the overlay does.
void DebugOverlay_PushMarker(uint32_t, const char* name) { CallLog_Record(name); }

void DebugOverlay_PopMarker() {}

void DebugOverlay_Reset() { CallLog_Record("DebugOverlay_Reset"); }
void DebugOverlay_BeginFrame() { CallLog_Record("DebugOverlay_BeginFrame"); }
void DebugOverlay_EndFrame() { CallLog_Record("DebugOverlay_EndFrame"); }
