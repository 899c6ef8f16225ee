// __StickersSpriteAddFull: one decal quad into a batch's write buffer,
// position, scale, angle, colour, alpha and z.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersSpriteAddFull(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ZRObjectBase* batch = ObjectOf(Arg(argc, args, 0));
    const RValue& entry = Arg(argc, args, 1);
    
    AddFull(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5),
            Arg(argc, args, 6), Arg(argc, args, 7), Arg(argc, args, 8), Arg(argc, args, 9), self, other);
    return Done(result);
}

RValue& SpriteAddFull_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_SpriteAddFull_Global, var___StickersSpriteAddFull, __StickersSpriteAddFull, false,
                      self, result);
}

}  // namespace qfl
