// QuiBase: construction and members, the bound functions, initialisation,
// events and the requests to the root controller. The layout setters are
// in QuiBase_Layout.cpp, the content tree, depth and names in
// QuiBase_Tree.cpp, the read-back, regions, grid and styles in
// QuiBase_Region.cpp, values, binding, visibility, focus and hover in
// QuiBase_State.cpp, the per-step walk, drawing and text cuts in
// QuiBase_Step.cpp, the debug drawing in QuiBase_Debug.cpp.
//
// Methods call each other through the element's members (self.name(...)),
// so a derived constructor that replaces a member changes what the others
// call. Every store into the element or a global passes the write barrier.
#include "qui/QuiBase.h"

#include "qui/QuiLibrary.h"
#include "qui/Qui_Internal.h"

#include "Files/Code/Code_Struct.h"

namespace qfl {

using namespace qui;

namespace {

// The two arguments are pasted into one string literal, so they must be the plain method name and
// its number. The macro declares a local named frame, which the later frame.Line calls in the same
// method rely on.
#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

// One object for all elements. The constructor hands it to ConstructorEnter and fills it only in
// the branch where that call returns true, so the method table is built once and not per element.
ZRObjectBase* s_statics = nullptr;

// The mark for an unset position or size. _initElement compares against it to set the auto flags,
// so a caller who passes -1 as x or width gets the same result as one who passes nothing.
const RValue kNone = RValue::Real(-1);

RValue False() { return RValue::Bool(false); }
RValue True() { return RValue::Bool(true); }

// A global counter made when missing (every construction checks).
void EnsureCounter(CInstance* self, CInstance* other, const RValue& name)
{
    // An existing counter is left as it is, so counting goes on from one construction to the next.
    // The constructor reads the globals right after this and needs them to exist by then.
    if (!Truth(Call(fn_variable_global_exists, self, other, {&name}))) {
        const RValue zero = Real(0);
        Call(fn_variable_global_set, self, other, {&name, &zero});
    }
}

// params.<key> ?? fallback, read by the key's hash.
RValue Key(CInstance* self, CInstance* other, const RValue& params, const NameSlot& key, const RValue& fallback)
{
    const RValue hash = Real(key.id);
    // Only a nullish value gives way to the fallback; zero and false are kept. With fallback -1, a
    // struct holding x = 0 gives 0, while a struct without x gives -1.
    RValue v = Call(fn_struct_get_from_hash, self, other, {&params, &hash});
    return IsNullish(v) ? fallback : v;
}

}  // namespace

namespace qui {

void Warn(CInstance* self, const RValue& text)
{
    // The script takes pointers to writable values, so the const text is copied into a local
    // first. Its result goes into a second local and is dropped.
    RValue line = text, ignored = RValue::Undefined();
    RValue* args[] = {&line};
    _quiPrintWarning(self, nullptr, ignored, 1, args);
}

void Complain(CInstance* self, const RValue& text)
{
    RValue line = text, ignored = RValue::Undefined();
    RValue* args[] = {&line};
    _quiPrintError(self, nullptr, ignored, 1, args);
}

}  // namespace qui

// ---- Struct literals ----

RValue& QuiBase_struct8(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // Builds the element's render_region_offset with all four sides at zero. The constructor runs
    // it anew for each element, so changing one element's offsets leaves the others alone.
    CScriptFrame frame("qfl_Script____struct___8@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___8", statics);
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Real(0));
    return result;
}

// (name, data): the creation struct of the element's flex node.
RValue& QuiBase_struct9(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___9@QuiBase@QuiBase");
    // Static, so this literal's statics pointer outlives the call and the next construction finds
    // it again. Each literal function has its own.
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___9", statics);
    SetM(self, var_name, Arg(argc, args, 0));
    SetM(self, var_data, Arg(argc, args, 1));
    return result;
}

namespace {

// Fills a fresh region from 0 to 10000 on both axes. These are only starting values, which stand
// until the layout read-back writes real corners.
void ViewRegion(CInstance* self)
{
    SetM(self, var_x1, Real(0));
    SetM(self, var_y1, Real(0));
    SetM(self, var_x2, Real(10000));
    SetM(self, var_y2, Real(10000));
    // The read-back writes all four of each region: one cache line.
    const int32_t corners[] = {var_x1.id, var_y1.id, var_x2.id, var_y2.id};
    Self(self)->GatherSlots(corners, 4);
}

}  // namespace

