// __StickersFindRegion: the region of a decal layer (self) whose cell holds
// a position, made and appended when missing. A one-entry cache answers
// repeated lookups in one cell; a move to a far cell re-sorts the regions
// around it, at most once a second.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersFindRegion(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The steps run under the function's own frame (FindRegion pushes it).
    result = FindRegion(self, other, Arg(argc, args, 0), Arg(argc, args, 1));
    return result;
}

RValue& FindRegion_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_FindRegion_Global, var___StickersFindRegion, __StickersFindRegion, false, self, result);
}

}  // namespace qfl
