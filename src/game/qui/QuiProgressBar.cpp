// QuiProgressBar: a number within a range as a horizontal bar (background,
// fill, border) with the rounded number centred on it. The fill's fraction,
// bar_value, glides to each new value through the root's animate, while the
// text changes at once. The ring and the slider derive from it.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"
#include "utilities/QuesselUsefulFunctions.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

// Shared by all progress bars; the constructor fills it with the setters and _calculateValue when
// InheritEnter returns true.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiProgressBar@QuiProgressBar")

RValue& Store(CInstance* self, RValue& result, int argc, RValue** args, const NameSlot& member)
{
    // The common body of the setters that need no re-normalising: they store the argument
    // unchecked and return the element for chaining.
    SetM(self, member, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// n div 2: n truncated to a whole number, halved toward zero.
RValue Half(const RValue& n) { return Real(std::trunc(std::trunc(n.AsReal()) / 2)); }

// A bound set, then the value re-normalised to the range through set.
void Renormalise(CInstance* self)
{
    // For example, a value of 80 after the maximum drops to 50: get gives 80, _calculateValue
    // clamps it to 50 and set stores 50. The members are called on the element, so a derived
    // type's own versions are used. The new bound must already be stored, because _calculateValue
    // reads it from there.
    const RValue me = SelfValue(self);
    const RValue current = CallMember(me, var_get, self);
    const RValue normalised = CallMember(me, var__calculateValue, self, {&current});
    CallMember(me, var_set, self, {&normalised});
}

}  // namespace

namespace qui {

// Range(value, min, max, 0, 1); with min equal to max, which Range would
// divide by zero, 1 at or above max and 0 below it.
RValue ProgressFraction(CInstance* self, const RValue& value, const RValue& low, const RValue& high)
{
    // Equal bounds of 5 and 5 give 1 for a value of 5 and 0 for a value of 4. In the ordinary case
    // 25 within 0 to 100 gives 0.25.
    if (Equal(low, high))
        return Real(GreaterEqual(value, high) ? 1 : 0);
    // Range takes pointers to non-const values, so the const parameters are copied first.
    RValue v = value, a = low, b = high, zero = Real(0), one = Real(1);
    RValue* args[] = {&v, &a, &b, &zero, &one};
    RValue fraction = RValue::Undefined();
    Range(self, nullptr, fraction, 5, args);
    return fraction;
}

}  // namespace qui

namespace quiprogressbar {

RValue& setMinValue(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMinValue);
    // Stored before Renormalise, which depends on it. The constructor sorts its two bounds,
    // whereas this setter and setMaxValue take theirs as given.
    SetM(self, var_min_value, Arg(argc, args, 0));
    Renormalise(self);
    return ReturnSelf(result, self);
}

RValue& setMaxValue(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMaxValue);
    SetM(self, var_max_value, Arg(argc, args, 0));
    Renormalise(self);
    return ReturnSelf(result, self);
}

RValue& setDisplayValue(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setDisplayValue);
    return Store(self, result, argc, args, var_display_value);
}

RValue& setRounding(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // The value is not re-normalised. The text follows the new step at the next draw, since draw
    // passes the value through _calculateValue, while the stored value and the fill stay as they
    // were.
    QFL_FRAME(setRounding);
    return Store(self, result, argc, args, var_rounding);
}

RValue& setBarHeight(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // -1 makes the bar as high as the element; another height is centred in it by draw.
    QFL_FRAME(setBarHeight);
    return Store(self, result, argc, args, var_bar_height);
}

RValue& setColor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Passing undefined returns the bar to the style's accent colour, which draw looks up.
    QFL_FRAME(setColor);
    return Store(self, result, argc, args, var_bar_color);
}

