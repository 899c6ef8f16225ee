// The one error reporter. This half formats the text and keeps the error
// flags; the half that adds the script context, throws script exceptions and
// shows the error box lives with script execution (Code_Error.h) and installs
// itself through Error_SetContextReporter. Without it a report writes
// "ERROR!!! :: %s\n" to the "-output" console. Tests record reports through
// Error_SetHook, which takes precedence over both.
#pragma once

void Error_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A ready text, used verbatim.
void Error_ReportText(const char* text);
// The report of a formatted text: the test hook, else the installed context
// reporter, else the log line.
void Error_ReportWithContext(const char* text, bool abort, bool noThrow);

using ErrorHook = void (*)(const char* text);
// Returns the previous hook.
ErrorHook Error_SetHook(ErrorHook hook);

using ErrorContextReporter = void (*)(const char* text, bool abort, bool noThrow);
ErrorContextReporter Error_SetContextReporter(ErrorContextReporter reporter);

// Main-thread error state. Owner Base; other modules write it only through
// the setters below (the reporter and the code runner in Code, the event
// runner, the debugger link, quiet conversions, `error_occurred`, the restart).
// Set when an error is reported while reports are suppressed; cleared by the
// code runner before it runs code.
extern bool g_ErrorPending;
// While set, reports only set g_ErrorPending.
extern bool g_ErrorSuppressed;
// Set by every shown error ("error_occurred").
extern bool g_ErrorOccurred;
// Set once an error has ended the game; later errors show nothing. A restart clears it.
extern bool g_ErrorAborting;
inline void Error_SetPending(bool on) { g_ErrorPending = on; }
inline void Error_SetSuppressed(bool on) { g_ErrorSuppressed = on; }
inline void Error_SetOccurred(bool on) { g_ErrorOccurred = on; }
inline void Error_SetAborting(bool on) { g_ErrorAborting = on; }
// All four back to false.
void Base_ResetState();

// Suppresses reports for the scope (quiet conversions, debugger reads).
class ErrorSuppressScope {
public:
    ErrorSuppressScope() : m_old(g_ErrorSuppressed) { g_ErrorSuppressed = true; }
    ~ErrorSuppressScope() { g_ErrorSuppressed = m_old; }
    ErrorSuppressScope(const ErrorSuppressScope&) = delete;
    ErrorSuppressScope& operator=(const ErrorSuppressScope&) = delete;

private:
    bool m_old;
};
