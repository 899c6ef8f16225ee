// The Qui layout pass and depth sort on the real function table.
//
// Read-back: a 500-element tree under a root-controller double (25 panels
// of 19 boxes, three levels) after the root's width changed, so the engine
// lays out everything and every element reads back a new size: one
// _calculateLayout and the full _updateFlex from the root, against
// flexpanel_calculate_layout alone on the same nodes after the same change.
//
// Sort: array_sort of 200 siblings' depth arrays with the depth comparator
// (in a closure over two elements, as the root controller passes it),
// against std::sort of the same keys. Each timed sort starts from the same
// shuffled order; the copy is timed on both sides.
//
// The memory manager's pools are on, as in the runner. The two read-back
// benchmarks run with the collector on, the tree held as a root: the runner
// collects once a frame, so each pass ends with a collection of the
// youngest generation, outside the timed part, and the next pass's arrays
// take the blocks the last one dropped instead of new ones. The sweep runs
// on the main thread, so that counts stay the same from run to run.
#include "PooledMain.h"
#include "QuiBench.h"

#include "Platform/Platform_Thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace quibench;

// The root's size alternates, so every pass is a full layout.
void Resize(const RValue& root, int64_t i)
{
    SetMember(root.obj, var_width, RValue::Real(i % 2 ? 1280 : 1279));
}

// The tree under a running collector, everything made so far collected
// once, so that the tree is old, as a UI that has been up for a while.
const RValue& CollectedTree()
{
    static const RValue root = [] {
        SetUp();
        Thread_SetMain();
        GC_SetActive(true);
        GC_NumberGenerations();
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        GC_CreateRootContainer();
        const RValue made = Built().root;
        GC_AddToRootContainer(made.obj);
        GC_CollectFull();
        return made;
    }();
    return root;
}

// Between passes, the runner's step of the collector at the end of a frame.
void CollectYoung(benchmark::State& state)
{
    state.PauseTiming();
    GC_Collect(-1);
    state.ResumeTiming();
}

void BM_ReadBack_500(benchmark::State& state)
{
    const RValue& root = CollectedTree();
    int64_t i = 0;
    for (auto _ : state) {
        Resize(root, i++);
        CallOn(root, "_calculateLayout");
        CallOn(root, "_updateFlex", {MemberGet(root.obj, var_flex_node)});
        CollectYoung(state);
    }
}
BENCHMARK(BM_ReadBack_500)->Unit(benchmark::kMicrosecond);

void BM_LayoutOnly_500(benchmark::State& state)
{
    const RValue& root = CollectedTree();
    int64_t i = 0;
    for (auto _ : state) {
        Resize(root, i++);
        Builtin("flexpanel_calculate_layout", {MemberGet(root.obj, var_flex_node), MemberGet(root.obj, var_width),
                                               MemberGet(root.obj, var_height), RValue::Real(1)});
        CollectYoung(state);
    }
}
BENCHMARK(BM_LayoutOnly_500)->Unit(benchmark::kMicrosecond);

// ---- Depth sort ----

constexpr int kSiblings = 200;

// function(a, b) { return _compareDepthArrays(a.depth_array, b.depth_array); }
RValue& ByDepth(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    RValue a = MemberGet(Arg(argc, args, 0).obj, var_depth_array), b = MemberGet(Arg(argc, args, 1).obj, var_depth_array);
    RValue* pair[] = {&a, &b};
    Function_CallValue(self, nullptr, result, 2, MemberGet(Self(self), var__compareDepthArrays), pair);
    return result;
}

struct Siblings {
    RValue root, shuffled, comparator;
    std::vector<std::vector<double>> keys;
};

Siblings& Made()
{
    static Siblings s;
    if (s.root.Kind() == VALUE_OBJECT)
        return s;
    s.root = Root();
    F_NewQFLArray(s.shuffled, nullptr, nullptr, 0, nullptr);
    std::vector<RValue> children;
    for (int i = 0; i < kSiblings; ++i)
        children.push_back(Element(1));
    RValue all = RValue::Undefined();
    F_NewQFLArray(all, nullptr, nullptr, 0, nullptr);
    for (const RValue& c : children)
        Builtin("array_push", {all, c});
    CallOn(s.root, "addContent", {all});
    std::mt19937 random(7);
    std::shuffle(children.begin(), children.end(), random);
    for (const RValue& c : children) {
        Builtin("array_push", {s.shuffled, c});
        const RValue depth = MemberGet(c.obj, var_depth_array);
        std::vector<double> key;
        for (int k = 0; k < int(Builtin("array_length", {depth}).AsReal()); ++k)
            key.push_back(Builtin("array_get", {depth, RValue::Real(k)}).AsReal());
        s.keys.push_back(key);
    }
    s.comparator = MethodValue(ByDepth, s.root.obj);
    return s;
}

void BM_ArraySortDepth_200(benchmark::State& state)
{
    SetUp();
    Siblings& s = Made();
    RValue none = RValue::Undefined();
    F_NewQFLArray(none, nullptr, nullptr, 0, nullptr);
    for (auto _ : state) {
        RValue copy = Builtin("array_concat", {s.shuffled, none});
        Builtin("array_sort", {copy, s.comparator});
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ArraySortDepth_200)->Unit(benchmark::kMicrosecond);

void BM_StdSortDepth_200(benchmark::State& state)
{
    SetUp();
    Siblings& s = Made();
    for (auto _ : state) {
        std::vector<std::vector<double>> copy = s.keys;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortDepth_200)->Unit(benchmark::kMicrosecond);

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS()
