// The built-in variable table: variables such as x or room that live in
// engine fields rather than in slots, each with a getter and usually a
// setter. Indexes 0 up to the first-global boundary are instance built-ins,
// the boundary up to the count are global built-ins. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

constexpr int32_t VARIABLE_BUILTIN_MAX = 500;
// Ids below this are built-in indexes; everything else is a slot id.
constexpr int32_t VARIABLE_BUILTIN_ID_LIMIT = 10000;

using BuiltinVariableGetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* instance, int32_t arrayIndex, RValue* value);

struct BuiltinVariable {
    char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    bool canSet;
};

// Appends an entry; false, nothing added, when the table holds 500
// (registration goes through Variable_AddBuiltin, which says so).
bool Code_VariableBuiltinAdd(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// Index of a built-in name, or -1.
int32_t Variable_BuiltinFind(const char* name);
// "<unknown built-in variable>" outside the table.
const char* Variable_BuiltinName(int32_t index);
// Inline for the same caches. Owner Code; written only there.
extern int32_t g_VariableBuiltinCount;
inline int32_t Code_VariableBuiltinCount() { return g_VariableBuiltinCount; }
// The entry at index, or null outside the table.
const BuiltinVariable* Code_VariableBuiltinEntry(int32_t index);
// Marks where the global built-ins start: the count at the time of the call
// (the instance built-ins register first).
void Code_VariableBuiltinMarkFirstGlobal();
int32_t Code_VariableBuiltinFirstGlobal();
// Out is made unset, then the getter runs; false above 9999 or without one.
bool Variable_BuiltinGet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out);
// The setter's result; false above 9999 or without a setter.
bool Variable_BuiltinSet(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* value);
// Frees the names, empties the table and frees the global flag bytes.
void Variable_BuiltinFreeAll();
