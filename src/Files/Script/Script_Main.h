// The script table: one record per script position (null for a missing
// script) with a parallel list of names, the name map and the cached lookups
// by code index and by compiled function. A script's function index is its
// position plus 100000. Also the global initialisers and the argument list
// of the running script. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <vector>

class CScript;
struct ArgList;

// Forms of the game's code, set by the loader before the chunks are read.
// With compiled code (the link record) code indices name compiled entries;
// with a code chunk they name bytecode entries; with neither a record holds
// the offset of its source text.
void Script_SetCodeChunkPresent(bool present);
bool Script_HasCodeChunk();

// Empties the table when one was made ("-output" logs the old count).
void Script_Init();
// Reads an SCPT chunk body (length bytes) of the game data image (imageSize
// bytes, which every record and name offset must lie in). Bad input is
// refused with a report naming the chunk and the offset; false then, with
// the records read so far kept.
bool Script_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// The GLOB list of global-initialisation code indices (copied).
void Script_SetGlobalInitList(const uint32_t* indices, int32_t count);
// The pending room change, read between global initialisers: -100 (the
// game ends) stops the rest. The room module installs it; none: no change.
using ScriptPendingRoomQuery = int32_t (*)();
void Script_SetPendingRoomQuery(ScriptPendingRoomQuery query);
// Deletes every record and initialiser code object and empties all tables.
void Script_Free();
// Compiles every script, then runs the global initialisers; false after a
// compilation error.
bool Script_Prepare();

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* result, RValue* args);
// Arguments from a holder: its values, or none for a null holder.
bool Script_PerformArgs(int32_t index, CInstance* self, CInstance* other, RValue* result, const ArgList* holder);

// The record of a position, null outside the table.
CScript* Script_GetByIndex(int32_t position);
// Indices of 100000 and up are taken as function indices; true when the
// position holds a record.
bool Script_Exists(int32_t index);
int32_t Script_Count();
// Appends 100000 .. 100000 + count - 1.
void Script_ListIds(std::vector<int32_t>& list);
// Position of a name, -1 when absent (a null or empty name too).
int32_t Script_FindIndex(const char* name);
// Function index of the last script named "qfl_Script_<name>" or <name>;
// -1 when none.
int32_t Script_FindByShortName(const char* name);
// The record whose compiled entry holds the function / whose code object
// has the index; null when none. Results (absent ones too) are cached.
CScript* Script_FindByFunction(const void* function);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Indices of 100000 and up are taken as function indices; "<undefined>" for
// an empty or missing position, else the name without "qfl_Script_".
const char* Script_GetName(int32_t index);
// The stored name of a position; "Missing Func" outside the table or for an
// entry without a name.
const char* Script_GetFullName(int32_t position);
// The compiled function of a position, null outside the table or for a
// script without one.
CompiledScriptFunction Script_GetFunction(int32_t position);
// Appends a compiled script (the name is the caller's constant); its
// position, or -1 when the table cannot grow.
int32_t Script_Add(const char* name, CompiledScriptFunction function);
// Empties the table without logging.
void Script_Clear();

// The running script's contiguous arguments (the interpreter and the
// argument built-ins read them); none outside a script.
extern RValue* g_pScriptArguments;
extern int32_t g_ScriptArgumentCount;
