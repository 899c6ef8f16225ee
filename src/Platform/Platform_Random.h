// The runner's one random generator: WELL512a over sixteen 32-bit words,
// seeded by a linear congruential fill. Every draw advances the shared state,
// so a seeded game repeats its sequence. Main thread (and its rollback
// replays) only.
#pragma once

#include <cstddef>
#include <cstdint>

// The saved form, for rollback and saved games.
struct RandomState {
    uint32_t words[16];
    uint32_t index;  // 0..15
    uint32_t seed;   // the seed last given
};
static_assert(sizeof(RandomState) == 72);
static_assert(offsetof(RandomState, index) == 64 && offsetof(RandomState, seed) == 68);

// Before any seeding the generator holds the state of Random_SeedShort(0).
// Both fills step x = x * 214013 + 2531011 from the seed; the short form
// keeps x >> 16, the long form x without its top bit, and each step starts
// from the word kept. Both reset the index and return the seed.
uint32_t Random_SeedShort(uint32_t seed);
uint32_t Random_SeedLong(uint32_t seed);
uint32_t Random_GetSeed();

uint32_t Random_Next32();
// Next32 modulo |n|: 0 <= result < |n|. n == 0 still draws and gives 0.
int32_t Random_Int(int32_t n);
// Next32 * 2^-32 * x: in [0, x) for x > 0.
double Random_Real(double x);
// Two draws, the low word first, as a 63-bit number v; then v modulo |m|
// with the sign of m: 0 <= result < m for m > 0, m < result <= 0 for m < 0.
// m == 0 (outside the contract) still draws and gives 0.
int64_t Random_Int64(int64_t m);

void Random_SaveState(RandomState* out);
// An index outside 0..15 (a damaged save) is taken modulo 16.
void Random_RestoreState(const RandomState& state);
