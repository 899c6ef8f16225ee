// QuiPanel: the framed surface (the style's panel sprite under its border
// sprite), optionally resized by the mouse through an invisible 8 x 8 handle
// in its bottom-right corner. Tabs and windows derive from it.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include <utility>

namespace qfl {

using namespace qui;

namespace {

// Shared by all panels: it holds setAllowResize and _initResizer, which the constructor puts there
// when InheritEnter asks for it.
ZRObjectBase* s_statics = nullptr;

// Builds the script name by pasting the argument in as text, and declares a local called frame, so
// it can stand once in a scope.
#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiPanel@QuiPanel")

void SetCursor(CInstance* self, double cursor)
{
    // The number is a GameMaker cursor constant and applies to the whole window, so whoever
    // changes it has to put it back; onResizerLeave does that for onResizerEnter.
    const RValue c = Real(cursor);
    Call(fn_window_set_cursor, self, nullptr, {&c});
}

}  // namespace

// The resize handle's parameters: an invisible 8 x 8 box in the bottom-right corner.
RValue& QuiPanel_struct26(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___26@_initResizer@QuiPanel@QuiPanel");
    static ZRObjectBase* statics = nullptr;
    // Zero distances to the right and bottom edges pin the box to the corner. Alpha 0 hides it,
    // yet it keeps its 8 x 8 area for the mouse.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiPanel_struct26), "___struct___26", statics,
                       {{&var_r, Real(0)},
                        {&var_b, Real(0)},
                        {&var_w, Real(8)},
                        {&var_h, Real(8)},
                        {&var_color, Real(255)},
                        {&var_alpha, Real(0)}});
}

namespace quipanel {

// The handle's listeners; each gets the handle.

// The panel's corner follows the handle's far corner: the requested left
// and top edges plus the handle's own size, held at the minimum size.
RValue& onResizerDragging(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_dragging);
    const RValue handle = Arg(argc, args, 0), data = Arg(argc, args, 1);
    const RValue key = str::QuiPanel_panel;
    // The panel comes from the handle's data, stored there by _initResizer, since the listeners
    // are bound to no instance.
    const RValue panel = CallMember(handle, var_getData, self, {&key});
    // With the panel at x 100 and the handle dragged to 292, the width becomes 292 + 8 - 100 =
    // 200. If min_width is 250, the max below gives 250 instead.
    const RValue wanted = Field(data, var_new_x) + Field(handle, var_width) - Field(panel, var_x);
    const RValue tall = Field(data, var_new_y) + Field(handle, var_height) - Field(panel, var_y);
    const RValue minWidth = Field(panel, var_min_width), minHeight = Field(panel, var_min_height);
    const RValue w = Call(fn_max, self, other, {&wanted, &minWidth});
    const RValue h = Call(fn_max, self, other, {&tall, &minHeight});
    CallMember(panel, var_setSize, self, {&w, &h});
    return Done(result);
}

RValue& onResizerEnter(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(anon_mouse_enter);
    SetCursor(self, -8);  // the north-west to south-east size cursor
    return Done(result);
}

RValue& onResizerLeave(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(anon_mouse_leave);
    // 0 is cr_default, the normal cursor.
    SetCursor(self, 0);
    return Done(result);
}

RValue& setAllowResize(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setAllowResize);
    const RValue& allow = Arg(argc, args, 0);
    // The flag has to be stored before _initResizer is called, because that method reads it and
    // does nothing while it is false.
    SetM(self, var_allow_resize, allow);
    if (Truth(allow)) {
        // Allowing twice is harmless: _initResizer returns early when a handle exists.
        CallMember(SelfValue(self), var__initResizer, self);
    } else if (!IsUndefined(M(self, var_resizer))) {
        CallMember(M(self, var_resizer), var_destroy, self);
        // Clearing the field matters as much as destroying the handle: with the old reference left
        // in place, _initResizer would take it for a live handle and never build a new one.
        SetM(self, var_resizer, RValue::Undefined());
    }
    return ReturnSelf(result, self);
}

