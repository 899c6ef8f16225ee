// Stickers: the decal layer. A grid of regions made on demand, each holding
// the batches of the decals stamped inside it; stamping goes through the
// region lookup, drawing culls the regions by origin around a rectangle.
#include "stickers/Stickers_Internal.h"

#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"

#include <cmath>

namespace qfl {

using namespace stickers;

namespace {

// Shared by all layers: the constructor hangs the layer methods on this struct the first time it
// runs.
ZRObjectBase* s_layerStatics = nullptr;
ZRObjectBase* s_sortStatics = nullptr;    // __Sort's _ctx and _sort
ZRObjectBase* s_exportStatics = nullptr;  // Export's _ctx and _search

// Stamping passes the addresses of these values as arguments in place of omitted ones, so they
// must live as long as the program and a callee may only read them.
const RValue kWhite = RValue::Real(16777215), kOne = RValue::Real(1), kZero = RValue::Real(0);

bool Destroyed(ZRObjectBase* layer) { return stickers::LayerDestroyed(layer); }

// Guards AsReal in the constructor: strings, undefined and structs are turned away, while a bool
// counts as a number.
bool IsNumber(const RValue& v)
{
    const int k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// (v div size) x size: the cell edge toward zero.
RValue Snap(const RValue& v, const RValue& size) { return v.IntDiv(size) * size; }

// A region element's method: in place for the library's own regions.
void RegionCall(const RValue& region, Script direct, const NameSlot& slot, CInstance* self)
{
    // A struct region gets the native function directly, without looking the method up by name.
    // Anything else goes through the named member, so direct and slot must always denote the same
    // method.
    if (ZRObjectBase* r = ObjectOf(region))
        Invoke(direct, r, self);
    else
        CallMember(region, slot, self);
}

// Takes regions[i] out after destroying it.
void RemoveAt(ZRObjectBase* layer, int32_t i, CInstance* self, CInstance* other)
{
    const RValue regions = M(layer, var___regions);
    if (const RValue* r = Element(regions, i)) {
        // A copy, because r points into the list and destroying the region may run code that
        // changes that list.
        const RValue held = *r;
        RegionCall(held, region::__Destroy, var___Destroy, self);
    }
    // array_delete moves the later elements down by one, so a caller that goes on looping has to
    // run backwards. The layer's cached region is left alone; the lookup reads its destroyed flag
    // before using it again.
    const RValue index = Real(i);
    Call(fn_array_delete, self, other, {&regions, &index, &kOne});
}

// The disabled features' report: text formatted with two names.
void Disabled(CInstance* self, CInstance* other, const RValue& text, const RValue& a, const RValue& b)
{
    Error(self, other, Call(fn_string, self, other, {&text, &a, &b}));
}

// A region value that is no struct: its method of the form called with
// copies of the n arguments.
void StampOn(const RValue& found, const NameSlot& slot, CInstance* self, int n, const RValue* const* given)
{
    // Copied first: found may refer to the layer's cache slot or a list element, and the method
    // called below could overwrite either.
    const RValue region = found;
    RValue v[10];
    RValue* p[10];
    for (int i = 0; i < n; ++i) {
        v[i] = *given[i];
        p[i] = &v[i];
    }
    // The cases mirror the argument counts of the stamping forms: 4, 6, 7 and, by default, 10.
    // Another count would fall into the last case and pass pointers that the loop above never set,
    // so a new form needs its own case.
    switch (n) {
    case 4: CallMember(region, slot, self, {p[0], p[1], p[2], p[3]}); break;
    case 6: CallMember(region, slot, self, {p[0], p[1], p[2], p[3], p[4], p[5]}); break;
    case 7: CallMember(region, slot, self, {p[0], p[1], p[2], p[3], p[4], p[5], p[6]}); break;
    default:
        CallMember(region, slot, self, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]});
        break;
    }
}

// The stamping forms: defaults, the destroyed test, the lookup in place and
// the region's internal method of the form.
RValue& Stamp(Script internal, const NameSlot& slot, CInstance* self, CInstance* other, RValue& result, int argc,
              RValue** args, std::initializer_list<const RValue*> defaults)
{
    // The library's internal methods only read their arguments: they get the
    // caller's values or the defaults themselves; any other region's method
    // gets copies.
    const RValue* given[10];
    // The length of the defaults list, not argc, sets how many arguments are passed on. AddSimple
    // called with 4 values still hands over 6: entries 4 and 5 then point to kWhite and kOne. A
    // null entry in the list means the form has no default there.
    int n = 0;
    for (const RValue* d : defaults) {
        const RValue& a = Arg(argc, args, n);
        given[n] = (d && IsUndefined(a)) ? d : &a;
        ++n;
    }
    ZRObjectBase* layer = Self(self);
    // Tested before the lookup, which would otherwise make a new region on a destroyed layer. The
    // caller then does not get the layer back, unlike after a stamp.
    if (Destroyed(layer))
        return Done(result);
    // Owns the region when the lookup has just made it or had to copy it ahead of a sort. It must
    // outlive found, which may refer to it.
    RValue held;
    // Arguments 2 and 3 are the position in each of the forms; they alone choose the region.
    const RValue& found = FindRegionIn(self, other, *given[2], *given[3], held);
    if (ZRObjectBase* r = ObjectOf(found)) {
        // The layer holds the region (its cache and its list) meanwhile.
        if (internal == region::__Add) {
            // Only the Add form has an entry that takes no result value, which saves making one
            // just to drop it.
            region::__AddInPlace(AsSelf(r), self, n, const_cast<RValue**>(given));
        } else {
            // The region method's own answer is discarded: every form returns the layer, so that
            // calls can be chained.
            RValue dropped = RValue::Undefined();
            internal(AsSelf(r), self, dropped, n, const_cast<RValue**>(given));
        }
    } else {
        StampOn(found, slot, self, n, given);
    }
    return ReturnObject(result, layer);
}

}  // namespace

