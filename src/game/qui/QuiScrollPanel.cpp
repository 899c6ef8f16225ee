// QuiScrollPanel: a vertically scrolling viewport. Its children live in an
// inner absolute container whose top the panel moves; the panel clips its
// descendants to its box. The wheel and a content drag move the target
// offset, and the offset follows it with frame-rate independent smoothing.
//
// A drag keeps the target and the mouse y of its press and sets the target
// to the press target plus the mouse's travel: content and mouse move 1:1
// at every step rate. Only the offset is smoothed.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"
#include "utilities/QuesselUsefulFunctions.h"

namespace qfl {

using namespace qui;

namespace {

// Holds the methods shared by the panels; those that replace a general element method are set on
// the panel itself. Input changes scroll_target_offset_y, step clamps it and moves scroll_offset_y
// towards it, and _applyScroll hands that offset to the inner container. Offsets run from 0 at the
// top down to a negative limit.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiScrollPanel@QuiScrollPanel")

// Marks "no drag" in drag_start_y. step compares against it both to start a drag and to continue
// one.
const RValue kIdle = RValue::Real(-1);

// The lowest valid offset: -(inner height - panel height); above 0 when the
// content is shorter, where clamp then gives 0.
RValue Lowest(CInstance* self)
{
    // An inner height of 500 in a panel of 200 gives -300; an inner height of 120 gives 80. The
    // inner container must exist by now, as its height is read.
    return Real(0) - (Field(M(self, var_scroll_container), var_height) - M(self, var_height));
}

RValue ClampTarget(CInstance* self, CInstance* other, const RValue& target)
{
    const RValue low = Lowest(self), zero = Real(0);
    // With a lowest offset of -300, a target of -350 becomes -300 and a target of 20 becomes 0.
    return Call(fn_clamp, self, other, {&target, &low, &zero});
}

RValue Smooth(CInstance* self, const RValue& current, const RValue& target)
{
    // SmoothApproachDelta takes mutable pointers, so the offsets are copied and the caller's
    // values stay as they are. The result is returned, not stored: step writes it back.
    RValue a = current, b = target, smoothness = M(self, var_scroll_smoothness), threshold = Real(0.1);
    RValue* args[] = {&a, &b, &smoothness, &threshold};
    RValue out = RValue::Undefined();
    SmoothApproachDelta(self, nullptr, out, 4, args);
    return out;
}

bool Button(CInstance* self, CInstance* other, const NameSlot& check)
{
    // 1 is GameMaker's left button. The caller picks pressed, held or released through the check
    // it passes.
    const RValue left = Real(1);
    return Truth(Call(check, self, other, {&left}));
}

RValue MouseY(CInstance* self, CInstance* other)
{
    const RValue device = Real(0);
    // Both the press and the later travel are measured in GUI coordinates, so their difference is
    // in the same units as the offset.
    return Call(fn_device_mouse_y_to_gui, self, other, {&device});
}

}  // namespace

// The inner container's parameters: at the origin.
RValue& QuiScrollPanel_struct28(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___28@_initScrollContainer@QuiScrollPanel@QuiScrollPanel");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiScrollPanel_struct28), "___struct___28", statics,
                       {{&var_x, Real(0)}, {&var_y, Real(0)}});
}

namespace quiscrollpanel {

RValue& _initScrollContainer(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_initScrollContainer);
    // Makes the container on first need. The create handler, getContainer and addContent all come
    // through here, so content may be added before the create event, and later calls find the
    // container and do nothing.
    if (IsUndefined(M(self, var_scroll_container))) {
        const RValue origin = StructLiteral(var____struct___28, QuiScrollPanel_struct28, self, other, {});
        SetM(self, var_scroll_container, New(Global(var_QuiAbsoluteContainer), self, other, {&origin}));
        CallMember(SelfValue(self), var_setContainer, self, {&M(self, var_scroll_container)});
    }
    return Done(result);
}

// All the scrolled content goes; the inner container and the offsets stay.
RValue& cleanScrollPanel(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(cleanScrollPanel);
    // If this shortens the content, the next steps clamp the target to the new height and the
    // offset glides back by itself.
    CallMember(SelfValue(self), var_destroyContent, self);
    return Done(result);
}

RValue& _applyScroll(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_applyScroll);
    const RValue left = RValue::Undefined();
    // The offset is 0 or negative in range, so it moves the content up. The x argument is
    // undefined because scrolling has no horizontal position to give.
    CallMember(M(self, var_scroll_container), var_setPosition, self, {&left, &M(self, var_scroll_offset_y)});
    return Done(result);
}

RValue& getContainer(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(getContainer);
    // Ensures the container is there before it is read, so a caller can ask for it on a new panel.
    CallMember(SelfValue(self), var__initScrollContainer, self);
    result = M(self, var_container);
    return result;
}

