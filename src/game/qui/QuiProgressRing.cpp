// QuiProgressRing: the progress bar's number as a ring. The background,
// value and border ring sprites share one position and scale, fitted into
// the element and centred; the value ring is swept clockwise from the top
// by the animated fraction.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"
#include "utilities/QuesselUsefulFunctions.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

// Holds the class's shared method table, which the constructor fills with _calcSpritePos; draw is
// set on the element itself instead. The two meet in the element's sprite_pos struct: the create,
// position and size handlers refit it, and draw reads it without measuring anything.
ZRObjectBase* s_statics = nullptr;

// Declares a local named frame, which draw needs for its frame.Line calls, so it goes once at the
// top of a method body.
#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiProgressRing@QuiProgressRing")

void RefitOf(CInstance* self, int argc, RValue** args)
{
    // The element comes from the event's first argument, so nothing here relies on self being that
    // element.
    const RValue element = Arg(argc, args, 0);
    // The background sprite alone decides the fit. The value and border sprites are drawn with its
    // position and scale, so they line up when they share its size and origin.
    const RValue sprite = Field(Field(element, var_style), var_sprite_progress_ring);
    CallMember(element, var__calcSpritePos, self, {&sprite});
}

}  // namespace

namespace quiprogressring {

// A sprite of zero width or height would divide by zero: the position stays.
RValue& _calcSpritePos(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_calcSpritePos);
    const RValue& sprite = Arg(argc, args, 0);
    if (IsUndefined(sprite))
        return Done(result);
    const RValue w = Call(fn_sprite_get_width, self, other, {&sprite});
    const RValue h = Call(fn_sprite_get_height, self, other, {&sprite});
    if (w.AsReal() == 0 || h.AsReal() == 0)
        return Done(result);
    const RValue width = M(self, var_width), height = M(self, var_height);
    const RValue sx = Divide(width, w), sy = Divide(height, h);
    // The smaller ratio wins, so the ring fits both ways undistorted. An element 101 wide and 60
    // high with a 40 by 40 sprite gives 2.525 and 1.5: the scale is 1.5 and the ring 60 across.
    const RValue s = Call(fn_min, self, other, {&sx, &sy});
    const RValue two = Real(2);
    const RValue pos = M(self, var_sprite_pos);
    // Half the element is floored, half the scaled sprite is not. At x 10 the same example gives
    // 10 + 50 - 30 = 30, the ring's left edge. draw_sprite_ext places a sprite by its origin, so
    // this centres sprites whose origin is the top left corner.
    SetField(pos, var_x, M(self, var_x) + Floor(fn_floor, self, other, Divide(width, two)) - Divide(w * s, two));
    SetField(pos, var_y, M(self, var_y) + Floor(fn_floor, self, other, Divide(height, two)) - Divide(h * s, two));
    SetField(pos, var_scale, s);
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    RValue back = Field(style, var_color_back);
    // A bar colour set on the element wins over the style's accent colour.
    RValue ring = M(self, var_bar_color);
    if (IsUndefined(ring))
        ring = Field(style, var_color_accent);
    RValue text = Field(style, var_color_text);
    const RValue border = Field(style, var_color_border);
    // The border is left out: it keeps its full colour on a deactivated element.
    if (Truth(M(self, var_deactivated))) {
        back = Darken(self, back);
        ring = Darken(self, ring);
        text = Darken(self, text);
    }
    const RValue pos = M(self, var_sprite_pos);
    const RValue px = Field(pos, var_x), py = Field(pos, var_y), s = Field(pos, var_scale);
    const RValue frame0 = Real(0), angle = Real(0), one = Real(1);
    frame.Line(12);
    const RValue backSprite = Field(style, var_sprite_progress_ring);
    if (!IsUndefined(backSprite))
        Call(fn_draw_sprite_ext, self, other, {&backSprite, &frame0, &px, &py, &s, &s, &angle, &back, &one});
    RValue valueSprite = Field(style, var_sprite_progress_ring_value);
    if (!IsUndefined(valueSprite)) {
        // drawSpriteRadial takes pointers to mutable values, so the constants shared with the
        // other two sprites are copied first. The sweep comes after the background and before the
        // border, which therefore covers its edge.
        RValue f = frame0, fraction = M(self, var_bar_value), x = px, y = py, xs = s, ys = s, c = ring, a = one;
        RValue trim = RValue::Undefined();
        RValue* radial[] = {&valueSprite, &f, &fraction, &x, &y, &xs, &ys, &c, &a, &trim};
        RValue ignored;
        drawSpriteRadial(self, other, ignored, 10, radial);
    }
    const RValue borderSprite = Field(style, var_sprite_progress_ring_border);
    if (!IsUndefined(borderSprite))
        Call(fn_draw_sprite_ext, self, other, {&borderSprite, &frame0, &px, &py, &s, &s, &angle, &border, &one});
    if (Truth(M(self, var_display_value))) {
        frame.Line(30);
        const RValue font = Field(style, var_font_default);
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        Call(fn_draw_set_colour, self, other, {&text});
        Call(fn_draw_set_halign, self, other, {&one});
        Call(fn_draw_set_valign, self, other, {&one});
        const RValue two = Real(2);
        const RValue tx = M(self, var_x) + Divide(M(self, var_width), two);
        const RValue ty = M(self, var_y) + Divide(M(self, var_height), two);
        // The number is made from value but the sweep from bar_value, so the two can differ while
        // the bar is still moving.
        const RValue shown = CallMember(SelfValue(self), var__calculateValue, self, {&M(self, var_value)});
        Call(fn_draw_text, self, other, {&tx, &ty, &shown});
    }
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    RefitOf(self, argc, args);
    return Done(result);
}

