// __StickersBufferClass: a batch, the decals of one region on one texture
// page. A ring of __size quads in the main buffer, fed by write passes in
// the write buffer (flushed by __TryUpdate), drawn from the main buffer or
// its frozen copy. Destroyed batches wait in the recycler with their
// buffers.
//
// Main buffer layout: before the first wrap slot k is vertices 6k..6k+5;
// after it every flush keeps the newest __size decals in age order.
#include "stickers/Stickers_Internal.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Graphics/Graphics_VertexSubmit.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

#include <cstring>

namespace qfl {

using namespace stickers;

namespace {

// Keeps a batch's vertex buffers and state from construction to reuse. The constructor makes the
// buffers and lets __HardReset set the starting state; quads then gather in the write buffer until
// __TryUpdate moves the pass into the main buffer. __Draw flushes first and then submits, so what
// it shows is current. __Destroy puts the batch in the recycler with its write and main buffers
// intact, while __Cleanup deletes those two. The statics object held here is shared by all batches
// and carries the recycler, the copy buffer and the methods.
ZRObjectBase* s_bufferStatics = nullptr;

constexpr int kQuadBytes = 144;  // six vertices of 24 bytes

// One zero-area, transparent triangle: what a reset buffer holds, so it can
// be drawn, copied and frozen before its first decal.
void Placeholder(const RValue& buffer, const RValue& format)
{
    // Begin and end both happen here, so the buffer is left finished and usable as a copy source.
    // The first flush starts at vertex 0 with at least six vertices, which cover these three.
    const int32_t b = Handle(buffer);
    VertexBuffer_BeginFast(b, Handle(format));
    for (int i = 0; i < 3; ++i) {
        VertexBuffer_WriteFloat3Fast(b, 0.0f, 0.0f, 0.0f);
        VertexBuffer_WriteColourFast(b, 0, 0.0f);
        VertexBuffer_WriteFloat2Fast(b, 0.0f, 0.0f);
    }
    VertexBuffer_EndFast(b);
}

// vertex_submit's direct form: the whole buffer as a triangle list.
void Submit(const RValue& buffer, const RValue& texture)
{
    // The texture arrives either as a pointer value or as a number holding the same address, and
    // both are brought to one integer form.
    const intptr_t value = texture.Kind() == VALUE_PTR ? reinterpret_cast<intptr_t>(texture.ptr)
                                                       : intptr_t(int64_t(texture.AsReal()));
    VertexBuffer_Submit(Handle(buffer), 4, value, 0, -1);
}

// The looped flush's move of the kept vertices n .. n + k - 1 to the front,
// in place: the same order as through the copy buffer at half the bytes.
// False, nothing moved, when the main buffer is not a finished buffer that
// holds them (the copy-buffer path then reports what is wrong).
bool MoveKept(const RValue& main, const RValue& n, const RValue& k)
{
    // The main buffer can be edited in place only when it is not frozen, has no write in progress
    // and already holds contents in a known format.
    VertexBuffer* b = VertexBuffer_Get(Handle(main));
    if (!b || b->frozen || b->writingFormat != -1 || b->contentsFormat == -1 || n.Kind() != VALUE_REAL ||
        k.Kind() != VALUE_REAL)
        return false;
    const VertexFormat* f = VertexFormat_Find(b->contentsFormat);
    // The negated comparisons below also reject NaN, and the round trip through int64_t rejects
    // fractions. The range must fit both the vertices written and the block's bytes.
    const double from = n.real, count = k.real;
    if (!f || f->stride == 0 || !(from >= 0) || !(count >= 0) || from != double(int64_t(from)) ||
        count != double(int64_t(count)) || from + count > double(b->vertexCount) ||
        (from + count) * f->stride > double(b->capacity))
        return false;
    // The ranges usually overlap, so memmove is required: with n = 60 and k = 540 at 24 bytes,
    // 12960 bytes move down by only 1440. A count of 0 moves nothing and still succeeds.
    if (count > 0)
        std::memmove(b->data, b->data + size_t(from) * f->stride, size_t(count) * f->stride);
    ++b->revision;
    return true;
}

void DeleteBuffer(const RValue& buffer, CInstance* self, CInstance* other)
{
    Call(fn_vertex_delete_buffer, self, other, {&buffer});
}

}  // namespace

ZRObjectBase* stickers::BufferStatics() { return s_bufferStatics; }

namespace buffer {

// Arguments are frozen flag, size, texture id, texture pointer, owner and region owner, in that
// order. The format and both buffers must exist already. The frozen copy is not touched here: the
// constructor and __Destroy each leave it undefined beforehand.
RValue& __HardReset(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Buffer_HardReset));
    ZRObjectBase* b = Self(self);
    const RValue frozen = Arg(argc, args, 0), size = Arg(argc, args, 1), owner = Arg(argc, args, 4);
    M(b, var___imageData) = RValue::Undefined();
    frame.Line(2);
    SetMember(b, var___hasImageData, Read(owner, var___hasImageData, self, other));
    // One undefined element per quad slot, made only when the owner asks for image data; otherwise
    // the member stays undefined.
    if (Truth(M(b, var___hasImageData))) {
        const RValue none = RValue::Undefined();
        SetMember(b, var___imageData, Call(fn_array_create, self, other, {&size, &none}));
    }
    frame.Line(5);
    SetMember(b, var___owner, owner);
    SetMember(b, var___regionOwner, Arg(argc, args, 5));
    M(b, var___destroyed) = RValue::Bool(false);
    SetMember(b, var___texId, Arg(argc, args, 2));
    SetMember(b, var___texPtr, Arg(argc, args, 3));
    SetMember(b, var___size, size);
    // The ring's length in vertices, which the looped flush uses as its total: size 100 gives 600.
    M(b, var___verticeSize) = M(b, var___size).MulInt(6);
    SetMember(b, var___frozened, frozen);
    // With no pass open and the position at 0, the next ring step begins a new pass at vertex 0.
    M(b, var___dirty) = RValue::Bool(false);
    M(b, var___pos) = Real(0);
    M(b, var___startPos) = Real(0);
    M(b, var___loopedOnce) = RValue::Bool(false);
    frame.Line(18);
    Placeholder(M(b, var___mainVBuff), M(b, var___format));
    frame.Line(24);
    Placeholder(M(b, var___writeVBuff), M(b, var___format));
    return ReturnObject(result, b);
}

