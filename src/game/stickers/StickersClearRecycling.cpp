// StickersClearRecycling: the recycled batches' buffers deleted, the
// recycler emptied.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// The callback: the batch it is given cleans up.
RValue& ClearRecycling_Each(CInstance*, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_ClearRecycling_each));
    const RValue batch = Arg(argc, args, 0);
    // A batch that is a struct gets its cleanup called directly with itself as self; for another
    // kind of value the runtime resolves the member call.
    if (ZRObjectBase* b = ObjectOf(batch))
        Invoke(buffer::__Cleanup, b, other);
    else
        CallMember(batch, var___Cleanup, nullptr);
    return Done(result);
}

RValue& StickersClearRecycling(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ClearRecycling));
    const RValue recycler = Read(GlobalState(self, other), var_vBuffRecycler, self, other);
    frame.Line(2);
    const RValue each = MethodValue(ClearRecycling_Each, Self(self));
    // This has to come before the resize: the walk needs the batches still in the array, and
    // vertex buffers are not freed by garbage collection.
    Call(fn_array_foreach, self, other, {&recycler, &each});
    frame.Line(5);
    // Shrinking to length 0 keeps the same array, so other holders of the recycler see it empty
    // too.
    const RValue zero = Real(0);
    Call(fn_array_resize, self, other, {&recycler, &zero});
    return Done(result);
}

RValue& ClearRecycling_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_ClearRecycling_Global, var_StickersClearRecycling, StickersClearRecycling, false, self,
                      result);
}

}  // namespace qfl
