// Type tests, conversions, type names and handles: the is_* built-ins,
// typeof, instanceof, is_instanceof, real, bool, int64, ptr and
// handle_parse.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Handle_Exists, which handle_parse uses, is in Function_Resource.h.

#define QF_TYPE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QF_TYPE_BUILTIN(F_is_bool);
QF_TYPE_BUILTIN(F_is_real);
QF_TYPE_BUILTIN(F_is_numeric);
QF_TYPE_BUILTIN(F_is_string);
QF_TYPE_BUILTIN(F_is_array);
QF_TYPE_BUILTIN(F_is_undefined);
QF_TYPE_BUILTIN(F_is_int32);
QF_TYPE_BUILTIN(F_is_int64);
QF_TYPE_BUILTIN(F_is_ptr);
QF_TYPE_BUILTIN(F_is_struct);
QF_TYPE_BUILTIN(F_is_callable);
QF_TYPE_BUILTIN(F_is_handle);
QF_TYPE_BUILTIN(F_is_method);
QF_TYPE_BUILTIN(F_is_nan);
QF_TYPE_BUILTIN(F_is_infinity);
QF_TYPE_BUILTIN(F_typeof);
QF_TYPE_BUILTIN(F_instanceof);
QF_TYPE_BUILTIN(F_is_instanceof);
QF_TYPE_BUILTIN(F_real);
QF_TYPE_BUILTIN(F_bool);
QF_TYPE_BUILTIN(F_int64);
QF_TYPE_BUILTIN(F_ptr);
QF_TYPE_BUILTIN(F_handle_parse);
#undef QF_TYPE_BUILTIN
