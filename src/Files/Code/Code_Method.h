// Method values and their built-ins (the rows stay in the built-in tables).
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// method(self, function): a method value for a function index or a method,
// bound to self unless self is undefined. Unbound methods of plain indices
// are cached, so asking twice gives the same object.
void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// method_call (method, [array, [offset, [count]]]), method_get_index
// (method), method_get_self (method).
void F_method_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_method_get_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_method_get_self(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The function index a method value stands for (a script from the last
// position back, else the last built-in row with its routine); -1 when none.
int32_t Method_GetIndex(const RValue* method);

// The cached method of a function index, or null.
ZRObjectBase* MethodCache_Find(int32_t index);
// Its bucket count: 0 before the first entry, 8 once made, doubling.
int32_t MethodCache_Capacity();
// Empties the cache (end of a run, tests).
void MethodCache_Clear();
