// The quad writers' steps, shared by the four writer functions and their
// in-place expansions in the region's stamping methods: corner placement,
// the ring step on the batch, six vertices into the write buffer.
//
// Arithmetic is in doubles, each product and sum as written (the build has
// no fused multiply-add); values become single precision only as written.
#include "stickers/Stickers_Internal.h"

#include "qui/Qui_SlotCache.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Args.h"

#include <cmath>
#include <cstring>

namespace qfl::stickers {

namespace {

// Turns a sprite entry and a placement into four corner points, claims the next quad slot of a
// batch and puts six 24-byte vertices into the batch's write buffer. The Add functions share one
// path: build an EntryView, place the corners, call RingStep, refresh the view, then write. The
// order matters because RingStep may flush the batch, which calls out and can make kept slot
// pointers stale. AddFullKept and AddFullPlain are shortcuts for a batch that already has an open
// pass and room; they return false before changing anything when their conditions fail, so the
// caller can take the longer path.
inline double Num(const RValue& v) { return v.kind == VALUE_REAL ? v.real : Arg_ValueGetReal(&v, 0); }
// Tries the entry's own slot first, and goes through Read with self and other only when the entry
// is no object or lacks the slot.
inline double Field(const RValue& entry, const NameSlot& slot, CInstance* self, CInstance* other)
{
    if (ZRObjectBase* o = ObjectOf(entry))
        if (const RValue* v = o->FindSlot(slot.id))
            return Num(*v);
    return Num(Read(entry, slot, self, other));
}

// The frame entry's members the placement and the writer read, found once
// per entry and kept while no slot left any map.
// (The texture too, for the stamp's batch choice.)
enum EntryMember : size_t {
    // The order must match the list in EntrySlots. The ten numeric members must also stay at 0 to
    // 9, because AddFullPlain tests them by plain index and leaves out kTexture.
    kXoffset,
    kYoffset,
    kWidth,
    kHeight,
    kLeftWidth,
    kTopHeight,
    kLeft,
    kTop,
    kRight,
    kBottom,
    kTexture,
    kEntryMembers
};
static_assert(kTexture == kKeptTexture);
qui::SlotCache<kEntryMembers>& EntrySlots()
{
    // Built on the first call and shared by every entry from then on; position in this list is the
    // index that EntryView::Get receives.
    static qui::SlotCache<kEntryMembers> slots({&var_xoffset, &var_yoffset, &var_width, &var_height, &var_leftWidth,
                                               &var_topHeight, &var_left, &var_top, &var_right, &var_bottom,
                                               &var_texture});
    return slots;
}
// The entry's kept own slots (null: not kept, read as Field reads it).
struct EntryView {
    // Held by reference, so a view must not outlive the RValue it was made from.
    const RValue& entry;
    RValue* const* kept;
    uint64_t stamp;
    // The stamp is taken before the slots are looked up, so a slot that leaves a map during the
    // lookup still makes the next Refresh search again.
    EntryView(const RValue& e) : entry(e), stamp(VariableSlotStamp())
    {
        ZRObjectBase* o = ObjectOf(e);
        kept = o ? EntrySlots().Of(o) : nullptr;
    }
    // Takes slots the caller has just found and does no lookup; k must be current at this moment,
    // since the stamp taken here vouches for it.
    EntryView(const RValue& e, RValue* const* k) : entry(e), kept(k), stamp(VariableSlotStamp()) {}
    // The same view, found again when a slot left a map since.
    void Refresh()
    {
        // An unchanged stamp means the kept pointers still hold, so the usual refresh costs one
        // comparison.
        if (stamp == VariableSlotStamp())
            return;
        stamp = VariableSlotStamp();
        ZRObjectBase* o = ObjectOf(entry);
        kept = o ? EntrySlots().Of(o) : nullptr;
    }
    double Get(size_t i, const NameSlot& slot, CInstance* self, CInstance* other) const
    {
        // The fallback is per member: one missing slot sends only that member through Field, while
        // the others stay on the kept pointers.
        if (kept && kept[i])
            return Num(*kept[i]);
        return Field(entry, slot, self, other);
    }
};

// dsin and dcos as the built-ins compute them.
inline double DegSin(double d) { return std::sin(d * 3.141592653589793 / 180.0); }
// The multiplication comes before the division, and swapping them could change the last bits.
// DegCos(90) is about 6e-17 rather than 0, so even an unrotated quad passes through this rounding.
inline double DegCos(double d) { return std::cos(d * 3.141592653589793 / 180.0); }

// Turns the four offsets about the origin and then adds x and y. Since sin(angle + 90) is
// cos(angle) and cos(angle + 90) is -sin(angle), the offset (10, 0) at angle 90 gives s near 0 and
// c = -1, and lands at about (x, y - 10).
Corners Rotate(const double px[4], const double py[4], double x, double y, double angle)
{
    const double s = DegSin(angle + 90.0);
    const double c = DegCos(angle + 90.0);
    Corners k;
    for (int i = 0; i < 4; ++i) {
        const double a = px[i] * s, b = py[i] * c;
        const double d = py[i] * s, e = px[i] * c;
        k.x[i] = x + (a - b);
        k.y[i] = y + (d + e);
    }
    return k;
}

// The batch's members the ring step and the writer use, kept as the entry's.
// (The page id too, for the stamp's batch choice.)
enum BatchMember : size_t {
    // The order must match the list in BatchSlots, as RingStep and both shortcuts index the kept
    // pointers with these values.
    kDestroyed,
    kPos,
    kSize,
    kDirty,
    kWriteVBuff,
    kFormat,
    kStartPos,
    kLoopedOnce,
    kTexId,
    kBatchMembers
};
static_assert(kTexId == kKeptTexId);
qui::SlotCache<kBatchMembers>& BatchSlots()
{
    static qui::SlotCache<kBatchMembers> slots({&var___destroyed, &var___pos, &var___size, &var___dirty,
                                               &var___writeVBuff, &var___format, &var___startPos, &var___loopedOnce,
                                               &var___texId});
    return slots;
}
// The batch's own member i, made when missing (as M).
inline RValue& BatchMember(ZRObjectBase* batch, size_t i, const NameSlot& slot)
{
    if (RValue* v = BatchSlots().Kept(batch, i))
        return *v;
    return M(batch, slot);
}

// pos >= size as the operators compare them; two reals inline.
bool Full(const RValue& pos, const RValue& size)
{
    // One OR tests both kinds at once: as VALUE_REAL is zero, any other kind on either side leaves
    // a bit set and goes to the general operator.
    if ((pos.kind | size.kind) == VALUE_REAL) {
        // Equality within the epsilon counts as full, so a position that has drifted slightly
        // below the size still wraps.
        const int32_t c = Real_Compare(pos.real, size.real, Epsilon());
        return c == 1 || c == 0;
    }
    return GreaterEqual(pos, size);
}

// Going through a signed 64-bit integer keeps the low 32 bits and gives negative values a defined
// result: -1 becomes 0xFFFFFFFF, where a direct cast from double to unsigned would be undefined.
uint32_t ColourOf(const RValue& colour) { return uint32_t(uint64_t(int64_t(Num(colour)))); }

}  // namespace

namespace {
// leftWidth and topHeight are used as the right and bottom edges measured from the origin, not as
// sizes. With x = 100, xoffset = -8 and leftWidth = 8 the quad spans 92 to 108. The corners run
// top-left, top-right, bottom-right, bottom-left, the order kCorner relies on.
Corners PlaceBasicOf(const EntryView& e, double x, double y, CInstance* self, CInstance* other)
{
    const double l = e.Get(kXoffset, var_xoffset, self, other);
    const double t = e.Get(kYoffset, var_yoffset, self, other);
    const double r = e.Get(kLeftWidth, var_leftWidth, self, other);
    const double b = e.Get(kTopHeight, var_topHeight, self, other);
    return Corners{{x + l, x + r, x + r, x + l}, {y + t, y + t, y + b, y + b}};
}

// Uses the same edges as PlaceBasicOf but leaves them relative to the origin, so that Rotate turns
// the quad about that point before moving it to x and y.
Corners PlaceAngleOf(const EntryView& e, double x, double y, double angle, CInstance* self, CInstance* other)
{
    const double l = e.Get(kXoffset, var_xoffset, self, other);
    const double t = e.Get(kYoffset, var_yoffset, self, other);
    const double r = e.Get(kLeftWidth, var_leftWidth, self, other);
    const double b = e.Get(kTopHeight, var_topHeight, self, other);
    const double px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
    return Rotate(px, py, x, y, angle);
}

// Scales the offset first and adds the scaled width to it, so the origin stays fixed under
// scaling. With xoffset = -8 and width = 16, xscale 2 gives -16 to 16, and xscale -1 gives 8 to
// -8, which mirrors the quad because the texture coordinates keep their corners.
Corners PlaceFullOf(const EntryView& e, double x, double y, double xscale, double yscale, double angle,
                    CInstance* self, CInstance* other)
{
    const double l = e.Get(kXoffset, var_xoffset, self, other) * xscale;
    const double t = e.Get(kYoffset, var_yoffset, self, other) * yscale;
    const double r = l + e.Get(kWidth, var_width, self, other) * xscale;
    const double b = t + e.Get(kHeight, var_height, self, other) * yscale;
    const double px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
    return Rotate(px, py, x, y, angle);
}

}  // namespace

// The three public Place functions build a fresh view for each call and touch no batch, so they
// can be used without claiming a slot.
Corners PlaceBasic(const RValue& entry, double x, double y, CInstance* self, CInstance* other)
{
    return PlaceBasicOf(EntryView(entry), x, y, self, other);
}

Corners PlaceAngle(const RValue& entry, double x, double y, double angle, CInstance* self, CInstance* other)
{
    return PlaceAngleOf(EntryView(entry), x, y, angle, self, other);
}

Corners PlaceFull(const RValue& entry, double x, double y, double xscale, double yscale, double angle,
                  CInstance* self, CInstance* other)
{
    return PlaceFullOf(EntryView(entry), x, y, xscale, yscale, angle, self, other);
}

// Claims one slot and makes sure a write pass is open. False means a null or destroyed batch, and
// nothing may be written; after true the caller writes exactly one quad, because the position has
// already moved on.
bool RingStep(ZRObjectBase* batch, CInstance* other)
{
    if (!batch)
        return false;
    // The kept slots found once; again after the flush, which calls out.
    RValue* const* kept = BatchSlots().Of(batch);
    // Captures kept by reference, so the lookup repeated after the flush also serves the later
    // uses. A null slot goes to M.
    auto member = [&](size_t i, const NameSlot& slot) -> RValue& { return kept[i] ? *kept[i] : M(batch, slot); };
    if (Truth(member(kDestroyed, var___destroyed)))
        return false;
    // With size 100 the slots are 0 to 99, so a position of 100 wraps. The flush must run before
    // the two assignments below: __TryUpdate measures the pass from __pos, and the first wrap's
    // pass still has to go to its plain place at __startPos, which it does only while __loopedOnce
    // is false.
    if (GreaterEqual(member(kPos, var___pos), member(kSize, var___size))) {
        Invoke(buffer::__TryUpdate, batch, other);
        kept = BatchSlots().Of(batch);
        member(kPos, var___pos) = Real(0);
        member(kLoopedOnce, var___loopedOnce) = RValue::Bool(true);
    }
    // Also true right after a wrap, since the flush clears __dirty. The new pass records its first
    // vertex before the position moves: position 7 gives __startPos 42.
    if (!Truth(member(kDirty, var___dirty))) {
        VertexBuffer_BeginFast(Handle(member(kWriteVBuff, var___writeVBuff)), Handle(member(kFormat, var___format)));
        member(kDirty, var___dirty) = RValue::Bool(true);
        member(kStartPos, var___startPos) = member(kPos, var___pos).MulInt(6);
    }
    RValue& pos = member(kPos, var___pos);
    pos = pos.AddInt(1);
    return true;
}

namespace {
// top-left, top-right, bottom-right, top-left, bottom-right, bottom-left
constexpr int kCorner[6] = {0, 1, 2, 0, 2, 3};

// The quad's eighteen elements at once where no single append would grow
// the block: each append asks for its start plus the stride and for one
// vertex past the whole ones, so the last needs used + 160 and 6 more
// vertices. False, with nothing written, elsewhere.
bool WritePacked(VertexBuffer* b, const Corners& c, float z, uint32_t word, const float us[4], const float vs[4])
{
    // Mirrors the vertex layout in memory: position 12 bytes, colour word 4, texture coordinates
    // 8.
    struct Packed {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Packed) == 24);
    // A cursor other than 0 means a vertex is half written, and a block copy would then misalign
    // it. The last append would start at used + 136, and adding the stride of 24 gives the 160.
    // Both sums are widened to 64 bits so that they can't wrap round.
    if (b->stride != sizeof(Packed) || b->elementsPerVertex != 3 || b->elementCursor != 0 ||
        uint64_t(b->used) + 160 > b->capacity ||
        (uint64_t(uint32_t(b->vertexCount)) + 6) * sizeof(Packed) > b->capacity)
        return false;
    Packed quad[6];
    for (int i = 0; i < 6; ++i) {
        const int k = kCorner[i];
        quad[i] = {float(c.x[k]), float(c.y[k]), z, word, us[k], vs[k]};
    }
    std::memcpy(b->data + b->used, quad, sizeof(quad));
    // Both counters advance by the whole quad, 144 bytes and six vertices; the element cursor
    // stays 0 because no vertex is left partial.
    b->used += uint32_t(sizeof(quad));
    b->vertexCount += 6;
    return true;
}

// Reads the entry's texture coordinates before looking up the buffer, so no member read happens
// while the buffer pointer is held. It tries the block copy first and falls back to single
// appends.
void WriteQuadTo(int32_t buffer, const EntryView& e, const Corners& c, float z, uint32_t colour, float alpha,
                 CInstance* self, CInstance* other)
{
    const float u0 = float(e.Get(kLeft, var_left, self, other));
    const float v0 = float(e.Get(kTop, var_top, self, other));
    const float u1 = float(e.Get(kRight, var_right, self, other));
    const float v1 = float(e.Get(kBottom, var_bottom, self, other));
    // Nothing is written for a handle that names no buffer.
    VertexBuffer* b = VertexBuffer_Get(buffer);
    if (!b)
        return;
    // Indexed by corner like Corners, so kCorner picks a position and its texture coordinate
    // together.
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const uint32_t word = VertexBuffer_ColourWordFast(colour, alpha);
    if (WritePacked(b, c, z, word, us, vs))
        return;
    // Handles a block that must grow or a layout WritePacked refuses. Elements must go in as
    // position, colour, texture coordinates; a null from AppendElement skips just that element's
    // copy.
    for (int i = 0; i < 6; ++i) {
        const int k = kCorner[i];
        if (uint8_t* at = b->AppendElement(12)) {
            const float v[3] = {float(c.x[k]), float(c.y[k]), z};
            std::memcpy(at, v, 12);
        }
        if (uint8_t* at = b->AppendElement(4))
            std::memcpy(at, &word, 4);
        if (uint8_t* at = b->AppendElement(8)) {
            const float v[2] = {us[k], vs[k]};
            std::memcpy(at, v, 8);
        }
    }
}
void WriteQuadOf(ZRObjectBase* batch, const EntryView& e, const Corners& c, float z, uint32_t colour, float alpha,
                 CInstance* self, CInstance* other)
{
    WriteQuadTo(Handle(BatchMember(batch, kWriteVBuff, var___writeVBuff)), e, c, z, colour, alpha, self, other);
}
}  // namespace

