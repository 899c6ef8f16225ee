// The write barrier's fast path, and marking against a plain iterative
// depth-first search over the same object graph.
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Platform/Platform_Thread.h"

#include <benchmark/benchmark.h>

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
        g_GCActive = true;
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        g_GCNewObjectGeneration = 4;
        g.global = ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT);
        g_GCGenerations[4].Remember(g.global);
        g_GCNewObjectGeneration = 0;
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
    g_GCActive = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        GC_WriteBarrier(a, b);
        benchmark::ClobberMemory();
    }
    g_GCActive = active;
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

}  // namespace

BENCHMARK_MAIN();
