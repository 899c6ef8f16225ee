#include "Files/Code/Code_Variable.h"

#include "Files/Code/Code_Value.h"
#include "Files/Support/Support_Common.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

namespace {

using NameMap = HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual>;

// Made on first use: the maps allocate, and names may be registered by
// static set-up before this file's globals are constructed.
NameMap& InstanceNames()
{
    static NameMap map;
    return map;
}
NameMap& BuiltinNames()
{
    static NameMap map;
    return map;
}

struct NameTable {
    char** names;
    int32_t count;
    int32_t capacity;
};
NameTable s_instanceNames = {nullptr, 0, 0};

struct BuiltinEntry {
    char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    bool canSet;
};
BuiltinEntry s_builtins[VARIABLE_BUILTIN_MAX];
int32_t s_builtinCount = 0;

}  // namespace

int32_t Variable_FindId(const char* name)
{
    if (!name)
        return -1;
    const int32_t* id = InstanceNames().FindValue(name);
    return id ? *id : -1;
}

int32_t Variable_GetId(const char* name)
{
    const int32_t id = Variable_FindId(name);
    return id >= 0 ? id : Variable_BuiltinFind(name);
}

int32_t Variable_Instance_FindOrAdd(const char* name)
{
    if (!name)
        return -1;
    if (const int32_t* id = InstanceNames().FindValue(name))
        return *id;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0)
        return builtin;
    NameTable& t = s_instanceNames;
    if (t.count == t.capacity) {
        const int32_t capacity = (3 * t.capacity + 2) / 2;
        void* grown = MemoryManager_Realloc(t.names, sizeof(char*) * static_cast<uint64_t>(capacity), __FILE__,
                                            __LINE__, true);
        if (!grown)
            return -1;
        t.names = static_cast<char**>(grown);
        t.capacity = capacity;
    }
    char* copy = String_Duplicate(name);
    if (!copy)
        return -1;
    const int32_t id = VARIABLE_ID_BASE + t.count;
    // The map's key is the table's copy: both live for the run.
    if (!InstanceNames().Insert(copy, id)) {
        MemoryManager_Free(copy);
        return -1;
    }
    t.names[t.count++] = copy;
    return id;
}

const char* Variable_GetName(int32_t id)
{
    if (id >= 0 && id < VARIABLE_ID_BASE)
        return Variable_BuiltinName(id);
    const int64_t k = int64_t(id) - VARIABLE_ID_BASE;
    if (k >= 0 && k < s_instanceNames.count)
        return s_instanceNames.names[k];
    return "<unknown variable>";
}

int32_t Variable_InstanceNameCount() { return s_instanceNames.count; }

// ---- Built-in names ----

void Variable_AddBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t unused)
{
    (void)unused;
    if (s_builtinCount == VARIABLE_BUILTIN_MAX) {
        Common_MessageBoxUTF8("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinEntry& entry = s_builtins[s_builtinCount];
    MemoryManager_Free(entry.name);
    entry.name = String_Duplicate(name ? name : "");
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    if (entry.name)
        BuiltinNames().Insert(entry.name, s_builtinCount);
    ++s_builtinCount;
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

void Variable_BuiltinFreeAll()
{
    BuiltinNames().FreeStorage();
    for (int32_t i = 0; i < s_builtinCount; ++i) {
        MemoryManager_Free(s_builtins[i].name);
        s_builtins[i] = BuiltinEntry{};
    }
    s_builtinCount = 0;
}
