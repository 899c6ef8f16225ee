// The built-in function table: one record per registered built-in, indexed
// by function id, and the record of the built-in being called.
//
// Function index space: 0.. built-ins, 100000 + n script n, 500000 + n
// extension function n, -1 none.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

constexpr int32_t FUNCTION_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_EXTENSION_BASE = 500000;

// 24 bytes: {name, routine, argc}; argc -1 means any number.
struct BuiltinFunction {
    const char* name;  // the caller's constant, not copied
    BuiltinRoutine routine;
    int32_t argc;
};
static_assert(sizeof(BuiltinFunction) == 24);

// Appends a record; the flag is accepted and ignored. A name registered twice
// is reported and the later record takes the name.
void Function_Add(const char* name, BuiltinRoutine routine, int32_t argc, bool flag);
int32_t Function_BuiltinCount();
// The record of a built-in index, null outside 0..count-1.
const BuiltinFunction* Function_GetBuiltin(int32_t index);
// Index of a built-in name, -1 when none.
int32_t Function_FindBuiltin(const char* name);
// Frees the table and empties the name map.
void Function_Free();

// The record being called; set by the caller of built-ins around the call.
extern const BuiltinFunction* g_pCurrentFunction;
// Its name, or "Unknown Function" when none is set.
const char* Function_CurrentName();

// Sets the current record for the scope (callers of built-ins, tests).
class CurrentFunctionScope {
public:
    explicit CurrentFunctionScope(const BuiltinFunction* record) : m_saved(g_pCurrentFunction)
    {
        g_pCurrentFunction = record;
    }
    ~CurrentFunctionScope() { g_pCurrentFunction = m_saved; }
    CurrentFunctionScope(const CurrentFunctionScope&) = delete;
    CurrentFunctionScope& operator=(const CurrentFunctionScope&) = delete;

private:
    const BuiltinFunction* m_saved;
};

// A method object, or a number or script reference naming a known function.
bool Value_IsCallable(const RValue* value);
