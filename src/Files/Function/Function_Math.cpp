/*
 * Number built-ins for scripts: rounding, powers, logarithms, trigonometry, aggregates, character
 * codes, distances, angles and dot products. Most take their numbers from args through the Arg_
 * readers, compute in locals and then write result. Only min, max, mean and median look at the
 * argument count, so for the others the caller must supply as many arguments as they read. min and
 * max share one picker with Math_Min and Math_Max, which take pointers instead of a run of values.
 * MathEpsilon is the shared state: math_set_epsilon changes it, and the domain tests of sqrt,
 * arcsin and arccos widen with it.
 */
#include "Files/Function/Function_Math.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <cmath>


namespace {

using math_detail::kPi;

inline double DegToRad(double x) { return Math_DegToRad(x); }
inline double RadToDeg(double x) { return x * 180.0 / kPi; }

// The value copy of a built-in result: the old payload released, strings
// and arrays shared by count, objects through the write barrier.
inline void CopyResult(RValue& result, const RValue& source) { result = source; }

// The squares are taken in float, so a component beyond about 1.8e19 gives infinity although its
// length would still fit.
inline float Length2(float x, float y) { return std::sqrt(x * x + y * y); }
inline float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The domain test of arcsin and arccos: within the epsilon of [-1, 1]
// (NaN fails); the argument is clamped before the call.
inline bool InArcDomain(double x) { return x >= -1.0 - MathEpsilon && x <= 1.0 + MathEpsilon; }
// Needed because InArcDomain lets through values slightly outside [-1, 1], for which asin and acos
// give NaN. With an epsilon of 0.00001, 1.000001 passes the test and becomes 1 here.
inline double ClampUnit(double x) { return x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x; }

// A real is read directly; other kinds go through the converting reader, which also gets the
// argument's position.
inline double ReadNumber(const RValue* v, int i) { return v->kind == VALUE_REAL ? v->real : Arg_ValueGetReal(v, i); }

// max and min over values reached by index: the first greatest (least) by
// number value; ties and NaNs keep the earlier choice. Only the chosen value
// is copied, once at the end, so a result that is also an argument reads
// right.
template <bool Greatest, typename At>
void PickExtreme(RValue& result, int count, At at)
{
    // Without values there is no at(0) to read, so the result is 0.
    if (count <= 0) {
        result.AssignReal(0);
        return;
    }
    int chosen = 0;
    double c = ReadNumber(at(0), 0);
    for (int i = 1; i < count; ++i) {
        const double d = ReadNumber(at(i), i);
        // The strict comparison keeps the first of equals: for max of 3, 7, 7 index 1 is chosen
        // and 7 < 7 leaves it there. A NaN at index 0 makes each later comparison false and is
        // therefore the result.
        if (Greatest ? c < d : c > d) {
            chosen = i;
            c = d;
        }
    }
    // The argument itself is copied and not the number read from it, so the result keeps that
    // argument's kind.
    CopyResult(result, *at(chosen));
}

// Heap sort: bounded by indices alone, so a comparator that is no order
// (NaN) cannot lead it out of the list.
void SortDoubles(double* v, int32_t n)
{
    // Moves the value at root down until neither child is greater. end is exclusive: slots from
    // end onward are already sorted and must not be touched.
    auto sift = [v](int32_t root, int32_t end) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= end)
                return;
            // Takes the greater of the two children, as the one moved up becomes the parent of the
            // other. The bound is tested first because the last parent may have a single child.
            if (child + 1 < end && Compare_Doubles(&v[child], &v[child + 1]) < 0)
                ++child;
            if (Compare_Doubles(&v[root], &v[child]) >= 0)
                return;
            const double t = v[root];
            v[root] = v[child];
            v[child] = t;
            root = child;
        }
    };
    // Builds the heap from the last parent back to the root. For n = 5 that is index 1, with
    // children 3 and 4; for n below 2 the loop does not run.
    for (int32_t i = n / 2 - 1; i >= 0; --i)
        sift(i, n);
    // The greatest remaining value goes to the end of the shrinking heap, which leaves the list
    // ascending: 3, 1, 2 becomes 2, 1, 3 and then 1, 2, 3.
    for (int32_t end = n - 1; end > 0; --end) {
        const double t = v[0];
        v[0] = v[end];
        v[end] = t;
        sift(0, end);
    }
}

