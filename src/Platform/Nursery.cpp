#include "Platform/Nursery.h"

#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <atomic>

namespace {

// Every request is a multiple of 16 and every block starts 16-aligned (the
// manager's blocks of 16 bytes or more are), so every address handed out is
// 16-aligned. Growth follows the rounded request: the nursery size becomes
// size x 3 / 2, or n x 3 / 2 when that is still below n. A request that is
// already a multiple of 16 thus grows the nursery exactly as an unrounded
// one would (the first Nursery_Alloc(96) makes 144 usable bytes); Alloc(100)
// counts as 112 and makes 168. The nursery size itself is not rounded: a
// tail of less than 16 bytes at the end of a block is simply never used.
constexpr int32_t kGranule = 16;
// An overflow block is its link to the next one, padded to 16, then its
// usable bytes.
constexpr int32_t kOverflowHeader = 16;
constexpr int32_t kMaxRequest = INT32_MAX - kGranule + 1;

struct OverflowBlock {
    OverflowBlock* next;
    uint64_t pad;
};
static_assert(sizeof(OverflowBlock) == kOverflowHeader);

struct NurseryState {
    uint8_t* mainBlock;
    int32_t mainBlockSize;
    uint8_t* bump;
    uint8_t* last;          // null after a reset or once given back
    int32_t remaining;
    int32_t nurserySize;    // only grows
    OverflowBlock* overflow;
    int32_t overflowBlocks;
};

constinit NurseryState s_nursery{};
constinit std::atomic<Mutex*> s_nurseryMutex{nullptr};

Mutex* NurseryMutex()
{
    Mutex* m = s_nurseryMutex.load(std::memory_order_acquire);
    if (m)
        return m;
    Mutex* made = Mutex::Create("NurseryMutex");
    if (s_nurseryMutex.compare_exchange_strong(m, made, std::memory_order_acq_rel))
        return made;
    made->~Mutex();
    MemoryManager_Free(made, false);
    return m;
}

void FreeOverflowBlocks(NurseryState& s)
{
    for (OverflowBlock* b = s.overflow; b;) {
        OverflowBlock* next = b->next;
        MemoryManager_Free(b, false);
        b = next;
    }
    s.overflow = nullptr;
    s.overflowBlocks = 0;
}

}  // namespace

void* Nursery_Alloc(int32_t n)
{
    MutexGuard guard(NurseryMutex());
    if (n < 0 || n > kMaxRequest)
        return nullptr;
    NurseryState& s = s_nursery;
    // A zero-byte request still gets an address of its own.
    const int32_t rounded = n == 0 ? kGranule : int32_t((int64_t(n) + kGranule - 1) & ~int64_t(kGranule - 1));
    uint8_t* result;
    if (rounded <= s.remaining) {
        result = s.bump;
        s.remaining -= rounded;
    } else {
        int64_t size = int64_t(s.nurserySize) * 3 / 2;
        if (size < rounded)
            size = int64_t(rounded) * 3 / 2;
        if (size > INT32_MAX)
            size = INT32_MAX;
        auto* block = static_cast<OverflowBlock*>(
            MemoryManager_Alloc(uint64_t(size) + kOverflowHeader, __FILE__, __LINE__, true));
        if (!block)
            return nullptr;
        s.nurserySize = int32_t(size);
        block->next = s.overflow;
        s.overflow = block;
        ++s.overflowBlocks;
        result = reinterpret_cast<uint8_t*>(block) + kOverflowHeader;
        s.remaining = int32_t(size) - rounded;
    }
    s.last = result;
    s.bump = result + rounded;
    return result;
}

void Nursery_FreeLast(void* address)
{
    MutexGuard guard(NurseryMutex());
    NurseryState& s = s_nursery;
    if (!address || address != s.last)
        return;
    s.remaining += int32_t(s.bump - s.last);
    s.bump = s.last;
    s.last = nullptr;
}

void Nursery_Reset()
{
    MutexGuard guard(NurseryMutex());
    NurseryState& s = s_nursery;
    FreeOverflowBlocks(s);
    if (s.nurserySize != s.mainBlockSize) {
        // A failed reallocation leaves the old main block; the next reset
        // tries again.
        if (void* grown = MemoryManager_Realloc(s.mainBlock, uint64_t(s.nurserySize), __FILE__, __LINE__, true)) {
            s.mainBlock = static_cast<uint8_t*>(grown);
            s.mainBlockSize = s.nurserySize;
        }
    }
    s.bump = s.mainBlock;
    s.remaining = s.mainBlockSize;
    s.last = nullptr;
}

void Nursery_FreeAll()
{
    MutexGuard guard(NurseryMutex());
    NurseryState& s = s_nursery;
    FreeOverflowBlocks(s);
    MemoryManager_Free(s.mainBlock, false);
    s = NurseryState{};
}

NurseryInfo Nursery_GetInfo()
{
    MutexGuard guard(NurseryMutex());
    const NurseryState& s = s_nursery;
    return NurseryInfo{s.mainBlock, s.mainBlockSize, s.nurserySize, s.remaining, s.overflowBlocks};
}
