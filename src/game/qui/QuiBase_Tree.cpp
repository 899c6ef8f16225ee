// QuiBase: the content tree (adding, parked content, tear-down), the depth
// numbering that orders drawing and hit tests, and the element names in the
// root controller's registry.
//
// Attached means main_ui holds the root controller. Content given to an
// element that is not attached is parked in delayed_content and added, with
// its subtree, when the element itself is added: so a parked subtree's
// "create" events fire children first. destroy leaves the element in its
// parent's content; the parent's next update drops it.
#include "qui/QuiBase.h"

#include "qui/QuiLibrary.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

const RValue kNone = RValue::Real(-1);

// Points: the unit of every size written here.
constexpr double kPoints = 1;

RValue Format(CInstance* self, CInstance* other, const RValue& format, std::initializer_list<const RValue*> values)
{
    std::vector<const RValue*> args{&format};
    args.insert(args.end(), values.begin(), values.end());
    RValue out = RValue::Undefined();
    Function_CallByIndex(self, other, out, int(args.size()), fn_string.id, const_cast<RValue**>(args.data()));
    return out;
}

// The minimum size still unset (-1) taken from the style: the style's when
// the size is automatic, else the smaller of the size and the style's.
void ResolveMinimum(const RValue& element, const NameSlot& minimum, const NameSlot& automatic, const NameSlot& size)
{
    if (!Equal(Field(element, minimum), kNone))
        return;
    const RValue style = Field(element, var_style);
    // An element without a style keeps its minimum unset.
    if (style.Kind() != VALUE_OBJECT)
        return;
    const RValue fromStyle = Field(style, minimum);
    if (Truth(Field(element, automatic))) {
        SetField(element, minimum, fromStyle);
        return;
    }
    const RValue own = Field(element, size);
    SetField(element, minimum, Less(fromStyle, own) ? fromStyle : own);
}

// The ratio array's repair: missing values share what the given ones leave
// of 1, whatever its sign; extra values stay and are never read.
void RepairRatios(CInstance* self, CInstance* other, const RValue& ratios, const RValue& elements)
{
    const RValue length = Length(ratios);
    if (Equal(length, elements))
        return;
    const RValue me = SelfValue(self);
    const RValue name = M(self, var_name), className = Call(fn_instanceof, self, other, {&me});
    Warn(self, Format(self, other,
                      str::QuiBase_wrongRatioCount,
                      {&name, &className, &elements, &length}));
    if (!Less(length, elements))
        return;
    RValue sum = Real(0);
    for (RValue i = Real(0); Less(i, length); i = i + Real(1))
        sum = sum + At(ratios, i);
    const RValue fill = Divide(Real(1) - sum, elements - length);
    while (Less(Length(ratios), elements))
        Call(fn_array_push, self, other, {&ratios, &fill});
}

