/*
 * Grows a heap buffer and appends formatted text to it, with the struct's layout checked at
 * compile time. An append formats on the stack, secures room through ByteArray_Grow, then copies
 * the text and its terminator to the end. Since used leaves the terminator out, the next append
 * overwrites it and the pieces join into one string. Freeing also resets the fields, so the array
 * can be filled again.
 */
#include "Platform/ByteArray.h"

#include "Files/Base/Base_Error.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(ByteArray) == 16 && offsetof(ByteArray, data) == 0 && offsetof(ByteArray, capacity) == 8 &&
              offsetof(ByteArray, used) == 12);

bool ByteArray_Grow(ByteArray* array, int32_t n)
{
    if (n < 0)
        return false;
    // Worked in 64 bits so that the product cannot overflow. An empty array with n = 10 gets 15;
    // with 10 of those used and n = 20, 22 is too small for 30, so it gets 45.
    int64_t capacity = (array->capacity ? array->capacity : n) * int64_t{3} / 2;
    int64_t needed = static_cast<int64_t>(array->used) + n;
    if (capacity < needed)
        capacity = needed * 3 / 2;
    // Covers n = 0 on an empty array, and a capacity of 1, which rounds back to 1.
    if (capacity == 0 || capacity == array->capacity)
        return true;
    if (capacity > INT32_MAX) {
        Error_Report("Memory allocation failed: Attempting to allocate %llu bytes\n",
                     static_cast<unsigned long long>(capacity));
        return false;
    }
    // realloc copies the old capacity's bytes and frees the old data.
    void* data = std::realloc(array->data, static_cast<size_t>(capacity));
    // A failed realloc leaves the old block valid, so the fields stay untouched.
    if (!data) {
        Error_Report("Memory allocation failed: Attempting to allocate %llu bytes\n",
                     static_cast<unsigned long long>(capacity));
        return false;
    }
    array->data = static_cast<char*>(data);
    array->capacity = static_cast<int32_t>(capacity);
    return true;
}

bool ByteArray_AppendFormat(ByteArray* array, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return false;
    if (length > static_cast<int>(sizeof text) - 1)
        length = static_cast<int>(sizeof text) - 1;  // vsnprintf kept only this much
    // Asks for one byte beyond text and terminator: with 5 bytes free, 3 characters fit without
    // growing.
    if (array->capacity - array->used - 1 < length + 1 && !ByteArray_Grow(array, length + 1))
        return false;
    std::memcpy(array->data + array->used, text, static_cast<size_t>(length) + 1);
    array->used += length;
    return true;
}

void ByteArray_Free(ByteArray* array)
{
    std::free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->used = 0;
}
