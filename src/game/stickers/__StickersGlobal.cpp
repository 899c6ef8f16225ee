// __StickersGlobal: the one global state struct (the sprite cache map and
// the batch recycler), made on the first call; the file's global script
// makes it at start, precaching the tagged sprites, and writes the banner.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// {spriteCache, vBuffRecycler}
RValue& Global_struct0(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Global_struct0));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Global_struct0), "___struct___0", statics);
    if (!self)
        return result;
    SetMember(Self(self), var_spriteCache, Arg(argc, args, 0));
    SetMember(Self(self), var_vBuffRecycler, Arg(argc, args, 1));
    return result;
}

RValue& __StickersGlobal(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Global));
    static ZRObjectBase* statics = nullptr;
    ZRObjectBase* own = StaticStruct(statics);
    frame.Line(3);
    const RValue inst = MemberGet(own, var__inst);
    if (Truth(Call(fn_is_struct, self, other, {&inst}))) {
        result = inst;
        return result;
    }
    frame.Line(7);
    const RValue map = Call(fn_ds_map_create, self, other);
    const RValue recycler = NewArray();
    SetMember(own, var__inst, StructLiteral(var____struct___0, Global_struct0, self, other, {&map, &recycler}));
    // _inst is kept before the precache, whose calls of this function get it.
    frame.Line(12);
    const RValue tag = str::Stickers_decalTag, sprites = Real(1);
    RValue ids = Call(fn_tag_get_asset_ids, self, other, {&tag, &sprites});
    if (Greater(Call(fn_array_length, self, other, {&ids}), Real(0))) {
        frame.Line(14);
        InvokeAs(StickersPrecacheSpriteExt, self, other, {&ids});
    }
    result = Member(own, var__inst);
    return result;
}

RValue& Global_GlobalScript(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    BindGlobal(kFrame_Global_Global, var___StickersGlobal, __StickersGlobal, false, self, result);
    CScriptFrame frame(FrameName(kFrame_Global_Global), 2);
    InvokeAs(__StickersGlobal, self, other);
    frame.Line(3);
    const RValue format = str::Stickers_banner, version = str::Stickers_version, date = str::Stickers_date,
                 credit = str::Stickers_credit;
    const RValue line = Call(fn_string, self, other, {&format, &version, &date, &credit});
    Call(fn_show_debug_message, self, other, {&line});
    return result;
}

}  // namespace qfl
