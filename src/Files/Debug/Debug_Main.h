// The debugger link and profiler state that script execution reads.
// Main thread only.
#pragma once

#include <cstdint>

// True while an IDE debugger is connected.
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);

// The request to hold the game before its global initialisers until a
// debugger has connected and sent its breakpoints; the debugger link
// withdraws it, and sets the breakpoints flag at its first breakpoint
// command (it stays set for the run).
bool Debug_WaitRequested();
void Debug_SetWaitRequest(bool wait);
bool Debug_BreakpointsReceived();
void Debug_SetBreakpointsReceived(bool received);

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
// Owner Debug; other modules write them only through Debug_SetStep,
// Debug_SetStepMode and Debug_SetPauseRequest (the debugger link, the
// interpreter's debug loop and evaluations).
extern DebugStepRequest g_DebugStep;
// Set by the debugger to hold the runner at the next instruction.
extern bool g_DebugPauseRequest;
inline void Debug_SetStep(const DebugStepRequest& step) { g_DebugStep = step; }
inline void Debug_SetStepMode(int32_t mode) { g_DebugStep.mode = mode; }
inline void Debug_SetPauseRequest(bool on) { g_DebugPauseRequest = on; }
// On while the runner has not received its quit message.
// Owner Debug; other modules write it only through Debug_SetInterpreterPoll
// (the debugger's evaluations).
extern bool g_DebugInterpreterPoll;
inline void Debug_SetInterpreterPoll(bool on) { g_DebugInterpreterPoll = on; }
// Microseconds of the performance counter at the last poll (Debug_NetworkUpdate).
int64_t Debug_LastPollMicros();
// The performance counter in microseconds (the clock the poll time uses).
int64_t Debug_NowMicros();
// The pause loop while the debugger holds the runner; returns when it
// resumes. Without a link (no routine installed) it returns at once.
using DebugWaitRoutine = void (*)();
DebugWaitRoutine Debug_SetWaitRoutine(DebugWaitRoutine routine);
void Debug_WaitWhilePaused();

// Text for the debugger's output window, with its kind (1 debug texts,
// 2 room switches and saves, 4 surfaces). Kept in order, at most 511
// characters each, until the debugger's status reply takes them; once 4096
// wait, further ones are dropped and the overflow flag is set. Without a
// link nothing takes them.
constexpr int32_t DEBUG_OUTPUT_QUEUE_LIMIT = 4096;
constexpr int32_t DEBUG_OUTPUT_TEXT_LIMIT = 511;
void Debug_QueueOutput(int32_t kind, const char* text);
bool Debug_QueueOverflowed();
struct DebugQueuedOutput {
    int32_t kind;
    const char* text;  // the queue's copy
};
int32_t Debug_QueuedOutputCount();
DebugQueuedOutput Debug_QueuedOutput(int32_t index);
// Empties the queue and clears the overflow flag (the status reply).
void Debug_ClearQueuedOutput();
// Console capture for the debugger: off unless the link switches it on;
// then each console text is appended with its NUL when it leaves the used
// length at most 32766, else dropped whole.
void Debug_SetConsoleCapture(bool on);
bool Debug_ConsoleCaptureOn();
void Debug_AppendConsoleText(const char* text);
// The captured bytes (texts with their NULs) and their length.
const char* Debug_CapturedConsoleText(int32_t* length);
void Debug_ClearCapturedConsoleText();
// After a room change: the link arms the breakpoints again once when a
// restart asked for it (its installed routine; none: nothing).
using DebugRearmRoutine = void (*)();
DebugRearmRoutine Debug_SetRearmRoutine(DebugRearmRoutine routine);
void Debug_RearmBreakpoints();

// The profiler's brackets and flags (callers of this header have always
// found them here).
#include "Files/Debug/Debug_Profiler.h"
