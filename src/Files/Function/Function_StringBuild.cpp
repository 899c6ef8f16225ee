// String built-ins that build texts and arrays of texts: string_ext,
// fixed-width number formatting, concatenation and joining, splitting,
// trimming, the "#" line-break convention and the per-character walk.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_StringMake.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_ArrayInternal.h"
#include "Files/Function/Function_String.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The kind is masked with KIND_MASK before the compare, so bits outside the mask do not matter
// here or in IsArray.
bool IsString(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_STRING; }
// Also demands a non-null array pointer, so callers can read arr->length and arr->items straight
// after this check.
bool IsArray(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_ARRAY && v->arr; }

// The text form of an element (the argument reader on one slot).
const char* ElementText(RValue* element) { return Arg_GetString(element, 0); }

// Numbers print with a full stop whatever the process locale is.
class NumericLocaleScope {
public:
    // uselocale switches the calling thread only, so other threads keep their own number format
    // while the scope is alive.
    NumericLocaleScope()
    {
        // Created once on first use and kept for the life of the process, because making a locale
        // for each number would be wasted work.
        static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        // If the locale could not be created, m_old stays null and the thread's locale is left as
        // it was.
        m_old = c ? uselocale(c) : static_cast<locale_t>(0);
    }
    ~NumericLocaleScope()
    {
        // uselocale returned the handle that was in force before, so putting it back also restores
        // the right one when scopes are nested.
        if (m_old)
            uselocale(m_old);
    }
    NumericLocaleScope(const NumericLocaleScope&) = delete;
    NumericLocaleScope& operator=(const NumericLocaleScope&) = delete;

private:
    locale_t m_old;
};

// The pieces of a split: byte ranges of the text, each made a string of its
// own straight from the range. The ranges go into a kept list: a fresh one
// per call cost more in page faults and zero fill than the whole scan. A
// split made while another one is collecting (none is today) gets its own.
std::vector<std::pair<size_t, size_t>> s_keptRanges;
// Set while a Pieces object is alive. The first one takes the kept list, and one made in the
// meantime sees the flag and falls back to its own list.
bool s_keptRangesInUse = false;
constexpr size_t kKeptRanges = size_t(1) << 20;  // larger lists go back after the call

// Lives for one split call: the scan calls Add for each range, then Store turns the ranges into
// strings. Ranges are offsets into the text, so the same text pointer must be passed to both and
// must stay valid until Store is done.
struct Pieces {
    // Members are initialised in declaration order, so kept must stay declared before ranges,
    // whose binding reads it, and own must exist before ranges can refer to it.
    Pieces() : kept(!s_keptRangesInUse), ranges(kept ? s_keptRanges : own)
    {
        s_keptRangesInUse = true;
        // clear drops the ranges of the previous call but keeps the capacity, which is the point
        // of the kept list.
        ranges.clear();
    }
    ~Pieces()
    {
        // An object that used its own list must leave the flag alone, since the outer one still
        // holds the kept list.
        if (!kept)
            return;
        // Swapping with an empty temporary really returns the memory, which clear would not do.
        // With 16-byte pairs the limit of 1048576 entries is 16 MiB.
        if (ranges.capacity() > kKeptRanges)
            std::vector<std::pair<size_t, size_t>>().swap(ranges);
        s_keptRangesInUse = false;
    }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    bool kept;
    std::vector<std::pair<size_t, size_t>> own;
    std::vector<std::pair<size_t, size_t>>& ranges;  // start, end
    void Add(const char* text, const char* from, const char* to, bool removeEmpty)
    {
        // An empty piece has from equal to to, as between the two commas of "a,,b". It is kept
        // unless removeEmpty is set.
        if (to > from || !removeEmpty)
            ranges.emplace_back(static_cast<size_t>(from - text), static_cast<size_t>(to - text));
    }
    // Stores the pieces as new strings into the result, sized once.
    void Store(RValue& result, const char* text)
    {
        const int32_t n = static_cast<int32_t>(ranges.size());
        // With no pieces the result stays the empty array that the caller made before the scan.
        if (!result.arr || n == 0)
            return;
        Array_Resize(result.arr, n);
        // The slots are written directly below, so nothing is stored unless the array really has n
        // of them.
        if (result.arr->length != n)
            return;
        // Strings are not collected objects: made in place in the fresh slots
        // (the real 0), no barrier needed.
        for (int32_t k = 0; k < n; ++k) {
            const auto& r = ranges[static_cast<size_t>(k)];
            // Made by length, because a piece in the middle of the text has no terminator of its
            // own.
            Value_MakeStringBytes(&result.arr->items[k], text + r.first, static_cast<uint32_t>(r.second - r.first));
        }
    }
};

