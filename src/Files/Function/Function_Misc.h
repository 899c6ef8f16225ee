// Struct and variable built-ins, and the deep copy of values and instance
// variables. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class ZRObjectBase;

// Entry points of compiled code: the bodies of variable_struct_set and
// variable_struct_remove with the values passed separately.
void Variable_StructSet(CInstance* self, CInstance* other, RValue* target, RValue* name, RValue* value);
void Variable_StructRemove(CInstance* self, CInstance* other, RValue* target, RValue* name);

// Whether object has a set variable of that name / id: an instance through
// its variables and built-ins, any other object along its prototype chain
// (the nearest slot decides). False for a null object or a negative id.
bool Struct_HasVariable(ZRObjectBase* object, const char* name);
bool Struct_HasVariableId(ZRObjectBase* object, int32_t id);

// ---- Deep copy ----

using VarSlotAllocator = RValue* (*)();

// variable_clone (value, [depth]).
void F_variable_clone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Copies every variable of source into target down to depth, values shared
// inside the copy staying shared; methods bound to source (or to anything
// copied) end up bound to the copies. Slots for variables that go into
// target's map come from allocate.
void Variable_CloneInstanceVars(ZRObjectBase* target, ZRObjectBase* source, int32_t depth, VarSlotAllocator allocate);
// Entries the clone table holds now: 0 outside a copy (tests).
int32_t Variable_CloneTableCount();
