// Constructing QuiBase elements (members, parameter keys, counters, flex
// node, bound functions) against making structs with the same members
// through the runtime: the same slots and values, the same nested literals,
// arrays and empty structs, the same seven bound method values, but no node,
// no counters and no parameter reading. A third benchmark times the node
// creation alone (its creation struct included) to show its share.
//
// Each timed batch makes 1000; between batches the nodes are deleted and the
// collector frees the batch, untimed, so every batch starts alike.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "qui/QuiBase.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Link.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qfl;

// The reported time of a benchmark covers a whole batch of this many elements, while its items per
// second count single elements.
constexpr int kBatch = 1000;

// Batches calls this at the start of every benchmark function, so the flag makes the runtime and
// the Qui globals come up once per process.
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
    // The global object has to be in place before QuiBase_GlobalScript runs below, because
    // BM_QuiBase_1000 later reads the constructor out of global.
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    // Static storage keeps the record's address valid after this function returns; both calls
    // below are given a pointer to it.
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    RValue ignored;
    QuiBase_GlobalScript(nullptr, nullptr, ignored, 0, nullptr);
}

// Each call makes a fresh value through the runtime's own creation routines, so two members set
// from two calls do not share one array or struct.
RValue Empty(bool array)
{
    RValue v = RValue::Undefined();
    if (array)
        F_NewQFLArray(v, nullptr, nullptr, 0, nullptr);
    else
        F_NewQFLObject(v, nullptr, nullptr, 0, nullptr);
    return v;
}

// The same members as QuiBase makes, in its order, without the node.
RValue& Plain(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_Plain");
    // One pointer serves all Plain structs, because it keeps its value between calls and starts as
    // null only for the first.
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "Plain", statics);
    ZRObjectBase* me = Self(self);
    RValue meValue;
    meValue.FromObject(me);
    // These values are built once per struct and reused for many members, so a repeated default
    // costs little more than its slot write. Note that none is the number -1 and not undefined.
    const RValue none = RValue::Real(-1), zero = RValue::Real(0), no = RValue::Bool(false),
                 yes = RValue::Bool(true), undefined = RValue::Undefined();
    RValue text;
    Value_InitConstString(&text, "");
    SetMember(me, var_element_id, zero);
    SetMember(me, var_name, text);
    // The loops walk pointers to the name slots in the order written. A loop groups only
    // neighbouring members with the same value, which keeps the member order equal to that of
    // QuiBase; merging loops further apart would change it.
    for (const NameSlot* s : {&var_value, &var_data, &var_style})
        SetMember(me, *s, undefined);
    SetMember(me, var_style_overrides, Empty(false));
    for (const NameSlot* s : {&var_x, &var_y, &var_r, &var_b})
        SetMember(me, *s, none);
    SetMember(me, var_z, zero);
    for (const NameSlot* s : {&var_start_x, &var_start_y, &var_prev_x, &var_prev_y, &var_width, &var_height,
                              &var_prev_w, &var_prev_h, &var_min_width, &var_min_height, &var_max_width,
                              &var_max_height})
        SetMember(me, *s, none);
    for (const NameSlot* s : {&var_auto_x, &var_auto_y, &var_auto_width, &var_auto_height})
        SetMember(me, *s, no);
    SetMember(me, var_parent, undefined);
    SetMember(me, var_content, Empty(true));
    SetMember(me, var_delayed_content, Empty(true));
    // The struct refers to itself here and again through the methods bound to it below, so these
    // are cycles that the collector has to see through when it frees the batch.
    SetMember(me, var_container, meValue);
    SetMember(me, var_container_original, meValue);
    for (const NameSlot* s : {&var_deactivated, &var_has_focus, &var_ignore_mouse, &var_need_to_update_content,
                              &var_is_pressed, &var_is_mouse_hovered, &var_is_adding, &var_is_custom_style_setted,
                              &var_is_destroyed, &var_is_initialized, &var_draw_content_in_cutted_region,
                              &var_is_visible_in_region, &var_can_drag, &var_is_dragging})
        SetMember(me, *s, no);
    for (const NameSlot* s : {&var_visible, &var_visibility_switching, &var_render_content_enabled})
        SetMember(me, *s, yes);
    SetMember(me, var_inside_parent, RValue::Real(2));
    for (const NameSlot* s : {&var_ignore_mouse_all, &var_main_ui, &var_binded_variable, &var_step, &var_preDraw,
                              &var_draw})
        SetMember(me, *s, undefined);
    SetMember(me, var_tooltip, text);
    // The nested literals run the same QuiBase_struct functions that QuiBase uses, so their cost
    // is on both sides of the comparison and drops out of the difference.
    SetMember(me, var_render_region_offset, StructLiteral(var____struct___8, QuiBase_struct8, self, other, {}));
    // The slot is kept but stays undefined: the member count matches QuiBase while the price of
    // the node is left out.
    SetMember(me, var_flex_node, undefined);
    SetMember(me, var__grid_location, Empty(true));
    for (const NameSlot* s : {&var_grid_previous_x1, &var_grid_previous_y1, &var_grid_previous_x2,
                              &var_grid_previous_y2})
        SetMember(me, *s, none);
    SetMember(me, var_view_region, StructLiteral(var____struct___11, QuiBase_struct11, self, other, {}));
    SetMember(me, var_prev_view_region, StructLiteral(var____struct___12, QuiBase_struct12, self, other, {}));
    for (const NameSlot* s : {&var_nesting_level, &var_drag_offset_x, &var_drag_offset_y})
        SetMember(me, *s, zero);
    SetMember(me, var_depth_array, Empty(true));
    SetMember(me, var_event_listeners, Empty(false));
    SetMember(me, var_getContainer, MethodValue(quibase::anon_7993, me));
    SetMember(me, var_getContent, MethodValue(quibase::anon_8088, me));
    SetMember(me, var__compareDepthArrays, MethodValue(quibase::_compareDepthArrays, me));
    SetMember(me, var_addContent, MethodValue(quibase::anon_54021, me));
    // The same function is bound a second time into a method value of its own, as seven values
    // over six functions are needed to match QuiBase.
    SetMember(me, var_addContentOriginal, MethodValue(quibase::anon_54021, me));
    SetMember(me, var_destroyContent, MethodValue(quibase::anon_65089, me));
    SetMember(me, var_destroy, MethodValue(quibase::anon_65698, me));
    return result;
}

