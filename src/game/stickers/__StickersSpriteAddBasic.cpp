// __StickersSpriteAddBasic: one decal quad into a batch's write buffer,
// position only: white, opaque, z 0.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersSpriteAddBasic(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ZRObjectBase* batch = ObjectOf(Arg(argc, args, 0));
    const RValue& entry = Arg(argc, args, 1);
    const RValue& x = Arg(argc, args, 2), & y = Arg(argc, args, 3);
    AddBasic(batch, entry, x, y, self, other);
    return Done(result);
}

RValue& SpriteAddBasic_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_SpriteAddBasic_Global, var___StickersSpriteAddBasic, __StickersSpriteAddBasic, false,
                      self, result);
}

}  // namespace qfl