// Steps of one add, with the parent as self.
void AddOne(CInstance* self, CInstance* other, const RValue& element, const RValue& index, const RValue& ratios)
{
    CallMember(element, var__initElement, self);
    if (Truth(Field(element, var_is_adding)))
        return;
    SetField(element, var_is_adding, RValue::Bool(true));

    SetField(element, var_nesting_level, M(self, var_nesting_level) + Real(1));
    SetField(element, var_z, Global(var_qui_max_z));
    SetGlobal(var_qui_max_z, Global(var_qui_max_z) + Real(1));
    const RValue depth = M(self, var_depth_array), own = OneItem(Field(element, var_z));
    SetField(element, var_depth_array, Call(fn_array_concat, self, other, {&depth, &own}));
    SetField(element, var_parent, SelfValue(self));
    SetField(element, var_main_ui, M(self, var_main_ui));
    SetField(element, var_style, M(self, var_style));

    // Any value, false included, passes the mouse block down.
    if (!IsUndefined(M(self, var_ignore_mouse_all))) {
        SetField(element, var_ignore_mouse_all, RValue::Bool(true));
        SetField(element, var_ignore_mouse, RValue::Bool(true));
    }
    if (!Truth(M(self, var_visible)))
        SetField(element, var_visible, RValue::Bool(false));

    ResolveMinimum(element, var_min_width, var_auto_width, var_width);
    ResolveMinimum(element, var_min_height, var_auto_height, var_height);
    const RValue node = Field(element, var_flex_node), points = Real(kPoints);
    const RValue minWidth = Field(element, var_min_width), minHeight = Field(element, var_min_height);
    Call(fn_flexpanel_node_style_set_min_width, self, other, {&node, &minWidth, &points});
    Call(fn_flexpanel_node_style_set_min_height, self, other, {&node, &minHeight, &points});

    const RValue ratioCount = Length(ratios);
    if (Greater(ratioCount, Real(0)) && LessEqual(index + Real(1), ratioCount)) {
        const RValue ratio = At(ratios, index);
        Call(fn_flexpanel_node_style_set_flex, self, other, {&node, &ratio});
        Call(fn_flexpanel_node_style_set_flex_shrink, self, other, {&node, &ratio});
    }
    const RValue parentNode = M(self, var_flex_node);
    const RValue last = Call(fn_flexpanel_node_get_num_children, self, other, {&parentNode});
    Call(fn_flexpanel_node_insert_child, self, other, {&parentNode, &node, &last});

    CallMember(element, var__applyStyles, self);
    CallMember(element, var__registerElementName, self);
    if (!IsArray(M(self, var_content)))
        SetM(self, var_content, NewArray());
    const RValue content = M(self, var_content);
    Call(fn_array_push, self, other, {&content, &element});
    // The parked subtree is attached before this element's "create".
    CallMember(element, var__addDelayedContent, self);
    const RValue create = str::QuiBase_create;
    CallMember(element, var__dispatchEvent, self, {&create});
    SetField(element, var_is_adding, RValue::Bool(false));
}

// The registry of the element's root controller.
RValue Registry(CInstance* self) { return Field(M(self, var_main_ui), var_element_names); }

bool Registered(CInstance* self, CInstance* other, const RValue& name)
{
    const RValue registry = Registry(self);
    return Truth(Call(fn_variable_struct_exists, self, other, {&registry, &name}));
}

}  // namespace

namespace quibase {

// ---- Children ----

RValue& getFirst(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getFirst, 7759);
    const RValue content = M(self, var_content);
    result = Call(fn_array_first, self, other, {&content});
    return result;
}

RValue& getLast(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(getLast, 7881);
    const RValue content = M(self, var_content);
    result = Call(fn_array_last, self, other, {&content});
    return result;
}

RValue& setContainer(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setContainer, 23355);
    SetM(self, var_container, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// addContent: one element, or elements with an optional ratio array last.
RValue& anon_54021(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@54021@QuiBase@QuiBase");
    RValue items = Arg(argc, args, 0);
    if (!IsArray(items))
        items = OneItem(items);
    RValue count = Length(items);

    frame.Line(4);
    if (IsUndefined(M(self, var_main_ui))) {
        if (!IsArray(M(self, var_delayed_content)))
            SetM(self, var_delayed_content, NewArray());
        const RValue parked = M(self, var_delayed_content);
        SetM(self, var_delayed_content, Call(fn_array_concat, self, other, {&parked, &items}));
        return ReturnSelf(result, self);
    }

    frame.Line(12);
    // An empty array has no last item: nothing is added, and nothing is read
    // past its end.
    RValue ratios = RValue::Undefined();
    if (Greater(count, Real(0)))
        ratios = At(items, count - Real(1));
    if (IsArray(ratios)) {
        RepairRatios(self, other, ratios, count - Real(1));
        count = count - Real(1);
    }

    frame.Line(28);
    for (RValue i = Real(0); Less(i, count); i = i + Real(1)) {
        const RValue element = At(items, i);
        // Only the last item holds ratios: an array met earlier (parked by an
        // earlier call) is not an element.
        if (IsArray(element))
            continue;
        AddOne(self, other, element, i, ratios);
    }

    frame.Line(84);
    CallMember(SelfValue(self), var_setNeedToUpdateContent, self);
    CallMember(SelfValue(self), var_updateMainUiFlex, self);
    return ReturnSelf(result, self);
}

RValue& _addDelayedContent(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_addDelayedContent, 30292);
    const RValue parked = M(self, var_delayed_content);
    if (IsArray(parked) && Greater(Length(parked), Real(0))) {
        const RValue container = CallMember(SelfValue(self), var_getContainer, self);
        CallMember(container, var_addContent, self, {&parked});
        SetM(self, var_delayed_content, kNone);
    }
    return Done(result);
}