// n must be 0 to 4: the buffer holds the longest UTF-8 character and its terminator.
void MakeStringOfBytes(RValue& result, const char* bytes, int n)
{
    char text[5];
    for (int i = 0; i < n; ++i)
        text[i] = bytes[i];
    text[n] = 0;
    Value_MakeString(&result, text);
}

}  // namespace

// ---- Fast paths ----

RValue& Math_Max(RValue& result, int count, RValue** values)
{
    // The values come as pointers here, so they need not lie side by side as script arguments do.
    PickExtreme<true>(result, count, [values](int i) { return values[i]; });
    return result;
}

RValue& Math_Min(RValue& result, int count, RValue** values)
{
    PickExtreme<false>(result, count, [values](int i) { return values[i]; });
    return result;
}

// Has the shape of a C library comparator and uses no epsilon. If the difference is NaN, both
// tests fail and the answer is 1 whichever way round the two are passed.
int Compare_Doubles(const void* p, const void* q)
{
    const double d = *static_cast<const double*>(p) - *static_cast<const double*>(q);
    if (d == 0)
        return 0;
    return d < 0 ? -1 : 1;
}

// ---- Rounding and powers ----

void F_abs(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_Abs(Arg_GetReal(args, 0))); }

void F_round(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    // NaN and the infinities pass through unchanged; without this the range test below would turn
    // them into 0.
    if (!std::isfinite(x)) {
        result.AssignReal(x);
        return;
    }
    // The current rounding mode (ties to even), then through a 64-bit
    // integer: out of its range gives 0, and -0 comes back as 0.
    const double r = std::nearbyint(x);
    // The upper bound is strict because 9223372036854775808 is 2^63, one more than the greatest
    // 64-bit integer, while -2^63 itself fits.
    const bool fits = r >= -9223372036854775808.0 && r < 9223372036854775808.0;
    result.AssignReal(fits ? static_cast<double>(Real_TruncToInt64(r)) : 0.0);
}

void F_floor(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::floor(Arg_GetReal(args, 0))); }
void F_ceil(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::ceil(Arg_GetReal(args, 0))); }
void F_sign(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_Sign(Arg_GetReal(args, 0))); }

void F_frac(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // modf keeps the sign of its argument: -2.75 gives -0.75.
    double whole;
    result.AssignReal(std::modf(Arg_GetReal(args, 0), &whole));
}

void F_sqrt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    // Rounding noise just below zero counts as zero: with an epsilon of 0.00001, -0.000001 gives
    // 0. Anything lower is reported and result is left as the caller had it.
    if (x >= -MathEpsilon) {
        result.AssignReal(std::sqrt(x > 0 ? x : 0.0));
        return;
    }
    // NaN fails the comparison above and so lands here as well; the test only picks the message.
    if (std::isnan(x))
        Error_Report("Cannot apply sqrt to NaN");
    else
        Error_Report("Cannot apply sqrt to negative number.");
}

void F_sqr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    result.AssignReal(x * x);
}

void F_exp(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::exp(Arg_GetReal(args, 0))); }
// No domain test, unlike sqrt: 0 gives minus infinity and a negative number NaN, without a report.
// The other logarithms behave the same way.
void F_ln(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::log(Arg_GetReal(args, 0))); }
// A quotient of two rounded logarithms, so the last digits can differ from those of std::log2.
void F_log2(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::log(Arg_GetReal(args, 0)) / std::log(2.0)); }
void F_log10(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::log10(Arg_GetReal(args, 0))); }

// The base comes first: 2 and 8 give 3. A base of 1 has logarithm 0, so the division yields an
// infinity or NaN.
void F_logn(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double base = Arg_GetReal(args, 0);
    const double x = Arg_GetReal(args, 1);
    result.AssignReal(std::log(x) / std::log(base));
}

void F_power(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    const double n = Arg_GetReal(args, 1);
    result.AssignReal(std::pow(x, n));
}

// ---- Trigonometry ----

void F_sin(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_Sin(Arg_GetReal(args, 0))); }
void F_cos(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_Cos(Arg_GetReal(args, 0))); }
void F_tan(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::tan(Arg_GetReal(args, 0))); }

