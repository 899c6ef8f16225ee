// The runner's one allocator: size-class pools for small blocks, guarded
// C-heap blocks for the rest. Every allocating call takes the caller's file
// and line; they are accepted and not recorded.
//
// Every block of 16 bytes or more starts 16-aligned (pool elements are
// aligned to their element size, large blocks to the C heap's 16 bytes).
// The pools themselves are declared in Platform/MemoryManager_Pool.h.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemoryManager_Alloc(uint64_t size, const char* file, int line, bool zeroFill);
void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char* file, int line);
void MemoryManager_Free(void* address, bool fromRealloc = false);
void* MemoryManager_Realloc(void* address, uint64_t size, const char* file, int line, bool zeroFill);
void* MemoryManager_ReallocVar(void** variable, uint64_t size, const char* file, int line);
bool MemoryManager_IsValidBlock(const void* address);

using MemoryStatsCallback = void (*)(void* userData, const char* name, uint64_t value);
void MemoryManager_ReportStats(MemoryStatsCallback callback, void* userData, bool quiet);

void MemoryManager_EnableThreadSafety();
void MemoryManager_SetPoolsEnabled(bool enabled);
void MemoryManager_CountFrame();
// Bytes of the registered pools and the interpreter's: in free elements,
// and in all elements (free or not). The variable slots are counted apart.
int64_t MemoryManager_PoolBytesFree();
int64_t MemoryManager_PoolBytesHeld();
void MemoryManager_NoOp(uint64_t blockBytes, uint64_t elementSize);

void MemoryManager_InitMutex();
void Mem_MutexEnter();
void Mem_MutexLeave();

// Figures read by the statistics and the tests.
int64_t MemoryManager_LargeBytes();
int64_t MemoryManager_PeakBytes();
void MemoryManager_RaisePeak(int64_t value);
int32_t MemoryManager_FrameCount();
// Tests of the failure paths: the next `count` C heap requests of the
// manager fail (0 ends it).
void MemoryManager_FailHeapAllocs(int32_t count);

// C-style wrappers (the JSON library allocates through these).
void* MemoryManager_CAlloc(uint64_t count, uint64_t size);
void* MemoryManager_CMalloc(uint64_t size);
void* MemoryManager_CRealloc(void* address, uint64_t size);
void MemoryManager_CFree(void* address);
char* MemoryManager_StrDup(const char* text);

#define MEM_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MEM_ALLOC_NOZERO(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define MEM_REALLOC(p, size) MemoryManager_Realloc((p), (size), __FILE__, __LINE__, true)
#define MEM_FREE(p) MemoryManager_Free((p), false)
