// The one error reporter. Until script execution exists it formats the text,
// writes "ERROR!!! :: %s\n" to the "-output" console and hands the text to
// an optional hook (tests record reports through it).
#pragma once

void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error_ReportText(const char* text);

using ErrorHook = void (*)(const char* text);
// Returns the previous hook.
ErrorHook Error_SetHook(ErrorHook hook);

// Set when an error is reported while reports are suppressed; cleared by the
// code runner before it runs code.
extern bool g_ErrorPending;
