/*
 * Keeps one sixteen-word state that seeding refills and draws advance. Random_Int, Random_Real and
 * Random_Int64 only reshape what Random_Next32 returns, so the order and number of calls decide
 * the sequence. Saving copies words, index and seed together, so a restored generator continues
 * with the very next draw. No lock guards the state.
 */
#include "Platform/Platform_Random.h"

namespace {

constexpr uint32_t Lcg_Step(uint32_t x) { return x * 214013u + 2531011u; }

constexpr RandomState Random_Fill(uint32_t seed, bool shortForm)
{
    RandomState s{};
    uint32_t x = seed;
    for (uint32_t& word : s.words) {
        x = Lcg_Step(x);
        // Short form from seed 0: x = 2531011 keeps 38, and the next step starts from 38, giving
        // 10663505 and the word 162.
        x = shortForm ? x >> 16 : x & 0x7FFFFFFFu;
        word = x;
    }
    s.index = 0;
    s.seed = seed;
    return s;
}

RandomState s_state = Random_Fill(0, true);

}  // namespace

uint32_t Random_SeedShort(uint32_t seed)
{
    s_state = Random_Fill(seed, true);
    return seed;
}

uint32_t Random_SeedLong(uint32_t seed)
{
    s_state = Random_Fill(seed, false);
    return seed;
}

uint32_t Random_GetSeed() { return s_state.seed; }

// WELL512a in Lomont's form.
uint32_t Random_Next32()
{
    uint32_t* w = s_state.words;
    uint32_t i = s_state.index;
    uint32_t a = w[i];
    uint32_t c = w[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = w[(i + 9) & 15];
    c ^= c >> 11;
    a = w[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // Steps the index back by one, so 0 wraps to 15.
    i = (i + 15) & 15;
    a = w[i];
    w[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    s_state.index = i;
    return w[i];
}

int32_t Random_Int(int32_t n)
{
    uint32_t r = Random_Next32();
    // The magnitude in unsigned arithmetic, so that INT32_MIN gives 2^31.
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (magnitude == 0)
        return 0;
    // Never negative, whatever the sign of n: a draw of 27 with n = -10 gives 7.
    return int32_t(r % magnitude);
}

double Random_Real(double x) { return double(Random_Next32()) * (1.0 / 4294967296.0) * x; }

int64_t Random_Int64(int64_t m)
{
    const uint64_t lo = Random_Next32();
    const uint64_t hi = Random_Next32();
    const uint64_t v = ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    // The magnitude in unsigned arithmetic, so that INT64_MIN gives 2^63.
    const uint64_t magnitude = m < 0 ? 0u - uint64_t(m) : uint64_t(m);
    if (magnitude == 0)
        return 0;
    const uint64_t r = v % magnitude;  // below 2^63: fits either sign
    return m < 0 ? -int64_t(r) : int64_t(r);
}

void Random_SaveState(RandomState* out)
{
    if (out)
        *out = s_state;
}

void Random_RestoreState(const RandomState& state)
{
    s_state = state;
    // Random_Next32 uses the index unmasked for its first read, so it must be in range here.
    s_state.index &= 15;
}
