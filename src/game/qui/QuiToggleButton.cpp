// QuiToggleButton: a button holding a boolean. A click (after the button's
// click sound) flips the value; while on, the background takes the style's
// accent colour in place of the button's own.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Only handed to InheritEnter; this type adds no methods to it.
ZRObjectBase* s_statics = nullptr;

// The name is turned into text and joined into the frame's label. The macro declares a local
// called frame, so it can be used once per scope.
#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiToggleButton@QuiToggleButton")

}  // namespace

namespace quitogglebutton {

RValue& onClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    // The button arrives as the first argument, and the handler reads and writes that element, not
    // self.
    const RValue element = Arg(argc, args, 0);
    // Truth reduces whatever is stored to a boolean before it is negated, so a stored 1 flips to
    // false.
    const RValue flipped = RValue::Bool(!Truth(CallMember(element, var_get, self)));
    CallMember(element, var_set, self, {&flipped});
    return Done(result);
}

RValue& draw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    RValue tint;
    // The on state is tested first and therefore wins over a button colour set on the element.
    // When off, the style's secondary colour steps in only if the element has none.
    if (Equal(M(self, var_value), RValue::Bool(true))) {
        tint = Field(style, var_color_accent);
    } else {
        tint = M(self, var_button_color);
        if (IsUndefined(tint))
            tint = Field(style, var_color_secondary);
    }
    DrawButtonTinted(self, tint, frame);
    return Done(result);
}

}  // namespace quitogglebutton

RValue& QuiToggleButton(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiToggleButton");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    InheritEnter(self, other, "QuiToggleButton", s_statics, QuiButton, 1, forwarded);
    frame.Line(2);
    // Written once InheritEnter has returned, so the toggle's value and draw are the ones that
    // remain if the button constructor set its own.
    SetM(self, var_value, ParamOr(params, var_value, RValue::Bool(false)));
    SetM(self, var_draw, MethodValue(quitogglebutton::draw, Self(self)));
    On(self, str::QuiToggleButton_click, quitogglebutton::onClick);
    return result;
}

RValue& QuiToggleButton_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiToggleButton");
    SetGlobal(var_QuiToggleButton, MethodValue(QuiToggleButton, nullptr, true));
    return result;
}

}  // namespace qfl
