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
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_GC.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace qfl;

NameSlot Slot(const char* name) { return {name, Variable_Instance_FindOrAdd(name)}; }

RValue Builtin(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    Function_Find(name, &index);
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), index, pointers.data());
    return result;
}

RValue Text(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

RValue Struct()
{
    RValue v = RValue::Undefined();
    F_NewQFLObject(v, nullptr, nullptr, 0, nullptr);
    return v;
}

RValue CallOn(const RValue& object, const char* member, std::vector<RValue> args = {})
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallValue(reinterpret_cast<CInstance*>(object.obj), nullptr, result, int(pointers.size()),
                       MemberGet(object.obj, Slot(member)), pointers.data());
    return result;
}

void SetUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Variable_BuiltIn_Init();
    InitQFLFunctions();
    Camera_RegisterBuiltins();
    RValue global;
    Value_MakeStruct(&global);
    g_pGlobalObject = global.obj;
    global.MakeUnset();
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    RValue ignored;
    for (auto script : {QuiPrivate_GlobalScript, QuiAdditional_GlobalScript, QuiSettings_GlobalScript,
                        QuiEvents_GlobalScript, QuiBase_GlobalScript, QuiStyles_GlobalScript})
        script(nullptr, nullptr, ignored, 0, nullptr);
}

RValue& Ignore(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    result = RValue::Undefined();
    return result;
}

RValue Element(double height)
{
    RValue params = Struct();
    Builtin("variable_struct_set", {params, Text("height"), RValue::Real(height)});
    return New(Global(var_QuiBase), nullptr, nullptr, {&params});
}

// The root double: attached to itself, a 1280 x 720 grid, requests dropped.
RValue Root()
{
    RValue root = Element(720);
    SetMember(root.obj, var_main_ui, root);
    SetMember(root.obj, var_is_initialized, RValue::Bool(true));
    SetMember(root.obj, var_element_names, Struct());
    SetMember(root.obj, var_width, RValue::Real(1280));
    SetMember(root.obj, var_height, RValue::Real(720));
    const RValue node = MemberGet(root.obj, var_flex_node);
    Builtin("flexpanel_node_style_set_width", {node, RValue::Real(100), RValue::Real(2)});
    const RValue grid = Struct();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) {
            const std::string key = std::to_string(c) + "_" + std::to_string(r);
            RValue cell = RValue::Undefined();
            F_NewQFLArray(cell, nullptr, nullptr, 0, nullptr);
            Builtin("variable_struct_set", {grid, Text(key.c_str()), cell});
        }
    SetMember(root.obj, var__screen_grid, grid);
    SetMember(root.obj, var__addRedrawRect, MethodValue(Ignore, root.obj));
    SetMember(root.obj, var__addFlexUpdate, MethodValue(Ignore, root.obj));
    return root;
}

struct Tree {
    RValue root;
};

Tree& Built()
{
    static Tree tree;
    if (tree.root.Kind() == VALUE_OBJECT)
        return tree;
    tree.root = Root();
    for (int p = 0; p < 25; ++p) {
        const RValue panel = Element(19 * 1.5);
        CallOn(tree.root, "addContent", {panel});
        RValue boxes = RValue::Undefined();
        F_NewQFLArray(boxes, nullptr, nullptr, 0, nullptr);
        for (int b = 0; b < 19; ++b)
            Builtin("array_push", {boxes, Element(1.5)});
        CallOn(panel, "addContent", {boxes});
    }
    CallOn(tree.root, "_calculateLayout");
    CallOn(tree.root, "_updateFlex", {MemberGet(tree.root.obj, var_flex_node)});
    return tree;
}

// The root's size alternates, so every pass is a full layout.
void Resize(const RValue& root, int64_t i)
{
    SetMember(root.obj, var_width, RValue::Real(i % 2 ? 1280 : 1279));
}

void BM_ReadBack_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    int64_t i = 0;
    for (auto _ : state) {
        Resize(root, i++);
        CallOn(root, "_calculateLayout");
        CallOn(root, "_updateFlex", {MemberGet(root.obj, var_flex_node)});
    }
}
BENCHMARK(BM_ReadBack_500)->Unit(benchmark::kMicrosecond);

void BM_LayoutOnly_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    int64_t i = 0;
    for (auto _ : state) {
        Resize(root, i++);
        Builtin("flexpanel_calculate_layout", {MemberGet(root.obj, var_flex_node), MemberGet(root.obj, var_width),
                                               MemberGet(root.obj, var_height), RValue::Real(1)});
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

BENCHMARK_MAIN();