// ---- Depth ----

namespace {

void OwnDepthArray(CInstance* self, CInstance* other)
{
    const RValue parent = M(self, var_parent), own = OneItem(M(self, var_z));
    if (!IsUndefined(parent)) {
        const RValue above = Field(parent, var_depth_array);
        SetM(self, var_depth_array, Call(fn_array_concat, self, other, {&above, &own}));
    } else {
        SetM(self, var_depth_array, own);
    }
}

}  // namespace

RValue& setDepth(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setDepth, 27497);
    SetM(self, var_z, Arg(argc, args, 0));
    OwnDepthArray(self, other);
    CallMember(SelfValue(self), var_updateMainUiSurface, self);
    frame.Line(9);
    const RValue content = M(self, var_content);
    const RValue n = Length(content);
    // Children keep their z; only the prefix of their depth arrays changes.
    for (RValue i = Real(0); Less(i, n); i = i + Real(1)) {
        const RValue child = At(content, i);
        const RValue mine = M(self, var_depth_array), own = OneItem(Field(child, var_z));
        SetField(child, var_depth_array, Call(fn_array_concat, self, other, {&mine, &own}));
        const RValue z = Field(child, var_z);
        CallMember(child, var_setDepth, self, {&z});
    }
    return ReturnSelf(result, self);
}

RValue& bringToFront(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(bringToFront, 28418);
    SetGlobal(var_qui_max_z, Global(var_qui_max_z) + Real(1));
    const RValue z = Global(var_qui_max_z);
    CallMember(SelfValue(self), var_setDepth, self, {&z});
    return ReturnSelf(result, self);
}

RValue& _recalculateDepthArray(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_recalculateDepthArray, 53351);
    OwnDepthArray(self, other);
    CallMember(SelfValue(self), var_updateMainUiSurface, self);
    const RValue content = M(self, var_content);
    const RValue n = Length(content);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1))
        CallMember(At(content, i), var__recalculateDepthArray, self);
    return ReturnSelf(result, self);
}

// Lexicographic, a prefix first: an ancestor sorts before its subtree.
RValue& _compareDepthArrays(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script__compareDepthArrays@QuiBase@QuiBase");
    const RValue &a = Arg(argc, args, 0), &b = Arg(argc, args, 1);
    const RValue la = Length(a), lb = Length(b);
    const RValue m = Less(lb, la) ? lb : la;
    for (RValue i = Real(0); Less(i, m); i = i + Real(1)) {
        const RValue x = At(a, i), y = At(b, i);
        if (Greater(x, y))
            return result = Real(1);
        if (Less(x, y))
            return result = Real(-1);
    }
    frame.Line(9);
    if (Greater(la, lb))
        return result = Real(1);
    if (Less(la, lb))
        return result = Real(-1);
    return result = Real(0);
}

// ---- Tear-down ----

namespace {

// Destroys the list's items from the last, emptying it.
void DestroyAll(CInstance* self, CInstance* other, const RValue& list)
{
    while (Greater(Length(list), Real(0))) {
        const RValue item = Call(fn_array_pop, self, other, {&list});
        if (IsUndefined(item))
            continue;
        CallMember(item, var_destroy, self);
    }
}

}  // namespace

RValue& anon_65089(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@65089@QuiBase@QuiBase");
    DestroyAll(self, other, CallMember(SelfValue(self), var_getContent, self));
    return Done(result);
}

RValue& _destroyAllNestedElements(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_destroyAllNestedElements, 65420);
    DestroyAll(self, other, M(self, var_content));
    return Done(result);
}

