/*
 * Keeps a fixed array of getter and setter entries beside a hash map from name to array index.
 * Registration appends, so an entry's index is the count at that moment and holds until the whole
 * table is emptied. A name search yields the index, and reads and writes then go by index to the
 * entry's function. One boundary splits instance from global built-ins, so the instance ones have
 * to be registered before it is marked.
 */
#include "Files/Code/Code_BuiltinVariables.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

using IndexMap = HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual>;

// Made on first use: built-ins register during static set-up.
IndexMap& BuiltinNames()
{
    static IndexMap map;
    return map;
}

BuiltinVariable s_builtins[VARIABLE_BUILTIN_MAX];
int32_t s_firstGlobal = -1;  // -1: no global built-in marked yet, all are instance built-ins

}  // namespace

int32_t g_VariableBuiltinCount = 0;

bool Code_VariableBuiltinAdd(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_VariableBuiltinCount == VARIABLE_BUILTIN_MAX)
        return false;
    BuiltinVariable& entry = s_builtins[g_VariableBuiltinCount];
    MemoryManager_Free(entry.name);
    entry.name = String_Duplicate(name ? name : "");
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // Keyed by the entry's copy, so the caller's text may be temporary.
    if (entry.name)
        BuiltinNames().Insert(entry.name, g_VariableBuiltinCount);
    // Counted even when the name could not be copied: the entry still works by index, but a name
    // search misses it and Variable_BuiltinName gives the placeholder.
    ++g_VariableBuiltinCount;
    return true;
}

int32_t Variable_BuiltinFind(const char* name)
{
    if (!name || g_VariableBuiltinCount == 0)
        return -1;
    const int32_t* index = BuiltinNames().FindValue(name);
    return index ? *index : -1;
}

const char* Variable_BuiltinName(int32_t index)
{
    if (index < 0 || index >= g_VariableBuiltinCount || !s_builtins[index].name)
        return "<unknown built-in variable>";
    return s_builtins[index].name;
}


const BuiltinVariable* Code_VariableBuiltinEntry(int32_t index)
{
    return index >= 0 && index < g_VariableBuiltinCount ? &s_builtins[index] : nullptr;
}

void Code_VariableBuiltinMarkFirstGlobal() { s_firstGlobal = g_VariableBuiltinCount; }
// Marked after 3 registrations, the boundary is 3 and the fourth entry, index 3, is the first
// global.
int32_t Code_VariableBuiltinFirstGlobal() { return s_firstGlobal < 0 ? g_VariableBuiltinCount : s_firstGlobal; }

bool Variable_BuiltinGet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out)
{
    // From 10000 up, out is not touched; a smaller index without a getter still leaves out
    // released and unset.
    if (index >= VARIABLE_BUILTIN_ID_LIMIT)
        return false;
    out->FreeValue();
    out->MakeUnset();
    const BuiltinVariable* entry = Code_VariableBuiltinEntry(index);
    if (!entry || !entry->getter)
        return false;
    return entry->getter(instance, arrayIndex, out);
}

bool Variable_BuiltinSet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* value)
{
    if (index >= VARIABLE_BUILTIN_ID_LIMIT)
        return false;
    const BuiltinVariable* entry = Code_VariableBuiltinEntry(index);
    if (!entry || !entry->setter)
        return false;
    return entry->setter(instance, arrayIndex, value);
}

void Variable_BuiltinFreeAll()
{
    // Shared prototypes may hold slots under built-in ids: they are made again.
    GC_ForgetSharedPrototypes();
    // The map's keys are the entries' own name copies, so it is emptied before they are freed.
    BuiltinNames().FreeStorage();
    for (int32_t i = 0; i < g_VariableBuiltinCount; ++i) {
        MemoryManager_Free(s_builtins[i].name);
        // Nulls the name too, or the next Code_VariableBuiltinAdd into this slot would free it a
        // second time.
        s_builtins[i] = BuiltinVariable{};
    }
    g_VariableBuiltinCount = 0;
    s_firstGlobal = -1;
    Code_VariableGlobal_FreeFlags();
}
