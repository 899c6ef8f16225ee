// StickersPrecacheSprite: a cache entry for each sprite argument not yet
// cached; an argument that is no existing sprite is an error.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

namespace stickers {
// The map a cache function keeps in its static _spriteCache.
RValue& SpriteCacheStatic(ZRObjectBase*& statics, CInstance* self, CInstance* other)
{
    ZRObjectBase* own = StaticStruct(statics);
    if (!own->FindSlot(var__spriteCache.id))
        SetMember(own, var__spriteCache, Read(GlobalState(self, other), var_spriteCache, self, other));
    return Member(own, var__spriteCache);
}
// The check both precache and clear make of argument k.
void CheckSprite(CInstance* self, CInstance* other, const RValue& sprite, int k)
{
    if (Truth(Call(fn_is_handle, self, other, {&sprite})) && Truth(Call(fn_sprite_exists, self, other, {&sprite})))
        return;
    const RValue format = str::Stickers_invalidType, position = Real(k);
    const RValue kind = Call(fn_typeof, self, other, {&sprite});
    Error(self, other, Call(fn_string, self, other, {&format, &position, &kind}));
}
}  // namespace stickers

RValue& StickersPrecacheSprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_PrecacheSprite));
    static ZRObjectBase* statics = nullptr;
    const RValue map = SpriteCacheStatic(statics, self, other);
    for (int k = 0; k < argc; ++k) {
        const RValue sprite = Arg(argc, args, k);
        frame.Line(4);
        CheckSprite(self, other, sprite, k);
        frame.Line(7);
        if (!Truth(Call(fn_ds_map_exists, self, other, {&map, &sprite}))) {
            const RValue constructor = MethodValue(__StickersSpriteCacheClass, nullptr, true);
            const RValue entry = New(constructor, self, other, {&sprite});
            Call(fn_ds_map_set, self, other, {&map, &sprite, &entry});
        }
    }
    return Done(result);
}

RValue& PrecacheSprite_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_PrecacheSprite_Global, var_StickersPrecacheSprite, StickersPrecacheSprite, false, self,
                      result);
}

}  // namespace qfl
