// The scripts of the game: the SCPT and GLOB readers that fill the script
// table (Code_ScriptTable.h), compiling, the global initialisers and
// performing a script. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct ArgList;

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