// Puts argument 0 into the result array as the value it is, not as its text. Both split built-ins
// use it when no split is allowed, and string_split also for an empty delimiter.
void OnlyArgument(RValue& result, RValue* args)
{
    RValue copy = args[0];
    ValueArray_Put(&result, &copy, nullptr, 0);
}

}  // namespace

// Takes the placeholder values from an array instead of from the argument list: each element is
// turned into text first, then the shared formatter fills "{0}", "{1}" and so on by index.
void F_string_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !IsString(&args[0])) {
        Error_Report("string_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || !IsArray(&args[1])) {
        Error_Report("string_ext :: argument 1 is not an array");
        return;
    }
    ValueArray* values = args[1].arr;
    // With no values the format comes back untouched, so here "{{" stays "{{" instead of becoming
    // a single brace.
    if (values->length == 0) {
        result = args[0];
        return;
    }
    std::vector<const char*> texts(static_cast<size_t>(values->length));
    for (int32_t i = 0; i < values->length; ++i)
        texts[static_cast<size_t>(i)] = ElementText(&values->items[i]);
    // The last argument turns on brace escapes, as string() has them. The returned buffer belongs
    // to this function, which frees it once the result string has been made.
    char* formatted = Text_FormatPlaceholders(Value_StringText(&args[0]), texts.data(), values->length, true);
    Value_MakeString(&result, formatted ? formatted : "");
    MemoryManager_Free(formatted);
}

// Builds a printf conversion from the two widths and prints the number with it. A string argument
// is passed through without any padding.
void F_string_format(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IsString(&args[0])) {
        result = args[0];
        return;
    }
    const double value = Arg_GetReal(args, 0);
    int32_t total = Arg_GetInt32(args, 1);
    int32_t decimals = Arg_GetInt32(args, 2);
    // A minus sign in the conversion would be read by printf as a flag or as a missing precision,
    // so negative widths count as 0.
    if (total < 0)
        total = 0;
    if (decimals < 0)
        decimals = 0;
    // Widths past the output buffer mean nothing; keep the arithmetic sane.
    if (total > 1024)
        total = 1024;
    if (decimals > 1024)
        decimals = 1024;
    char conversion[128];
    // total counts the places before the point, while the printf width covers the whole text, so
    // the decimals and the point are added. For total 5 and decimals 2 this gives "%8.2f", and
    // 3.14159 prints as four spaces and "3.14". Without decimals there is no point, and total is
    // the width.
    std::snprintf(conversion, sizeof conversion, "%%%d.%df", decimals == 0 ? total : total + decimals + 1, decimals);
    char text[256];
    {
        // The scope covers just the one snprintf, so the thread's locale is back before the result
        // string is made.
        NumericLocaleScope locale;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // snprintf writes at most 255 characters and the terminator, whatever width the conversion
        // asks for.
        std::snprintf(text, sizeof text, conversion, value);
#pragma GCC diagnostic pop
    }
    Value_MakeString(&result, text);
}

// ---- Concatenating and joining ----

void F_string_concat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Error_Report("string_concat :: needs at least 1 argument to operate on");
        return;
    }
    // A single string is returned as it is, which saves building a copy. A single value of another
    // kind still goes through the loop to become text.
    if (argc == 1 && IsString(&args[0])) {
        result = args[0];
        return;
    }
    std::string out;
    // Each text is appended to out before the next one is read, so no reader's pointer has to
    // outlive the next call.
    for (int i = 0; i < argc; ++i)
        out += Arg_GetString(args, i);
    Value_MakeString(&result, out.c_str());
}

// Concatenates a section of an array. The section comes from the optional arguments starting at 1,
// and range.Index turns a step number into an array index.
void F_string_concat_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !IsArray(&args[0])) {
        Error_Report("string_concat_ext :: argument 0 is not an array");
        return;
    }
    ValueArray* record = args[0].arr;
    ArrayRange range;
    // On failure the function returns without setting a result; the text passed here is the
    // message for an index outside the array.
    if (!Array_ResolveRange(record->length, argc, args, 1,
                            "string_concat_ext :: index is not within the array bounds.\n", &range))
        return;
    std::string out;
    for (int32_t k = 0; k < range.count; ++k)
        out += ElementText(&record->items[range.Index(k)]);
    Value_MakeString(&result, out.c_str());
}

