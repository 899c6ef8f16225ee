// QuiCheckbox: a square box at the top-left (side the smaller of width and
// height), a mark whose colour shows the value, and a label to its right.
// A click flips the value, then plays the click sound.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

// Member table shared by the checkboxes constructed here; setText is the one method this
// constructor adds to it.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiCheckbox@QuiCheckbox")

// height div 2: the integer half, truncated.
RValue HalfDown(const RValue& v)
{
    // A height of 25 gives 12, which keeps the label's centre line on a whole pixel offset.
    return Real(std::trunc(v.AsReal() / 2));
}

}  // namespace

namespace quicheckbox {

// Stores the label only; its width is measured at each draw, so nothing else has to be updated.
RValue& setText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setText);
    SetM(self, var_text, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    // A checkbox 120 wide and 24 high gets a 24 by 24 box, leaving the rest of the width for the
    // label.
    const RValue side = Call(fn_min, self, other, {&width, &height});
    const bool deactivated = Truth(M(self, var_deactivated));
    const RValue box = Field(style, var_sprite_checkbox);
    // The three sprites are optional one by one: a style that lacks box, mark or border simply
    // skips that part.
    if (!IsUndefined(box)) {
        RValue tint = Field(style, var_color_back);
        if (deactivated)
            tint = Darken(self, tint);
        DrawStretched(self, box, x, y, side, side, tint);
    }
    const RValue pin = Field(style, var_sprite_checkbox_pin);
    if (!IsUndefined(pin)) {
        // The mark is drawn for both values, accent colour when true and primary when false, so
        // the colour alone tells them apart.
        RValue tint = Truth(M(self, var_value)) ? Field(style, var_color_accent) : Field(style, var_color_primary);
        // Deactivation is tested first, so a disabled checkbox shows no hover effect.
        if (deactivated)
            tint = Darken(self, tint);
        else if (Truth(CallMember(SelfValue(self), var_isMouseHovered, self)))
            tint = Merge(self, tint, Field(style, var_color_hover), 0.5);
        DrawStretched(self, pin, x, y, side, side, tint);
    }
    frame.Line(20);
    const RValue text = M(self, var_text);
    // An empty label skips the text and its drawing state; the border below is still drawn.
    if (!(text.Kind() == VALUE_STRING && Value_StringText(&text)[0] == 0)) {
        RValue colour = Field(style, var_color_text);
        if (deactivated)
            colour = Darken(self, colour);
        const RValue one = Real(1), zero = Real(0);
        Call(fn_draw_set_colour, self, other, {&colour});
        Call(fn_draw_set_alpha, self, other, {&one});
        Call(fn_draw_set_halign, self, other, {&zero});
        Call(fn_draw_set_valign, self, other, {&one});
        // Must come before string_width, which measures in the current font.
        const RValue font = Field(style, var_font_default);
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        const RValue gap = Field(style, var_gap);
        const RValue textWidth = Call(fn_string_width, self, other, {&text});
        // Width 120, side 24 and gap 6 leave room for 90. A label 130 wide is held to 90, while
        // one of 50 keeps its 50.
        const RValue room = width - side - gap;
        const RValue maxWidth = Call(fn_min, self, other, {&textWidth, &room});
        // In the same example the label starts 30 right of x and its middle lies 12 below y, which
        // matches the middle alignment set above.
        const RValue tx = x + side + gap, ty = y + HalfDown(height);
        CallMember(SelfValue(self), var__drawTruncatedText, self, {&tx, &ty, &text, &maxWidth});
    }
    // Drawn last so that the border covers the edges of box and mark.
    const RValue border = Field(style, var_sprite_checkbox_border);
    if (!IsUndefined(border))
        DrawStretched(self, border, x, y, side, side, Field(style, var_color_border));
    return Done(result);
}

// ---- Handlers ----

RValue& onClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    const RValue element = Arg(argc, args, 0);
    // The value is read and written through the element's get and set and not through the field,
    // so whatever set does besides storing also happens on a click. The value passed to set is a
    // boolean whatever kind was held before.
    const RValue flipped = RValue::Bool(!Truth(CallMember(element, var_get, self)));
    CallMember(element, var_set, self, {&flipped});
    const RValue sound = Field(Field(element, var_style), var_sound_click);
    if (!IsUndefined(sound)) {
        const RValue priority = Real(1), loop = RValue::Bool(false);
        Call(fn_audio_play_sound, self, other, {&sound, &priority, &loop});
    }
    return Done(result);
}

// Requests a redraw because hover changes the mark's tint; the three handlers after it do the same
// for their events.
RValue& onMouseEnter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_enter);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onMouseLeave(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_leave);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onPressed(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_pressed);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onReleased(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_released);
    RedrawOf(self, argc, args);
    return Done(result);
}

}  // namespace quicheckbox

RValue& QuiCheckbox(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiCheckbox");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The table gets setText when InheritEnter returns true; get and set, which onClick uses, are
    // not added here.
    if (InheritEnter(self, other, "QuiCheckbox", s_statics, QuiBase, 1, forwarded))
        SetMember(s_statics, var_setText, MethodValue(quicheckbox::setText, nullptr));
    frame.Line(2);
    // Unchecked unless the parameters say otherwise. The initial value is written straight to the
    // field, without a call to set.
    SetM(self, var_value, ParamOr(params, var_value, RValue::Bool(false)));
    SetM(self, var_text, ParamOr(params, var_text, str::QuiCheckbox_empty));
    // Bound to this instance and assigned after InheritEnter, so the checkbox's own draw is the
    // one that remains.
    SetM(self, var_draw, MethodValue(quicheckbox::draw, Self(self)));
    On(self, str::QuiCheckbox_click, quicheckbox::onClick);
    On(self, str::QuiCheckbox_mouse_enter, quicheckbox::onMouseEnter);
    On(self, str::QuiCheckbox_mouse_leave, quicheckbox::onMouseLeave);
    On(self, str::QuiCheckbox_mouse_left_pressed, quicheckbox::onPressed);
    On(self, str::QuiCheckbox_mouse_left_released, quicheckbox::onReleased);
    return result;
}

RValue& QuiCheckbox_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiCheckbox");
    SetGlobal(var_QuiCheckbox, MethodValue(QuiCheckbox, nullptr, true));
    return result;
}

}  // namespace qfl
