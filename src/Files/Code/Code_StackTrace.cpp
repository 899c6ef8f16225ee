#include "Files/Code/Code_StackTrace.h"

#include <cstdio>

StackTraceFrame* StackTraceHead = nullptr;

void StackTrace_FrameText(const StackTraceFrame* frame, char* out, size_t size)
{
    const char* name = frame && frame->name ? frame->name : "";
    if (!frame || frame->line < 0)
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "%s:%d", name, frame->line + 1);
}
