// The pools of the memory manager: the block registry that finds a pool
// from an element's address, the CBucket pools and their ten instances,
// the per-thread caches in front of the registered pools, and the two hot
// entry points, kept here so that the pools' fast paths inline into them.
//
//   1. Block registry (sorted pool-block ranges, lock-free lookup)
//   2. CBucket
//   3. Pool instances and size classes
//   4. Thread caches
//   5. MemoryManager_Alloc and MemoryManager_Free, the entry points for
//      MemoryManager.cpp, accessors, flags
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Internal.h"
#include "Platform/MemoryManager_Pool.h"
#include "Platform/Platform_Mutex.h"

#include "Files/Base/Base_Console.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// =====================================================================
// 1. Block registry
// =====================================================================

// Pairs (first byte, last byte) of every registered pool block, sorted by
// the first address. Entries are only ever added. Writers hold the registry
// lock; lookups on the free path take no lock: they read under a sequence
// count and retry when a writer was active, so a free costs no shared write
// here. Arrays replaced on growth stay allocated (chained through
// `retired`), so a reader that still sees one reads valid memory; growth is
// by half each time, so the kept arrays together are smaller than the
// current one.
struct RegistryArray {
    RegistryArray* retired;
    int32_t capacity;  // pairs
    int32_t unused;
    uintptr_t words[];  // 2 * capacity
};

constexpr int32_t kRegistryInitialCapacity = 16;

constinit SRWLOCK s_registryLock = SRWLOCK_INIT;
constinit std::atomic<uint32_t> s_registrySeq{0};
constinit std::atomic<RegistryArray*> s_registry{nullptr};
constinit std::atomic<int32_t> s_registryCount{0};
constinit std::atomic<bool> s_registryInitialised{false};
constinit std::atomic<bool> s_poolsEnabled{false};

RegistryArray* NewRegistryArray(int32_t capacity)
{
    auto* a = static_cast<RegistryArray*>(std::malloc(sizeof(RegistryArray) + sizeof(uintptr_t) * 2 * size_t(capacity)));
    if (!a)
        return nullptr;
    a->retired = nullptr;
    a->capacity = capacity;
    a->unused = 0;
    return a;
}

// Entries are read with acquire and written with release (plain moves on
// x86): a reader that sees any value of a write section also sees that
// section's odd sequence count when it checks again.
inline uintptr_t RegWord(RegistryArray* a, size_t i)
{
    return std::atomic_ref<uintptr_t>(a->words[i]).load(std::memory_order_acquire);
}

inline void SetRegWord(RegistryArray* a, size_t i, uintptr_t v)
{
    std::atomic_ref<uintptr_t>(a->words[i]).store(v, std::memory_order_release);
}

// True once the registry can take entries.
bool RegistryInit()
{
    if (s_registryInitialised.load(std::memory_order_acquire))
        return true;
    SRWExclusiveGuard hold(&s_registryLock);
    if (!s_registry.load(std::memory_order_relaxed)) {
        RegistryArray* a = NewRegistryArray(kRegistryInitialCapacity);
        if (!a)
            return false;
        s_registry.store(a, std::memory_order_release);
    }
    s_registryInitialised.store(true, std::memory_order_release);
    return true;
}

bool MemoryManager_RegisterBlock(uintptr_t first, uintptr_t last)
{
    SRWExclusiveGuard hold(&s_registryLock);
    RegistryArray* a = s_registry.load(std::memory_order_relaxed);
    int32_t count = s_registryCount.load(std::memory_order_relaxed);
    if (count + 1 >= a->capacity) {
        RegistryArray* grown = NewRegistryArray(a->capacity * 3 / 2);
        if (!grown)
            return false;
        std::memcpy(grown->words, a->words, sizeof(uintptr_t) * 2 * size_t(count));
        grown->retired = a;
        // Same entries, so no sequence bump is needed for the switch itself.
        s_registry.store(grown, std::memory_order_release);
        a = grown;
    }
    int32_t at = 0;
    while (at < count && RegWord(a, 2 * size_t(at)) <= first)
        ++at;

    uint32_t seq = s_registrySeq.load(std::memory_order_relaxed);
    s_registrySeq.store(seq + 1, std::memory_order_relaxed);
    for (int32_t i = count; i > at; --i) {
        SetRegWord(a, 2 * size_t(i), RegWord(a, 2 * size_t(i - 1)));
        SetRegWord(a, 2 * size_t(i) + 1, RegWord(a, 2 * size_t(i - 1) + 1));
    }
    SetRegWord(a, 2 * size_t(at), first);
    SetRegWord(a, 2 * size_t(at) + 1, last);
    s_registryCount.store(count + 1, std::memory_order_release);
    s_registrySeq.store(seq + 2, std::memory_order_release);
    return true;
}

