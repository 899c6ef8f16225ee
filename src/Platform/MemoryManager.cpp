// The memory manager's large blocks, reallocation, aligned blocks, block
// validity, statistics and the failure report, and the manager's mutex.
// The pools, the block registry, the thread caches and the two hot entry
// points MemoryManager_Alloc and MemoryManager_Free are in
// MemoryManager_Pools.cpp.
//
//   1. Large blocks (header layout, C heap, large-block total and peak)
//   2. Stripe locks
//   3. Release of large blocks, Realloc / AllocAligned / IsValidBlock
//   4. Statistics, failure report, counters, the manager's mutex, C wrappers
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Internal.h"
#include "Platform/MemoryManager_Pool.h"
#include "Platform/Platform_Mutex.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Platform/MemoryManager_Stats.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Telling a block of ours from any other address means reading the bytes
// before it, which may belong to a neighbour (a free pool element, another
// heap block): by design, so exempt from the address sanitizer's checks.
using UnalignedU32 = uint32_t __attribute__((aligned(1), may_alias));

__attribute__((no_sanitize("address"))) inline uint32_t Peek32(const uint8_t* p)
{
    return *reinterpret_cast<const UnalignedU32*>(p);
}

// =====================================================================
// 1. Large blocks
// =====================================================================

// Header of a large block, the 32 bytes before the data the caller gets.
// The guard words stand 20 and 16 bytes before the data; that is what makes
// an address a large block. The low 32 bits of the size stay at data - 24
// as they always were, and the full 64-bit size sits in the first 8 bytes
// so that blocks of 4 GiB or more keep their true size. The bytes after the
// guards are zero, so a plain large block never shows the aligned marker.
struct LargeHeader {
    uint64_t size;      // data - 32
    int32_t sizeLow;    // data - 24
    uint32_t guard1;    // data - 20: 0xdeadc0de
    uint32_t guard2;    // data - 16: 0xbaadb00b
    uint32_t zero[3];   // data - 12 .. data - 1
};
static_assert(sizeof(LargeHeader) == 32);
static_assert(offsetof(LargeHeader, sizeLow) == 8);
static_assert(offsetof(LargeHeader, guard1) == 12);
static_assert(offsetof(LargeHeader, guard2) == 16);
static_assert(offsetof(LargeHeader, zero) == 20);

constexpr uint64_t kHeaderBytes = sizeof(LargeHeader);
constexpr uint32_t kGuard1 = 0xdeadc0deu;
constexpr uint32_t kGuard2 = 0xbaadb00bu;

// Aligned block: uint32 marker at aligned - 8, then uint32 (aligned - raw)
// with bit 31 set at aligned - 4; raw is the data of a large block.
constexpr uint32_t kAlignedMarker = 0x1234abcdu;
constexpr uint32_t kAlignedFlag = 0x80000000u;

constinit SRWLOCK s_largeLock = SRWLOCK_INIT;
constinit int64_t s_largeBytes = 0;   // sum of requested sizes, under s_largeLock
constinit int64_t s_peakBytes = 0;    // under s_largeLock
constinit std::atomic<int32_t> s_failHeapAllocs{0};

inline bool HasGuards(const uint8_t* data)
{
    return Peek32(data - 20) == kGuard1 && Peek32(data - 16) == kGuard2;
}

// The raw large-block data under an aligned block, or null when p carries
// no aligned marker.
inline uint8_t* AlignedRaw(uint8_t* p)
{
    uint32_t dist = Peek32(p - 4);
    if ((dist & kAlignedFlag) == 0 || Peek32(p - 8) != kAlignedMarker)
        return nullptr;
    return p - (dist & ~kAlignedFlag);
}

inline uint64_t LargeSize(const uint8_t* data)
{
    uint64_t size;
    std::memcpy(&size, data - kHeaderBytes, sizeof size);
    return size;
}

// Tests make the next C heap requests fail through MemoryManager_FailHeapAllocs.
inline bool InjectedFailure()
{
    return s_failHeapAllocs.load(std::memory_order_relaxed) > 0 &&
           s_failHeapAllocs.fetch_sub(1, std::memory_order_relaxed) > 0;
}

