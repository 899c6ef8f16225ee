// __StickersGetVBuffer: a batch for a region, the first recycled one of the
// asked size reset for it, else a new one.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersGetVBuffer(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_GetVBuffer));
    static ZRObjectBase* statics = nullptr;
    ZRObjectBase* own = StaticStruct(statics);
    // The recycler is looked up through the global state on the first call only; later calls find
    // it among this function's statics.
    if (!own->FindSlot(var__recycler.id))
        SetMember(own, var__recycler, Read(GlobalState(self, other), var_vBuffRecycler, self, other));
    // The six values are frozen, size, texture id, texture pointer, layer and region, in the order
    // that both __HardReset and the constructor take them.
    RValue values[6];
    RValue* forwarded[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = Arg(argc, args, i);
        forwarded[i] = &values[i];
    }
    frame.Line(4);
    const RValue recycler = Member(own, var__recycler);
    const int32_t n = Length(recycler);
    if (n > 0) {
        for (int32_t i = 0; i < n; ++i) {
            const RValue* batch = Element(recycler, i);
            if (!batch)
                break;
            const RValue candidate = *batch;
            // Only the size has to match, since the reset hands the batch its other five values
            // anew.
            if (!Equal(Read(candidate, var___size, self, other), values[1]))
                continue;
            frame.Line(8);
            ZRObjectBase* b = ObjectOf(candidate);
            RValue reset = RValue::Undefined();
            // The batch is reset before it leaves the recycler, and the caller receives what
            // __HardReset answers.
            buffer::__HardReset(AsSelf(b), other, reset, 6, forwarded);
            const RValue index = Real(i), one = Real(1);
            // Deleting shifts the later items down, which would upset the loop's index and count
            // if it went on; the return below ends it.
            Call(fn_array_delete, self, other, {&recycler, &index, &one});
            result = reset;
            return result;
        }
    }
    frame.Line(14);
    const RValue constructor = MethodValue(__StickersBufferClass, nullptr, true);
    result = New(constructor, self, other, {&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]});
    return result;
}

RValue& GetVBuffer_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_GetVBuffer_Global, var___StickersGetVBuffer, __StickersGetVBuffer, false, self, result);
}

}  // namespace qfl
