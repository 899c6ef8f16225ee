// The vector render cache's frame upkeep over N fake renders (no
// buffers, 928 bytes each, 1000 charged). Scene: every render last used at
// frame 0, the clock past the prune age, the limit chosen so that the
// per-frame budget (limit x fraction) covers the given number of renders.
// Each timed iteration refills what the previous Update pruned (outside the
// timing) and times one Update, so the figure is the cost per frame for
// that many bytes pruned while the entry count stays at 10,000.
#include <benchmark/benchmark.h>

#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "Platform/Platform_Timing.h"

namespace {

constexpr int32_t kSize = 928;

void Fill(VectorRenderKey* key, int32_t entries)
{
    while (VectorSpriteCache_EntryCount() < entries)
        VectorSpriteCache_Add(key, FrozenVertexBuffer{}, 0, kSize, 1.0f);
}

void BM_VectorCacheUpdate(benchmark::State& state)
{
    const int32_t kEntries = int32_t(state.range(0));
    const int32_t prunedPerFrame = int32_t(state.range(1));
    VectorSpriteCache_Reset();
    VectorShape shape;
    const uint16_t params[8] = {256, 256, 256, 256, 0, 0, 0, 0};
    VectorRenderKey* key = VectorSpriteCache_FindOrAddKey(&shape, 1, 0, params);
    VectorSpriteCache_SetLimit(kEntries * 1000 * 2);
    // Budget = prunedPerFrame renders (at least one byte).
    VectorSpriteCache_SetPruneFraction(float(prunedPerFrame * 1000) / float(kEntries * 1000 * 2));
    Timing_SetCurrentFrame(0);
    Fill(key, kEntries);
    int64_t frame = VectorSpriteCache_GetPruneAge();
    int64_t pruned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New renders at frame 0 keep the oldest end prunable.
        Timing_SetCurrentFrame(0);
        Fill(key, kEntries);
        Timing_SetCurrentFrame(frame++);
        const int32_t before = VectorSpriteCache_EntryCount();
        state.ResumeTiming();
        VectorSpriteCache_Update();
        pruned += before - VectorSpriteCache_EntryCount();
    }
    state.counters["entries"] = kEntries;
    state.counters["pruned_per_frame"] = benchmark::Counter(double(pruned), benchmark::Counter::kAvgIterations);
    VectorSpriteCache_Reset();
    VectorSpriteCache_DetachShape(&shape);
}
// {entries, renders pruned a frame}; 0 pruned: a budget below one render,
// so one render goes and the debt waits out the following frames.
BENCHMARK(BM_VectorCacheUpdate)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 10})
    ->Args({10000, 100})
    ->Args({10000, 1000})
    ->Args({1000, 10})
    ->Args({100000, 10});

}  // namespace

BENCHMARK_MAIN();
