// StickersPrecacheSpriteExt: StickersPrecacheSprite over a range of an array.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// Spreads part of an array into separate arguments for StickersPrecacheSprite, which does the
// checking and caching. The offset defaults to 0 and the length to that of the whole array.
RValue& StickersPrecacheSpriteExt(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_PrecacheSpriteExt));
    const RValue sprites = Arg(argc, args, 0);
    const RValue offset = ArgOr(argc, args, 1, Real(0));
    const RValue length = ArgOr(argc, args, 2, Call(fn_array_length, self, other, {&sprites}));
    frame.Line(4);
    const RValue script = MethodValue(StickersPrecacheSprite, nullptr);
    // Positions in errors count from the start of the range: with offset 3, a bad value at array
    // index 5 is reported as position 2.
    Call(fn_script_execute_ext, self, other, {&script, &sprites, &offset, &length});
    return Done(result);
}

RValue& PrecacheSpriteExt_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_PrecacheSpriteExt_Global, var_StickersPrecacheSpriteExt, StickersPrecacheSpriteExt, false,
                      self, result);
}

}  // namespace qfl