// Rounded to the nearest multiple of rounding (halves to even), then
// clamped to the range; min above max always gives max.
RValue& _calculateValue(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_calculateValue);
    RValue v = Arg(argc, args, 0);
    const RValue rounding = M(self, var_rounding);
    // A step of 0 or less turns rounding off. With a step of 5, 17 becomes 3.4, then 3, then 15;
    // 12.5 becomes 2.5, which rounds to the even 2 and gives 10.
    if (Greater(rounding, Real(0))) {
        const RValue q = Divide(v, rounding);
        v = Call(fn_round, self, other, {&q}) * rounding;
    }
    // Clamping comes last, so the result stays in the range but need not be a multiple of the
    // step: with a step of 30 in 0 to 100, 110 rounds to 120 and ends as 100.
    result = Call(fn_clamp, self, other, {&v, &M(self, var_min_value), &M(self, var_max_value)});
    return result;
}

// A plain store: no event, no redraw, the fill left as it is.
RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    const RValue element = Arg(argc, args, 0);
    const RValue value = Field(element, var_value);
    // The constructor stores the value as given; this is where it is first rounded and clamped.
    SetField(element, var_value, CallMember(element, var__calculateValue, self, {&value}));
    return Done(result);
}

// Without a root there is nothing to animate with: the fill jumps.
RValue& onValueUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_value_update);
    const RValue element = Arg(argc, args, 0);
    // Computed from the element in the event's argument, not from self. This fraction is the
    // target, and bar_value may still be on its way to an earlier one.
    const RValue fraction = ProgressFraction(self, Field(element, var_value), Field(element, var_min_value),
                                             Field(element, var_max_value));
    const RValue root = Field(element, var_main_ui);
    if (root.Kind() != VALUE_OBJECT) {
        SetField(element, var_bar_value, fraction);
        return Done(result);
    }
    // The property is passed by its name as a string, so it must keep matching the field that draw
    // reads as bar_value.
    const RValue property = str::QuiProgressBar_bar_value, duration = Real(0.1);
    CallMember(root, var_animate, self, {&element, &property, &fraction, &duration});
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    RValue back = Field(style, var_color_back), bar = M(self, var_bar_color), text = Field(style, var_color_text);
    const RValue border = Field(style, var_color_border);
    // The fallback is resolved at each draw and not stored, so a change of style shows at once on
    // bars without a colour of their own.
    if (IsUndefined(bar))
        bar = Field(style, var_color_accent);
    // Only the local copies are darkened; the style and bar_color keep their values, and the
    // border keeps its normal colour.
    if (Truth(M(self, var_deactivated))) {
        back = Darken(self, back);
        bar = Darken(self, bar);
        text = Darken(self, text);
    }
    frame.Line(14);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    RValue h = M(self, var_bar_height);
    if (Equal(h, Real(-1)))
        h = height;
    // Centres the bar vertically. A height of 40 and a bar of 10 give an offset of 15, and so does
    // a height of 41, since the half is cut to a whole number. A bar of 25 in a height of 10 gives
    // -7, so it starts above the element.
    const RValue top = y + Half(height - h);
    // Background, fill and border are drawn in this order, each over the one before, and a sprite
    // the style lacks is skipped without affecting the others.
    const RValue sprite = Field(style, var_sprite_progress_bar);
    if (!IsUndefined(sprite))
        DrawStretched(self, sprite, x, top, width, h, back);
    const RValue fill = Field(style, var_sprite_progress_bar_value);
    if (!IsUndefined(fill)) {
        // Clamped: a value past the range would paint over the neighbours.
        const RValue zero = Real(0), one = Real(1);
        const RValue shown = Call(fn_clamp, self, other, {&M(self, var_bar_value), &zero, &one});
        // The fill is stretched to its share of the width: a width of 200 at 0.25 draws 50.
        DrawStretched(self, fill, x, top, width * shown, h, bar);
    }
    const RValue frameSprite = Field(style, var_sprite_progress_bar_border);
    if (!IsUndefined(frameSprite))
        DrawStretched(self, frameSprite, x, top, width, h, border);
    if (Truth(M(self, var_display_value))) {
        frame.Line(30);
        const RValue font = Field(style, var_font_default);
        // Without a style font the text uses whatever font is current.
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        Call(fn_draw_set_colour, self, other, {&text});
        // 1 is both fa_center and fa_middle, so one value serves the horizontal and the vertical
        // alignment.
        const RValue centre = Real(1);
        Call(fn_draw_set_halign, self, other, {&centre});
        Call(fn_draw_set_valign, self, other, {&centre});
        // Centred on the whole element; the bar is centred in it too, so the number sits on the
        // bar at any bar height.
        const RValue tx = x + Half(width), ty = y + Half(height);
        // Rounded and clamped for display only; the stored value is not changed. It comes from
        // value and not from bar_value, which is why the number does not glide with the fill.
        const RValue shown = CallMember(SelfValue(self), var__calculateValue, self, {&M(self, var_value)});
        Call(fn_draw_text, self, other, {&tx, &ty, &shown});
    }
    return Done(result);
}

}  // namespace quiprogressbar