void F_arcsin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Read as a float, computed in double.
    const double x = Arg_GetFloat(args, 0);
    // Makes result a real before the branch, so that the direct write to result.real meets the
    // right kind and a value outside the domain leaves 0. The other inverse functions with a
    // domain test do the same.
    result.AssignReal(0);
    if (InArcDomain(x))
        result.real = std::asin(ClampUnit(x));
    else
        Error_Report("Error in function arcsin().");
}

void F_arccos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    result.AssignReal(0);
    if (InArcDomain(x))
        result.real = std::acos(ClampUnit(x));
    else
        Error_Report("Error in function arccos().");
}

void F_arctan(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::atan(Arg_GetReal(args, 0))); }

// y comes before x, as in atan2, and the signs of both choose the quadrant. The result lies
// between -pi and pi.
void F_arctan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double y = Arg_GetReal(args, 0);
    const double x = Arg_GetReal(args, 1);
    result.AssignReal(std::atan2(y, x));
}

void F_dsin(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::sin(DegToRad(Arg_GetReal(args, 0)))); }
// The angle is rounded when it is turned into radians, so 90 gives a tiny number near 6e-17 and
// not exactly 0.
void F_dcos(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::cos(DegToRad(Arg_GetReal(args, 0)))); }
void F_dtan(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(std::tan(DegToRad(Arg_GetReal(args, 0)))); }

// The domain test and the clamp work on the plain ratio; only the angle that comes out is turned
// into degrees, so 0.5 gives about 30.
void F_darcsin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    result.AssignReal(0);
    if (InArcDomain(x))
        result.real = RadToDeg(std::asin(ClampUnit(x)));
    else
        Error_Report("Error in function arcsin().");
}

void F_darccos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    result.AssignReal(0);
    if (InArcDomain(x))
        result.real = RadToDeg(std::acos(ClampUnit(x)));
    else
        Error_Report("Error in function arccos().");
}

void F_darctan(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(RadToDeg(std::atan(Arg_GetReal(args, 0)))); }

// Covers -180 to 180: y = 1, x = 0 gives 90 and y = -1, x = 0 gives -90.
void F_darctan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double y = Arg_GetReal(args, 0);
    const double x = Arg_GetReal(args, 1);
    result.AssignReal(RadToDeg(std::atan2(y, x)));
}

void F_degtorad(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_DegToRad(Arg_GetReal(args, 0))); }
void F_radtodeg(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(RadToDeg(Arg_GetReal(args, 0))); }

// ---- Aggregates, clamp and lerp ----

void F_min(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The picker gets pointers into args, so no value is copied until the winner is known.
    PickExtreme<false>(result, argc, [args](int i) { return &args[i]; });
}

void F_max(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PickExtreme<true>(result, argc, [args](int i) { return &args[i]; });
}

void F_mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Keeps an empty call from dividing by zero.
    if (argc <= 0) {
        result.AssignReal(0);
        return;
    }
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += Arg_GetReal(args, i);
    result.AssignReal(sum / argc);
}

void F_median(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0);
    if (argc <= 0)
        return;
    // Up to 32 values are sorted on the stack; only a longer list costs an allocation, and if that
    // fails the result stays 0.
    constexpr int kInline = 32;
    double inlineValues[kInline];
    double* values = inlineValues;
    if (argc > kInline) {
        values = static_cast<double*>(MemoryManager_Alloc(sizeof(double) * static_cast<uint64_t>(argc), __FILE__, __LINE__, false));
        if (!values)
            return;
    }
    // The numbers are sorted in a copy, so the script's arguments keep their order.
    for (int i = 0; i < argc; ++i)
        values[i] = Arg_GetReal(args, i);
    SortDoubles(values, argc);
    // For an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // takes index 2 and gives 3.
    result.real = values[argc / 2];
    if (values != inlineValues)
        MemoryManager_Free(values);
}

void F_clamp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    const double lo = Arg_GetReal(args, 1);
    const double hi = Arg_GetReal(args, 2);
    result.AssignReal(Math_Clamp(x, lo, hi));
}

