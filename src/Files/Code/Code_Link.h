// The compiled-code link: the records through which the game's native code
// announces its functions and name slots to the runner at start-up.
// The layouts are an interface with the game code; they are pinned below.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>

struct StackTraceFrame;

// One slot per name the game code uses; the runner writes id at start-up and
// compiled code reads it at every use. Variable slots start at -1, built-in
// function slots at 0, a compiled script's slot at 100000 + its position.
struct NameSlot {
    const char* name;  // UTF-8, constant text of the game code
    int32_t id;
};
static_assert(sizeof(NameSlot) == 16 && offsetof(NameSlot, id) == 8);

// A compiled event function: (self, other).
using CompiledEventFunction = void (*)(CInstance* self, CInstance* other);

// One record per native function of the game. Names come in three forms:
// "qfl_Script_<name>" (script functions), "qfl_GlobalScript_<file>" (the body
// of a script file) and "qfl_Object_<object>_<event>_<number>" (events).
struct CompiledFunctionEntry {
    const char* name;
    void (*function)();  // script or event form, by the name (see CCode)
    NameSlot* slot;      // may be null

    CompiledScriptFunction ScriptForm() const { return reinterpret_cast<CompiledScriptFunction>(function); }
    CompiledEventFunction EventForm() const { return reinterpret_cast<CompiledEventFunction>(function); }
};
static_assert(sizeof(CompiledFunctionEntry) == 24 && offsetof(CompiledFunctionEntry, slot) == 16);

// Allocated by the runner, filled by the game's CompiledLink_Init.
struct CompiledLinkRecord {
    const void* embeddedData;  // a game data image linked in, or null (then embeddedSize is not read)
    uint32_t embeddedSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t compiledFunctionCount;
    NameSlot** variableSlots;      // null-terminated
    NameSlot** functionSlots;      // null-terminated, built-in functions
    CompiledFunctionEntry* compiledFunctions;  // exactly compiledFunctionCount, not terminated
    StackTraceFrame** stackTraceHead;  // head of the chain every native game function pushes
};
static_assert(offsetof(CompiledLinkRecord, embeddedSize) == 8 && offsetof(CompiledLinkRecord, globalVariableCount) == 12 &&
              offsetof(CompiledLinkRecord, instanceVariableCount) == 16 &&
              offsetof(CompiledLinkRecord, compiledFunctionCount) == 20 &&
              offsetof(CompiledLinkRecord, variableSlots) == 24 && offsetof(CompiledLinkRecord, functionSlots) == 32 &&
              offsetof(CompiledLinkRecord, compiledFunctions) == 40 &&
              offsetof(CompiledLinkRecord, stackTraceHead) == 48 && sizeof(CompiledLinkRecord) == 56);

// Game code side: fills the record; returns false.
bool CompiledLink_Init(CompiledLinkRecord* record);

// The runner's record, null until made (the game has no compiled code then).
// Owner Code; written there, and by tests through Code_SetCompiledLink.
extern CompiledLinkRecord* g_pCompiledLink;
inline void Code_SetCompiledLink(CompiledLinkRecord* link) { g_pCompiledLink = link; }
// Makes the runner's record, zero-filled (the game code then fills it).
CompiledLinkRecord* CompiledLink_Create();
// Frees the runner's record (with the game data).
void CompiledLink_Free();
// Compiled function entry of an index, null outside the record's table.
CompiledFunctionEntry* CompiledLink_GetFunction(int32_t index);
