/*
 * Computes MD5 and SHA-1 digests over data that arrives in pieces of any size. A context is set up
 * by its init call, fed by updates and closed by its final call, which pads the message and writes
 * out the state words. Both digests share the buffering and the padding and differ in the block
 * routine passed in and in byte order. On x86-64, SHA-1 picks between a portable block routine and
 * one using the processor's SHA instructions; both take and leave the state in the same form.
 */
#include "Files/Support/Support_Digest.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

std::atomic<bool> s_sha1Portable{false};

// n must be 1 to 31: a shift by 0 would make the right shift 32 bits wide, which is undefined. The
// callers stay within 1 to 30.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Four shifts for each of the four rounds, used in turn. Step 21 is in the second round, so it
// takes entry 1 * 4 + 1 = 5, a shift of 9.
constexpr int kMd5Shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void Md5Block(uint32_t state[4], const uint8_t* p)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is kept because the shuffle overwrites it before it becomes the new a.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kMd5Sines[i] + m[g], kMd5Shifts[(i >> 4) * 4 + (i & 3)]);
        a = t;
    }
    // Adding the result to the incoming state chains the blocks together; the sums wrap at 32 bits
    // by design.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Sha1Block(uint32_t state[5], const uint8_t* p)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
               uint32_t(p[4 * i + 3]);
    // The 16 message words are stretched to 80, each new one mixed from four earlier words, so the
    // order must be ascending.
    for (int i = 16; i < 80; ++i)
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// Feeds whole 64-byte blocks to the routine, keeping the rest in block.
template <typename State>
void Feed(State* state, uint8_t* block, uint64_t* total, const void* bytes, size_t length,
          void (*process)(State*, const uint8_t*))
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The low six bits of the total say how many bytes already wait in block, so no separate fill
    // count is kept. With 60 waiting and 10 fed, 4 complete the block, it is processed, and the
    // other 6 are stored at its start.
    size_t have = static_cast<size_t>(*total & 63);
    *total += length;
    if (have) {
        const size_t take = length < 64 - have ? length : 64 - have;
        std::memcpy(block + have, p, take);
        p += take;
        length -= take;
        have += take;
        if (have < 64)
            return;
        process(state, block);
    }
    for (; length >= 64; p += 64, length -= 64)
        process(state, p);
    if (length)
        std::memcpy(block, p, length);
}

// The padding: 0x80, zeros, the bit length (little-endian for MD5).
void Pad(uint8_t* out, uint64_t total, bool bigEndian, size_t* n)
{
    // The 0x80 byte and the 8 length bytes must fit after the data, or the padding runs into
    // another block. A total of 3 gives 53 + 8 = 61 bytes and ends at 64; a total of 56 gives 64 +
    // 8 = 72, the longest case, and ends at 128.
    const size_t have = static_cast<size_t>(total & 63);
    *n = (have < 56 ? 56 - have : 120 - have) + 8;
    std::memset(out, 0, *n);
    out[0] = 0x80;
    const uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i)
        out[*n - 8 + i] = static_cast<uint8_t>(bigEndian ? bits >> (56 - 8 * i) : bits >> (8 * i));
}

void Md5Process(uint32_t* state, const uint8_t* p) { Md5Block(state, p); }

#if defined(__x86_64__)
// SHA-1 on the SHA extensions: four rounds an instruction, the message
// schedule in step with them. Group g covers rounds 4g to 4g + 3; the
// schedule's msg1 runs for groups 1-16, the xor for 2-17 and msg2 for 3-18,
// each on the message words the later groups still need.
struct Sha1Ni {
    __m128i abcd, e[2], msg[4];
    const uint8_t* p;