void* HeapGet(uint64_t bytes, bool zeroFill)
{
    if (InjectedFailure())
        return nullptr;
    return zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
}

void* HeapResize(void* header, uint64_t bytes) { return InjectedFailure() ? nullptr : std::realloc(header, bytes); }

void AddLargeBytes(int64_t delta)
{
    SRWExclusiveGuard hold(&s_largeLock);
    s_largeBytes += delta;
    if (s_largeBytes > s_peakBytes)
        s_peakBytes = s_largeBytes;
}

inline void WriteHeader(uint8_t* header, uint64_t n)
{
    LargeHeader h{n, int32_t(uint32_t(n)), kGuard1, kGuard2, {0, 0, 0}};
    std::memcpy(header, &h, sizeof h);
}

// =====================================================================
// 2. Stripe locks
// =====================================================================

// Frees of addresses on the same stripe are serialised. The 32 locks are
// static and one cache line apart: zero is unlocked, so the table exists
// before the first free, and threads freeing on different stripes never
// contend for a line.
struct alignas(64) StripeLock {
    SRWLOCK lock;
};
constinit StripeLock s_stripes[32] = {};

class MemoryManager_StripeGuard {
public:
    MemoryManager_StripeGuard(const void* p, bool take)
    {
        if (!take)
            return;
        const auto a = reinterpret_cast<uintptr_t>(p);
        const uint32_t stripe = ((uint32_t(a >> 8) ^ uint32_t(a)) * 7u) % 32u;
        m_lock = &s_stripes[stripe].lock;
        AcquireSRWLockExclusive(m_lock);
    }
    ~MemoryManager_StripeGuard()
    {
        if (m_lock)
            ReleaseSRWLockExclusive(m_lock);
    }
    MemoryManager_StripeGuard(const MemoryManager_StripeGuard&) = delete;
    MemoryManager_StripeGuard& operator=(const MemoryManager_StripeGuard&) = delete;

private:
    SRWLOCK* m_lock = nullptr;
};

// Set while this thread reports a failure: a report that fails to allocate
// in turn must not report again.
thread_local bool t_reporting = false;

}  // namespace

void* MemoryManager_LargeAlloc(uint64_t n, bool zeroFill)
{
    if (n > UINT64_MAX - kHeaderBytes)
        return nullptr;
    auto* header = static_cast<uint8_t*>(HeapGet(n + kHeaderBytes, zeroFill));
    if (!header)
        return nullptr;
    WriteHeader(header, n);
    AddLargeBytes(int64_t(n));
    return header + kHeaderBytes;
}

void MemoryManager_LargeFree(void* address)
{
    auto* p = static_cast<uint8_t*>(address);
    uint8_t* data = p;
    if (uint8_t* raw = AlignedRaw(p))
        data = raw;
    if (!HasGuards(data)) {
        std::free(p);
        return;
    }
    uint64_t size = LargeSize(data);
    // A stale pointer to a released block must not pass for a live one.
    Store32(data - 20, 0);
    AddLargeBytes(-int64_t(size));
    std::free(data - kHeaderBytes);
}

// =====================================================================
// 3. Release of large blocks, Realloc / AllocAligned / IsValidBlock
// =====================================================================

// The release of anything that is not a pool element (MemoryManager_Free
// has tried the pools). A pool element is serialised by its pool, or is
// this thread's alone in its cache, so the stripe lock is held only where
// it guards something: reading a large block's header and releasing it.
void MemoryManager_FreeNonPool(void* address, bool fromRealloc)
{
    MemoryManager_StripeGuard guard(address, !fromRealloc);
    MemoryManager_LargeFree(address);
}

