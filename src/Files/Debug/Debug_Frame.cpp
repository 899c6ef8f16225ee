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

namespace {

bool s_wantsKeyboard = false;
bool s_wantsMouse = false;
constexpr int32_t kInputChars = 64;
uint32_t s_inputChars[kInputChars];
int32_t s_inputCharCount = 0;

}  // namespace

bool DebugOverlay_WantsKeyboard() { return s_wantsKeyboard; }
bool DebugOverlay_WantsMouse() { return s_wantsMouse; }

void DebugOverlay_SetInputCapture(bool keyboard, bool mouse)
{
    s_wantsKeyboard = keyboard;
    s_wantsMouse = mouse;
}

void DebugOverlay_AddInputChar(uint32_t unit)
{
    if (s_inputCharCount == kInputChars) {
        // Nobody reads them: keep the newest.
        for (int32_t i = 1; i < kInputChars; ++i)
            s_inputChars[i - 1] = s_inputChars[i];
        --s_inputCharCount;
    }
    s_inputChars[s_inputCharCount++] = unit;
}

int32_t DebugOverlay_TakeInputChars(uint32_t* out, int32_t capacity)
{
    const int32_t n = s_inputCharCount < capacity ? s_inputCharCount : capacity;
    for (int32_t i = 0; i < n; ++i)
        out[i] = s_inputChars[i];
    s_inputCharCount = 0;
    return n;
}
