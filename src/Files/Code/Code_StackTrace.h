// The chain of stack-trace frames: one frame on the machine stack of every
// native-compiled function, newest first. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct StackTraceFrame {
    StackTraceFrame* previous;  // the caller's frame
    const char* name;           // constant name of the function
    int32_t line;               // updated by the function as it runs
};

// Owner Code; written there, and by tests through Code_SetStackTraceHead.
extern StackTraceFrame* StackTraceHead;
inline void Code_SetStackTraceHead(StackTraceFrame* head) { StackTraceHead = head; }
// The head the error texts read: the one the compiled game's link record
// names, else StackTraceHead.
StackTraceFrame* StackTrace_Head();

inline StackTraceFrame* StackTrace_Push(StackTraceFrame* frame, const char* name, int32_t line)
{
    frame->name = name;
    frame->line = line;
    frame->previous = StackTraceHead;
    StackTraceHead = frame;
    return frame;
}

inline void StackTrace_Pop(StackTraceFrame* frame) { StackTraceHead = frame->previous; }

// The call-stack text of a frame: its name, or "name:line+1" for a line of
// 0 or more (what debug_get_callstack and the crash report list); size > 0.
void StackTrace_FrameText(const StackTraceFrame* frame, char* out, size_t size);

// Pushes for the scope, pops also when an exception unwinds.
class StackTraceScope {
public:
    StackTraceScope(const char* name, int32_t line) { StackTrace_Push(&m_frame, name, line); }
    ~StackTraceScope() { StackTrace_Pop(&m_frame); }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;
    StackTraceFrame* Frame() { return &m_frame; }

private:
    StackTraceFrame m_frame;
};
