// StickersPrecacheSprite: a cache entry for each sprite argument not yet
// cached; an argument that is no existing sprite is an error.
#include "stickers/Stickers_Internal.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_DsMapEdits.h"
#include "Files/Sprite/Sprite_Main.h"

namespace qfl {

using namespace stickers;

namespace stickers {
namespace {
constexpr uint32_t kSpriteRefTag = 0x1000001;  // a sprite handle's tag word
}  // namespace
// The map a cache function keeps in its static _spriteCache.
RValue& SpriteCacheStatic(ZRObjectBase*& statics, CInstance* self, CInstance* other)
{
    ZRObjectBase* own = StaticStruct(statics);
    if (RValue* map = own->FindSlot(var__spriteCache.id))
        return *map;
    SetMember(own, var__spriteCache, Read(GlobalState(self, other), var_spriteCache, self, other));
    return Member(own, var__spriteCache);
}
// The check both precache and clear make of argument k.
void CheckSprite(CInstance* self, CInstance* other, const RValue& sprite, int k)
{
    // A sprite handle of a live sprite passes both tests: no call needed.
    if (sprite.Kind() == VALUE_REF && uint32_t(uint64_t(sprite.v64) >> 32) == kSpriteRefTag &&
        Sprite_Exists(int32_t(uint32_t(sprite.v64))))
        return;
    if (Truth(Call(fn_is_handle, self, other, {&sprite})) && Truth(Call(fn_sprite_exists, self, other, {&sprite})))
        return;
    const RValue format = str::Stickers_invalidType, position = Real(k);
    const RValue kind = Call(fn_typeof, self, other, {&sprite});
    Error(self, other, Call(fn_string, self, other, {&format, &position, &kind}));
}
}  // namespace stickers

namespace {

ZRObjectBase* s_precacheStatics = nullptr;

// Values found lately, one per slot of a small table placed by the key:
// the map and key values bit for bit (keys of kinds whose bits name them
// for good) and the maps' edit count when found.
struct Found {
    uint64_t edits = 0;
    RValue map, key;
    const RValue* value = nullptr;
};
constexpr size_t kFound = 16;  // a power of two
Found s_found[kFound];

bool SameBits(const RValue& a, const RValue& b) { return a.kind == b.kind && a.v64 == b.v64; }
Found& FoundSlot(const RValue& key)
{
    const uint64_t bits = uint64_t(key.v64);
    return s_found[(bits ^ (bits >> 32) ^ (bits >> 52)) & (kFound - 1)];
}

// The map's value for key, looked up once under the lock: null when absent
// or when the map is gone (live false: the built-ins then report it). It
// stays valid until an entry next leaves a map; until then the same lookup
// answers it again without the lock.
const RValue* Lookup(const RValue& map, const RValue& key, bool* live)
{
    const uint64_t edits = DsMap_EditCount();
    Found& kept = FoundSlot(key);
    if (kept.value && kept.edits == edits && SameBits(kept.map, map) && SameBits(kept.key, key)) {
        *live = true;
        return kept.value;
    }
    DsMutexScope lock;
    CDS_Map* m = GetDsMap(Handle(map));
    *live = m != nullptr;
    const MapEntry* e = m ? m->Find(key) : nullptr;
    if (!e)
        return nullptr;
    const int k = key.Kind();
    if ((k == VALUE_REF || k == VALUE_REAL) && (map.Kind() == VALUE_REF || map.Kind() == VALUE_REAL)) {
        kept.edits = edits;
        kept.map.kind = map.kind;
        kept.map.v64 = map.v64;
        kept.key.kind = key.kind;
        kept.key.v64 = key.v64;
        kept.value = &e->value;
    }
    return &e->value;
}

// One argument's steps: the check, then an entry made when the map has none.
// Answers the value the map already held in place (null when it was made
// here or the map is gone).
const RValue* PrecacheOne(CInstance* self, CInstance* other, CScriptFrame& frame, const RValue& map,
                          const RValue& sprite, int k)
{
    frame.Line(4);
    CheckSprite(self, other, sprite, k);
    frame.Line(7);
    bool live = false;
    if (const RValue* found = Lookup(map, sprite, &live))
        return found;
    if (live || !Truth(Call(fn_ds_map_exists, self, other, {&map, &sprite}))) {
        const RValue constructor = MethodValue(__StickersSpriteCacheClass, nullptr, true);
        const RValue entry = New(constructor, self, other, {&sprite});
        Call(fn_ds_map_set, self, other, {&map, &sprite, &entry});
    }
    return nullptr;
}

// A member of a struct or its prototypes in place, null when none has it.
const RValue* FindMember(ZRObjectBase* object, const NameSlot& slot)
{
    for (ZRObjectBase* o = object; o; o = o->protoObject)
        if (const RValue* v = o->FindSlot(slot.id))
            return v;
    return nullptr;
}

}  // namespace

RValue& StickersPrecacheSprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_PrecacheSprite));
    const RValue& map = SpriteCacheStatic(s_precacheStatics, self, other);
    for (int k = 0; k < argc; ++k)
        PrecacheOne(self, other, frame, map, Arg(argc, args, k), k);
    return Done(result);
}

