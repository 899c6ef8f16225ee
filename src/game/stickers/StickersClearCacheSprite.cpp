// StickersClearCacheSprite: the cache entries of the sprite arguments removed.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// Checks and removes sprite arguments one at a time from the cache map that SpriteCacheStatic
// keeps in this function's static. Each deletion happens before the next argument is checked, so a
// bad argument at position 2 is reported when 0 and 1 are already gone.
RValue& StickersClearCacheSprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ClearCacheSprite));
    static ZRObjectBase* statics = nullptr;
    const RValue map = SpriteCacheStatic(statics, self, other);
    for (int k = 0; k < argc; ++k) {
        const RValue sprite = Arg(argc, args, k);
        frame.Line(4);
        // The position goes into the error message and counts from 0.
        CheckSprite(self, other, sprite, k);
        frame.Line(7);
        Call(fn_ds_map_delete, self, other, {&map, &sprite});
    }
    return Done(result);
}

RValue& ClearCacheSprite_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_ClearCacheSprite_Global, var_StickersClearCacheSprite, StickersClearCacheSprite, false,
                      self, result);
}

}  // namespace qfl