RValue& QuiProgressBar(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiProgressBar");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The base gets the same parameters. The methods go into the shared statics and are bound to
    // no instance, so they work on the self of each call.
    if (InheritEnter(self, other, "QuiProgressBar", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setMinValue, MethodValue(quiprogressbar::setMinValue, nullptr));
        SetMember(s_statics, var_setMaxValue, MethodValue(quiprogressbar::setMaxValue, nullptr));
        SetMember(s_statics, var_setDisplayValue, MethodValue(quiprogressbar::setDisplayValue, nullptr));
        SetMember(s_statics, var_setRounding, MethodValue(quiprogressbar::setRounding, nullptr));
        SetMember(s_statics, var_setBarHeight, MethodValue(quiprogressbar::setBarHeight, nullptr));
        SetMember(s_statics, var_setColor, MethodValue(quiprogressbar::setColor, nullptr));
        SetMember(s_statics, var__calculateValue, MethodValue(quiprogressbar::_calculateValue, nullptr));
    }
    frame.Line(2);
    SetM(self, var_value, ParamOr(params, var_value, Real(0)));
    const RValue low = ParamOr(params, var_min_value, Real(0)), high = ParamOr(params, var_max_value, Real(100));
    // Sorts the bounds: a minimum of 100 with a maximum of 0 is stored as 0 and 100. Both are read
    // into locals first, so storing one cannot disturb the other.
    SetM(self, var_min_value, Call(fn_min, self, other, {&low, &high}));
    SetM(self, var_max_value, Call(fn_max, self, other, {&low, &high}));
    SetM(self, var_rounding, ParamOr(params, var_rounding, Real(0)));
    SetM(self, var_display_value, ParamOr(params, var_display_value, RValue::Bool(true)));
    SetM(self, var_bar_height, ParamOr(params, var_bar_height, Real(-1)));
    // The parameter is called color but the field bar_color; undefined stands for the style's
    // accent.
    SetM(self, var_bar_color, ParamOr(params, var_color, RValue::Undefined()));
    // Set directly, so a new bar starts at its fraction instead of gliding up from nothing. It
    // needs the value and both bounds, so it has to come after them.
    SetM(self, var_bar_value,
         ProgressFraction(self, M(self, var_value), M(self, var_min_value), M(self, var_max_value)));
    // Bound to this instance and stored on it, so a derived constructor can put its own draw in
    // its place.
    SetM(self, var_draw, MethodValue(quiprogressbar::draw, Self(self)));
    On(self, str::QuiProgressBar_create, quiprogressbar::onCreate);
    // From here on, changes to the value reach the fill through this listener.
    On(self, str::QuiProgressBar_value_update, quiprogressbar::onValueUpdate);
    return result;
}

RValue& QuiProgressBar_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiProgressBar");
    // Registered as a constructor, with the final true, so that New can build it from the global.
    SetGlobal(var_QuiProgressBar, MethodValue(QuiProgressBar, nullptr, true));
    return result;
}

}  // namespace qfl
