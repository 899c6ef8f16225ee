// __StickersSpriteAddSimpleAngle: one decal quad into a batch's write buffer,
// position, angle, colour and alpha; z 0.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersSpriteAddSimpleAngle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ZRObjectBase* batch = ObjectOf(Arg(argc, args, 0));
    const RValue& entry = Arg(argc, args, 1);
    
    AddSimpleAngle(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5),
                   Arg(argc, args, 6), self, other);
    return Done(result);
}

RValue& SpriteAddSimpleAngle_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_SpriteAddSimpleAngle_Global, var___StickersSpriteAddSimpleAngle, __StickersSpriteAddSimpleAngle, false,
                      self, result);
}

}  // namespace qfl