RValue& addContent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(addContent);
    CallMember(SelfValue(self), var__initScrollContainer, self);
    // Content goes into the inner container, not the panel, so that moving one element scrolls it
    // all. The panel is still what is returned, for chained calls.
    CallMember(M(self, var_scroll_container), var_addContent, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

RValue& step(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(step);
    const RValue me = SelfValue(self);
    // A descendant hovered, not the panel itself: the inner container takes
    // no hover of its own.
    if (Truth(CallMember(me, var_isMouseHoveredExc, self)) &&
        Truth(CallMember(M(self, var_scroll_container), var_isMouseHoveredChilds, self))) {
        // Up counts 1 and down -1, so both in one step cancel out. With a scroll_step of 40, a
        // turn down lowers the target by 40 and the content moves up.
        const double direction = double(Truth(Call(fn_mouse_wheel_up, self, other))) -
                                 double(Truth(Call(fn_mouse_wheel_down, self, other)));
        if (direction != 0) {
            const RValue step = Field(M(self, var_style), var_scroll_step) * Real(direction);
            SetM(self, var_scroll_target_offset_y, M(self, var_scroll_target_offset_y) + step);
        }
        // A drag can start only over the content, but the code that continues and ends it is
        // outside this hover test, so the pointer may leave the panel while dragging.
        if (Equal(M(self, var_drag_start_y), kIdle) && Button(self, other, fn_mouse_check_button_pressed)) {
            SetM(self, var_drag_start_y, MouseY(self, other));
            SetM(self, var_drag_start_target_y, M(self, var_scroll_target_offset_y));
        }
    }
    frame.Line(12);
    if (NotEqual(M(self, var_drag_start_y), kIdle)) {
        const RValue root = M(self, var_main_ui);
        // Another element being dragged, such as a slider inside the panel, holds the target
        // still. The panel's own drag is not ended by this; its press values stay until the button
        // is released.
        const bool otherDrag = !IsUndefined(Field(root, var_element_in_focus)) &&
                               !IsUndefined(Field(root, var_dragging_element));
        if (Button(self, other, fn_mouse_check_button) && !otherDrag) {
            SetM(self, var_drag_y, MouseY(self, other));
            // Counted from the press, not from the last step, so no error builds up. Pressed at
            // 300 with a target of -100, a mouse at 260 gives -100 + (260 - 300) = -140. This also
            // replaces any wheel movement made in the same step.
            SetM(self, var_scroll_target_offset_y,
                 M(self, var_drag_start_target_y) + (M(self, var_drag_y) - M(self, var_drag_start_y)));
        }
        if (Button(self, other, fn_mouse_check_button_released))
            SetM(self, var_drag_start_y, kIdle);
    }
    frame.Line(24);
    // Clamped every step: "content_update" comes before the layout has the
    // new content height, so its clamp may still see the old one.
    SetM(self, var_scroll_target_offset_y, ClampTarget(self, other, M(self, var_scroll_target_offset_y)));
    // Once the offset has reached the target, the container is no longer repositioned, which
    // spares the layout needless work.
    if (NotEqual(M(self, var_scroll_offset_y), M(self, var_scroll_target_offset_y))) {
        SetM(self, var_scroll_offset_y, Smooth(self, M(self, var_scroll_offset_y), M(self, var_scroll_target_offset_y)));
        CallMember(me, var__applyScroll, self);
    }
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue panel = Field(style, var_sprite_panel);
    if (!IsUndefined(panel)) {
        RValue colour = Field(style, var_color_primary);
        if (Truth(M(self, var_deactivated)))
            colour = Darken(self, colour);
        DrawStyleSprite(self, panel, colour);
    }
    // Asked for through getContainer, so the inner container exists even if drawing comes before
    // anything was added. An empty panel gets no scroll bar, just its background and border.
    const RValue inner = CallMember(SelfValue(self), var_getContainer, self);
    if (GreaterEqual(Length(Field(inner, var_content)), Real(1))) {
        frame.Line(10);
        const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
        const RValue barW = Field(style, var_scroll_slider_width), e = M(self, var_scroll_pin_edge_offset);
        // For a panel at x 0, 200 wide, with a bar of 8 and an edge offset of 4, the bar starts at
        // 188 and ends at 196.
        const RValue barX = x + width - barW - e;
        // Content no taller than the panel puts the pin at the top, where
        // Range would divide 0 by 0 at equal heights.
        RValue pinY = e;
        const RValue lowest = Lowest(self);
        if (Less(lowest, Real(0))) {
            // Uses the smoothed offset, not the target, so the pin moves together with the
            // content.
            RValue offset = M(self, var_scroll_offset_y), zero = Real(0), low = lowest, top = e;
            // The pin is a square of the bar's width, so its lowest top edge leaves room for
            // itself and the edge gap. At height 200 the range is 4 to 188; an offset of -150 out
            // of -300 is halfway and puts the pin at 96.
            RValue bottom = height - barW - e;
            RValue* args[] = {&offset, &zero, &low, &top, &bottom};
            Range(self, other, pinY, 5, args);
        }
        const RValue slider = Field(style, var_sprite_scroll_slider);
        if (!IsUndefined(slider))
            DrawStretched(self, slider, barX, y + e, barW, height - Real(2) * e, Field(style, var_color_back));
        const RValue pin = Field(style, var_sprite_scroll_pin), pinBorder = Field(style, var_sprite_scroll_pin_border);
        if (!IsUndefined(pin))
            DrawStretched(self, pin, barX, y + pinY, barW, barW, Field(style, var_color_secondary));
        if (!IsUndefined(pinBorder))
            DrawStretched(self, pinBorder, barX, y + pinY, barW, barW, Field(style, var_color_border));
    }
    DrawStyleSprite(self, Field(style, var_sprite_panel_border), Field(style, var_color_border));
    return Done(result);
}

// ---- Listeners ----

RValue& onCreate(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    const RValue panel = Arg(argc, args, 0);
    // Has to come first: the next lines read the inner container and attach it.
    CallMember(panel, var__initScrollContainer, self);
    const RValue inner = Field(panel, var_scroll_container);
    // The panel's own addContent sends elements into the inner container, so using it here would
    // add that container to itself. The original method attaches it to the panel.
    CallMember(panel, var_addContentOriginal, self, {&inner});
    const RValue node = Field(panel, var_flex_node);
    // A panel as tall as its content would have nothing to scroll, so with automatic height it
    // grows into the space its parent has left.
    if (Truth(Field(panel, var_auto_height))) {
        const RValue grow = Real(1);
        Call(fn_flexpanel_node_style_set_flex, self, other, {&node, &grow});
    }
    const RValue right = Real(2);
    // Reserves the bar and its gap as a right border, 8 + 4 = 12 in the example in draw, so
    // laid-out content stops where the bar begins. Computed once: a different edge offset has to
    // be set before the create event.
    const RValue strip = Field(Field(panel, var_style), var_scroll_slider_width) + Field(panel, var_scroll_pin_edge_offset);
    Call(fn_flexpanel_node_style_set_border, self, other, {&node, &right, &strip});
    return Done(result);
}

RValue& onContentUpdate(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_content_update);
    const RValue panel = Arg(argc, args, 0);
    // The panel comes as an event argument, and the clamp must use its members, not those of self,
    // hence the cast. The argument has to hold an object.
    CInstance* p = reinterpret_cast<CInstance*>(panel.obj);
    SetM(p, var_scroll_target_offset_y, ClampTarget(p, other, M(p, var_scroll_target_offset_y)));
    // Places the container at the current offset, without smoothing; if the clamp changed the
    // target, step does the gliding.
    CallMember(panel, var__applyScroll, self);
    return Done(result);
}

