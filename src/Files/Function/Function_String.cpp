/*
 * Builds formatted and replaced text for scripts and measures how far list strings reach in from
 * either end of a text. Both string built-ins go through Value_ToStringFormatted, which collects
 * the argument texts, calls Text_FormatPlaceholders and frees the block it gets back. The
 * placeholder names live in one cache shared by all calls. Text_Replace collects its output in a
 * ReplaceOutput and passes the finished block to its caller. The trim functions allocate nothing:
 * they return byte offsets, or -1 for a missing list or one with a non-string element.
 */
#include "Files/Function/Function_String.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

// "{i}" for every i seen so far; made once and reused.
struct PlaceholderNames {
    // Parallel arrays: entries below count are complete in both, anything above is not to be read.
    char** names = nullptr;
    int32_t* lengths = nullptr;
    int32_t count = 0;

    // Makes names up to n - 1. After a failure count still covers just the finished names, so a
    // later call carries on from there.
    bool Grow(int32_t n)
    {
        if (n <= count)
            return true;
        auto** grownNames = static_cast<char**>(
            MemoryManager_Realloc(names, sizeof(char*) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
        if (!grownNames)
            return false;
        // Stored at once, because the old block may be gone even if the second reallocation fails.
        names = grownNames;
        auto* grownLengths = static_cast<int32_t*>(
            MemoryManager_Realloc(lengths, sizeof(int32_t) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
        if (!grownLengths)
            return false;
        lengths = grownLengths;
        for (; count < n; ++count) {
            // Large enough for the longest name: ten digits, two braces and the terminator take 13
            // bytes.
            char text[16];
            const int len = std::snprintf(text, sizeof text, "{%d}", count);
            names[count] = static_cast<char*>(MemoryManager_Alloc(static_cast<uint64_t>(len) + 1, __FILE__, __LINE__, false));
            if (!names[count])
                return false;
            std::memcpy(names[count], text, static_cast<size_t>(len) + 1);
            lengths[count] = len;
        }
        return true;
    }
};
PlaceholderNames s_placeholders;

// Returns a terminated block that the caller must free, or null when memory runs out.
char* CopyText(const char* text, size_t n)
{
    auto* copy = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    if (copy) {
        std::memcpy(copy, text, n);
        copy[n] = 0;
    }
    return copy;
}

void Append(TextBuilder& out, const char* text, size_t n)
{
    // The limit leaves room for the terminator in a 32-bit length. Longer pieces are dropped
    // whole, not cut.
    if (n == 0 || n > 0x7FFFFFFE)
        return;
    char* at = out.Reserve(static_cast<int32_t>(n));
    if (!at)
        return;
    std::memcpy(at, text, n);
    out.length += static_cast<int32_t>(n);
    out.data[out.length] = 0;
}

}  // namespace

char* Text_FormatPlaceholders(const char* format, const char* const* texts, int32_t n, bool unescape)
{
    if (!format)
        return CopyText("", 0);
    // With no texts, or when the names can't be made, the format is copied as it is, doubled
    // braces included.
    if (n <= 0 || !s_placeholders.Grow(n))
        return CopyText(format, std::strlen(format));
    TextBuilder out;
    out.Reserve(128);
    const char* p = format;
    // m marks the start of plain text not yet copied and p the reading position; the stretch
    // between them is written out at each match.
    const char* m = format;
    while (*p) {
        bool matched = false;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t len = s_placeholders.lengths[i];
            // Names include the closing brace, so {1} can't match the start of {10}.
            if (std::strncmp(p, s_placeholders.names[i], static_cast<size_t>(len)) == 0) {
                Append(out, m, static_cast<size_t>(p - m));
                // A null text inserts nothing. Inserted text is not scanned again: if the first
                // text is {1}, it stays {1} in the output.
                const char* t = texts[i] ? texts[i] : "";
                Append(out, t, std::strlen(t));
                p += len;
                m = p;
                matched = true;
                break;
            }
        }
        if (!matched) {
            // A doubled brace yields one, so {{0}} comes out as {0}. A single brace, or a number
            // with no text for it, stays as written.
            if (unescape && (p[0] == '{' || p[0] == '}') && p[1] == p[0]) {
                Append(out, m, static_cast<size_t>(p - m));
                Append(out, p, 1);
                p += 2;
                m = p;
            } else {
                ++p;
            }
        }
        // Placeholders and escapes start only at a brace. Bytes are stepped
        // one by one: a brace never occurs inside a UTF-8 sequence.
        while (*p && *p != '{' && *p != '}')
            ++p;
    }
    Append(out, m, static_cast<size_t>(p - m));
    char* result = CopyText(out.data ? out.data : "", static_cast<size_t>(out.length));
    out.Free();
    return result;
}

void Value_ToStringFormatted(RValue* result, int argc, RValue* args, bool unescape)
{
    if (argc < 1) {
        Value_MakeString(result, "");
        return;
    }
    // A first argument that is not a string is converted on its own, and any further arguments are
    // ignored.
    if ((args[0].kind & KIND_MASK) != VALUE_STRING) {
        TextBuilder text;
        text.Reserve(256);
        text.AppendValue(&args[0]);
        Value_MakeString(result, text.data ? text.data : "");
        text.Free();
        return;
    }
    // A lone string is returned without formatting, so its doubled braces stay doubled even when
    // unescape is set.
    if (argc < 2) {
        *result = args[0];
        return;
    }
    constexpr int kInline = 16;
    const char* inlineTexts[kInline];
    const char** texts = inlineTexts;
    const int32_t n = argc - 1;
    // Up to 16 texts use the stack array; a 17th moves them all to an allocated one, which is
    // freed at the end.
    if (n > kInline)
        texts = static_cast<const char**>(MemoryManager_Alloc(sizeof(char*) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
    if (!texts) {
        Value_MakeString(result, "");
        return;
    }
    // Shifts by one: args[1] fills {0}, args[2] fills {1}.
    for (int32_t i = 0; i < n; ++i)
        texts[i] = Arg_GetString(args, i + 1);
    char* formatted = Text_FormatPlaceholders(Value_StringText(&args[0]), texts, n, unescape);
    Value_MakeString(result, formatted ? formatted : "");
    MemoryManager_Free(formatted);
    if (texts != inlineTexts)
        MemoryManager_Free(texts);
}

void F_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_ToStringFormatted(&result, argc, args, true);
}

void F_string_internal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_ToStringFormatted(&result, argc, args, false);
}

namespace {

// The replace routine's output: starts at 256 zeroed bytes, doubles (or
// takes what one copy needs), and is cut to size once at the end.
class ReplaceOutput {
public:
    // Room for the expected length first: growing a large text by copies
    // costs more than the untouched tail of a block.
    explicit ReplaceOutput(size_t expected)
    {
        // The extra byte is for the terminator: an expected 100 starts at 256 bytes, an expected
        // 1000 at 1001.
        const size_t start = expected + 1 > kStart ? expected + 1 : kStart;
        m_data = static_cast<char*>(MemoryManager_Alloc(start, __FILE__, __LINE__, false));
        m_capacity = m_data ? start : 0;
        if (m_data)
            m_data[0] = 0;
    }
    ~ReplaceOutput() { MemoryManager_Free(m_data); }
    ReplaceOutput(const ReplaceOutput&) = delete;
    ReplaceOutput& operator=(const ReplaceOutput&) = delete;

    bool Append(const char* text, size_t n)
    {
        if (!m_data)
            return false;
        if (m_length + n + 1 > m_capacity) {
            size_t grown = m_capacity * 2;
            // From 256 bytes a need of 300 gives 512, while a need of 700 gives exactly 700.
            if (grown < m_length + n + 1)
                grown = m_length + n + 1;
            auto* data = static_cast<char*>(MemoryManager_Realloc(m_data, grown, __FILE__, __LINE__, false));
            if (!data)
                return false;
            m_data = data;
            m_capacity = grown;
        }
        std::memcpy(m_data + m_length, text, n);
        m_length += n;
        m_data[m_length] = 0;
        return true;
    }
    // The text cut to its length and the terminator; the output lets go of it.
    char* Release()
    {
        if (!m_data)
            return nullptr;
        char* data = static_cast<char*>(MemoryManager_Realloc(m_data, m_length + 1, __FILE__, __LINE__, false));
        // If cutting fails, the larger block still holds the text and is handed over instead.
        if (!data)
            data = m_data;
        // Keeps the destructor from freeing the block the caller now owns.
        m_data = nullptr;
        return data;
    }

private:
    static constexpr size_t kStart = 256;
    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// The text of a list element, or null when the element is not a string.
const char* ElementText(const RValue& element, size_t* length)
{
    if (element.kind != VALUE_STRING)
        return nullptr;
    const SharedString* record = element.str;
    *length = record && record->text ? record->Length() : 0;
    return record && record->text ? record->text : "";
}

// An empty list passes, so trimming with it removes nothing.
bool AllStrings(ValueArray* list)
{
    for (int32_t i = 0; i < list->length; ++i)
        if (list->items[i].kind != VALUE_STRING)
            return false;
    return true;
}

}  // namespace

char* Text_Replace(const char* source, const char* search, const char* replacement, bool all)
{
    if (!source)
        return nullptr;
    const size_t sourceLength = std::strlen(source);
    const size_t searchLength = search ? std::strlen(search) : 0;
    if (searchLength == 0)
        return CopyText(source, sourceLength);
    const size_t replacementLength = replacement ? std::strlen(replacement) : 0;
    const char* end = source + sourceLength;
    // A replacement no longer than the search cannot grow the text; for a
    // longer one an eighth more is a first guess.
    ReplaceOutput out(replacementLength > searchLength ? sourceLength + sourceLength / 8 : sourceLength);
    const char* q = source;
    const char* r = source;
    // Stops once fewer bytes remain than the search needs, so the comparison stays inside the
    // source.
    while (static_cast<size_t>(end - q) >= searchLength) {
        if (UTF8_BytesAt(q, search, searchLength)) {
            out.Append(r, static_cast<size_t>(q - r));
            if (replacementLength)
                out.Append(replacement, replacementLength);
            // Going past the match keeps matches from overlapping: replacing aa with b in aaa
            // gives ba.
            q += searchLength;
            r = q;
            if (!all)
                break;
        } else {
            q = UTF8_NextChar(q);
        }
        // Jumps ahead to the next byte that could start a match, which saves comparing at each
        // character.
        q = UTF8_SkipToByte(q, end, search[0]);
    }
    out.Append(r, static_cast<size_t>(end - r));
    return out.Release();
}

int32_t Text_TrimStartList(const char* text, ValueArray* list)
{
    if (!list || !AllStrings(list))
        return -1;
    const size_t length = text ? std::strlen(text) : 0;
    size_t p = 0;
    // After each hit the list is tried again from its first element, so order matters: on abx, the
    // list a, ab stops at 1, while ab, a reaches 2.
    for (bool found = true; found;) {
        found = false;
        for (int32_t i = 0; i < list->length; ++i) {
            size_t n = 0;
            const char* element = ElementText(list->items[i], &n);
            // Empty elements are skipped because they would match forever. p never passes length,
            // so the subtraction can't wrap.
            if (n == 0 || n > length - p || std::memcmp(text + p, element, n) != 0)
                continue;
            p += n;
            found = true;
            break;
        }
    }
    return static_cast<int32_t>(p);
}

int32_t Text_TrimEndList(const char* text, ValueArray* list)
{
    if (!list || !AllStrings(list))
        return -1;
    size_t e = text ? std::strlen(text) : 0;
    for (bool found = true; found && e > 0;) {
        found = false;
        for (int32_t i = 0; i < list->length; ++i) {
            size_t n = 0;
            const char* element = ElementText(list->items[i], &n);
            // The length test comes before the pointer arithmetic, which would otherwise reach in
            // front of the text.
            if (n == 0 || n > e || std::memcmp(text + e - n, element, n) != 0)
                continue;
            e -= n;
            found = true;
            break;
        }
    }
    // The number of bytes to keep: four bytes made of hi and two spaces, trimmed by a space, give
    // 2.
    return static_cast<int32_t>(e);
}
