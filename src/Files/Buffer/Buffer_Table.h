// The script buffer table: g_BufferTableSize slots made so far (0 until the
// buffer built-ins make any), each null or a buffer. Handle checks compare
// indices against the size.
#pragma once

#include <cstdint>

class IBuffer;

extern int32_t g_BufferTableSize;
extern IBuffer** g_Buffers;
inline int32_t Buffer_TableSize() { return g_BufferTableSize; }
// Null for an index outside the table or an empty slot.
inline IBuffer* Buffer_Get(int32_t index)
{
    return index >= 0 && index < g_BufferTableSize && g_Buffers ? g_Buffers[index] : nullptr;
}
