/*
 * Routes calls to extension functions through a vector indexed by function id, going either to a
 * native routine or to the one installed library callback. The vector is either sized with blank
 * entries that are then filled in by id, or extended at its end with native routines. Lookups ask
 * the package callbacks first and fall back to the names stored in the entries. Resetting or
 * clearing the table drops native entries as well, so they have to be added afterwards.
 */
#include "Files/Code/Code_ExtensionTable.h"

#include <cstring>
#include <vector>

namespace {

struct CallEntry {
    int32_t libraryIndex;
    int32_t kind;
    BuiltinRoutine routine;  // set only by Code_ExtensionAddFunction
    const char* name;        // likewise
};

std::vector<CallEntry>& Entries()
{
    static std::vector<CallEntry> entries;
    return entries;
}

ExtensionLibraryCall s_libraryCall = nullptr;
ExtensionFindByName s_findByName = nullptr;
ExtensionNameById s_nameById = nullptr;

bool ValidId(int32_t id) { return id >= 0 && static_cast<size_t>(id) < Entries().size(); }

}  // namespace

int32_t Extension_FindFunction(const char* name)
{
    if (!name || !*name)
        return -1;
    // An id from the package lookup is returned without a check against the table, so
    // Extension_CallFunction may still refuse it.
    if (s_findByName) {
        const int32_t id = s_findByName(name);
        if (id >= 0)
            return id;
    }
    const auto& entries = Entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name && std::strcmp(entries[i].name, name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

const char* Extension_GetFunctionName(int32_t id)
{
    if (s_nameById)
        if (const char* name = s_nameById(id))
            return name;
    return ValidId(id) ? Entries()[static_cast<size_t>(id)].name : nullptr;
}

bool Code_ExtensionFunctionExists(int32_t id) { return Extension_GetFunctionName(id) != nullptr; }

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result)
{
    if (!ValidId(id) || !result)
        return false;
    const CallEntry& entry = Entries()[static_cast<size_t>(id)];
    if (entry.kind != EXTENSION_ENTRY_LIBRARY)
        return false;
    if (entry.routine) {
        // A native routine gets a negative argc raised to 0; the library callback below receives
        // it unchanged.
        entry.routine(*result, self, other, argc < 0 ? 0 : argc, args);
    } else if (s_libraryCall) {
        s_libraryCall(self, other, entry.libraryIndex, argc, args, result);
    } else {
        result->FreeValue();
        result->FromReal(0);
    }
    return true;
}

int32_t Code_ExtensionAddFunction(const char* name, BuiltinRoutine routine)
{
    // Ids above this would leave the function index space.
    if (Entries().size() >= static_cast<size_t>(INT32_MAX - 500000))
        return -1;
    // The id is the size before the push: with three entries present, the new one gets id 3.
    Entries().push_back(CallEntry{-1, EXTENSION_ENTRY_LIBRARY, routine, name});
    return static_cast<int32_t>(Entries().size() - 1);
}

void Code_ExtensionClearFunctions() { Entries().clear(); }

void Code_ExtensionResetCallTable(int32_t count)
{
    Entries().assign(count > 0 ? static_cast<size_t>(count) : 0, CallEntry{-1, EXTENSION_ENTRY_NONE, nullptr, nullptr});
}

void Code_ExtensionSetCallEntry(int32_t id, int32_t libraryIndex, int32_t kind)
{
    if (!ValidId(id))
        return;
    // Routine and name stay as they are. Extension_CallFunction tests the routine first, so a
    // native entry left at kind 0 still runs its routine.
    CallEntry& entry = Entries()[static_cast<size_t>(id)];
    entry.libraryIndex = libraryIndex;
    entry.kind = kind;
}

int32_t Code_ExtensionGetCallEntryCount() { return static_cast<int32_t>(Entries().size()); }

int32_t Code_ExtensionGetCallEntryKind(int32_t id) { return ValidId(id) ? Entries()[static_cast<size_t>(id)].kind : EXTENSION_ENTRY_NONE; }

void Code_ExtensionSetLibraryCall(ExtensionLibraryCall call) { s_libraryCall = call; }

void Code_ExtensionSetPackageLookup(ExtensionFindByName find, ExtensionNameById name)
{
    s_findByName = find;
    s_nameById = name;
}
