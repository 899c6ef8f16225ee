// __StickersFindRegion: the layer's region lookup. Bound at start so that the game's
// code finds the name; the routine comes with the layer's own issue and
// reports until then.
#include "stickers/Stickers_Internal.h"

#include "Files/Base/Base_Error.h"

namespace qfl {

using namespace stickers;

RValue& __StickersFindRegion(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_FindRegion));
    Error_Report("%s() - not available yet", "__StickersFindRegion");
    return result;
}

RValue& FindRegion_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_FindRegion_Global, var___StickersFindRegion, __StickersFindRegion, false, self, result);
}

}  // namespace qfl
