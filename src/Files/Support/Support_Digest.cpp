#include "Files/Support/Support_Digest.h"

#include <cstring>

namespace {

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
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kMd5Sines[i] + m[g], kMd5Shifts[(i >> 4) * 4 + (i & 3)]);
        a = t;
    }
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
    const size_t have = static_cast<size_t>(total & 63);
    *n = (have < 56 ? 56 - have : 120 - have) + 8;
    std::memset(out, 0, *n);
    out[0] = 0x80;
    const uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i)
        out[*n - 8 + i] = static_cast<uint8_t>(bigEndian ? bits >> (56 - 8 * i) : bits >> (8 * i));
}

void Md5Process(uint32_t* state, const uint8_t* p) { Md5Block(state, p); }
void Sha1Process(uint32_t* state, const uint8_t* p) { Sha1Block(state, p); }

}  // namespace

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
}

void SHA1_Update(SHA1Context* c, const void* bytes, size_t length)
{
    if (bytes && length)
        Feed<uint32_t>(c->state, c->block, &c->length, bytes, length, Sha1Process);
}

void SHA1_Final(uint8_t digest[20], SHA1Context* c)
{
    uint8_t pad[128];
    size_t n;
    Pad(pad, c->length, true, &n);
    SHA1_Update(c, pad, n);
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<uint8_t>(c->state[i / 4] >> (24 - 8 * (i % 4)));
}
