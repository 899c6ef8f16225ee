// QuiAdditional: a rescale that resizes a UI only when the size really
// changed, and the two debug switches. The library itself calls none of
// them; they are its offer to games.
#include "qui/QuiLibrary.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

RValue& quiRescale(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_quiRescale");
    // The remembered size lives on the caller, so callers keep apart.
    const RValue me = SelfValue(self), none = Real(-1);
    const RValue lastWidth = str::QuiAdditional_ui_last_width, lastHeight = str::QuiAdditional_ui_last_height;
    for (const RValue* name : {&lastWidth, &lastHeight})
        if (!Truth(Call(fn_variable_instance_exists, self, other, {&me, name})))
            Call(fn_variable_instance_set, self, other, {&me, name, &none});
    frame.Line(4);
    const RValue &width = Arg(argc, args, 1), &height = Arg(argc, args, 2);
    if (Equal(Call(fn_variable_instance_get, self, other, {&me, &lastWidth}), width) &&
        Equal(Call(fn_variable_instance_get, self, other, {&me, &lastHeight}), height))
        return Done(result);
    frame.Line(7);
    Call(fn_variable_instance_set, self, other, {&me, &lastWidth, &width});
    Call(fn_variable_instance_set, self, other, {&me, &lastHeight, &height});
    CallMember(Arg(argc, args, 0), var_setSize, self, {&width, &height});
    return Done(result);
}

RValue& quiNextDebugMode(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_quiNextDebugMode");
    // A mode that cannot be compared with 3 starts over too.
    const RValue mode = Global(var_qui_debug_mode);
    SetGlobal(var_qui_debug_mode, Less(mode, Real(3)) ? mode + Real(1) : Real(0));
    return Done(result);
}

RValue& quiToggleDebugGrid(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_quiToggleDebugGrid");
    SetGlobal(var_qui_debug_render_grid, RValue::Bool(!Truth(Global(var_qui_debug_render_grid))));
    return Done(result);
}

RValue& QuiAdditional_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiAdditional");
    SetGlobal(var_quiRescale, MethodValue(quiRescale, nullptr));
    SetGlobal(var_quiNextDebugMode, MethodValue(quiNextDebugMode, nullptr));
    SetGlobal(var_quiToggleDebugGrid, MethodValue(quiToggleDebugGrid, nullptr));
    return result;
}

}  // namespace qfl
