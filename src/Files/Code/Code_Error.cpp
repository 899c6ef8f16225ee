/*
 * Turns an error message into a full report and decides how the run goes on: as a script
 * exception, as an error box and log line, or as the end of the process. ReportWithContext,
 * registered with the base reporter, adds the current event, the interpreter position and the
 * stack trace, then either throws a ZRQFLException or hands the text to Error_Show. VM_Error
 * enters through that same path, while Exception_Unhandled takes an exception nobody caught,
 * prints it or calls the script's handler, and exits. Calls into higher subsystems go through the
 * function pointers in s_services and s_dialog.
 */
#include "Files/Code/Code_Error.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

ErrorEventContext g_ErrorEventContext;
// Undefined is not callable, so until a handler is set Exception_Unhandled takes its printing
// branches.
RValue g_UnhandledExceptionHandler = RValue::Undefined();
bool g_ScriptExceptionInFlight = false;

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

ErrorServices s_services;
// Constant initialisation puts the null hooks in place before any dynamic initialiser runs, so
// hooks installed by another unit's static initialiser cannot be wiped afterwards.
constinit ErrorDialogHooks s_dialog;
RValue s_lastError = RValue::Undefined();

// The native "toString" of exception structs: the message.
void ZRQFLException_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The native function is reached through the exception's prototype, so self is the exception
    // struct itself and is viewed as a plain object to read its member.
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    const RValue* message = object ? object->FindSlotByName("message") : nullptr;
    result.FreeValue();
    Value_InitString(&result, message ? Value_StringText(message) : "");
}

// "%s (line %d)" for frames with a line, the bare name otherwise.
std::string FrameText(const StackTraceFrame* frame)
{
    const char* name = frame->name ? frame->name : "<unknown>";
    if (frame->line < 0)
        return name;
    // snprintf cuts a longer name to fit, so an overlong frame name loses its tail and the line
    // number rather than overrunning the buffer.
    char text[1100];
    snprintf(text, sizeof text, "%s (line %d)", name, frame->line);
    return text;
}

// The number at the end of a "qfl_Object_..." code name, else 1.
int32_t ActionNumber(const char* scriptName)
{
    if (!scriptName || strncmp(scriptName, "qfl_Object_", 10) != 0)
        return 1;
    const char* end = scriptName + strlen(scriptName);
    const char* digits = end;
    // Walks back from the end over the trailing digits, so a name ending in "_12" gives 12.
    // Without trailing digits the two pointers stay equal and the result is 1.
    while (digits > scriptName && digits[-1] >= '0' && digits[-1] <= '9')
        --digits;
    return digits < end ? atoi(digits) : 1;
}

// Passing null for a "%s" is undefined behaviour, so names that may be missing go through here
// before they are formatted.
const char* OrUnknown(const char* text) { return text ? text : "<undefined>"; }

void ContextText(char* out, size_t size, const char* text, int32_t action)
{
    const ErrorEventContext& c = g_ErrorEventContext;
    // The event type picks the headline. Negative values and 100000 are special contexts; the
    // default branch covers ordinary events, which are named by event and object.
    switch (c.eventType) {
    case ERROR_CONTEXT_LOAD:
        snprintf(out, size, "%sFATAL ERROR loading game file %s\n\n%s\n", "",
                 c.fileName && *c.fileName ? c.fileName : "<unknown>", text);
        break;
    case -2:
        snprintf(out, size, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                 OrUnknown(Code_RoomName(c.roomIndex)), text);
        break;
    case -1:
        snprintf(out, size, "%s%s\n\n\n%s\n",
                 c.shaderKind == 0 ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                   : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ",
                 OrUnknown(c.shaderName), text);
        break;
    // A timeline moment has no object, so objectIndex is looked up as a timeline. Without the
    // timelineName service the name prints as "<undefined>".
    case 100000:
        snprintf(out, size, "%sERROR in action number %d\nat time step%d of time line %s:\n%s", "", action,
                 c.eventNumber,
                 OrUnknown(s_services.timelineName ? s_services.timelineName(c.objectIndex) : nullptr), text);
        break;
    default:
        snprintf(out, size, "%sERROR in action number %d\nof %s for object %s:\n%s", "", action,
                 Code_EventName(c.eventType, c.eventNumber), OrUnknown(Code_ObjectName(c.objectIndex)), text);
        break;
    }
}

