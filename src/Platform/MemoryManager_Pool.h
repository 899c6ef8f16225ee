// Fixed-size pools of the memory manager. The registered pools serve
// MemoryManager_Alloc and are found from an element's address alone; the two
// unregistered pools are reached only through their owners (the object
// model's variable slots, the interpreter's frames) via the accessors below.
#pragma once

#include "Shim/Kernel/Kernel.h"

#include <cstdint>

// One pool. Elements of E bytes lie in blocks of B + E + 16 bytes taken from
// MemoryManager_Alloc and are never given back to the system. Elements are
// aligned to E and carry no header; a free element holds the free-list link
// in its first 8 bytes.
//
// Layout, one cache line per pool so that two pools never share one:
//   +0   vtable
//   +8   first pool block (blocks chained through their first word)
//   +16  first free element
//   +24  int32 elements on the pool's own count as in use
//   +28  int32 free elements on the free list
//   +32  SRW lock guarding all of the above
//   +40  int32 thread-cache slot (registered pools), -1 for none
//   +48  first kept batch (registered pools of 16 bytes and more)
// Zero is a valid empty pool with an unlocked lock, so the pools are usable
// by global new before any constructor has run.
//
// Each thread keeps a short stack of free elements per registered pool in
// front of it (MemoryManager.cpp), moved to and from the free list in
// batches under the pool's lock. Those elements count as free: the counts
// below are the pool's figures corrected by every thread's stack.
//
// A whole batch given back is kept as one, apart from the free list: a
// chain ending in null whose first element's second word links the next
// kept batch. A refill takes such a batch without walking its links (the
// elements of a batch given back a while ago have mostly left the
// processor's caches, and a walk waits for each link in turn); the kept
// elements count as free.
class alignas(64) CBucketBase {
public:
    // Walks the free list and stops the process when an element lies outside
    // every block of the pool.
    virtual void CheckFreeList() = 0;
    virtual int32_t GetElementSize() = 0;
    // Takes the element back; false when an unregistered pool does not own it.
    virtual bool FreeElement(void* address) = 0;

    // Figures for the statistics and the tests, each read under the lock.
    int32_t InUseCount();
    int32_t FreeCount();
    int64_t BytesFree();
    // Every element of the pool's blocks, in use or free, in bytes.
    int64_t BytesHeld();

    int32_t CacheSlot() const { return m_cacheSlot; }

protected:
    constexpr explicit CBucketBase(int32_t cacheSlot) : m_cacheSlot(cacheSlot) {}
    ~CBucketBase() = default;

    void* m_firstBlock = nullptr;
    void* m_firstFree = nullptr;
    int32_t m_inUse = 0;
    int32_t m_free = 0;
    SRWLOCK m_lock = SRWLOCK_INIT;
    int32_t m_cacheSlot;
    void* m_firstBatch = nullptr;
};

template <uint32_t E, uint32_t B, bool Registered>
class CBucket final : public CBucketBase {
    static_assert((E & (E - 1)) == 0 && E >= 8, "element size must be a power of two of at least 8");
    static_assert(B % E == 0 && B / E >= 2, "a block holds B / E - 1 elements");

public:
    static constexpr uint32_t kElementSize = E;
    static constexpr uint32_t kBlockBytes = B;
    static constexpr uint32_t kElementsPerBlock = B / E - 1;
    // Pool block: next block, owner pool, then B + E bytes of element area.
    static constexpr uint64_t kBlockAllocBytes = uint64_t(B) + E + 16;

    constexpr CBucket() : CBucketBase(Registered ? CacheSlotFor(E) : -1) {}

    // An element, zero-filled on request, else showing the 0x78 fill of a
    // fresh block or whatever its last user left. Null when no new block
    // could be had; the failure is reported (after the pool's lock is
    // released) unless reportFailure is false.
    void* Alloc(bool zeroFill, bool reportFailure = true);

    void CheckFreeList() override;
    int32_t GetElementSize() override { return int32_t(E); }
    bool FreeElement(void* address) override;

    // Thread caches: moves up to `count` elements to the chain at *head,
    // a whole batch given back earlier when there is one, else from the
    // free list, highest first as it holds them (making a block when it is
    // empty); returns how many, 0 when no block could be had. GiveBatch
    // takes a chain of `count` elements back, a whole batch kept as one.
    // `held` is the caller's count of cached elements, updated under the
    // lock so the statistics never see an element twice.
    int32_t TakeBatch(void** head, int32_t count, int32_t* held);
    void GiveBatch(void* head, void* tail, int32_t count, int32_t* held);

private:
    static constexpr int32_t CacheSlotFor(uint32_t e) { return e == 16384 ? 7 : __builtin_ctz(e) - 3; }
    // Batches are kept where an element has a second word for their link.
    static constexpr bool KeepsBatches() { return Registered && E >= 16; }

    // Links a new block and pushes its elements; false when none was had.
    bool AddBlock();
    bool Owns(const void* address) const;
};

using CVarSlotPool = CBucket<16, 1048576, false>;
using CInterpreterPool = CBucket<32768, 1048576, false>;

extern template class CBucket<8, 131072, true>;
extern template class CBucket<16, 262144, true>;
extern template class CBucket<32, 262144, true>;
extern template class CBucket<64, 524288, true>;
extern template class CBucket<128, 524288, true>;
extern template class CBucket<256, 1048576, true>;
extern template class CBucket<512, 2097152, true>;
extern template class CBucket<16384, 262144, true>;
extern template class CBucket<16, 1048576, false>;
extern template class CBucket<32768, 1048576, false>;

// The object model's 16-byte variable slots and the interpreter's 32 KB pool.
CVarSlotPool& MemoryManager_VarSlotPool();
CInterpreterPool& MemoryManager_InterpreterPool();
// Bytes in free variable slots, and in all of them (free or not).
int64_t MemoryManager_VarSlotBytesFree();
int64_t MemoryManager_VarSlotBytesHeld();

// The registered pool that serves a request of `size` bytes, or null when
// such a request is a large block.
CBucketBase* MemoryManager_PoolForSize(uint64_t size);