RValue& onPositionUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_position_update);
    RefitOf(self, argc, args);
    return Done(result);
}

RValue& onSizeUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_size_update);
    RefitOf(self, argc, args);
    return Done(result);
}

RValue& onDestroy(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_destroy);
    // draw and _calcSpritePos both read sprite_pos as a struct, so neither may run on the element
    // after this.
    SetField(Arg(argc, args, 0), var_sprite_pos, RValue::Undefined());
    return Done(result);
}

}  // namespace quiprogressring

// The sprite position before the first layout: the origin at scale 1.
RValue& QuiProgressRing_struct27(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___27@QuiProgressRing@QuiProgressRing");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiProgressRing_struct27), "___struct___27", statics,
                       {{&var_x, Real(0)}, {&var_y, Real(0)}, {&var_scale, Real(1)}});
}

RValue& QuiProgressRing(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiProgressRing");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiProgressRing", s_statics, QuiProgressBar, 1, forwarded))
        SetMember(s_statics, var__calcSpritePos, MethodValue(quiprogressring::_calcSpritePos, nullptr));
    frame.Line(2);
    // Made per element, because _calcSpritePos writes into the struct in place. It has to be there
    // before the create handler runs the first fit.
    SetM(self, var_sprite_pos, StructLiteral(var____struct___27, QuiProgressRing_struct27, self, other, {}));
    // Set after InheritEnter, so that this draw is the one the element ends up with.
    SetM(self, var_draw, MethodValue(quiprogressring::draw, Self(self)));
    On(self, str::QuiProgressRing_create, quiprogressring::onCreate);
    On(self, str::QuiProgressRing_position_update, quiprogressring::onPositionUpdate);
    On(self, str::QuiProgressRing_size_update, quiprogressring::onSizeUpdate);
    On(self, str::QuiProgressRing_destroy, quiprogressring::onDestroy);
    return result;
}

RValue& QuiProgressRing_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiProgressRing");
    SetGlobal(var_QuiProgressRing, MethodValue(QuiProgressRing, nullptr, true));
    return result;
}

}  // namespace qfl
