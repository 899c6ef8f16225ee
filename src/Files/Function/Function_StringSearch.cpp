// String built-ins: measuring, characters and bytes, cutting and inserting,
// searching, replacing, filtering and case. Positions count characters from
// 1 (bytes from 1 for the byte built-ins); every walk stops at the
// terminator.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_String.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>

namespace {

// Character classes and case mappings of C.UTF-8, whatever the process
// locale is.
locale_t Utf8Locale()
{
    // Made once and kept for the life of the process, so callers never free it. Where C.UTF-8 is
    // not available, the plain "C" locale takes its place.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

void MakeString(RValue& result, const char* text, size_t n)
{
    // The range usually ends in the middle of a longer text, so it is copied to get a terminator
    // before the string is made.
    std::string s(text, n);
    Value_MakeString(&result, s.c_str());
}

// The position after walking the prefix of index-1 characters; null when
// the end of the text is reached during the walk.
const char* WalkPrefix(const char* text, int32_t index)
{
    // An index of 1, 0 or below takes no step and gives the start. For "ab", index 3 ends on the
    // terminator and is returned, while index 4 would have to step over it and gives null;
    // string_ord_at tells the two apart.
    const char* p = text;
    for (int32_t k = index - 1; k > 0; --k) {
        if (*p == 0)
            return nullptr;
        p = UTF8_NextChar(p);
    }
    return p;
}

// strncmp stops at a terminator in either text, so p may be closer than n bytes to the end. With n
// of 0 it matches anywhere.
bool MatchesAt(const char* p, const char* sub, size_t n) { return std::strncmp(p, sub, n) == 0; }

// The start of the character before p (moving back over continuation bytes),
// never before text.
const char* PreviousChar(const char* text, const char* p)
{
    if (p <= text)
        return text;
    // Continuation bytes have the form 10xxxxxx, hence the mask 0xC0 and the value 0x80. From the
    // end of a two-byte character such as C3 A9, the loop steps over A9 and stops at C3.
    --p;
    while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        --p;
    return p;
}

}  // namespace

void F_string_length(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Counts characters where string_byte_length counts bytes: one accented letter stored in two
    // bytes is 1 here and 2 there.
    result.FromReal(UTF8_Length(Arg_GetString(args, 0)));
}

void F_string_byte_length(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(static_cast<double>(std::strlen(Arg_GetString(args, 0))));
}

void F_string_char_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const char* p = WalkPrefix(text, Arg_GetInt32(args, 1));
    // Both outcomes of walking too far, null and the terminator, give an empty string. Indexes
    // below 1 give the first character.
    if (!p || *p == 0) {
        Value_MakeString(&result, "");
        return;
    }
    MakeString(result, p, static_cast<size_t>(UTF8_NextChar(p) - p));
}

void F_string_ord_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const char* p = WalkPrefix(text, Arg_GetInt32(args, 1));
    // For "ab", index 3 stands on the terminator and gives 0, while index 4 and beyond give -1.
    result.FromReal(p ? static_cast<double>(*p ? UTF8_PeekChar(p) : 0) : -1.0);
}

// Indexes outside the text are moved to the nearest byte instead of failing: for "abc", index 0
// gives the first byte and index 9 the third.
void F_string_byte_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    // Widened before the subtraction, so the lowest 32-bit index does not overflow.
    int64_t i = static_cast<int64_t>(Arg_GetInt32(args, 1)) - 1;
    if (i < 0)
        i = 0;
    if (i >= length)
        i = length - 1;
    // An empty text has no byte to give: 0.
    result.FromReal(i < 0 ? 0 : static_cast<unsigned char>(text[i]));
}

// Changes one byte in a copy of the text. The index counts bytes, not characters, and an index
// outside the text reports an error and leaves the copy as it was.
void F_string_set_byte_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string copy = Arg_GetString(args, 0);
    const int64_t i = static_cast<int64_t>(Arg_GetInt32(args, 1)) - 1;
    const int32_t byte = Arg_GetInt32(args, 2);
    if (i < 0 || i >= static_cast<int64_t>(copy.size()))
        Error_Report("string_set_byte_at : index beyond end of string");
    else
        copy[static_cast<size_t>(i)] = static_cast<char>(byte & 0xFF);
    Value_MakeString(&result, copy.c_str());  // a 0 byte cuts the text there
}

