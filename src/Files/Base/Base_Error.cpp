/*
 * Formats a report and hands it to the first taker: the test hook, the context reporter, or the
 * log console. Suppression is tested before formatting, so a suppressed report costs only a flag.
 */
#include "Files/Base/Base_Error.h"

#include "Files/Base/Base_Console.h"

#include <cstdarg>
#include <cstdio>

bool g_ErrorPending = false;
bool g_ErrorSuppressed = false;
bool g_ErrorOccurred = false;
bool g_ErrorAborting = false;

void Base_ResetState()
{
    g_ErrorPending = g_ErrorSuppressed = g_ErrorOccurred = g_ErrorAborting = false;
}

namespace {
ErrorHook s_hook = nullptr;
ErrorContextReporter s_contextReporter = nullptr;
}  // namespace

ErrorHook Error_SetHook(ErrorHook hook)
{
    ErrorHook old = s_hook;
    s_hook = hook;
    return old;
}

ErrorContextReporter Error_SetContextReporter(ErrorContextReporter reporter)
{
    ErrorContextReporter old = s_contextReporter;
    s_contextReporter = reporter;
    return old;
}

void Error_ReportWithContext(const char* text, bool abort, bool noThrow)
{
    // A hook or reporter takes over the whole report: g_ErrorOccurred is then not set here.
    if (s_hook) {
        s_hook(text);
        return;
    }
    if (s_contextReporter) {
        s_contextReporter(text, abort, noThrow);
        return;
    }
    g_ErrorOccurred = true;
    // Error_Report and Error_ReportText have already returned when reports are suppressed, so this
    // test serves direct callers, for whom the occurred flag is still set.
    if (!g_ErrorSuppressed)
        g_OutputConsole.Output("ERROR!!! :: %s\n", text);
}

void Error_ReportText(const char* text)
{
    if (g_ErrorSuppressed) {
        g_ErrorPending = true;
        return;
    }
    Error_ReportWithContext(text ? text : "", true, false);
}

void Error_Report(const char* format, ...)
{
    if (g_ErrorSuppressed) {
        g_ErrorPending = true;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_ReportWithContext(text, true, false);
}
