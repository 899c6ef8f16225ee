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
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Script/Script_CScript.h"
#include "Platform/Hash.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

RValue* g_pScriptArguments = nullptr;
int32_t g_ScriptArgumentCount = 0;

namespace {

constexpr char kMissingName[] = "Missing Func";
constexpr char kShortPrefix[] = "qfl_Script_";
constexpr size_t kShortPrefixLength = sizeof kShortPrefix - 1;

struct Fnv1a64 {
    size_t operator()(std::string_view text) const
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : text) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        return static_cast<size_t>(h);
    }
};

using CodeIndexMap = HashMap<int32_t, CScript*>;
using FunctionMap = HashMap<const void*, CScript*, FuncPtrKeyHash, FuncPtrKeyEqual>;

struct ScriptTable {
    std::vector<CScript*> records;
    bool made = false;  // a chunk sized the table or a script was added since the last emptying
    // Copies of the names; a deque so the map's views stay valid.
    std::deque<std::string> names;
    std::unordered_map<std::string_view, int32_t, Fnv1a64> nameMap;
    std::unique_ptr<CodeIndexMap> byCodeIndex;
    std::unique_ptr<FunctionMap> byFunction;
    // Entries for scripts added directly (no link record behind them).
    std::deque<CompiledFunctionEntry> ownEntries;
    std::vector<int32_t> globalInitList;
    std::vector<CCode*> initialisers;
    bool codeChunk = false;
    ScriptPendingRoomQuery pendingRoom = nullptr;
};

ScriptTable& Table()
{
    static ScriptTable table;
    return table;
}

void DropCaches(ScriptTable& t)
{
    t.byCodeIndex.reset();
    t.byFunction.reset();
}

void ClearRecords(ScriptTable& t)
{
    for (CScript* s : t.records)
        delete s;
    t.records.clear();
    t.made = false;
    t.nameMap.clear();
    t.names.clear();
    t.ownEntries.clear();
    DropCaches(t);
    Function_ClearStaticStructCache();
}

void AppendName(ScriptTable& t, const char* name, int32_t position)
{
    // The name list runs in step with the records filled so far.
    if (t.names.size() != static_cast<size_t>(position))
        Error_Report("Script_Main_names mismatch");
    t.names.emplace_back(name ? name : kMissingName);
    if (name && *name)
        t.nameMap[std::string_view(t.names.back())] = position;
}

// Saves the current argument list and installs a new one; restores on
// every way out, exceptions from script errors included.
class ArgumentScope {
public:
    ArgumentScope(RValue* args, int32_t count) : m_args(g_pScriptArguments), m_count(g_ScriptArgumentCount)
    {
        g_pScriptArguments = args;
        g_ScriptArgumentCount = count;
    }
    ~ArgumentScope()
    {
        g_pScriptArguments = m_args;
        g_ScriptArgumentCount = m_count;
    }
    ArgumentScope(const ArgumentScope&) = delete;
    ArgumentScope& operator=(const ArgumentScope&) = delete;

private:
    RValue* m_args;
    int32_t m_count;
};

int32_t PositionOf(int32_t index) { return index >= FUNCTION_SCRIPT_BASE ? index - FUNCTION_SCRIPT_BASE : index; }

}  // namespace

bool Script_HasCodeChunk() { return Table().codeChunk; }

void Script_SetCodeChunkPresent(bool present) { Table().codeChunk = present; }

void Script_Init()
{
    ScriptTable& t = Table();
    if (!t.made)
        return;
    g_OutputConsole.Output("Script_Init called with Script_Main_number %d\n", Script_Count());
    ClearRecords(t);
}

