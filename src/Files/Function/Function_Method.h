// Method-value built-ins.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// method(self, function): a method value for a function index or a method,
// bound to self unless self is undefined. Unbound methods of plain indices
// are cached, so asking twice gives the same object.
void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The cached method of a function index, or null.
ZRObjectBase* MethodCache_Find(int32_t index);
// Empties the cache (end of a run, tests).
void MethodCache_Clear();