// A registry entry, the pool recorded in its block and that pool's
// thread-cache slot.
struct FoundBlock {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* pool;
    int32_t slot;
};

// The registry as one sorted run of 2 x count addresses (first, last, ...):
// the first position not below p is odd exactly when p lies inside a block
// (after its first byte); the owner is recorded in that block.
FoundBlock SearchRegistry(uintptr_t address)
{
    for (;;) {
        uint32_t seq = s_registrySeq.load(std::memory_order_acquire);
        if (seq & 1) {
            __builtin_ia32_pause();
            continue;
        }
        RegistryArray* a = s_registry.load(std::memory_order_acquire);
        if (!a)
            return {};
        int32_t count = s_registryCount.load(std::memory_order_acquire);
        if (count > a->capacity)  // torn read; retried below
            count = a->capacity;

        // Branch-free lower bound.
        size_t base = 0;
        size_t n = 2 * size_t(count);
        while (n > 1) {
            size_t half = n / 2;
            base = RegWord(a, base + half - 1) < address ? base + half : base;
            n -= half;
        }
        size_t pos = base + ((n == 1 && RegWord(a, base) < address) ? 1 : 0);
        const uintptr_t first = (pos & 1) ? RegWord(a, pos - 1) : 0;
        const uintptr_t last = (pos & 1) ? RegWord(a, pos) : 0;

        if (s_registrySeq.load(std::memory_order_relaxed) != seq)
            continue;
        if (!(pos & 1))
            return {};
        CBucketBase* pool = *reinterpret_cast<CBucketBase* const*>(first + sizeof(void*));
        return {first, last, pool, pool->CacheSlot()};
    }
}

// Entries never change once made (blocks are never removed), so each thread
// keeps the blocks it found last in a small direct-mapped table: most frees
// hit it and skip the search. Keyed by 128 KB granule (the smallest block),
// so the table spans 8 MB of neighbouring pool blocks without collisions.
constexpr int kFoundSlots = 64;
constinit thread_local FoundBlock t_found[kFoundSlots] = {};

inline const FoundBlock* FindBlock(const void* p)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    FoundBlock& slot = t_found[(a >> 17) % kFoundSlots];
    if (a > slot.first && a <= slot.last)
        return &slot;
    const FoundBlock found = SearchRegistry(a);
    if (!found.pool)
        return nullptr;
    slot = found;
    return &slot;
}

constinit std::atomic<int> s_poolCorruption{0};

[[noreturn]] void Pool_NoteCorruption(int32_t elementSize, const void* element)
{
    int expected = 0;
    s_poolCorruption.compare_exchange_strong(expected, 1);
    g_DebugOutputConsole.Output("Memory pool corrupt: free element %p lies outside every block of the %d-byte pool\n",
                                element, int(elementSize));
    std::fflush(stdout);
    std::_Exit(1);
}

int32_t CachedElements(int slot);

// The thread caches' sizes (section 4), here for the batch stack.
constexpr int kCacheSlots = 8;
constexpr int32_t kCacheLimit[kCacheSlots] = {64, 64, 64, 64, 64, 64, 64, 4};
constexpr int32_t kCacheBatch[kCacheSlots] = {32, 32, 32, 32, 32, 32, 32, 2};

// The link of a free element, leaving it as poisoned as it was.
inline void* LoadLink(void* element)
{
    QF_UNPOISON(element, sizeof(void*));
    void* next = *static_cast<void**>(element);
    QF_POISON(element, sizeof(void*));
    return next;
}

// A kept batch's link to the next one, in the second word of its first
// element.
inline void* LoadBatchLink(void* element)
{
    void** word = static_cast<void**>(element) + 1;
    QF_UNPOISON(word, sizeof(void*));
    void* next = *word;
    QF_POISON(word, sizeof(void*));
    return next;
}