namespace {
// The layer's and the regions' members the lookup reads.
enum LayerMember : size_t {
    // The order must agree with the list of names in LayerSlots, since these values index the
    // slots found there. The last one is the count and has to stay last.
    kLayerRegionWidth,
    kLayerRegionHeight,
    kLayerCacheX,
    kLayerCacheY,
    kLayerCacheRegion,
    kLayerLastSortTime,
    kLayerDestroyed,
    kLayerRegions,
    kLayerMembers
};
// Built on first use, so the name slots it lists are not needed while static objects are still
// being set up.
qui::SlotCache<kLayerMembers>& LayerSlots()
{
    static qui::SlotCache<kLayerMembers> slots({&var___regionWidth, &var___regionHeight, &var___cacheX, &var___cacheY,
                                                &var___cacheRegion, &var___lastSortTime, &var___destroyed,
                                                &var___regions});
    return slots;
}
// Same rule as above: the order follows the names in RegionSlots.
enum RegionMember : size_t { kRegionDestroyed, kRegionX, kRegionY };
qui::SlotCache<3>& RegionSlots()
{
    static qui::SlotCache<3> slots({&var___destroyed, &var___x, &var___y});
    return slots;
}
// A struct's own member i through its kept slots, made when missing (as M).
struct Kept {
    // Neither pointer is owned. The pair is only good for as long as the slots stay where they
    // are, so it must be taken afresh after code that may change the struct.
    ZRObjectBase* object;
    RValue* const* slots;
    // A null slot falls back to the access by name, which costs more but yields the same member.
    RValue& operator()(size_t i, const NameSlot& slot) const { return slots[i] ? *slots[i] : M(object, slot); }
};
// The layer's kept slots and, of the regions in its list, the origin and
// destroyed slots, found at one stamp and used while it holds. The list
// part serves a list that is the same array with the same elements.
constexpr int32_t kMemoRegions = 16;
// Holds plain pointers into live structs and keeps nothing alive. Each use therefore has to pass
// MemoOf's check of layer and stamp first.
struct LayerMemo {
    ZRObjectBase* layer = nullptr;
    uint64_t stamp = 0;
    RValue* slots[kLayerMembers] = {};
    // Kept to compare identities; the list's elements are read through the layer's own member,
    // never through this pointer.
    const void* list = nullptr;
    int32_t length = -1;
    // Points at the members instead of holding their values, so a changed origin is seen at once.
    // The destroyed pointer may be null; the two origin pointers may not.
    struct Region {
        const ZRObjectBase* object;
        const RValue *x, *y, *destroyed;
    };
    Region regions[kMemoRegions] = {};
};
// A single memo for all layers. Stamping on two layers in turn stays correct but refills it each
// time.
LayerMemo s_memo;
LayerMemo& MemoOf(ZRObjectBase* layer)
{
    // Any difference in the stamp makes the kept pointers unusable, so both the slots and the list
    // part are given up.
    const uint64_t stamp = VariableSlotStamp();
    if (s_memo.layer != layer || s_memo.stamp != stamp) {
        RValue* const* kept = LayerSlots().Of(layer);
        s_memo.layer = layer;
        s_memo.stamp = stamp;
        for (size_t i = 0; i < kLayerMembers; ++i)
            s_memo.slots[i] = kept[i];
        // The list part rests on the same stamp as the slots. Without this reset, FoundInList
        // could follow region pointers found under the old one.
        s_memo.list = nullptr;
        s_memo.length = -1;
    }
    return s_memo;
}
// The memo's regions made of this list; null when a region is no struct,
// lacks an origin or the list is too long.
const LayerMemo::Region* FillRegions(LayerMemo& m, const ValueArray* list)
{
    const int32_t n = list->length;
    // Cleared before filling, so that a return halfway leaves a memo that reads as having no list,
    // not one with some entries old and some new.
    m.list = nullptr;
    // A layer with 17 regions or more does its list search through FindRegionOf instead.
    if (n > kMemoRegions)
        return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const RValue* r = const_cast<ValueArray*>(list)->ItemAt(i);
        if (r->Kind() != VALUE_OBJECT)
            return nullptr;
        RValue* const* kept = RegionSlots().Of(r->obj);
        // Only the origins are required. A region without a destroyed slot is still accepted, and
        // its null pointer is left for the reader to test.
        if (!kept[kRegionX] || !kept[kRegionY])
            return nullptr;
        m.regions[i] = {r->obj, kept[kRegionX], kept[kRegionY], kept[kRegionDestroyed]};
    }
    m.list = list;
    m.length = n;
    return m.regions;
}
// A region's kept destroyed slot: the memo's when the region is in it.
const RValue* DestroyedSlot(const LayerMemo& m, ZRObjectBase* region)
{
    // The cached region need not be in the remembered list, for example after it was removed, so a
    // search without a match ends in the slot cache.
    if (m.list)
        for (int32_t i = 0; i < m.length; ++i)
            if (m.regions[i].object == region)
                return m.regions[i].destroyed;
    return RegionSlots().Kept(region, kRegionDestroyed);
}
// (v div size) x size as the operators give it; two reals in range inline.
// Below 2^52 the truncated quotient of the two truncated values in doubles
// is the integer quotient exactly, without the integer division's latency.
bool SnapsFast(double x, double s)
{
    // The lower limit of 1 on the size keeps its truncated value from being zero, which
    // CellOriginFast and SnapFast divide by. Values that are infinite or not a number fail the
    // comparisons and take the general path.
    constexpr double kExact = 4503599627370496.0;  // 2^52
    return std::fabs(s) >= 1 && std::fabs(s) < kExact && std::fabs(x) < kExact;
}
// The cell origin of two reals where SnapsFast holds (eps: the epsilon).
[[gnu::always_inline]] inline double CellOriginFast(double x, double s, double eps)
{
    // With s = 1024, x = 1500 gives a quotient of about 1.46, cut to 1, and so the origin 1024.
    // For x = -300 the cut quotient is 0; the step below zero then makes it -1024.
    const double q = double(int64_t(x)) / double(int64_t(s));
    double o = double(int64_t(q)) * s;
    // Truncation pulls negative positions toward zero, into the cell on the wrong side. The
    // comparison uses the epsilon so that it decides as Less does in CellOrigin.
    if (Real_Compare(x, 0, eps) == -1)
        o -= s;
    return o;
}
// Equal(v, real o) as the operators decide it; a real v inline.
[[gnu::always_inline]] inline bool EqualsReal(const RValue& v, const RValue& o, double eps)
{
    // Only v has its kind checked: o must already be a real, since its number is read directly.
    return v.kind == VALUE_REAL ? Real_Compare(v.real, o.real, eps) == 0 : Equal(v, o);
}
RValue SnapFast(const RValue& v, const RValue& size)
{
    // One comparison covers both kinds because VALUE_REAL is 0: any other kind on either side
    // leaves a bit set. The same test recurs in CellOrigin, SortAfterMiss and StoreNumber.
    if ((v.kind | size.kind) == VALUE_REAL) {
        const double x = v.real, s = size.real;
        if (SnapsFast(x, s)) {
            const double q = double(int64_t(x)) / double(int64_t(s));
            return Real(double(int64_t(q)) * s);
        }
    }
    // Sizes below 1, huge numbers and values that are not reals are left to the operators, with
    // whatever result or report they give.
    return Snap(v, size);
}
// The origin of the cell that holds v: the snapped edge, one cell lower
// below zero. Made in place: a copy of a fresh value would reload it whole
// before its stores are done.
RValue CellOrigin(const RValue& v, const RValue& size)
{
    // Has to agree with CellOriginFast for the same input. If the two differed, one position could
    // be stamped into two regions, depending on which path the call took.
    if ((v.kind | size.kind) == VALUE_REAL) {
        RValue o = SnapFast(v, size);
        if (Real_Compare(v.real, 0, Epsilon()) == -1)
            o.real -= size.real;
        return o;
    }
    RValue o = Snap(v, size);
    if (Less(v, kZero))
        o = o - size;
    return o;
}
// Whether a region value holds (ox, oy): its own members in place, any
// other value through the runtime's read.
bool RegionAt(const RValue& region, const RValue& ox, const RValue& oy, CInstance* self, CInstance* other)
{
    // The y origin is only read once x has matched, so most regions of a list cost a single
    // comparison when their columns differ.
    if (ZRObjectBase* o = ObjectOf(region)) {
        RValue* const* kept = RegionSlots().Of(o);
        const RValue* x = kept[kRegionX];
        if (!(x ? Equal(*x, ox) : Equal(MemberGet(o, var___x), ox)))
            return false;
        const RValue* y = kept[kRegionY];
        return y ? Equal(*y, oy) : Equal(MemberGet(o, var___y), oy);
    }
    return Equal(Read(region, var___x, self, other), ox) && Equal(Read(region, var___y, self, other), oy);
}
bool RegionDestroyed(const RValue& region, CInstance* self, CInstance* other)
{
    // Works for any region value: a kept slot first, then the member by name, and the runtime's
    // general read for a value that is no struct.
    if (ZRObjectBase* o = ObjectOf(region)) {
        if (const RValue* d = RegionSlots().Kept(o, kRegionDestroyed))
            return Truth(*d);
        return Truth(MemberGet(o, var___destroyed));
    }
    return Truth(Read(region, var___destroyed, self, other));
}
// A real stored over a real member in place (no barrier or owner needed),
// anything else through SetMember.
void StoreNumber(const Kept& k, size_t i, const NameSlot& slot, const RValue& value)
{
    // Two reals hold no reference the collector has to know about, which is what allows the bare
    // assignment. Any other pairing needs the full store.
    RValue* at = k.slots[i];
    if (at && (at->kind | value.kind) == VALUE_REAL)
        *at = value;
    else
        SetMember(k.object, slot, value);
}
// SetMember through a kept slot: the same store under the same owner.
void StoreValue(const Kept& k, size_t i, const NameSlot& slot, const RValue& value)
{
    if (RValue* at = k.slots[i]) {
        // The test against the slot itself matters when value is the cached region read from that
        // very slot. Flags, kind and pointer are written before the barrier, so it sees the
        // finished store.
        if (at != &value && at->Kind() == VALUE_OBJECT && value.Kind() == VALUE_OBJECT) {
            // The assignment's steps for an object over an object: the old
            // one owns nothing to release, the new one passes the barrier
            // with the struct as its container.
            at->flags = value.flags;
            at->kind = value.kind;
            at->obj = value.obj;
            if (at->obj)
                GC_WriteBarrier(k.object, at->obj);
        } else {
            // The scope names the layer as the owner for the duration of the assignment, which a
            // value other than an object may need.
            ContextStackScope scope(k.object);
            *at = value;
        }
    } else {
        SetMember(k.object, slot, value);
    }
}

