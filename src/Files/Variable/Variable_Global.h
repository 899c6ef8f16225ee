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

