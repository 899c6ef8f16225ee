// QuiBase: the element's value and user data, the two-way binding of the
// value to a game variable, visibility, activation, focus, the mouse-ignore
// flags and the geometric hover tests.
//
// A binding is {source, variable}; a set writes through at once, the
// parent's update polls the other way (QuiBase_Step.cpp). A transfer that
// finds the source gone drops the binding. Visibility and activation spread
// down the tree and stop at a child already in the new state.
#include "qui/QuiBase.h"

#include "qui/QuiLibrary.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Declares a local that must keep the name frame, because set, bindVariable and setVisible call
// frame.Line on it. The per-child functions and the struct constructor build their frames by hand
// since their names nest a second function and do not fit this pattern.
#define QFL_FRAME(name, position) CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

// GameMaker's noone. bindVariable refuses it as a source, and BindingLive treats a source equal to
// it as gone.
const RValue kNoone = RValue::Real(-4);

RValue False() { return RValue::Bool(false); }
RValue True() { return RValue::Bool(true); }

void Dispatch(CInstance* self, const RValue& event)
{
    CallMember(SelfValue(self), var__dispatchEvent, self, {&event});
}

// The bound source still has the variable.
bool BindingLive(CInstance* self, CInstance* other, const RValue& source, const RValue& variable)
{
    // The noone test comes first, so the instance lookup is skipped for a source that names no
    // instance.
    return !EqualQuiet(source, kNoone) && Truth(Call(fn_variable_instance_exists, self, other, {&source, &variable}));
}

// Clears the binding after reporting it. The element keeps its last value; with the member
// undefined, set stops writing through and the per-step walk stops polling.
void DropBinding(CInstance* self)
{
    Complain(self, str::QuiBase_bindingLost);
    SetM(self, var_binded_variable, RValue::Undefined());
}

}  // namespace

// (source, variable): the binding struct.
RValue& QuiBase_struct15(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___15@bindVariable@anon@23812@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___15", statics);
    // These two fields are what both transfer functions and the per-step poll read back, so their
    // names must stay in step with those readers.
    SetM(self, var_source, Arg(argc, args, 0));
    SetM(self, var_variable, Arg(argc, args, 1));
    return result;
}

namespace quibase {

// ---- Value and user data ----

RValue& get(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(get, 7323);
    result = M(self, var_value);
    return result;
}

// Without a key the whole data; a key before any setData gives undefined
// (there is no data to look in).
RValue& getData(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(getData, 7478);
    const RValue& key = Arg(argc, args, 0);
    const RValue data = M(self, var_data);
    // This hands out the stored struct itself, so a caller that writes into it changes the
    // element's data.
    if (IsUndefined(key)) {
        result = data;
        return result;
    }
    if (data.Kind() != VALUE_OBJECT)
        return Done(result);
    result = Call(fn_variable_struct_get, self, other, {&data, &key});
    return result;
}

RValue& getStyle(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(getStyle, 7651);
    result = M(self, var_style);
    return result;
}

// Stores a new value, writes it to the bound variable, fires the value event and then asks for a
// redraw. An equal value returns before all four, so setting the same value again does not rewrite
// the bound variable.
RValue& set(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(set, 8222);
    const RValue& value = Arg(argc, args, 0);
    if (EqualQuiet(M(self, var_value), value))
        return ReturnSelf(result, self);
    frame.Line(3);
    // The store has to precede the write-through: _updateToBindedVariable takes no argument and
    // fetches the value through get, so the other order would send the old one.
    SetM(self, var_value, value);
    const RValue me = SelfValue(self);
    // If the source turns out to be gone, this call drops the binding, yet the new value stays and
    // the event below still fires.
    if (!IsUndefined(M(self, var_binded_variable)))
        CallMember(me, var__updateToBindedVariable, self);
    Dispatch(self, str::QuiBase_value_update);
    CallMember(me, var_updateMainUiSurface, self);
    return ReturnSelf(result, self);
}

RValue& setData(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setData, 8599);
    // The struct is created on the first write. It is read back from the member below so that both
    // the fresh and the existing case use the stored one.
    if (IsUndefined(M(self, var_data)))
        SetM(self, var_data, NewStruct());
    const RValue data = M(self, var_data);
    Call(fn_variable_struct_set, self, other, {&data, &Arg(argc, args, 0), &Arg(argc, args, 1)});
    return ReturnSelf(result, self);
}

