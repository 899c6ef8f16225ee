// QuiEvents: the file of the event names. The names are string constants
// where they are dispatched or registered, so its global script does
// nothing.
#include "qui/QuiLibrary.h"

#include "qui/Qui_Internal.h"

namespace qfl {

RValue& QuiEvents_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiEvents");
    return result;
}

}  // namespace qfl
