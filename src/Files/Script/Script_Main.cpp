/*
 * Fills the script table from the game data, binds each script to its code, runs the global
 * initialisers and performs scripts and built-in functions by index. Script_Load and
 * Script_SetGlobalInitList supply the input that Script_Prepare then works through, so they come
 * before it. Initialiser code objects stay in a shared run state until Script_Free. Script_Perform
 * is the common way in for calls and keeps the argument globals balanced around each one.
 */
#include "Files/Script/Script_Main.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_ArgList.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_Main.h"

#include <string>
#include <vector>

namespace {

// State kept between calls: the code indices to run, the code objects made from them (owned,
// deleted by Script_Free) and the room query, which Script_Free leaves installed.
struct ScriptRun {
    std::vector<int32_t> globalInitList;
    std::vector<CCode*> initialisers;
    ScriptPendingRoomQuery pendingRoom = nullptr;
};

ScriptRun& Run()
{
    static ScriptRun run;
    return run;
}

// Saves the current argument list and installs a new one; restores on
// every way out, exceptions from script errors included.
class ArgumentScope {
public:
    // The old pointer and count are read in the initialiser list, before the body overwrites the
    // globals.
    ArgumentScope(RValue* args, int32_t count) : m_args(g_pScriptArguments), m_count(g_ScriptArgumentCount)
    {
        Code_ScriptSetArguments(args, count);
    }
    ~ArgumentScope() { Code_ScriptSetArguments(m_args, m_count); }
    ArgumentScope(const ArgumentScope&) = delete;
    ArgumentScope& operator=(const ArgumentScope&) = delete;

private:
    RValue* m_args;
    int32_t m_count;
};

}  // namespace

void Script_Init()
{
    if (!Code_ScriptTableMade())
        return;
    g_OutputConsole.Output("Script_Init called with Script_Main_number %d\n", Script_Count());
    Code_ScriptClear();
}

bool Script_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    // The sum is taken in 64 bits so that a large length cannot wrap round and pass.
    if (!body || !image || body < image || static_cast<uint64_t>(body - image) + length > imageSize) {
        Error_Report("SCPT chunk: the body lies outside the game data");
        return false;
    }
    const uint32_t chunkOffset = static_cast<uint32_t>(body - image);
    if (length < 4) {
        Error_Report("SCPT chunk at offset %u: body of %u bytes has no count", chunkOffset, length);
        return false;
    }
    const uint32_t count = Image_ReadU32(body);
    // 64-bit arithmetic again: a count of 0x40000000 would make 4 * count wrap to 0 in 32 bits.
    const uint64_t needed = 4 + 4ull * count;
    if (needed > length) {
        Error_Report("SCPT chunk at offset %u: %u scripts need %llu bytes, the body has %u", chunkOffset, count,
                     static_cast<unsigned long long>(needed), length);
        return false;
    }
    // Script indices run from FUNCTION_SCRIPT_BASE up to FUNCTION_EXTENSION_BASE, and scripts
    // already in the table use part of that range.
    if (count > static_cast<uint32_t>(FUNCTION_EXTENSION_BASE - FUNCTION_SCRIPT_BASE - Script_Count())) {
        Error_Report("SCPT chunk at offset %u: %u scripts are too many", chunkOffset, count);
        return false;
    }
    Code_ScriptBeginLoad(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Image_ReadU32(body + 4 + 4ull * i);
        // An empty record still takes a slot, so that later scripts keep their indices.
        if (offset == 0) {
            Code_ScriptAppendLoaded(nullptr);
            continue;
        }
        // Load reads two 32-bit words without a bounds check of its own, hence the 8 bytes.
        if (static_cast<uint64_t>(offset) + 8 > imageSize) {
            Error_Report("SCPT chunk at offset %u: script %u record offset %u lies outside the game data", chunkOffset,
                         i, offset);
            return false;
        }
        CScript* script = new CScript(nullptr);
        if (!script || !script->Load(image + offset, image, imageSize)) {
            // The table has not taken this script yet, so it is deleted here.
            delete script;
            Error_Report("SCPT chunk at offset %u: script %u record at offset %u has a bad text offset", chunkOffset,
                         i, offset);
            return false;
        }
        Code_ScriptAppendLoaded(script);
    }
    return true;
}

void Script_SetGlobalInitList(const uint32_t* indices, int32_t count)
{
    ScriptRun& t = Run();
    // A new list replaces the earlier one.
    t.globalInitList.clear();
    for (int32_t i = 0; i < count; ++i)
        t.globalInitList.push_back(static_cast<int32_t>(indices[i]));
}

void Script_SetPendingRoomQuery(ScriptPendingRoomQuery query) { Run().pendingRoom = query; }

