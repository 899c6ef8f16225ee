// Small helpers shared by files, buffers, the vertex batcher and sprite
// loading: the directory part of a path, the next power of two, the string
// hash and the vertex-buffer lock query. No state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Hash.h"

// The path up to its last '\' or '/', with that separator when
// keepSeparator; "" when there is none or the result would be empty. A new
// block from the memory manager (never null for a non-null path; null in,
// "" out).
char* Filename_GetDirectory(const char* path, bool keepSeparator);

// The smallest power of two >= n for 1 <= n <= 2^31; 0 gives 0.
constexpr uint32_t Math_NextPow2(uint32_t n)
{
    if (n == 0)
        return 0;
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// MurmurHash3 x86 32-bit: the platform's one routine under the name the
// file and sprite code use.
inline uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed)
{
    return MurmurHash3_x86_32(bytes, length, seed);
}

// Vertex buffers are never locked by another party here.
inline bool Buffer_IsVertexBufferLocked() { return false; }