// The reference returned can point to three places: the cache slot, an element of the list, or
// holder. The caller has to keep holder alive and must copy the region before anything changes the
// layer.
const RValue& FindRegionOf(CScriptFrame& frame, CInstance* self, CInstance* other, const RValue& ox, const RValue& oy,
                           RValue& holder);

// FindRegion's last step after a miss (px, py: the cached origins before it):
// at most once a second, a sort when the lookup moved far. The answer is
// found, or holder when the sort may reorder the list.
const RValue& SortAfterMiss(const Kept& k, CInstance* self, CInstance* other, const RValue& px, const RValue& py,
                            const RValue& ox, const RValue& oy, const RValue* found, RValue& holder)
{
    // Runs after the cache has been set to the new cell, so the old origins have to be handed in.
    // Its purpose is to bring the regions near the new cell to the front of the list, where the
    // next linear searches end early.
    ZRObjectBase* layer = k.object;
    const RValue& last = k(kLayerLastSortTime, var___lastSortTime);
    const RValue now = Call(fn_get_timer, self, other);
    // Despite its name, the member holds the time from which the next check is allowed, in
    // get_timer's microseconds. It starts at 0, so the first miss on a layer with two or more
    // regions is due.
    const bool due = (last.kind | now.kind) == VALUE_REAL ? Real_Compare(last.real, now.real, Epsilon()) == -1
                                                           : Less(last, now);
    if (due && Length(k(kLayerRegions, var___regions)) > 1) {
        // The sort reorders the list: the answer is kept first.
        if (found != &holder) {
            // found may point at a list element, and after the sort that position can hold a
            // different region. Copying it into holder first keeps the answer right.
            holder = *found;
            found = &holder;
        }
        // Set before the distance is looked at: a miss that turns out to be near also uses up the
        // second, and the next check waits 1000000 microseconds.
        SetMember(layer, var___lastSortTime, Call(fn_get_timer, self, other).AddInt(1000000));
        const RValue& w = M(layer, var___regionWidth);
        const RValue& h = M(layer, var___regionHeight);
        const RValue dx = px - ox, dy = py - oy;
        // With the default sizes the limit is 1024 - 128 div 2 = 960. A step to the neighbouring
        // cell moves the origin by 1024 and so triggers a sort; a miss within the same cell, say
        // because its region was destroyed, moves it by 0 and does not.
        const RValue limitX = w - M(layer, var___paddingWidth).IntDiv(Real(2));
        const RValue limitY = h - M(layer, var___paddingHeight).IntDiv(Real(2));
        // Goes through script code, so neither kept slots nor list pointers may be used after it.
        // The answer is read from holder.
        if (Greater(Call(fn_abs, self, other, {&dx}), limitX) || Greater(Call(fn_abs, self, other, {&dy}), limitY))
            CallMember(ObjectValue(layer), var_SortRegions, self, {&ox, &oy});
    }
    return *found;
}

// FindRegion's steps from line 9 where the cached region missed and a struct
// of the list, each read through kept slots, holds the origins: the cache
// set in place and the sort test. Null, with nothing done, otherwise.
const RValue* FoundInList(CScriptFrame& frame, LayerMemo& m, CInstance* self, CInstance* other, const RValue& ox,
                          const RValue& oy, RValue& holder)
{
    const Kept k{m.layer, m.slots};
    RValue *cx = k.slots[kLayerCacheX], *cy = k.slots[kLayerCacheY], *regions = k.slots[kLayerRegions];
    // Everything that can fail is tested before the first store. The caller can therefore run the
    // whole lookup after a null without finding the cache half changed.
    if (!cx || !cy || !regions || cx->kind != VALUE_REAL || cy->kind != VALUE_REAL ||
        regions->Kind() != VALUE_ARRAY || !regions->arr)
        return nullptr;
    ValueArray* list = regions->arr;
    const int32_t n = list->length;
    // The same array at the same length is taken as probably unchanged; the loop below confirms it
    // element by element.
    const LayerMemo::Region* kept = m.list == list && m.length == n ? m.regions : FillRegions(m, list);
    if (!kept)
        return nullptr;
    // The memo is checked as far as the search reads the list: an element
    // that changed since makes it again.
    const RValue* found = nullptr;
    const double eps = Epsilon();
    for (int32_t i = 0; i < n; ++i) {
        const RValue* r = list->ItemAt(i);
        // Refilling in the middle of the search is enough: the elements already passed had matched
        // the memo, so their origins were truly compared.
        if ((r->Kind() != VALUE_OBJECT || r->obj != kept[i].object) && !(kept = FillRegions(m, list)))
            return nullptr;
        // The comparison goes through pointers to the members, so it uses the origins as they are
        // now.
        if (EqualsReal(*kept[i].x, ox, eps) && EqualsReal(*kept[i].y, oy, eps)) {
            found = r;
            break;
        }
    }
    if (!found)
        return nullptr;
    frame.Line(21);
    // Copies, because the two slots are overwritten next while SortAfterMiss still needs the old
    // cell.
    const RValue px = *cx, py = *cy;
    *cx = ox;
    *cy = oy;
    // Stored before the sort is considered, while found still points at the right element.
    StoreValue(k, kLayerCacheRegion, var___cacheRegion, *found);
    frame.Line(26);
    return &SortAfterMiss(k, self, other, px, py, ox, oy, found, holder);
}

// Chooses between the two routes of layer::Add. Both have to stamp the same result, so a change to
// one must be repeated in the other.
bool s_addInPlace = true;

