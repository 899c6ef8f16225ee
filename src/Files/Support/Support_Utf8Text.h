// Walking, measuring, decoding, encoding, comparing and searching the
// runner's zero-terminated UTF-8 texts character by character.
//
// Unlike the converters of Support_Utf.h these never validate: a
// character's length comes from its first byte alone (UTF8_CharLength), the
// following bytes give their low six bits whatever their top bits are, and
// surrogates, overlong forms and values past U+10FFFF pass as computed.
// Callers across the runner (paths, fonts, input text, the string built-ins)
// rely on exactly that behaviour on odd input.
//
// What never happens: no routine reads past the terminating zero. A
// character cut short by the terminator decodes as U+FFFD and leaves the
// cursor on the terminator. Nothing allocates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// 1 below 0x80; 4 for 0xF0-0xF7; otherwise 3 when bit 0x20 is set, else 2.
// So a stray continuation byte 0x80-0x9F counts as 2, 0xA0-0xBF as 3 and
// 0xF8-0xFF as 3.
inline int UTF8_CharLength(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return (b & 0x20) ? 3 : 2;
}

// The position after the character at p by UTF8_CharLength, stopping on the
// terminator when the character is cut short; p itself when it is at the
// terminator.
inline const char* UTF8_NextChar(const char* p)
{
    if (*p == 0)
        return p;
    const int n = UTF8_CharLength(static_cast<unsigned char>(*p));
    int i = 1;
    while (i < n && p[i] != 0)
        ++i;
    return p + i;
}
inline char* UTF8_NextChar(char* p) { return const_cast<char*>(UTF8_NextChar(static_cast<const char*>(p))); }

// The first character at or after p (itself a character start) whose first
// byte is c, else end, the text's terminator: the walk of UTF8_NextChar,
// passing eight bytes below 0x80 at a time when none of them is c, as each
// of those is a character of its own.
// True when the n bytes at p are those at what (n >= 1): the first compared
// inline, as most candidates differ there or are one byte long.
inline bool UTF8_BytesAt(const char* p, const char* what, size_t n)
{
    return p[0] == what[0] && (n == 1 || std::memcmp(p + 1, what + 1, n - 1) == 0);
}

inline const char* UTF8_SkipToByte(const char* p, const char* end, char c)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    for (;;) {
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint64_t x = w ^ pattern;  // a zero byte where w holds c
            // The top bit of each byte that is c or 0x80 and up; exact up to
            // the first such byte, which is all that is read.
            const uint64_t stop = (w | ((x - kOnes) & ~x)) & kHigh;
            if (stop != 0) {
                if constexpr (std::endian::native == std::endian::little)
                    p += std::countr_zero(stop) >> 3;  // the bytes before it are plain ASCII
                break;
            }
            p += 8;
        }
        if (p >= end || *p == c)
            return p;
        p = UTF8_NextChar(p);
    }
}

// Writes 1-4 bytes (no terminator) into out, which holds at least 4, and
// returns the count. Bits above bit 20 are dropped.
int UTF8_EncodeChar(char* out, uint32_t codePoint);
// UTF8_EncodeChar at *cursor, which then moves past the bytes written.
void UTF8_PutChar(char** cursor, uint32_t codePoint);
// The character at *cursor; the cursor moves past it.
uint32_t UTF8_DecodeChar(const char** cursor);
// The character at text; nothing moves.
uint32_t UTF8_PeekChar(const char* text);
// True when the character at text is one of the 31 white-space code points
// (tab to carriage return, space, U+0085, U+00A0, U+1680, U+180E, U+2000 to
// U+200D, U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF).
bool UTF8_IsWhiteSpace(const char* text);
// Characters before the terminator: the bytes that are not continuation
// bytes (top bits 10). Eight bytes at a time once aligned.
int32_t UTF8_Length(const char* text);
// 0 when equal ignoring case (the C library's towlower), else the difference
// of the first code points that fold apart. Only the test against 0 means
// anything: the sign is not a case-insensitive order.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// 0 when the first n characters agree exactly (at least one is always
// compared), else the difference of the first code points that differ.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// The last character equal to c1 or c2, searching back from the terminator
// (which is examined too); null when none. c1 and c2 count as signed bytes,
// so only characters below 0x80 can match.
const char* UTF8_FindLast(const char* text, char c1, char c2);