// Does nothing for a destroyed batch or when no pass is open, so RingStep and __Draw can call it
// freely and a second call in a row has no effect.
RValue& __TryUpdate(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Buffer_TryUpdate));
    ZRObjectBase* b = Self(self);
    if (Truth(M(b, var___destroyed)) || !Truth(M(b, var___dirty)))
        return Done(result);
    frame.Line(3);
    // The pass must be ended before it can serve as the source of the copies below.
    VertexBuffer_EndFast(Handle(M(b, var___writeVBuff)));
    M(b, var___dirty) = RValue::Bool(false);
    // A frozen copy no longer matches once the main buffer changes, so it is dropped here and
    // __Draw makes a new one when needed.
    if (!IsUndefined(M(b, var___freezeVBuff))) {
        frame.Line(6);
        DeleteBuffer(M(b, var___freezeVBuff), self, other);
        M(b, var___freezeVBuff) = RValue::Undefined();
    }
    const RValue main = M(b, var___mainVBuff), write = M(b, var___writeVBuff);
    if (Truth(M(b, var___loopedOnce))) {
        frame.Line(11);
        // The pass n replaces the oldest n vertices: the newest k old ones
        // move to the front through the copy buffer, the pass goes behind.
        const RValue n = M(b, var___pos).MulInt(6) - M(b, var___startPos);
        // Example with size 100 and a pass of 10 quads from slot 0: n = 60, total = 600, k = 540.
        // After a wrap __startPos serves only to measure the pass, not to place it.
        const RValue total = M(b, var___verticeSize);
        const RValue rest = total - n;
        // A pass as long as the ring replaces everything, so k is 0 and no old decal is kept.
        const RValue k = Greater(rest, Real(0)) ? rest : Real(0);
        const RValue zero = Real(0);
        if (!MoveKept(main, n, k)) {
            // The shared copy buffer takes the whole ring first, then vertices n onward come back
            // to the front. With k at 0 there is nothing to bring back.
            const RValue copy = MemberGet(s_bufferStatics, var__copyVBuff);
            Call(fn_vertex_update_buffer_from_vertex, self, other, {&copy, &zero, &main, &zero, &total});
            if (NotEqual(k, zero))
                Call(fn_vertex_update_buffer_from_vertex, self, other, {&main, &zero, &copy, &n, &k});
        }
        // The pass lands right behind the kept vertices, 540 to 599 in the example, so the ring
        // keeps its length and its oldest-first order.
        Call(fn_vertex_update_buffer_from_vertex, self, other, {&main, &k, &write});
        return Done(result);
    }
    frame.Line(20);
    // Before the first wrap the pass goes straight to its own slots: one that began at slot 7
    // starts at vertex 42, and earlier decals stay where they are.
    const RValue start = M(b, var___startPos);
    Call(fn_vertex_update_buffer_from_vertex, self, other, {&main, &start, &write});
    return Done(result);
}

