// The built-in function table: one record per registered built-in, indexed
// by function id, its name map, and the record of the built-in being called.
//
// Function index space (wherever the runner stores one): 0..99999 built-in
// (its table index), 100000 + n script n, 500000 + n extension function n,
// -1 none.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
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

// One contiguous array, grown by 500 records at a time. Records never move
// between registrations, so indices stay valid; the array itself may move.
struct FunctionTable {
    BuiltinFunction* records;
    int32_t count;
    int32_t capacity;
};
// Owner Code; written there, and by tests through Code_SetFunctionRoutine.
extern FunctionTable g_FunctionTable;
inline void Code_SetFunctionRoutine(int32_t index, BuiltinRoutine routine) { g_FunctionTable.records[index].routine = routine; }

// One row of a family's registration table, in registration order.
struct BuiltinTableEntry {
    const char* name;
    int32_t argc;
    BuiltinRoutine routine;
};
// Adds the rows in order (flag true).
void Code_FunctionAddTable(const BuiltinTableEntry* rows, size_t count);

// Appends a record; the flag is accepted and ignored. A name registered twice
// is reported and the later record takes the name (the earlier one keeps its
// index).
void Function_Add(const char* name, BuiltinRoutine routine, int32_t argc, bool flag);
// The index of a callable name: a script (100000 + n) before an extension
// function (500000 + n) before a built-in. -1 and false when none.
bool Function_Find(const char* name, int32_t* index);
// Copies the three fields of a record; outside 0..count-1 the outputs are
// left untouched and the answer is false.
bool Function_GetInfo(int32_t index, const char** name, BuiltinRoutine* routine, int32_t* argc);
// Replaces the routine of the record the name map gives; an unknown name
// changes nothing.
void Function_Replace(const char* name, BuiltinRoutine routine);
// The built-in still calls the routine it was added with (no Replace since).
bool Code_FunctionKeepsRoutine(int32_t index);
// Changes whenever a record is added or its routine replaced, and when the
// table is freed: answers about the routines hold while it stays.
uint32_t Code_FunctionRoutineSerial();
// Frees the table and empties the name map, so a new registration pass
// starts clean.
void Function_Free();
// The flag qfl_release_mode stores (the built-in also has the grid
// accessors and vertex writers switch routines).
void Function_SetReleaseMode(bool releaseMode);
bool Code_FunctionGetReleaseMode();

// Built-ins the game's code names: marked as its names are linked at load
// and as a name is looked up at run time; cleared with the table. The
// serial changes whenever a mark is added or the marks are cleared.
void Code_FunctionMarkBound(int32_t index);
bool Code_FunctionIsBound(int32_t index);
uint32_t Code_FunctionBoundSerial();

// Whether the registration master (InitQFLFunctions, at start-up) has
// filled the table since it was last freed; the master marks it as it
// starts, so that it runs once per table.
bool Code_FunctionBuiltinsRegistered();
void Code_FunctionMarkBuiltinsRegistered();

inline int32_t Code_FunctionBuiltinCount() { return g_FunctionTable.count; }
// The record of a built-in index, null outside 0..count-1.
inline const BuiltinFunction* Code_FunctionGetBuiltin(int32_t index)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_FunctionTable.count) ? &g_FunctionTable.records[index]
                                                                                       : nullptr;
}
// Index of a built-in name (the name map only), -1 when none.
int32_t Code_FunctionFindBuiltin(const char* name);
// Index of the last row registered with routine, -1 when none: names that
// share a routine answer with the later of them.
int32_t Code_FunctionFindByRoutine(BuiltinRoutine routine);

// The record being called; set by the caller of built-ins around the call.
// Owner Code; written there, and by tests through Code_SetCurrentFunction.
extern const BuiltinFunction* g_pCurrentFunction;
inline void Code_SetCurrentFunction(const BuiltinFunction* function) { g_pCurrentFunction = function; }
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

// A method object, or a number or function reference naming a built-in, an
// existing script or an extension function with a name.
bool Value_IsCallable(const RValue* value);