inline void StoreBatchLink(void* element, void* next)
{
    void** word = static_cast<void**>(element) + 1;
    QF_UNPOISON(word, sizeof(void*));
    *word = next;
    QF_POISON(word, sizeof(void*));
}

}  // namespace

// =====================================================================
// 2. CBucket
// =====================================================================

int32_t CBucketBase::InUseCount()
{
    SRWExclusiveGuard hold(&m_lock);
    return m_cacheSlot < 0 ? m_inUse : m_inUse - CachedElements(m_cacheSlot);
}

int32_t CBucketBase::FreeCount()
{
    SRWExclusiveGuard hold(&m_lock);
    return m_cacheSlot < 0 ? m_free : m_free + CachedElements(m_cacheSlot);
}

int64_t CBucketBase::BytesFree()
{
    int64_t free = FreeCount();
    return free * GetElementSize();
}

int64_t CBucketBase::BytesHeld()
{
    // Elements cached by threads count as in use here, so the sum needs no
    // correction: it is the blocks' element count.
    int64_t held;
    {
        SRWExclusiveGuard hold(&m_lock);
        held = int64_t(m_inUse) + m_free;
    }
    return held * GetElementSize();
}

template <uint32_t E, uint32_t B, bool Registered>
bool CBucket<E, B, Registered>::AddBlock()
{
    if constexpr (!Registered)
        MemoryManager_NoOp(B, E);
    // Not zero-filled: every byte of it is written below. Its failure is
    // reported by Alloc once the pool's lock is released.
    auto* block = static_cast<uint8_t*>(MemoryManager_LargeAlloc(kBlockAllocBytes, false));
    if (!block)
        return false;
    auto* words = reinterpret_cast<void**>(block);
    words[1] = Registered ? this : nullptr;
    if constexpr (Registered) {
        // The owner is written first: a lock-free lookup may see the entry
        // as soon as it is in.
        const auto first = reinterpret_cast<uintptr_t>(block);
        if (!RegistryInit() || !MemoryManager_RegisterBlock(first, first + kBlockAllocBytes - 1)) {
            MemoryManager_LargeFree(block);
            return false;
        }
    }
    uint8_t* area = block + 16;
    std::memset(area, 0x78, uint64_t(B) + E);
    words[0] = m_firstBlock;
    m_firstBlock = block;
    // Pushed from the lowest address up, so the highest element goes first.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(area) + E) & ~uintptr_t(E - 1);
    for (uint32_t i = 0; i < kElementsPerBlock; ++i) {
        auto* e = reinterpret_cast<void**>(first + uintptr_t(i) * E);
        *e = m_firstFree;
        m_firstFree = e;
    }
    m_free += int32_t(kElementsPerBlock);
    QF_POISON(area, uint64_t(B) + E);
    return true;
}

template <uint32_t E, uint32_t B, bool Registered>
void* CBucket<E, B, Registered>::Alloc(bool zeroFill, bool reportFailure)
{
    void* element = nullptr;
    {
        SRWExclusiveGuard hold(&m_lock);
        if (m_firstFree || AddBlock()) {
            element = m_firstFree;
            QF_UNPOISON(element, E);
            m_firstFree = *static_cast<void**>(element);
            --m_free;
            ++m_inUse;
        }
    }
    if (!element) {
        if (reportFailure)
            MemoryManager_ReportFailure(kBlockAllocBytes);
        return nullptr;
    }
    if (zeroFill)
        std::memset(element, 0, E);
    return element;
}

template <uint32_t E, uint32_t B, bool Registered>
bool CBucket<E, B, Registered>::Owns(const void* address) const
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (void* block = m_firstBlock; block; block = *static_cast<void**>(block)) {
        const uintptr_t area = reinterpret_cast<uintptr_t>(block) + 16;
        if (a >= area && a < area + B)
            return true;
    }
    return false;
}

template <uint32_t E, uint32_t B, bool Registered>
bool CBucket<E, B, Registered>::FreeElement(void* address)
{
    SRWExclusiveGuard hold(&m_lock);
    if constexpr (!Registered) {
        if (!Owns(address))
            return false;
    }
    *static_cast<void**>(address) = m_firstFree;
    m_firstFree = address;
    ++m_free;
    --m_inUse;
    QF_POISON(address, E);
    return true;
}