void F_lerp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    const double t = Arg_GetReal(args, 2);
    // t is not limited to 0..1: from 10 to 20 with t = 1.5 the result is 25.
    result.AssignReal(t * (b - a) + a);
}

// ---- Character codes ----

void F_chr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char bytes[4];
    // The encoder returns how many bytes it wrote; code 233, for example, takes two, 0xC3 and
    // 0xA9.
    const int n = UTF8_EncodeChar(bytes, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
    MakeStringOfBytes(result, bytes, n);
}

void F_ansi_char(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Keeps the low byte and stores it raw, without UTF-8 encoding: 233 gives the single byte
    // 0xE9, and 321 gives the same as 65.
    const char byte = static_cast<char>(Arg_GetInt32(args, 0) & 0xFF);
    MakeStringOfBytes(result, &byte, 1);
}

void F_ord(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(UTF8_PeekChar(Arg_GetString(args, 0)));
}

// ---- Points, directions and vectors ----

void F_point_distance(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The coordinates pass through float, so whole numbers above 16777216 may already be rounded
    // before the subtraction.
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    result.AssignReal(Length2(x2 - x1, y2 - y1));
}

void F_point_distance_3d(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), z1 = Arg_GetFloat(args, 2);
    const float x2 = Arg_GetFloat(args, 3), y2 = Arg_GetFloat(args, 4), z2 = Arg_GetFloat(args, 5);
    result.AssignReal(Length3(x2 - x1, y2 - y1, z2 - z1));
}

void F_point_direction(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    result.AssignReal(Math_PointDirection(x1, y1, x2, y2));
}

void F_lengthdir_x(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float len = Arg_GetFloat(args, 0);
    const float dir = Arg_GetFloat(args, 1);
    result.AssignReal(Math_LengthDirX(len, dir));
}

void F_lengthdir_y(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float len = Arg_GetFloat(args, 0);
    const float dir = Arg_GetFloat(args, 1);
    result.AssignReal(Math_LengthDirY(len, dir));
}

void F_angle_difference(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float a = Arg_GetFloat(args, 0);
    const float b = Arg_GetFloat(args, 1);
    // Wraps a - b into [-180, 180). The inner fmod lies strictly between -360 and 360, so adding
    // 540 makes it positive before the second one. For 10 and 350: -340, then 200, then 20. A
    // difference of exactly 180 comes out as -180.
    result.AssignReal(std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

// Works in double throughout, while the normalised forms below read floats.
void F_dot_product(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    const double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    result.AssignReal(x1 * x2 + y1 * y2);
}

void F_dot_product_3d(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1), z1 = Arg_GetReal(args, 2);
    const double x2 = Arg_GetReal(args, 3), y2 = Arg_GetReal(args, 4), z2 = Arg_GetReal(args, 5);
    result.AssignReal((x1 * x2 + y1 * y2) + z1 * z2);
}

void F_dot_product_normalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1);
    const float x2 = Arg_GetFloat(args, 2), y2 = Arg_GetFloat(args, 3);
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (1, 0) and (1,
    // 1) give about 0.707. A vector of length 0 leads to 0 / 0, which is NaN.
    result.AssignReal((x1 * x2 + y1 * y2) / (Length2(x2, y2) * Length2(x1, y1)));
}

void F_dot_product_3d_normalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = Arg_GetFloat(args, 0), y1 = Arg_GetFloat(args, 1), z1 = Arg_GetFloat(args, 2);
    const float x2 = Arg_GetFloat(args, 3), y2 = Arg_GetFloat(args, 4), z2 = Arg_GetFloat(args, 5);
    result.AssignReal(((x1 * x2 + y1 * y2) + z1 * z2) / (Length3(x2, y2, z2) * Length3(x1, y1, z1)));
}

// ---- The epsilon ----

void F_math_set_epsilon(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    double e = Arg_GetReal(args, 0);
    // Written as a negated range test so that NaN is turned away too. A value outside [0, 1)
    // leaves the old epsilon in place.
    if (!(e >= 0 && e < 1))
        return;
    // Zero stands for the smallest tolerance this setter offers and is stored as 1e-11, which
    // math_get_epsilon then returns.
    if (e == 0)
        e = 1e-11;
    MathEpsilon = e;
}

void F_math_get_epsilon(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(MathEpsilon); }
