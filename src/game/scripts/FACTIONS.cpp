// FACTIONS: whether an attack may damage a target. Faction 3 is damaged by
// everyone; an attacker damages its own side only with friendly fire.
#include "scripts/GameScripts.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

namespace qfl {

RValue& FACTIONS_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_FACTIONS");
    frame.Line(10);
    SetGlobal(var_canDamageTarget, GlobalMethod(canDamageTarget));
    return result;
}

RValue& canDamageTarget(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_canDamageTarget");
    result = RValue::Undefined();
    const RValue& attacker = Arg(argc, args, 0);
    const RValue& target = Arg(argc, args, 1);
    frame.Line(12);
    if (Equal(target, Real(3))) {
        result = RValue::Bool(true);
        return result;
    }
    frame.Line(15);
    if (Equal(attacker, target)) {
        // The friendly-fire flag as given; the caller takes its truth.
        frame.Line(16);
        result = Arg(argc, args, 2);
        return result;
    }
    frame.Line(20);
    result = RValue::Bool(true);
    return result;
}

}  // namespace qfl
