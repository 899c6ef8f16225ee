// The size of the script buffer table (slots made so far; 0 until the
// buffer built-ins make any). Handle checks compare indices against it.
#pragma once

#include <cstdint>

extern int32_t g_BufferTableSize;
inline int32_t Buffer_TableSize() { return g_BufferTableSize; }
