// Variable names and ids. Built-in variables keep their built-in index
// (below 10000); every other name gets 100000 plus its position in the
// instance-name table the first time it is registered, and keeps that id
// for the run. Object variable maps are keyed by these ids.
//
// So far this holds the instance-name table, the name map and the names of
// the built-in variable table; the compiled-name list, the global-name
// table and the built-in getters' dispatch grow here. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

constexpr int32_t VARIABLE_ID_BASE = 100000;
constexpr int32_t VARIABLE_BUILTIN_MAX = 500;

// The id of name, registering it when new (a built-in name answers its
// built-in index and adds nothing). -1 for a null name.
int32_t Variable_Instance_FindOrAdd(const char* name);
// The name map's id, or -1.
int32_t Variable_FindId(const char* name);
// The name map's id when it is 0 or more, else the built-in index (or -1).
int32_t Variable_GetId(const char* name);
// The name of an id: the built-in name below 100000, the registered name
// above, "<unknown variable>" for an id never handed out.
const char* Variable_GetName(int32_t id);
// Names registered so far (not counting built-ins).
int32_t Variable_InstanceNameCount();

// ---- Built-in variable names ----

using BuiltinVariableGetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* value);

// Appends an entry (the fourth argument has no effect); past 500 entries
// "INTERNAL ERROR: Adding too many variables" is shown and nothing added.
void Variable_AddBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t unused);
// Index of a built-in name, or -1.
int32_t Variable_BuiltinFind(const char* name);
// "<unknown built-in variable>" outside the table.
const char* Variable_BuiltinName(int32_t index);
int32_t Variable_BuiltinCount();
// Frees the built-in names and empties the table.
void Variable_BuiltinFreeAll();