const RValue& stickers::PrecacheAndFindSprite(CInstance* self, CInstance* other, const RValue& sprite, RValue& holder)
{
    {
        CScriptFrame frame(FrameName(kFrame_PrecacheSprite));
        const RValue& map = SpriteCacheStatic(s_precacheStatics, self, other);
        const RValue* found = PrecacheOne(self, other, frame, map, sprite, 0);
        // The entry the lookup below would find: self's map is the same one.
        if (found && found->Kind() == VALUE_OBJECT) {
            const RValue* own = FindMember(Self(self), var___spriteCache);
            if (own && own->Kind() == map.Kind() && own->v64 == map.v64)
                return *found;
        }
    }
    holder = CacheGetSprite(self, other, sprite);
    return holder;
}

const RValue* stickers::FindCachedSprite(ZRObjectBase* region, const RValue& sprite, const RValue* own)
{
    // The steps above where each one finds what it looks for: a live sprite
    // handle, the map kept in the static, a lookup found lately, an entry
    // struct, and the region's own map the same one.
    if (sprite.Kind() != VALUE_REF || uint32_t(uint64_t(sprite.v64) >> 32) != kSpriteRefTag ||
        !Sprite_Exists(int32_t(uint32_t(sprite.v64))) || !s_precacheStatics)
        return nullptr;
    // The static's slot, found again when the statics or the stamp moved.
    static const ZRObjectBase* keptStatics = nullptr;
    static uint64_t keptStamp = 0;
    static const RValue* keptMap = nullptr;
    const uint64_t stamp = VariableSlotStamp();
    if (keptStatics != s_precacheStatics || keptStamp != stamp || !keptMap) {
        keptMap = s_precacheStatics->FindSlot(var__spriteCache.id);
        keptStatics = s_precacheStatics;
        keptStamp = stamp;
    }
    const RValue* map = keptMap;
    if (!map)
        return nullptr;
    const Found& kept = FoundSlot(sprite);
    if (!kept.value || kept.edits != DsMap_EditCount() || !SameBits(kept.map, *map) || !SameBits(kept.key, sprite) ||
        kept.value->Kind() != VALUE_OBJECT)
        return nullptr;
    if (!own)
        own = FindMember(region, var___spriteCache);
    if (own && own->Kind() == map->Kind() && own->v64 == map->v64)
        return kept.value;
    return nullptr;
}

RValue stickers::PrecacheAndGetSprite(CInstance* self, CInstance* other, const RValue& sprite)
{
    RValue holder;
    return PrecacheAndFindSprite(self, other, sprite, holder);
}

RValue& PrecacheSprite_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_PrecacheSprite_Global, var_StickersPrecacheSprite, StickersPrecacheSprite, false, self,
                      result);
}

}  // namespace qfl