void F_string_join(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Value_MakeString(&result, "");
        return;
    }
    // Copied because the values are read through the same argument reader while the separator is
    // still needed.
    const std::string separator = Arg_GetString(args, 0);
    std::string out;
    for (int i = 1; i < argc; ++i) {
        out += Arg_GetString(args, i);
        out += separator;
    }
    // The loop puts a separator after every value, so the last one is cut off again: "-" with 1
    // and 2 builds "1-2-" and leaves "1-2". At least one value is certain here, since argc is 2 or
    // more, so the size cannot go below zero.
    out.resize(out.size() - separator.size());
    Value_MakeString(&result, out.c_str());
}

// Like string_join, but over a section of an array given by the optional arguments from 2 on.
void F_string_join_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Value_MakeString(&result, "");
        return;
    }
    if (!IsArray(&args[1])) {
        Error_Report("string_join_ext :: argument 1 is not an array");
        return;
    }
    const std::string separator = Arg_GetString(args, 0);
    ValueArray* record = args[1].arr;
    ArrayRange range;
    if (!Array_ResolveRange(record->length, argc, args, 2, "string_join_ext :: index is not within the array bounds.\n",
                            &range))
        return;
    std::string out;
    for (int32_t k = 0; k < range.count; ++k) {
        // The separator goes before each element but the first. A section may be empty, and then
        // there is no trailing separator to cut off as string_join does.
        if (k)
            out += separator;
        out += ElementText(&record->items[range.Index(k)]);
    }
    Value_MakeString(&result, out.c_str());
}

// ---- Splitting ----

namespace {

// The optional arguments 2 and 3 of both split built-ins. Left out, empty pieces are kept and the
// number of splits is in practice unlimited.
struct SplitOptions {
    bool removeEmpty = false;
    double maxSplits = 2147483647.0;
};

// maxSplits stays a double, so a fraction rounds up in effect: with 1.5 both loops go on after the
// first split and stop after the second.
SplitOptions ReadSplitOptions(int argc, RValue* args)
{
    SplitOptions o;
    if (argc > 2)
        o.removeEmpty = Arg_GetBool(args, 2);
    if (argc > 3)
        o.maxSplits = Arg_GetReal(args, 3);
    return o;
}

}  // namespace

// Cuts the text at each occurrence of one delimiter. "a,b,,c" with "," gives the byte ranges 0-1,
// 2-3, 4-4 and 5-6, so "a", "b", "" and "c"; with removeEmpty the third is dropped.
void F_string_split(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The array is made before any check, so an early return still gives the caller an array.
    Value_MakeArray(&result);
    if (argc < 2)
        return;
    const SplitOptions options = ReadSplitOptions(argc, args);
    const char* text = Arg_GetString(args, 0);
    const char* delimiter = Arg_GetString(args, 1);
    const size_t n = std::strlen(delimiter);
    // An empty delimiter would match everywhere without moving on, so it is handled here and the
    // scan can rely on n being at least 1.
    if ((argc > 3 && options.maxSplits <= 0) || n == 0) {
        OnlyArgument(result, args);
        return;
    }
    Pieces pieces;
    const char* cut = text;
    const char* p = text;
    const char* end = text + std::strlen(text);
    double splits = 0;
    for (;;) {
        // Only a character starting with the delimiter's first byte can match.
        p = UTF8_SkipToByte(p, end, delimiter[0]);
        // Fewer than n bytes left means no further match is possible. This is also the exit at the
        // end of the text, where 0 bytes are left.
        if (static_cast<size_t>(end - p) < n)
            break;
        if (UTF8_BytesAt(p, delimiter, n)) {
            pieces.Add(text, cut, p, options.removeEmpty);
            p += n;
            cut = p;
            // Counts cuts, not stored pieces, so a cut whose empty piece was dropped still uses up
            // one split.
            if (++splits >= options.maxSplits)
                break;
        } else {
            p = UTF8_NextChar(p);
        }
    }
    // Whatever follows the last cut is the final piece, with any delimiters left in it once the
    // limit is reached: "a,b,,c" with a limit of 1 gives "a" and "b,,c".
    pieces.Add(text, cut, end, options.removeEmpty);
    pieces.Store(result, text);
}