namespace {

[[noreturn]] void ReallocForeignBlock()
{
    g_DebugOutputConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void* MemoryManager_Realloc(void* address, uint64_t size, const char* file, int line, bool zeroFill)
{
    if (!address)
        return MemoryManager_Alloc(size, file, line, zeroFill);

    auto* p = static_cast<uint8_t*>(address);
    uint64_t oldSize;
    bool plainLarge = false;
    if (CBucketBase* pool = MemoryManager_FindPool(p)) {
        oldSize = uint64_t(pool->GetElementSize());
    } else if (uint8_t* raw = AlignedRaw(p); raw && HasGuards(raw)) {
        // Only the bytes from the aligned address to the end of the raw
        // block belong to the caller.
        oldSize = LargeSize(raw) - uint64_t(p - raw);
    } else if (HasGuards(p)) {
        oldSize = LargeSize(p);
        plainLarge = true;
    } else {
        ReallocForeignBlock();
    }

    if (oldSize == size)
        return p;
    if (size == 0) {
        MemoryManager_Free(p, true);
        return nullptr;
    }

    // Large to large: let the C heap grow or shrink the block in place.
    if (plainLarge && !(MemoryManager_PoolsActive() && MemoryManager_IsPoolSize(size))) {
        if (size > UINT64_MAX - kHeaderBytes) {
            MemoryManager_ReportFailure(size);
            return nullptr;
        }
        auto* header = static_cast<uint8_t*>(HeapResize(p - kHeaderBytes, size + kHeaderBytes));
        if (!header) {
            MemoryManager_ReportFailure(size);
            return nullptr;
        }
        WriteHeader(header, size);
        AddLargeBytes(int64_t(size) - int64_t(oldSize));
        if (zeroFill && size > oldSize)
            std::memset(header + kHeaderBytes + oldSize, 0, size - oldSize);
        return header + kHeaderBytes;
    }

    auto* q = static_cast<uint8_t*>(MemoryManager_Alloc(size, file, line, false));
    if (!q)
        return nullptr;
    std::memcpy(q, p, size < oldSize ? size : oldSize);
    if (zeroFill && size > oldSize)
        std::memset(q + oldSize, 0, size - oldSize);
    MemoryManager_Free(p, true);
    return q;
}

void* MemoryManager_ReallocVar(void** variable, uint64_t size, const char* file, int line)
{
    *variable = MemoryManager_Realloc(*variable, size, file, line, true);
    return *variable;
}

void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char*, int)
{
    if (size == 0)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || size > UINT64_MAX - (alignment - 1))
        return nullptr;
    const uint64_t n = size + alignment - 1;
    void* raw = nullptr;
    if (MemoryManager_IsPoolSize(n))
        raw = MemoryManager_PoolAlloc(n, false, false);
    if (!raw)
        raw = MemoryManager_LargeAlloc(n, false);
    if (!raw)
        return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t a = (r + alignment - 1) & ~uintptr_t(alignment - 1);
    if (a != r) {
        // A pool element is aligned to its size, which is at least the
        // alignment here, so only large blocks (8-aligned at worst) get
        // here: the distance is at least 8 and the marker lies inside the
        // raw block's data.
        auto* aligned = reinterpret_cast<uint8_t*>(a);
        Store32(aligned - 8, kAlignedMarker);
        Store32(aligned - 4, uint32_t(a - r) | kAlignedFlag);
    }
    return reinterpret_cast<void*>(a);
}

bool MemoryManager_IsValidBlock(const void* address)
{
    if (!address || MemoryManager_FindPool(address))
        return false;
    auto* p = static_cast<uint8_t*>(const_cast<void*>(address));
    if (uint8_t* raw = AlignedRaw(p))
        return HasGuards(raw);
    return HasGuards(p);
}

// =====================================================================
// 4. Statistics, failure report, counters, the manager's mutex, C wrappers
// =====================================================================

void MemoryManager_ReportStats(MemoryStatsCallback callback, void* userData, bool quiet)
{
    int64_t values[3];
    Debug_GetMemoryStats(&values[0], &values[1], &values[2]);
    static const char* const kNames[3] = {"totalUsed", "free", "peakUsage"};
    if (callback) {
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                callback(userData, kNames[i], uint64_t(values[i]));
        }
    }
    if (quiet)
        return;
    for (int i = 0; i < 3; ++i) {
        if (!values[i])
            continue;
        const float mb = float(values[i]) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
        const auto v = static_cast<long long>(values[i]);
        const auto x = static_cast<unsigned long long>(values[i]);
        switch (i) {
        case 0: g_OutputConsole.Output("Total memory used = %lld (0x%08llx) bytes %.2fMB\n", v, x, double(mb)); break;
        case 1: g_OutputConsole.Output("Free memory = %lld (0x%08llx) bytes %.2fMB\n", v, x, double(mb)); break;
        default: g_OutputConsole.Output("Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", v, x, double(mb)); break;
        }
    }
}

