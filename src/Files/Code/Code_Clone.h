// Deep copies of values and of an object's variables (variable_clone and the
// copy of an instance). Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class ZRObjectBase;

using VarSlotAllocator = RValue* (*)();

// value copied into result down to depth (its members at depth - 1; below
// 0 shared), values shared inside the copy staying shared; methods bound to
// anything copied end up bound to the copies.
void Code_VariableCloneDeep(RValue& result, const RValue& value, int32_t depth);
// Copies every variable of source into target down to depth, as
// Code_VariableCloneDeep; methods bound to source end up bound to target. Slots
// for variables that go into target's map come from allocate.
void Variable_CloneInstanceVars(ZRObjectBase* target, ZRObjectBase* source, int32_t depth, VarSlotAllocator allocate);
// Entries the clone table holds now: 0 outside a copy (tests).
int32_t Code_VariableCloneTableCount();