// A load error started from a terminal: one line on standard error too, as
// the dialog may not be seen (or the run is headless).
void ReportLoadError(const char* text)
{
    std::string line;
    // Folds the message into one line: each run of line breaks between texts becomes ": ", while
    // leading and trailing breaks vanish. For example "\nbad header\r\n\r\nchunk 3\n" becomes "bad
    // header: chunk 3".
    for (const char* p = text; *p; ++p) {
        if (*p != '\r' && *p != '\n') {
            line += *p;
            continue;
        }
        while (p[1] == '\r' || p[1] == '\n')
            ++p;
        // p now stands on the last break of the run. A following character means more text comes,
        // and a non-empty line means there is something to separate it from.
        if (p[1] && !line.empty())
            line += ": ";
    }
    const char* file = g_ErrorEventContext.fileName;
    std::fprintf(stderr, "quillforge: cannot load game file %s: %s\n", file && *file ? file : "<unknown>",
                 line.c_str());
}

// Builds the short and long texts of a report, then leaves in one of two ways: by throwing a
// ZRQFLException, or by returning normally after Error_Show. Callers must therefore be ready for
// both unless they pass noThrow.
void ReportWithContext(const char* text, bool abort, bool noThrow)
{
    if (g_ErrorEventContext.eventType == ERROR_CONTEXT_LOAD && !g_ErrorSuppressed)
        ReportLoadError(text ? text : "");
    ErrorVMFrame vm;
    // The frame is filled in only when the service exists and reports a running interpreter.
    // Below, vm is read only under vmRuns.
    const bool vmRuns = s_services.vmFrame && s_services.vmFrame(&vm);
    const int32_t action = vmRuns ? ActionNumber(vm.scriptName) : 1;

    std::vector<std::string> frames;
    const char* scriptName = nullptr;
    // Walks from the newest frame back through previous. The first frame with a name supplies the
    // exception's "script"; with no such frame the interpreter's script name is used, then
    // "unknown".
    for (StackTraceFrame* f = StackTrace_Head(); f; f = f->previous) {
        if (!scriptName)
            scriptName = f->name;
        frames.push_back(FrameText(f));
    }
    if (!scriptName)
        scriptName = vmRuns && vm.scriptName ? vm.scriptName : "unknown";

    // A buffer of this size is kept on the heap to spare the stack, which may already be deep when
    // an error is reported. Longer reports are cut by snprintf.
    std::vector<char> context(32768);
    ContextText(context.data(), 32767, text, action);

    TErrStreamConsole longText;
    longText.Append(context.data());
    longText.Append("\n");
    if (vmRuns) {
        // Without a script name there is no line information to print, so the code name alone has
        // to locate the error.
        if (!vm.scriptName)
            longText.Output("at %s\n", OrUnknown(vm.name));
        else
            longText.Output(" at %s (line %d) - %s\n", vm.scriptName, vm.line, vm.sourceLine ? vm.sourceLine : "");
    }

    // Exceptions are thrown on the main thread only, and only when script exceptions are on and
    // the caller allows it. In the other cases the report goes to Error_Show.
    if (!noThrow && g_ScriptExceptionsOn && Thread_IsMain()) {
        // These pointers refer to the strings inside frames, so frames must stay alive and
        // unchanged until the exception struct has been built.
        std::vector<const char*> texts;
        texts.reserve(frames.size());
        for (const std::string& f : frames)
            texts.push_back(f.c_str());
        auto* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
        RValue exception;
        ZRQFLException_Create(&exception, vmRuns ? vm.self : global, vmRuns ? vm.other : global, text,
                              longText.Text(), scriptName, vmRuns ? vm.line : 0, texts.data(),
                              static_cast<int32_t>(texts.size()));
        // The thrown object takes its own copy through InitCopy, so the local value has to be
        // freed before the throw; no statement after the throw would run to do it.
        ZRQFLException thrown(exception);
        exception.FreeValue();
        throw thrown;
    }
    Error_Show(longText.Text(), abort);
}

// JSON of the values an exception can hold; subsystems with a full writer
// install it through the services.
void JsonString(TErrStreamConsole* out, const char* text)
{
    std::string s = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        default:
            if (*p < 0x20) {
                char u[8];
                snprintf(u, sizeof u, "\\u%04x", *p);
                s += u;
            } else {
                s += static_cast<char>(*p);
            }
        }
    }
    s += '"';
    out->Append(s.c_str());
}