// Add's steps where the layer is live, the position and the region size are
// reals and its kept members are found: the defaults in place, the cached
// region taken at once when it holds the position (FindRegion's first test),
// the lookup otherwise; then the region's steps. False: nothing was done.
bool AddInPlace(CInstance* self, CInstance* other, int argc, RValue** args)
{
    // Insists on four arguments with a real position in places 2 and 3. Calls that rely on
    // conversions, such as a bool or an int64 position, take the general route.
    if (!args || argc < 4 || !args[2] || !args[3] || args[2]->kind != VALUE_REAL || args[3]->kind != VALUE_REAL)
        return false;
    ZRObjectBase* layer = Self(self);
    LayerMemo& m = MemoOf(layer);
    RValue* const* kept = m.slots;
    const RValue* destroyed = kept[kLayerDestroyed];
    const RValue* w = kept[kLayerRegionWidth];
    const RValue* h = kept[kLayerRegionHeight];
    // All refusals stand ahead of the first change, which makes it possible for Add to start over
    // with Stamp. A destroyed layer is refused too, and Stamp then gives the answer for it.
    if (!destroyed || (destroyed->kind != VALUE_REAL && destroyed->kind != VALUE_BOOL) || Truth(*destroyed) || !w ||
        !h || w->kind != VALUE_REAL || h->kind != VALUE_REAL || !SnapsFast(args[2]->real, w->real) ||
        !SnapsFast(args[3]->real, h->real))
        return false;
    static const RValue undefined = RValue::Undefined();
    RValue* given[10];
    // All ten places are filled whatever argc is, because __AddFrom is not told a count. Places
    // the caller left out share one static undefined value.
    for (int i = 0; i < 10; ++i)
        given[i] = i < argc && args[i] ? args[i] : const_cast<RValue*>(&undefined);
    // These two defaults repeat positions 7 and 8 of the list that Add gives to Stamp; the two
    // must be changed together.
    if (IsUndefined(*given[7]))
        given[7] = const_cast<RValue*>(&kWhite);
    if (IsUndefined(*given[8]))
        given[8] = const_cast<RValue*>(&kOne);
    const double eps = Epsilon();
    const RValue ox = Real(CellOriginFast(given[2]->real, w->real, eps));
    const RValue oy = Real(CellOriginFast(given[3]->real, h->real, eps));
    // FindRegion's first test, then its list, in place where it decides.
    const RValue* found = nullptr;
    // Separates three outcomes. found set: the cached region serves. missed true: it surely does
    // not, so the list may be searched in place. Neither: the cache could not be judged here, and
    // FindRegionOf has to make the first test itself.
    bool missed = false;
    const RValue *cx = kept[kLayerCacheX], *cy = kept[kLayerCacheY], *cached = kept[kLayerCacheRegion];
    if (cx && cy && cached && cx->kind == VALUE_REAL && cy->kind == VALUE_REAL && cached->Kind() == VALUE_OBJECT) {
        if (Real_Compare(cx->real, ox.real, eps) == 0 && Real_Compare(cy->real, oy.real, eps) == 0) {
            const RValue* d = DestroyedSlot(m, cached->obj);
            if (d && (d->kind == VALUE_REAL || d->kind == VALUE_BOOL)) {
                // The cell is right but its region is gone, so the cache is treated as a miss and
                // the list, or a new region, supplies the answer.
                if (Truth(*d))
                    missed = true;
                else
                    found = cached;
            }
        } else {
            missed = true;
        }
    }
    // Declared outside the block below because found may still refer to it when the region is
    // stamped.
    RValue held;
    if (!found) {
        // The frame for FindRegion is opened only once the cache has failed, so the common case of
        // repeated stamps in one cell does without it.
        CScriptFrame frame(FrameName(kFrame_FindRegion), 9);
        if (missed)
            found = FoundInList(frame, m, self, other, ox, oy, held);
        // Begins again from the cache test. That costs a repeated comparison but is correct, since
        // FoundInList returns null only with nothing done.
        if (!found)
            found = &FindRegionOf(frame, self, other, ox, oy, held);
    }
    if (ZRObjectBase* r = ObjectOf(*found))
        region::__AddFrom(AsSelf(r), self, given);
    else
        StampOn(*found, var___Add, self, 10, given);
    return true;
}
}  // namespace

// Returns the former setting so that a caller can switch the route for a while and put it back.
bool stickers::SetAddInPlace(bool on)
{
    const bool was = s_addInPlace;
    s_addInPlace = on;
    return was;
}

// Shared with code outside this namespace; the slot cache spares the search by name that nearly
// every layer method would otherwise begin with.
bool stickers::LayerDestroyed(ZRObjectBase* layer)
{
    const Kept k{layer, LayerSlots().Of(layer)};
    return Truth(k(kLayerDestroyed, var___destroyed));
}

// Returns the region by value: the reference from FindRegionIn may point into the local holder,
// which ends here.
RValue stickers::FindRegion(CInstance* self, CInstance* other, const RValue& x, const RValue& y)
{
    RValue holder;
    return FindRegionIn(self, other, x, y, holder);
}

// Turns a position into its cell's origins and hands on. The result follows FindRegionOf's rule:
// it is good while holder lives and the layer's list and cache stay untouched.
const RValue& stickers::FindRegionIn(CInstance* self, CInstance* other, const RValue& x, const RValue& y,
                                     RValue& holder)
{
    CScriptFrame frame(FrameName(kFrame_FindRegion));
    ZRObjectBase* layer = Self(self);
    const Kept k0{layer, LayerSlots().Of(layer)};
    const RValue ox = CellOrigin(x, k0(kLayerRegionWidth, var___regionWidth));
    const RValue oy = CellOrigin(y, k0(kLayerRegionHeight, var___regionHeight));
    return FindRegionOf(frame, self, other, ox, oy, holder);
}

namespace {
// FindRegion's steps from its origins on, under its frame.
const RValue& FindRegionOf(CScriptFrame& frame, CInstance* self, CInstance* other, const RValue& ox, const RValue& oy,
                           RValue& holder)
{
    // Three steps in rising cost: the cached region, a linear search by origin, and the making of
    // a new region. A cache hit writes nothing and never sorts; the other two set the cache and go
    // through SortAfterMiss.
    ZRObjectBase* layer = Self(self);
    qui::SlotCache<kLayerMembers>& slots = LayerSlots();
    // The kept slots hold until script code runs: here only where a region
    // is made or the regions are sorted.
    Kept k{layer, slots.Of(layer)};
    frame.Line(5);
    {
        const RValue& cached = k(kLayerCacheRegion, var___cacheRegion);
        // Origins alone do not prove a hit. The cache starts at 0, 0 with no region, which would
        // match the cell at the room's origin, hence the test for undefined; the destroyed test
        // covers a region removed since.
        if (Equal(k(kLayerCacheX, var___cacheX), ox) && Equal(k(kLayerCacheY, var___cacheY), oy) &&
            !IsUndefined(cached) && !RegionDestroyed(cached, self, other))
            return cached;
    }
    frame.Line(9);
    // The answer in place: an element of the list (valid while the list is
    // not changed) or the new region in holder.
    const RValue* found = nullptr;
    {
        const RValue& regions = k(kLayerRegions, var___regions);
        const int32_t n = Length(regions);
        for (int32_t i = 0; i < n; ++i) {
            const RValue* r = Element(regions, i);
            if (!r)
                break;
            if (RegionAt(*r, ox, oy, self, other)) {
                found = r;
                break;
            }
        }
    }
    if (!found) {
        frame.Line(17);
        const RValue me = ObjectValue(layer);
        // The region receives its two origins and the layer it belongs to. Holder keeps it while
        // it is added to the list, and found refers to holder, not to the new element.
        holder = New(MethodValue(__StickersRegionClass, nullptr, true), self, other, {&ox, &oy, &me});
        // This value refers to the same array as the member, so the push lengthens the layer's own
        // list.
        const RValue regions = M(layer, var___regions);
        Call(fn_array_push, self, other, {&regions, &holder});
        found = &holder;
        // Constructing the region ran code that may have moved members, so the slots are fetched
        // again before the cache is written.
        k = Kept{layer, slots.Of(layer)};
    }
    frame.Line(21);
    // Taken by value: the next two stores replace the members, and the sort test needs the cell
    // before the move.
    const RValue px = k(kLayerCacheX, var___cacheX);
    const RValue py = k(kLayerCacheY, var___cacheY);
    StoreNumber(k, kLayerCacheX, var___cacheX, ox);
    StoreNumber(k, kLayerCacheY, var___cacheY, oy);
    StoreValue(k, kLayerCacheRegion, var___cacheRegion, *found);
    frame.Line(26);
    return SortAfterMiss(k, self, other, px, py, ox, oy, found, holder);
}
}  // namespace

namespace layer {

// Just stores the value, even on a destroyed layer, and returns the layer for chaining.
RValue& SetDebug(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_SetDebug));
    SetMember(Self(self), var___debug, Arg(argc, args, 0));
    return ReturnObject(result, Self(self));
}