template <uint32_t E, uint32_t B, bool Registered>
void CBucket<E, B, Registered>::CheckFreeList()
{
    SRWExclusiveGuard hold(&m_lock);
    // The count bounds the walk: a free list longer than the free count has
    // a cycle or a foreign link, which is corruption as well.
    int32_t counted = 0;
    for (void* e = m_firstFree; e; e = LoadLink(e)) {
        if (!Owns(e) || ++counted > m_free)
            Pool_NoteCorruption(int32_t(E), e);
    }
    for (void* batch = m_firstBatch; batch; batch = LoadBatchLink(batch))
        for (void* e = batch; e; e = LoadLink(e))
            if (!Owns(e) || ++counted > m_free)
                Pool_NoteCorruption(int32_t(E), e);
}

template <uint32_t E, uint32_t B, bool Registered>
int32_t CBucket<E, B, Registered>::TakeBatch(void** head, int32_t count, int32_t* held)
{
    SRWExclusiveGuard hold(&m_lock);
    if (KeepsBatches() && m_firstBatch && count == kCacheBatch[m_cacheSlot]) {
        void* first = m_firstBatch;
        m_firstBatch = LoadBatchLink(first);
        if (*head) {
            void* last = first;
            while (void* next = LoadLink(last))
                last = next;
            QF_UNPOISON(last, sizeof(void*));
            *static_cast<void**>(last) = *head;
            QF_POISON(last, sizeof(void*));
        }
        *head = first;
        m_free -= count;
        m_inUse += count;
        std::atomic_ref<int32_t>(*held).store(*held + count, std::memory_order_relaxed);
        return count;
    }
    if (!m_firstFree && !AddBlock())
        return 0;
    void* first = m_firstFree;
    void* last = first;
    int32_t taken = 1;
    while (taken < count) {
        void* next = LoadLink(last);
        if (!next)
            break;
        last = next;
        ++taken;
    }
    m_firstFree = LoadLink(last);
    QF_UNPOISON(last, sizeof(void*));
    *static_cast<void**>(last) = *head;
    QF_POISON(last, sizeof(void*));
    *head = first;
    m_free -= taken;
    m_inUse += taken;
    std::atomic_ref<int32_t>(*held).store(*held + taken, std::memory_order_relaxed);
    return taken;
}

template <uint32_t E, uint32_t B, bool Registered>
void CBucket<E, B, Registered>::GiveBatch(void* head, void* tail, int32_t count, int32_t* held)
{
    SRWExclusiveGuard hold(&m_lock);
    const bool whole = KeepsBatches() && count == kCacheBatch[m_cacheSlot];
    QF_UNPOISON(tail, sizeof(void*));
    *static_cast<void**>(tail) = whole ? nullptr : m_firstFree;
    QF_POISON(tail, sizeof(void*));
    if (whole) {
        StoreBatchLink(head, m_firstBatch);
        m_firstBatch = head;
    } else {
        m_firstFree = head;
    }
    m_free += count;
    m_inUse -= count;
    std::atomic_ref<int32_t>(*held).store(*held - count, std::memory_order_relaxed);
}

template class CBucket<8, 131072, true>;
template class CBucket<16, 262144, true>;
template class CBucket<32, 262144, true>;
template class CBucket<64, 524288, true>;
template class CBucket<128, 524288, true>;
template class CBucket<256, 1048576, true>;
template class CBucket<512, 2097152, true>;
template class CBucket<16384, 262144, true>;
template class CBucket<16, 1048576, false>;
template class CBucket<32768, 1048576, false>;


