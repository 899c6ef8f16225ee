// Array built-ins, and the routines on array records that they share.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct ValueArray;

// "@@array_set_owner@@"(owner): the array owner token of the code that runs
// from now on (compiled code calls it at function entry).
void F_array_set_owner(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Sets the length to max(n, 0). Elements cut off are released and left
// undefined; growth past the capacity makes the capacity exactly n with the
// new storage all zero (the real 0). Elements between the old and the new
// length read as they were left. Always true.
bool Array_Resize(ValueArray* record, int32_t n);

// 0 when both have the same length and every pair of elements compares
// equal within MathEpsilon (nested arrays compared the same way), else
// non-zero: the length difference or the first Value_Compare answer (of b's
// element against a's) that is not 0. A pair of records already being
// compared further up counts as equal, so arrays that contain themselves
// end; nesting deeper than ARRAY_COMPARE_MAX_DEPTH counts as unequal (1).
int32_t Array_CompareDeep(ValueArray* a, ValueArray* b);
constexpr int32_t ARRAY_COMPARE_MAX_DEPTH = 1024;