RValue& SetImageData(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_SetImageData));
    // Decided when the program is built: with the feature off, the call does nothing but report,
    // whatever its arguments are.
    if constexpr (!kStoreImageData) {
        const RValue text = str::Stickers_notEnabled, a = str::Stickers_storeImageData, b = str::Stickers_config;
        Disabled(self, other, text, a, b);
    }
    return Done(result);
}

RValue& Alive(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Alive));
    result = RValue::Bool(!Destroyed(Self(self)));
    return result;
}

RValue& GetName(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetName));
    result = M(Self(self), var___name);
    return result;
}

RValue& GetDebug(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetDebug));
    result = M(Self(self), var___debug);
    return result;
}

// A second call is harmless, as the flag is tested first.
RValue& Destroy(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Destroy));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    // Must come before the flag is set, because Clear returns at once on a destroyed layer and the
    // regions would then never be destroyed.
    CallMember(ObjectValue(layer), var_Clear, self);
    M(layer, var___destroyed) = RValue::Bool(true);
    return Done(result);
}

// Rounds both paddings down, then derives the cell margins that Draw and ClearRegionExt use. The
// constructor computes them by the same formula, so both places must agree.
RValue& SetPadding(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_SetPadding));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    SetMember(layer, var___paddingWidth, Floor(fn_floor, self, other, Arg(argc, args, 0)));
    SetMember(layer, var___paddingHeight, Floor(fn_floor, self, other, Arg(argc, args, 1)));
    const RValue two = Real(2);
    // Half the region width plus the padding: 1024 div 2 + 128 = 640 with the defaults. It reads
    // the member just stored, so this line has to follow it.
    SetMember(layer, var___regionWCell, M(layer, var___regionWidth).IntDiv(two) + M(layer, var___paddingWidth));
    SetMember(layer, var___regionHCell, M(layer, var___regionHeight).IntDiv(two) + M(layer, var___paddingHeight));
    return ReturnObject(result, layer);
}

RValue& GetRegionCount(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetRegionCount));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return ReturnReal(result, 0);
    const RValue regions = M(layer, var___regions);
    result = Call(fn_array_length, self, other, {&regions});
    return result;
}

// {__regions, count: 0}
RValue& VBufferCount_Struct69(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_VBufferCount_struct69));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_VBufferCount_struct69), "___struct___69", statics);
    if (!self)
        return result;
    // The struct stands in for a closure: it carries the list and the running count that
    // VBufferCount_Each, bound to it, adds to.
    SetMember(Self(self), var___regions, Arg(argc, args, 0));
    M(Self(self), var_count) = Real(0);
    return result;
}

// Here self is the tally struct, not the layer. One is added per entry of the region, so regions
// with 2 and 3 entries give 5, even though an entry can hold more than one vertex buffer.
RValue& VBufferCount_Each(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_VBufferCount_each));
    const RValue entries = Read(Arg(argc, args, 0), var___entries, self, other);
    M(Self(self), var_count) = M(Self(self), var_count) + Call(fn_array_length, self, other, {&entries});
    return Done(result);
}

// Walks the regions with a callback bound to a temporary tally and then reads the sum from it. The
// layer itself is not changed, and a destroyed layer answers 0.
RValue& GetVBufferCount(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetVBufferCount));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return ReturnReal(result, 0);
    frame.Line(2);
    const RValue regions = M(layer, var___regions);
    const RValue tally = StructLiteral(var____struct___69, VBufferCount_Struct69, self, other, {&regions});
    if (ZRObjectBase* t = ObjectOf(tally)) {
        const RValue list = M(t, var___regions), each = MethodValue(VBufferCount_Each, t);
        Call(fn_array_foreach, AsSelf(t), self, {&list, &each});
        result = M(t, var_count);
        return result;
    }
    return Done(result);
}

RValue& GetRegionWidth(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetRegionWidth));
    result = M(Self(self), var___regionWidth);
    return result;
}

RValue& GetRegionHeight(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetRegionHeight));
    result = M(Self(self), var___regionHeight);
    return result;
}

// {_size: 0, __regions}
RValue& ByteSize_Struct70(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ByteSize_struct70));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_ByteSize_struct70), "___struct___70", statics);
    if (!self)
        return result;
    M(Self(self), var__size) = Real(0);
    SetMember(Self(self), var___regions, Arg(argc, args, 0));
    return result;
}

// Called with the tally as self for each entry of a region. Destroyed entries are skipped before
// their buffers are touched.
RValue& ByteSize_Batch(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ByteSize_batch));
    const RValue batch = Arg(argc, args, 0);
    if (Truth(Read(batch, var___destroyed, self, other)))
        return Done(result);
    // The sum is looked up again before each addition, so no reference to it is carried across the
    // reads in between.
    RValue& size = M(Self(self), var__size);
    frame.Line(2);
    const RValue main = Read(batch, var___mainVBuff, self, other);
    size = size + Call(fn_vertex_get_buffer_size, self, other, {&main});
    const RValue write = Read(batch, var___writeVBuff, self, other);
    RValue& size2 = M(Self(self), var__size);
    size2 = size2 + Call(fn_vertex_get_buffer_size, self, other, {&write});
    frame.Line(4);
    const RValue freeze = Read(batch, var___freezeVBuff, self, other);
    // The third buffer counts only when the batch is marked frozen and the buffer is really there;
    // vertex_get_buffer_size needs a buffer to measure.
    if (Truth(Read(batch, var___frozened, self, other)) && !IsUndefined(freeze)) {
        RValue& size3 = M(Self(self), var__size);
        size3 = size3 + Call(fn_vertex_get_buffer_size, self, other, {&freeze});
    }
    return Done(result);
}

RValue& ByteSize_Region(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ByteSize_region));
    const RValue entries = Read(Arg(argc, args, 0), var___entries, self, other);
    // The inner callback is bound to the same tally, so the batches of all regions add to one sum.
    const RValue each = MethodValue(ByteSize_Batch, Self(self));
    Call(fn_array_foreach, self, other, {&entries, &each});
    return Done(result);
}

// Two nested walks, regions and then their entries, give the total size in bytes of the vertex
// buffers.
RValue& GetByteSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetByteSize));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return ReturnReal(result, 0);
    frame.Line(2);
    const RValue regions = M(layer, var___regions);
    const RValue tally = StructLiteral(var____struct___70, ByteSize_Struct70, self, other, {&regions});
    if (ZRObjectBase* t = ObjectOf(tally)) {
        const RValue list = M(t, var___regions), each = MethodValue(ByteSize_Region, t);
        Call(fn_array_foreach, AsSelf(t), self, {&list, &each});
        result = M(t, var__size);
        return result;
    }
    return Done(result);
}

// Number of regions times the batch size: 3 regions at size 500 give 1500. It depends neither on
// how many decals were stamped nor on how many batches a region has.
RValue& GetSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetSize));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return ReturnReal(result, 0);
    const RValue regions = M(layer, var___regions);
    result = Call(fn_array_length, self, other, {&regions}) * M(layer, var___size);
    return result;
}

RValue& GetRegion(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetRegion));
    if (Destroyed(Self(self)))
        return Done(result);
    frame.Line(2);
    const RValue x = Arg(argc, args, 0), y = Arg(argc, args, 1);
    result = InvokeAs(__StickersFindRegion, self, other, {&x, &y});
    return result;
}

// Appends the layer's regions to the array given and returns that same array, or a new one when
// none is given. The elements are the live regions, so destroying one affects the layer.
RValue& GetRegions(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetRegions));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    RValue array = Arg(argc, args, 0);
    if (IsUndefined(array) || (array.Kind() == VALUE_PTR && array.ptr == nullptr))
        array = NewArray();
    const RValue regions = M(layer, var___regions);
    // The old length is where the copy starts: an array of 2 and a layer of 3 regions give at = 2
    // and 5 elements afterwards. What the caller already had stays in front.
    const RValue at = Call(fn_array_length, self, other, {&array});
    const RValue count = Call(fn_array_length, self, other, {&regions});
    Call(fn_array_copy, self, other, {&array, &at, &regions, &kZero, &count});
    result = array;
    return result;
}

