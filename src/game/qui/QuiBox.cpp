// QuiBox: one colour at one opacity over the element's laid-out box.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Member table shared by the boxes constructed here; the constructor passes it to InheritEnter and
// puts the two setters in it.
ZRObjectBase* s_statics = nullptr;

}  // namespace

namespace quibox {

// Stores the colour for the next draw and requests no redraw itself. Returning self lets calls be
// chained.
RValue& setColor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setColor@QuiBox@QuiBox");
    SetM(self, var_color, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& setAlpha(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_setAlpha@QuiBox@QuiBox");
    SetM(self, var_alpha, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// The alpha and colour stay as set.
RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_draw@QuiBox@QuiBox");
    // Both are drawing state that draw_rectangle reads, so they have to be set before it is
    // called.
    Call(fn_draw_set_alpha, self, other, {&M(self, var_alpha)});
    Call(fn_draw_set_colour, self, other, {&M(self, var_color)});
    const RValue x1 = M(self, var_x), y1 = M(self, var_y);
    // The far corner is position plus size: x 10 with width 100 gives x2 110. A false outline
    // fills the rectangle.
    const RValue x2 = x1 + M(self, var_width), y2 = y1 + M(self, var_height), outline = RValue::Bool(false);
    Call(fn_draw_rectangle, self, other, {&x1, &y1, &x2, &y2, &outline});
    return Done(result);
}

}  // namespace quibox

RValue& QuiBox(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiBox");
    RValue params = Arg(argc, args, 0);
    // The base constructor and the Field reads below both need a struct, so a missing argument
    // becomes an empty one.
    if (IsUndefined(params))
        params = NewStruct();
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiBox", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setColor, MethodValue(quibox::setColor, nullptr));
        SetMember(s_statics, var_setAlpha, MethodValue(quibox::setAlpha, nullptr));
    }
    const RValue color = Field(params, var_color), alpha = Field(params, var_alpha);
    // Defaults are black at half opacity.
    SetM(self, var_color, IsNullish(color) ? Real(0) : color);
    SetM(self, var_alpha, IsNullish(alpha) ? Real(0.5) : alpha);
    // Bound to this instance, while the setters in the shared table are bound to none.
    SetM(self, var_draw, MethodValue(quibox::draw, Self(self)));
    return result;
}

RValue& QuiBox_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiBox");
    SetGlobal(var_QuiBox, MethodValue(QuiBox, nullptr, true));
    return result;
}

}  // namespace qfl