namespace {

// =====================================================================
// 3. Pool instances and size classes
// =====================================================================

constinit CBucket<8, 131072, true> s_pool8;
constinit CBucket<16, 262144, true> s_pool16;
constinit CBucket<32, 262144, true> s_pool32;
constinit CBucket<64, 524288, true> s_pool64;
constinit CBucket<128, 524288, true> s_pool128;
constinit CBucket<256, 1048576, true> s_pool256;
constinit CBucket<512, 2097152, true> s_pool512;
constinit CBucket<16384, 262144, true> s_pool16384;
constinit CVarSlotPool s_varSlotPool;
constinit CInterpreterPool s_interpreterPool;

// Size class of 1 to 512 bytes: 0 for 1..8, 1 for 9..16, ... 6 for 257..512.
inline int SizeClass(uint64_t n) { return n <= 8 ? 0 : 61 - __builtin_clzll(n - 1); }

// =====================================================================
// 4. Thread caches
// =====================================================================
//
// A lock costs a locked instruction to take and one to release, which is
// more than the C heap's whole fast path, and pools shared by several
// threads make every one of those a cache-line transfer. So each thread
// keeps, per registered pool, a stack of up to kCacheLimit free elements:
// an allocation pops from it and a free pushes on it, without a lock; the
// stack is refilled from and spilled to the pool's free list kCacheBatch
// elements at a time under the pool's lock. Cached elements count as free
// (InUseCount and FreeCount add every thread's stack in), a thread's stack
// is handed back when the thread ends, and the refill keeps the free
// list's order, so a thread still gets a fresh block highest element first.
//
// Per-thread state: 0 not yet used, 1 live, 2 ended (the thread is past its
// thread-local destructors: frees and allocations go straight to the pools).

struct ThreadCache {
    void* head[kCacheSlots];
    int32_t count[kCacheSlots];  // written by the owner, read by the statistics
    ThreadCache* next;
    ThreadCache* prev;
    int32_t state;
};

constinit thread_local ThreadCache t_cache{};
constinit SRWLOCK s_cacheListLock = SRWLOCK_INIT;
constinit ThreadCache* s_cacheList = nullptr;

CBucketBase* const s_slotPools[kCacheSlots] = {&s_pool8,   &s_pool16,  &s_pool32,  &s_pool64,
                                               &s_pool128, &s_pool256, &s_pool512, &s_pool16384};

inline int32_t CachedCount(const ThreadCache* c, int slot)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(c->count[slot])).load(std::memory_order_relaxed);
}

inline void SetCachedCount(ThreadCache* c, int slot, int32_t v)
{
    std::atomic_ref<int32_t>(c->count[slot]).store(v, std::memory_order_relaxed);
}

// Elements that all threads hold for a pool; the caller holds its lock.
int32_t CachedElements(int slot)
{
    AcquireSRWLockShared(&s_cacheListLock);
    int32_t total = 0;
    for (const ThreadCache* c = s_cacheList; c; c = c->next)
        total += CachedCount(c, slot);
    ReleaseSRWLockShared(&s_cacheListLock);
    return total;
}

template <class Pool>
void GiveBack(Pool& pool, ThreadCache* c, int slot, int32_t count)
{
    void* head = c->head[slot];
    void* tail = head;
    for (int32_t i = 1; i < count; ++i)
        tail = LoadLink(tail);
    c->head[slot] = LoadLink(tail);
    pool.GiveBatch(head, tail, count, &c->count[slot]);
}

void GiveBackSlot(ThreadCache* c, int slot, int32_t count)
{
    switch (slot) {
    case 0: GiveBack(s_pool8, c, slot, count); break;
    case 1: GiveBack(s_pool16, c, slot, count); break;
    case 2: GiveBack(s_pool32, c, slot, count); break;
    case 3: GiveBack(s_pool64, c, slot, count); break;
    case 4: GiveBack(s_pool128, c, slot, count); break;
    case 5: GiveBack(s_pool256, c, slot, count); break;
    case 6: GiveBack(s_pool512, c, slot, count); break;
    default: GiveBack(s_pool16384, c, slot, count); break;
    }
}

struct ThreadCacheOwner {
    ~ThreadCacheOwner()
    {
        ThreadCache* c = &t_cache;
        if (c->state != 1)
            return;
        for (int slot = 0; slot < kCacheSlots; ++slot) {
            if (const int32_t n = c->count[slot])
                GiveBackSlot(c, slot, n);
        }
        SRWExclusiveGuard hold(&s_cacheListLock);
        if (c->prev)
            c->prev->next = c->next;
        else
            s_cacheList = c->next;
        if (c->next)
            c->next->prev = c->prev;
        c->state = 2;
    }
};

