// The one comparison of two values. The operators, the interpreter's compare
// instruction, the searching and sorting built-ins and compiled code call it.
//
// Answers: -1 a orders before b, 0 equal (reals within the epsilon), 1 a
// orders after b (also the answer for most unlike pairs), -2 not comparable
// (a NaN difference of two reals; undefined against a number, an object or a
// ref). report makes failed string-to-number parses and array misuse
// reported; comparing unset values is reported always. Nothing is changed in
// either value, and no path allocates.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

constexpr int32_t COMPARE_NOT_COMPARABLE = -2;

// Text parsers shared by the comparison, the compare instruction and the
// conversions. On failure failed is set, the failure is reported when
// report is set ("unable to convert string \"%s\" to bool/float/int64"),
// and false or 0 is answered. A number literal is true above 0.5; "true"
// and "false" are read without regard to case.
bool String_ParseBool(const char* text, bool report, bool* failed);
double String_ParseReal(const char* text, bool report, bool* failed);
int64_t String_ParseInt64(const char* text, bool report, bool* failed);

// Two reals: d = a - b; equal infinities are equal, any other NaN difference
// is not comparable; |d| <= epsilon is equal.
inline int32_t Real_Compare(double a, double b, double epsilon)
{
    double d = a - b;
    if (__builtin_expect(d != d, 0)) {
        if (!(__builtin_isinf(a) && __builtin_isinf(b)))
            return COMPARE_NOT_COMPARABLE;
        d = 0;
    }
    if (__builtin_fabs(d) <= epsilon)
        return 0;
    return d < 0 ? -1 : 1;
}

// Every pair but real with real.
int32_t Value_CompareMixed(const RValue* a, const RValue* b, double epsilon, bool report);

inline int32_t Value_Compare(const RValue* a, const RValue* b, double epsilon, bool report)
{
    // Kind words carry nothing above bit 23, so one OR tests both for real.
    if (__builtin_expect((a->kind | b->kind) == VALUE_REAL, 1))
        return Real_Compare(a->real, b->real, epsilon);
    return Value_CompareMixed(a, b, epsilon, report);
}
