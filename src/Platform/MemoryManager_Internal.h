// What the memory manager's two files share: the large blocks, entry points
// and statistics of MemoryManager.cpp, and the pools, block registry and
// thread caches of MemoryManager_Pools.cpp. Not for other modules.
//
// Lock order: stripe lock, then the registry lock or a pool's lock, then the
// large-block lock. A new pool block is made under its pool's lock, which
// then takes the large-block lock and the registry lock in turn. No manager
// lock is held while a failure is reported, so the report may read every
// pool and even allocate.
#pragma once

#include "Platform/MemoryManager_Pool.h"

#include <cstdint>

// Free pool elements are poisoned under the address sanitizer, so a use
// after free of a pool element is caught like one of a heap block.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QF_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QF_POISON(p, n) ((void)sizeof((p), (n)))
#define QF_UNPOISON(p, n) ((void)sizeof((p), (n)))
#endif

// ---- Large blocks and reports (MemoryManager.cpp) ----

// A large block of n bytes, or null; reports nothing.
void* MemoryManager_LargeAlloc(uint64_t n, bool zeroFill);
// A large block, an aligned block on one, or anything else handed to the
// C heap unchanged.
void MemoryManager_LargeFree(void* p);
// MemoryManager_Free of what no pool took: under the address's stripe lock
// unless called from reallocation.
void MemoryManager_FreeNonPool(void* address, bool fromRealloc);
// The statistics lines and "Memory allocation failed: ..."; called with no
// manager lock held. A report that fails to allocate in turn is dropped.
void MemoryManager_ReportFailure(uint64_t size);

// ---- Pools (MemoryManager_Pools.cpp, with MemoryManager_Alloc and _Free) ----

inline bool MemoryManager_IsPoolSize(uint64_t n) { return (n >= 1 && n <= 512) || n == 16384; }
// An element for a pool size, null before the pools are enabled or when no
// block could be had (reported when reportFailure is set).
void* MemoryManager_PoolAlloc(uint64_t n, bool zeroFill, bool reportFailure);
// The registered pool whose block holds p, or null.
CBucketBase* MemoryManager_FindPool(const void* p);
// True when p was a registered pool's element and is taken back.
bool MemoryManager_PoolFree(void* p);
// True when requests of pool sizes are served by the pools now.
bool MemoryManager_PoolsActive();
