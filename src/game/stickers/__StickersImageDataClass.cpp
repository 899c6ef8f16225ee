// __StickersImageDataClass: how one decal was stamped into a batch slot, so
// that it can be exported, rewritten in place or erased. Only a build that
// stores image data makes records.
#include "stickers/Stickers_Internal.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"

#include <cmath>

namespace qfl {

using namespace stickers;

namespace {

// Shared by all records: null until the first constructor call, which also hangs the methods on
// it.
ZRObjectBase* s_imageStatics = nullptr;

// The stored values in argument order, each with its member.
const NameSlot* const kStored[10] = {&var___sprite_index, &var___image_index, &var___x,     &var___y,
                                     &var___xscale,       &var___yscale,      &var___angle, &var___color,
                                     &var___alpha,        &var___depth};

// The frame entry of a cached sprite (the cache read from the record).
RValue FrameOf(CInstance* self, CInstance* other, const RValue& sprite, const RValue& image)
{
    const RValue cached = CacheGetSprite(self, other, sprite);
    // A cache entry held as an object is called directly; any other value goes through its GetUVs
    // member by name.
    if (ZRObjectBase* e = ObjectOf(cached))
        return Invoke(cache::GetUVs, e, self, {&image});
    return CallMember(cached, var_GetUVs, self, {&image});
}

// Update and Remove act while the record holds its slot of a live batch.
ZRObjectBase* HeldBatch(ZRObjectBase* record)
{
    if (Truth(M(record, var___destroyed)))
        return nullptr;
    ZRObjectBase* batch = ObjectOf(M(record, var___owner));
    if (!batch || Truth(M(batch, var___destroyed)))
        return nullptr;
    // The record must still be the one listed at its slot. Once a later decal has taken slot 5,
    // say, the older record that also says 5 fails this test and can no longer overwrite its
    // successor.
    const RValue* held = Element(M(batch, var___imageData), int64_t(M(record, var___arrayPos).AsReal()));
    if (!held || ObjectOf(*held) != record)
        return nullptr;
    return batch;
}

// Rewrites the record's slot with the values v (x, y, xscale, yscale, angle,
// colour, alpha, depth) and leaves the write position as it was. A wrapped
// batch keeps its main buffer oldest first: the quad goes straight to its
// place there rather than through the flush, which would take it for a new
// decal.
void Rewrite(ZRObjectBase* record, ZRObjectBase* batch, const RValue (&v)[8], CInstance* self, CInstance* other)
{
    // Decals still waiting are flushed while __pos is the true write position; after it is moved
    // to the slot they would be placed by the wrong one.
    Invoke(buffer::__TryUpdate, batch, other);
    const RValue saved = M(batch, var___pos);
    const RValue slot = M(record, var___arrayPos);
    SetMember(batch, var___pos, slot);
    // Read before AddFull, so the choice of path rests on the batch as it was before this write.
    const bool wrapped = Truth(M(batch, var___loopedOnce));
    AddFull(batch, M(record, var___uvs), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], self, other);
    if (!wrapped) {
        // The flush has to run while __pos still points at the slot; only then is the position put
        // back.
        Invoke(buffer::__TryUpdate, batch, other);
        SetMember(batch, var___pos, saved);
        return;
    }
    SetMember(batch, var___pos, saved);
    // A clean batch here means AddFull left no quad in the write buffer, so there is nothing to
    // copy.
    if (!Truth(M(batch, var___dirty)))
        return;
    // The write buffer must be ended before it can serve as a source for the copy, and the dirty
    // mark is cleared so that a later flush does not take this quad for a new decal.
    VertexBuffer_EndFast(Handle(M(batch, var___writeVBuff)));
    M(batch, var___dirty) = RValue::Bool(false);
    // The frozen buffer was made from the old content. It is deleted and its handle set to
    // undefined, so the stale quad is not drawn from it and the handle is not deleted twice.
    if (!IsUndefined(M(batch, var___freezeVBuff))) {
        const RValue freeze = M(batch, var___freezeVBuff);
        Call(fn_vertex_delete_buffer, self, other, {&freeze});
        M(batch, var___freezeVBuff) = RValue::Undefined();
    }
    const double size = M(batch, var___size).AsReal();
    // Slots are counted from the write position, where the oldest decal of a wrapped batch lies.
    // With size 100 and position 30, slot 30 gives age 0 and slot 29 gives age 99, the newest.
    double age = std::fmod(slot.AsReal() - saved.AsReal() + size, size);
    if (age < 0)
        age += size;
    // The offset is counted in vertices, six to a quad: age 99 starts at vertex 594.
    const RValue place = Real(age * 6), main = M(batch, var___mainVBuff), write = M(batch, var___writeVBuff);
    Call(fn_vertex_update_buffer_from_vertex, self, other, {&main, &place, &write});
}

}  // namespace

