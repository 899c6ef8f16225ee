// QuiSlider: a progress bar with a knob, dragged across the element or
// stepped by the wheel. The number is centred while idle and stands above
// the knob while dragging; it is always shown.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

// Holds the one shared method, _initKnobWidth, while draw is set on the slider itself. The wheel
// and drag handlers turn input into a value and store it through SetRounded; draw then places the
// knob and fill from bar_value, using the knob width measured at the create event.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiSlider@QuiSlider")

// n div 2: n truncated, halved, truncated.
RValue Half(const RValue& n) { return Real(std::trunc(std::trunc(n.AsReal()) / 2)); }

void SetRounded(CInstance* self, const RValue& element, const RValue& v)
{
    // Wheel and drag both end here, so the two kinds of input land on the same rounded values.
    const RValue rounded = CallMember(element, var__calculateValue, self, {&v});
    CallMember(element, var_set, self, {&rounded});
}

}  // namespace

namespace quislider {

// A nine-slice knob is as wide as its two side borders; any other keeps
// its own width.
RValue& _initKnobWidth(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_initKnobWidth);
    const RValue knob = Field(M(self, var_style), var_sprite_slider_knob);
    // Without a sprite the width set by the constructor, 0, is kept.
    if (IsUndefined(knob))
        return Done(result);
    const RValue slice = Call(fn_sprite_get_nineslice, self, other, {&knob});
    const RValue k = Field(slice, var_left) + Field(slice, var_right);
    // Borders of 6 and 6 give a knob 12 wide, however wide the sprite is. When they add up to 0,
    // as for a plain sprite, a 40 wide sprite gives 40.
    SetM(self, var_knob_width, k.AsReal() != 0 ? k : Call(fn_sprite_get_width, self, other, {&knob}));
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    RValue back = Field(style, var_color_back);
    RValue bar = M(self, var_bar_color);
    if (IsUndefined(bar))
        bar = Field(style, var_color_accent);
    RValue knob = Field(style, var_color_secondary);
    RValue text = Field(style, var_color_text);
    const RValue border = Field(style, var_color_border);
    if (Truth(M(self, var_deactivated))) {
        back = Darken(self, back);
        bar = Darken(self, bar);
        knob = Darken(self, knob);
        text = Darken(self, text);
    } else if (Truth(CallMember(SelfValue(self), var_isMouseHovered, self))) {
        knob = Merge(self, knob, Field(style, var_color_hover), 0.5);
    }
    frame.Line(16);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    const RValue fill = M(self, var_bar_value);
    // A bar height of -1 means the bar is as tall as the element.
    RValue h = M(self, var_bar_height);
    if (Equal(h, Real(-1)))
        h = height;
    // Centres the bar on whole pixels for whole sizes: height 20 with a bar of 7 leaves 13, and
    // half of that is cut to 6.
    const RValue top = y + Half(height - h);
    const RValue track = Field(style, var_sprite_progress_bar);
    if (!IsUndefined(track))
        DrawStretched(self, track, x, top, width, h, back);
    const RValue value = Field(style, var_sprite_progress_bar_value);
    // The fill grows from the left edge as a share of the full width, so at fraction 0 its width
    // is 0.
    if (!IsUndefined(value))
        DrawStretched(self, value, x, top, width * fill, h, bar);
    const RValue trackBorder = Field(style, var_sprite_progress_bar_border);
    if (!IsUndefined(trackBorder))
        DrawStretched(self, trackBorder, x, top, width, h, border);
    frame.Line(30);
    const RValue font = Field(style, var_font_default);
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
    Call(fn_draw_set_colour, self, other, {&text});
    const RValue centre = Real(1), bottom = Real(2);
    Call(fn_draw_set_halign, self, other, {&centre});
    RValue tx, ty;
    if (Truth(M(self, var_is_dragging))) {
        Call(fn_draw_set_valign, self, other, {&bottom});
        tx = x + width * fill;
        ty = y - Real(4);
    } else {
        Call(fn_draw_set_valign, self, other, {&centre});
        tx = x + Half(width);
        ty = y + Half(height);
    }
    Call(fn_draw_text, self, other, {&tx, &ty, &M(self, var_value)});
    frame.Line(44);
    RValue knobWidth = M(self, var_knob_width);
    if (IsUndefined(knobWidth))
        knobWidth = Real(0);
    const RValue extender = M(self, var_knob_extender), two = Real(2);
    // Everything from here on is drawn over the bar and the number. The knob is centred on the end
    // of the fill, then kept inside the element: at x 100, width 200 and a knob of 12, half full
    // gives 194, full gives 294 clamped to 288, and empty gives 94 clamped to 100.
    const RValue wanted = Floor(fn_floor, self, other, x + width * fill - Divide(knobWidth, two));
    const RValue rightmost = x + width - knobWidth;
    const RValue kx = Call(fn_clamp, self, other, {&wanted, &x, &rightmost});
    // The extender is applied after the clamp and on all four sides, so the knob may stand out of
    // the element by that much. An extender of 2 makes a 12 wide knob 16 wide and starts it 2
    // further left and up.
    const RValue left = kx - extender, knobTop = y - extender;
    const RValue kw = knobWidth + two * extender, kh = height + two * extender;
    const RValue knobSprite = Field(style, var_sprite_slider_knob);
    if (!IsUndefined(knobSprite))
        DrawStretched(self, knobSprite, left, knobTop, kw, kh, knob);
    const RValue knobBorder = Field(style, var_sprite_slider_knob_border);
    if (!IsUndefined(knobBorder))
        DrawStretched(self, knobBorder, left, knobTop, kw, kh, border);
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    // Measured once here. If the style's knob sprite changes later, _initKnobWidth has to be
    // called again for the width to follow.
    CallMember(Arg(argc, args, 0), var__initKnobWidth, self);
    return Done(result);
}

