#include "Files/Debug/Debug_Main.h"

bool g_ProfilerOn = false;

namespace {
bool s_connected = false;
// Depth of open sections; the profiler's timing records build on this.
int32_t s_openSections = 0;
}  // namespace

bool Debug_IsConnected() { return s_connected; }
void Debug_SetConnected(bool connected) { s_connected = connected; }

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
