// QuiImage: one frame of the sprite that is the element's value, stretched
// over the box or fitted into it with its aspect kept and centred. The
// sprite is measured on "create" and "value_update" only, never per draw.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Draws a sprite through three cooperating steps. The constructor stores the look in instance
// fields, the "create" and "value_update" listeners have _calcSpriteSize derive the aspect from
// the current value, and draw picks a colour and hands over to DrawImageTinted. That function
// reads the box, the aspect and the look from the same fields, so it relies on the measuring
// having been done before. The setters return the element, so calls can be chained.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiImage@QuiImage")

bool SpriteExists(CInstance* self, const RValue& sprite)
{
    // The undefined test comes first, so sprite_exists is not called for an element without a
    // value.
    return !IsUndefined(sprite) && Truth(Call(fn_sprite_exists, self, nullptr, {&sprite}));
}

// A setter that only stores a look.
RValue& Store(CInstance* self, RValue& result, int argc, RValue** args, const NameSlot& member)
{
    // Only the field changes here: no redraw is requested and the sprite is not measured again.
    SetM(self, member, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

}  // namespace

namespace qui {

// The fitted sprite in the given blend colour (the image and the image
// button differ only in that colour).
void DrawImageTinted(CInstance* self, CInstance* other, const RValue& colour, CScriptFrame& frame)
{
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    // The size starts as the whole box, and it stays so when maintain_aspect is off, which gives
    // the stretched picture.
    RValue w = width, h = height;
    if (Truth(M(self, var_maintain_aspect))) {
        const RValue aspect = M(self, var_aspect);
        // The full width is tried first, and if the height it needs is too large, the full height
        // is used instead. In a box of 200 by 100, an aspect of 2 needs a height of 100 and fills
        // the box, while an aspect of 1 would need 200, so the sprite becomes 100 by 100.
        if (LessEqual(Divide(w, aspect), height))
            h = Divide(w, aspect);
        else
            w = h * aspect;
    }
    const RValue render = Field(M(self, var_style), var_sprite_render_function);
    const RValue sprite = M(self, var_value);
    // The value is undefined by default, so an image without a sprite leaves here and draws
    // nothing.
    if (!SpriteExists(self, sprite))
        return;
    frame.Line(12);
    const RValue two = Real(2);
    // Half the unused space goes on each side, and the corner is rounded down to a whole
    // coordinate. With x at 10, a box width of 101 and w at 50, 10 + 50.5 - 25 is 35.5, so left is
    // 35.
    const RValue left = Floor(fn_floor, self, other, x + Divide(width, two) - Divide(w, two));
    const RValue top = Floor(fn_floor, self, other, y + Divide(height, two) - Divide(h, two));
    const RValue subimg = M(self, var_subimg), alpha = M(self, var_alpha);
    // A style may supply its own drawing function. It receives the same eight arguments in the
    // same order as the built-in, so a replacement must accept that list.
    if (IsNullish(render))
        Call(fn_draw_sprite_stretched_ext, self, other, {&sprite, &subimg, &left, &top, &w, &h, &colour, &alpha});
    else
        CallValue(render, self, other, {&sprite, &subimg, &left, &top, &w, &h, &colour, &alpha});
}

}  // namespace qui

namespace quiimage {

RValue& setSprite(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setSprite);
    // The sprite is the element's value, so this goes through the element's set method, while the
    // setters below write their fields directly.
    CallMember(SelfValue(self), var_set, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

RValue& setSubimg(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setSubimg);
    return Store(self, result, argc, args, var_subimg);
}

RValue& setColor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setColor);
    return Store(self, result, argc, args, var_color_blend);
}

RValue& setAlpha(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setAlpha);
    return Store(self, result, argc, args, var_alpha);
}

RValue& setMaintainAspect(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMaintainAspect);
    return Store(self, result, argc, args, var_maintain_aspect);
}

// A value that names no sprite keeps the last measurements.
RValue& _calcSpriteSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_calcSpriteSize);
    const RValue sprite = M(self, var_value);
    if (!SpriteExists(self, sprite))
        return Done(result);
    const RValue w = Call(fn_sprite_get_width, self, other, {&sprite});
    const RValue h = Call(fn_sprite_get_height, self, other, {&sprite});
    SetM(self, var_sprite_real_width, w);
    SetM(self, var_sprite_real_height, h);
    // Width over height: a sprite of 64 by 32 gives 2. DrawImageTinted divides by this to get a
    // height and multiplies by it to get a width, so the order of the two must not be swapped.
    SetM(self, var_aspect, Divide(w, h));
    return Done(result);
}

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    // Called as a method of the element, so _calcSpriteSize reads and writes that element's
    // fields. This first measuring covers a value that came in through the constructor's params.
    CallMember(Arg(argc, args, 0), var__calcSpriteSize, self);
    return Done(result);
}

RValue& onValueUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_value_update);
    // A new sprite can have another shape, and the old aspect would distort it.
    CallMember(Arg(argc, args, 0), var__calcSpriteSize, self);
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    // The darkening works on a local copy, so color_blend keeps its colour for when the element is
    // active again.
    RValue colour = M(self, var_color_blend);
    if (Truth(M(self, var_deactivated)))
        colour = Darken(self, colour);
    DrawImageTinted(self, other, colour, frame);
    return Done(result);
}

}  // namespace quiimage

RValue& QuiImage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiImage");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The methods go into the shared statics only when InheritEnter reports true, whereas the
    // fields below are set for each instance.
    if (InheritEnter(self, other, "QuiImage", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setSprite, MethodValue(quiimage::setSprite, nullptr));
        SetMember(s_statics, var_setSubimg, MethodValue(quiimage::setSubimg, nullptr));
        SetMember(s_statics, var_setColor, MethodValue(quiimage::setColor, nullptr));
        SetMember(s_statics, var_setAlpha, MethodValue(quiimage::setAlpha, nullptr));
        SetMember(s_statics, var_setMaintainAspect, MethodValue(quiimage::setMaintainAspect, nullptr));
        SetMember(s_statics, var__calcSpriteSize, MethodValue(quiimage::_calcSpriteSize, nullptr));
    }
    frame.Line(2);
    SetM(self, var_value, ParamOr(params, var_value, RValue::Undefined()));
    SetM(self, var_subimg, ParamOr(params, var_subimg, Real(0)));
    // The parameter is called color, but the field that the setter and both draw methods use is
    // color_blend.
    SetM(self, var_color_blend, ParamOr(params, var_color, Real(16777215)));
    SetM(self, var_alpha, ParamOr(params, var_alpha, Real(1)));
    SetM(self, var_maintain_aspect, ParamOr(params, var_maintain_aspect, RValue::Bool(true)));
    // Placeholders until a sprite is measured. An aspect of 1 also keeps the divisions in
    // DrawImageTinted away from zero.
    SetM(self, var_sprite_real_width, Real(0));
    SetM(self, var_sprite_real_height, Real(0));
    SetM(self, var_aspect, Real(1));
    // Bound to this instance, unlike the static methods above, which are bound to none.
    SetM(self, var_draw, MethodValue(quiimage::draw, Self(self)));
    On(self, str::QuiImage_create, quiimage::onCreate);
    On(self, str::QuiImage_value_update, quiimage::onValueUpdate);
    return result;
}

RValue& QuiImage_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiImage");
    SetGlobal(var_QuiImage, MethodValue(QuiImage, nullptr, true));
    return result;
}

}  // namespace qfl
