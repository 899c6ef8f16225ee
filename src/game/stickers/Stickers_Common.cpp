// The library's shared helpers.
#include "stickers/Stickers_Internal.h"

#include "Files/Code/Code_Internal.h"

#include <vector>

namespace qfl::stickers {

// Gives the library's files common ways to read values, call library functions and hand back
// results. Reads try the direct route first, a struct's member or an element in range, and leave
// the rest to the runtime. Direct calls funnel through InvokeAs: Invoke puts a struct in place of
// self, while Error and GlobalState pass on the caller's self and other.
RValue Read(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other)
{
    if (ZRObjectBase* o = ObjectOf(target))
        return MemberGet(o, slot);
    return VariableOf(target, slot, self, other);
}

RValue InvokeAs(Script function, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    // The callee gets pointers to copies, so assigning to an argument does not change the caller's
    // const value.
    RValue copies[12];
    RValue* pointers[12];
    int n = 0;
    for (const RValue* a : args) {
        // The arrays hold 12 entries; further arguments are dropped.
        if (n == 12)
            break;
        copies[n] = *a;
        pointers[n] = &copies[n];
        ++n;
    }
    // Stays undefined if the function never writes its result.
    RValue r = RValue::Undefined();
    function(self, other, r, n, n ? pointers : nullptr);
    return r;
}

RValue Invoke(Script function, ZRObjectBase* target, CInstance* other, std::initializer_list<const RValue*> args)
{
    return InvokeAs(function, AsSelf(target), other, args);
}

RValue NewArray()
{
    RValue a;
    F_NewQFLArray(a, nullptr, nullptr, 0, nullptr);
    return a;
}

RValue ElementRead(const RValue& array, const RValue& index, CInstance* self, CInstance* other)
{
    // The index is cut to a whole number, so 2.7 reads element 2. A negative or too large one
    // falls through to array_get.
    if (const RValue* e = Element(array, int64_t(index.AsReal())))
        return *e;
    return Call(fn_array_get, self, other, {&array, &index});
}

RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

RValue& ReturnObject(RValue& result, ZRObjectBase* object)
{
    if (!object) {
        result = RValue::Undefined();
        return result;
    }
    // The assignment of ObjectValue(object) without the temporary.
    result.AssignObject(object);
    result.flags = 0;
    return result;
}

RValue& BindGlobal(int frame, const NameSlot& global, Script function, bool constructor, CInstance* self,
                   RValue& result)
{
    CScriptFrame scope(FrameName(frame));
    (void)self;
    // A constructor is stored as a method value with no bound self, as New expects to supply the
    // struct.
    SetGlobal(global, constructor ? MethodValue(function, nullptr, true) : GlobalMethod(function));
    return result;
}

void Error(CInstance* self, CInstance* other, const RValue& message)
{
    InvokeAs(__StickersError, self, other, {&message});
}

RValue GlobalState(CInstance* self, CInstance* other) { return InvokeAs(__StickersGlobal, self, other); }

}  // namespace qfl::stickers
