// QuiSettings: the debug switches' globals, made at game start.
//   qui_debug_mode         0 off, 1 outlines, 2 outlines and spacing bands,
//                          3 outlines and the info box
//   qui_debug_render_grid  the root controller draws its screen grid
#include "qui/QuiLibrary.h"

#include "qui/Qui_Internal.h"

namespace qfl {

RValue& QuiSettings_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiSettings");
    SetGlobal(var_qui_debug_mode, Real(0));
    SetGlobal(var_qui_debug_render_grid, RValue::Bool(false));
    return result;
}

}  // namespace qfl