// Tries the direct route first. Falling through to Stamp cannot stamp twice, since AddInPlace
// returns false only before it has changed anything.
RValue& Add(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Add));
    if (s_addInPlace && AddInPlace(self, other, argc, args))
        return ReturnObject(result, Self(self));
    return Stamp(region::__Add, var___Add, self, other, result, argc, args,
                 {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &kWhite, &kOne, nullptr});
}

// The list lines up with the arguments by position: the four leading ones have no default, then
// come white and 1. Its length also picks the case in StampOn.
RValue& AddSimple(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_AddSimple));
    return Stamp(region::__AddSimple, var___AddSimple, self, other, result, argc, args,
                 {nullptr, nullptr, nullptr, nullptr, &kWhite, &kOne});
}

RValue& AddBasic(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_AddBasic));
    return Stamp(region::__AddBasic, var___AddBasic, self, other, result, argc, args,
                 {nullptr, nullptr, nullptr, nullptr});
}

// Differs from AddSimple by one more value in place 4, with 0 as its default, which moves white
// and 1 one place back.
RValue& AddSimpleAngle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_AddSimpleAngle));
    return Stamp(region::__AddSimpleAngle, var___AddSimpleAngle, self, other, result, argc, args,
                 {nullptr, nullptr, nullptr, nullptr, &kZero, &kWhite, &kOne});
}

// The form with the most defaults: only the first four arguments have none. Each entry must keep
// the place of the argument it stands for in the region's __AddFull.
RValue& AddFull(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_AddFull));
    return Stamp(region::__AddFull, var___AddFull, self, other, result, argc, args,
                 {nullptr, nullptr, nullptr, nullptr, &kOne, &kOne, &kZero, &kWhite, &kOne, &kZero});
}

RValue& GetImageData(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_GetImageData));
    CArgDefaults a(argc, args, 8);
    // Arguments 2 and 3 fall back to -128 and arguments 4 and 5 to 128, a square of 256 around
    // zero.
    const RValue low = Real(-128), high = Real(128);
    for (int i : {2, 3})
        if (IsUndefined(a[i]))
            a[i] = low;
    for (int i : {4, 5})
        if (IsUndefined(a[i]))
            a[i] = high;
    if (IsUndefined(a[6]))
        a[6] = RValue::Bool(false);
    if (IsUndefined(a[7]))
        a[7] = NewArray();
    frame.Line(9);
    if (Destroyed(Self(self)))
        return Done(result);
    if constexpr (!kStoreImageData) {
        const RValue text = str::Stickers_noImageData, n = str::Stickers_storeImageData,
                     s = str::Stickers_setImageData;
        Disabled(self, other, text, n, s);
    }
    return Done(result);
}

// Bound to the layer by Clear, so each region is told that the layer is the caller.
RValue& Clear_Each(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Clear_each));
    RegionCall(Arg(argc, args, 0), region::__Destroy, var___Destroy, self);
    return Done(result);
}

// Destroys the regions, then empties the list, then drops the cached region. The layer stays
// usable, and the next stamp makes a new region.
RValue& Clear(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Clear));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    const RValue regions = M(layer, var___regions), each = MethodValue(Clear_Each, layer);
    Call(fn_array_foreach, self, other, {&regions, &each});
    // Shrinks the array in place instead of replacing it, so whoever else refers to the layer's
    // list sees it empty too. It must follow the walk above, which still needs the elements.
    Call(fn_array_resize, self, other, {&regions, &kZero});
    // The cached origins keep their old values; with the region undefined, the lookup refuses the
    // cache whatever cell is asked for.
    M(layer, var___cacheRegion) = RValue::Undefined();
    return Done(result);
}

// Orders the layer's own list by distance from the point given, nearest first. Draw goes through
// the list in order, so this changes the drawing order of the regions as well.
RValue& SortRegions(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_SortRegions));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    const RValue regions = M(layer, var___regions);
    CallMember(ObjectValue(layer), var___Sort, self, {&Arg(argc, args, 0), &Arg(argc, args, 1), &regions});
    return ReturnObject(result, layer);
}

// {x: 0, y: 0}
RValue& Sort_Struct71(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Sort_struct71));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Sort_struct71), "___struct___71", statics);
    if (!self)
        return result;
    M(Self(self), var_x) = Real(0);
    M(Self(self), var_y) = Real(0);
    return result;
}

// Manhattan distance of two origins from _ctx's point: sign(da - db).
RValue& Sort_Compare(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Sort_sort));
    ZRObjectBase* ctx = Self(self);
    const RValue& x = M(ctx, var_x);
    const RValue& y = M(ctx, var_y);
    auto distance = [&](const RValue& r) {
        const RValue dx = Read(r, var___x, self, other) - x, dy = Read(r, var___y, self, other) - y;
        return Call(fn_abs, self, other, {&dx}) + Call(fn_abs, self, other, {&dy});
    };
    // With the point at (1024, 0), an origin of (1024, 1024) is 1024 away and one of (0, 1024) is
    // 2048 away. The difference of -1024 has the sign -1, so the first comes before the second.
    const RValue d = distance(Arg(argc, args, 0)) - distance(Arg(argc, args, 1));
    result = Call(fn_sign, self, other, {&d});
    return result;
}

// Sorts the array in argument 2 in place around the point in arguments 0 and 1. The comparison
// function cannot take the point as an argument, so it reads it from a struct it is bound to.
RValue& __Sort(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer___Sort));
    ZRObjectBase* statics = StaticStruct(s_sortStatics);
    // Made on the first call and then shared by all layers. Nothing of one sort is left to matter
    // to the next, since the point is written anew each time.
    if (!statics->FindSlot(var__ctx.id)) {
        const RValue ctx = StructLiteral(var____struct___71, Sort_Struct71, self, other, {});
        SetMember(statics, var__ctx, ctx);
        SetMember(statics, var__sort, MethodValue(Sort_Compare, ObjectOf(ctx)));
    }
    frame.Line(5);
    const RValue ctx = MemberGet(statics, var__ctx);
    if (ZRObjectBase* c = ObjectOf(ctx)) {
        // Both coordinates must be in place before array_sort runs, because Sort_Compare reads
        // them during the sort.
        SetMember(c, var_x, Arg(argc, args, 0));
        SetMember(c, var_y, Arg(argc, args, 1));
    }
    const RValue sort = MemberGet(statics, var__sort);
    Call(fn_array_sort, self, other, {&Arg(argc, args, 2), &sort});
    return Done(result);
}

// Removes every region whose origin lies farther than the distance from the
// origin of the cell that holds (x, y).
RValue& ClearFromDistance(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_ClearFromDistance));
    ZRObjectBase* layer = Self(self);
    RValue distance = Arg(argc, args, 2);
    if (IsUndefined(distance))
        distance = M(layer, var___regionWidth) + M(layer, var___paddingWidth);
    frame.Line(2);
    if (Destroyed(layer))
        return Done(result);
    const RValue x = Arg(argc, args, 0), y = Arg(argc, args, 1);
    const RValue w = M(layer, var___regionWidth), h = M(layer, var___regionHeight);
    // Distances are measured between origins, not from (x, y) itself. At (1500, 200) with regions
    // of 1024 the reference is (1024, 0): a region at (2048, 0) is 1024 away and stays within
    // 1152, while one at (2048, 1024) is about 1448 away and goes.
    RValue px = Snap(x, w), py = Snap(y, h);
    if (Less(x, kZero))
        px = px - w;
    if (Less(y, kZero))
        py = py - h;
    frame.Line(6);
    const int32_t count = Length(M(layer, var___regions));
    // Backwards, since RemoveAt shifts the elements behind i: those still to be visited lie before
    // it and keep their index.
    for (int32_t i = count - 1; i >= 0; --i) {
        const RValue* r = Element(M(layer, var___regions), i);
        if (!r)
            continue;
        const RValue rx = Read(*r, var___x, self, other), ry = Read(*r, var___y, self, other);
        if (Greater(Call(fn_point_distance, self, other, {&rx, &ry, &px, &py}), distance))
            RemoveAt(layer, i, self, other);
    }
    return Done(result);
}

