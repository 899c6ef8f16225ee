// The Qui per-step walk on the real function table.
//
// A 501-element tree under a root-controller double (the root, 25 panels of
// 19 boxes), laid out once, every element in its region, visible and
// active, nothing bound, no hooks and no pending content: the root's update
// with nothing to do, against a plain C++ recursive walk over native nodes
// that reads the same three flags (in region, visible, deactivated) and
// follows the same content arrays: BM_WalkNodes_500 is the baseline of the
// row. BM_WalkElements_500 does that walk over the elements' own members,
// which shows what reading members costs; it is no baseline.
#include "QuiBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace quibench;


void ShowAll(const RValue& element)
{
    SetMember(element.obj, var_is_visible_in_region, RValue::Bool(true));
    const RValue content = MemberGet(element.obj, var_content);
    const int n = int(Builtin("array_length", {content}).AsReal());
    for (int i = 0; i < n; ++i)
        ShowAll(Builtin("array_get", {content, RValue::Real(i)}));
}

// Out of line, as the walks' Once wrappers, so that an instruction count can
// be taken of one pass alone (callgrind --toggle-collect).
[[gnu::noinline]] RValue UpdateOnce(const RValue& root) { return CallOn(root, "update"); }

void BM_Update_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    ShowAll(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateOnce(root));
}
BENCHMARK(BM_Update_500)->Unit(benchmark::kMicrosecond);

// The same three flags of the same elements, their content read as arrays.
int WalkElements(ZRObjectBase* element)
{
    if (!Truth(MemberGet(element, var_is_visible_in_region)) || !Truth(MemberGet(element, var_visible)) ||
        Truth(MemberGet(element, var_deactivated)))
        return 0;
    int seen = 1;
    const RValue content = MemberGet(element, var_content);
    if (content.Kind() != VALUE_ARRAY)
        return seen;
    ValueArray* array = content.arr;
    for (int i = array->Length() - 1; i >= 0; --i)
        if (array->ItemAt(i)->Kind() == VALUE_OBJECT)
            seen += WalkElements(array->ItemAt(i)->obj);
    return seen;
}

[[gnu::noinline]] int WalkElementsOnce(ZRObjectBase* root) { return WalkElements(root); }

void BM_WalkElements_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    ShowAll(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkElementsOnce(root.obj));
    state.counters["elements"] = WalkElements(root.obj);
}
BENCHMARK(BM_WalkElements_500)->Unit(benchmark::kMicrosecond);

struct Node {
    bool inRegion = true, visible = true, deactivated = false;
    std::vector<Node> content;
};

int WalkNodes(const Node& node)
{
    if (!node.inRegion || !node.visible || node.deactivated)
        return 0;
    int seen = 1;
    for (auto it = node.content.rbegin(); it != node.content.rend(); ++it)
        seen += WalkNodes(*it);
    return seen;
}

[[gnu::noinline]] int WalkNodesOnce(const Node& root) { return WalkNodes(root); }

void BM_WalkNodes_500(benchmark::State& state)
{
    Node root;
    root.content.resize(25);
    for (Node& panel : root.content)
        panel.content.resize(19);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkNodesOnce(root));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WalkNodes_500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
