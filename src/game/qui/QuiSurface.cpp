// QuiSurface: a surface its caller owns and paints, scaled into the box
// (by default with its aspect kept and centred) and tinted. The view never
// creates, resizes or frees it; a caller that repaints it asks for the
// redraw through updateSurface.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiSurface@QuiSurface")

bool SurfaceExists(CInstance* self, const RValue& surface)
{
    return Truth(Call(fn_surface_exists, self, nullptr, {&surface}));
}

}  // namespace

namespace quisurface {

RValue& setSurface(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setSurface);
    CallMember(SelfValue(self), var_set, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

RValue& setColor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setColor);
    SetM(self, var_color_blend, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& setAlpha(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setAlpha);
    SetM(self, var_alpha, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& setMaintainAspect(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setMaintainAspect);
    SetM(self, var_maintain_aspect, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// A redraw only when the view is shown: in the region, visible, active.
RValue& updateSurface(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(updateSurface);
    if (Truth(M(self, var_is_visible_in_region)) && Truth(M(self, var_visible)) &&
        !Truth(M(self, var_deactivated)))
        CallMember(SelfValue(self), var_updateMainUiSurface, self);
    return Done(result);
}

RValue& _calcSurfaceSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_calcSurfaceSize);
    const RValue surface = M(self, var_value);
    if (!SurfaceExists(self, surface))
        return Done(result);
    SetM(self, var_surface_real_width, Call(fn_surface_get_width, self, other, {&surface}));
    SetM(self, var_surface_real_height, Call(fn_surface_get_height, self, other, {&surface}));
    SetM(self, var_aspect, Divide(M(self, var_surface_real_width), M(self, var_surface_real_height)));
    return Done(result);
}

RValue& onValueUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_value_update);
    CallMember(Arg(argc, args, 0), var__calcSurfaceSize, self);
    return Done(result);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue surface = M(self, var_value);
    if (!SurfaceExists(self, surface))
        return Done(result);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    RValue w = width, h = height;
    if (Truth(M(self, var_maintain_aspect))) {
        const RValue aspect = M(self, var_aspect);
        if (LessEqual(Divide(width, aspect), height))
            h = Divide(w, aspect);
        else
            w = h * aspect;
    }
    RValue colour = M(self, var_color_blend);
    if (Truth(M(self, var_deactivated)))
        colour = Darken(self, colour);
    const RValue two = Real(2);
    const RValue left = Floor(fn_floor, self, other, x + Divide(width, two) - Divide(w, two));
    const RValue top = Floor(fn_floor, self, other, y + Divide(height, two) - Divide(h, two));
    const RValue alpha = M(self, var_alpha);
    Call(fn_draw_surface_stretched_ext, self, other, {&surface, &left, &top, &w, &h, &colour, &alpha});
    return Done(result);
}

}  // namespace quisurface

// A surface given as "value" is measured at once, so that an aspect-keeping
// view fits it right from its first draw.
RValue& QuiSurface(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiSurface");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiSurface", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setSurface, MethodValue(quisurface::setSurface, nullptr));
        SetMember(s_statics, var_setColor, MethodValue(quisurface::setColor, nullptr));
        SetMember(s_statics, var_setAlpha, MethodValue(quisurface::setAlpha, nullptr));
        SetMember(s_statics, var_setMaintainAspect, MethodValue(quisurface::setMaintainAspect, nullptr));
        SetMember(s_statics, var_updateSurface, MethodValue(quisurface::updateSurface, nullptr));
        SetMember(s_statics, var__calcSurfaceSize, MethodValue(quisurface::_calcSurfaceSize, nullptr));
    }
    frame.Line(2);
    SetM(self, var_value, ParamOr(params, var_value, Real(-1)));
    SetM(self, var_color_blend, ParamOr(params, var_color, Real(16777215)));
    SetM(self, var_alpha, ParamOr(params, var_alpha, Real(1)));
    SetM(self, var_maintain_aspect, ParamOr(params, var_maintain_aspect, RValue::Bool(true)));
    SetM(self, var_surface_real_width, Real(0));
    SetM(self, var_surface_real_height, Real(0));
    SetM(self, var_aspect, Real(1));
    SetM(self, var_draw, MethodValue(quisurface::draw, Self(self)));
    On(self, str::QuiSurface_value_update, quisurface::onValueUpdate);
    CallMember(SelfValue(self), var__calcSurfaceSize, self);
    return result;
}

RValue& QuiSurface_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiSurface");
    SetGlobal(var_QuiSurface, MethodValue(QuiSurface, nullptr, true));
    return result;
}

}  // namespace qfl