// The current and the previous region come from two separate literals, so an element holds two
// distinct structs and writing corners into one does not change the other.
RValue& QuiBase_struct11(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___11@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___11", statics);
    ViewRegion(self);
    return result;
}

RValue& QuiBase_struct12(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___12@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___12", statics);
    ViewRegion(self);
    return result;
}

// ---- Constructor ----

// The members the per-step walk (the first eight) and the hover test (from
// visible to height) read of every element on every step, moved side by
// side: the walk then reads two cache lines of them and the hover test
// three, where apart they took about seven and four. The layout read-back
// reads those from is_visible_in_region to parent and the rest after
// depth_array: 26 slots, seven lines.
namespace {
void GatherHotMembers(CInstance* self)
{
    // The order of this list is the order in memory, so it carries the grouping described above.
    // The walk's eight end with visible, which the hover test also starts from; a member put in
    // the middle pushes the later ones towards another cache line.
    const int32_t ids[] = {var_is_destroyed.id, var_is_visible_in_region.id, var_deactivated.id,
                           var_binded_variable.id, var_need_to_update_content.id, var_step.id, var_content.id,
                           var_visible.id, var_ignore_mouse.id, var_x.id, var_y.id, var_width.id, var_height.id,
                           var_parent.id, var_depth_array.id, var_start_x.id, var_start_y.id, var_prev_x.id,
                           var_prev_y.id, var_prev_w.id, var_prev_h.id, var_view_region.id, var_prev_view_region.id,
                           var_main_ui.id, var__grid_location.id, var_event_listeners.id};
    // The count is taken from the array itself, 26 entries now, so adding or removing an id needs
    // no second edit here.
    Self(self)->GatherSlots(ids, int32_t(sizeof ids / sizeof ids[0]));
}
}  // namespace

