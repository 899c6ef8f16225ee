// Stickers: the decal layer. Bound at start so that the game's
// code finds the name; the routine comes with the layer's own issue and
// reports until then.
#include "stickers/Stickers_Internal.h"

#include "Files/Base/Base_Error.h"

namespace qfl {

using namespace stickers;

RValue& Stickers(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Stickers));
    Error_Report("%s() - not available yet", "Stickers");
    return result;
}

RValue& Stickers_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_Stickers_Global, var_Stickers, Stickers, true, self, result);
}

}  // namespace qfl
