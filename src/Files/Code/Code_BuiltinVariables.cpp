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
int32_t s_builtinCount = 0;
int32_t s_firstGlobal = -1;  // -1: no global built-in marked yet, all are instance built-ins

}  // namespace

bool Variable_BuiltinAdd(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (s_builtinCount == VARIABLE_BUILTIN_MAX)
        return false;
    BuiltinVariable& entry = s_builtins[s_builtinCount];
    MemoryManager_Free(entry.name);
    entry.name = String_Duplicate(name ? name : "");
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // Keyed by the entry's copy, so the caller's text may be temporary.
    if (entry.name)
        BuiltinNames().Insert(entry.name, s_builtinCount);
    ++s_builtinCount;
    return true;
}

int32_t Variable_BuiltinFind(const char* name)
{
    if (!name || s_builtinCount == 0)
        return -1;
    const int32_t* index = BuiltinNames().FindValue(name);
    return index ? *index : -1;
}

const char* Variable_BuiltinName(int32_t index)
{
    if (index < 0 || index >= s_builtinCount || !s_builtins[index].name)
        return "<unknown built-in variable>";
    return s_builtins[index].name;
}

int32_t Variable_BuiltinCount() { return s_builtinCount; }

const BuiltinVariable* Variable_BuiltinEntry(int32_t index)
{
    return index >= 0 && index < s_builtinCount ? &s_builtins[index] : nullptr;
}

void Variable_BuiltinMarkFirstGlobal() { s_firstGlobal = s_builtinCount; }
int32_t Variable_BuiltinFirstGlobal() { return s_firstGlobal < 0 ? s_builtinCount : s_firstGlobal; }

bool Variable_BuiltinGet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out)
{
    if (index >= VARIABLE_BUILTIN_ID_LIMIT)
        return false;
    out->FreeValue();
    out->MakeUnset();
    const BuiltinVariable* entry = Variable_BuiltinEntry(index);
    if (!entry || !entry->getter)
        return false;
    return entry->getter(instance, arrayIndex, out);
}

bool Variable_BuiltinSet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* value)
{
    if (index >= VARIABLE_BUILTIN_ID_LIMIT)
        return false;
    const BuiltinVariable* entry = Variable_BuiltinEntry(index);
    if (!entry || !entry->setter)
        return false;
    return entry->setter(instance, arrayIndex, value);
}

void Variable_BuiltinFreeAll()
{
    // Shared prototypes may hold slots under built-in ids: they are made again.
    GC_ForgetSharedPrototypes();
    BuiltinNames().FreeStorage();
    for (int32_t i = 0; i < s_builtinCount; ++i) {
        MemoryManager_Free(s_builtins[i].name);
        s_builtins[i] = BuiltinVariable{};
    }
    s_builtinCount = 0;
    s_firstGlobal = -1;
    Variable_Global_FreeFlags();
}
