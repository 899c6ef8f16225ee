// The buffer table: numbers scripts and the runner use for buffers. Slots
// are reserved and the table grows under the table lock ("Buffer_Alloc"),
// which lookups take too, so workers may create and free buffers while the
// main thread looks them up. The table lock is not the frame lock
// (g_pBufferMutex, Buffer_Lock.h), so lookups inside a frame never wait for
// it.
#pragma once

#include <atomic>
#include <cstdint>

class IBuffer;

// Script values of buffers are references with this tag in the high word.
constexpr uint32_t BUFFER_REF_TAG = 0x8000001;

// Slots made so far (0 until the first buffer). Handle checks compare
// indices against it.
// Owner Buffer; written only there.
extern std::atomic<int32_t> g_BufferTableSize;
inline int32_t Buffer_TableSize() { return g_BufferTableSize.load(std::memory_order_acquire); }

// A new buffer in the lowest free slot; -1 (and a report) for an unknown type.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// Type 3 copies the bytes into its own memory; other types are made over
// the memory, owning it when owns is set. The used size is the size.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// Stores a buffer made elsewhere in the lowest free slot; -1 when the table
// cannot grow (the buffer is then not stored).
int32_t Buffer_Store(IBuffer* buffer);
// Null outside the table or for an empty (or reserved) slot.
IBuffer* Buffer_Get(int32_t index);
// Destroys the buffer in the slot whatever its users.
void Buffer_Free(int32_t index);
// Gives back one use of the buffer (an empty slot: nothing); a count that
// would go below zero is reported and stays at zero.
void Buffer_DropUse(int32_t index);
// Destroys the buffer when no one holds it; otherwise answers its users.
int32_t Buffer_DeleteIfUnused(int32_t index);
int32_t Buffer_CountLive(int32_t* highestLive, int32_t* capacity);
// Errors are reported ("Illegal Buffer Index %d") and -1 answered.
int32_t Buffer_WriteArray(int32_t index, const uint8_t* bytes, int32_t length);
struct RValue;
int32_t Buffer_WriteValue(int32_t index, int32_t type, const RValue* value);
