#include "Files/Debug/Debug_Main.h"

#include "Files/Base/Base_CallLog.h"
#include "Shim/Kernel/Kernel.h"

#include <string>
#include <utility>
#include <vector>

bool g_ProfilerOn = false;
DebugStepRequest g_DebugStep;
bool g_DebugPauseRequest = false;
bool g_DebugInterpreterPoll = true;

namespace {
bool s_connected = false;
bool s_waitRequested = false;
DebugPollRoutine s_poll = nullptr;
ProfilerToggleHook s_profilerToggle = nullptr;
DebugWaitRoutine s_wait = nullptr;
int64_t s_lastPollMicros = 0;
bool s_profilerPaused = false;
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

int64_t Debug_NowMicros()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 0;
    const int64_t f = frequency.QuadPart;
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

int64_t Debug_LastPollMicros() { return s_lastPollMicros; }

bool Debug_NetworkUpdate()
{
    s_lastPollMicros = Debug_NowMicros();
    if (!s_poll)
        return false;
    s_poll();
    return true;
}

DebugWaitRoutine Debug_SetWaitRoutine(DebugWaitRoutine routine)
{
    DebugWaitRoutine old = s_wait;
    s_wait = routine;
    return old;
}

void Debug_WaitWhilePaused()
{
    if (s_wait)
        s_wait();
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

void Profiler_SetPaused(bool paused) { s_profilerPaused = paused; }
bool Profiler_IsPaused() { return s_profilerPaused; }