namespace imagedata {

// {sprite_index, image_index, x, y, xscale, yscale, angle, colour, alpha, depth}
RValue& Export_Struct1(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_struct1));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_ImageData_struct1), "___struct___1", statics);
    if (!self)
        return result;
    // Same order as kStored, because Export pairs values and names by position alone; a change to
    // one list must be made in the other.
    const NameSlot* const names[10] = {&var_sprite_index, &var_image_index, &var_x,      &var_y,      &var_xscale,
                                       &var_yscale,       &var_angle,       &var_colour, &var_alpha, &var_depth};
    for (int i = 0; i < 10; ++i)
        SetMember(Self(self), *names[i], Arg(argc, args, i));
    return result;
}

RValue& Export(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_Export));
    ZRObjectBase* record = Self(self);
    const RValue sprite = M(record, var___sprite_index);
    RValue v[10];
    // The sprite goes out by name, as an asset index can differ from one build of the game to the
    // next. The other nine values are exported as stored.
    v[0] = Call(fn_sprite_get_name, self, other, {&sprite});
    for (int i = 1; i < 10; ++i)
        v[i] = M(record, *kStored[i]);
    result = StructLiteral(var____struct___1, Export_Struct1, self, other,
                           {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]});
    return result;
}

// A change of sprite or of frame refreshes the frame entry.
RValue& __UpdateSprite(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ImageData___UpdateSprite));
    ZRObjectBase* record = Self(self);
    const RValue& sprite = Arg(argc, args, 0);
    const RValue& image = Arg(argc, args, 1);
    // Both comparisons need the old values, so they come before the loop that overwrites them. A
    // new sprite is precached first, for the lookup to find it; a new frame of the same sprite
    // skips that step.
    if (NotEqual(M(record, var___sprite_index), sprite)) {
        InvokeAs(StickersPrecacheSprite, self, other, {&sprite});
        SetMember(record, var___uvs, FrameOf(self, other, sprite, image));
    } else if (NotEqual(M(record, var___image_index), image)) {
        SetMember(record, var___uvs, FrameOf(self, other, sprite, image));
    }
    frame.Line(5);
    // Undefined is stored like any other value here; Update has already replaced it with the old
    // one.
    for (int i = 0; i < 10; ++i)
        SetMember(record, *kStored[i], Arg(argc, args, i));
    M(record, var___destroyed) = RValue::Bool(false);
    return Done(result);
}

RValue& Update(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_Update));
    ZRObjectBase* record = Self(self);
    RValue v[10];
    RValue* p[10];
    for (int i = 0; i < 10; ++i) {
        const RValue& a = Arg(argc, args, i);
        // An undefined argument keeps the stored value: Update(undefined, undefined, 50) moves the
        // decal to x 50 and leaves the rest alone.
        v[i] = IsUndefined(a) ? M(record, *kStored[i]) : a;
        p[i] = &v[i];
    }
    frame.Line(11);
    // Tested before anything is stored, so a refused update leaves the record exactly as it was.
    ZRObjectBase* batch = HeldBatch(record);
    if (!batch)
        return Done(result);
    RValue dropped = RValue::Undefined();
    // Has to precede Rewrite, which takes the frame entry from the record and not from the
    // arguments.
    __UpdateSprite(self, other, dropped, 10, p);
    frame.Line(14);
    // Sprite and image, v[0] and v[1], are left out: the record's __uvs already stands for them.
    const RValue quad[8] = {v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    Rewrite(record, batch, quad, self, other);
    return Done(result);
}

