#include "Platform/Platform_Crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// Slicing by sixteen: table[0] is the byte-at-a-time table; table[k][i] is
// the register change of byte i followed by k zero bytes, so sixteen bytes
// fold in with sixteen independent look-ups (16 KiB of tables, in L1).
constexpr int kSlices = 16;
using Crc32Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Crc32Tables Crc32_MakeTables()
{
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr Crc32Tables kTables = Crc32_MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

// a * b modulo the polynomial, in the reflected bit order (x^0 is the top bit).
constexpr uint32_t Crc32_MultModP(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// x^(8 * bytes): multiplying a register by it feeds it that many zero bytes.
constexpr uint32_t Crc32_ZeroBytesShift(uint64_t bytes)
{
    uint32_t result = 1u << 31;  // x^0
    uint32_t square = 1u << 23;  // x^8, one byte
    for (; bytes; bytes >>= 1) {
        if (bytes & 1)
            result = Crc32_MultModP(square, result);
        square = Crc32_MultModP(square, square);
    }
    return result;
}

// Long buffers run as three interleaved streams of kStream bytes, whose
// dependency chains overlap in the processor; the registers are joined by
// the linearity of the CRC: crc(A | B) = crc(A) * x^(8 |B|) xor crc0(B).
constexpr size_t kStream = 1024;
constexpr uint32_t kStreamShift = Crc32_ZeroBytesShift(kStream);

// The shift checked against feeding the zero bytes one at a time.
constexpr uint32_t Crc32_FeedZeros(uint32_t r, size_t bytes)
{
    while (bytes--)
        r = kTables[0][r & 0xFF] ^ (r >> 8);
    return r;
}
static_assert(kStreamShift == Crc32_FeedZeros(1u << 31, kStream));
static_assert(Crc32_MultModP(kStreamShift, 0x12345678u) == Crc32_FeedZeros(0x12345678u, kStream));

inline uint32_t Load32LE(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t Crc32_Fold16(uint32_t crc, const unsigned char* p)
{
    const auto& t = kTables;
    uint32_t a = crc ^ Load32LE(p);
    uint32_t b = Load32LE(p + 4);
    uint32_t c = Load32LE(p + 8);
    uint32_t d = Load32LE(p + 12);
    return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
           t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
           t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
           t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

uint32_t Crc32_Update(uint32_t crc, const unsigned char* p, size_t length)
{
    const auto& t = kTables;
    while (length >= 3 * kStream) {
        uint32_t a = crc, b = 0, c = 0;
        for (size_t offset = 0; offset < kStream; offset += 16) {
            a = Crc32_Fold16(a, p + offset);
            b = Crc32_Fold16(b, p + kStream + offset);
            c = Crc32_Fold16(c, p + 2 * kStream + offset);
        }
        crc = Crc32_MultModP(kStreamShift, Crc32_MultModP(kStreamShift, a) ^ b) ^ c;
        p += 3 * kStream;
        length -= 3 * kStream;
    }
    while (length >= 16) {
        crc = Crc32_Fold16(crc, p);
        p += 16;
        length -= 16;
    }
    // Short keys (the common case for hashing) mostly end here.
    if (length >= 8) {
        uint32_t a = crc ^ Load32LE(p);
        uint32_t b = Load32LE(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

void Crc32_InitTable() {}

uint32_t Crc32_Buffer(const void* bytes, size_t length)
{
    if (!bytes)
        return 0xFFFFFFFFu;
    return Crc32_Update(0xFFFFFFFFu, static_cast<const unsigned char*>(bytes), length);
}

uint32_t Crc32_Continue(uint32_t crc, const void* bytes, size_t length)
{
    return bytes ? Crc32_Update(crc, static_cast<const unsigned char*>(bytes), length) : crc;
}

uint32_t Crc32_String(const char* text)
{
    if (!text)
        return 0xFFFFFFFFu;
    return Crc32_Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}