// At most one handle; added with the base's own addContent, so that a
// subclass that sends its content to an inner container keeps the handle
// on itself.
RValue& _initResizer(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_initResizer);
    if (!IsUndefined(M(self, var_resizer)) || !Truth(M(self, var_allow_resize)))
        return Done(result);
    const RValue params = StructLiteral(var____struct___26, QuiPanel_struct26, self, other, {});
    const RValue box = New(Global(var_QuiBox), self, other, {&params});
    // What setPositionAbsolute returns is kept as the handle, and the code below configures that
    // value.
    SetM(self, var_resizer, CallMember(box, var_setPositionAbsolute, self));
    const RValue handle = M(self, var_resizer);
    SetField(handle, var_can_drag, RValue::Bool(true));
    // A back reference to the panel under the key that onResizerDragging reads.
    const RValue key = str::QuiPanel_panel, me = SelfValue(self);
    CallMember(handle, var_setData, self, {&key, &me});
    // The three pairs must have one common type for this list to compile, so a further listener
    // needs the same signature as these.
    for (const auto& [event, handler] : {std::pair{&str::QuiPanel_dragging, &onResizerDragging},
                                         std::pair{&str::QuiPanel_mouse_enter, &onResizerEnter},
                                         std::pair{&str::QuiPanel_mouse_leave, &onResizerLeave}}) {
        const RValue method = MethodValue(handler, nullptr);
        CallMember(handle, var_addEvent, self, {event, &method});
    }
    CallMember(me, var_addContentOriginal, self, {&handle});
    return Done(result);
}

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    // The handle is built at the create event rather than in the constructor. If
    // setAllowResize(true) came earlier, the handle already exists and this call changes nothing;
    // if resizing is off, it returns at once.
    CallMember(Arg(argc, args, 0), var__initResizer, self);
    return Done(result);
}

RValue& draw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue sprite = Field(style, var_sprite_panel);
    // A style without a panel sprite leaves the surface undrawn, and the border is still drawn.
    if (!IsUndefined(sprite)) {
        RValue colour = Field(style, var_color_primary);
        // Darkens a local copy, so the style, which other elements may share, keeps its colour.
        // The border colour is not darkened.
        if (Truth(M(self, var_deactivated)))
            colour = Darken(self, colour);
        DrawStyleSprite(self, sprite, colour);
    }
    // Drawn after the panel sprite so that the frame lies on top of it.
    DrawStyleSprite(self, Field(style, var_sprite_panel_border), Field(style, var_color_border));
    return Done(result);
}

}  // namespace quipanel

RValue& QuiPanel(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiPanel");
    RValue params = ParamsOf(argc, args);
    // The base constructor receives the same parameters, so one struct can carry both its settings
    // and the panel's own.
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiPanel", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setAllowResize, MethodValue(quipanel::setAllowResize, nullptr));
        SetMember(s_statics, var__initResizer, MethodValue(quipanel::_initResizer, nullptr));
    }
    frame.Line(2);
    SetM(self, var_allow_resize, ParamOr(params, var_allow_resize, RValue::Bool(false)));
    // Undefined means that there is no handle; both _initResizer and setAllowResize test for it,
    // so it has to be set before either runs.
    SetM(self, var_resizer, RValue::Undefined());
    // Unlike the methods in the statics, draw is stored on each instance and bound to it, so a
    // derived constructor can replace it by setting its own afterwards.
    SetM(self, var_draw, MethodValue(quipanel::draw, Self(self)));
    On(self, str::QuiPanel_create, quipanel::onCreate);
    return result;
}

RValue& QuiPanel_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiPanel");
    SetGlobal(var_QuiPanel, MethodValue(QuiPanel, nullptr, true));
    return result;
}

}  // namespace qfl
