// __StickersSpriteAddSimple: one decal quad into a batch's write buffer,
// position, colour and alpha; z 0.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersSpriteAddSimple(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ZRObjectBase* batch = ObjectOf(Arg(argc, args, 0));
    const RValue& entry = Arg(argc, args, 1);
    
    AddSimple(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5), self, other);
    return Done(result);
}

RValue& SpriteAddSimple_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_SpriteAddSimple_Global, var___StickersSpriteAddSimple, __StickersSpriteAddSimple, false,
                      self, result);
}

}  // namespace qfl
