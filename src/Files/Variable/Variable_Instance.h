// The instance built-in variables (x, speed, image_index ...): one getter
// and, for the writable ones, one setter each, named Variable_Get_<name> and
// Variable_Set_<name>, in the files of their groups (motion, image,
// identity, path and timeline, physics). Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

#define ROW_RO(name) bool Variable_Get_##name(CInstance* self, int32_t arrayIndex, RValue* out);
#define ROW_RW(name) \
    ROW_RO(name)     \
    bool Variable_Set_##name(CInstance* self, int32_t arrayIndex, RValue* value);
#include "Files/Variable/Variable_InstanceRows.inc"
#undef ROW_RO
#undef ROW_RW

// Enters the instance rows in their order (numbers 0 to 91).
void Variable_RegisterInstanceBuiltins();
// Marks the boundary (the rows entered so far), enters the global rows in
// their order, then the rows of the system, rollback and live-wallpaper
// hooks.
void Variable_RegisterGlobalBuiltins();
