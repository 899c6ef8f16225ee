// The script manifest: every native function of the game in code order
// (event code, script functions, constructors, methods, global scripts) and
// the name slots its code uses. The compiled-code link record and the data
// file's code records are both made from it, so they cannot drift apart.
#pragma once

#include "Files/Code/Code_Link.h"

#include <cstdint>
#include <vector>

namespace qfl {

#define QFL_FUNCTION(name) extern NameSlot fn_##name;
#define QFL_INTERNAL(id, name) extern NameSlot fn_##id;
#define QFL_VARIABLE(name) extern NameSlot var_##name;
#define QFL_BUILTIN_VARIABLE(name) extern NameSlot var_##name;
#include "Game_Slots.inc"
#undef QFL_FUNCTION
#undef QFL_INTERNAL
#undef QFL_VARIABLE
#undef QFL_BUILTIN_VARIABLE

// The entries' code indices, in code order.
enum EntryIndex : int32_t {
#define QFL_ENTRY(id, kind, name, function) kEntry_##id,
#define QFL_EVENT(object, event, type, number, function) kEntry_##object##_##event##_##number,
#include "Game_Entries.inc"
#undef QFL_ENTRY
#undef QFL_EVENT
    kEntryCount
};

enum class EntryKind : int32_t {
    Event,         // qfl_Object_<object>_<event>_<number>: (self, other)
    Script,        // a global script function
    Constructor,   // a constructor (a script with a static struct)
    Method,        // a method declared inside a constructor
    GlobalScript,  // qfl_GlobalScript_<file>: run once at start-up
};

struct ManifestEntry {
    const char* name;     // the frame name, as the link record carries it
    void (*function)();   // the event or script form, by kind
    EntryKind kind;
    int32_t object;       // events: the object's index, else -1
    int32_t eventType;    // events: the event type and number, else -1
    int32_t eventNumber;
};

// The entries in code order; entry i is code index i.
const ManifestEntry* Manifest_Entries(int32_t* count);
// An entry's own slot: its name with every "@" written "_40_", and the id
// 100000 + its code index until the load binds it to its script number.
NameSlot& Manifest_OwnSlot(int32_t index);
// The game's own variable names (globals and members): they take the ids
// 100000 up in list order, the same in the instance and global name tables.
int32_t Manifest_NameCount();
// Null-terminated slot lists of the link record.
NameSlot** Manifest_VariableSlots();
NameSlot** Manifest_FunctionSlots();

// The data file's CODE entries: every entry's name in code order (entry i
// is code index i); the code is native, so no entry carries bytecode.
void Manifest_CodeEntries(std::vector<const char*>* names);
// The data file's records made from the entries: SCPT {name, code index}
// for every script-kind entry under its entry name (a constructor's index
// carries the constructor flag, 0x80000000) and GLOB, the code indices of
// the global scripts, all in code order.
struct ScriptRecordOut {
    const char* name;
    uint32_t code;
};
void Manifest_CodeRecords(std::vector<ScriptRecordOut>* scripts, std::vector<uint32_t>* globals);
// The objects' event records: {object, event type, number, code index}.
struct EventRecordOut {
    int32_t object, type, number;
    uint32_t code;
};
void Manifest_EventRecords(std::vector<EventRecordOut>* events);

}  // namespace qfl
