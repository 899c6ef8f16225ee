// The random-number built-ins and their fast paths for compiled code. All
// draw from the runner's one WELL512 generator (Support_Random.h), so a
// seeded game repeats its sequence; before any seeding it holds the state of
// the short seeding of 0. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// ---- Fast paths (no allocation), each what its built-in computes ----
// [0, x) scaled: Random_Real(1) * x.
double Math_Random(double x);
// Between a and b in either order, the lower end included.
double Math_RandomRange(double a, double b);
// An integer from 0 to n inclusive (n to 0 for n < 0); the n + 1 or n - 1 is
// made in double precision.
double Math_IRandom(int64_t n);
// An integer between a and b inclusive, in either order.
double Math_IRandomRange(int64_t a, int64_t b);
// A copy of one of count values at random; the real 0 for none.
RValue& Math_Choose(RValue& result, int count, RValue** values);

// ---- Built-ins ----
#define QF_RANDOM_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QF_RANDOM_BUILTIN(F_random);
QF_RANDOM_BUILTIN(F_random_range);
QF_RANDOM_BUILTIN(F_irandom);
QF_RANDOM_BUILTIN(F_irandom_range);
QF_RANDOM_BUILTIN(F_choose);
// With one argument the short seeding, with any other count the long one.
// While the seed is read-only (rollback games) it reports and, when the
// report returns, seeds all the same.
QF_RANDOM_BUILTIN(F_random_set_seed);
QF_RANDOM_BUILTIN(F_random_get_seed);
// A new seed from the clock (long seeding); the result is the seed.
QF_RANDOM_BUILTIN(F_randomize);
#undef QF_RANDOM_BUILTIN
