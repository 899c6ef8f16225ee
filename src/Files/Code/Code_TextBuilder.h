// A growable text buffer {data, capacity, length}; the block comes from
// Runtime_Alloc and grows by half again.
#pragma once

#include <cstdint>

struct RValue;

struct TextBuilder {
    char* data = nullptr;  // null while empty
    int32_t capacity = 0;  // bytes in the block
    int32_t length = 0;    // bytes used, without the terminating zero

    // Room for n more bytes and the zero after them; returns data + length.
    char* Reserve(int32_t n);
    void AppendValue(const RValue* value);
    void AppendText(const char* text);
    // The decimal text of the value, a minus sign first when negative.
    TextBuilder& AppendInt(int32_t value);
    void Free();
};