bool Script_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    ScriptTable& t = Table();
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
    const uint64_t needed = 4 + 4ull * count;
    if (needed > length) {
        Error_Report("SCPT chunk at offset %u: %u scripts need %llu bytes, the body has %u", chunkOffset, count,
                     static_cast<unsigned long long>(needed), length);
        return false;
    }
    if (count > static_cast<uint32_t>(FUNCTION_EXTENSION_BASE - FUNCTION_SCRIPT_BASE) - t.records.size()) {
        Error_Report("SCPT chunk at offset %u: %u scripts are too many", chunkOffset, count);
        return false;
    }
    DropCaches(t);
    t.made = true;
    t.records.reserve(t.records.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Image_ReadU32(body + 4 + 4ull * i);
        const int32_t position = static_cast<int32_t>(t.records.size());
        if (offset == 0) {
            t.records.push_back(nullptr);
            AppendName(t, nullptr, position);
            continue;
        }
        if (static_cast<uint64_t>(offset) + 8 > imageSize) {
            Error_Report("SCPT chunk at offset %u: script %u record offset %u lies outside the game data", chunkOffset,
                         i, offset);
            return false;
        }
        CScript* script = new CScript(nullptr);
        if (!script || !script->Load(image + offset, image, imageSize)) {
            delete script;
            Error_Report("SCPT chunk at offset %u: script %u record at offset %u has a bad text offset", chunkOffset,
                         i, offset);
            return false;
        }
        t.records.push_back(script);
        AppendName(t, script->name, position);
    }
    return true;
}

void Script_SetGlobalInitList(const uint32_t* indices, int32_t count)
{
    ScriptTable& t = Table();
    t.globalInitList.clear();
    for (int32_t i = 0; i < count; ++i)
        t.globalInitList.push_back(static_cast<int32_t>(indices[i]));
}

void Script_SetPendingRoomQuery(ScriptPendingRoomQuery query) { Table().pendingRoom = query; }

void Script_Free()
{
    ScriptTable& t = Table();
    g_OutputConsole.Output("Script_Free called with %d and global %d\n", Script_Count(),
                           static_cast<int32_t>(t.initialisers.size()));
    ClearRecords(t);
    for (CCode* code : t.initialisers)
        delete code;
    t.initialisers.clear();
    t.globalInitList.clear();
}