void WriteQuad(ZRObjectBase* batch, const RValue& entry, const Corners& c, float z, uint32_t colour, float alpha,
               CInstance* self, CInstance* other)
{
    WriteQuadOf(batch, EntryView(entry), c, z, colour, alpha, self, other);
}

// Corners are worked out before RingStep, so the entry and the coordinates are read even when the
// batch turns out to be null or destroyed. The caller's self is passed as the ring step's other,
// because the batch itself is self during a flush.
void AddBasic(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, CInstance* self,
              CInstance* other)
{
    CScriptFrame frame(FrameName(kFrame_SpriteAddBasic));
    EntryView e(entry);
    const Corners c = PlaceBasicOf(e, Num(x), Num(y), self, other);
    frame.Line(8);
    if (!RingStep(batch, self))
        return;
    frame.Line(24);
    // RingStep may have flushed through script calls, so the slots are checked again before the
    // texture coordinates are read through them.
    e.Refresh();
    WriteQuadOf(batch, e, c, 0.0f, 16777215u, 1.0f, self, other);
}

// Placed like AddBasic. Colour and alpha are converted only after a successful ring step, so a
// refused batch never reads them.
void AddSimple(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& colour,
               const RValue& alpha, CInstance* self, CInstance* other)
{
    CScriptFrame frame(FrameName(kFrame_SpriteAddSimple));
    EntryView e(entry);
    const Corners c = PlaceBasicOf(e, Num(x), Num(y), self, other);
    frame.Line(8);
    if (!RingStep(batch, self))
        return;
    frame.Line(24);
    e.Refresh();
    WriteQuadOf(batch, e, c, 0.0f, ColourOf(colour), float(Num(alpha)), self, other);
}

