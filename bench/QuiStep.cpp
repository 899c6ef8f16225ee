// The Qui per-step walk on the real function table.
//
// A 501-element tree under a root-controller double (the root, 25 panels of
// 19 boxes), laid out once, every element in its region, visible and
// active, nothing bound, no hooks and no pending content: the root's update
// with nothing to do, against plain C++ recursive walks that read the same
// three flags (in region, visible, deactivated) and follow the same content
// arrays: one over the elements themselves, one over native nodes.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"

#include "Files/Code/Code_Array.h"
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


void ShowAll(const RValue& element)
{
    SetMember(element.obj, var_is_visible_in_region, RValue::Bool(true));
    const RValue content = MemberGet(element.obj, var_content);
    const int n = int(Builtin("array_length", {content}).AsReal());
    for (int i = 0; i < n; ++i)
        ShowAll(Builtin("array_get", {content, RValue::Real(i)}));
}

void BM_Update_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    ShowAll(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(CallOn(root, "update"));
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

void BM_WalkElements_500(benchmark::State& state)
{
    SetUp();
    const RValue root = Built().root;
    ShowAll(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkElements(root.obj));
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

void BM_WalkNodes_500(benchmark::State& state)
{
    Node root;
    root.content.resize(25);
    for (Node& panel : root.content)
        panel.content.resize(19);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkNodes(root));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WalkNodes_500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
