// Array built-ins, and the routines on array records that they share.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct ValueArray;

// "@@array_set_owner@@"(owner): the array owner token of the code that runs
// from now on (compiled code calls it at function entry).
void F_array_set_owner(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

#define QF_ARRAY_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Creation, measuring, element access ("@@array_get@@" is F_array_get_internal,
// "@@array_get_2D@@" F_array_get_2D), editing, copying, comparing, joining.
QF_ARRAY_BUILTIN(F_array_create);
QF_ARRAY_BUILTIN(F_array_create_ext);
QF_ARRAY_BUILTIN(F_array_length);
QF_ARRAY_BUILTIN(F_array_length_2d);
QF_ARRAY_BUILTIN(F_array_height_2d);
QF_ARRAY_BUILTIN(F_array_first);
QF_ARRAY_BUILTIN(F_array_last);
QF_ARRAY_BUILTIN(F_array_get_internal);
QF_ARRAY_BUILTIN(F_array_get);
QF_ARRAY_BUILTIN(F_array_get_2D);
QF_ARRAY_BUILTIN(F_array_set);
QF_ARRAY_BUILTIN(F_array_set_pre);
QF_ARRAY_BUILTIN(F_array_set_post);
QF_ARRAY_BUILTIN(F_array_set_2D);
QF_ARRAY_BUILTIN(F_array_set_2D_pre);
QF_ARRAY_BUILTIN(F_array_set_2D_post);
QF_ARRAY_BUILTIN(F_array_push);
QF_ARRAY_BUILTIN(F_array_pop);
QF_ARRAY_BUILTIN(F_array_shift);
QF_ARRAY_BUILTIN(F_array_insert);
QF_ARRAY_BUILTIN(F_array_delete);
QF_ARRAY_BUILTIN(F_array_resize);
QF_ARRAY_BUILTIN(F_array_copy);
QF_ARRAY_BUILTIN(F_array_equals);
QF_ARRAY_BUILTIN(F_array_concat);
// Range walks: searches, callbacks, reversing, shuffling.
QF_ARRAY_BUILTIN(F_array_contains);
QF_ARRAY_BUILTIN(F_array_contains_ext);
QF_ARRAY_BUILTIN(F_array_get_index);
QF_ARRAY_BUILTIN(F_array_all);
QF_ARRAY_BUILTIN(F_array_any);
QF_ARRAY_BUILTIN(F_array_find_index);
QF_ARRAY_BUILTIN(F_array_foreach);
QF_ARRAY_BUILTIN(F_array_filter);
QF_ARRAY_BUILTIN(F_array_filter_ext);
QF_ARRAY_BUILTIN(F_array_map);
QF_ARRAY_BUILTIN(F_array_map_ext);
QF_ARRAY_BUILTIN(F_array_copy_while);
QF_ARRAY_BUILTIN(F_array_reduce);
QF_ARRAY_BUILTIN(F_array_reverse);
QF_ARRAY_BUILTIN(F_array_reverse_ext);
QF_ARRAY_BUILTIN(F_array_shuffle);
QF_ARRAY_BUILTIN(F_array_shuffle_ext);
// Sorting and sets.
QF_ARRAY_BUILTIN(F_array_sort);
QF_ARRAY_BUILTIN(F_array_unique);
QF_ARRAY_BUILTIN(F_array_unique_ext);
QF_ARRAY_BUILTIN(F_array_union);
QF_ARRAY_BUILTIN(F_array_intersection);
#undef QF_ARRAY_BUILTIN

// 0 when both have the same length and every pair of elements compares
// equal within MathEpsilon (nested arrays compared the same way), else
// non-zero: the length difference or the first Value_Compare answer (of b's
// element against a's) that is not 0. A pair of records already being
// compared further up counts as equal, so arrays that contain themselves
// end; nesting deeper than ARRAY_COMPARE_MAX_DEPTH counts as unequal (1).
int32_t Array_CompareDeep(ValueArray* a, ValueArray* b);
constexpr int32_t ARRAY_COMPARE_MAX_DEPTH = 1024;