void F_string_copy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const char* p = WalkPrefix(text, Arg_GetInt32(args, 1));
    const int32_t count = Arg_GetInt32(args, 2);
    if (!p) {
        Value_MakeString(&result, "");
        return;
    }
    const char* end = p;
    // Stops at the terminator, so a count past the end takes the rest, and a count of 0 or less
    // takes nothing. "hello" with index 2 and count 3 gives "ell".
    for (int32_t k = 0; k < count && *end; ++k)
        end = UTF8_NextChar(end);
    MakeString(result, p, static_cast<size_t>(end - p));
}

// Removes a run of characters, forwards from the index for a positive count and backwards for a
// negative one. The index counts from 1, or from the end when negative.
void F_string_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    int64_t i = Arg_GetInt32(args, 1);
    const int64_t count = Arg_GetInt32(args, 2);
    const int64_t L = UTF8_Length(text);
    // Now 0-based. A given 0 is left alone and so means the first character, the same as 1.
    if (i > 0)
        --i;
    // An empty text has L of 0, so each index lands here: a warning, and the text comes back
    // unchanged.
    if (i < -L || i >= L) {
        Warning_Report("string_delete :: index is not within the string bounds.\n");
        Value_MakeString(&result, text);
        return;
    }
    int64_t start = i >= 0 ? (i < L - 1 ? i : L - 1) : (i + L > 0 ? i + L : 0);
    int64_t n;
    if (count >= 0) {
        n = count < L - start ? count : L - start;
    } else {
        // A backward delete includes the character at the index. "hello" with index 4 and count -2
        // has start 3 and n 2, so start moves to 2, "ll" goes and "heo" remains.
        n = -count < start + 1 ? -count : start + 1;
        start = start - n + 1;
    }
    // The character numbers are turned into byte positions by walking, since characters differ in
    // length.
    const char* from = text;
    for (int64_t k = 0; k < start && *from; ++k)
        from = UTF8_NextChar(from);
    const char* to = from;
    for (int64_t k = 0; k < n && *to; ++k)
        to = UTF8_NextChar(to);
    std::string out(text, static_cast<size_t>(from - text));
    out += to;
    Value_MakeString(&result, out.c_str());
}

void F_string_insert(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = Arg_GetString(args, 0);  // the readers' texts may share a nursery block
    const char* text = Arg_GetString(args, 1);
    const char* p = text;
    // The walk ends at the terminator, so an index past the end appends, and one of 1 or less
    // inserts at the front. "b" into "ac" at 2 gives "abc".
    for (int32_t k = Arg_GetInt32(args, 2) - 1; k > 0 && *p; --k)
        p = UTF8_NextChar(p);
    std::string out(text, static_cast<size_t>(p - text));
    out += sub;
    out += p;
    Value_MakeString(&result, out.c_str());
}

void F_string_repeat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    const int32_t count = Arg_GetInt32(args, 1);
    const size_t n = std::strlen(text);
    if (count <= 0 || n == 0) {
        Value_MakeString(&result, "");
        return;
    }
    // Checked in 64 bits and before anything is reserved, so a huge count fails with an error and
    // an empty string instead of a huge allocation. count is above 0 here, which makes the
    // unsigned cast exact.
    if (n * static_cast<uint64_t>(count) > 0x7FFFFFF0u) {
        Error_Report("string_repeat :: result too long");
        Value_MakeString(&result, "");
        return;
    }
    std::string out;
    out.reserve(n * static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        out.append(text, n);
    Value_MakeString(&result, out.c_str());
}

// ---- Searching ----

