// The script table, so far the part that function lookup and calls need:
// one entry per script position {name, compiled function}. A script's
// function index is its position plus 100000. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Position of a script name, -1 when absent (a null or empty name too).
int32_t Script_FindIndex(const char* name);
// Indices of 100000 and up are taken as function indices; true when the
// position holds a script.
bool Script_Exists(int32_t index);
int32_t Script_Count();
// The compiled function of a position, null outside the table or for a
// script without one.
CompiledScriptFunction Script_GetFunction(int32_t position);
// The name of a position; "Missing Func" outside the table.
const char* Script_GetName(int32_t position);
// Appends a script (the name is the caller's constant); its position, or -1
// when the table cannot grow.
int32_t Script_Add(const char* name, CompiledScriptFunction function);
// Empties the table.
void Script_Clear();

// The running script's contiguous arguments (the interpreter and the
// argument built-ins read them); none outside a script.
extern RValue* g_pScriptArguments;
extern int32_t g_ScriptArgumentCount;
