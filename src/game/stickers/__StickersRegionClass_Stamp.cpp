// The region's stamping methods, five pairs: the public one fills in its
// defaults, refuses a destroyed region, clamps the position onto the
// region's rectangle and forwards to the internal one, which precaches the
// sprite, takes the frame entry, finds or opens the batch of the frame's
// texture page and writes the quad in place (the cache lookup and the
// writer expanded under their own frames).
//
// __Add's form, first test that holds: z given -> full; xscale or yscale
// given -> full; angle given -> simple-angle; colour or alpha given ->
// simple; else basic.
#include "stickers/Stickers_Internal.h"

#include <algorithm>

namespace qfl {

using namespace stickers;

namespace {

const RValue kWhite = RValue::Real(16777215), kOne = RValue::Real(1), kZero = RValue::Real(0);

// The members a stamp reads of the region, the frame entry and the batch.
enum Kept : size_t { kRegionDestroyed, kRegionCacheVBuffer, kEntryTexture, kBatchTexId, kRegionSpriteCache };
qui::SlotCache<5>& StampSlots()
{
    static qui::SlotCache<5> slots(
        {&var___destroyed, &var___cacheVBuffer, &var_texture, &var___texId, &var___spriteCache});
    return slots;
}
bool Destroyed(ZRObjectBase* r) { return Truth(KeptM(StampSlots(), r, kRegionDestroyed, var___destroyed)); }
// Read of a value's member i of the list above.
RValue KeptRead(const RValue& target, size_t i, const NameSlot& slot, CInstance* self, CInstance* other)
{
    if (ZRObjectBase* o = ObjectOf(target))
        return KeptGet(StampSlots(), o, i, slot);
    return Read(target, slot, self, other);
}
bool UndefinedOrNull(const RValue& v)
{
    return v.Kind() == VALUE_UNDEFINED || (v.Kind() == VALUE_PTR && v.ptr == nullptr);
}
// is_undefined: the undefined value only.
bool IsUndef(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }

// The public methods' argument list: defaults for missing or undefined ones.
struct PublicArgs {
    RValue v[10];
    RValue* p[10];
    int n;
    PublicArgs(int argc, RValue** args, std::initializer_list<const RValue*> defaults) : n(int(defaults.size()))
    {
        int i = 0;
        for (const RValue* d : defaults) {
            const RValue& a = Arg(argc, args, i);
            v[i] = (d && IsUndefined(a)) ? *d : a;
            p[i] = &v[i];
            ++i;
        }
    }
};

// The public method: defaults, the destroyed test, clamping, forwarding.
RValue& Public(Script internal, CInstance* self, CInstance* other, RValue& result, PublicArgs& a)
{
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    // Both edges belong to the region.
    const double x = a.v[2].AsReal(), y = a.v[3].AsReal();
    a.v[2] = Real(std::min(M(r, var___width).AsReal(), std::max(M(r, var___x).AsReal(), x)));
    a.v[3] = Real(std::min(M(r, var___height).AsReal(), std::max(M(r, var___y).AsReal(), y)));
    RValue dropped = RValue::Undefined();
    internal(self, other, dropped, a.n, a.p);
    return ReturnObject(result, r);
}

// Precache, the cache lookup in place, then the frame entry: the cache's
// own value where GetUVs would answer it without a report, else the
// answer kept in holder.
const RValue& FrameEntry(CInstance* self, CInstance* other, const RValue& sprite, const RValue& image, RValue& holder)
{
    RValue kept;
    const RValue& cached =
        kAutoPrecache ? PrecacheAndFindSprite(self, other, sprite, kept) : (kept = CacheGetSprite(self, other, sprite));
    if (ZRObjectBase* e = ObjectOf(cached)) {
        if (const RValue* in = cache::UVsAt(e, image))
            return *in;
        // GetUVs only reads its argument.
        RValue* args[1] = {const_cast<RValue*>(&image)};
        holder = RValue::Undefined();
        cache::GetUVs(AsSelf(e), self, holder, 1, args);
        return holder;
    }
    holder = CallMember(cached, var_GetUVs, self, {&image});
    return holder;
}

// The batch of the entry's texture page, opened when the region has
// none; useCache: the one-entry cache is read and set.
ZRObjectBase* ChooseBatch(CInstance* self, CInstance* other, const RValue& entry, bool useCache)
{
    ZRObjectBase* r = Self(self);
    // The entry's texture in place when the entry keeps it, else a copy.
    RValue read;
    const RValue* texture = nullptr;
    if (ZRObjectBase* e = ObjectOf(entry))
        texture = StampSlots().Kept(e, kEntryTexture);
    if (!texture) {
        read = KeptRead(entry, kEntryTexture, var_texture, self, other);
        texture = &read;
    }
    if (useCache) {
        const RValue& cached = KeptM(StampSlots(), r, kRegionCacheVBuffer, var___cacheVBuffer);
        if (!IsUndef(cached)) {
            const RValue* id = nullptr;
            if (ZRObjectBase* b = ObjectOf(cached))
                id = StampSlots().Kept(b, kBatchTexId);
            if (id ? Equal(*id, *texture) : Equal(KeptRead(cached, kBatchTexId, var___texId, self, other), *texture))
                return ObjectOf(cached);
        }
    }
    RValue batch = RValue::Undefined();
    const RValue entries = M(r, var___entries);
    const int32_t n = Length(entries);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* b = Element(entries, i);
        if (b && Equal(Read(*b, var___texId, self, other), *texture)) {
            batch = *b;
            break;
        }
    }
    if (UndefinedOrNull(batch)) {
        const RValue pointer = Read(entry, var_texturePtr, self, other);
        const RValue id = *texture;
        batch = Invoke(region::__AddEntry, r, other, {&id, &pointer});
    }
    if (useCache)
        SetMember(r, var___cacheVBuffer, batch);
    return ObjectOf(batch);
}

// A value the form passes: its default where it is undefined or null.
const RValue& Fill(const RValue& v, const RValue& fallback) { return UndefinedOrNull(v) ? fallback : v; }

}  // namespace