namespace {

// Searches forwards from start, whose character number is position, and returns the number of the
// first match or 0. Steps are whole characters, so the answer counts characters even where bytes
// differ.
int32_t PosFrom(const char* text, const char* start, int32_t position, const char* sub)
{
    const size_t n = std::strlen(sub);
    // Counted down as p moves, so the loop ends as soon as the rest is shorter than sub.
    size_t remaining = std::strlen(start);
    for (const char* p = start; remaining >= n; ++position) {
        if (MatchesAt(p, sub, n))
            return position;
        if (*p == 0)
            break;
        const char* next = UTF8_NextChar(p);
        remaining -= static_cast<size_t>(next - p);
        p = next;
    }
    (void)text;
    return 0;
}

// Backwards from the character at p (position s) to the first one.
int32_t LastPosFrom(const char* text, const char* p, int32_t s, const char* sub)
{
    // p must stand on a character or on the terminator, and s must be its number, because both
    // step back together and s is the answer.
    const size_t n = std::strlen(sub);
    const size_t length = std::strlen(text);
    for (;;) {
        // The length test skips places where sub would run past the end, such as the first tries
        // from the last character.
        if (length - static_cast<size_t>(p - text) >= n && MatchesAt(p, sub, n))
            return s;
        if (p <= text)
            return 0;
        p = PreviousChar(text, p);
        --s;
    }
}

}  // namespace

void F_string_pos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Copied before the second text is read, as the readers' texts may share a block; the other
    // search built-ins do the same.
    std::string sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    // An empty search matches at the first try and gives 1, even in an empty text.
    result.FromReal(std::strlen(text) < sub.size() ? 0 : PosFrom(text, text, 1, sub.c_str()));
}

void F_string_pos_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    const int32_t startPosition = Arg_GetInt32(args, 2);
    result.FromReal(0);
    if (startPosition < 0 || std::strlen(text) < sub.size())
        return;
    const char* p = text;
    int32_t position = 1;
    // position moves along with p, so the answer counts from the start of the whole text: "a" in
    // "abcabc" from 2 is found at 4. A start past the end stops at the terminator, where only an
    // empty search matches.
    for (int32_t k = startPosition - 1; k > 0 && *p; --k, ++position)
        p = UTF8_NextChar(p);
    result.FromReal(PosFrom(text, p, position, sub.c_str()));
}

void F_string_last_pos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    const size_t length = std::strlen(text);
    result.FromReal(0);
    if (length < sub.size() || length == 0)
        return;
    const int32_t L = UTF8_Length(text);
    // An empty search is answered at once with the number of the last character.
    if (sub.empty()) {
        result.FromReal(L);
        return;
    }
    // Starts on the last character, whose number is L. For "bc" in "abcabc" the try at 6 is too
    // short and the one at 5 matches.
    result.FromReal(LastPosFrom(text, PreviousChar(text, text + length), L, sub.c_str()));
}

void F_string_last_pos_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    const int32_t startPosition = Arg_GetInt32(args, 2);
    result.FromReal(0);
    if (startPosition < 0 || std::strlen(text) < sub.size())
        return;
    const int32_t L = UTF8_Length(text);
    // Limited to 1 up to L + 1, the terminator's place, so s and the walk below always name the
    // same spot. A match has to begin at or before s but may reach beyond it: "abc" in "abcabc"
    // from 3 is found at 1.
    int32_t s = startPosition < 1 ? 1 : startPosition > L + 1 ? L + 1 : startPosition;
    const char* p = text;
    for (int32_t k = 1; k < s && *p; ++k)
        p = UTF8_NextChar(p);
    result.FromReal(LastPosFrom(text, p, s, sub.c_str()));
}

// Moves on by one character even after a match, so overlapping matches count: "aa" is found twice
// in "aaa", while string_replace_all replaces without overlap. An empty search counts every
// character.
void F_string_count(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string sub = Arg_GetString(args, 0);
    const char* text = Arg_GetString(args, 1);
    const size_t n = sub.size();
    int32_t count = 0;
    for (const char* p = text; *p; p = UTF8_NextChar(p))
        if (MatchesAt(p, sub.c_str(), n))
            ++count;
    result.FromReal(count);
}