RValue& ClearRegionExt(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_ClearRegionExt));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    const RValue w = M(layer, var___regionWidth), h = M(layer, var___regionHeight);
    const RValue left = Snap(Arg(argc, args, 0), w), top = Snap(Arg(argc, args, 1), h);
    // The far edges get the cell margin added after snapping: with the default sizes, an argument
    // of 1500 becomes 1024 + 640 = 1664. The near edges are only snapped.
    const RValue right = Snap(Arg(argc, args, 2), w) + M(layer, var___regionWCell);
    const RValue bottom = Snap(Arg(argc, args, 3), h) + M(layer, var___regionHCell);
    frame.Line(7);
    const int32_t count = Length(M(layer, var___regions));
    for (int32_t i = count - 1; i >= 0; --i) {
        const RValue* r = Element(M(layer, var___regions), i);
        if (!r)
            continue;
        const RValue rx = Read(*r, var___x, self, other), ry = Read(*r, var___y, self, other);
        const RValue rr = Read(*r, var___width, self, other), rb = Read(*r, var___height, self, other);
        const RValue meets =
            Call(fn_rectangle_in_rectangle, self, other, {&left, &top, &right, &bottom, &rx, &ry, &rr, &rb});
        // rectangle_in_rectangle answers 0 when the two do not touch, and a positive number for
        // partial as well as full overlap, so touching the area is enough to be removed.
        if (Greater(meets, kZero))
            RemoveAt(layer, i, self, other);
    }
    return Done(result);
}

// Removes at most the one region of the cell that holds the position. Unlike the stamping lookup
// it makes no region when there is none; the layer then stays as it was.
RValue& ClearRegion(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_ClearRegion));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    const RValue x = Arg(argc, args, 0), y = Arg(argc, args, 1);
    const RValue sx = Call(fn_sign, self, other, {&x}), sy = Call(fn_sign, self, other, {&y});
    const RValue w = M(layer, var___regionWidth), h = M(layer, var___regionHeight);
    const RValue minusOne = Real(-1);
    RValue ox = Snap(x, w), oy = Snap(y, h);
    // Snap goes toward zero, so a negative position needs one cell less: x = -300 with a width of
    // 1024 snaps to 0 and ends at -1024, the origin the lookup gives that region.
    if (Equal(sx, minusOne))
        ox = ox - w;
    if (Equal(sy, minusOne))
        oy = oy - h;
    frame.Line(6);
    const int32_t n = Length(M(layer, var___regions));
    for (int32_t i = 0; i < n; ++i) {
        const RValue* r = Element(M(layer, var___regions), i);
        if (!r)
            break;
        if (Equal(Read(*r, var___x, self, other), ox) && Equal(Read(*r, var___y, self, other), oy)) {
            RemoveAt(layer, i, self, other);
            // Leaving at once is what makes a forward loop possible here, as the removal has
            // shifted the remaining elements and n is out of date.
            break;
        }
    }
    return ReturnObject(result, layer);
}

// The small functions of the image-data, import and export paths; this
// build never makes them but they answer as written.

// Orders image-data records by depth, lower first.
RValue& ImageData_Compare(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_compare));
    // Only the sign matters to a sort: depths of -5 and 10 give -15, which puts the first record
    // in front.
    result = Read(Arg(argc, args, 0), var___depth, self, other) - Read(Arg(argc, args, 1), var___depth, self, other);
    return result;
}

// {sprite, info}
RValue& Import_Struct72(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Import_struct72));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Import_struct72), "___struct___72", statics);
    if (!self)
        return result;
    SetMember(Self(self), var_sprite, Arg(argc, args, 0));
    SetMember(Self(self), var_info, Arg(argc, args, 1));
    return result;
}

// A sprite that exists, precached, with its information; else undefined.
RValue& Import_Sprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Import_sprite));
    const RValue sprite = Arg(argc, args, 0);
    // Tested first, so that neither the precaching nor the information request is made for a
    // sprite that is not there.
    if (!Truth(Call(fn_sprite_exists, self, other, {&sprite})))
        return Done(result);
    frame.Line(2);
    InvokeAs(StickersPrecacheSprite, self, other, {&sprite});
    const RValue info = Call(fn_sprite_get_info, self, other, {&sprite});
    result = StructLiteral(var____struct___72, Import_Struct72, self, other, {&sprite, &info});
    return result;
}

// Whether self's data holds a value at the index.
RValue& Import_Present(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Import_present));
    const RValue data = MemberGet(Self(self), var_data);
    const RValue& index = Arg(argc, args, 1);
    // The length is compared before the element is read, which keeps an index past the end from
    // reaching ElementRead. The index comes from argument 1; argument 0 is not used.
    bool present = Less(index, Call(fn_array_length, self, other, {&data}));
    if (present)
        present = !IsUndefined(ElementRead(data, index, self, other));
    result = RValue::Bool(present);
    return result;
}

RValue& Export_Textures(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Export_textures));
    result = Call(fn_texturegroup_get_textures, self, other, {&Arg(argc, args, 0)});
    return result;
}

// {data, index, imageInfoData}
RValue& Export_Struct74(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Export_struct74));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Export_struct74), "___struct___74", statics);
    if (!self)
        return result;
    SetMember(Self(self), var_data, Arg(argc, args, 0));
    SetMember(Self(self), var_index, Arg(argc, args, 1));
    SetMember(Self(self), var_imageInfoData, Arg(argc, args, 2));
    return result;
}

// Fills in its defaults, then tests the layer. With kAllowExport off, which governs import as well
// as export, a live layer gets nothing but the report.
RValue& Import(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Import));
    CArgDefaults a(argc, args, 3);
    if (IsUndefined(a[1]))
        a[1] = Real(0);
    if (IsUndefined(a[2]))
        a[2] = RValue::Bool(true);
    frame.Line(4);
    if (Destroyed(Self(self)))
        return Done(result);
    if constexpr (!kAllowExport) {
        const RValue text = str::Stickers_noImport, n = str::Stickers_allowExport, c = str::Stickers_config;
        Disabled(self, other, text, n, c);
    }
    return Done(result);
}

// {texId: -1, pos: -1}
RValue& Export_Struct73(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Export_struct73));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Export_struct73), "___struct___73", statics);
    if (!self)
        return result;
    M(Self(self), var_texId) = Real(-1);
    M(Self(self), var_pos) = Real(-1);
    return result;
}

// Looks for _ctx.texId in the array; its index kept in _ctx.pos.
RValue& Export_Search(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Export_search));
    ZRObjectBase* ctx = Self(self);
    const RValue id = M(ctx, var_texId);
    const RValue index = Call(fn_array_get_index, self, other, {&Arg(argc, args, 0), &id});
    // array_get_index answers -1 when the value is not there. pos is then left as it was, so it
    // only means something after a true result.
    if (Equal(index, Real(-1))) {
        result = RValue::Bool(false);
        return result;
    }
    SetMember(ctx, var_pos, index);
    result = RValue::Bool(true);
    return result;
}

// The search context is set up before the layer is tested, so it exists after the first call even
// when the layer is destroyed or exporting is off.
RValue& Export(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Export));
    ZRObjectBase* statics = StaticStruct(s_exportStatics);
    if (!statics->FindSlot(var__ctx.id)) {
        const RValue ctx = StructLiteral(var____struct___73, Export_Struct73, self, other, {});
        SetMember(statics, var__ctx, ctx);
        // Binding the function to the context is what lets Export_Search reach texId and pos, as
        // it is handed only the array.
        SetMember(statics, var__search, MethodValue(Export_Search, ObjectOf(ctx)));
    }
    frame.Line(8);
    if (Destroyed(Self(self)))
        return Done(result);
    if constexpr (!kAllowExport) {
        const RValue text = str::Stickers_noExport, n = str::Stickers_allowExport, c = str::Stickers_config;
        Disabled(self, other, text, n, c);
    }
    return Done(result);
}