// Cuts the text at any of several delimiters. They are tried in list order at each character and
// the first that matches wins, even if a later one is longer: "xaby" with "a" and "ab" gives "x"
// and "by".
void F_string_split_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_MakeArray(&result);
    if (argc < 2)
        return;
    const char* text = Arg_GetString(args, 0);
    if (!IsArray(&args[1])) {
        Error_Report("string_split_ext :: argument 1 is not an array");
        return;
    }
    const SplitOptions options = ReadSplitOptions(argc, args);
    if (argc > 3 && options.maxSplits <= 0) {
        OnlyArgument(result, args);
        return;
    }
    // Owned copies, since all the delimiters are needed together during the scan.
    std::vector<std::string> delimiters;
    ValueArray* list = args[1].arr;
    for (int32_t i = 0; i < list->length; ++i)
        delimiters.emplace_back(ElementText(&list->items[i]));
    Pieces pieces;
    const char* cut = text;
    const char* p = text;
    // Bytes from p to the terminator, kept in step with p. It lets memcmp below compare whole
    // delimiters without reading past the end.
    size_t remaining = std::strlen(text);
    double splits = 0;
    while (splits < options.maxSplits) {
        // Tells whether some non-empty delimiter is still short enough for the rest. If none is,
        // the scan ends early, which also covers an empty list or one of empty strings: the text
        // then stays in one piece.
        bool fits = false;
        const std::string* match = nullptr;
        for (const std::string& d : delimiters) {
            if (d.empty() || d.size() > remaining)
                continue;
            fits = true;
            if (std::memcmp(p, d.data(), d.size()) == 0) {
                match = &d;
                break;
            }
        }
        if (match) {
            pieces.Add(text, cut, p, options.removeEmpty);
            p += match->size();
            remaining -= match->size();
            cut = p;
            ++splits;
        } else if (fits && *p) {
            const char* next = UTF8_NextChar(p);
            remaining -= static_cast<size_t>(next - p);
            p = next;
        } else {
            break;
        }
    }
    pieces.Add(text, cut, cut + std::strlen(cut), options.removeEmpty);
    pieces.Store(result, text);
}

// ---- Trimming ----

namespace {

// The error messages of one trim built-in: for a list element that is not a string, and for a
// wrong number of arguments.
struct TrimTexts {
    const char* notStrings;
    const char* count;
};

// Shared by the three trim built-ins, with start and end choosing the sides. One argument trims
// white space; two trim the strings listed in the array. An error or a missing array returns
// without setting a result.
void Trim(RValue& result, int argc, RValue* args, bool start, bool end, const TrimTexts& texts)
{
    if (argc == 1) {
        const char* text = Arg_GetString(args, 0);
        const char* from = text;
        if (start)
            while (*from && UTF8_IsWhiteSpace(from))
                from = UTF8_NextChar(from);
        const char* to = from + std::strlen(from);
        if (end) {
            // Walks forwards and remembers the end of the last character that is not white space,
            // so inner spaces survive: "a b  " keeps "a b". If there is no such character, lastEnd
            // stays at from and the result is empty.
            const char* lastEnd = from;
            for (const char* p = from; *p;) {
                const char* next = UTF8_NextChar(p);
                if (!UTF8_IsWhiteSpace(p))
                    lastEnd = next;
                p = next;
            }
            to = lastEnd;
        }
        Value_MakeString(&result, std::string(from, static_cast<size_t>(to - from)).c_str());
        return;
    }
    if (argc != 2) {
        Error_Report("%s", texts.count);
        return;
    }
    const char* text = Arg_GetString(args, 0);
    ValueArray* list = Arg_GetArray(args, 1, false);
    if (!list)
        return;
    int32_t from = 0;
    if (start) {
        from = Text_TrimStartList(text, list);
        if (from < 0) {
            Error_Report("%s", texts.notStrings);
            return;
        }
    }
    // Everything after the start trim is kept unless the end is trimmed too.
    int32_t keep = static_cast<int32_t>(std::strlen(text + from));
    if (end) {
        // The end scan sees only what the start trim left, so the two cannot take the same bytes.
        // For "xx" and the list "x", the start removes both and the end finds an empty text.
        keep = Text_TrimEndList(text + from, list);
        if (keep < 0) {
            Error_Report("%s", texts.notStrings);
            return;
        }
    }
    Value_MakeString(&result, std::string(text + from, static_cast<size_t>(keep)).c_str());
}

}  // namespace

void F_string_trim(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static constexpr TrimTexts texts{"string_trim :: argument1 should be an array of strings",
                                     "string_trim :: function expects either 1 or 2 arguments"};
    Trim(result, argc, args, true, true, texts);
}