namespace {

void Replace(RValue& result, RValue* args, bool all)
{
    // Each reader's text lives in its own block: no copies needed.
    const char* text = Arg_GetString(args, 0);
    const char* search = Arg_GetString(args, 1);
    const char* replacement = Arg_GetString(args, 2);
    // Ownership of the new buffer passes to the result string below, so it must not be freed here.
    char* out = Text_Replace(text, search, replacement, all);
    if (out)
        Value_MakeStringAdopt(&result, out, static_cast<uint32_t>(std::strlen(out)));  // the buffer becomes the string
    else
        Value_MakeString(&result, text);
}

}  // namespace

void F_string_replace(RValue& result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, false); }
void F_string_replace_all(RValue& result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, true); }

void F_string_starts_with(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string text = Arg_GetString(args, 0);
    const char* prefix = Arg_GetString(args, 1);
    const size_t n = std::strlen(prefix);
    // The size is tested first so that memcmp stays inside the text. An empty prefix always
    // matches.
    result.FromBool(text.size() >= n && std::memcmp(text.data(), prefix, n) == 0);
}

void F_string_ends_with(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string text = Arg_GetString(args, 0);
    const char* suffix = Arg_GetString(args, 1);
    const size_t n = std::strlen(suffix);
    // The size test also keeps the subtraction from wrapping below zero when the suffix is longer
    // than the text.
    result.FromBool(text.size() >= n && std::memcmp(text.data() + text.size() - n, suffix, n) == 0);
}

// ---- Filtering and case ----

namespace {

// Keeps or drops whole characters by asking keep about the first byte alone, so a multi-byte
// character is never split. The byte is passed as unsigned char because the character class
// functions do not accept negative values other than EOF.
template <typename Keep>
void Filter(RValue& result, RValue* args, Keep keep)
{
    const char* text = Arg_GetString(args, 0);
    std::string out;
    out.reserve(std::strlen(text));
    for (const char* p = text; *p;) {
        const char* next = UTF8_NextChar(p);
        if (keep(static_cast<unsigned char>(*p)))
            out.append(p, static_cast<size_t>(next - p));
        p = next;
    }
    Value_MakeString(&result, out.c_str());
}

// Maps each character by itself: decode, change the case if it has the opposite one, encode again.
// Characters without case pass through.
void MapCase(RValue& result, RValue* args, bool toLower)
{
    const char* text = Arg_GetString(args, 0);
    std::string out;
    // Only a first estimate, as a mapped character may take more bytes than the original; out
    // grows by itself if needed.
    out.reserve(std::strlen(text));
    const locale_t locale = Utf8Locale();
    for (const char* p = text; *p;) {
        // The decoder moves p on to the next character, which is the only step this loop takes.
        uint32_t c = UTF8_DecodeChar(&p);
        const auto w = static_cast<wint_t>(c);
        if (toLower && iswupper_l(w, locale))
            c = static_cast<uint32_t>(towlower_l(w, locale));
        else if (!toLower && iswlower_l(w, locale))
            c = static_cast<uint32_t>(towupper_l(w, locale));
        char bytes[4];
        // The encoded bytes have no terminator, so the returned length tells how many to append.
        out.append(bytes, static_cast<size_t>(UTF8_EncodeChar(bytes, c)));
    }
    Value_MakeString(&result, out.c_str());
}

}  // namespace

void F_string_digits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const locale_t l = Utf8Locale();
    // The lambda holds a copy of the locale handle, which stays valid because Utf8Locale keeps the
    // locale for good.
    Filter(result, args, [l](unsigned char b) { return isdigit_l(b, l) != 0; });
}

void F_string_letters(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const locale_t l = Utf8Locale();
    Filter(result, args, [l](unsigned char b) { return isalpha_l(b, l) != 0; });
}

void F_string_lettersdigits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const locale_t l = Utf8Locale();
    Filter(result, args, [l](unsigned char b) { return isalnum_l(b, l) != 0; });
}

void F_string_lower(RValue& result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, true); }
void F_string_upper(RValue& result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, false); }
