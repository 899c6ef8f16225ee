// The operators of native-compiled game code on values: arithmetic,
// increments, integer division and comparisons, member functions of RValue.
//
// Every operator tests for real with real first and does that inline: the
// test is one OR of the two kind words against 0 (the upper 8 bits of a kind
// word are always 0), so `a += b` on two reals is a load, an add and a store
// behind one predicted branch. Every other pair of kinds goes through one
// out-of-line dispatcher per operator (Code_Operators.cpp), which follows the
// compiled-code promotion tables; the interpreter has tables of its own.
//
// Compound forms change the left value in place and return it. A left value
// of a kind the operator refuses is reported through Value_OperatorTypeError
// and left as it was.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// The out-of-line halves: every pair of kinds but real with real.
void Operator_AddAssign(RValue* left, const RValue* right);
void Operator_SubAssign(RValue* left, const RValue* right);
void Operator_MulAssign(RValue* left, const RValue* right);
void Operator_DivAssign(RValue* left, const RValue* right);
void Operator_ModAssign(RValue* left, const RValue* right);
void Operator_AddAssignReal(RValue* left, double x);
void Operator_AddAssignInt(RValue* left, int32_t n);
// ++ (delta 1) and -- (delta -1) on a value that is not a real.
void Operator_Step(RValue* value, int32_t delta);

inline RValue& RValue::operator+=(const RValue& right)
{
    if (__builtin_expect((kind | right.kind) == VALUE_REAL, 1))
        real += right.real;
    else
        Operator_AddAssign(this, &right);
    return *this;
}

inline RValue& RValue::operator-=(const RValue& right)
{
    if (__builtin_expect((kind | right.kind) == VALUE_REAL, 1))
        real -= right.real;
    else
        Operator_SubAssign(this, &right);
    return *this;
}

inline RValue& RValue::operator*=(const RValue& right)
{
    if (__builtin_expect((kind | right.kind) == VALUE_REAL, 1))
        real *= right.real;
    else
        Operator_MulAssign(this, &right);
    return *this;
}

// Real by real zero is IEEE: an infinity or NaN, no report.
inline RValue& RValue::operator/=(const RValue& right)
{
    if (__builtin_expect((kind | right.kind) == VALUE_REAL, 1))
        real /= right.real;
    else
        Operator_DivAssign(this, &right);
    return *this;
}

inline RValue RValue::operator+(const RValue& right) const
{
    RValue result(*this);
    result += right;
    return result;
}

inline RValue RValue::operator-(const RValue& right) const
{
    RValue result(*this);
    result -= right;
    return result;
}

inline RValue RValue::operator*(const RValue& right) const
{
    RValue result(*this);
    result *= right;
    return result;
}

// The constant forms: the general tables with an int32 or a real right value.
// A real left value gives the same answer as the tables without building the
// constant's value.
inline RValue RValue::AddInt(int32_t n) const
{
    RValue result(*this);
    if (__builtin_expect(result.kind == VALUE_REAL, 1)) {
        result.real += static_cast<double>(n);
    } else {
        const RValue right = RValue::Int32(n);
        Operator_AddAssign(&result, &right);
    }
    return result;
}

inline RValue RValue::SubInt(int32_t n) const
{
    RValue result(*this);
    if (__builtin_expect(result.kind == VALUE_REAL, 1)) {
        result.real -= static_cast<double>(n);
    } else {
        const RValue right = RValue::Int32(n);
        Operator_SubAssign(&result, &right);
    }
    return result;
}

inline RValue RValue::MulInt(int32_t n) const
{
    RValue result(*this);
    if (__builtin_expect(result.kind == VALUE_REAL, 1)) {
        result.real *= static_cast<double>(n);
    } else {
        const RValue right = RValue::Int32(n);
        Operator_MulAssign(&result, &right);
    }
    return result;
}

inline RValue RValue::SubReal(double x) const
{
    RValue result(*this);
    result -= RValue::Real(x);
    return result;
}

inline RValue RValue::MulReal(double x) const
{
    RValue result(*this);
    result *= RValue::Real(x);
    return result;
}

inline RValue RValue::DivReal(double x) const
{
    RValue result(*this);
    result /= RValue::Real(x);
    return result;
}

inline RValue& RValue::AddAssignReal(double x)
{
    if (__builtin_expect(kind == VALUE_REAL, 1))
        real += x;
    else
        Operator_AddAssignReal(this, x);
    return *this;
}

inline RValue& RValue::AddAssignInt(int32_t n)
{
    if (__builtin_expect(kind == VALUE_REAL, 1))
        real += static_cast<double>(n);
    else
        Operator_AddAssignInt(this, n);
    return *this;
}

inline RValue& RValue::operator++()
{
    if (__builtin_expect(kind == VALUE_REAL, 1))
        real += 1.0;
    else
        Operator_Step(this, 1);
    return *this;
}

inline RValue& RValue::operator--()
{
    if (__builtin_expect(kind == VALUE_REAL, 1))
        real -= 1.0;
    else
        Operator_Step(this, -1);
    return *this;
}
