/*
 * Turns variable names into integer ids and back. Lookups by name go through one hash map whose
 * keys are pointers into memory held by the tables, so a name's text must stay allocated while the
 * map can still reach it. The registering lookups try the known names and the built-ins before
 * they append a copy, and the new position gives the id. The way back indexes the instance or the
 * global table directly, as the data format flag selects. Nothing here locks, and
 * Variable_Local_Init must empty the map before the tables.
 */
#include "Files/Code/Code_Variable.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

using NameMap = HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual>;

// Made on first use: names may be registered by static set-up before this
// file's globals are constructed.
NameMap& Names()
{
    static NameMap map;
    return map;
}

struct NameTable {
    char** names;
    int32_t count;
    int32_t capacity;
};
NameTable s_compiled = {nullptr, 0, 0};  // not owned: the link record's texts
NameTable s_instance = {nullptr, 0, 0};  // owned; also the keys of their map entries
NameTable s_mapCopies = {nullptr, 0, 0}; // keys the map owns alone
NameTable s_global = {nullptr, 0, 0};    // owned
bool s_olderFormat = false;

// Capacity counts pointers, not bytes, and never shrinks. Entries past count are left unset, so
// callers that raise count themselves must clear them first. On failure the table keeps its old
// array and capacity.
bool Reserve(NameTable& t, int32_t capacity)
{
    if (capacity <= t.capacity)
        return true;
    void* grown = MemoryManager_Realloc(t.names, sizeof(char*) * static_cast<uint64_t>(capacity), __FILE__,
                                        __LINE__, true);
    if (!grown)
        return false;
    t.names = static_cast<char**>(grown);
    t.capacity = capacity;
    return true;
}

// A full table grows by half, rounded up: capacities run 0, 1, 2, 4, 7, 11. The name is stored as
// given, and on false it still belongs to the caller.
bool Append(NameTable& t, char* name)
{
    if (t.count == t.capacity && !Reserve(t, (3 * t.capacity + 2) / 2))
        return false;
    t.names[t.count++] = name;
    return true;
}

// The table is left empty with capacity 0, so it can be appended to again at once.
void FreeTable(NameTable& t, bool owned)
{
    if (owned)
        for (int32_t i = 0; i < t.count; ++i)
            MemoryManager_Free(t.names[i]);
    MemoryManager_Free(t.names);
    t = NameTable{nullptr, 0, 0};
}

// Enters a map-owned copy of name with id.
void EnterCopy(const char* name, int32_t id)
{
    char* copy = String_Duplicate(name);
    if (!copy)
        return;
    if (!Append(s_mapCopies, copy)) {
        MemoryManager_Free(copy);
        return;
    }
    Names().Insert(copy, id);
    ++g_VariableNameInserts;
}

// Step shared by the two registering lookups: a new instance-name entry.
int32_t AddInstanceName(const char* name, bool mapSharesCopy)
{
    char* copy = String_Duplicate(name);
    if (!copy)
        return -1;
    // Taken before Append raises count: with 3 names present the new one sits at position 3 and
    // gets id 100003.
    const int32_t id = VARIABLE_ID_BASE + s_instance.count;
    if (!Append(s_instance, copy)) {
        MemoryManager_Free(copy);
        return -1;
    }
    // Sharing makes one allocation both table entry and map key. Otherwise the map gets a second
    // copy, and if that cannot be made the id is still returned, though the map does not know the
    // name.
    if (mapSharesCopy) {
        Names().Insert(copy, id);
        ++g_VariableNameInserts;
    } else {
        EnterCopy(name, id);
    }
    return id;
}

}  // namespace

uint32_t g_VariableNameGeneration = 0;
uint32_t g_VariableNameInserts = 0;

// The global-name table, the format flag and the insert counter keep their values across this
// call.
void Variable_Local_Init(int32_t compiledCapacity, int32_t instanceCapacity, int32_t unused)
{
    (void)unused;
    ++g_VariableNameGeneration;
    // Shared prototypes hold slots under the old ids: they are made again.
    GC_ForgetSharedPrototypes();
    // The map's keys point into the tables: drop the map first.
    Names().FreeStorage();
    FreeTable(s_compiled, false);
    FreeTable(s_instance, true);
    FreeTable(s_mapCopies, true);
    if (compiledCapacity > 0)
        Reserve(s_compiled, compiledCapacity);
    if (instanceCapacity > 0)
        Reserve(s_instance, instanceCapacity);
    // From here on the reporter can build script exceptions.
    g_ScriptExceptionsOn = true;
}

// Only the pointer is kept, so the text must outlive the list. Duplicates are accepted, and a
// lookup then answers the lowest position.
int32_t Code_VariableCompiled_Add(const char* name)
{
    if (!name || !Append(s_compiled, const_cast<char*>(name)))
        return -1;
    return s_compiled.count - 1;
}

// Compiled names win over the map and answer their bare position, such as 4, not 100004. A
// negative id in the map counts as no entry here, whereas Variable_Instance_FindOrAdd returns it
// as it stands.
int32_t Variable_Local_FindOrAdd(const char* name, int32_t unused1, int32_t unused2)
{
    (void)unused1;
    (void)unused2;
    if (!name)
        return -1;
    for (int32_t i = 0; i < s_compiled.count; ++i)
        if (std::strcmp(s_compiled.names[i], name) == 0)
            return i;
    if (const int32_t* id = Names().FindValue(name); id && *id >= 0)
        return *id;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0)
        return builtin;
    return AddInstanceName(name, false);
}

