// The conversions and truth tests that the built-in variable setters share.
// Header only: the setters are on the hot path of compiled code.
#pragma once

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"

#include <cmath>
#include <cstdint>

// A real used as it is; any other kind through the value conversion (which
// reports what it cannot convert).
inline double Code_VariableToReal(const RValue* value)
{
    return value->kind == VALUE_REAL ? value->real : Value_ToReal(value);
}
// Instance quantities are stored in single precision.
inline float Code_VariableToSingle(const RValue* value) { return static_cast<float>(Code_VariableToReal(value)); }

// Out of range and NaN give the processor's "integer indefinite", as the
// conversion instruction does.
inline int32_t Code_VariableIntOrIndefinite(double d)
{
    return d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}
// Nearest, halves to even (0.5 gives 0, 1.5 gives 2, 2.5 gives 2).
inline int32_t Code_VariableRounded(double d) { return Code_VariableIntOrIndefinite(std::nearbyint(d)); }
// Towards zero.
inline int32_t Code_VariableTruncated(double d) { return Code_VariableIntOrIndefinite(std::trunc(d)); }

// The five truth tests of the flag setters.
// Single, then Rounded, is not 0 (so -1 is true and 0.5 false).
inline bool Code_VariableTestNonzero(const RValue* value)
{
    return Code_VariableRounded(static_cast<double>(Code_VariableToSingle(value))) != 0;
}
inline bool Code_VariableTestRoundedAtLeast1(const RValue* value) { return Code_VariableRounded(Code_VariableToReal(value)) > 0.5; }
inline bool Code_VariableTestAboveHalf(const RValue* value) { return Code_VariableToReal(value) > 0.5; }
inline bool Code_VariableTestAtLeastHalf(const RValue* value) { return Code_VariableToReal(value) >= 0.5; }
// The argument reader's test; it only reads the value.
inline bool Code_VariableTestBoolean(const RValue* value) { return Arg_GetBool(const_cast<RValue*>(value), 0); }

// The result as a real (getters write the whole value).
inline bool Code_VariableOutReal(RValue* out, double d)
{
    out->kind = VALUE_REAL;
    out->flags = 0;
    out->real = d;
    return true;
}
inline bool Code_VariableOutRef(RValue* out, uint32_t tag, int32_t index)
{
    out->v64 = static_cast<int64_t>((static_cast<uint64_t>(tag) << 32) | static_cast<uint32_t>(index));
    out->flags = 0;
    out->kind = VALUE_REF;
    return true;
}
inline bool Code_VariableOutUndefined(RValue* out)
{
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    return true;
}

// Reference type tags of the values these variables answer.
constexpr uint32_t VARIABLE_REF_SPRITE = 0x1000001;
constexpr uint32_t VARIABLE_REF_PATH = 0x1000004;
constexpr uint32_t VARIABLE_REF_TIMELINE = 0x1000007;
constexpr uint32_t VARIABLE_REF_DS_MAP = 0x2000002;
constexpr uint32_t VARIABLE_REF_LAYER = 0x8000006;