thread_local ThreadCacheOwner t_cacheOwner;

// This thread's cache, or null once the thread is ending.
[[gnu::noinline]] ThreadCache* StartThreadCache()
{
    ThreadCache* c = &t_cache;
    if (c->state != 0)
        return nullptr;
    (void)&t_cacheOwner;  // its destructor hands the cache back
    SRWExclusiveGuard hold(&s_cacheListLock);
    c->next = s_cacheList;
    c->prev = nullptr;
    if (s_cacheList)
        s_cacheList->prev = c;
    s_cacheList = c;
    c->state = 1;
    return c;
}

inline ThreadCache* ThisThreadCache()
{
    ThreadCache* c = &t_cache;
    return c->state == 1 ? c : StartThreadCache();
}

constexpr uint32_t kSlotElementSize[kCacheSlots] = {8, 16, 32, 64, 128, 256, 512, 16384};
constexpr uint64_t kSlotBlockAllocBytes[kCacheSlots] = {
    decltype(s_pool8)::kBlockAllocBytes,   decltype(s_pool16)::kBlockAllocBytes,  decltype(s_pool32)::kBlockAllocBytes,
    decltype(s_pool64)::kBlockAllocBytes,  decltype(s_pool128)::kBlockAllocBytes, decltype(s_pool256)::kBlockAllocBytes,
    decltype(s_pool512)::kBlockAllocBytes, decltype(s_pool16384)::kBlockAllocBytes};

// Refills an empty stack from its pool: 0 when no block could be had.
[[gnu::noinline]] int32_t RefillSlot(ThreadCache* c, int slot)
{
    void** head = &c->head[slot];
    int32_t* count = &c->count[slot];
    const int32_t batch = kCacheBatch[slot];
    switch (slot) {
    case 0: return s_pool8.TakeBatch(head, batch, count);
    case 1: return s_pool16.TakeBatch(head, batch, count);
    case 2: return s_pool32.TakeBatch(head, batch, count);
    case 3: return s_pool64.TakeBatch(head, batch, count);
    case 4: return s_pool128.TakeBatch(head, batch, count);
    case 5: return s_pool256.TakeBatch(head, batch, count);
    case 6: return s_pool512.TakeBatch(head, batch, count);
    default: return s_pool16384.TakeBatch(head, batch, count);
    }
}

// Allocation straight from the pool, for a thread past its cache.
[[gnu::noinline]] void* UncachedAlloc(int slot, bool zeroFill, bool reportFailure)
{
    switch (slot) {
    case 0: return s_pool8.Alloc(zeroFill, reportFailure);
    case 1: return s_pool16.Alloc(zeroFill, reportFailure);
    case 2: return s_pool32.Alloc(zeroFill, reportFailure);
    case 3: return s_pool64.Alloc(zeroFill, reportFailure);
    case 4: return s_pool128.Alloc(zeroFill, reportFailure);
    case 5: return s_pool256.Alloc(zeroFill, reportFailure);
    case 6: return s_pool512.Alloc(zeroFill, reportFailure);
    default: return s_pool16384.Alloc(zeroFill, reportFailure);
    }
}

// One path for every class, indexed by slot, so that mixed sizes cost no
// mispredicted dispatch.
inline void* CachedAlloc(int slot, bool zeroFill, bool reportFailure)
{
    ThreadCache* c = ThisThreadCache();
    if (!c) [[unlikely]]
        return UncachedAlloc(slot, zeroFill, reportFailure);
    void* e = c->head[slot];
    if (!e) [[unlikely]] {
        if (RefillSlot(c, slot) == 0) {
            if (reportFailure)
                MemoryManager_ReportFailure(kSlotBlockAllocBytes[slot]);
            return nullptr;
        }
        e = c->head[slot];
    }
    const uint32_t size = kSlotElementSize[slot];
    QF_UNPOISON(e, size);
    void* next = *static_cast<void**>(e);
    c->head[slot] = next;
    // The next element's link is read by the next allocation: on its way now.
    __builtin_prefetch(next, 1);
    SetCachedCount(c, slot, c->count[slot] - 1);
    if (zeroFill)
        std::memset(e, 0, size);
    return e;
}

