// Debug output built-ins, the debug overlay's switches and debug_event, the
// one command built-in behind the runner's diagnostic switches and reports.
// Main thread only.
#include "Files/Function/Function_MiscInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_InfoStruct.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Function/Function_String.h"
#include "Files/Graphics/Graphics_Slots.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Input/Input_ErrorDialog.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process_Memory.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Given to each member that the commands below add to the result struct.
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
constexpr uint32_t kOverlayOpenFps = DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_FPS_WINDOW;
constexpr uint32_t kOverlayOpenLog = DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_LOG_WINDOW;
// Characters per piece when DebugMessage_Print splits a long text.
constexpr int32_t kPiece = 1023;

void QueueForDebugger(const char* text)
{
    // The header's first byte switches debugger output off.
    if (!g_GameHeader.debugOff)
        Debug_QueueOutput(1, text);
}

// Undefined counts as not given, so a caller can skip an argument and still pass a later one.
bool Given(int argc, RValue* args, int i) { return argc > i && (args[i].kind & KIND_MASK) != VALUE_UNDEFINED; }

// The format of argument 0 with n texts in place of its placeholders.
void PrintFormatted(const char* format, const char* const* texts, int32_t n)
{
    // A null result from the formatter is printed as an empty line.
    char* formatted = Text_FormatPlaceholders(format, texts, n, true);
    RValue text;
    Value_InitString(&text, formatted ? formatted : "");
    MemoryManager_Free(formatted);
    DebugMessage_Print(&text);
    text.FreeValue();
}

// ---- debug_event ----

struct CommandContext {
    // The struct debug_event returns; commands add their figures to it as members.
    ZRObjectBase* result;
    // Holds back the console lines of the commands that look at it; their members are set all the
    // same.
    bool quiet;
};

// Callback for MemoryManager_ReportStats, with the result struct passed through user. Members are
// signed, so a value of 2^63 or more would show as negative.
void AddMemoryMember(void* user, const char* name, uint64_t value)
{
    static_cast<ZRObjectBase*>(user)->SetInt64ByName(name, static_cast<int64_t>(value), kMemberFlags);
}

struct CountRow {
    const char* prefix;  // member names: prefix + "Count", "MaxIndex", "ArrayAllocatedSize"
    const char* line;    // null: the count only, printed with the totals below
    int32_t count, highest, size;
};

// Prefix "list" gives listCount, listMaxIndex and listArrayAllocatedSize. A row without a line has
// no index or size to report and stops after the count.
void SetCountMembers(ZRObjectBase* result, const CountRow& row)
{
    // The longest name, vertexBufferArrayAllocatedSize, has 30 characters, and snprintf would cut
    // a longer one rather than overrun.
    char name[64];
    std::snprintf(name, sizeof name, "%sCount", row.prefix);
    result->SetIntByName(name, row.count, kMemberFlags);
    if (!row.line)
        return;
    std::snprintf(name, sizeof name, "%sMaxIndex", row.prefix);
    result->SetIntByName(name, row.highest, kMemberFlags);
    std::snprintf(name, sizeof name, "%sArrayAllocatedSize", row.prefix);
    result->SetIntByName(name, row.size, kMemberFlags);
}

// Turns a data structure pool into a row: CountLive returns the count and fills in the highest
// index and the size through the pointers.
template <typename T>
CountRow PoolRow(const char* prefix, const char* line, const DsPool<T>& pool)
{
    CountRow row{prefix, line, 0, -1, 0};
    row.count = pool.CountLive(&row.highest, &row.size);
    return row;
}