// Deletes each collected node with the recursive argument false, then empties the list. With an
// empty list, as BM_PlainStruct_1000 leaves it, the loop does nothing.
void DeleteNodes(std::vector<RValue>& nodes)
{
    int32_t index = -1;
    // The name is looked up once per batch, and the index then serves all the calls in the loop.
    Function_Find("flexpanel_delete_node", &index);
    for (RValue& node : nodes) {
        RValue recursive = RValue::Bool(false), ignored;
        RValue* args[] = {&node, &recursive};
        Function_CallByIndex(nullptr, nullptr, ignored, 2, index, args);
    }
    // Clearing a vector keeps its capacity, so the next timed batch can push its nodes without
    // allocating.
    nodes.clear();
}

// The make argument builds one element and may push at most one node. It gets the list by
// reference and must put its node there, since DeleteNodes knows only the nodes in that list.
template <typename Make>
void Batches(benchmark::State& state, Make make)
{
    SetUp();
    std::vector<RValue> nodes;
    // Room for a full batch is taken before timing starts; with at most one push per make the
    // vector does not grow inside the timed loop.
    nodes.reserve(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            make(nodes);
        // Everything up to ResumeTiming is left out of the result. By then the elements are no
        // longer held by locals of make, so the full collection can free them.
        state.PauseTiming();
        DeleteNodes(nodes);
        GC_CollectFull();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_QuiBase_1000(benchmark::State& state)
{
    Batches(state, [](std::vector<RValue>& nodes) {
        RValue params = Empty(false);
        // The element is dropped when the lambda returns; only its node is kept for deletion. The
        // empty params struct gives the constructor no overrides.
        const RValue element = New(Global(var_QuiBase), nullptr, nullptr, {&params});
        nodes.push_back(MemberGet(element.obj, var_flex_node));
    });
}
BENCHMARK(BM_QuiBase_1000)->Unit(benchmark::kMicrosecond);

void BM_PlainStruct_1000(benchmark::State& state)
{
    const RValue constructor = MethodValue(Plain, nullptr, true);
    // The list stays unused because these structs have no node. The params struct is still made
    // and passed, so its cost matches that in BM_QuiBase_1000.
    Batches(state, [&](std::vector<RValue>&) {
        RValue params = Empty(false);
        benchmark::DoNotOptimize(New(constructor, nullptr, nullptr, {&params}));
    });
}
BENCHMARK(BM_PlainStruct_1000)->Unit(benchmark::kMicrosecond);

void BM_NodeOnly_1000(benchmark::State& state)
{
    Batches(state, [](std::vector<RValue>& nodes) {
        RValue name, data = Empty(false);
        Value_InitConstString(&name, "");
        // The creation struct is built from an empty name and an empty data struct inside the
        // timed part, and the returned node goes to the list for deletion.
        const RValue creation = StructLiteral(var____struct___9, QuiBase_struct9, nullptr, nullptr, {&name, &data});
        nodes.push_back(Call(fn_flexpanel_create_node, nullptr, nullptr, {&creation}));
    });
}
BENCHMARK(BM_NodeOnly_1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