// Takes the view as x, y, width and height, and draws the regions whose origins fall in a widened
// rectangle. Nothing is looked up or made, so drawing leaves the list and the cache alone.
RValue& Draw(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_Draw));
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(2);
    const RValue w = M(layer, var___regionWidth), h = M(layer, var___regionHeight);
    const RValue wCell = M(layer, var___regionWCell), hCell = M(layer, var___regionHCell);
    RValue left = Snap(Arg(argc, args, 0), w), top = Snap(Arg(argc, args, 1), h);
    // Has to be computed before left is widened below, since it starts from the snapped edge. For
    // x = 3000 and a width of 1280 that edge is 2048, and right becomes 2048 + 1280 + 640 = 3968.
    const RValue right = left + Arg(argc, args, 2) + wCell;
    const RValue bottom = top + Arg(argc, args, 3) + hCell;
    // An origin is a region's low corner, so a region that begins well before the view can still
    // reach into it. In the same example left becomes 2048 - (1024 + 640) = 384.
    left = left - (w + wCell);
    top = top - (h + hCell);
    frame.Line(9);
    const RValue padW = M(layer, var___paddingWidth), padH = M(layer, var___paddingHeight);
    const RValue regions = M(layer, var___regions);
    const int32_t n = Length(regions);
    for (int32_t i = 0; i < n; ++i) {
        const RValue* r = Element(regions, i);
        if (!r)
            break;
        // A copy keeps the region at hand while its drawing code runs, whatever happens to the
        // list element.
        const RValue region = *r;
        const RValue rx = Read(region, var___x, self, other);
        // With left = 384, right = 3968 and a padding of 128, origins from 384 to 4096 pass: of
        // the columns 1024 apart, those at 1024, 2048, 3072 and 4096 are drawn.
        if (!GreaterEqual(rx, left) || !LessEqual(rx - padW, right))
            continue;
        const RValue ry = Read(region, var___y, self, other);
        if (!GreaterEqual(ry, top) || !LessEqual(ry - padH, bottom))
            continue;
        RegionCall(region, region::__Draw, var___Draw, self);
    }
    return Done(result);
}

RValue& DrawCamera(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Layer_DrawCamera));
    RValue camera = Arg(argc, args, 0);
    if (IsUndefined(camera)) {
        const RValue current = Builtin(var_view_current, self);
        // Without an argument, the camera is that of the view being drawn, so such a call belongs
        // in drawing code, where view_current is meaningful.
        camera = Builtin(var_view_camera, self, int32_t(current.AsReal()));
    }
    frame.Line(2);
    ZRObjectBase* layer = Self(self);
    if (Destroyed(layer))
        return Done(result);
    frame.Line(3);
    const RValue x = Call(fn_camera_get_view_x, self, other, {&camera});
    const RValue y = Call(fn_camera_get_view_y, self, other, {&camera});
    const RValue w = Call(fn_camera_get_view_width, self, other, {&camera});
    const RValue h = Call(fn_camera_get_view_height, self, other, {&camera});
    frame.Line(7);
    // Passes the camera's rectangle on to Draw, which does the culling; a rotated camera is not
    // taken into account here.
    CallMember(ObjectValue(layer), var_Draw, self, {&x, &y, &w, &h});
    return Done(result);
}

}  // namespace layer

// Builds a layer from batch size, region width, region height, the frozen flag and a name; only
// the size has no default. The members are set first and checked last, so even a refused layer has
// everything its methods read.
RValue& Stickers(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Stickers));
    CArgDefaults a(argc, args, 5);
    const RValue size1024 = Real(1024);
    if (IsUndefined(a[1]))
        a[1] = size1024;
    if (IsUndefined(a[2]))
        a[2] = size1024;
    if (IsUndefined(a[3]))
        a[3] = RValue::Bool(false);
    if (IsUndefined(a[4]))
        a[4] = str::Stickers_empty;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_Stickers), "Stickers", s_layerStatics);
    if (!self)
        return result;
    // Done for the first layer only: SetDebug serves as the mark that the methods are in place, so
    // it has to remain in the included list. The methods are bound to no struct, as all layers
    // share them.
    if (s_layerStatics && !s_layerStatics->FindSlot(var_SetDebug.id)) {
#define QFL_LAYER_METHOD(name, position) SetMember(s_layerStatics, var_##name, MethodValue(layer::name, nullptr));
#include "stickers/Stickers_Methods.inc"
#undef QFL_LAYER_METHOD
    }
    frame.Line(6);
    ZRObjectBase* layer = Self(self);
    SetMember(layer, var___size, a[0]);
    SetMember(layer, var___regions, NewArray());
    M(layer, var___debug) = RValue::Bool(false);
    // Rounded down before the check at the end, so a width of 0.5 becomes 0 and is refused there.
    SetMember(layer, var___regionWidth, Floor(fn_floor, self, other, a[1]));
    SetMember(layer, var___regionHeight, Floor(fn_floor, self, other, a[2]));
    M(layer, var___paddingWidth) = Real(128);
    M(layer, var___paddingHeight) = Real(128);
    SetMember(layer, var___frozen, a[3]);
    frame.Line(15);
    M(layer, var___cacheX) = Real(0);
    M(layer, var___cacheY) = Real(0);
    M(layer, var___cacheTexId) = Real(-1);
    // Undefined is what keeps the cached origins of 0, 0 from passing as a hit on a new layer.
    M(layer, var___cacheRegion) = RValue::Undefined();
    const RValue two = Real(2);
    // Needs the width and the padding set above: 1024 div 2 + 128 = 640 by default. SetPadding
    // repeats the sum whenever the padding changes.
    SetMember(layer, var___regionWCell, M(layer, var___regionWidth).IntDiv(two) + M(layer, var___paddingWidth));
    SetMember(layer, var___regionHCell, M(layer, var___regionHeight).IntDiv(two) + M(layer, var___paddingHeight));
    M(layer, var___lastSortTime) = Real(0);
    M(layer, var___destroyed) = RValue::Bool(false);
    M(layer, var___hasImageData) = RValue::Bool(false);
    SetMember(layer, var___name, a[4]);
    // A batch size or region size below 1 would divide by zero later: the
    // layer refuses it and, should the report return, starts destroyed.
    frame.Line(26);
    const RValue size = M(layer, var___size);
    // Written as a negated comparison so that a size that is not a number is refused as well. The
    // kind is tested first, because only then is AsReal asked for a value.
    if (!IsNumber(size) || !(size.AsReal() >= 1)) {
        const RValue text = str::Stickers_badBatchSize;
        Error(self, other, Call(fn_string, self, other, {&text, &size}));
        // From here on, the stamping, clearing and drawing methods return early, so the bad size
        // is never used in a division.
        M(layer, var___destroyed) = RValue::Bool(true);
    } else {
        const RValue w = M(layer, var___regionWidth), h = M(layer, var___regionHeight);
        // Only reached with a good batch size, so a layer with both faults reports the batch size
        // alone.
        if (!IsNumber(w) || !IsNumber(h) || !(w.AsReal() >= 1) || !(h.AsReal() >= 1)) {
            const RValue text = str::Stickers_badRegionSize;
            Error(self, other, Call(fn_string, self, other, {&text, &w, &h}));
            M(layer, var___destroyed) = RValue::Bool(true);
        }
    }
    return result;
}

RValue& Stickers_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_Stickers_Global, var_Stickers, Stickers, true, self, result);
}

}  // namespace qfl