// Takes a rotation but no scale, so it uses the leftWidth and topHeight edges and not the width
// and height that AddFull reads.
void AddSimpleAngle(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y,
                    const RValue& angle, const RValue& colour, const RValue& alpha, CInstance* self,
                    CInstance* other)
{
    CScriptFrame frame(FrameName(kFrame_SpriteAddSimpleAngle));
    EntryView e(entry);
    const Corners c = PlaceAngleOf(e, Num(x), Num(y), Num(angle), self, other);
    frame.Line(12);
    if (!RingStep(batch, self))
        return;
    frame.Line(28);
    e.Refresh();
    WriteQuadOf(batch, e, c, 0.0f, ColourOf(colour), float(Num(alpha)), self, other);
}

// The longest path and the one both shortcuts stand in for: it copes with a full or closed batch,
// with values of any kind and with members that have no kept slot.
void AddFull(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& xscale,
             const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha, const RValue& z,
             CInstance* self, CInstance* other)
{
    CScriptFrame frame(FrameName(kFrame_SpriteAddFull));
    EntryView e(entry);
    const Corners c = PlaceFullOf(e, Num(x), Num(y), Num(xscale), Num(yscale), Num(angle), self, other);
    frame.Line(16);
    if (!RingStep(batch, self))
        return;
    frame.Line(32);
    e.Refresh();
    WriteQuadOf(batch, e, c, float(Num(z)), ColourOf(colour), float(Num(alpha)), self, other);
}