// A registered pool's element back to this thread's stack.
inline bool CachedFree(int slot, void* p)
{
    ThreadCache* c = ThisThreadCache();
    if (slot < 0 || !c)
        return false;
    if (c->count[slot] >= kCacheLimit[slot])
        GiveBackSlot(c, slot, kCacheBatch[slot]);
    *static_cast<void**>(p) = c->head[slot];
    c->head[slot] = p;
    SetCachedCount(c, slot, c->count[slot] + 1);
    QF_POISON(p, kSlotElementSize[slot]);
    return true;
}


}  // namespace

// =====================================================================
// 5. MemoryManager_Alloc and MemoryManager_Free, the entry points for
//    MemoryManager.cpp, accessors, flags
// =====================================================================

namespace {

[[gnu::always_inline]] inline void* PoolAllocInline(uint64_t n, bool zeroFill, bool reportFailure)
{
    if (!s_registryInitialised.load(std::memory_order_acquire)) [[unlikely]] {
        if (!s_poolsEnabled.load(std::memory_order_relaxed) || !RegistryInit())
            return nullptr;
    }
    if (n <= 512)
        return CachedAlloc(SizeClass(n), zeroFill, reportFailure);
    if (n == 16384)
        return CachedAlloc(7, zeroFill, reportFailure);
    return nullptr;
}

}  // namespace

void* MemoryManager_PoolAlloc(uint64_t n, bool zeroFill, bool reportFailure)
{
    return PoolAllocInline(n, zeroFill, reportFailure);
}

CBucketBase* MemoryManager_FindPool(const void* p)
{
    const FoundBlock* found = FindBlock(p);
    return found ? found->pool : nullptr;
}

bool MemoryManager_PoolFree(void* p)
{
    const FoundBlock* found = FindBlock(p);
    return found && (CachedFree(found->slot, p) || found->pool->FreeElement(p));
}

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool zeroFill)
{
    if (size == 0)
        return nullptr;
    if (MemoryManager_IsPoolSize(size)) {
        if (void* p = PoolAllocInline(size, zeroFill, true))
            return p;
    }
    if (void* p = MemoryManager_LargeAlloc(size, zeroFill))
        return p;
    MemoryManager_ReportFailure(size);
    return nullptr;
}

void MemoryManager_Free(void* address, bool fromRealloc)
{
    if (!address || MemoryManager_PoolFree(address))
        return;
    MemoryManager_FreeNonPool(address, fromRealloc);
}

bool MemoryManager_PoolsActive()
{
    return s_registryInitialised.load(std::memory_order_acquire) || s_poolsEnabled.load(std::memory_order_relaxed);
}

void MemoryManager_EnableThreadSafety()
{
    // The large-block lock is static (zero is unlocked): nothing to create.
    s_poolsEnabled.store(true, std::memory_order_release);
}

void MemoryManager_SetPoolsEnabled(bool enabled) { s_poolsEnabled.store(enabled, std::memory_order_release); }

void MemoryManager_NoOp(uint64_t, uint64_t) {}

CVarSlotPool& MemoryManager_VarSlotPool() { return s_varSlotPool; }
CInterpreterPool& MemoryManager_InterpreterPool() { return s_interpreterPool; }
int64_t MemoryManager_VarSlotBytesFree() { return s_varSlotPool.BytesFree(); }
int64_t MemoryManager_VarSlotBytesHeld() { return s_varSlotPool.BytesHeld(); }

CBucketBase* MemoryManager_PoolForSize(uint64_t size)
{
    if (size == 0)
        return nullptr;
    if (size <= 512)
        return s_slotPools[SizeClass(size)];
    return size == 16384 ? s_slotPools[7] : nullptr;
}

int64_t MemoryManager_PoolBytesFree()
{
    // The registered pools and the interpreter's; the variable slots are
    // counted apart (MemoryManager_VarSlotBytesFree).
    int64_t total = s_interpreterPool.BytesFree();
    for (CBucketBase* pool : s_slotPools)
        total += pool->BytesFree();
    return total;
}

int64_t MemoryManager_PoolBytesHeld()
{
    int64_t total = s_interpreterPool.BytesHeld();
    for (CBucketBase* pool : s_slotPools)
        total += pool->BytesHeld();
    return total;
}