void JsonValue(TErrStreamConsole* out, const RValue* v, int depth)
{
    // Bounds the recursion, so a struct or array that contains itself still ends. The outermost
    // value has depth 0, and anything nested at depth 33 or more is written as null.
    if (depth > 32) {
        out->Append("null");
        return;
    }
    switch (v->Kind()) {
    case VALUE_STRING:
        JsonString(out, Value_StringText(v) ? Value_StringText(v) : "");
        return;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
        RValue t;
        JS_ToString(&t, v);
        out->Append(Value_StringText(&t) ? Value_StringText(&t) : "0");
        t.FreeValue();
        return;
    }
    case VALUE_BOOL:
        out->Append(v->AsReal() != 0.0 ? "true" : "false");
        return;
    case VALUE_ARRAY: {
        out->Append("[");
        ValueArray* a = v->arr;
        for (int32_t i = 0; a && i < a->length; ++i) {
            if (i)
                out->Append(",");
            JsonValue(out, a->ItemAt(i), depth + 1);
        }
        out->Append("]");
        return;
    }
    case VALUE_OBJECT: {
        ZRObjectBase* o = v->obj;
        out->Append("{");
        bool first = true;
        // The exception's members in their order, then any others.
        static const char* const kOrder[] = {"message", "longMessage", "script", "line", "stacktrace"};
        std::vector<int32_t> done;
        // Writes one "name":value pair. The comma goes in front of every pair but the first, so
        // unset slots can be skipped without leaving a stray comma.
        auto member = [&](int32_t id, const RValue* slot) {
            if (!slot || slot->Kind() == VALUE_UNSET)
                return;
            if (!first)
                out->Append(",");
            first = false;
            JsonString(out, Variable_GetName(id));
            out->Append(":");
            JsonValue(out, slot, depth + 1);
        };
        for (const char* name : kOrder) {
            const int32_t id = Variable_FindId(name);
            // The object may be any struct, not just an exception, so each preferred name is
            // checked for existence first. Ids written here are remembered in done.
            if (id >= 0 && o && o->FindSlot(id)) {
                member(id, o->FindSlot(id));
                done.push_back(id);
            }
        }
        if (o && o->varMap)
            for (int32_t b = 0; b < o->varMap->bucketCount; ++b) {
                const VariableMapBucket& bucket = o->varMap->buckets[b];
                // A zero hash marks an empty bucket.
                if (bucket.hash == 0)
                    continue;
                // Members already written in the fixed order are left out here; otherwise their
                // keys would appear twice in the JSON object.
                bool seen = false;
                for (int32_t d : done)
                    seen = seen || d == bucket.key;
                if (!seen)
                    member(bucket.key, bucket.slot);
            }
        out->Append("}");
        return;
    }
    // Undefined and other kinds without a JSON form become null, which keeps the surrounding array
    // or object valid.
    default:
        out->Append("null");
        return;
    }
}

}  // namespace

// Hands out the live table, so subsystems fill in their own entries in place and later reports see
// the change at once.
ErrorServices& Error_Services() { return s_services; }

// Replaces both hooks together: an entry left null in the new set clears the earlier one.
void Error_SetDialogHooks(const ErrorDialogHooks& hooks) { s_dialog = hooks; }

void Error_InstallReporter() { Error_SetContextReporter(ReportWithContext); }

namespace {
// The comma expression exists for its side effect: initialising this constant registers the
// reporter before main begins.
const bool s_installed = (Error_InstallReporter(), true);
}

const char* Error_LastText()
{
    const char* text = Value_StringText(&s_lastError);
    return text ? text : "";
}

// The new string is built before the lock and the old one released after it, so the mutex covers
// nothing but the exchange of the two records. Null is stored as "".
void Error_SetLastText(const char* text)
{
    RValue fresh;
    Value_InitString(&fresh, text ? text : "");
    Mem_MutexEnter();
    RValue old = s_lastError;
    // Ownership passes with the bits: fresh must not be freed here, and old now holds the sole
    // claim to the former text.
    s_lastError = fresh;  // bit copy: the record moves over
    Mem_MutexLeave();
    old.FreeValue();
}

