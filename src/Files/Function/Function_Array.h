// Array built-ins.
#pragma once

#include "Files/Code/Code_Value.h"

// "@@array_set_owner@@"(owner): the array owner token of the code that runs
// from now on (compiled code calls it at function entry).
void F_array_set_owner(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