RValue& onDestroy(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_destroy);
    const RValue inner = Field(Arg(argc, args, 0), var_scroll_container);
    // A panel destroyed before its container was made has nothing to pass on.
    if (!IsUndefined(inner))
        CallMember(inner, var_destroy, self);
    return Done(result);
}

}  // namespace quiscrollpanel

RValue& QuiScrollPanel(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiScrollPanel");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiScrollPanel", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var__initScrollContainer, MethodValue(quiscrollpanel::_initScrollContainer, nullptr));
        SetMember(s_statics, var_cleanScrollPanel, MethodValue(quiscrollpanel::cleanScrollPanel, nullptr));
        SetMember(s_statics, var__applyScroll, MethodValue(quiscrollpanel::_applyScroll, nullptr));
    }
    frame.Line(2);
    SetM(self, var_draw_content_in_cutted_region, RValue::Bool(true));
    SetM(self, var_scroll_offset_y, Real(0));
    SetM(self, var_scroll_target_offset_y, Real(0));
    SetM(self, var_drag_start_y, kIdle);
    SetM(self, var_drag_start_target_y, Real(0));
    SetM(self, var_drag_y, kIdle);
    SetM(self, var_scroll_pin_edge_offset, Real(4));
    SetM(self, var_scroll_smoothness, Real(0.02));
    // _initScrollContainer tests for undefined to decide whether to build the container, so the
    // member starts out that way.
    SetM(self, var_scroll_container, RValue::Undefined());
    // These four are set after InheritEnter so that they take the place of the methods of the same
    // name from QuiBase.
    SetM(self, var_getContainer, MethodValue(quiscrollpanel::getContainer, Self(self)));
    SetM(self, var_addContent, MethodValue(quiscrollpanel::addContent, Self(self)));
    SetM(self, var_draw, MethodValue(quiscrollpanel::draw, Self(self)));
    SetM(self, var_step, MethodValue(quiscrollpanel::step, Self(self)));
    On(self, str::QuiScrollPanel_create, quiscrollpanel::onCreate);
    On(self, str::QuiScrollPanel_content_update, quiscrollpanel::onContentUpdate);
    On(self, str::QuiScrollPanel_destroy, quiscrollpanel::onDestroy);
    return result;
}

RValue& QuiScrollPanel_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiScrollPanel");
    SetGlobal(var_QuiScrollPanel, MethodValue(QuiScrollPanel, nullptr, true));
    return result;
}

}  // namespace qfl
