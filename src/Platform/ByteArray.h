// A growable byte buffer on the C heap (not the memory manager), used for
// texts that are built piece by piece, such as the debugger's trace.
#pragma once

#include <cstdint>

// Layout: 0 char* data; 8 int32 capacity (bytes); 12 int32 used (16 bytes).
// Zero-initialise to start empty; ByteArray_Free gives the data back.
struct ByteArray {
    char* data;
    int32_t capacity;
    int32_t used;
};

// Makes room for n more bytes: capacity (n when there is none) times 3/2,
// or (used + n) times 3/2 when that is not enough. False, and the buffer
// unchanged, when the size does not fit or the heap is exhausted.
bool ByteArray_Grow(ByteArray* array, int32_t n);

// printf-style append of at most 4095 bytes of text, keeping the buffer
// zero-terminated; used grows by the text's length (not its terminator).
bool ByteArray_AppendFormat(ByteArray* array, const char* format, ...) __attribute__((format(printf, 2, 3)));

void ByteArray_Free(ByteArray* array);
