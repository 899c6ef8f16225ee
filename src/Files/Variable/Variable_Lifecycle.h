// The built-in variable table's start-up step and its registration. The
// game globals that the game preparation sets live in Code_GlobalState.h.
// Main thread only.
#pragma once

#include "Files/Code/Code_BuiltinVariables.h"

#include <cstdint>

struct RValue;

// Empties the table and registers every built-in variable in order
// (Variable_Register.cpp); recorded in the call log (Base_CallLog.h).
void Variable_BuiltIn_Init();
// A new string value of a folder path: one "\" appended unless the text
// ends in "/" or "\".
void Variable_MakeDirectoryValue(RValue* result, const char* text);
// Appends an entry of the built-in variable table (the fourth argument has
// no effect); past 500 entries "INTERNAL ERROR: Adding too many variables"
// is shown and nothing added.
void Variable_AddBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t unused);
