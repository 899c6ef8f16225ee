// StickersClearCache: every cache entry removed.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// Empties the sprite cache map reached through this function's own static struct, where
// SpriteCacheStatic stores the global state's map value on the first call and finds it again
// later. The map itself stays usable.
RValue& StickersClearCache(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ClearCache));
    static ZRObjectBase* statics = nullptr;
    const RValue map = SpriteCacheStatic(statics, self, other);
    Call(fn_ds_map_clear, self, other, {&map});
    return Done(result);
}

RValue& ClearCache_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_ClearCache_Global, var_StickersClearCache, StickersClearCache, false, self, result);
}

}  // namespace qfl
