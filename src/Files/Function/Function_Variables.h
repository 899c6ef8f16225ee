// Struct and variable built-ins. Main thread only.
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

// variable_clone (value, [depth]): Code_VariableCloneDeep, depth 128 when not
// given and 0 for a negative one.
void F_variable_clone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