// ---- Binding ----

RValue& bindVariable(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(bindVariable, 23812);
    const RValue& source = Arg(argc, args, 0);
    const RValue& variable = Arg(argc, args, 1);
    // A refused call leaves an earlier binding in place.
    if (EqualQuiet(source, kNoone) || EqualQuiet(variable, str::QuiBase_empty)) {
        frame.Line(9);
        Complain(self, str::QuiBase_wrongVariable);
        return ReturnSelf(result, self);
    }
    // Stored before the variable is looked up, so a variable that does not exist yet gives a
    // warning and the binding stays. If it is still missing at the next transfer, that transfer
    // drops the binding. No value is copied here; the first poll or set does that.
    SetM(self, var_binded_variable, StructLiteral(var____struct___15, QuiBase_struct15, self, other, {&source, &variable}));
    if (!Truth(Call(fn_variable_instance_exists, self, other, {&source, &variable}))) {
        frame.Line(5);
        const RValue pattern = str::QuiBase_variableNotFound;
        Warn(self, Call(fn_string, self, other, {&pattern, &variable}));
    }
    return ReturnSelf(result, self);
}

// Pulls the variable into the element. The binding must be set, which the per-step walk checks
// before calling.
RValue& _updateFromBindedVariable(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_updateFromBindedVariable, 51866);
    const RValue binding = M(self, var_binded_variable);
    const RValue source = Field(binding, var_source), variable = Field(binding, var_variable);
    if (BindingLive(self, other, source, variable)) {
        const RValue value = Call(fn_variable_instance_get, self, other, {&source, &variable});
        // Going through set gives the event and the redraw, and also writes the value back to its
        // source. With a variable of 5 and a value of 3, set stores 5, writes 5 back, and the next
        // poll finds both equal and does nothing.
        CallMember(SelfValue(self), var_set, self, {&value});
    } else {
        DropBinding(self);
    }
    return Done(result);
}

// Pushes the element's value into the variable. set calls it after testing that a binding exists.
RValue& _updateToBindedVariable(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_updateToBindedVariable, 52382);
    const RValue binding = M(self, var_binded_variable);
    const RValue source = Field(binding, var_source), variable = Field(binding, var_variable);
    if (BindingLive(self, other, source, variable)) {
        // Read through the get member rather than from the value field, because the per-step poll
        // compares the variable with get as well; the two must agree or the poll would see a
        // difference every step.
        const RValue value = CallMember(SelfValue(self), var_get, self);
        Call(fn_variable_instance_set, self, other, {&source, &variable, &value});
    } else {
        DropBinding(self);
    }
    return Done(result);
}

// ---- Focus, tooltip, mouse flags ----

RValue& setFocus(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(setFocus, 23473);
    // There is no test for focus already held, so a repeated call fires the event again. The flag
    // is set first, so handlers see the new state.
    SetM(self, var_has_focus, True());
    Dispatch(self, str::QuiBase_focus_set);
    return ReturnSelf(result, self);
}

RValue& removeFocus(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(removeFocus, 61568);
    SetM(self, var_has_focus, False());
    Dispatch(self, str::QuiBase_focus_remove);
    return ReturnSelf(result, self);
}

RValue& setTooltip(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setTooltip, 23653);
    SetM(self, var_tooltip, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// Affects this element alone and defaults to true without an argument; setMouseIgnoreAll is the
// variant that descends.
RValue& setMouseIgnore(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMouseIgnore, 26863);
    SetM(self, var_ignore_mouse, ArgOr(argc, args, 0, True()));
    return ReturnSelf(result, self);
}