// destroy: the subtree first, then focus, name, grid cells, requests, the
// node, the count, the "destroy" event and the members.
RValue& anon_65698(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@65698@QuiBase@QuiBase");
    if (Truth(M(self, var_is_destroyed)))
        return Done(result);
    SetM(self, var_is_destroyed, RValue::Bool(true));
    const RValue me = SelfValue(self);
    CallMember(me, var__destroyAllNestedElements, self);

    frame.Line(6);
    const RValue root = M(self, var_main_ui);
    // Focus is dropped without "focus_remove".
    if (!IsUndefined(root) && Equal(Field(root, var_element_in_focus), me))
        SetField(root, var_element_in_focus, RValue::Undefined());
    CallMember(me, var__deleteElementName, self);
    CallMember(me, var__cleanupScreenGrid, self);
    const RValue parent = M(self, var_parent), up = RValue::Bool(true);
    if (!IsUndefined(parent))
        CallMember(parent, var_setNeedToUpdateContent, self, {&up});
    CallMember(me, var_updateMainUiFlex, self, {&up});
    CallMember(me, var_updateMainUiSurface, self);

    frame.Line(18);
    const RValue node = M(self, var_flex_node);
    if (!IsUndefined(node)) {
        const RValue none = Real(1), recursive = RValue::Bool(true);
        Call(fn_flexpanel_node_style_set_display, self, other, {&node, &none});
        SetM(self, var_flex_node, Call(fn_flexpanel_delete_node, self, other, {&node, &recursive}));
    }
    // Counted out before "destroy": the root controller's handler sets the
    // counters back to 0, which a later decrement would leave at -1.
    SetGlobal(var_qui_element_count, Global(var_qui_element_count) - Real(1));
    const RValue destroyed = str::QuiBase_destroy;
    CallMember(me, var__dispatchEvent, self, {&destroyed});

    frame.Line(24);
    SetM(self, var_content, kNone);
    SetM(self, var_depth_array, kNone);
    for (const NameSlot* slot : {&var_style_overrides, &var_render_region_offset, &var_view_region,
                                 &var_prev_view_region, &var_binded_variable, &var_data})
        SetM(self, *slot, RValue::Undefined());
    SetM(self, var_event_listeners, NewStruct());
    return Done(result);
}

// ---- Names ----

RValue& setName(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setName, 8855);
    const RValue& name = Arg(argc, args, 0);
    const RValue root = M(self, var_main_ui), key = str::QuiBase_element_names;
    // Outside a tree any name is taken; it is tested when the element joins.
    if (IsUndefined(root) || !Truth(Call(fn_variable_struct_exists, self, other, {&root, &key}))) {
        SetM(self, var_name, name);
        return ReturnSelf(result, self);
    }
    frame.Line(6);
    if (Registered(self, other, name)) {
        Warn(self, Format(self, other, str::QuiBase_nameTaken, {&name}));
        return ReturnSelf(result, self);
    }
    frame.Line(10);
    const RValue me = SelfValue(self);
    CallMember(me, var__deleteElementName, self);
    SetM(self, var_name, name);
    CallMember(me, var__registerElementName, self);
    return ReturnSelf(result, self);
}

RValue& _registerElementName(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_registerElementName, 42529);
    const RValue registry = Registry(self), me = SelfValue(self);
    const RValue name = M(self, var_name), empty = str::QuiBase_empty;
    const bool named = NotEqual(name, empty);
    if (named && !Registered(self, other, name)) {
        Call(fn_variable_struct_set, self, other, {&registry, &name, &me});
        return Done(result);
    }
    frame.Line(5);
    if (named)
        Warn(self, Format(self, other, str::QuiBase_nameTakenRenamed,
                          {&name}));
    // name_<id>_<md5 of name and id>: the id keeps generated names apart.
    const RValue id = M(self, var_element_id);
    const RValue idText = Call(fn_string, self, other, {&id});
    const RValue seed = name + idText;
    const RValue digest = Call(fn_md5_string_utf8, self, other, {&seed});
    const RValue generated = name + str::QuiBase_underscore + idText + str::QuiBase_underscore + digest;
    Call(fn_variable_struct_set, self, other, {&registry, &generated, &me});
    SetM(self, var_name, generated);
    return Done(result);
}

RValue& _deleteElementName(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_deleteElementName, 43218);
    if (IsUndefined(M(self, var_main_ui)))
        return Done(result);
    const RValue name = M(self, var_name);
    if (Registered(self, other, name)) {
        const RValue registry = Registry(self);
        Call(fn_variable_struct_remove, self, other, {&registry, &name});
        return Done(result);
    }
    frame.Line(7);
    const RValue me = SelfValue(self);
    const RValue className = Call(fn_instanceof, self, other, {&me});
    Complain(self, Format(self, other, str::QuiBase_nameNotFound,
                          {&className, &name}));
    return Done(result);
}

}  // namespace quibase

}  // namespace qfl
