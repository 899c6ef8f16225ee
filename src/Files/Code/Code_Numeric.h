// Double-to-integer truncation with the processor's failed-conversion value:
// toward zero, and the most negative value of the target width for NaN and
// for reals that do not fit. On x86-64 that is exactly cvttsd2si, used
// directly (a C++ cast of such a value would be undefined behaviour).
#pragma once

#include <cstdint>

constexpr double MATH_EPSILON_DEFAULT = 0.00001;

// Tolerance within which two reals compare equal: every value comparison
// and the domain tests of sqrt and the arc functions. Only math_set_epsilon
// changes it (0 <= e < 1; 0 stores 1e-11), and tests through
// Code_SetMathEpsilon.
extern double MathEpsilon;
inline void Code_SetMathEpsilon(double epsilon) { MathEpsilon = epsilon; }

#if defined(__x86_64__)
namespace numeric_detail {
typedef double V2D __attribute__((vector_size(16)));
}
inline int32_t Real_TruncToInt32(double x) { return __builtin_ia32_cvttsd2si(numeric_detail::V2D{x, 0}); }
inline int64_t Real_TruncToInt64(double x) { return __builtin_ia32_cvttsd2si64(numeric_detail::V2D{x, 0}); }
#else
inline int32_t Real_TruncToInt32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}
inline int64_t Real_TruncToInt64(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}
#endif

// Low 32 bits of the 64-bit truncation.
inline int32_t Real_TruncLow32(double x) { return static_cast<int32_t>(static_cast<uint32_t>(Real_TruncToInt64(x))); }

// strtod in the "C" locale, whatever the process locale is.
double Number_StrtodC(const char* text, char** end);
