#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "Platform/Platform_Crc32.h"
#include "Platform/Platform_Random.h"

namespace {

// ---- CRC-32 ----

TEST(Crc32, KnownTextsAndNull)
{
    Crc32_InitTable();
    Crc32_InitTable();  // a second start-up call changes nothing
    EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_String("123456789"), ~0xCBF43926u);
    EXPECT_EQ(Crc32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Buffer(nullptr, 16), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Buffer("abc", 3), Crc32_String("abc"));
}

// The three-stream, sixteen-, eight- and one-byte steps must all agree with the plain checksum
// at every length and alignment around the fold's edges.
TEST(Crc32, ComplementOfZlibOnRandomBuffers)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> data(70000 + 8);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    const size_t lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1001, 3071, 3072, 3073, 9229, 65536, 70000};
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : lengths) {
            const unsigned char* p = data.data() + offset;
            uint32_t expected = ~uint32_t(crc32(0L, p, uInt(length)));
            EXPECT_EQ(Crc32_Buffer(p, length), expected) << "offset " << offset << " length " << length;
        }
    }
}

// ---- Random numbers ----

// The generator written out again plainly from its definition, to check the
// runner's one against.
struct ReferenceWell {
    uint32_t w[16];
    unsigned i = 0;

    ReferenceWell(uint32_t seed, bool shortForm)
    {
        uint32_t x = seed;
        for (unsigned k = 0; k < 16; ++k) {
            x = x * 214013u + 2531011u;
            x = shortForm ? (x >> 16) : (x & 0x7FFFFFFFu);
            w[k] = x;
        }
    }

    uint32_t Next()
    {
        uint32_t a = w[i];
        uint32_t b = w[(i + 13) % 16];
        uint32_t c = w[(i + 9) % 16];
        uint32_t b2 = a ^ b ^ (a << 16) ^ (b << 15);
        uint32_t c2 = c ^ (c >> 11);
        w[i] = b2 ^ c2;
        uint32_t d = w[i] ^ ((w[i] << 5) & 0xDA442D24u);
        i = (i + 15) % 16;
        a = w[i];
        w[i] = a ^ b2 ^ d ^ (a << 2) ^ (b2 << 18) ^ (c2 << 28);
        return w[i];
    }
};

TEST(Random, SeedingFillsTheWords)
{
    RandomState s;
    EXPECT_EQ(Random_SeedShort(0), 0u);
    Random_SaveState(&s);
    EXPECT_EQ(s.words[0], 38u);  // 2531011 >> 16
    EXPECT_EQ(s.words[1], 162u);  // the next step starts from 38
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.seed, 0u);

    EXPECT_EQ(Random_SeedLong(0), 0u);
    Random_SaveState(&s);
    EXPECT_EQ(s.words[0], 2531011u);
    EXPECT_EQ(s.words[1], 505908858u);

    EXPECT_EQ(Random_SeedLong(0xFFFFFFFFu), 0xFFFFFFFFu);
    Random_SaveState(&s);
    EXPECT_EQ(s.seed, 0xFFFFFFFFu);
    EXPECT_EQ(Random_GetSeed(), 0xFFFFFFFFu);
    for (uint32_t word : s.words)
        EXPECT_EQ(word & 0x80000000u, 0u);
}