void ZRQFLException_Create(RValue* out, CInstance* self, CInstance* other, const char* message,
                           const char* longMessage, const char* script, int32_t line, const char* const* frames,
                           int32_t frameCount)
{
    (void)self;
    (void)other;
    ZRObjectBase* object = Value_MakeStruct(out);
    object->className = "ZRQFLException";
    // The "toString" function sits on a prototype rather than on the struct, so it stays out of
    // the struct's own members and out of the JSON written from them.
    ZRObjectBase* proto = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    proto->className = "[[ZRQFLException]]";
    proto->getHook = JS_DefaultGet;
    proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    proto->SetObjectByName("toString", Function_CreateNative(ZRQFLException_ToString, 0, false), kMemberFlags);
    object->protoObject = proto;

    object->SetStringByName("message", message ? message : "", kMemberFlags);
    object->SetStringByName("longMessage", longMessage ? longMessage : "", kMemberFlags);
    object->SetStringByName("script", script ? script : "unknown", kMemberFlags);
    object->SetRealByName("line", line, kMemberFlags);
    // The slot is fetched by name, cleared and turned into an array in place. The remaining
    // members are set by typed helpers that take the flags directly, whereas here the flags are
    // set by hand.
    RValue* trace = object->SlotByName("stacktrace");
    trace->FreeValue();
    Value_MakeArray(trace);
    trace->flags = kMemberFlags;
    for (int32_t i = 0; i < frameCount; ++i) {
        RValue* element = Value_ArrayForWrite(trace, i);
        // An element that cannot be obtained for writing is skipped, so the trace may lack an
        // entry but the exception is still built.
        if (element) {
            element->FreeValue();
            Value_InitString(element, frames[i] ? frames[i] : "");
        }
    }
}

// Shows, logs and records an error, and on abort asks the game to end. It returns in both cases:
// the quit is only requested here, through the pending room and postQuit.
void Error_Show(const char* text, bool abort)
{
    // Once an abort is under way further reports are dropped, so errors raised while the game
    // winds down open no more boxes and leave the first last-error text in place.
    if (g_ErrorAborting)
        return;
    if (text == nullptr)
        text = "";
    if (g_GameOptionFlags & GAME_OPTION_ERRORS_ABORT)
        abort = true;
    if (!g_Headless) {
        if (s_dialog.beforeModal)
            s_dialog.beforeModal();
        if (g_ErrorBoxesEnabled) {
            // Continuing is offered only while abort is not already decided. The player's choice
            // can turn abort on but never off: with abort true on entry, the result of the box is
            // ignored.
            const bool chosen = ErrorBox_Run(text, !abort);
            if (!abort)
                abort = chosen;
        }
    }
    if (s_services.clearInput)
        s_services.clearInput();
    // The text is recorded even when reports are suppressed; suppression here silences just the
    // console line.
    Error_SetLastText(text);
    if (!g_ErrorSuppressed)
        g_OutputConsole.Output("ERROR!!! :: %s\n", text);
    Error_SetOccurred(true);
    if (abort) {
        if (s_services.setPendingRoom)
            s_services.setPendingRoom(-400);
        Error_SetAborting(true);
        if (s_services.postQuit)
            s_services.postQuit();
    }
}

char* ErrorBox_FormatText(const char* text)
{
    if (!text)
        text = "";
    const size_t length = strlen(text);
    // A tab grows to 7 bytes: the budget covers texts of tabs too.
    const size_t size = length * 7 + 256;
    char* box = static_cast<char*>(MEM_ALLOC(size));
    if (!box)
        return nullptr;
    size_t n = static_cast<size_t>(snprintf(box, size, "\r\n%s\r\n", "___________________________________________"));
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            // Two different break characters in a row, CR LF or LF CR, count as one break. Two
            // equal ones, such as "\n\n", stay two breaks and keep the blank line.
            if ((p[1] == '\r' || p[1] == '\n') && p[1] != p[0])
                ++p;
            box[n++] = '\r';
            box[n++] = '\n';
        } else if (*p == '\t') {
            memset(box + n, ' ', 7);
            n += 7;
        } else {
            box[n++] = *p;
        }
    }
    box[n] = '\0';
    return box;
}

bool ErrorBox_Run(const char* text, bool canContinue)
{
    char* box = ErrorBox_FormatText(text);
    // Without memory for the text no question can be asked, so the answer is abort.
    if (!box)
        return true;
    bool abort;
    // A connected debugger takes the place of the dialog: it gets the text and the game is not
    // aborted.
    if (Debug_IsConnected()) {
        if (s_services.debuggerPause)
            s_services.debuggerPause(box);
        abort = false;
    } else {
        // Only an answer of 1 aborts. A missing hook, an ignore (0) or a dialog that could not run
        // (-1) lets the game continue.
        abort = s_dialog.show && s_dialog.show(box, canContinue) == 1;
    }
    MEM_FREE(box);
    return abort;
}

