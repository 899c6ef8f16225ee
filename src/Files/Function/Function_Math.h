// The number, angle and vector built-ins, the comparison epsilon
// (Code_Numeric.h), and the fast paths compiled game code calls
// without boxing its numbers. Each fast path computes exactly what its
// built-in computes (the built-in calls it), bit for bit.
//
// Single precision: point_direction, point_distance(_3d), lengthdir_x/_y,
// angle_difference and the normalised dot products read floats, compute in
// floats and widen the result; everything else is double. Degree and radian
// conversions multiply first and divide second.
#pragma once

#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>

// ---- Fast paths (no allocation) ----
// Inline, over the compiler's built-in maths functions, so that compiled
// code pays only for the computation.
namespace math_detail {
constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;  // the float nearest pi

// Whole when the fraction toward zero is below 1e-4: the split of modff.
// r = (|v| + 1.5 * 2^23) - 1.5 * 2^23 is |v| rounded to a whole number for
// |v| < 2^23 (no rounding instruction on the base x86-64 target), and
// d = |v| - r is exact; the fraction is small exactly when 0 <= d < 1e-4,
// tested on d's bits (a negative d or NaN has its sign or exponent set).
// Larger values are whole (d is 0, or +-1 from the rounding of the sum);
// infinities and NaN give a NaN d. The whole part is then v - d with the
// sign of v, which is exact and gives +0 rather than -0 for the tiny
// products of the cosine of 90 degrees and the like.
inline float DropTinyFraction(float v)
{
    constexpr float kMagic = 12582912.0f;       // 1.5 * 2^23
    constexpr uint32_t kTenThousandth = 0x38D1B717u;  // the bits of 1e-4f
    const float a = __builtin_fabsf(v);
    const float d = a - ((a + kMagic) - kMagic);
    uint32_t bits;
    __builtin_memcpy(&bits, &d, sizeof bits);
    return bits < kTenThousandth ? v - __builtin_copysignf(d, v) : v;
}
}  // namespace math_detail

inline double Math_Abs(double x) { return __builtin_fabs(x); }
// 1, 0 or -1; NaN gives -1.
inline double Math_Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }
// max(x, lo) then min(hi): hi wins when lo > hi, a NaN x stays NaN.
inline double Math_Clamp(double x, double lo, double hi)
{
    const double m = lo > x ? lo : x;
    return hi < m ? hi : m;
}
inline double Math_Sin(double radians) { return __builtin_sin(radians); }
inline double Math_Cos(double radians) { return __builtin_cos(radians); }
inline double Math_DegToRad(double degrees) { return degrees * math_detail::kPi / 180.0; }
// The float results before widening.
inline float Math_LengthDirX(float len, float dir)
{
    const float r = dir * math_detail::kPiF / 180.0f;
    return math_detail::DropTinyFraction(len * __builtin_cosf(r));
}
inline float Math_LengthDirY(float len, float dir)
{
    const float r = dir * math_detail::kPiF / 180.0f;
    return math_detail::DropTinyFraction(-(len * __builtin_sinf(r)));
}
// [0, 360), counter-clockwise on a screen whose y grows downwards.
inline float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0.0f)
        return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    const float a = __builtin_atan2f(dy, dx) * 180.0f / math_detail::kPiF;
    // 0 - a, not -a: straight right is 0, never -0. Selecting the constant
    // rather than the difference keeps the branch out of it.
    const float base = a <= 0.0f ? 0.0f : 360.0f;
    return base - a;
}
// A copy of the first greatest (least) of count values into result; the real
// 0 for none. Compared by number value, the chosen value keeps its kind.
RValue& Math_Max(RValue& result, int count, RValue** values);
RValue& Math_Min(RValue& result, int count, RValue** values);

// Comparator of two doubles for sorting: -1, 0 or 1, and 1 whenever either
// is NaN (so NaNs have no defined place).
int Compare_Doubles(const void* p, const void* q);

// ---- Built-ins ----
#define QF_MATH_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QF_MATH_BUILTIN(F_abs);
QF_MATH_BUILTIN(F_round);
QF_MATH_BUILTIN(F_floor);
QF_MATH_BUILTIN(F_ceil);
QF_MATH_BUILTIN(F_sign);
QF_MATH_BUILTIN(F_frac);
QF_MATH_BUILTIN(F_sqrt);
QF_MATH_BUILTIN(F_sqr);
QF_MATH_BUILTIN(F_exp);
QF_MATH_BUILTIN(F_ln);
QF_MATH_BUILTIN(F_log2);
QF_MATH_BUILTIN(F_log10);
QF_MATH_BUILTIN(F_sin);
QF_MATH_BUILTIN(F_cos);
QF_MATH_BUILTIN(F_tan);
QF_MATH_BUILTIN(F_arcsin);
QF_MATH_BUILTIN(F_arccos);
QF_MATH_BUILTIN(F_arctan);
QF_MATH_BUILTIN(F_arctan2);
QF_MATH_BUILTIN(F_dsin);
QF_MATH_BUILTIN(F_dcos);
QF_MATH_BUILTIN(F_dtan);
QF_MATH_BUILTIN(F_darcsin);
QF_MATH_BUILTIN(F_darccos);
QF_MATH_BUILTIN(F_darctan);
QF_MATH_BUILTIN(F_darctan2);
QF_MATH_BUILTIN(F_degtorad);
QF_MATH_BUILTIN(F_radtodeg);
QF_MATH_BUILTIN(F_power);
QF_MATH_BUILTIN(F_logn);
QF_MATH_BUILTIN(F_min);
QF_MATH_BUILTIN(F_max);
QF_MATH_BUILTIN(F_mean);
QF_MATH_BUILTIN(F_median);
QF_MATH_BUILTIN(F_clamp);
QF_MATH_BUILTIN(F_lerp);
QF_MATH_BUILTIN(F_chr);
QF_MATH_BUILTIN(F_ansi_char);
QF_MATH_BUILTIN(F_ord);
QF_MATH_BUILTIN(F_point_distance);
QF_MATH_BUILTIN(F_point_direction);
QF_MATH_BUILTIN(F_lengthdir_x);
QF_MATH_BUILTIN(F_lengthdir_y);
QF_MATH_BUILTIN(F_point_distance_3d);
QF_MATH_BUILTIN(F_dot_product);
QF_MATH_BUILTIN(F_dot_product_normalised);
QF_MATH_BUILTIN(F_dot_product_3d);
QF_MATH_BUILTIN(F_dot_product_3d_normalised);
// Sets MathEpsilon when 0 <= e < 1 (0 becomes 1e-11); anything else,
// NaN included, is ignored without a report.
QF_MATH_BUILTIN(F_math_set_epsilon);
QF_MATH_BUILTIN(F_math_get_epsilon);
QF_MATH_BUILTIN(F_angle_difference);
#undef QF_MATH_BUILTIN