// Gathers every count into one table, then walks it once to set the members and print the detailed
// lines. The count-only kinds are printed afterwards, and the instance count comes last.
void ResourceCounts(const CommandContext& c)
{
    tagIConsole& out = g_DebugOutputConsole;
    if (!c.quiet)
        out.Output("Resource Counts\n");
    // These five report through output pointers, so their rows are filled before the table is
    // built from copies of them.
    CountRow grid{"mpGrid", "MPGrids : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0};
    grid.count = MPGrid_GetStats(&grid.highest, &grid.size);
    CountRow buffers{"buffer", "Buffers : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0};
    buffers.count = Buffer_CountLive(&buffers.highest, &buffers.size);
    CountRow vertexBuffers{"vertexBuffer", "VertexBuffers : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0};
    vertexBuffers.count = VertexBuffer_CountLive(&vertexBuffers.highest, &vertexBuffers.size);
    CountRow systems{"partSystem", "Particle Systems : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0};
    // Unlike the calls above, the particle ones deliver the count through a pointer too.
    ParticleSystem_CountLive(&systems.count, &systems.highest, &systems.size);
    CountRow types{"partType", "Particle Types : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0};
    ParticleType_CountLive(&types.count, &types.highest, &types.size);
    // Subsystems without a live count yet report their starting values.
    const CountRow rows[] = {
        PoolRow("list", "DS Lists: %d (Max Index %d Allocated Size %d)\n", DsListPool),
        PoolRow("map", "DS Maps: %d (Max Index %d Allocated Size %d)\n", DsMapPool),
        PoolRow("queue", "DS Queues: %d (Max Index %d Allocated Size %d)\n", DsQueuePool),
        PoolRow("grid", "DS Grids: %d (Max Index %d Allocated Size %d)\n", DsGridPool),
        PoolRow("priority", "DS Priority: %d (Max Index %d Allocated Size %d)\n", DsPriorityPool),
        PoolRow("stack", "DS Stacks: %d (Max Index %d Allocated Size %d)\n", DsStackPool),
        grid,
        buffers,
        vertexBuffers,
        {"surface", nullptr, GR_Surface_Count(), 0, 0},
        {"audioEmitter", "Audio Emitters : %d (Max Index %d Allocated Size %d)\n", 0, -1, 0},
        systems,
        {"partEmitter", nullptr, ParticleEmitter_LiveCount(), 0, 0},
        types,
        {"timeSource", nullptr, TimeSource_GetCount(), 0, 0},
        {"sprite", nullptr, Sprite_GetCount(), 0, 0},
        {"path", nullptr, Path_Count(), 0, 0},
        {"font", nullptr, 0, 0, 0},
        {"room", nullptr, Room_GetCount(), 0, 0},
        {"timeline", nullptr, Timeline_GetCount(), 0, 0},
    };
    // The members are set even when quiet; only the printing depends on it.
    for (const CountRow& row : rows) {
        SetCountMembers(c.result, row);
        if (row.line && !c.quiet)
            out.Output(row.line, row.count, row.highest, row.size);
    }
    if (!c.quiet) {
        // Rows 9, 12 and 14 on: the count-only kinds, in their order.
        static const struct {
            // Position in rows above. Inserting or moving a row there shifts these numbers, and a
            // total would then print another kind's count.
            int32_t row;
            const char* line;
        } kTotals[] = {{9, "Surfaces: %d\n"},  {12, "Particle Emitters: %d\n"}, {14, "Time Sources: %d\n"},
                       {15, "Sprites: %d\n"},  {16, "Paths: %d\n"},             {17, "Fonts: %d\n"},
                       {18, "Rooms: %d\n"},    {19, "Timelines: %d\n"}};
        for (const auto& t : kTotals)
            out.Output(t.line, rows[t.row].count);
    }
    // Outside a room the struct has no instanceCount member at all, rather than a 0.
    if (g_pCurrentRoom) {
        const int32_t instances = g_pCurrentRoom->active.count;
        c.result->SetIntByName("instanceCount", instances, kMemberFlags);
        if (!c.quiet)
            out.Output("Instances: %d\n", instances);
    }
}

// Takes no context, so it prints whether or not the caller asked for quiet, and adds no members.
void DumpInstances()
{
    if (!g_pCurrentRoom)
        return;
    int32_t n = 0;
    // n is the position in the room's active list, counted from 0, not the instance's id.
    for (CInstance* instance = g_pCurrentRoom->active.head; instance; instance = instance->m_pNext, ++n) {
        // The object index is checked first, so a name is asked for only when the object exists.
        if (Object_Exists(instance->i_objectindex))
            g_DebugOutputConsole.Output("Instance %d of type %s\n", n, Object_GetName(instance->i_objectindex));
        else
            g_DebugOutputConsole.Output("Instance %d of unknown type \n", n);
    }
}

void UsedMemory(const CommandContext& c)
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    const bool ok = K32GetProcessMemoryInfo(nullptr, &counters, sizeof counters);
    // A failed query gives -1, which cannot be mistaken for a real size.
    c.result->SetInt64ByName("usedMem", ok ? static_cast<int64_t>(counters.PrivateUsage) : -1, kMemberFlags);
}

// The tearing switch acts only on a change: that needs a new swap chain.
void Tearing(bool allow)
{
    // Asking for the state already in force does nothing.
    if (g_WinAllowTearing != allow)
        GR_Display_DebugEvent(allow ? "WinAllowTearingOn" : "WinAllowTearingOff");
}

void CrashNow()
{
    // Exercises the crash report path: a fault the signal handler catches.
    std::raise(SIGSEGV);
}

using CommandRoutine = void (*)(const CommandContext&);

struct Command {
    const char* name;
    // May be shorter than name: DumpMemory compares 6, so any command starting with "DumpMe" runs
    // it. Text after the first n characters is ignored, while a command shorter than n fails at
    // its terminator. The comparison is case-sensitive.
    size_t n;  // characters compared
    CommandRoutine run;
};

// First match wins; each compares only the first n characters.
const Command kCommands[] = {
    {"DumpMemory", 6, [](const CommandContext& c) { MemoryManager_ReportStats(AddMemoryMember, c.result, c.quiet); }},
    {"CrashNow", 8, [](const CommandContext&) { CrashNow(); }},
    {"gg_callback", 11, [](const CommandContext&) {}},
    {"glDebug", 7, [](const CommandContext&) {}},
    {"VMTraceOn", 9, [](const CommandContext&) { Code_SetVMTrace(true); }},
    {"VMTraceOff", 10, [](const CommandContext&) { Code_SetVMTrace(false); }},
    {"VMBadRefsIgnore", 15, [](const CommandContext&) { Code_SetVMBadRefsIgnore(true); }},
    {"VMBadRefsCrash", 14, [](const CommandContext&) { Code_SetVMBadRefsIgnore(false); }},
    {"MultithreadGCOn", 15, [](const CommandContext&) { GC_SetMultithreadedRequested(true); }},
    {"MultithreadGCOff", 15, [](const CommandContext&) { GC_SetMultithreadedRequested(false); }},
    {"OutputDebugOn", 13, [](const CommandContext&) { Console_SetOutputDebugString(true); }},
    {"OutputDebugOff", 14, [](const CommandContext&) { Console_SetOutputDebugString(false); }},
    {"BreakOnError", 12, [](const CommandContext&) { ErrorDialog_SetBreakOnError(true); }},
    {"ErrorOnWarning", 12, [](const CommandContext&) { Code_SetErrorOnWarning(true); }},
    {"DebugActivation", 15, [](const CommandContext&) { GR_Display_DebugEvent("DebugActivation"); }},
    {"ResourceCounts", 14, ResourceCounts},
    {"DumpInstances", 10, [](const CommandContext&) { DumpInstances(); }},
    {"GetUsedMem", 10, UsedMemory},
    {"WinAllowTearingOn", 17, [](const CommandContext&) { Tearing(true); }},
    {"WinAllowTearingOff", 18, [](const CommandContext&) { Tearing(false); }},
    {"WinPresentRestartOn", 19, [](const CommandContext&) { GR_Display_DebugEvent("WinPresentRestartOn"); }},
    {"WinPresentRestartOff", 20, [](const CommandContext&) { GR_Display_DebugEvent("WinPresentRestartOff"); }},
    {"WinPresentDoNotWaitOn", 21, [](const CommandContext&) { GR_Display_DebugEvent("WinPresentDoNotWaitOn"); }},
    {"WinPresentDoNotWaitOff", 21, [](const CommandContext&) { GR_Display_DebugEvent("WinPresentDoNotWaitOff"); }},
};

}  // namespace

// Writes one value as a line to the output console and then queues the same text for the debugger.
// Strings are used in place, other kinds are converted into a buffer that must live until both
// outputs are done.
void DebugMessage_Print(const RValue* value)
{
    TextCursor converted;
    const char* text;
    if (value->kind == VALUE_STRING) {
        text = Value_StringText(value);
        if (!text)
            text = "";
    } else {
        converted.start = static_cast<char*>(MemoryManager_Alloc(256, __FILE__, __LINE__, false));
        converted.pos = converted.start;
        // Capacity follows the allocation: with no buffer it is 0, so the cursor does not claim
        // room it lacks.
        converted.capacity = converted.start ? 256 : 0;
        if (converted.start)
            *converted.start = '\0';
        Value_AppendText(&converted, value);
        text = converted.Text();
    }
    const size_t length = std::strlen(text);
    // Up to 1024 characters go out in a single call.
    if (length <= 1024) {
        g_OutputConsole.Output("%s\n", text);
    } else {
        // Dividing length - 1 keeps the last piece from being empty. Length 2046 gives 1 full
        // piece and a tail of 1023; length 2047 gives 2 full pieces and a tail of 1.
        const size_t pieces = (length - 1) / kPiece;
        for (size_t i = 0; i < pieces; ++i)
            g_OutputConsole.Output("%.*s", kPiece, text + i * kPiece);
        // Only the tail ends the line, so the pieces read as one message.
        g_OutputConsole.Output("%s\n", text + pieces * kPiece);
    }
    // The debugger gets the text whole, not in pieces.
    QueueForDebugger(text);
    // Comes last because text points into this buffer when the value was converted.
    converted.Free();
}

void F_show_debug_message(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    if (argc < 1)
        return;
    // With nothing to fill in, the value is printed as it stands: a lone string keeps its
    // placeholders. When the first argument is not a string, any further arguments are ignored.
    if ((args[0].kind & KIND_MASK) != VALUE_STRING || argc < 2) {
        DebugMessage_Print(&args[0]);
        return;
    }
    // Calls with up to 16 texts need no allocation; a format with 17 texts goes to the heap.
    constexpr int kInline = 16;
    const char* inlineTexts[kInline];
    const int32_t n = argc - 1;
    const char** texts = inlineTexts;
    if (n > kInline)
        texts = static_cast<const char**>(MemoryManager_Alloc(sizeof(char*) * uint64_t(n), __FILE__, __LINE__, false));
    // When the allocation fails, nothing is printed.
    if (!texts)
        return;
    for (int32_t i = 0; i < n; ++i)
        texts[i] = Arg_GetString(args, i + 1);
    PrintFormatted(Value_StringText(&args[0]), texts, n);
    // Only a heap array is freed; inlineTexts belongs to this frame.
    if (texts != inlineTexts)
        MemoryManager_Free(texts);
}

// Like show_debug_message with a format, but the texts come from an array. A wrong argument type
// is reported and nothing is printed.
void F_show_debug_message_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    if (argc < 1 || (args[0].kind & KIND_MASK) != VALUE_STRING) {
        Error_Report("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || (args[1].kind & KIND_MASK) != VALUE_ARRAY) {
        Error_Report("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    ValueArray* array = Arg_GetArray(args, 1, false);
    // A null or empty array leaves n at 0 and texts null; the format is still printed, with no
    // texts to fill in.
    const int32_t n = array ? array->Length() : 0;
    const char** texts = nullptr;
    if (n > 0) {
        texts = static_cast<const char**>(MemoryManager_Alloc(sizeof(char*) * uint64_t(n), __FILE__, __LINE__, false));
        if (!texts)
            return;
        for (int32_t i = 0; i < n; ++i)
            texts[i] = Arg_GetString(array->items, i);
    }
    PrintFormatted(Value_StringText(&args[0]), texts, n);
    MemoryManager_Free(texts);
}

// Arguments are applied in order, and later ones refine what earlier ones set. Those left out or
// undefined keep the scale and alpha of the previous call, but not the gamepad settings.
void F_show_debug_overlay(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    if (argc < 1)
        return;
    if (Arg_GetBool(args, 0)) {
        // Opening sets the same bits in both flag words, so the FPS window starts out marked as
        // collapsed unless argument 1 says otherwise.
        DebugOverlay_Flags |= kOverlayOpenFps;
        DebugOverlay_CollapsedFlags |= kOverlayOpenFps;
    } else {
        // Closing clears the open bit alone; the window bits stay as they were.
        DebugOverlay_Flags &= ~DEBUG_OVERLAY_OPEN;
    }
    if (Given(argc, args, 1)) {
        // Comes after argument 0 and so has the last word on the collapsed state. False clears
        // just the FPS window's bit there.
        if (Arg_GetBool(args, 1))
            DebugOverlay_CollapsedFlags |= kOverlayOpenFps;
        else
            DebugOverlay_CollapsedFlags &= ~DEBUG_OVERLAY_FPS_WINDOW;
    }
    // Held to 0.5 to 4: a scale of 10 becomes 4, and 0 becomes 0.5.
    if (Given(argc, args, 2))
        DebugOverlay_Scale = std::clamp(Arg_GetFloat(args, 2), 0.5f, 4.0f);
    if (Given(argc, args, 3))
        DebugOverlay_Alpha = std::clamp(Arg_GetFloat(args, 3), 0.0f, 1.0f);
    // Reset on every call that has an argument, closing included, so a gamepad choice must be
    // passed again each time.
    DebugOverlay_GamepadInput = true;
    DebugOverlay_GamepadIndex = -1;
    if (Given(argc, args, 4))
        DebugOverlay_GamepadInput = Arg_GetBool(args, 4);
    if (Given(argc, args, 5))
        DebugOverlay_GamepadIndex = Arg_GetInt32(args, 5);
}

void F_show_debug_log(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.kind = VALUE_UNDEFINED;
    // True opens the overlay together with its log window. False clears both bits, so
    // is_debug_overlay_open then gives false even if the FPS window's bit is still set.
    if (Arg_GetBool(args, 0))
        DebugOverlay_Flags |= kOverlayOpenLog;
    else
        DebugOverlay_Flags &= ~kOverlayOpenLog;
}

void F_is_debug_overlay_open(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Looks at the open bit alone, whichever window is shown.
    result = RValue::Bool((DebugOverlay_Flags & DEBUG_OVERLAY_OPEN) != 0);
}

// Looks the command up in kCommands and returns a struct holding whatever it reported. Without
// arguments, or with a command that matches nothing, no command adds members to the struct.
void F_debug_event(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ZRObjectBase* members = Code_NewInfoStruct(result, self, other);
    if (!members || argc < 1)
        return;
    // Quiet needs exactly two arguments; with three or more, argument 1 is not looked at.
    const CommandContext context{members, argc == 2 && Arg_GetBool(args, 1)};
    const char* command = Arg_GetString(args, 0);
    if (!command)
        command = "";
    for (const Command& c : kCommands) {
        // An empty command matches nothing, since every entry compares at least 6 characters.
        if (std::strncmp(command, c.name, c.n) == 0) {
            c.run(context);
            break;
        }
    }
    // Queued whether or not a command matched, and only after it has run.
    QueueForDebugger(command);
}