namespace region {

RValue& Add(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region_Add));
    PublicArgs a(argc, args, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kWhite, &kOne, nullptr});
    return Public(__Add, self, other, result, a);
}

bool __AddInPlace(CInstance* self, CInstance* other, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___Add));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return false;
    const RValue& sprite = Arg(argc, args, 0);
    const RValue &x = Arg(argc, args, 2), &y = Arg(argc, args, 3);
    const RValue &xscale = Arg(argc, args, 4), &yscale = Arg(argc, args, 5), &angle = Arg(argc, args, 6);
    const RValue &colour = Arg(argc, args, 7), &alpha = Arg(argc, args, 8), &z = Arg(argc, args, 9);
    frame.Line(3);
    RValue held;
    const RValue& entry = FrameEntry(self, other, sprite, Arg(argc, args, 1), held);
    frame.Line(9);
    ZRObjectBase* batch = ChooseBatch(self, other, entry, true);
    // Image data is not stored in this build (__STICKERS_STORE_IMAGE_DATA).
    frame.Line(40);
    if (!IsUndef(z) || !IsUndef(xscale) || !IsUndef(yscale)) {
        stickers::AddFull(batch, entry, x, y, Fill(xscale, kOne), Fill(yscale, kOne), Fill(angle, kZero),
                          Fill(colour, kWhite), Fill(alpha, kOne), Fill(z, kZero), self, other);
    } else if (!IsUndef(angle)) {
        stickers::AddSimpleAngle(batch, entry, x, y, angle, Fill(colour, kWhite), Fill(alpha, kOne), self, other);
    } else if (!IsUndef(colour) || !IsUndef(alpha)) {
        stickers::AddSimple(batch, entry, x, y, Fill(colour, kWhite), Fill(alpha, kOne), self, other);
    } else {
        stickers::AddBasic(batch, entry, x, y, self, other);
    }
    return true;
}

void __AddFrom(CInstance* self, CInstance* other, RValue** args)
{
    // Where each step finds what it looks for at once (the sprite cached,
    // the image's frame entry, the region's one-entry batch cache on the
    // entry's page), the form is chosen and written here; anything else
    // takes every step above.
    ZRObjectBase* r = Self(self);
    qui::SlotCache<5>& slots = StampSlots();
    RValue* const* kept = slots.Of(r);
    const RValue* destroyed = kept[kRegionDestroyed];
    const RValue* cachedBatch = kept[kRegionCacheVBuffer];
    ZRObjectBase* batch = cachedBatch ? ObjectOf(*cachedBatch) : nullptr;
    const RValue* cached = nullptr;
    const RValue* entry = nullptr;
    if (destroyed && (destroyed->kind == VALUE_REAL || destroyed->kind == VALUE_BOOL) && !Truth(*destroyed) && batch &&
        (cached = FindCachedSprite(r, *args[0], kept[kRegionSpriteCache])) &&
        (entry = cache::UVsAt(cached->obj, *args[1])) && entry->Kind() == VALUE_OBJECT) {
        RValue* const* entryKept = stickers::KeptEntrySlots(entry->obj);
        RValue* const* batchKept = stickers::KeptBatchSlots(batch);
        const RValue* texture = entryKept[kKeptTexture];
        const RValue* id = batchKept[kKeptTexId];
        if (texture && id &&
            ((id->kind | texture->kind) == VALUE_REAL ? Real_Compare(id->real, texture->real, Epsilon()) == 0
                                                       : Equal(*id, *texture))) {
            const RValue &x = *args[2], &y = *args[3], &xscale = *args[4], &yscale = *args[5], &angle = *args[6];
            const RValue &colour = *args[7], &alpha = *args[8], &z = *args[9];
            const bool full = !IsUndef(z) || !IsUndef(xscale) || !IsUndef(yscale);
            // Where nothing can report, the frames need not be there.
            if (full && stickers::AddFullPlain(batchKept, entryKept, x, y, Fill(xscale, kOne), Fill(yscale, kOne),
                                               Fill(angle, kZero), Fill(colour, kWhite), Fill(alpha, kOne),
                                               Fill(z, kZero)))
                return;
            CScriptFrame frame(FrameName(kFrame_Region___Add), 40);
            if (full) {
                const RValue &xs = Fill(xscale, kOne), &ys = Fill(yscale, kOne), &a = Fill(angle, kZero);
                const RValue &c = Fill(colour, kWhite), &al = Fill(alpha, kOne), &zz = Fill(z, kZero);
                if (!stickers::AddFullKept(batch, *entry, x, y, xs, ys, a, c, al, zz, self, other))
                    stickers::AddFull(batch, *entry, x, y, xs, ys, a, c, al, zz, self, other);
            } else if (!IsUndef(angle)) {
                stickers::AddSimpleAngle(batch, *entry, x, y, angle, Fill(colour, kWhite), Fill(alpha, kOne), self,
                                         other);
            } else if (!IsUndef(colour) || !IsUndef(alpha)) {
                stickers::AddSimple(batch, *entry, x, y, Fill(colour, kWhite), Fill(alpha, kOne), self, other);
            } else {
                stickers::AddBasic(batch, *entry, x, y, self, other);
            }
            return;
        }
    }
    __AddInPlace(self, other, 10, args);
}

