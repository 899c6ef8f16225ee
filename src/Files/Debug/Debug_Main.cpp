#include "Files/Debug/Debug_Main.h"

#include "Files/Base/Base_CallLog.h"

#include <string>
#include <utility>
#include <vector>

bool g_ProfilerOn = false;

namespace {
bool s_connected = false;
bool s_waitRequested = false;
DebugPollRoutine s_poll = nullptr;
ProfilerToggleHook s_profilerToggle = nullptr;
// Depth of open sections; the profiler's timing records build on this.
int32_t s_openSections = 0;
}  // namespace

namespace {
std::vector<std::pair<int32_t, std::string>>& QueuedOutput()
{
    static std::vector<std::pair<int32_t, std::string>> queue;
    return queue;
}
}  // namespace

void Debug_QueueOutput(int32_t kind, const char* text)
{
    // Bounded: without a link nobody drains it.
    if (QueuedOutput().size() < 1024)
        QueuedOutput().emplace_back(kind, text ? text : "");
}

int32_t Debug_QueuedOutputCount() { return int32_t(QueuedOutput().size()); }

DebugQueuedOutput Debug_QueuedOutput(int32_t index)
{
    if (index < 0 || index >= Debug_QueuedOutputCount())
        return {-1, nullptr};
    return {QueuedOutput()[size_t(index)].first, QueuedOutput()[size_t(index)].second.c_str()};
}

void Debug_ClearQueuedOutput() { QueuedOutput().clear(); }

void Debug_RearmBreakpoints() { CallLog_Record("Debug_RearmBreakpoints"); }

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

void Profiler_SetOn(bool on)
{
    if (g_ProfilerOn == on)
        return;
    g_ProfilerOn = on;
    if (s_profilerToggle)
        s_profilerToggle(on);
}

void Profiler_SetToggleHook(ProfilerToggleHook hook) { s_profilerToggle = hook; }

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
