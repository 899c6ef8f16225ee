// The write barrier's fast path and its young-into-old store, marking
// against a plain iterative depth-first search over the same object graph,
// and the per-frame incremental step with 100,000 live objects against its time budget.
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Platform/Platform_Thread.h"
#include "Shim/Kernel/Kernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Graph {
    ZRObjectBase* global = nullptr;
    std::vector<ZRObjectBase*> objects;
};

// All reachable from the global object, so a collection frees nothing and
// measures the traversal.
Graph& SharedGraph()
{
    static Graph graph = [] {
        Graph g;
        Thread_SetMain();
        GC_SetActive(true);
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        GC_SetNewObjectGeneration(4);
        g.global = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        g_GCGenerations[4].Remember(g.global);
        GC_SetNewObjectGeneration(0);
        std::mt19937 rng(1);
        const int n = 100000;
        for (int i = 0; i < n; ++i)
            g.objects.push_back(ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT));
        for (int i = 1; i < n; ++i)
            g.objects[rng() % i]->SetObject(0, g.objects[i], 0);  // a random tree...
        for (int i = 0; i < n; ++i)
            g.objects[i]->SetObject(1, g.objects[rng() % n], 0);  // ...plus cross edges
        g.global->SetObject(0, g.objects[0], 0);
        return g;
    }();
    return graph;
}

void BM_WriteBarrierInactive(benchmark::State& state)
{
    ZRObjectBase* a = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
    ZRObjectBase* b = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
    const bool active = g_GCActive;
    GC_SetActive(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        GC_WriteBarrier(a, b);
        benchmark::ClobberMemory();
    }
    GC_SetActive(active);
}
BENCHMARK(BM_WriteBarrierInactive);

void BM_WriteBarrierIdleSameGeneration(benchmark::State& state)
{
    SharedGraph();
    ZRObjectBase* a = SharedGraph().objects[10];
    ZRObjectBase* b = SharedGraph().objects[20];
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        GC_WriteBarrier(a, b);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteBarrierIdleSameGeneration);

// A young object stored into an old container that the remembered sets
// already hold: the store a rollback load makes for each array or struct.
void BM_WriteBarrierYoungIntoRememberedOld(benchmark::State& state)
{
    Graph& g = SharedGraph();
    ZRObjectBase* young = g.objects[30];
    GC_WriteBarrier(g.global, young);
    for (auto _ : state) {
        benchmark::DoNotOptimize(young);
        GC_WriteBarrier(g.global, young);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteBarrierYoungIntoRememberedOld);

void BM_CollectReachableGraph(benchmark::State& state)
{
    SharedGraph();
    for (auto _ : state)
        GC_Collect(4);  // forced: marks everything, frees nothing
    state.SetItemsProcessed(state.iterations() * 100001);
}
BENCHMARK(BM_CollectReachableGraph)->Unit(benchmark::kMillisecond);

void BM_PlainDepthFirstSearch(benchmark::State& state)
{
    Graph& g = SharedGraph();
    std::vector<uint8_t> seen(size_t(g_GCSlotTable.capacity));
    std::vector<ZRObjectBase*> stack;
    for (auto _ : state) {
        std::fill(seen.begin(), seen.end(), 0);
        stack.assign(1, g.global);
        while (!stack.empty()) {
            ZRObjectBase* o = stack.back();
            stack.pop_back();
            if (seen[size_t(o->gcSlot)])
                continue;
            seen[size_t(o->gcSlot)] = 1;
            if (!o->varMap)
                continue;
            for (int32_t i = 0; i < o->varMap->bucketCount; ++i) {
                const VariableMapBucket& bucket = o->varMap->buckets[i];
                if (bucket.hash != 0 && (bucket.slot->kind & KIND_MASK) == VALUE_OBJECT)
                    stack.push_back(bucket.slot->obj);
            }
        }
        benchmark::DoNotOptimize(seen.data());
    }
    state.SetItemsProcessed(state.iterations() * 100001);
}
BENCHMARK(BM_PlainDepthFirstSearch)->Unit(benchmark::kMillisecond);

int64_t NowNanos()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<int64_t>(static_cast<double>(count.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart));
}

// One automatic step per iteration at the default budget (100 us): the
// marking steps stay near the budget; the step that finishes a collection
// also sweeps and compacts, which the budget does not bound.
void BM_IncrementalStep100k(benchmark::State& state)
{
    SharedGraph();
    const int64_t budget = g_GCSettings.targetFrameTime;
    int64_t markingWorst = 0;
    int64_t sweepWorst = 0;
    int64_t markingTotal = 0;
    int64_t markingSteps = 0;
    int64_t collections = 0;
    for (auto _ : state) {
        // Every collection covers the whole graph, however far promotion
        // has moved it (generations 0..3; the global object's set roots it).
        if (g_GCStatus.state == GC_STATE_IDLE)
            g_GCStatus.nextGeneration = 3;
        const int32_t counter = g_GCStatus.collectionCounter;
        const int64_t start = NowNanos();
        GC_Collect(-1);
        const int64_t took = NowNanos() - start;
        if (g_GCStatus.collectionCounter == counter) {
            markingWorst = std::max(markingWorst, took);
            markingTotal += took;
            ++markingSteps;
        } else {
            sweepWorst = std::max(sweepWorst, took);
            ++collections;
        }
    }
    state.counters["budget_us"] = double(budget);
    state.counters["marking_step_mean_us"] = markingSteps ? double(markingTotal) / double(markingSteps) / 1000.0 : 0.0;
    state.counters["marking_step_worst_us"] = double(markingWorst) / 1000.0;
    state.counters["finishing_step_worst_us"] = double(sweepWorst) / 1000.0;
    state.counters["steps_per_collection"] = collections ? double(state.iterations()) / double(collections) : 0.0;
}
BENCHMARK(BM_IncrementalStep100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
