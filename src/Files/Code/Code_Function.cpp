/*
 * Registers built-in functions in one growable array and resolves names and index numbers across
 * scripts, extension functions and built-ins. Registration appends a record, keeps its first
 * routine in a parallel list and points the name map at it. A later replacement changes the record
 * alone, so the two can be compared. Two serials move on as routines or bound marks change, which
 * lets callers notice that a remembered answer is stale. Freeing resets the records, map, marks
 * and method cache together, because they all depend on the same indices.
 */
#include "Files/Code/Code_Function.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"

#include <string>
#include <unordered_map>
#include <vector>

FunctionTable g_FunctionTable = {nullptr, 0, 0};
const BuiltinFunction* g_pCurrentFunction = nullptr;

namespace {

// Name -> index of the most recent record of that name.
std::unordered_map<std::string, int32_t>& NameMap()
{
    static std::unordered_map<std::string, int32_t> map;
    return map;
}

constexpr int32_t kGrowth = 500;
bool s_releaseMode = false;
bool s_masterRan = false;  // the registration master has filled the table
std::vector<bool> s_bound;  // by built-in index: the game's code names it
std::vector<BuiltinRoutine> s_registered;  // by built-in index: the routine it was added with
uint32_t s_routineSerial = 0;
uint32_t s_boundSerial = 0;

}  // namespace

void Code_FunctionAddTable(const BuiltinTableEntry* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Function_Add(rows[i].name, rows[i].routine, rows[i].argc, true);
}

void Function_Add(const char* name, BuiltinRoutine routine, int32_t argc, bool)
{
    FunctionTable& t = g_FunctionTable;
    if (t.count == t.capacity) {
        // Built-in indices end where script indices begin.
        if (t.capacity >= FUNCTION_SCRIPT_BASE) {
            Error_Report("Function_Add: too many built-in functions, %s not registered", name ? name : "");
            return;
        }
        // Capacity runs 0, 500, 1000 and lands exactly on 100000 after 200 growths, so the limit
        // test above leaves 99999 as the last built-in index.
        const int32_t capacity = t.capacity + kGrowth;
        void* records = MemoryManager_Realloc(t.records, sizeof(BuiltinFunction) * static_cast<uint64_t>(capacity),
                                              __FILE__, __LINE__, false);
        // The result is tested before it is stored, so a failed growth leaves the table's pointer,
        // count and capacity as they were.
        if (!records)
            return;
        t.records = static_cast<BuiltinFunction*>(records);
        t.capacity = capacity;
    }
    t.records[t.count] = BuiltinFunction{name, routine, argc};
    // Brings the list to the record count first, so that the routine pushed next lands on the new
    // record's own index.
    s_registered.resize(size_t(t.count));
    s_registered.push_back(routine);
    ++t.count;
    ++s_routineSerial;
    auto& map = NameMap();
    auto [it, inserted] = map.try_emplace(name ? name : "", t.count - 1);
    if (!inserted) {
        // The later record takes the name before the report, which may throw.
        it->second = t.count - 1;
        Error_Report("Function_Add being called twice for the same function name %s", it->first.c_str());
    }
}

bool Function_Find(const char* name, int32_t* index)
{
    *index = -1;
    if (!name || !*name)
        return false;
    const int32_t script = Script_FindIndex(name);
    if (script >= 0) {
        *index = FUNCTION_SCRIPT_BASE + script;
        return true;
    }
    const int32_t extension = Extension_FindFunction(name);
    if (extension >= 0) {
        *index = FUNCTION_EXTENSION_BASE + extension;
        return true;
    }
    const int32_t builtin = Code_FunctionFindBuiltin(name);
    if (builtin < 0)
        return false;
    *index = builtin;
    return true;
}

bool Function_GetInfo(int32_t index, const char** name, BuiltinRoutine* routine, int32_t* argc)
{
    const BuiltinFunction* record = Code_FunctionGetBuiltin(index);
    if (!record)
        return false;
    *name = record->name;
    *routine = record->routine;
    *argc = record->argc;
    return true;
}