RValue& __Add(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    if (!__AddInPlace(self, other, argc, args))
        return Done(result);
    return ReturnObject(result, Self(self));
}

RValue& AddSimple(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region_AddSimple));
    PublicArgs a(argc, args, {nullptr, nullptr, nullptr, nullptr, &kWhite, &kOne});
    return Public(__AddSimple, self, other, result, a);
}

RValue& __AddSimple(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___AddSimple));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    frame.Line(3);
    RValue held;
    const RValue& entry = FrameEntry(self, other, Arg(argc, args, 0), Arg(argc, args, 1), held);
    frame.Line(9);
    ZRObjectBase* batch = ChooseBatch(self, other, entry, true);
    frame.Line(40);
    stickers::AddSimple(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5),
                        self, other);
    return ReturnObject(result, r);
}

RValue& AddBasic(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region_AddBasic));
    PublicArgs a(argc, args, {nullptr, nullptr, nullptr, nullptr});
    return Public(__AddBasic, self, other, result, a);
}

RValue& __AddBasic(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___AddBasic));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    frame.Line(3);
    RValue held;
    const RValue& entry = FrameEntry(self, other, Arg(argc, args, 0), Arg(argc, args, 1), held);
    frame.Line(9);
    ZRObjectBase* batch = ChooseBatch(self, other, entry, true);
    frame.Line(40);
    stickers::AddBasic(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), self, other);
    return Done(result);
}

RValue& AddSimpleAngle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region_AddSimpleAngle));
    PublicArgs a(argc, args, {nullptr, nullptr, nullptr, nullptr, &kZero, &kWhite, &kOne});
    return Public(__AddSimpleAngle, self, other, result, a);
}

RValue& __AddSimpleAngle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___AddSimpleAngle));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    frame.Line(3);
    RValue held;
    const RValue& entry = FrameEntry(self, other, Arg(argc, args, 0), Arg(argc, args, 1), held);
    frame.Line(9);
    ZRObjectBase* batch = ChooseBatch(self, other, entry, false);
    frame.Line(30);
    stickers::AddSimpleAngle(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4),
                             Arg(argc, args, 5), Arg(argc, args, 6), self, other);
    return ReturnObject(result, r);
}

RValue& AddFull(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region_AddFull));
    PublicArgs a(argc, args, {nullptr, nullptr, nullptr, nullptr, &kOne, &kOne, &kZero, &kWhite, &kOne, &kZero});
    return Public(__AddFull, self, other, result, a);
}

RValue& __AddFull(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Region___AddFull));
    ZRObjectBase* r = Self(self);
    if (Destroyed(r))
        return Done(result);
    frame.Line(3);
    RValue held;
    const RValue& entry = FrameEntry(self, other, Arg(argc, args, 0), Arg(argc, args, 1), held);
    frame.Line(9);
    ZRObjectBase* batch = ChooseBatch(self, other, entry, false);
    frame.Line(30);
    stickers::AddFull(batch, entry, Arg(argc, args, 2), Arg(argc, args, 3), Arg(argc, args, 4), Arg(argc, args, 5),
                      Arg(argc, args, 6), Arg(argc, args, 7), Arg(argc, args, 8), Arg(argc, args, 9), self, other);
    return ReturnObject(result, r);
}

}  // namespace region

}  // namespace qfl
