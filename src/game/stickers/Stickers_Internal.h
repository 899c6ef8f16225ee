// What the library's files share: member access on structs, direct calls of
// its own functions with a struct as self, handles and array reads.
#pragma once

#include "stickers/Stickers.h"
#include "stickers/__StickersConfig.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Strings.h"

#include "qui/Qui_SlotCache.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"

#include <initializer_list>

namespace qfl::stickers {

using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);

inline CInstance* AsSelf(ZRObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline ZRObjectBase* ObjectOf(const RValue& v) { return v.Kind() == VALUE_OBJECT ? v.obj : nullptr; }
inline RValue ObjectValue(ZRObjectBase* object)
{
    RValue v = RValue::Undefined();
    if (object)
        v.FromObject(object);
    return v;
}

// A struct's own member (made undefined when missing).
inline RValue& M(ZRObjectBase* object, const NameSlot& slot) { return Member(object, slot); }
// The same through kept own slots: member i of the cache's list, the own
// slot when kept, else M or MemberGet.
template <size_t N>
inline RValue& KeptM(qui::SlotCache<N>& slots, ZRObjectBase* object, size_t i, const NameSlot& slot)
{
    if (RValue* v = slots.Kept(object, i))
        return *v;
    return M(object, slot);
}
template <size_t N>
inline RValue KeptGet(qui::SlotCache<N>& slots, ZRObjectBase* object, size_t i, const NameSlot& slot)
{
    if (RValue* v = slots.Kept(object, i))
        return *v;
    return MemberGet(object, slot);
}
// A member of a value: a struct's own or inherited one, else whatever the
// runtime reads for the value (its report included).
RValue Read(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other);

// One of the library's functions, called directly with target as self.
RValue Invoke(Script function, ZRObjectBase* target, CInstance* other, std::initializer_list<const RValue*> args = {});
RValue InvokeAs(Script function, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args = {});

// A vertex buffer or format handle as the direct writers take it.
inline int32_t Handle(const RValue& v)
{
    if (v.Kind() == VALUE_REF)
        return int32_t(uint32_t(v.v64));
    return int32_t(v.AsReal());
}

// Element i of an array value; null outside it or for a value that is no array.
inline const RValue* Element(const RValue& array, int64_t i)
{
    if (array.Kind() != VALUE_ARRAY || !array.arr || i < 0 || i >= array.arr->length)
        return nullptr;
    return array.arr->ItemAt(int32_t(i));
}
inline int32_t Length(const RValue& array)
{
    return array.Kind() == VALUE_ARRAY && array.arr ? array.arr->length : 0;
}
RValue NewArray();
// Element i as the runtime reads it: out of range reported, undefined.
RValue ElementRead(const RValue& array, const RValue& index, CInstance* self, CInstance* other);

RValue& Done(RValue& result);
RValue& ReturnObject(RValue& result, ZRObjectBase* object);

// The global script of a file: binds its one function (a constructor unbound).
RValue& BindGlobal(int frame, const NameSlot& global, Script function, bool constructor, CInstance* self,
                   RValue& result);

// The library's error: "Stickers v2.0.8: " + message + "\n" through show_error.
void Error(CInstance* self, CInstance* other, const RValue& message);
// The global state struct (__StickersGlobal()).
RValue GlobalState(CInstance* self, CInstance* other);

// The map a cache function keeps in its own static _spriteCache.
RValue& SpriteCacheStatic(ZRObjectBase*& statics, CInstance* self, CInstance* other);
// The argument check of the precache and clear functions (k: its position).
void CheckSprite(CInstance* self, CInstance* other, const RValue& sprite, int k);

// The batches' statics (the recycler is the global state's array).
ZRObjectBase* BufferStatics();

// ---- Quad writers (the in-place form of the four writer files) ----
// The ring step: false when the batch is destroyed and nothing is written.
bool RingStep(ZRObjectBase* batch, CInstance* other);
struct Corners {
    double x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};
// The six vertices of a quad into the batch's write buffer.
void WriteQuad(ZRObjectBase* batch, const RValue& entry, const Corners& c, float z, uint32_t colour, float alpha,
               CInstance* self, CInstance* other);
// Corner placement of the four forms (entry: a frame entry).
Corners PlaceBasic(const RValue& entry, double x, double y, CInstance* self, CInstance* other);
Corners PlaceAngle(const RValue& entry, double x, double y, double angle, CInstance* self, CInstance* other);
Corners PlaceFull(const RValue& entry, double x, double y, double xscale, double yscale, double angle,
                  CInstance* self, CInstance* other);
// The writers' steps under the writer's own frame.
void AddBasic(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, CInstance* self,
              CInstance* other);
void AddSimple(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& colour,
               const RValue& alpha, CInstance* self, CInstance* other);
void AddSimpleAngle(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y,
                    const RValue& angle, const RValue& colour, const RValue& alpha, CInstance* self,
                    CInstance* other);
void AddFull(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& xscale,
             const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha, const RValue& z,
             CInstance* self, CInstance* other);

// AddFull's steps where nothing can report: the arguments reals, the batch
// live, open, with room and a buffer that takes the quad at once, its kept
// members and the entry's all found and reals. Written without a frame;
// false, and nothing done, otherwise.
// batch, entry: their kept slots as the two below give them.
bool AddFullPlain(RValue* const* batch, RValue* const* entry, const RValue& x, const RValue& y, const RValue& xscale,
                  const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha,
                  const RValue& z);
// The kept slots the writers read of a frame entry (its texture at
// kKeptTexture) and of a batch (its page id at kKeptTexId); valid until
// script code runs.
constexpr size_t kKeptTexture = 10, kKeptTexId = 8;
RValue* const* KeptEntrySlots(ZRObjectBase* entry);
RValue* const* KeptBatchSlots(ZRObjectBase* batch);
// AddFull's steps where the batch is live, open and has room (its kept
// members found): false, and nothing done, otherwise.
bool AddFullKept(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& xscale,
                 const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha, const RValue& z,
                 CInstance* self, CInstance* other);

// The cache lookup in place (__StickersCacheGetSprite's steps under its
// frame): the entry, or undefined after the error.
RValue CacheGetSprite(CInstance* self, CInstance* other, const RValue& sprite);
// StickersPrecacheSprite(sprite) and then the lookup above, one map lookup
// serving both when self's map is the precache's.
RValue PrecacheAndGetSprite(CInstance* self, CInstance* other, const RValue& sprite);
// The same answer in place: the map's own value when it is the entry, else
// the lookup's answer kept in holder.
const RValue& PrecacheAndFindSprite(CInstance* self, CInstance* other, const RValue& sprite, RValue& holder);

// The entry that the two steps above give when the precache finds the sprite
// already cached (through a lookup found lately, no call made) and self's
// map is the precache's: null otherwise, and nothing was done. own: the
// region's own __spriteCache slot when the caller keeps it, else null.
const RValue* FindCachedSprite(ZRObjectBase* region, const RValue& sprite, const RValue* own = nullptr);

// The region lookup in place (__StickersFindRegion's steps under its frame),
// self the layer: the region of the cell that holds (x, y), made when missing.
RValue FindRegion(CInstance* self, CInstance* other, const RValue& x, const RValue& y);
// The same in place: the layer's cached region's slot on a hit, else the
// answer kept in holder.
const RValue& FindRegionIn(CInstance* self, CInstance* other, const RValue& x, const RValue& y, RValue& holder);
// Whether the layer's Add takes its steps in place where it can (else each
// step as the other stamping forms take them); answers the last setting.
bool SetAddInPlace(bool on);
// The layer's __destroyed (made when missing, as a read of the member).
bool LayerDestroyed(ZRObjectBase* layer);

}  // namespace qfl::stickers

namespace qfl::cache {
// A frame entry's member of the given image in place, where GetUVs finds
// it without a report (real image, real frame count other than 0, index
// inside the list); else null.
const RValue* UVsAt(ZRObjectBase* entry, const RValue& image);
}  // namespace qfl::cache

namespace qfl::region {
// __Add's steps without its result: false when the region is destroyed.
bool __AddInPlace(CInstance* self, CInstance* other, int argc, RValue** args);
// The same steps for ten arguments, none missing (the layer's call).
void __AddFrom(CInstance* self, CInstance* other, RValue** args);
}  // namespace qfl::region