void MemoryManager_ReportFailure(uint64_t size)
{
    if (t_reporting)
        return;
    t_reporting = true;
    struct Clear {
        ~Clear() { t_reporting = false; }
    } clear;  // the reporter may throw
    MemoryManager_ReportStats(nullptr, nullptr, false);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    Error_Report("%s", text);
}

namespace {

constinit std::atomic<int32_t> s_frameCount{0};

// The manager's lock, recursive, held briefly: a string record's release
// and the last error's swap take it once for every value dropped, so its
// uncontended take and drop are one atomic exchange each, where a
// recursive platform mutex costs several calls each way.
//   s_memState: 0 free, 1 held, 2 held with a thread waiting (the drop then
//   wakes one). The waiter's exchange to 2 before it sleeps and its wake on
//   any change keep a drop from being missed.
//   s_memOwner: the holder's tag. Only the holder finds its own tag there,
//   so the relaxed read is enough; s_memDepth is the holder's alone.
constinit std::atomic<int32_t> s_memState{0};
constinit std::atomic<const void*> s_memOwner{nullptr};
int32_t s_memDepth = 0;
thread_local char t_memTag;  // its address tells the threads apart

// Out of line: the uncontended take stays a few instructions.
[[gnu::noinline]] void WaitForMemLock(int32_t seen)
{
    if (seen != 2)
        seen = s_memState.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        s_memState.wait(2, std::memory_order_relaxed);
        seen = s_memState.exchange(2, std::memory_order_acquire);
    }
}

}  // namespace

void MemoryManager_CountFrame() { s_frameCount.fetch_add(1, std::memory_order_relaxed); }
int32_t MemoryManager_FrameCount() { return s_frameCount.load(std::memory_order_relaxed); }

int64_t MemoryManager_LargeBytes()
{
    SRWExclusiveGuard hold(&s_largeLock);
    return s_largeBytes;
}

int64_t MemoryManager_PeakBytes()
{
    SRWExclusiveGuard hold(&s_largeLock);
    return s_peakBytes;
}

void MemoryManager_RaisePeak(int64_t value)
{
    SRWExclusiveGuard hold(&s_largeLock);
    if (value > s_peakBytes)
        s_peakBytes = value;
}

void MemoryManager_FailHeapAllocs(int32_t count) { s_failHeapAllocs.store(count, std::memory_order_relaxed); }

// The lock is static: nothing to make.
void MemoryManager_InitMutex() {}

void Mem_MutexEnter()
{
    const void* me = &t_memTag;
    if (s_memOwner.load(std::memory_order_relaxed) == me) {
        ++s_memDepth;
        return;
    }
    int32_t seen = 0;
    if (!s_memState.compare_exchange_strong(seen, 1, std::memory_order_acquire)) [[unlikely]]
        WaitForMemLock(seen);
    s_memOwner.store(me, std::memory_order_relaxed);
    s_memDepth = 1;
}

void Mem_MutexLeave()
{
    if (--s_memDepth > 0)
        return;
    s_memOwner.store(nullptr, std::memory_order_relaxed);
    if (s_memState.exchange(0, std::memory_order_release) == 2) [[unlikely]]
        s_memState.notify_one();
}

void* MemoryManager_CAlloc(uint64_t count, uint64_t size)
{
    uint64_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    return MemoryManager_Alloc(bytes, __FILE__, __LINE__, true);
}

void* MemoryManager_CMalloc(uint64_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }
void* MemoryManager_CRealloc(void* address, uint64_t size)
{
    return MemoryManager_Realloc(address, size, __FILE__, __LINE__, true);
}
void MemoryManager_CFree(void* address) { MemoryManager_Free(address, false); }

char* MemoryManager_StrDup(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, true));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}