// At least one rounding unit and at least 2% of the range.
RValue& onMouseWheel(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_wheel);
    const RValue element = Arg(argc, args, 0);
    const RValue low = Field(element, var_min_value), high = Field(element, var_max_value);
    const RValue share = (high - low) * Real(0.02);
    const RValue rounding = Field(element, var_rounding);
    // For a range of 0 to 100 the share is 2: a rounding of 1 gives steps of 2, a rounding of 5
    // gives steps of 5. A step below the rounding unit could be rounded back to the old value.
    const RValue step = Call(fn_max, self, other, {&rounding, &share});
    // Both directions at once, or neither, give 0, and the present value is then clamped and set
    // again.
    const double direction = (Truth(Call(fn_mouse_wheel_up, self, other)) ? 1 : 0) -
                             (Truth(Call(fn_mouse_wheel_down, self, other)) ? 1 : 0);
    const RValue moved = Field(element, var_value) + Real(direction) * step;
    // Clamped before rounding, so a turn at either end of the range stays there.
    const RValue v = Call(fn_clamp, self, other, {&moved, &low, &high});
    SetRounded(self, element, v);
    return Done(result);
}

// The pointer across the element's whole width, mapped onto the range. A
// zero-width slider has no such map: the value stays.
RValue& onDragging(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_dragging);
    const RValue element = Arg(argc, args, 0);
    const RValue width = Field(element, var_width);
    // Tested before the division below.
    if (width.AsReal() == 0)
        return Done(result);
    const RValue x1 = Field(element, var_x);
    const RValue mouse = Field(Arg(argc, args, 1), var_mouse_x);
    const RValue low = Field(element, var_min_value), high = Field(element, var_max_value);
    // With the slider at x 100, 200 wide, and a range of 0 to 50, a mouse at 150 is a quarter of
    // the way: 0.25 * 50 + 0 = 12.5, which SetRounded then rounds.
    const RValue v = Divide(mouse - x1, width) * (high - low) + low;
    SetRounded(self, element, v);
    return Done(result);
}

RValue& onMouseEnter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_enter);
    // draw picks the knob's colour by whether the mouse is over the slider, so entering and
    // leaving both call for a redraw.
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
    // draw also places the number by is_dragging, so a press and a release ask for a redraw even
    // when the value stays the same.
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onReleased(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_released);
    RedrawOf(self, argc, args);
    return Done(result);
}

}  // namespace quislider

RValue& QuiSlider(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiSlider");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // QuiProgressBar supplies the base, so the members below are set after it and win over its
    // own.
    if (InheritEnter(self, other, "QuiSlider", s_statics, QuiProgressBar, 1, forwarded))
        SetMember(s_statics, var__initKnobWidth, MethodValue(quislider::_initKnobWidth, nullptr));
    frame.Line(2);
    SetM(self, var_can_drag, RValue::Bool(true));
    SetM(self, var_knob_extender, Real(0));
    // Without a knob sprite the knob is 0 wide; bar and text still draw.
    SetM(self, var_knob_width, Real(0));
    // Bound to this slider, unlike _initKnobWidth, which works on the element it is called on.
    SetM(self, var_draw, MethodValue(quislider::draw, Self(self)));
    On(self, str::QuiSlider_create, quislider::onCreate);
    On(self, str::QuiSlider_mouse_wheel, quislider::onMouseWheel);
    On(self, str::QuiSlider_dragging, quislider::onDragging);
    On(self, str::QuiSlider_mouse_enter, quislider::onMouseEnter);
    On(self, str::QuiSlider_mouse_leave, quislider::onMouseLeave);
    On(self, str::QuiSlider_mouse_left_pressed, quislider::onPressed);
    On(self, str::QuiSlider_mouse_left_released, quislider::onReleased);
    return result;
}

RValue& QuiSlider_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiSlider");
    SetGlobal(var_QuiSlider, MethodValue(QuiSlider, nullptr, true));
    return result;
}

}  // namespace qfl
