/*
 * Shapes draws from one generator into the ranges that the random built-ins and their fast paths
 * promise. Most built-ins convert their arguments and then share a Math_ function or a local
 * helper with the fast path; F_irandom instead makes its bound in integers where Math_IRandom uses
 * doubles. The seeding routines test the read-only flag before they touch the generator. Since the
 * generator's state is shared, adding, dropping or reordering a draw changes what a seeded game
 * sees afterwards.
 */
#include "Files/Function/Function_Random.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Numeric.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Timing.h"

#include <cmath>
#include <cstdint>

namespace {

// The bound of irandom in 64-bit arithmetic, saturating where n + 1 (n - 1)
// would overflow.
inline int64_t IRandomBound(int64_t n)
{
    // Moves n one step away from zero: 5 gives 6 and -5 gives -6, so that n itself can be drawn.
    // The overflow builtins return true when the sum does not fit, and then n is used as it is.
    int64_t bound;
    if (n >= 0 ? __builtin_add_overflow(n, 1, &bound) : __builtin_sub_overflow(n, 1, &bound))
        return n;
    return bound;
}

// |a - b| + 1 and min(a, b) in modular arithmetic: a full-range span wraps,
// as two's complement would, without undefined behaviour.
inline double IRandomBetween(int64_t a, int64_t b)
{
    // For a = 7 and b = 3, lo is 3 and span is 5; a draw of 0 to 4 plus 3 gives 3 to 7. Both the
    // span and the final sum are made unsigned, because signed overflow would be undefined.
    const uint64_t lo = static_cast<uint64_t>(a < b ? a : b);
    const uint64_t hi = static_cast<uint64_t>(a < b ? b : a);
    const int64_t span = static_cast<int64_t>(hi - lo + 1);
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(Random_Int64(span)) + lo));
}

// Random_Int(count) through a float, floored; the float can round up to
// count for large counts, hence the cap.
inline int ChooseIndex(int count)
{
    // A float holds whole numbers exactly up to 2^24. With count 16777220 a draw of 16777219
    // rounds to 16777220, which equals count, and the cap brings it back to 16777219.
    const float k = std::floor(static_cast<float>(Random_Int(count)));
    // Tested in double, which holds both exactly: the rounded value may be
    // 2^31, which no int holds.
    return static_cast<double>(k) >= count ? count - 1 : static_cast<int>(k);
}

void CheckSeedWritable()
{
    if (RandomSeedReadOnly)
        Error_Report("The random number seed is set to be read-only");
}

}  // namespace

double Math_Random(double x) { return Random_Real(1.0) * x; }

double Math_RandomRange(double a, double b)
{
    // Drawn before the comparison, so each call uses one draw even when a equals b. For a = 10, b
    // = 4 and r = 0.5 the second branch gives 0.5 * 6 + 4 = 7.
    const double r = Random_Real(1.0);
    return b > a ? r * (b - a) + a : r * (a - b) + b;
}

double Math_IRandom(int64_t n)
{
    // From 2^53 on, the added 1 can be lost to rounding, whereas the integer bound in F_irandom
    // keeps it.
    const double adjusted = static_cast<double>(n) + (n >= 0 ? 1.0 : -1.0);
    return static_cast<double>(Random_Int64(Real_TruncToInt64(adjusted)));
}

double Math_IRandomRange(int64_t a, int64_t b) { return IRandomBetween(a, b); }

RValue& Math_Choose(RValue& result, int count, RValue** values)
{
    // An empty list returns before any draw, so the sequence does not advance. F_choose does the
    // same.
    if (count <= 0) {
        result.AssignReal(0);
        return result;
    }
    result = *values[ChooseIndex(count)];
    return result;
}

void F_random(RValue& result, CInstance*, CInstance*, int, RValue* args) { result.AssignReal(Math_Random(Arg_GetReal(args, 0))); }

void F_random_range(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Separate statements fix the order of conversion, which C++ leaves open between the arguments
    // of one call.
    const double a = Arg_GetReal(args, 0);
    const double b = Arg_GetReal(args, 1);
    result.AssignReal(Math_RandomRange(a, b));
}

void F_irandom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(static_cast<double>(Random_Int64(IRandomBound(Arg_GetInt64(args, 0)))));
}

void F_irandom_range(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t a = Arg_GetInt64(args, 0);
    const int64_t b = Arg_GetInt64(args, 1);
    result.AssignReal(IRandomBetween(a, b));
}

void F_choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        result.AssignReal(0);
        return;
    }
    result = args[ChooseIndex(argc)];
}

void F_random_set_seed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CheckSeedWritable();
    const uint32_t seed = Arg_GetUInt32(args, 0);
    if (argc == 1)
        Random_SeedShort(seed);
    else
        Random_SeedLong(seed);
}

void F_random_get_seed(RValue& result, CInstance*, CInstance*, int, RValue*) { result.AssignReal(Random_GetSeed()); }

void F_randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    CheckSeedWritable();
    const uint64_t t = static_cast<uint64_t>(Timing_GetMicroseconds()) + static_cast<uint64_t>(Timing_GetBaseCount());
    // Folds the 64-bit time into 32 bits: the two halves are added, then the low half is mixed in
    // with its own 16-bit halves swapped. For t = 0x0001000200030004 the sum is 0x00040006, the
    // first xor gives 0x00040005 and the second gives 5.
    uint32_t seed = static_cast<uint32_t>(t >> 32) + static_cast<uint32_t>(t);
    seed ^= static_cast<uint32_t>((t >> 16) & 0xFFFF);
    seed ^= static_cast<uint32_t>(t << 16);
    result.AssignReal(Random_SeedLong(seed));
}