// Hands out the pointers in EntryMember order for AddFullPlain. They hold only until a slot leaves
// a map, so callers must watch VariableSlotStamp.
RValue* const* KeptEntrySlots(ZRObjectBase* entry) { return EntrySlots().Of(entry); }
RValue* const* KeptBatchSlots(ZRObjectBase* batch) { return BatchSlots().Of(batch); }

// The shortest path, with no script frame and no self or other, so every value must already be a
// plain real. kept and e must be non-null arrays from KeptBatchSlots and KeptEntrySlots. All
// checks come before the first write, so false leaves the batch and buffer as they were.
bool AddFullPlain(RValue* const* kept, RValue* const* e, const RValue& x, const RValue& y, const RValue& xscale,
                  const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha, const RValue& z)
{
    if ((x.kind | y.kind | xscale.kind | yscale.kind | angle.kind | colour.kind | alpha.kind | z.kind) != VALUE_REAL)
        return false;
    RValue *destroyed = kept[kDestroyed], *pos = kept[kPos], *size = kept[kSize], *dirty = kept[kDirty];
    const RValue* buffer = kept[kWriteVBuff];
    auto flag = [](const RValue* v) { return v && (v->kind == VALUE_REAL || v->kind == VALUE_BOOL); };
    // A set __dirty means the pass is already open, so neither a begin nor a new __startPos is
    // needed. A closed pass is left to RingStep.
    if (!flag(destroyed) || !flag(dirty) || !pos || !size || !buffer || Truth(*destroyed) || !Truth(*dirty) ||
        (pos->kind | size->kind) != VALUE_REAL)
        return false;
    // A full ring needs a flush, which calls out, so it is refused here.
    const int32_t full = Real_Compare(pos->real, size->real, Epsilon());
    if (full == 1 || full == 0)
        return false;
    static_assert(kBottom == 9);
    if (!e[0] || !e[1] || !e[2] || !e[3] || !e[4] || !e[5] || !e[6] || !e[7] || !e[8] || !e[9] ||
        (e[0]->kind | e[1]->kind | e[2]->kind | e[3]->kind | e[4]->kind | e[5]->kind | e[6]->kind | e[7]->kind |
         e[8]->kind | e[9]->kind) != VALUE_REAL)
        return false;
    VertexBuffer* b = VertexBuffer_Get(Handle(*buffer));
    if (!b)
        return false;
    // PlaceFullOf's arithmetic on the same values.
    const double l = e[kXoffset]->real * xscale.real;
    const double t = e[kYoffset]->real * yscale.real;
    const double r = l + e[kWidth]->real * xscale.real;
    const double bottom = t + e[kHeight]->real * yscale.real;
    const double px[4] = {l, r, r, l}, py[4] = {t, t, bottom, bottom};
    const Corners c = Rotate(px, py, x.real, y.real, angle.real);
    const float u0 = float(e[kLeft]->real), v0 = float(e[kTop]->real);
    const float u1 = float(e[kRight]->real), v1 = float(e[kBottom]->real);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const uint32_t word = VertexBuffer_ColourWordFast(ColourOf(colour), float(alpha.real));
    // WritePacked refuses when the block would have to grow. The position has not moved yet, so
    // the longer path can still claim this same slot.
    if (!WritePacked(b, c, float(z.real), word, us, vs))
        return false;
    pos->real += 1;
    return true;
}

