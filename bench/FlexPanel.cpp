// The flexpanel built-ins against the engine calls under them.
//
// Width setter: one iteration is 100,000 calls of
// flexpanel_node_style_set_width(node, value, 1) through Function_CallByIndex,
// against the engine's YGNodeStyleSetWidth called directly; the value
// alternates so that every call stores. The split: the call layer alone (a
// built-in that does nothing), the argument reading alone (node handle,
// value and unit read as the built-in reads them, no setter).
//
// Position read: flexpanel_node_layout_get_position(node, false) on a node at
// depth 6 of a laid-out chain, against building the same 16-member struct
// directly (generic struct set-up and 16 members by id, from values computed
// once). The structs made are collected outside the timed part every 4,096
// iterations.
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Variable.h"
#include "ui/FlexPanel.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 100000;

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void ReadOnly(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    benchmark::DoNotOptimize(node);
    benchmark::DoNotOptimize(Arg_GetReal(args, 1));
    benchmark::DoNotOptimize(Arg_GetInt32(args, 2));
}

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GC_CreateRootContainer();
    FlexPanel_RegisterFunctions();
    Function_Add("bench_flex_nothing", Nothing, 3, false);
    Function_Add("bench_flex_read_only", ReadOnly, 3, false);
}

RValue NewNode()
{
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, 0, Code_FunctionFindBuiltin("flexpanel_create_node"), nullptr);
    return result;
}

void CallWidth(benchmark::State& state, const char* name)
{
    Register();
    RValue node = NewNode();
    RValue values[2] = {RValue::Real(10), RValue::Real(20)};
    RValue unit = RValue::Real(1);
    const int32_t index = Code_FunctionFindBuiltin(name);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            RValue* args[3] = {&node, &values[i & 1], &unit};
            RValue result;
            Function_CallByIndex(nullptr, nullptr, result, 3, index, args);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_SetWidthThroughCallByIndex(benchmark::State& state) { CallWidth(state, "flexpanel_node_style_set_width"); }
void BM_CallLayerOnly(benchmark::State& state) { CallWidth(state, "bench_flex_nothing"); }
void BM_CallLayerAndArgumentReading(benchmark::State& state) { CallWidth(state, "bench_flex_read_only"); }

void BM_SetWidthDirect(benchmark::State& state)
{
    Register();
    RValue handle = NewNode();
    YGNodeRef node = FlexPanel_NodeAt(static_cast<int32_t>(handle.v64 & 0xFFFFFFFF));
    const float values[2] = {10, 20};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            YGNodeStyleSetWidth(node, values[i & 1]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// A chain of seven nodes (the last at depth 6), laid out once.
RValue DeepNode()
{
    static RValue deepest;
    if (deepest.Kind() == VALUE_REF)
        return deepest;
    RValue parent = NewNode();
    const RValue root = parent;
    for (int depth = 1; depth <= 6; ++depth) {
        RValue child = NewNode();
        YGNodeRef c = FlexPanel_NodeAt(static_cast<int32_t>(child.v64 & 0xFFFFFFFF));
        YGNodeStyleSetPadding(c, YGEdgeAll, 2);
        YGNodeStyleSetMargin(c, YGEdgeLeft, 1);
        YGNodeInsertChild(FlexPanel_NodeAt(static_cast<int32_t>(parent.v64 & 0xFFFFFFFF)), c, 0);
        parent = child;
    }
    FlexPanel_CalculateLayout(FlexPanel_NodeAt(static_cast<int32_t>(root.v64 & 0xFFFFFFFF)), 400, 300,
                              YGDirectionLTR);
    deepest = parent;
    return deepest;
}

void CollectNow(benchmark::State& state, int64_t n)
{
    if ((n & 4095) != 4095)
        return;
    state.PauseTiming();
    GC_CollectFull();
    state.ResumeTiming();
}

void BM_GetPositionAbsoluteDepth6(benchmark::State& state)
{
    Register();
    RValue node = DeepNode();
    RValue relative = RValue::Bool(false);
    RValue* args[2] = {&node, &relative};
    const int32_t index = Code_FunctionFindBuiltin("flexpanel_node_layout_get_position");
    int64_t n = 0;
    for (auto _ : state) {
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result.obj);
        CollectNow(state, n++);
    }
}

void BM_BuildSixteenMemberStructDirectly(benchmark::State& state)
{
    Register();
    const char* names[16] = {"left",        "top",          "width",      "height",       "bottom",     "right",
                             "hadOverflow", "direction",    "paddingLeft", "paddingRight", "paddingTop",
                             "paddingBottom", "marginLeft", "marginRight", "marginTop",   "marginBottom"};
    int32_t ids[16];
    double values[16];
    for (int k = 0; k < 16; ++k) {
        ids[k] = Variable_Instance_FindOrAdd(names[k]);
        values[k] = k * 1.5;
    }
    int64_t n = 0;
    for (auto _ : state) {
        RValue result;
        Value_MakeStruct(&result);
        result.flags = 0;
        Struct_GenericConstructor(result, nullptr, nullptr, 0, nullptr);
        for (int k = 0; k < 16; ++k)
            result.obj->SetReal(ids[k], values[k], 7);
        benchmark::DoNotOptimize(result.obj);
        CollectNow(state, n++);
    }
}

}  // namespace

BENCHMARK(BM_SetWidthThroughCallByIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetWidthDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallLayerOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallLayerAndArgumentReading)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetPositionAbsoluteDepth6);
BENCHMARK(BM_BuildSixteenMemberStructDirectly);

BENCHMARK_MAIN();
