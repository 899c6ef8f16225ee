// DEBUG: the debug hooks the controller calls, empty in this build.
#include "scripts/GameScripts.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

namespace qfl {

// Stores both functions in globals, so the global script has to run before script code can reach
// them that way. Each function then only marks its lines in its own script frame and answers
// undefined, reading no argument and changing no game state.
RValue& DEBUG_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_DEBUG");
    frame.Line(3);
    SetGlobal(var_initDebug, GlobalMethod(initDebug));
    frame.Line(9);
    SetGlobal(var_updateDebug, GlobalMethod(updateDebug));
    return result;
}

RValue& initDebug(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_initDebug");
    frame.Line(3);
    result = RValue::Undefined();
    frame.Line(4);
    return result;
}

RValue& updateDebug(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_updateDebug");
    frame.Line(9);
    result = RValue::Undefined();
    frame.Line(10);
    return result;
}

}  // namespace qfl