// Stands between AddFullPlain and AddFull: the batch must be open with room, but arguments may be
// of any kind, entry members may fall back to Read and the buffer may grow. Once the checks pass
// it returns true, even if the handle names no buffer and nothing is written.
bool AddFullKept(ZRObjectBase* batch, const RValue& entry, const RValue& x, const RValue& y, const RValue& xscale,
                 const RValue& yscale, const RValue& angle, const RValue& colour, const RValue& alpha, const RValue& z,
                 CInstance* self, CInstance* other)
{
    ZRObjectBase* o = ObjectOf(entry);
    if (!batch || !o)
        return false;
    RValue* const* kept = BatchSlots().Of(batch);
    RValue *destroyed = kept[kDestroyed], *pos = kept[kPos], *size = kept[kSize], *dirty = kept[kDirty];
    RValue* buffer = kept[kWriteVBuff];
    auto flag = [](const RValue* v) { return v && (v->kind == VALUE_REAL || v->kind == VALUE_BOOL); };
    // The ring step of an open batch with room: its position moves on.
    if (!flag(destroyed) || !flag(dirty) || !pos || !size || !buffer || Truth(*destroyed) || !Truth(*dirty) ||
        Full(*pos, *size))
        return false;
    // Pushed only after the checks, so a refusal leaves no frame behind and AddFull can push its
    // own.
    CScriptFrame frame(FrameName(kFrame_SpriteAddFull));
    EntryView e(entry, EntrySlots().Of(o));
    const Corners c = PlaceFullOf(e, Num(x), Num(y), Num(xscale), Num(yscale), Num(angle), self, other);
    frame.Line(16);
    *pos = pos->AddInt(1);
    frame.Line(32);
    e.Refresh();
    WriteQuadTo(Handle(*buffer), e, c, float(Num(z)), ColourOf(colour), float(Num(alpha)), self, other);
    return true;
}

}  // namespace qfl::stickers
