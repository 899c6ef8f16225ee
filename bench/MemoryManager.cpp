// Pool allocation and release of 8 to 512 bytes against the C heap, on one
// and on four threads. Two patterns: a block freed right after it is made
// (the allocator's best case), and 64 live blocks freed in a scrambled
// order (closer to a frame's temporaries).
#include "PooledMain.h"

#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kSizeCount = 4096;
constexpr int kBatch = 64;

struct SizeTable {
    uint32_t size[kSizeCount];
    uint8_t order[kBatch];  // a fixed permutation for the batch frees
    SizeTable()
    {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t& s : size) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            s = 8 + uint32_t(x % 505);
        }
        for (int i = 0; i < kBatch; ++i)
            order[i] = uint8_t(i);
        for (int i = kBatch - 1; i > 0; --i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const int j = int(x % uint64_t(i + 1));
            const uint8_t t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
    }
};

const SizeTable g_table;

struct Pool {
    static void* Alloc(size_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager_Free(p, false); }
};

struct CHeap {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

template <class A>
void AllocFree(benchmark::State& state)
{
    int i = state.thread_index() * 977;
    for (auto _ : state) {
        void* p = A::Alloc(g_table.size[i++ & (kSizeCount - 1)]);
        benchmark::DoNotOptimize(p);
        A::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class A>
void Batch(benchmark::State& state)
{
    void* live[kBatch];
    int i = state.thread_index() * 977;
    for (auto _ : state) {
        for (void*& p : live)
            p = A::Alloc(g_table.size[i++ & (kSizeCount - 1)]);
        benchmark::DoNotOptimize(live);
        for (uint8_t k : g_table.order)
            A::Free(live[k]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Pool_AllocFree(benchmark::State& state) { AllocFree<Pool>(state); }
void BM_Malloc_AllocFree(benchmark::State& state) { AllocFree<CHeap>(state); }
void BM_Pool_Batch64(benchmark::State& state) { Batch<Pool>(state); }
void BM_Malloc_Batch64(benchmark::State& state) { Batch<CHeap>(state); }

BENCHMARK(BM_Pool_AllocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_AllocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Pool_Batch64)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_Batch64)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS()
