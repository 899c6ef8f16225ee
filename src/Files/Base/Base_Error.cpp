#include "Files/Base/Base_Error.h"

#include "Files/Base/Base_Console.h"

#include <cstdarg>
#include <cstdio>

bool g_ErrorPending = false;

namespace {
ErrorHook s_hook = nullptr;
}

ErrorHook Error_SetHook(ErrorHook hook)
{
    ErrorHook old = s_hook;
    s_hook = hook;
    return old;
}

void Error_ReportText(const char* text)
{
    if (s_hook) {
        s_hook(text);
        return;
    }
    g_OutputConsole.Output("ERROR!!! :: %s\n", text);
}

void Error_Report(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_ReportText(text);
}