void F_string_trim_start(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static constexpr TrimTexts texts{"string_trim_start :: argument1 should be an array of strings",
                                     "string_trim_start:: function expects either 1 or 2 arguments"};
    Trim(result, argc, args, true, false, texts);
}

void F_string_trim_end(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static constexpr TrimTexts texts{"string_trim_end :: argument1 should be an array of strings",
                                     "string_trim_end :: function expects either 1 or 2 arguments"};
    Trim(result, argc, args, false, true, texts);
}

// ---- "#" line breaks and the per-character walk ----

void F_string_hash_to_newline(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    std::string out;
    out.reserve(std::strlen(text));
    bool afterBackslash = false;
    for (const char* p = text; *p;) {
        const char* next = UTF8_NextChar(p);
        if (*p == '#') {
            if (afterBackslash) {
                // The backslash was already appended, so it is overwritten: a backslash followed
                // by "#" gives a plain "#", while "a#b" becomes "a", CR LF, "b".
                out.back() = '#';
            } else {
                out += "\r\n";
            }
            afterBackslash = false;
        } else {
            out.append(p, static_cast<size_t>(next - p));
            // Looks at the latest character only, so of two backslashes before a "#" the first
            // stays and the second is replaced by the "#".
            afterBackslash = *p == '\\';
        }
        p = next;
    }
    Value_MakeString(&result, out.c_str());
}

// Calls a method with each character and its position counted from 1. The optional offset and
// length choose the section; a negative length walks backwards.
void F_string_foreach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2)
        return;
    // Our own copy: the callback may reset the nursery block the text is in.
    const std::string text = Arg_GetString(args, 0);
    RValue* function = Arg_GetMethod(args, 1, self, other);
    if (!function)
        return;
    // Held by value, so the loop does not depend on what the pointer refers to once callbacks have
    // run.
    const RValue callee = *function;
    const int64_t L = UTF8_Length(text.c_str());
    int64_t offset = argc > 2 ? Arg_GetInt32(args, 2) : 1;
    const int64_t length = argc > 3 ? Arg_GetInt32(args, 3) : L;
    // Offsets count from 1, so 1 becomes index 0, and a given 0 means the first character as well.
    // Negative offsets count from the end, with -1 as the last character.
    if (offset > 0)
        --offset;
    // For an empty text L is 0, so every offset ends here with the warning.
    if (offset < -L || offset >= L) {
        Warning_Report("string_foreach :: index is not within the string bounds.\n");
        return;
    }
    const int64_t start = offset >= 0 ? (offset < L - 1 ? offset : L - 1) : (offset + L > 0 ? offset + L : 0);
    const bool forwards = length >= 0;
    // The count is cut to the characters there are in that direction. For "hello", offset 2 and
    // length -5 give start 1 and count 2, so positions 2 and 1 are visited; offset -2 alone gives
    // start 3 and count 2, so positions 4 and 5.
    const int64_t count = forwards ? (length < L - start ? length : L - start) : (-length < start + 1 ? -length : start + 1);
    if (count <= 0)
        return;
    // Forwards to the start character, remembering the byte lengths of the
    // characters before it for the backward walk.
    const char* p = text.c_str();
    // Going back needs the lengths of no more than the last count characters before start, so the
    // slots are reused modulo count. With count 2 and start 4, the lengths of characters 2 and 3
    // remain in slots 0 and 1.
    std::vector<uint8_t> ring(forwards ? 0 : static_cast<size_t>(count));
    for (int64_t k = 0; k < start; ++k) {
        const char* next = UTF8_NextChar(p);
        if (!forwards)
            ring[static_cast<size_t>(k % count)] = static_cast<uint8_t>(next - p);
        p = next;
    }
    RValue callArgs[2];
    int64_t position = start;
    for (int64_t k = 0; k < count; ++k) {
        const char* next = UTF8_NextChar(p);
        Value_MakeString(&callArgs[0], std::string(p, static_cast<size_t>(next - p)).c_str());
        callArgs[1] = RValue::Real(static_cast<double>(position + 1));
        RValue answer;
        Method_CallBound(self, other, answer, callee, 2, callArgs);
        // The character string is released after each call and the slot reset, so the next round
        // fills an unset value and not a freed one.
        callArgs[0].FreeValue();
        callArgs[0].MakeUnset();
        if (forwards) {
            p = next;
            ++position;
        } else if (position > 0) {
            --position;
            p -= ring[static_cast<size_t>(position % count)];
        }
    }
}
