#include "Files/Support/Support_Utf8Text.h"

#include <cstring>
#include <cwctype>

// The word loop reads whole aligned 8-byte words, which may run past the
// terminator within its word: harmless (an aligned word never crosses a
// page), but outside the string's block as the address checker sees it.
// Sanitized builds count byte by byte, with the same results.
#if defined(__SANITIZE_ADDRESS__)
#define QF_UTF8_BYTE_LENGTH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QF_UTF8_BYTE_LENGTH 1
#endif
#endif

namespace {

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the character at p into *codePoint and returns its length in
// bytes, short of the terminator when the character is cut off there.
inline int Decode(const unsigned char* p, uint32_t* codePoint)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    const int n = UTF8_CharLength(b0);
    uint32_t c = b0 & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    int i = 1;
    for (; i < n && p[i] != 0; ++i)
        c = (c << 6) | (p[i] & 0x3Fu);
    // Cut off by the terminator: a value of its bits could be 0 and end the
    // text early in the comparisons, so it reads as the replacement character.
    *codePoint = i == n ? c : 0xFFFDu;
    return i;
}

}  // namespace

int UTF8_EncodeChar(char* out, uint32_t c)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (c < 0x80) {
        o[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
    o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

void UTF8_PutChar(char** cursor, uint32_t codePoint) { *cursor += UTF8_EncodeChar(*cursor, codePoint); }

uint32_t UTF8_DecodeChar(const char** cursor)
{
    uint32_t c;
    *cursor += Decode(reinterpret_cast<const unsigned char*>(*cursor), &c);
    return c;
}

uint32_t UTF8_PeekChar(const char* text)
{
    uint32_t c;
    Decode(reinterpret_cast<const unsigned char*>(text), &c);
    return c;
}

bool UTF8_IsWhiteSpace(const char* text)
{
    const uint32_t c = UTF8_PeekChar(text);
    if (c < 0x80)
        return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    if (c >= 0x2000 && c <= 0x200D)
        return true;
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}

int32_t UTF8_Length(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int32_t count = 0;
#if !defined(QF_UTF8_BYTE_LENGTH)
    for (; (reinterpret_cast<uintptr_t>(p) & 7) != 0; ++p) {
        if (*p == 0)
            return count;
        count += !IsContinuation(*p);
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    for (;;) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        // A zero byte somewhere in the word: finish it byte by byte.
        if (((w - kOnes) & ~w & kHighs) != 0)
            break;
        // Continuation bytes (bit 7 set, bit 6 clear) summed by a multiply:
        // the base x86-64 target has no population count.
        const uint64_t continuation = (w & ~(w << 1) & kHighs) >> 7;
        count += 8 - static_cast<int32_t>((continuation * kOnes) >> 56);
        p += 8;
    }
#endif
    for (; *p != 0; ++p)
        count += !IsContinuation(*p);
    return count;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        const uint32_t ca = UTF8_DecodeChar(&a);
        const uint32_t cb = UTF8_DecodeChar(&b);
        const auto fa = std::towlower(static_cast<wint_t>(ca));
        const auto fb = std::towlower(static_cast<wint_t>(cb));
        if (fa != fb || ca == 0)
            return static_cast<int32_t>(ca - cb);
    }
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n)
{
    for (;;) {
        const uint32_t ca = UTF8_DecodeChar(&a);
        const uint32_t cb = UTF8_DecodeChar(&b);
        --n;
        if (ca != cb)
            return static_cast<int32_t>(ca - cb);
        if (n <= 0 || ca == 0)
            return 0;
    }
}

const char* UTF8_FindLast(const char* text, char c1, char c2)
{
    const auto* start = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = start + std::strlen(text);
    const int32_t m1 = static_cast<signed char>(c1);
    const int32_t m2 = static_cast<signed char>(c2);
    for (;;) {
        uint32_t c;
        Decode(p, &c);
        if (static_cast<int32_t>(c) == m1 || static_cast<int32_t>(c) == m2)
            return reinterpret_cast<const char*>(p);
        if (p == start)
            return nullptr;
        --p;
        while (p > start && IsContinuation(*p))
            --p;
    }
}
