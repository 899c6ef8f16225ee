#include "Files/Function/Function_String.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

// "{i}" for every i seen so far; made once and reused.
struct PlaceholderNames {
    char** names = nullptr;
    int32_t* lengths = nullptr;
    int32_t count = 0;

    bool Grow(int32_t n)
    {
        if (n <= count)
            return true;
        auto** grownNames = static_cast<char**>(
            MemoryManager_Realloc(names, sizeof(char*) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
        if (!grownNames)
            return false;
        names = grownNames;
        auto* grownLengths = static_cast<int32_t*>(
            MemoryManager_Realloc(lengths, sizeof(int32_t) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
        if (!grownLengths)
            return false;
        lengths = grownLengths;
        for (; count < n; ++count) {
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
    if (n <= 0 || !s_placeholders.Grow(n))
        return CopyText(format, std::strlen(format));
    TextBuilder out;
    out.Reserve(128);
    const char* p = format;
    const char* m = format;
    while (*p) {
        bool matched = false;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t len = s_placeholders.lengths[i];
            if (std::strncmp(p, s_placeholders.names[i], static_cast<size_t>(len)) == 0) {
                Append(out, m, static_cast<size_t>(p - m));
                const char* t = texts[i] ? texts[i] : "";
                Append(out, t, std::strlen(t));
                p += len;
                m = p;
                matched = true;
                break;
            }
        }
        if (!matched) {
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
    if ((args[0].kind & KIND_MASK) != VALUE_STRING) {
        TextBuilder text;
        text.Reserve(256);
        text.AppendValue(&args[0]);
        Value_MakeString(result, text.data ? text.data : "");
        text.Free();
        return;
    }
    if (argc < 2) {
        *result = args[0];
        return;
    }
    constexpr int kInline = 16;
    const char* inlineTexts[kInline];
    const char** texts = inlineTexts;
    const int32_t n = argc - 1;
    if (n > kInline)
        texts = static_cast<const char**>(MemoryManager_Alloc(sizeof(char*) * static_cast<uint64_t>(n), __FILE__, __LINE__, false));
    if (!texts) {
        Value_MakeString(result, "");
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        texts[i] = Arg_GetString(args, i + 1);
    char* formatted = Text_FormatPlaceholders(Value_StringText(&args[0]), texts, n, unescape);
    Value_MakeString(result, formatted ? formatted : "");
    MemoryManager_Free(formatted);
    if (texts != inlineTexts)
        MemoryManager_Free(texts);
}

void F_string_internal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_ToStringFormatted(&result, argc, args, false);
}
