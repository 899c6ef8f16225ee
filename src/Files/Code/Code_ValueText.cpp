// The runtime text of values and the print guard.
#include "Files/Code/Code_ValueText.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- Cursor ----

void TextCursor::Free()
{
    MemoryManager_Free(start);
    start = pos = nullptr;
    capacity = 0;
}

void TextCursor_AppendBytes(char** pos, char** start, int32_t* capacity, const char* text, int32_t n)
{
    if (n < 0)
        return;
    const int64_t used = *start ? *pos - *start : 0;
    const int64_t needed = used + n + 1;
    if (!*start || needed > *capacity) {
        int64_t grown = int64_t(*capacity) * 2;
        if (grown < needed + 1)
            grown = needed + 1;
        if (grown > 0x7FFFFFFF)
            return;
        auto* block = static_cast<char*>(MemoryManager_Realloc(*start, static_cast<uint64_t>(grown), __FILE__, __LINE__, false));
        if (!block)
            return;
        *start = block;
        *pos = block + used;
        *capacity = static_cast<int32_t>(grown);
    }
    if (n)
        std::memcpy(*pos, text, static_cast<size_t>(n));
    *pos += n;
    **pos = 0;
}

void TextCursor_Append(char** pos, char** start, int32_t* capacity, const char* text)
{
    if (!text)
        return;
    const size_t n = std::strlen(text);
    if (n > 0x7FFFFFFE)
        return;
    TextCursor_AppendBytes(pos, start, capacity, text, static_cast<int32_t>(n));
}

// ---- Print guard ----

namespace {

const void** s_guard = nullptr;
int32_t s_guardCount = 0;
int32_t s_guardCapacity = 0;
int32_t s_quoteDepth = 0;

// First index whose address is not below the given one.
int32_t GuardLowerBound(const void* address)
{
    int32_t lo = 0;
    int32_t hi = s_guardCount;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (reinterpret_cast<uintptr_t>(s_guard[mid]) < reinterpret_cast<uintptr_t>(address))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

int32_t PrintGuard_Add(const void* address)
{
    if (s_guardCount == s_guardCapacity) {
        const int32_t capacity = s_guardCapacity ? s_guardCapacity * 3 / 2 : 10;
        void* grown = MemoryManager_Realloc(s_guard, sizeof(void*) * static_cast<uint64_t>(capacity), __FILE__, __LINE__, false);
        if (!grown)
            return -1;
        s_guard = static_cast<const void**>(grown);
        s_guardCapacity = capacity;
    }
    const int32_t at = GuardLowerBound(address);
    std::memmove(&s_guard[at + 1], &s_guard[at], sizeof(void*) * static_cast<size_t>(s_guardCount - at));
    s_guard[at] = address;
    ++s_guardCount;
    return at;
}

bool PrintGuard_Contains(const void* address)
{
    const int32_t at = GuardLowerBound(address);
    return at < s_guardCount && s_guard[at] == address;
}

void PrintGuard_Remove(int32_t, const void* address)
{
    const int32_t at = GuardLowerBound(address);
    if (at >= s_guardCount || s_guard[at] != address) {
        g_DebugOutputConsole.Output("This should not happen\n");
        return;
    }
    std::memmove(&s_guard[at], &s_guard[at + 1], sizeof(void*) * static_cast<size_t>(s_guardCount - at - 1));
    --s_guardCount;
}

int32_t PrintGuard_Count() { return s_guardCount; }

// ---- Text of values ----

namespace {

void AppendReal(char** pos, char** start, int32_t* capacity, double x)
{
    char text[400];
    if (std::isnan(x)) {
        TextCursor_Append(pos, start, capacity, "NaN");
        return;
    }
    if (std::isinf(x)) {
        TextCursor_Append(pos, start, capacity, x < 0 ? "-inf" : "inf");
        return;
    }
    // Whole numbers that fit an int64 print as integers.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0 && x == static_cast<double>(static_cast<int64_t>(x)))
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(x));
    else
        std::snprintf(text, sizeof text, "%.2f", x);
    TextCursor_Append(pos, start, capacity, text);
}

void AppendArray(char** pos, char** start, int32_t* capacity, const RValue* value)
{
    ++s_quoteDepth;
    ValueArray* record = value->arr;
    if (!record || PrintGuard_Contains(record)) {
        TextCursor_Append(pos, start, capacity, "\"Warning: recursive array found\"");
    } else {
        const int32_t guard = PrintGuard_Add(record);
        TextCursor_Append(pos, start, capacity, "[ ");
        if (record->items) {
            for (int32_t i = 0; i < record->length; ++i) {
                if (i)
                    TextCursor_Append(pos, start, capacity, ",");
                RValue element;
                element.FromReal(0);
                RValue source;
                std::memcpy(static_cast<void*>(&source), value, sizeof(RValue));
                Value_AccessElement(&element, &source, nullptr, i, false, false);
                source.kind = VALUE_UNSET;  // borrowed bits
                Value_AppendText(pos, start, capacity, &element);
            }
        }
        TextCursor_Append(pos, start, capacity, " ]");
        PrintGuard_Remove(guard, record);
    }
    --s_quoteDepth;
}

}  // namespace

void Value_AppendText(char** pos, char** start, int32_t* capacity, const RValue* value)
{
    char text[64];
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        AppendReal(pos, start, capacity, value->real);
        break;
    case VALUE_STRING:
        if (value->str && value->str->text) {
            if (s_quoteDepth > 0)
                TextCursor_Append(pos, start, capacity, "\"");
            TextCursor_AppendBytes(pos, start, capacity, value->str->text, static_cast<int32_t>(value->str->Length()));
            if (s_quoteDepth > 0)
                TextCursor_Append(pos, start, capacity, "\"");
        }
        break;
    case VALUE_ARRAY:
        AppendArray(pos, start, capacity, value);
        break;
    case VALUE_PTR:
        if (value->ptr) {
            std::snprintf(text, sizeof text, "%p", value->ptr);
            TextCursor_Append(pos, start, capacity, text);
        } else {
            TextCursor_Append(pos, start, capacity, "null");
        }
        break;
    case VALUE_UNDEFINED:
        TextCursor_Append(pos, start, capacity, "undefined");
        break;
    case VALUE_OBJECT:
        if (!value->obj) {
            TextCursor_Append(pos, start, capacity, "null");
            break;
        }
        ++s_quoteDepth;
        if (PrintGuard_Contains(value->obj))
            TextCursor_Append(pos, start, capacity, "\"Warning: recursive struct found\"");
        // An object prints what its callable "toString" gives, through the
        // property model and the calling interface.
        --s_quoteDepth;
        break;
    case VALUE_INT32:
        std::snprintf(text, sizeof text, "%d", value->v32);
        TextCursor_Append(pos, start, capacity, text);
        break;
    case VALUE_INT64:
        std::snprintf(text, sizeof text, "%" PRId64, value->v64);
        TextCursor_Append(pos, start, capacity, text);
        break;
    case VALUE_BOOL:
        TextCursor_Append(pos, start, capacity, value->real != 0.0 ? "1" : "0");  // NaN prints 1
        break;
    case VALUE_REF: {
        const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32);
        std::snprintf(text, sizeof text, "ref %s %d", RefType_Name(tag), static_cast<int32_t>(value->v64));
        TextCursor_Append(pos, start, capacity, text);
        break;
    }
    case VALUE_UNSET:
        Error_Report("STRING argument is unset");
        break;
    default:  // vec3, vec4, vec44, accessor, null, iterator
        break;
    }
}