// Through the container's content tree, each item given this element's
// ignore_mouse_all.
RValue& setMouseIgnoreAll(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMouseIgnoreAll, 27053);
    const RValue flag = ArgOr(argc, args, 0, True());
    SetM(self, var_ignore_mouse, flag);
    // Both flags must be set before the loop, which reads ignore_mouse_all back from the element
    // for every child. Unlike setVisible, there is no early return for an unchanged flag, so the
    // whole tree is walked.
    SetM(self, var_ignore_mouse_all, flag);
    const RValue list = CallMember(SelfValue(self), var_getContent, self);
    const RValue count = Length(list);
    for (RValue i = Real(0); Less(i, count); i = i + Real(1)) {
        const RValue all = M(self, var_ignore_mouse_all);
        CallMember(At(list, i), var_setMouseIgnoreAll, self, {&all});
    }
    return ReturnSelf(result, self);
}

// ---- Visibility ----

RValue& setVisible(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setVisible, 25281);
    const RValue& visible = Arg(argc, args, 0);
    // An element with switching off ignores the call, and since the descent happens further down,
    // its subtree keeps its state too.
    if (!Truth(M(self, var_visibility_switching)) || EqualQuiet(M(self, var_visible), visible))
        return ReturnSelf(result, self);
    frame.Line(5);
    // Set before the event so that a show or hide handler sees the new state.
    SetM(self, var_visible, visible);
    Dispatch(self, Truth(visible) ? str::QuiBase_show : str::QuiBase_hide);
    const RValue me = SelfValue(self);
    CallMember(me, var__updateScreenGrid, self);
    const RValue content = M(self, var_content);
    // Runs from the last child to the first, so a child that removes itself does not shift those
    // still to come. Three children give indices 2, 1, 0; an empty content starts at -1 and the
    // loop is skipped.
    for (RValue i = Length(content) - Real(1); GreaterEqual(i, Real(0)); i = i - Real(1)) {
        // Read again for each child, so if a handler changes the element's visibility midway, the
        // remaining children get the current state instead of the argument.
        const RValue now = M(self, var_visible);
        CallMember(At(content, i), var_setVisible, self, {&now});
    }
    CallMember(me, var_updateMainUiSurface, self);
    return ReturnSelf(result, self);
}

