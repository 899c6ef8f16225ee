// __StickersCacheGetSprite: a sprite's cache entry from the calling
// struct's __spriteCache; a missing one is an error, never made here.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue stickers::CacheGetSprite(CInstance* self, CInstance* other, const RValue& sprite)
{
    CScriptFrame frame(FrameName(kFrame_CacheGetSprite));
    const RValue map = MemberGet(Self(self), var___spriteCache);
    // One lookup: an entry is always a struct, a missing key reads undefined.
    RValue found = Call(fn_ds_map_find_value, self, other, {&map, &sprite});
    if (!IsUndefined(found))
        return found;
    frame.Line(4);
    RValue name;
    if (Truth(Call(fn_is_handle, self, other, {&sprite})) && Truth(Call(fn_sprite_exists, self, other, {&sprite})))
        name = Call(fn_sprite_get_name, self, other, {&sprite});
    else
        name = Call(fn_typeof, self, other, {&sprite});
    const RValue format = str::Stickers_notFound, a = str::Stickers_precacheSprite, b = str::Stickers_precacheSpriteExt,
                 c = str::Stickers_autoPrecache, d = str::Stickers_config;
    Error(self, other, Call(fn_string, self, other, {&format, &name, &a, &b, &c, &d}));
    return RValue::Undefined();
}

RValue& __StickersCacheGetSprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    result = CacheGetSprite(self, other, Arg(argc, args, 0));
    return result;
}

RValue& CacheGetSprite_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_CacheGetSprite_Global, var___StickersCacheGetSprite, __StickersCacheGetSprite, false,
                      self, result);
}

}  // namespace qfl
