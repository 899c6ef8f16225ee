// Variable names and ids. Built-in variables keep their built-in index
// (below 10000); every other name gets 100000 plus its position in the
// instance-name table the first time it is registered, and keeps that id
// for the run. Object variable maps are keyed by these ids.
//
// Three tables: the compiled-name list (the compiled game's names in slot
// order), the instance-name table (every registered name, indexed by
// id - 100000) and the global-name table of the older data format. One
// name map answers name -> id. Main thread only.
#pragma once

#include "Files/Code/Code_BuiltinVariables.h"


#include <cstdint>

constexpr int32_t VARIABLE_ID_BASE = 100000;

// Empties the compiled-name list and the instance-name table, reserves the
// given capacities (0: none) and starts a new, empty name map. The third
// value is ignored.
void Variable_Local_Init(int32_t compiledCapacity, int32_t instanceCapacity, int32_t unused);
// A compiled name answers its position in the compiled-name list; otherwise
// as Variable_Instance_FindOrAdd, but the map keeps its own copy.
int32_t Variable_Local_FindOrAdd(const char* name, int32_t unused1 = 0, int32_t unused2 = 0);
// The id of name, registering it when new (a built-in name answers its
// built-in index and adds nothing). -1 for a null name.
int32_t Variable_Instance_FindOrAdd(const char* name);
inline int32_t Variable_Instance_FindOrAdd(int32_t /*unused*/, const char* name) { return Variable_Instance_FindOrAdd(name); }
// Built-in index, else 100000 + the name's place in the global-name table
// (appended when new).
int32_t Variable_Global_FindOrAdd(const char* name);
// Enters a copy of name with id in the name map (an existing entry takes the
// new id).
void Variable_AddName(const char* name, int32_t id);
// Binding the link record: the global-name table becomes length empty
// entries.
void Code_VariableGlobal_Reset(int32_t length);
// Binding the link record: a copy of name at position in both the
// instance-name and the global-name table, each growing to position + 1
// with empty entries (the name of id 100000 + position).
void Code_VariableSetSlotName(int32_t position, const char* name);
// Appends a name to the compiled-name list (binding the link record) and
// answers its position, or -1.
int32_t Code_VariableCompiled_Add(const char* name);
// The name map's id, or -1.
int32_t Variable_FindId(const char* name);
// The name map's id when it is 0 or more, else the built-in index (or -1).
int32_t Variable_GetId(const char* name);
// A built-in index; else the map's id for kinds 0, 1, 2 and 4; else -1.
int32_t Variable_FindByKind(const char* name, int32_t kind);
// The name of an id: the built-in name below 100000, the registered name
// above, "<unknown variable>" for an id never handed out.
const char* Variable_GetName(int32_t id);
inline const char* Variable_GetName(int32_t /*unused*/, int32_t id) { return Variable_GetName(id); }
// Names registered so far (not counting built-ins), and the global-name count.
int32_t Code_VariableInstanceNameCount();
int32_t Code_VariableGlobalNameCount();
// Data read in the older format names ids through the global-name table.
void Code_VariableSetOlderDataFormat(bool older);
// Raised whenever a name already mapped may answer another id (the tables
// started again, a name given a new id), so that caches of name -> id know
// when to forget. Inline: the name caches of the struct built-ins read it
// on every call. Owner Code; written only there.
extern uint32_t g_VariableNameGeneration;
inline uint32_t Code_VariableNameGeneration() { return g_VariableNameGeneration; }
// Raised whenever a name enters the name map, so that a cache may keep a
// name's absence: a name without an id has none while this, the generation
// and the built-in count stay. Owner Code; written only there.
extern uint32_t g_VariableNameInserts;
inline uint32_t Code_VariableNameInserts() { return g_VariableNameInserts; }
// Nothing to do: the tables live until the process ends.
void Code_Variable_Shutdown();