    template <int G>
    __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Group()
    {
        // Reverses all 16 bytes, which makes the words big-endian and puts the earliest one in the
        // top lane, where the SHA instructions expect it.
        const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
        constexpr int c = G % 4;
        constexpr int cur = G % 2, other = 1 - cur;
        if constexpr (G < 4)
            msg[c] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * G)), mask);
        if constexpr (G == 0)
            e[cur] = _mm_add_epi32(e[cur], msg[c]);
        else
            e[cur] = _mm_sha1nexte_epu32(e[cur], msg[c]);
        // The state before these four rounds is saved for the next group, whose sha1nexte derives
        // its E from the A in it. The two e slots swap roles with each group.
        e[other] = abcd;
        // Words for a group g from 4 on are made in its own slot over three groups: msg1 at g - 3,
        // the xor at g - 2 and msg2 here at g - 1. Group 4's words are thus worked on in groups 1,
        // 2 and 3.
        if constexpr (G >= 3 && G <= 18)
            msg[(c + 1) % 4] = _mm_sha1msg2_epu32(msg[(c + 1) % 4], msg[c]);
        // The last operand selects the round function and constant, which change every 20 rounds,
        // that is every five groups.
        abcd = _mm_sha1rnds4_epu32(abcd, e[cur], G / 5);
        if constexpr (G >= 1 && G <= 16)
            msg[(c + 3) % 4] = _mm_sha1msg1_epu32(msg[(c + 3) % 4], msg[c]);
        if constexpr (G >= 2 && G <= 17)
            msg[(c + 2) % 4] = _mm_xor_si128(msg[(c + 2) % 4], msg[c]);
    }

    template <int... G>
    __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Groups(std::integer_sequence<int, G...>)
    {
        (Group<G>(), ...);
    }
};

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlockNi(uint32_t* state, const uint8_t* p)
{
    Sha1Ni s;
    s.p = p;
    // 0x1B reverses the four words, so that A sits in the top lane; the same shuffle restores the
    // order before storing.
    const __m128i abcdSaved = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    const __m128i eSaved = _mm_set_epi32(int(state[4]), 0, 0, 0);
    s.abcd = abcdSaved;
    s.e[0] = eSaved;
    s.Groups(std::make_integer_sequence<int, 20>{});
    // After group 19 the next E lives in e[0].
    s.e[0] = _mm_sha1nexte_epu32(s.e[0], eSaved);
    s.abcd = _mm_add_epi32(s.abcd, abcdSaved);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(s.e[0], 3));
}

bool HasShaExtensions()
{
    // The block routine is built for SSSE3 and SSE4.1 as well as SHA, so all three must be
    // reported. Leaf 7 is queried last because it overwrites the registers of leaf 1.
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// Chosen on first use, not at static initialisation: start-up code may hash
// before this file's initialisers run.
void Sha1Process(uint32_t* state, const uint8_t* p)
{
    static const bool extensions = HasShaExtensions();
    // The processor is probed once, but the switch is read for each block. Relaxed order is
    // enough, as the flag guards no other data.
    if (extensions && !s_sha1Portable.load(std::memory_order_relaxed))
        Sha1BlockNi(state, p);
    else
        Sha1Block(state, p);
}
#else
void Sha1Process(uint32_t* state, const uint8_t* p) { Sha1Block(state, p); }
#endif

}  // namespace

void SHA1_UsePortableBlock(bool portable) { s_sha1Portable.store(portable); }

void MD5_Init(MD5Context* c)
{
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
    c->length = 0;
}

void MD5_Update(MD5Context* c, const void* bytes, size_t length)
{
    if (bytes && length)
        Feed<uint32_t>(c->state, c->block, &c->length, bytes, length, Md5Process);
}

void MD5_Final(uint8_t digest[16], MD5Context* c)
{
    uint8_t pad[128];
    size_t n;
    // The length must be taken before the padding is fed, since feeding it advances the count. The
    // padding also changes the state, so the context needs MD5_Init before it is used again.
    Pad(pad, c->length, false, &n);
    MD5_Update(c, pad, n);
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<uint8_t>(c->state[i / 4] >> (8 * (i % 4)));
}

void SHA1_Init(SHA1Context* c)
{
    c->state[0] = 0x67452301;
    c->state[1] = 0xEFCDAB89;
    c->state[2] = 0x98BADCFE;
    c->state[3] = 0x10325476;
    c->state[4] = 0xC3D2E1F0;
    c->length = 0;
    c->computed = false;
    c->corrupted = false;
}

void SHA1_Update(SHA1Context* c, const void* bytes, size_t length)
{
    // An empty update returns before the checks, so it does not corrupt even a finished context.
    if (!bytes || !length)
        return;
    constexpr uint64_t kMaxBytes = UINT64_MAX / 8;  // the bit count's limit
    // Comparing with the room left avoids an overflow in the sum. The computed flag is tested
    // first because padding may have carried the length past the limit, and the subtraction would
    // then wrap.
    if (c->computed || c->corrupted || length > kMaxBytes - c->length) {
        c->corrupted = true;
        return;
    }
    Feed<uint32_t>(c->state, c->block, &c->length, bytes, length, Sha1Process);
}

int SHA1_Final(uint8_t digest[20], SHA1Context* c)
{
    if (c->corrupted)
        return 0;
    // Padding goes in once; later calls write the digest again from the state that was kept.
    if (!c->computed) {
        uint8_t pad[128];
        size_t n;
        Pad(pad, c->length, true, &n);
        // The padding's own bytes may not count against the limit.
        Feed<uint32_t>(c->state, c->block, &c->length, pad, n, Sha1Process);
        c->computed = true;
    }
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<uint8_t>(c->state[i / 4] >> (24 - 8 * (i % 4)));
    return 1;
}