void Script_Free()
{
    ScriptRun& t = Run();
    // Logged before the clearing, while both counts still show what is about to go.
    g_OutputConsole.Output("Script_Free called with %d and global %d\n", Script_Count(),
                           static_cast<int32_t>(t.initialisers.size()));
    Code_ScriptClear();
    for (CCode* code : t.initialisers)
        delete code;
    t.initialisers.clear();
    t.globalInitList.clear();
}

bool Script_Prepare()
{
    ScriptRun& t = Run();
    Object_InitFunctionPrototype();
    Method_GetPrototype();
    for (int32_t i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_GetByIndex(i);
        // Empty slots are passed over; the first script that fails to compile ends the preparation
        // before any initialiser runs.
        if (!script || script->Compile())
            continue;
        const std::string text = std::string("COMPILATION ERROR in Script: ") + Code_ScriptGetFullName(i) + "\n" +
                                 Code_ScriptPendingErrorText();
        Error_ReportText(text.c_str());
        return false;
    }
    Code_ScriptDropLookupCaches();
    // Hold before the initialisers so a debugger sees them from their first
    // line, with its breakpoints set. Without a link to poll nothing could
    // connect: stop waiting.
    if (Debug_WaitRequested()) {
        g_OutputConsole.Output("Waiting for debugger to connect...\n");
        // The wait ends when the request is cleared, a debugger is connected and its breakpoints
        // have arrived, or as soon as the network update returns false. The update runs inside the
        // condition, so the body is empty.
        while ((Debug_WaitRequested() || !Debug_IsConnected() || !Debug_BreakpointsReceived()) &&
               Debug_NetworkUpdate()) {
        }
    }
    constexpr int32_t kGameEnds = -100;
    for (int32_t index : t.globalInitList) {
        // Asked before each initialiser, so one that ends the game stops those after it.
        // Preparation still returns true.
        if (t.pendingRoom && t.pendingRoom() == kGameEnds)
            break;
        CCode* code = new CCode(index, 0);
        if (!code)
            break;
        // Stored before it runs, so Script_Free can delete it however the run ends.
        t.initialisers.push_back(code);
        RValue result;
        CInstance* global = Code_ObjectAsInstance(g_pGlobalObject);
        // The global object serves as both self and other.
        Code_ExecuteOrReport(global, global, code, &result);
    }
    return true;
}

// Indices below FUNCTION_SCRIPT_BASE call a built-in routine; the rest name a script by its
// distance from that base. False means that nothing was found to call.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* result, RValue* args)
{
    // Installed for every path below. Bytecode is not passed the arguments directly, so it depends
    // on these globals.
    ArgumentScope arguments(args, count);
    if (index < FUNCTION_SCRIPT_BASE) {
        const BuiltinFunction* builtin = Code_FunctionGetBuiltin(index);
        if (!builtin || !builtin->routine)
            return false;
        // Both scopes last until the routine returns, keeping the current function and the stack
        // frame in place during the call.
        CurrentFunctionScope current(builtin);
        StackTraceScope frame(builtin->name, -1);
        builtin->routine(*result, self, other, count, args);
        return true;
    }
    CScript* script = Script_GetByIndex(index - FUNCTION_SCRIPT_BASE);
    if (!script)
        return false;
    if (CCode* code = script->code) {
        // Code without bytecode to run counts as performed, and the result is left untouched.
        if (code->compiled || !code->bytecode || code->bytecode->size == 0)
            return true;
        Code_ExecuteOrErrorValue(self, other, code, result);
        return true;
    }
    if (!script->compiled || !script->compiled->function)
        return false;
    // The pointer array lives on the stack; only long argument lists take
    // the heap.
    constexpr int32_t kStackArguments = 16;
    RValue* onStack[kStackArguments];
    std::vector<RValue*> onHeap;
    RValue** pointers = onStack;
    // 16 arguments still fit on the stack; 17 use the vector, which must outlive the call below.
    if (count > kStackArguments) {
        onHeap.resize(static_cast<size_t>(count));
        pointers = onHeap.data();
    }
    // The compiled form takes pointers to the caller's values, not copies, so what it writes
    // through them reaches args.
    for (int32_t i = 0; i < count; ++i)
        pointers[i] = &args[i];
    script->compiled->ScriptForm()(self, other, *result, count, pointers);
    return true;
}

bool Script_PerformArgs(int32_t index, CInstance* self, CInstance* other, RValue* result, const ArgList* holder)
{
    if (!holder)
        return Script_Perform(index, self, other, 0, result, nullptr);
    // An empty holder passes a null pointer in place of its values.
    return Script_Perform(index, self, other, holder->count, result, holder->count > 0 ? holder->Values() : nullptr);
}