// Works in a fixed order: shared methods on first use, counters and id, a default for every
// member, the flex node, then the values from params over the defaults, and last the hooks and
// bound functions. It does not call _initElement, so the auto flags and is_initialized are still
// false when it returns, and a derived constructor can change sizes before they are evaluated.
RValue& QuiBase(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiBase");
    if (ConstructorEnter(self, "QuiBase", s_statics)) {
// The method list is included with three macros defined, and here only QFL_STATIC produces code:
// one store into the statics object per entry. The methods are stored with no bound element, so a
// single value serves all elements.
#define QFL_STATIC(name, position) SetMember(s_statics, var_##name, MethodValue(quibase::name, nullptr));
// Defined as empty so that these entries of the list vanish here; the bound functions are stored
// on each element further down instead.
#define QFL_BOUND(member, function)
#define QFL_NESTED(function, name)
#include "qui/QuiBase_Methods.inc"
#undef QFL_STATIC
#undef QFL_BOUND
#undef QFL_NESTED
        Struct_SetClassName(s_statics, "QuiBase");
    }
    RValue params = Arg(argc, args, 0);
    // No argument counts as an empty struct, so every key falls back to its default. Any other
    // value that is not a struct is reported further down.
    if (IsUndefined(params))
        params = NewStruct();
    frame.Line(3);
    EnsureCounter(self, other, str::QuiBase_qui_element_count);
    EnsureCounter(self, other, str::QuiBase_qui_id_count);
    EnsureCounter(self, other, str::QuiBase_qui_max_z);
    SetGlobal(var_qui_element_count, Global(var_qui_element_count) + Real(1));
    // The id is taken before the counter is raised: from a counter just made at 0, the first
    // element gets 0 and the second gets 1.
    SetM(self, var_element_id, Global(var_qui_id_count));
    SetGlobal(var_qui_id_count, Global(var_qui_id_count) + Real(1));

    frame.Line(12);
    const RValue me = SelfValue(self);
    SetM(self, var_name, str::QuiBase_empty);
    SetM(self, var_value, RValue::Undefined());
    SetM(self, var_data, RValue::Undefined());
    SetM(self, var_style, RValue::Undefined());
    SetM(self, var_style_overrides, NewStruct());
    for (const NameSlot* slot : {&var_x, &var_y, &var_r, &var_b})
        SetM(self, *slot, kNone);
    SetM(self, var_z, Real(0));
    for (const NameSlot* slot : {&var_start_x, &var_start_y, &var_prev_x, &var_prev_y, &var_width, &var_height,
                                 &var_prev_w, &var_prev_h, &var_min_width, &var_min_height, &var_max_width,
                                 &var_max_height})
        SetM(self, *slot, kNone);
    for (const NameSlot* slot : {&var_auto_x, &var_auto_y, &var_auto_width, &var_auto_height})
        SetM(self, *slot, False());
    SetM(self, var_parent, RValue::Undefined());
    SetM(self, var_content, NewArray());
    SetM(self, var_delayed_content, NewArray());
    // An element is its own container at first, so getContent returns its own content array.
    // Pointing container at another element redirects getContent to that element's array.
    SetM(self, var_container, me);
    SetM(self, var_container_original, me);
    SetM(self, var_deactivated, False());
    SetM(self, var_visible, True());
    SetM(self, var_visibility_switching, True());
    SetM(self, var_has_focus, False());
    SetM(self, var_inside_parent, Real(2));
    SetM(self, var_ignore_mouse, False());
    SetM(self, var_ignore_mouse_all, RValue::Undefined());
    SetM(self, var_render_content_enabled, True());
    SetM(self, var_need_to_update_content, False());
    SetM(self, var_main_ui, RValue::Undefined());
    SetM(self, var_tooltip, str::QuiBase_empty);
    SetM(self, var_binded_variable, RValue::Undefined());
    for (const NameSlot* slot : {&var_is_pressed, &var_is_mouse_hovered, &var_is_adding, &var_is_custom_style_setted,
                                 &var_is_destroyed, &var_is_initialized, &var_draw_content_in_cutted_region})
        SetM(self, *slot, False());
    SetM(self, var_render_region_offset, StructLiteral(var____struct___8, QuiBase_struct8, self, other, {}));

    frame.Line(84);
    const RValue nodeName = M(self, var_name);
    // A new struct for every node, because the element is stored in it below; a shared one would
    // lead all nodes back to the last element made.
    const RValue nodeData = NewStruct();
    const RValue creation = StructLiteral(var____struct___9, QuiBase_struct9, self, other, {&nodeName, &nodeData});
    SetM(self, var_flex_node, Call(fn_flexpanel_create_node, self, other, {&creation}));
    const RValue node = M(self, var_flex_node);
    const RValue data = Call(fn_flexpanel_node_get_data, self, other, {&node});
    // Gives the node a way back to its element, so code that holds only the node can find it. The
    // store is skipped when the node's data is not an object.
    if (data.Kind() == VALUE_OBJECT && data.obj)
        SetMember(data.obj, var_element, me);

    frame.Line(88);
    SetM(self, var__grid_location, NewArray());
    for (const NameSlot* slot : {&var_grid_previous_x1, &var_grid_previous_y1, &var_grid_previous_x2,
                                 &var_grid_previous_y2})
        SetM(self, *slot, kNone);
    SetM(self, var_view_region, StructLiteral(var____struct___11, QuiBase_struct11, self, other, {}));
    SetM(self, var_prev_view_region, StructLiteral(var____struct___12, QuiBase_struct12, self, other, {}));
    SetM(self, var_is_visible_in_region, False());
    SetM(self, var_nesting_level, Real(0));
    SetM(self, var_depth_array, NewArray());
    SetM(self, var_can_drag, False());
    SetM(self, var_is_dragging, False());
    SetM(self, var_drag_offset_x, Real(0));
    SetM(self, var_drag_offset_y, Real(0));

    frame.Line(108);
    // This must follow the defaults, since it overwrites them. A missing maximum becomes 10000
    // here, while the other missing numbers stay at -1.
    if (Truth(Call(fn_is_struct, self, other, {&params}))) {
        const RValue big = Real(10000);
        SetM(self, var_x, Key(self, other, params, var_x, kNone));
        SetM(self, var_y, Key(self, other, params, var_y, kNone));
        SetM(self, var_r, Key(self, other, params, var_r, kNone));
        SetM(self, var_b, Key(self, other, params, var_b, kNone));
        SetM(self, var_min_width, Key(self, other, params, var_min_width, kNone));
        SetM(self, var_min_height, Key(self, other, params, var_min_height, kNone));
        SetM(self, var_max_width, Key(self, other, params, var_max_width, big));
        SetM(self, var_max_height, Key(self, other, params, var_max_height, big));
        // "w" and "h" are read only when the long key gives nothing.
        RValue width = Key(self, other, params, var_width, RValue::Undefined());
        // A struct with only w = 200 gives 200; one with width = 0 and w = 200 gives 0, because
        // zero is not nullish; one with neither gives -1, which _initElement later turns into
        // auto_width.
        SetM(self, var_width, IsNullish(width) ? Key(self, other, params, var_w, kNone) : width);
        RValue height = Key(self, other, params, var_height, RValue::Undefined());
        SetM(self, var_height, IsNullish(height) ? Key(self, other, params, var_h, kNone) : height);
        SetM(self, var_name, Key(self, other, params, var_name, str::QuiBase_empty));
    } else {
        // Construction goes on after the error: the message names the type that was passed, and
        // the element keeps the defaults set above.
        frame.Line(121);
        const RValue format = str::QuiBase_notAStruct;
        const RValue kind = Call(fn_typeof, self, other, {&params});
        RValue text = Call(fn_string, self, other, {&format, &kind});
        RValue scratch = RValue::Undefined();
        RValue* printArgs[] = {&text};
        _quiPrintError(self, other, scratch, 1, printArgs);
    }

    frame.Line(124);
    SetM(self, var_step, RValue::Undefined());
    SetM(self, var_preDraw, RValue::Undefined());
    SetM(self, var_draw, RValue::Undefined());
    SetM(self, var_event_listeners, NewStruct());

    frame.Line(130);
    // These are stored on the element and bound to it, unlike the shared methods, so they act on
    // this element even when the function value is passed around and called from elsewhere.
    SetM(self, var_getContainer, MethodValue(quibase::anon_7993, Self(self)));
    SetM(self, var_getContent, MethodValue(quibase::anon_8088, Self(self)));
    SetM(self, var__compareDepthArrays, MethodValue(quibase::_compareDepthArrays, Self(self)));
    SetM(self, var_addContent, MethodValue(quibase::anon_54021, Self(self)));
    // Keeps a second method value for the base addContent. It has to be made here, before a
    // derived constructor can replace addContent, so that the replacement can still reach the base
    // behaviour.
    const RValue add = M(self, var_addContent);
    SetM(self, var_addContentOriginal, Call(fn_method, self, other, {&me, &add}));
    SetM(self, var_destroyContent, MethodValue(quibase::anon_65089, Self(self)));
    SetM(self, var_destroy, MethodValue(quibase::anon_65698, Self(self)));
    // Comes last, when every member in the list has been stored by the lines above.
    GatherHotMembers(self);
    return result;
}

