/*
 * Converts text between UTF-8 and UTF-16 by passing each character through a single code point
 * value. The two decoders read one code point and advance the caller's cursor, and the counting
 * and converting loops are built on them, so a count and a conversion of the same input agree.
 * Pure ASCII takes a shortcut in three of the four loops. The allocating versions measure the
 * text, reserve the worst case, convert once and add the terminator themselves. No state is kept
 * between calls.
 */
#include "Files/Support/Support_Utf.h"

#include <cstring>

#include "Platform/MemoryManager.h"

uint32_t Utf8_DecodeNext(const char** cursor, const char* end)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    // Read before any comparison with the end, which is why the caller must pass a non-empty
    // range.
    uint32_t lead = *p++;
    if (lead < 0x80) {
        *cursor = reinterpret_cast<const char*>(p);
        return lead;
    }
    // The well-formed sequences: the second byte's range narrows after E0,
    // ED, F0 and F4 to rule out overlong forms, surrogates and values past
    // U+10FFFF; later bytes are always 80..BF.
    int trail;
    uint32_t cp;
    unsigned lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        *cursor = reinterpret_cast<const char*>(p);
        // Stray continuation bytes, C0, C1 and F5..FF land here; one byte is consumed, so a
        // caller's loop still moves on.
        return UTF_REPLACEMENT;
    }
    for (int i = 0; i < trail; ++i) {
        // The byte that breaks the sequence is not consumed: it may start
        // the next one.
        if (p == stop || *p < lo || *p > hi) {
            *cursor = reinterpret_cast<const char*>(p);
            return UTF_REPLACEMENT;
        }
        // Each trailing byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (*p++ & 0x3F);
        // The narrowed range holds for the second byte only, so the full range returns for the
        // rest.
        lo = 0x80;
        hi = 0xBF;
    }
    *cursor = reinterpret_cast<const char*>(p);
    return cp;
}

int Utf8_Encode(uint32_t cp, char* out)
{
    // Replaced before the length is chosen, so a bad value takes three bytes (EF BF BD).
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = UTF_REPLACEMENT;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Must step exactly as Utf8_ToUtf16 does, since callers may size the destination from this count.
size_t Utf8_CountUtf16(const char* utf8, size_t length)
{
    size_t units = 0;
    const char* end = utf8 + length;
    while (utf8 < end) {
        if (static_cast<unsigned char>(*utf8) < 0x80) {
            ++utf8;
            ++units;
            continue;
        }
        units += Utf8_DecodeNext(&utf8, end) >= 0x10000 ? 2 : 1;
    }
    return units;
}

size_t Utf8_ToUtf16(const char* utf8, size_t length, char16_t* dst)
{
    char16_t* out = dst;
    const char* end = utf8 + length;
    while (utf8 < end) {
        if (static_cast<unsigned char>(*utf8) < 0x80) {
            *out++ = char16_t(static_cast<unsigned char>(*utf8++));
            continue;
        }
        uint32_t cp = Utf8_DecodeNext(&utf8, end);
        if (cp >= 0x10000) {
            // The remaining 20 bits are split in two halves: U+1F600 leaves 0xF600, giving D83D
            // and DE00.
            cp -= 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
    }
    return size_t(out - dst);
}

namespace {

// One code point from UTF-16 at [*p, end); an unpaired surrogate gives U+FFFD.
inline uint32_t Utf16_DecodeNext(const char16_t** cursor, const char16_t* end)
{
    const char16_t* p = *cursor;
    uint32_t unit = *p++;
    if (unit >= 0xD800 && unit <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        // The reverse of the split in Utf8_ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(*p++) - 0xDC00);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        // Only the lone surrogate is consumed; the unit after it is decoded by the next call.
        unit = UTF_REPLACEMENT;
    }
    *cursor = p;
    return unit;
}

}  // namespace

size_t Utf16_CountUtf8(const char16_t* utf16, size_t length)
{
    size_t bytes = 0;
    const char16_t* end = utf16 + length;
    while (utf16 < end) {
        uint32_t cp = Utf16_DecodeNext(&utf16, end);
        // These limits must match the length choices in Utf8_Encode, or the count would no longer
        // fit what is written.
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return bytes;
}

size_t Utf16_ToUtf8(const char16_t* utf16, size_t length, char* dst)
{
    char* out = dst;
    const char16_t* end = utf16 + length;
    while (utf16 < end) {
        if (*utf16 < 0x80) {
            *out++ = char(*utf16++);
            continue;
        }
        out += Utf8_Encode(Utf16_DecodeNext(&utf16, end), out);
    }
    return size_t(out - dst);
}

size_t Utf16_Length(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Sized for the worst case (one unit per byte; three bytes per unit) so the
// text is read once; these copies are short-lived.
char16_t* Utf8_ToUtf16Alloc(const char* text, size_t* outLength)
{
    size_t length = text ? std::strlen(text) : 0;
    // The extra unit is for the terminator, so empty or null text still gets a valid block.
    auto* dst = static_cast<char16_t*>(MEM_ALLOC_NOZERO((length + 1) * sizeof(char16_t)));
    size_t written = length ? Utf8_ToUtf16(text, length, dst) : 0;
    dst[written] = 0;
    if (outLength)
        *outLength = written;
    return dst;
}

char* Utf16_ToUtf8Alloc(const char16_t* text, size_t* outLength)
{
    size_t length = Utf16_Length(text);
    // A surrogate pair needs four bytes for two units, so three per unit covers it too.
    auto* dst = static_cast<char*>(MEM_ALLOC_NOZERO(length * 3 + 1));
    size_t written = length ? Utf16_ToUtf8(text, length, dst) : 0;
    dst[written] = 0;
    if (outLength)
        *outLength = written;
    return dst;
}
