// What the Qui benchmarks share: the runner's tables and the Qui globals
// set up once, value helpers over the function table, and a 500-element
// tree (25 panels of 19 boxes) under a root-controller double, laid out once.
#pragma once

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "qui/QuiBase.h"
#include "qui/QuiLibrary.h"
#include "qui/QuiStyles.h"
#include "qui/QuiTween.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_GC.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quibench {

using namespace qfl;



inline NameSlot Slot(const char* name) { return {name, Variable_Instance_FindOrAdd(name)}; }

inline RValue Builtin(const char* name, std::vector<RValue> args)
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

inline RValue Text(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

inline RValue Struct()
{
    RValue v = RValue::Undefined();
    F_NewQFLObject(v, nullptr, nullptr, 0, nullptr);
    return v;
}

inline RValue CallOn(const RValue& object, const char* member, std::vector<RValue> args = {})
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallValue(reinterpret_cast<CInstance*>(object.obj), nullptr, result, int(pointers.size()),
                       MemberGet(object.obj, Slot(member)), pointers.data());
    return result;
}

inline void SetUp()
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
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    RValue ignored;
    for (auto script : {QuiPrivate_GlobalScript, QuiAdditional_GlobalScript, QuiSettings_GlobalScript,
                        QuiEvents_GlobalScript, QuiBase_GlobalScript, QuiStyles_GlobalScript, QuiTween_GlobalScript})
        script(nullptr, nullptr, ignored, 0, nullptr);
}

inline RValue& Ignore(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    result = RValue::Undefined();
    return result;
}

inline RValue Element(double height)
{
    RValue params = Struct();
    Builtin("variable_struct_set", {params, Text("height"), RValue::Real(height)});
    return New(Global(var_QuiBase), nullptr, nullptr, {&params});
}

// The root double: attached to itself, a 1280 x 720 grid, requests dropped.
inline RValue Root()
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

// Built-in calls recorded once and replayed straight through their
// routines: the fastest plain C++ that makes the same calls. Every call's
// arguments lie end to end in one array, as many as the routine read (a
// short call was padded to the registered count), so the replay builds
// nothing and looks nothing up.
struct Recording {
    struct Call {
        BuiltinRoutine routine;
        int argc;
        size_t first;
    };
    std::vector<Call> calls;
    std::vector<RValue> args;

    void Add(BuiltinRoutine routine, int argc, int registered, const RValue* values)
    {
        calls.push_back({routine, argc, args.size()});
        args.insert(args.end(), values, values + std::max(argc, registered));
    }
    void Replay()
    {
        RValue* values = args.data();
        for (const Call& c : calls) {
            RValue result;
            c.routine(result, nullptr, nullptr, c.argc, values + c.first);
        }
    }
};

// The calls of one full redraw, as a benchmark's wrappers of the drawing
// built-ins record them.
inline Recording& Recorded()
{
    static Recording calls;
    return calls;
}

// A full redraw of the root and its replay, out of line so that an
// instruction count can be taken of one timed pass alone (callgrind
// --toggle-collect).
[[gnu::noinline]] inline void FullRedraw(const RValue& root)
{
    const RValue zero = RValue::Real(0), w = RValue::Real(1920), h = RValue::Real(1080);
    CallOn(root, "_addRedrawRect", {zero, zero, w, h});
    CallOn(root, "render");
    VertexBuilder_Flush();
}

[[gnu::noinline]] inline void ReplayOnce()
{
    Recorded().Replay();
    VertexBuilder_Flush();
}

struct Tree {
    RValue root;
};

inline Tree& Built()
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

}  // namespace quibench
