// StickersGetRecyclingByteSize: the bytes allocated to the recycled
// batches' main and write buffers.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// {_size: 0, __recycler}
RValue& RecyclingByteSize_struct75(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_RecyclingByteSize_struct75));
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_Stickers_RecyclingByteSize_struct75), "___struct___75", statics);
    // Without a struct to fill there is nothing to set up.
    if (!self)
        return result;
    M(Self(self), var__size) = Real(0);
    SetMember(Self(self), var___recycler, Arg(argc, args, 0));
    return result;
}

// The callback, run with the literal as self.
RValue& RecyclingByteSize_Each(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_RecyclingByteSize_each));
    const RValue batch = Arg(argc, args, 0);
    const RValue main = Read(batch, var___mainVBuff, self, other);
    // Self is the tally struct, so the sum carries over from batch to batch. With buffers of 2400
    // and 600 bytes, then 1200 and 600, _size goes 0, 2400, 3000, 4200, 4800.
    M(Self(self), var__size) = M(Self(self), var__size) + Call(fn_vertex_get_buffer_size, self, other, {&main});
    frame.Line(3);
    const RValue write = Read(batch, var___writeVBuff, self, other);
    M(Self(self), var__size) = M(Self(self), var__size) + Call(fn_vertex_get_buffer_size, self, other, {&write});
    return Done(result);
}

// Sums through a struct because array_foreach hands back no value from its callback: the struct
// holds the running size and the recycler array, and the callback is bound to it.
RValue& StickersGetRecyclingByteSize(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_RecyclingByteSize));
    const RValue recycler = Read(GlobalState(self, other), var_vBuffRecycler, self, other);
    const RValue tally = StructLiteral(var____struct___75, RecyclingByteSize_struct75, self, other, {&recycler});
    frame.Line(2);
    if (ZRObjectBase* t = ObjectOf(tally)) {
        const RValue list = M(t, var___recycler);
        // Binding to the tally makes it the callback's self; with another self the sizes would be
        // added to a different struct and the result here would stay 0.
        const RValue each = MethodValue(RecyclingByteSize_Each, t);
        Call(fn_array_foreach, AsSelf(t), self, {&list, &each});
        // Read after the walk has finished; an empty recycler leaves the constructor's 0.
        result = M(t, var__size);
        return result;
    }
    // Reached when the literal did not yield a struct; the answer is then undefined, not 0.
    return Done(result);
}

RValue& RecyclingByteSize_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_RecyclingByteSize_Global, var_StickersGetRecyclingByteSize, StickersGetRecyclingByteSize,
                      false, self, result);
}

}  // namespace qfl
