// The context half of the error reporter: the event and script context of a
// report, the script exception (ZRQFLException) thrown through native code,
// the error box, warnings and the end of an uncaught exception. Installs
// itself as the base reporter's context reporter (Error_InstallReporter, also
// run at static initialisation). Main thread, except where said.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct TErrStreamConsole;

// Kept by event dispatch: what runs now.
// The event type while the game file is read: no event runs yet.
constexpr int32_t ERROR_CONTEXT_LOAD = -3;
struct ErrorEventContext {
    int32_t eventType = 0;    // -3 loading, -2 room creation code, -1 shader compilation, 100000 timeline moment
    int32_t eventNumber = 0;  // subtype, or the time step of a timeline moment
    int32_t objectIndex = -1; // the timeline index for timeline moments
    int32_t roomIndex = -1;
    const char* shaderName = nullptr;
    int32_t shaderKind = 0;   // 0 vertex, else fragment
    const char* fileName = nullptr;  // the game file being read (loading), not owned
};
// Owner Code (the reporter). Event dispatch (Object), the room change (Run),
// timelines (Room) and draws (Graphics) write it only through the setters,
// tests also through Code_SetErrorEventContext.
extern ErrorEventContext g_ErrorEventContext;
inline void Code_SetErrorEventContext(const ErrorEventContext& context) { g_ErrorEventContext = context; }
inline void Error_SetEventContext(int32_t type, int32_t number, int32_t objectIndex)
{
    g_ErrorEventContext.eventType = type;
    g_ErrorEventContext.eventNumber = number;
    g_ErrorEventContext.objectIndex = objectIndex;
}
inline void Error_SetEventNumber(int32_t number) { g_ErrorEventContext.eventNumber = number; }
inline void Error_SetEventObject(int32_t objectIndex) { g_ErrorEventContext.objectIndex = objectIndex; }

// The running interpreter frame, as the interpreter describes it.
struct ErrorVMFrame {
    const char* name = nullptr;        // the frame's code name
    const char* scriptName = nullptr;  // from the line table; null without code
    int32_t line = 0;
    const char* sourceLine = nullptr;  // text of that source line, or null
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

// What the reporter takes from subsystems above it; each null entry is skipped.
struct ErrorServices {
    bool (*vmFrame)(ErrorVMFrame* out) = nullptr;  // false: no interpreter frame runs
    const char* (*timelineName)(int32_t index) = nullptr;
    void (*clearInput)() = nullptr;
    void (*setPendingRoom)(int32_t room) = nullptr;  // -400 ends the game
    void (*postQuit)() = nullptr;
    void (*shutdown)() = nullptr;
    // The debugger's pause with the box text (connected debugger only).
    void (*debuggerPause)(const char* boxText) = nullptr;
    // JSON text of a value into out; null: the reporter's own writer.
    void (*jsonStringify)(const RValue* value, TErrStreamConsole* out) = nullptr;
};
ErrorServices& Error_Services();

// The type thrown through the native stack; holds the exception struct.
class ZRQFLException {
public:
    explicit ZRQFLException(const RValue& v) { value.InitCopy(v); }
    ZRQFLException(const ZRQFLException& other) { value.InitCopy(other.value); }
    ZRQFLException& operator=(const ZRQFLException&) = delete;
    ~ZRQFLException() { value.FreeValue(); }
    RValue value;
};

// Builds the exception struct into out (raw storage): "message",
// "longMessage", "script", "line", "stacktrace" in that order. Self and
// other are taken for the struct's construction context.
void ZRQFLException_Create(RValue* out, CInstance* self, CInstance* other, const char* message,
                           const char* longMessage, const char* script, int32_t line, const char* const* frames,
                           int32_t frameCount);

void Error_InstallReporter();

// The dialog side of a report, supplied by the input layer and installed at
// start-up (Input_InstallErrorDialog). Until then no box is shown: the
// report is logged and the game goes on, as with no dialog to run.
struct ErrorDialogHooks {
    // The display's preparation for a modal dialog (leaves full screen).
    void (*beforeModal)() = nullptr;
    // The error box with its text (CR LF lines) and "Ignore" when
    // canContinue: 1 abort, 0 ignore, -1 when no dialog could be run.
    int (*show)(const char* boxText, bool canContinue) = nullptr;
};
void Error_SetDialogHooks(const ErrorDialogHooks& hooks);
// The reporter without context (the tail of every report).
void Error_Show(const char* text, bool abort);
// True when the player chose abort.
bool ErrorBox_Run(const char* text, bool canContinue);
// The box text of a report ("\r\n" line ends, tabs as 7 blanks) from the
// memory manager; the caller frees it.
char* ErrorBox_FormatText(const char* text);

// The script's unhandled-exception handler (undefined: none).
// Owner Code; written there, and by tests through Code_SetUnhandledExceptionHandler
// and Code_SetScriptExceptionInFlight.
extern RValue g_UnhandledExceptionHandler;
// Set while a script exception is in flight (cleared before the handler runs).
extern bool g_ScriptExceptionInFlight;
inline void Code_SetUnhandledExceptionHandler(const RValue& handler) { g_UnhandledExceptionHandler = handler; }
inline void Code_SetScriptExceptionInFlight(bool on) { g_ScriptExceptionInFlight = on; }
[[noreturn]] void Exception_Unhandled(const RValue& exception);

struct VMExec;
// The interpreter's reporter: sets the pending flag; while reports are
// suppressed it ends the running code of vm (program counter to the code
// size, call depth 0) and returns; otherwise it reports with context (abort,
// may throw) and, should that return, ends the process with exit code -1.
void VM_Error(VMExec* vm, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Warning_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last shown error's long text ("error_last"); "" before any.
const char* Error_LastText();
void Error_SetLastText(const char* text);