void Function_Replace(const char* name, BuiltinRoutine routine)
{
    const int32_t index = Code_FunctionFindBuiltin(name);
    if (index >= 0) {
        g_FunctionTable.records[index].routine = routine;
        ++s_routineSerial;
    }
}

int32_t Code_FunctionFindBuiltin(const char* name)
{
    if (!name || !*name)
        return -1;
    auto& map = NameMap();
    auto it = map.find(name);
    return it == map.end() ? -1 : it->second;
}

int32_t Code_FunctionFindByRoutine(BuiltinRoutine routine)
{
    if (!routine)
        return -1;
    // Compares the routines as they stand now: after Function_Replace a record is found by its new
    // routine and no longer by the old one.
    for (int32_t i = g_FunctionTable.count - 1; i >= 0; --i)
        if (g_FunctionTable.records[i].routine == routine)
            return i;
    return -1;
}

void Function_Free()
{
    MemoryManager_Free(g_FunctionTable.records);
    g_FunctionTable = FunctionTable{nullptr, 0, 0};
    NameMap().clear();
    s_masterRan = false;
    s_bound.clear();
    s_registered.clear();
    // The serials go on counting instead of restarting at 0, so an answer remembered from the
    // freed table does not match the number of a newly filled one.
    ++s_boundSerial;
    ++s_routineSerial;
    // Cached methods of built-in indices name the old records.
    MethodCache_Clear();
}

uint32_t Code_FunctionRoutineSerial() { return s_routineSerial; }

bool Code_FunctionKeepsRoutine(int32_t index)
{
    const BuiltinFunction* record = Code_FunctionGetBuiltin(index);
    // Compares the two pointers and keeps no history: putting the first routine back after a
    // replacement makes this true again.
    return record && size_t(index) < s_registered.size() && record->routine == s_registered[size_t(index)];
}

void Code_FunctionMarkBound(int32_t index)
{
    if (index < 0 || index >= g_FunctionTable.count)
        return;
    // Sized to the whole table at once, not just to this index. Built-ins added later lie past the
    // end and read as unbound until one of them is marked.
    if (size_t(index) >= s_bound.size())
        s_bound.resize(size_t(g_FunctionTable.count));
    // Marking the same index again leaves the serial alone, so remembered answers are not thrown
    // away for nothing.
    if (!s_bound[size_t(index)]) {
        s_bound[size_t(index)] = true;
        ++s_boundSerial;
    }
}

bool Code_FunctionIsBound(int32_t index) { return index >= 0 && size_t(index) < s_bound.size() && s_bound[size_t(index)]; }
uint32_t Code_FunctionBoundSerial() { return s_boundSerial; }

bool Code_FunctionBuiltinsRegistered() { return s_masterRan; }
void Code_FunctionMarkBuiltinsRegistered() { s_masterRan = true; }

void Function_SetReleaseMode(bool releaseMode) { s_releaseMode = releaseMode; }

bool Code_FunctionGetReleaseMode() { return s_releaseMode; }

const char* Function_CurrentName()
{
    return g_pCurrentFunction && g_pCurrentFunction->name ? g_pCurrentFunction->name : "Unknown Function";
}

bool Value_IsCallable(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_OBJECT:
        return value->obj && value->obj->objectKind == OBJECT_KIND_METHOD;
    case VALUE_REF:
        // The tag sits in the upper 32 bits of v64. A reference with the script tag goes on to the
        // same index test as a plain number.
        if (static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32) != REF_TAG_SCRIPT)
            return false;
        [[fallthrough]];
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        const int32_t index = Value_ToInt32(value);
        // The higher base has to be tested first: 500003 is also above 100000 and would otherwise
        // be taken for a script.
        if (index >= FUNCTION_EXTENSION_BASE)
            return Code_ExtensionFunctionExists(index - FUNCTION_EXTENSION_BASE);
        // Script_Exists gets the full index with its base, whereas the extension test above
        // subtracts its base first.
        if (index >= FUNCTION_SCRIPT_BASE)
            return Script_Exists(index);
        return index >= 0 && index < g_FunctionTable.count;
    }
    default:
        return false;
    }
}