bool Script_Prepare()
{
    ScriptTable& t = Table();
    Object_InitFunctionPrototype();
    Method_GetPrototype();
    for (size_t i = 0; i < t.records.size(); ++i) {
        CScript* script = t.records[i];
        if (!script || script->Compile())
            continue;
        const std::string text = std::string("COMPILATION ERROR in Script: ") + t.names[i] + "\n" +
                                 Script_PendingErrorText();
        Error_ReportText(text.c_str());
        return false;
    }
    DropCaches(t);
    // Hold before the initialisers so a debugger sees them from their first
    // line. Without a link to poll nothing could connect: stop waiting.
    if (Debug_WaitRequested()) {
        g_OutputConsole.Output("Waiting for debugger to connect...\n");
        while ((Debug_WaitRequested() || !Debug_IsConnected()) && Debug_NetworkUpdate()) {
        }
    }
    constexpr int32_t kGameEnds = -100;
    for (int32_t index : t.globalInitList) {
        if (t.pendingRoom && t.pendingRoom() == kGameEnds)
            break;
        CCode* code = new CCode(index, 0);
        if (!code)
            break;
        t.initialisers.push_back(code);
        RValue result;
        CInstance* global = Object_AsInstance(g_pGlobalObject);
        Code_ExecuteOrReport(global, global, code, &result);
    }
    return true;
}

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* result, RValue* args)
{
    ArgumentScope arguments(args, count);
    if (index < FUNCTION_SCRIPT_BASE) {
        const BuiltinFunction* builtin = Function_GetBuiltin(index);
        if (!builtin || !builtin->routine)
            return false;
        CurrentFunctionScope current(builtin);
        StackTraceScope frame(builtin->name, -1);
        builtin->routine(*result, self, other, count, args);
        return true;
    }
    CScript* script = Script_GetByIndex(index - FUNCTION_SCRIPT_BASE);
    if (!script)
        return false;
    if (CCode* code = script->code) {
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
    if (count > kStackArguments) {
        onHeap.resize(static_cast<size_t>(count));
        pointers = onHeap.data();
    }
    for (int32_t i = 0; i < count; ++i)
        pointers[i] = &args[i];
    script->compiled->ScriptForm()(self, other, *result, count, pointers);
    return true;
}

bool Script_PerformArgs(int32_t index, CInstance* self, CInstance* other, RValue* result, const ArgList* holder)
{
    if (!holder)
        return Script_Perform(index, self, other, 0, result, nullptr);
    return Script_Perform(index, self, other, holder->count, result, holder->count > 0 ? holder->Values() : nullptr);
}

CScript* Script_GetByIndex(int32_t position)
{
    const ScriptTable& t = Table();
    return position >= 0 && static_cast<size_t>(position) < t.records.size() ? t.records[static_cast<size_t>(position)]
                                                                             : nullptr;
}

bool Script_Exists(int32_t index) { return Script_GetByIndex(PositionOf(index)) != nullptr; }

int32_t Script_Count() { return static_cast<int32_t>(Table().records.size()); }

void Script_ListIds(std::vector<int32_t>& list)
{
    for (int32_t i = 0; i < Script_Count(); ++i)
        list.push_back(FUNCTION_SCRIPT_BASE + i);
}

int32_t Script_FindIndex(const char* name)
{
    if (!name || !*name)
        return -1;
    const auto& names = Table().nameMap;
    auto it = names.find(std::string_view(name));
    return it == names.end() ? -1 : it->second;
}

int32_t Script_FindByShortName(const char* name)
{
    if (!name || !*name)
        return -1;
    const ScriptTable& t = Table();
    const std::string_view shortName(name);
    for (int32_t i = static_cast<int32_t>(t.names.size()) - 1; i >= 0; --i) {
        if (!t.records[static_cast<size_t>(i)])
            continue;
        std::string_view stored(t.names[static_cast<size_t>(i)]);
        if (stored.size() >= kShortPrefixLength && stored.substr(0, kShortPrefixLength) == kShortPrefix &&
            stored.substr(kShortPrefixLength) == shortName)
            return FUNCTION_SCRIPT_BASE + i;
        if (stored == shortName)
            return FUNCTION_SCRIPT_BASE + i;
    }
    return -1;
}

CScript* Script_FindByFunction(const void* function)
{
    ScriptTable& t = Table();
    if (!t.byFunction)
        t.byFunction = std::make_unique<FunctionMap>();
    if (CScript** cached = t.byFunction->FindValue(function))
        return *cached;
    CScript* found = nullptr;
    for (CScript* s : t.records) {
        if (s && s->compiled && reinterpret_cast<const void*>(s->compiled->function) == function) {
            found = s;
            break;
        }
    }
    t.byFunction->Insert(function, found);
    return found;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    ScriptTable& t = Table();
    if (!t.byCodeIndex)
        t.byCodeIndex = std::make_unique<CodeIndexMap>();
    if (CScript** cached = t.byCodeIndex->FindValue(codeIndex))
        return *cached;
    CScript* found = nullptr;
    for (CScript* s : t.records) {
        if (s && s->code && s->code->index == codeIndex) {
            found = s;
            break;
        }
    }
    t.byCodeIndex->Insert(codeIndex, found);
    return found;
}

const char* Script_GetName(int32_t index)
{
    const int32_t position = PositionOf(index);
    if (!Script_GetByIndex(position))
        return "<undefined>";
    const std::string& name = Table().names[static_cast<size_t>(position)];
    if (name.compare(0, kShortPrefixLength, kShortPrefix) == 0)
        return name.c_str() + kShortPrefixLength;
    return name.c_str();
}

const char* Script_GetFullName(int32_t position)
{
    const ScriptTable& t = Table();
    if (position < 0 || static_cast<size_t>(position) >= t.names.size())
        return kMissingName;
    return t.names[static_cast<size_t>(position)].c_str();
}

CompiledScriptFunction Script_GetFunction(int32_t position)
{
    CScript* script = Script_GetByIndex(position);
    return script && script->compiled ? script->compiled->ScriptForm() : nullptr;
}

int32_t Script_Add(const char* name, CompiledScriptFunction function)
{
    ScriptTable& t = Table();
    // Positions above this would run into the extension index space.
    if (Script_Count() >= FUNCTION_EXTENSION_BASE - FUNCTION_SCRIPT_BASE)
        return -1;
    CScript* script = new CScript(name);
    if (!script)
        return -1;
    t.ownEntries.push_back(CompiledFunctionEntry{name, reinterpret_cast<void (*)()>(function), nullptr});
    script->compiled = &t.ownEntries.back();
    const int32_t position = Script_Count();
    t.records.push_back(script);
    t.made = true;
    AppendName(t, name, position);
    DropCaches(t);
    return position;
}

void Script_Clear() { ClearRecords(Table()); }