int32_t Variable_Instance_FindOrAdd(const char* name)
{
    if (!name)
        return -1;
    if (const int32_t* id = Names().FindValue(name))
        return *id;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0)
        return builtin;
    return AddInstanceName(name, true);
}

int32_t Variable_Global_FindOrAdd(const char* name)
{
    if (!name)
        return -1;
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0)
        return builtin;
    // A linear search that bypasses the name map; empty entries left by Code_VariableGlobal_Reset
    // are skipped. These ids share the number range of the instance names, so 100002 may name a
    // different variable in each table.
    for (int32_t i = 0; i < s_global.count; ++i)
        if (s_global.names[i] && std::strcmp(s_global.names[i], name) == 0)
            return VARIABLE_ID_BASE + i;
    char* copy = String_Duplicate(name);
    if (!copy)
        return -1;
    if (!Append(s_global, copy)) {
        MemoryManager_Free(copy);
        return -1;
    }
    return VARIABLE_ID_BASE + s_global.count - 1;
}

void Variable_AddName(const char* name, int32_t id)
{
    if (!name)
        return;
    // The existing key stays and only its id changes. The generation rises just for a real change,
    // so entering the same pair again does not invalidate caches.
    if (int32_t* existing = Names().FindValue(name)) {
        if (*existing != id)
            ++g_VariableNameGeneration;
        *existing = id;
        return;
    }
    EnterCopy(name, id);
}

int32_t Variable_FindId(const char* name)
{
    if (!name)
        return -1;
    const int32_t* id = Names().FindValue(name);
    return id ? *id : -1;
}

// The map goes first here, so an id entered for a built-in name hides the built-in index;
// Variable_FindByKind asks in the opposite order.
int32_t Variable_GetId(const char* name)
{
    const int32_t id = Variable_FindId(name);
    return id >= 0 ? id : Variable_BuiltinFind(name);
}

int32_t Variable_FindByKind(const char* name, int32_t kind)
{
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin >= 0)
        return builtin;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4)
        return Variable_FindId(name);
    return -1;
}

const char* Variable_GetName(int32_t id)
{
    if (id < VARIABLE_ID_BASE)
        return Variable_BuiltinName(id);
    const int64_t k = int64_t(id) - VARIABLE_ID_BASE;
    if (k >= 0) {
        // An empty entry counts as unknown, as does a position past the end of the selected table;
        // the other table is not tried.
        if (!s_olderFormat && k < s_instance.count && s_instance.names[k])
            return s_instance.names[k];
        if (s_olderFormat && k < s_global.count && s_global.names[k])
            return s_global.names[k];
    }
    return "<unknown variable>";
}

void Code_VariableGlobal_Reset(int32_t length)
{
    FreeTable(s_global, true);
    if (length <= 0 || !Reserve(s_global, length))
        return;
    // Reserve leaves the new array unset, and both the search and FreeTable read every entry below
    // count.
    std::memset(s_global.names, 0, sizeof(char*) * static_cast<size_t>(length));
    s_global.count = length;
}

namespace {

// Grows t to hold position (new entries empty) and stores name there; the
// name it held goes to displaced, or is freed when displaced is null.
bool PlaceName(NameTable& t, int32_t position, char* name, NameTable* displaced)
{
    if (position >= t.capacity && !Reserve(t, position + 1))
        return false;
    // Clears the gap up to and including position: with count 2 and position 5, entries 2 to 5
    // become null and count ends at 6.
    for (; t.count <= position; ++t.count)
        t.names[t.count] = nullptr;
    char* old = t.names[position];
    if (old) {
        // The old name must be safe in the other list before its entry is overwritten. If that
        // fails, the entry keeps it and the caller still owns the new name.
        if (displaced && !Append(*displaced, old))
            return false;
        if (!displaced)
            MemoryManager_Free(old);
    }
    t.names[position] = name;
    return true;
}

}  // namespace

// Each table frees its own names, hence two copies, and one may be stored even when the other
// fails. The name map is not touched: finding the id by name takes a separate Variable_AddName.
void Code_VariableSetSlotName(int32_t position, const char* name)
{
    if (position < 0 || !name)
        return;
    char* instanceCopy = String_Duplicate(name);
    char* globalCopy = String_Duplicate(name);
    // A displaced instance name may still key the name map: the map's own
    // list keeps it alive.
    if (!instanceCopy || !PlaceName(s_instance, position, instanceCopy, &s_mapCopies))
        MemoryManager_Free(instanceCopy);
    if (!globalCopy || !PlaceName(s_global, position, globalCopy, nullptr))
        MemoryManager_Free(globalCopy);
}

int32_t Code_VariableInstanceNameCount() { return s_instance.count; }
int32_t Code_VariableGlobalNameCount() { return s_global.count; }
void Code_VariableSetOlderDataFormat(bool older) { s_olderFormat = older; }
void Code_Variable_Shutdown() {}