// A fresh process holds the short seeding of 0 before anything seeds it.
TEST(Random, StartsAsShortSeedOfZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the binary: untouched statics
    EXPECT_EXIT(
        {
            RandomState s;
            Random_SaveState(&s);
            bool ok = s.words[0] == 38u && s.index == 0 && s.seed == 0 && Random_Next32() == 0xCF0C5FECu;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Random, MatchesWell512aFromItsDefinition)
{
    struct Case {
        uint32_t seed;
        bool shortForm;
    };
    const Case cases[] = {{0, true}, {12345, true}, {12345, false}, {0xFFFFFFFFu, false}, {0x80000000u, true}};
    for (const Case& c : cases) {
        ReferenceWell ref(c.seed, c.shortForm);
        if (c.shortForm)
            Random_SeedShort(c.seed);
        else
            Random_SeedLong(c.seed);
        for (int n = 0; n < 2000; ++n)
            ASSERT_EQ(Random_Next32(), ref.Next()) << "seed " << c.seed << " draw " << n;
    }

    // Pinned once from an independent implementation.
    struct Golden {
        uint32_t seed;
        bool shortForm;
        uint32_t first[5];
        uint32_t thousandth;
    };
    const Golden golden[] = {
        {0, true, {0xcf0c5fec, 0xe6e40fce, 0x4d8d590e, 0xee447205, 0x8ca676e8}, 0x5eaf4a25},
        {12345, true, {0x9f2e1bc8, 0xea6d9b00, 0x3610b680, 0x57740f7f, 0x855f164b}, 0xec6a2afe},
        {12345, false, {0x6f511684, 0x189b1734, 0x8411cf82, 0xa08bec05, 0x6b6d5b7d}, 0x6aa8c6b4},
        {0xFFFFFFFFu, false, {0x709aedb8, 0xf29f47bf, 0xecb73c7e, 0x6fcbbe2a, 0x5e8e5301}, 0x193e1586},
    };
    for (const Golden& g : golden) {
        if (g.shortForm)
            Random_SeedShort(g.seed);
        else
            Random_SeedLong(g.seed);
        for (uint32_t expected : g.first)
            EXPECT_EQ(Random_Next32(), expected) << "seed " << g.seed;
        uint32_t last = 0;
        for (int n = 5; n < 1000; ++n)
            last = Random_Next32();
        EXPECT_EQ(last, g.thousandth) << "seed " << g.seed;
    }
}

TEST(Random, SaveAndRestoreReplaysTheSequence)
{
    Random_SeedShort(99);
    for (int n = 0; n < 37; ++n)  // mid-sequence, index away from 0
        Random_Next32();
    RandomState saved;
    Random_SaveState(&saved);
    std::vector<uint32_t> first;
    for (int n = 0; n < 100; ++n)
        first.push_back(Random_Next32());
    Random_SeedLong(5);  // disturb everything, the seed too
    Random_RestoreState(saved);
    EXPECT_EQ(Random_GetSeed(), 99u);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ(Random_Next32(), first[n]) << n;

    // A damaged index is taken modulo 16 rather than read past the words.
    RandomState bad = saved;
    bad.index = saved.index + 16 * 5;
    Random_RestoreState(bad);
    EXPECT_EQ(Random_Next32(), first[0]);
}

TEST(Random, IntAndRealRanges)
{
    // Each result is the next word reduced: check it against the word itself.
    const int32_t ns[] = {1, 2, 7, 100, -1, -7, INT32_MAX, INT32_MIN};
    Random_SeedShort(3);
    for (int32_t n : ns) {
        uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
        for (int k = 0; k < 200; ++k) {
            RandomState s;
            Random_SaveState(&s);
            uint32_t word = Random_Next32();
            Random_RestoreState(s);
            int32_t r = Random_Int(n);
            ASSERT_GE(r, 0) << n;
            ASSERT_LT(uint32_t(r), magnitude) << n;
            ASSERT_EQ(uint32_t(r), word % magnitude) << n;
        }
    }
    // A negative bound draws the same as its magnitude.
    RandomState s;
    Random_SaveState(&s);
    int32_t positive = Random_Int(1000);
    Random_RestoreState(s);
    EXPECT_EQ(Random_Int(-1000), positive);

    // 0 has no range: 0, and the draw still happens so sequences stay aligned.
    Random_SaveState(&s);
    EXPECT_EQ(Random_Int(0), 0);
    uint32_t afterZero = Random_Next32();
    Random_RestoreState(s);
    Random_Next32();
    EXPECT_EQ(Random_Next32(), afterZero);

    for (double x : {1.0, 10.0, 1e-3}) {
        for (int k = 0; k < 500; ++k) {
            Random_SaveState(&s);
            uint32_t word = Random_Next32();
            Random_RestoreState(s);
            double r = Random_Real(x);
            ASSERT_GE(r, 0.0);
            ASSERT_LT(r, x);
            ASSERT_EQ(r, double(word) / 4294967296.0 * x);
        }
    }
    // A negative x gives (x, 0].
    double negative = Random_Real(-2.0);
    EXPECT_LE(negative, 0.0);
    EXPECT_GT(negative, -2.0);
}

}  // namespace
