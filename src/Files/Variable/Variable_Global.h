// The global built-in variables (room and views, script and game, score and
// input): one getter and, for the writable ones, one setter each, named
// Variable_Get_<name> and Variable_Set_<name>, in the files of their groups
// (Variable_Room, Variable_Script, Variable_Score). The view built-ins call
// the view accessors directly with the view number as the index.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

#define GLOBAL_RO(name) bool Variable_Get_##name(CInstance* self, int32_t arrayIndex, RValue* out);
#define GLOBAL_RW(name) \
    GLOBAL_RO(name)     \
    bool Variable_Set_##name(CInstance* self, int32_t arrayIndex, RValue* value);
#define GLOBAL_RW_AS(name, setter) \
    GLOBAL_RO(name)                \
    bool setter(CInstance* self, int32_t arrayIndex, RValue* value);
#include "Files/Variable/Variable_GlobalRows.inc"
#undef GLOBAL_RO
#undef GLOBAL_RW
#undef GLOBAL_RW_AS

// Keeps the game file's folder as the working directory: the path up to and
// including its last "/", else its last "\", else "". Only the first call of
// a run acts; the game loading calls it with the path as found and again
// once resolved.
void Variable_InitWorkingDirectory(const char* gameFilePath);
// "" until set.
const char* Variable_GetWorkingDirectory();
// Forgets it, so the next call acts again (tests).
void Variable_ResetWorkingDirectory();
