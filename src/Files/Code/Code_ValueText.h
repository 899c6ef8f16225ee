// The runtime's text form of values: reals with two decimals, integers in
// decimal, arrays in brackets, with a guard against self-containing arrays.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// A caller-owned cursor: the write position, the block start and the block's
// capacity. The text is always zero-terminated at the write position; a full
// block grows to max(2 x capacity, needed + 1) through the memory manager.
struct TextCursor {
    char* pos = nullptr;
    char* start = nullptr;
    int32_t capacity = 0;

    int32_t Used() const { return start ? static_cast<int32_t>(pos - start) : 0; }
    void Free();
};

void TextCursor_Append(char** pos, char** start, int32_t* capacity, const char* text);
void TextCursor_AppendBytes(char** pos, char** start, int32_t* capacity, const char* text, int32_t n);
void Value_AppendText(char** pos, char** start, int32_t* capacity, const RValue* value);
inline void Value_AppendText(TextCursor* cursor, const RValue* value)
{
    Value_AppendText(&cursor->pos, &cursor->start, &cursor->capacity, value);
}

// Records (array records, objects) being printed right now, sorted by address.
int32_t PrintGuard_Add(const void* address);
bool PrintGuard_Contains(const void* address);
void PrintGuard_Remove(int32_t index, const void* address);
int32_t PrintGuard_Count();