RValue& QuiBase_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiBase");
    // Code that finds the constructor through this global needs the script to have run first.
    SetGlobal(var_QuiBase, MethodValue(QuiBase, nullptr, true));
    return result;
}

namespace quibase {

// ---- Bound to each element ----

RValue& anon_7993(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@7993@QuiBase@QuiBase");
    result = M(self, var_container);
    return result;
}

RValue& anon_8088(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@8088@QuiBase@QuiBase");
    // Asks through the member and does not read container directly, so a replaced getContainer
    // takes effect here as well.
    const RValue container = CallMember(SelfValue(self), var_getContainer, self);
    // A container that is not an object gives undefined rather than an empty array, so callers
    // have to allow for that.
    result = container.Kind() == VALUE_OBJECT ? MemberGet(container.obj, var_content) : RValue::Undefined();
    return result;
}

// ---- Initialisation ----

RValue& _initElement(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_initElement, 28749);
    // r and b are looked at only when x (y) is unset.
    SetM(self, var_auto_x, RValue::Bool(Equal(M(self, var_x), kNone) && Equal(M(self, var_r), kNone)));
    // With y = -1 and b = 20 the flag is false, because the bottom edge already fixes the
    // position; only with both at -1 is it true.
    SetM(self, var_auto_y, RValue::Bool(Equal(M(self, var_y), kNone) && Equal(M(self, var_b), kNone)));
    SetM(self, var_auto_width, RValue::Bool(Equal(M(self, var_width), kNone)));
    SetM(self, var_auto_height, RValue::Bool(Equal(M(self, var_height), kNone)));
    frame.Line(6);
    // The four flags are in place before the flex node is set up, and is_initialized turns true
    // only once that call has returned.
    CallMember(SelfValue(self), var__initFlexNode, self);
    SetM(self, var_is_initialized, True());
    return Done(result);
}

