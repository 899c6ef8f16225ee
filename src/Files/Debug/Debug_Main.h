// The debugger link and profiler state that script execution reads.
// Main thread only.
#pragma once

#include <cstdint>

// True while an IDE debugger is connected.
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);

// The request to hold the game before its global initialisers until a
// debugger has connected; the debugger link withdraws it.
bool Debug_WaitRequested();
void Debug_SetWaitRequest(bool wait);

// One poll of the debugger link; records the poll time. The link installs
// its poll routine when it starts; false when there is none, so nothing can
// connect.
using DebugPollRoutine = void (*)();
// Returns the previous routine; null removes it.
DebugPollRoutine Debug_SetPollRoutine(DebugPollRoutine routine);
bool Debug_NetworkUpdate();

// ---- What the interpreter's debug loop reads ----
// The step request of the debugger: mode -1 none, 0 into, 1 over, 2 out;
// with the debug key, line, self and call depth where it was made.
struct DebugStepRequest {
    int32_t mode = -1;
    const char* debugKey = nullptr;
    int32_t line = -1;
    const void* self = nullptr;
    int32_t depth = 0;
};
extern DebugStepRequest g_DebugStep;
// Set by the debugger to hold the runner at the next instruction.
extern bool g_DebugPauseRequest;
// On while the runner has not received its quit message.
extern bool g_DebugInterpreterPoll;
// Microseconds of the performance counter at the last poll (Debug_NetworkUpdate).
int64_t Debug_LastPollMicros();
// The performance counter in microseconds (the clock the poll time uses).
int64_t Debug_NowMicros();
// The pause loop while the debugger holds the runner; returns when it
// resumes. Without a link (no routine installed) it returns at once.
using DebugWaitRoutine = void (*)();
DebugWaitRoutine Debug_SetWaitRoutine(DebugWaitRoutine routine);
void Debug_WaitWhilePaused();

// Text for the debugger's output window, with its kind (2: room switches).
// Kept in order until a debugger link takes them (tests read them).
void Debug_QueueOutput(int32_t kind, const char* text);
struct DebugQueuedOutput {
    int32_t kind;
    const char* text;  // the queue's copy
};
int32_t Debug_QueuedOutputCount();
DebugQueuedOutput Debug_QueuedOutput(int32_t index);
void Debug_ClearQueuedOutput();
// The breakpoints set again after a restart (recorded until the link exists).
void Debug_RearmBreakpoints();

// Profiling-on flag; sections are opened only while it is set. Written
// through Profiler_SetOn.
extern bool g_ProfilerOn;
void Profiler_SetOn(bool on);
// Called by Profiler_SetOn after the flag changed (not when it is set to
// what it was). The graphics layer installs one at its init that makes the
// draws' cached view stale, since their quick paths skip the sections.
// Default: nothing (nothing is cached before graphics start).
using ProfilerToggleHook = void (*)(bool on);
void Profiler_SetToggleHook(ProfilerToggleHook hook);
// Opens a section (category 0 built-ins, 1 scripts and code runs with the
// code index as id, 6 collision and pacing) when profiling is on.
void Profiler_Begin(int32_t category, int32_t id);
// Closes the innermost open section.
void Profiler_End();
// Held while a breakpoint stops the runner.
void Profiler_SetPaused(bool paused);
bool Profiler_IsPaused();
// Sections open now (tests, the frame's balance check).
int32_t Profiler_OpenSections();

// Opens a section for the scope when profiling is on; closes it also when a
// script error unwinds.
class ProfilerScope {
public:
    ProfilerScope(int32_t category, int32_t id) : m_open(g_ProfilerOn)
    {
        if (m_open)
            Profiler_Begin(category, id);
    }
    ~ProfilerScope()
    {
        if (m_open)
            Profiler_End();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_open;
};