// Deletes the two buffers the constructor made, so the batch can't be reset and reused after this.
RValue& __Cleanup(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Buffer_Cleanup));
    ZRObjectBase* b = Self(self);
    DeleteBuffer(M(b, var___writeVBuff), self, other);
    DeleteBuffer(M(b, var___mainVBuff), self, other);
    return Done(result);
}

// Retires the batch without deleting its write and main buffers, so that a later __HardReset can
// put them to use again.
RValue& __Destroy(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Buffer_Destroy));
    ZRObjectBase* b = Self(self);
    const RValue region = M(b, var___regionOwner);
    // A region that is an object is checked through its own members; anything else goes through
    // the general read and set. Either way the cached batch is cleared only if it is this one, so
    // a region that has moved on to another batch keeps it.
    if (ZRObjectBase* r = ObjectOf(region)) {
        if (ObjectOf(M(r, var___cacheVBuffer)) == b)
            M(r, var___cacheVBuffer) = RValue::Undefined();
    } else if (Equal(Read(region, var___cacheVBuffer, self, other), ObjectValue(b))) {
        SetVariableOf(region, var___cacheVBuffer, RValue::Undefined());
    }
    frame.Line(5);
    // Dropping these references keeps a batch waiting in the recycler from holding on to its old
    // region and owner.
    M(b, var___regionOwner) = RValue::Undefined();
    M(b, var___owner) = RValue::Undefined();
    M(b, var___imageData) = RValue::Undefined();
    frame.Line(9);
    const RValue recycler = MemberGet(s_bufferStatics, var__recycler), me = ObjectValue(b);
    Call(fn_array_push, self, other, {&recycler, &me});
    if (!IsUndefined(M(b, var___freezeVBuff))) {
        frame.Line(11);
        DeleteBuffer(M(b, var___freezeVBuff), self, other);
        M(b, var___freezeVBuff) = RValue::Undefined();
    }
    // From here on RingStep, __TryUpdate and __Draw return early, until __HardReset clears the
    // flag.
    M(b, var___destroyed) = RValue::Bool(true);
    return Done(result);
}