// ---- Events ----

RValue& addEvent(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(addEvent, 5932);
    const RValue listeners = M(self, var_event_listeners);
    const RValue& name = Arg(argc, args, 0);
    // The array for an event name is made with its first handler, so names nobody listens to have
    // no entry.
    if (IsUndefined(Call(fn_variable_struct_get, self, other, {&listeners, &name}))) {
        const RValue list = NewArray();
        Call(fn_variable_struct_set, self, other, {&listeners, &name, &list});
    }
    frame.Line(5);
    // Read again so that a new and an existing list take the same path. The push does not look for
    // duplicates: a handler added twice is called twice per dispatch.
    const RValue list = Call(fn_variable_struct_get, self, other, {&listeners, &name});
    Call(fn_array_push, self, other, {&list, &Arg(argc, args, 1)});
    return ReturnSelf(result, self);
}

RValue& removeEvent(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(removeEvent, 6532);
    const RValue listeners = M(self, var_event_listeners);
    const RValue& name = Arg(argc, args, 0);
    const RValue list = Call(fn_variable_struct_get, self, other, {&listeners, &name});
    if (IsUndefined(list))
        return ReturnSelf(result, self);
    frame.Line(4);
    // Every match is removed, not just the first: taking A out of A, B, A deletes index 2, keeps 1
    // and deletes 0, leaving B. On an empty list the index starts at -1 and the loop does not run.
    const RValue& handler = Arg(argc, args, 1);
    const RValue zero = Real(0), one = Real(1);
    // From the end, so that a deletion moves only entries already looked at.
    for (RValue i = Call(fn_array_length, self, other, {&list}) - one; GreaterEqual(i, zero); i = i - one)
        if (Equal(Call(fn_array_get, self, other, {&list, &i}), handler))
            Call(fn_array_delete, self, other, {&list, &i, &one});
    return ReturnSelf(result, self);
}

RValue& _dispatchEvent(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_dispatchEvent, 6944);
    const RValue listeners = M(self, var_event_listeners);
    const RValue& name = Arg(argc, args, 0);
    const RValue list = Call(fn_variable_struct_get, self, other, {&listeners, &name});
    // An event without listeners is normal and ends quietly.
    if (IsUndefined(list))
        return Done(result);
    frame.Line(4);
    RValue element = SelfValue(self), data = Arg(argc, args, 1);
    // The length is read before every call: handlers added during the
    // dispatch run in it, and a removal shifts the later ones down.
    for (RValue i = Real(0); Less(i, Call(fn_array_length, self, other, {&list})); i = i + Real(1)) {
        const RValue handler = Call(fn_array_get, self, other, {&list, &i});
        RValue* callArgs[] = {&element, &data};
        // A handler's return value is dropped, so it cannot stop the handlers after it.
        RValue ignored = RValue::Undefined();
        Function_CallValue(self, other, ignored, 2, handler, callArgs);
    }
    return Done(result);
}

// ---- Requests to the root controller ----

RValue& setNeedToUpdateContent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setNeedToUpdateContent, 24963);
    SetM(self, var_need_to_update_content, True());
    const RValue parent = M(self, var_parent);
    // A true argument is passed on at each level, so the mark climbs until an element has no
    // parent: a leaf two levels below the root marks three elements. With false only this element
    // is marked.
    if (Truth(Arg(argc, args, 0)) && !IsUndefined(parent)) {
        const RValue up = True();
        CallMember(parent, var_setNeedToUpdateContent, self, {&up});
    }
    return ReturnSelf(result, self);
}

RValue& updateMainUiFlex(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(updateMainUiFlex, 62888);
    const RValue root = M(self, var_main_ui);
    // An element not yet attached to a root has nowhere to queue the request, so the call does
    // nothing and still returns the element for chaining.
    if (IsUndefined(root))
        return ReturnSelf(result, self);
    frame.Line(3);
    // The parent is queued when the element's siblings move with it.
    const RValue target = Truth(Arg(argc, args, 0)) ? M(self, var_parent) : SelfValue(self);
    // Only hands the target to the root's _addFlexUpdate; no position or size changes in this
    // method itself.
    CallMember(root, var__addFlexUpdate, self, {&target});
    return ReturnSelf(result, self);
}

}  // namespace quibase

}  // namespace qfl