// Locks or unlocks later setVisible calls; the present visibility is left as it is.
RValue& setVisibilitySwitching(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setVisibilitySwitching, 25966);
    SetM(self, var_visibility_switching, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// hide and show switch the flex display whatever setVisible did: 1 is
// display none, 0 display flex.
RValue& hide(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(hide, 64729);
    const RValue visible = False(), none = Real(1);
    // The flex call goes to whatever setVisible returns. The one here returns the element even
    // when it changes nothing; a replacement has to do the same.
    const RValue made = CallMember(SelfValue(self), var_setVisible, self, {&visible});
    CallMember(made, var_setFlexDisplay, self, {&none});
    return ReturnSelf(result, self);
}

RValue& show(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(show, 64903);
    const RValue visible = True(), flex = Real(0);
    const RValue made = CallMember(SelfValue(self), var_setVisible, self, {&visible});
    CallMember(made, var_setFlexDisplay, self, {&flex});
    return ReturnSelf(result, self);
}

// ---- Activation ----

// activate's per-child function.
RValue& anon_61857(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@61857@activate@anon@61727@QuiBase@QuiBase");
    CallMember(Arg(argc, args, 0), var_activate, self);
    return Done(result);
}

// Clears the flag, then activates the children. Because the descent stops at an active child, a
// deactivated grandchild below it stays off.
RValue& activate(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(activate, 61727);
    if (Truth(M(self, var_deactivated))) {
        SetM(self, var_deactivated, False());
        const RValue content = M(self, var_content);
        if (IsArray(content)) {
            const RValue each = MethodValue(anon_61857, Self(self));
            Call(fn_array_foreach, self, other, {&content, &each});
        }
        CallMember(SelfValue(self), var_updateMainUiSurface, self);
    }
    return ReturnSelf(result, self);
}

// deactivate's per-child function.
RValue& anon_62149(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@62149@deactivate@anon@62019@QuiBase@QuiBase");
    CallMember(Arg(argc, args, 0), var_deactivate, self);
    return Done(result);
}

// Mirror of activate. A child that was already off is not marked in a special way, so a later
// activate of this element switches it on along with the others.
RValue& deactivate(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(deactivate, 62019);
    if (!Truth(M(self, var_deactivated))) {
        SetM(self, var_deactivated, True());
        const RValue content = M(self, var_content);
        // Content that is not an array is skipped, leaving the flag and the redraw as the whole
        // effect.
        if (IsArray(content)) {
            const RValue each = MethodValue(anon_62149, Self(self));
            Call(fn_array_foreach, self, other, {&content, &each});
        }
        CallMember(SelfValue(self), var_updateMainUiSurface, self);
    }
    return ReturnSelf(result, self);
}

// ---- Hover tests ----

RValue& isMouseHovered(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isMouseHovered, 63312);
    // A stored flag, not a measurement; isMouseHoveredExc is the one that computes from the
    // pointer position.
    result = M(self, var_is_mouse_hovered);
    return result;
}

// The pointer of device 0 inside the element's own box, edges inclusive.
RValue& isMouseHoveredExc(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(isMouseHoveredExc, 63493);
    if (!Truth(M(self, var_visible))) {
        result = False();
        return result;
    }
    const RValue device = Real(0);
    const RValue mx = Call(fn_device_mouse_x_to_gui, self, other, {&device});
    const RValue my = Call(fn_device_mouse_y_to_gui, self, other, {&device});
    const RValue x = M(self, var_x), y = M(self, var_y);
    // One is subtracted because the rectangle test includes its edges. With x 10 and width 100,
    // right is 109, giving the 100 columns 10 to 109; without it, neighbouring elements would
    // share a column.
    const RValue right = x + M(self, var_width) - Real(1), bottom = y + M(self, var_height) - Real(1);
    result = Call(fn_point_in_rectangle, self, other, {&mx, &my, &x, &y, &right, &bottom});
    return result;
}

// True when the pointer is inside this element's box and that of each ancestor below the root,
// which rules out a part of the element lying outside an ancestor.
RValue& isMouseHoveredParents(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isMouseHoveredParents, 63966);
    const RValue parent = M(self, var_parent);
    // The element without a parent ends the recursion with true, its own box and visibility
    // untested.
    if (IsUndefined(parent)) {
        result = True();
        return result;
    }
    if (Truth(CallMember(SelfValue(self), var_isMouseHoveredExc, self))) {
        result = CallMember(parent, var_isMouseHoveredParents, self);
        return result;
    }
    result = False();
    return result;
}

// True when this element or a descendant is flagged as hovered. A hidden element answers false for
// its whole subtree, whatever flags are still set inside it.
RValue& isMouseHoveredChilds(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isMouseHoveredChilds, 64264);
    if (!Truth(M(self, var_visible))) {
        result = False();
        return result;
    }
    const RValue content = M(self, var_content);
    const RValue count = Length(content);
    for (RValue i = Real(0); Less(i, count); i = i + Real(1))
        if (Truth(CallMember(At(content, i), var_isMouseHoveredChilds, self))) {
            result = True();
            return result;
        }
    // Reached when no child answered true. It relies on the stored hover flag, not on the box, so
    // the result is as recent as that flag.
    result = RValue::Bool(Truth(CallMember(SelfValue(self), var_isMouseHovered, self)));
    return result;
}

}  // namespace quibase

}  // namespace qfl