// Reports an exception that nothing caught, by handler, JSON or error text in that order of
// preference, then shuts down and exits. The exit code is 1 unless the script's handler supplies
// another.
void Exception_Unhandled(const RValue& exception)
{
    int code = 1;
    if (Value_IsCallable(&g_UnhandledExceptionHandler)) {
        g_ScriptExceptionInFlight = false;
        auto* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
        RValue result;
        // Preset so that a handler which throws before giving a result still leaves a usable exit
        // code of 1.
        result.FromReal(1.0);
        RValue argument;
        argument.InitCopy(exception);
        RValue* args[1] = {&argument};
        try {
            Function_CallValue(global, global, result, 1, g_UnhandledExceptionHandler, args);
        } catch (const ZRQFLException&) {
            // A handler that fails itself ends the run with the default code.
        }
        // The handler has taken over reporting, so errors raised from here on, for instance during
        // shutdown, are kept quiet.
        Error_SetSuppressed(true);
        code = Value_ToInt32(&result);
        result.FreeValue();
        argument.FreeValue();
    } else if (g_JsonErrors) {
        TErrStreamConsole json;
        if (s_services.jsonStringify)
            s_services.jsonStringify(&exception, &json);
        else
            JsonValue(&json, &exception, 0);
        fprintf(stderr, "FATAL ERROR:\n%s\n", json.Text());
        fflush(stderr);
    } else {
        TErrStreamConsole text;
        ZRObjectBase* object = exception.Kind() == VALUE_OBJECT ? exception.obj : nullptr;
        // The class name set by ZRQFLException_Create tells a built exception from any other value
        // a script may throw. Those other values are printed through their string conversion
        // below.
        if (object && object->className && strcmp(object->className, "ZRQFLException") == 0) {
            const std::string hashes(92, '#');
            const RValue* longMessage = object->FindSlotByName("longMessage");
            text.Output("%s\n", hashes.c_str());
            text.Append(longMessage && Value_StringText(longMessage) ? Value_StringText(longMessage) : "");
            text.Output("\n%s\n", hashes.c_str());
            const RValue* trace = object->FindSlotByName("stacktrace");
            if (trace && trace->Kind() == VALUE_ARRAY && trace->arr)
                for (int32_t i = 0; i < trace->arr->length; ++i) {
                    const char* frame = Value_StringText(trace->arr->ItemAt(i));
                    text.Append(frame ? frame : "");
                    text.Append("\n");
                }
        } else {
            RValue t;
            JS_ToString(&t, &exception);
            text.Append(Value_StringText(&t) ? Value_StringText(&t) : "");
            text.Append("\n");
            t.FreeValue();
        }
        // By now Error_Show may already be aborting from an earlier error, in which case it
        // returns at once and the process still exits below.
        Error_Show(text.Text(), true);
    }
    // An exception raised by the shutdown itself comes back here: the
    // process then ends without a second shutdown.
    static bool s_shuttingDown = false;
    if (s_services.shutdown && !s_shuttingDown) {
        s_shuttingDown = true;
        s_services.shutdown();
    }
    fflush(stdout);
    std::exit(code);
}

void VM_Error(VMExec* vm, const char* format, ...)
{
    // Set before the report, because the report may leave by exception and the flag must be up on
    // every way out.
    Error_SetPending(true);
    if (g_ErrorSuppressed) {
        // Without a vm there is no code to stop, so the call simply returns with the pending flag
        // set.
        if (vm) {
            vm->pc = vm->codeSize;
            vm->callDepth = 0;
            vm->endedByError = true;
        }
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    // The argument list is closed before reporting, since a throw from the report would skip
    // anything placed after it.
    va_end(args);
    Error_ReportWithContext(text, true, false);
    fflush(stdout);
    std::exit(-1);
}

void Warning_Report(const char* format, ...)
{
    const StackTraceFrame* head = StackTrace_Head();
    const char* name = head ? head->name : "<unknown>";
    const int32_t line = head ? head->line + 1 : 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // In this mode a warning is raised as an error with its bare text; the name and line gathered
    // above are used only for the console form.
    if (g_ErrorOnWarning) {
        Error_ReportText(text);
        return;
    }
    g_OutputConsole.Output("Warning! - %s(%d) : %s\n", name ? name : "<unknown>", line, text);
}
