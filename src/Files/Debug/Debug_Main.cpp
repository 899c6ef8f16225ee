#include "Files/Debug/Debug_Main.h"

bool g_ProfilerOn = false;

namespace {
bool s_connected = false;
bool s_waitRequested = false;
DebugPollRoutine s_poll = nullptr;
// Depth of open sections; the profiler's timing records build on this.
int32_t s_openSections = 0;
}  // namespace

bool Debug_IsConnected() { return s_connected; }
void Debug_SetConnected(bool connected) { s_connected = connected; }

bool Debug_WaitRequested() { return s_waitRequested; }
void Debug_SetWaitRequest(bool wait) { s_waitRequested = wait; }

DebugPollRoutine Debug_SetPollRoutine(DebugPollRoutine routine)
{
    DebugPollRoutine old = s_poll;
    s_poll = routine;
    return old;
}

bool Debug_NetworkUpdate()
{
    if (!s_poll)
        return false;
    s_poll();
    return true;
}

void Profiler_Begin(int32_t, int32_t)
{
    if (g_ProfilerOn)
        ++s_openSections;
}

void Profiler_End()
{
    if (s_openSections > 0)
        --s_openSections;
}

int32_t Profiler_OpenSections() { return s_openSections; }