RValue& __Draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Buffer_Draw));
    ZRObjectBase* b = Self(self);
    if (Truth(M(b, var___destroyed)))
        return Done(result);
    frame.Line(3);
    // Brings in quads added since the last flush. It may also drop the frozen copy, so it has to
    // run before the test for one below.
    Invoke(__TryUpdate, b, other);
    const RValue texture = M(b, var___texPtr);
    if (Truth(M(b, var___frozened))) {
        frame.Line(6);
        // Made only when missing, so draws with no new decals in between reuse it. The copy is
        // frozen rather than the main buffer, which must stay writable for later flushes.
        if (IsUndefined(M(b, var___freezeVBuff))) {
            M(b, var___freezeVBuff) = Call(fn_vertex_create_buffer, self, other);
            const RValue frozen = M(b, var___freezeVBuff), main = M(b, var___mainVBuff), zero = Real(0);
            Call(fn_vertex_update_buffer_from_vertex, self, other, {&frozen, &zero, &main});
            Call(fn_vertex_freeze, self, other, {&frozen});
        }
        frame.Line(11);
        const RValue frozen = M(b, var___freezeVBuff);
        Submit(frozen, texture);
        return Done(result);
    }
    frame.Line(14);
    const RValue main = M(b, var___mainVBuff);
    Submit(main, texture);
    return Done(result);
}

}  // namespace buffer

// Sets up the shared statics on first use, then creates this batch's format and buffers, and
// leaves the remaining state to __HardReset.
RValue& __StickersBufferClass(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_BufferClass));
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_BufferClass), "__StickersBufferClass", s_bufferStatics);
    if (!self)
        return result;
    // The recycler's slot marks the statics as filled, so the copy buffer is created once and
    // every batch shares it.
    if (s_bufferStatics && !s_bufferStatics->FindSlot(var__recycler.id)) {
        SetMember(s_bufferStatics, var__recycler, Read(GlobalState(self, other), var_vBuffRecycler, self, other));
        SetMember(s_bufferStatics, var__copyVBuff, Call(fn_vertex_create_buffer, self, other));
        SetMember(s_bufferStatics, var___HardReset, MethodValue(buffer::__HardReset, nullptr));
        SetMember(s_bufferStatics, var___TryUpdate, MethodValue(buffer::__TryUpdate, nullptr));
        SetMember(s_bufferStatics, var___Cleanup, MethodValue(buffer::__Cleanup, nullptr));
        SetMember(s_bufferStatics, var___Destroy, MethodValue(buffer::__Destroy, nullptr));
        SetMember(s_bufferStatics, var___Draw, MethodValue(buffer::__Draw, nullptr));
    }
    ZRObjectBase* b = Self(self);
    frame.Line(2);
    SetMember(b, var___format, InvokeAs(__StickersVFormat, self, other));
    // Room for a single quad to begin with; WriteQuadTo's appends can enlarge it as a pass gets
    // longer.
    const RValue writeSize = Real(kQuadBytes);
    SetMember(b, var___writeVBuff, Call(fn_vertex_create_buffer_ext, self, other, {&writeSize}));
    // Sized for the full ring from the start: a size of 100 gives 14400 bytes.
    const RValue mainSize = Arg(argc, args, 1).MulInt(kQuadBytes);
    SetMember(b, var___mainVBuff, Call(fn_vertex_create_buffer_ext, self, other, {&mainSize}));
    // Must be set here, since __HardReset leaves it alone while __TryUpdate and __Draw both test
    // it.
    M(b, var___freezeVBuff) = RValue::Undefined();
    frame.Line(7);
    RValue scratch = RValue::Undefined();
    RValue* forwarded[6];
    RValue values[6];
    // Copies the arguments into a local array of six, so __HardReset gets six valid pointers even
    // if fewer were passed. Its return value goes to scratch, which leaves the constructor's own
    // result untouched.
    for (int i = 0; i < 6; ++i) {
        values[i] = Arg(argc, args, i);
        forwarded[i] = &values[i];
    }
    buffer::__HardReset(self, other, scratch, 6, forwarded);
    return result;
}

RValue& BufferClass_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_BufferClass_Global, var___StickersBufferClass, __StickersBufferClass, true, self,
                      result);
}

}  // namespace qfl
