// The extension function table: one entry per extension function id {name,
// native routine}. An extension function's index is its id plus 500000.
// Function lookup and calls read it here; the Extension module fills it as
// packages are loaded. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Id of the first function whose name matches; -1 when none (a null or
// empty name too).
int32_t Extension_FindFunction(const char* name);
// True when the id names a function that has a name.
bool Extension_FunctionExists(int32_t id);
// The function's name, null for an unknown id.
const char* Extension_GetFunctionName(int32_t id);
// Calls the function of an id with contiguous arguments; false (nothing
// called) for an unknown id or one without a routine.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result);
// Appends a function (the name is the caller's constant) and returns its id,
// or -1 when the table cannot grow.
int32_t Extension_AddFunction(const char* name, BuiltinRoutine routine);
// Empties the table.
void Extension_ClearFunctions();