RValue& Remove(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_Remove));
    ZRObjectBase* record = Self(self);
    ZRObjectBase* batch = HeldBatch(record);
    if (!batch)
        return Done(result);
    frame.Line(3);
    const RValue data = M(batch, var___imageData);
    const int32_t slot = int32_t(M(record, var___arrayPos).AsReal());
    // Element guards the index before the slot is written. With the record gone from the list,
    // HeldBatch refuses it from now on.
    if (Element(data, slot))
        *data.arr->ItemAt(slot) = RValue::Undefined();
    frame.Line(5);
    const RValue zero = Real(0);
    // Erasing overwrites the quad with zero scale and zero alpha, so nothing shows. The slot
    // itself stays, and no other record's __arrayPos has to change.
    const RValue quad[8] = {zero, zero, zero, zero, zero, zero, zero, zero};
    Rewrite(record, batch, quad, self, other);
    M(record, var___destroyed) = RValue::Bool(true);
    return Done(result);
}

RValue& DebugDraw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ImageData_DebugDraw));
    ZRObjectBase* record = Self(self);
    if (Truth(M(record, var___destroyed)))
        return Done(result);
    RValue v[9];
    // The first nine of kStored are in draw_sprite_ext's argument order; depth, the tenth, has no
    // place in that call.
    for (int i = 0; i < 9; ++i)
        v[i] = M(record, *kStored[i]);
    Call(fn_draw_sprite_ext, self, other, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]});
    return Done(result);
}

}  // namespace imagedata

RValue& __StickersImageDataClass(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ImageDataClass));
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_ImageDataClass), "__StickersImageDataClass",
                     s_imageStatics);
    if (!self)
        return result;
    // The cache member doubles as the mark that the statics are filled, so the methods are bound
    // once and shared by later records.
    if (s_imageStatics && !s_imageStatics->FindSlot(var___staticSpriteCache.id)) {
        SetMember(s_imageStatics, var___staticSpriteCache,
                  Read(GlobalState(self, other), var_spriteCache, self, other));
        SetMember(s_imageStatics, var_Export, MethodValue(imagedata::Export, nullptr));
        SetMember(s_imageStatics, var___UpdateSprite, MethodValue(imagedata::__UpdateSprite, nullptr));
        SetMember(s_imageStatics, var_Update, MethodValue(imagedata::Update, nullptr));
        SetMember(s_imageStatics, var_Remove, MethodValue(imagedata::Remove, nullptr));
        SetMember(s_imageStatics, var_DebugDraw, MethodValue(imagedata::DebugDraw, nullptr));
    }
    ZRObjectBase* record = Self(self);
    frame.Line(2);
    // Set before the frame entry is looked up, since that lookup reads the cache from the record.
    SetMember(record, var___spriteCache, MemberGet(s_imageStatics, var___staticSpriteCache));
    SetMember(record, var___uvs, FrameOf(self, other, Arg(argc, args, 2), Arg(argc, args, 3)));
    frame.Line(5);
    // Arguments 0 and 1 are the owning batch and the slot, so the ten stored values start at
    // argument 2.
    for (int i = 0; i < 10; ++i)
        SetMember(record, *kStored[i], Arg(argc, args, i + 2));
    SetMember(record, var___owner, Arg(argc, args, 0));
    M(record, var___destroyed) = RValue::Bool(false);
    SetMember(record, var___arrayPos, Arg(argc, args, 1));
    return result;
}

RValue& ImageDataClass_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_ImageDataClass_Global, var___StickersImageDataClass, __StickersImageDataClass, true,
                      self, result);
}

}  // namespace qfl
