// The compiled-code helpers: the runtime calls behind Game_Compiled.h.
#include "Game_Compiled.h"

#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Struct.h"

namespace qfl {

namespace {

const GameServices* s_services = nullptr;
// The runtime's start value, until the math family's own is installed.
constexpr double kStartEpsilon = 0.00001;

}  // namespace

const GameServices* SetServices(const GameServices* services)
{
    const GameServices* previous = s_services;
    s_services = services;
    return previous;
}

double Epsilon() { return s_services && s_services->epsilon ? *s_services->epsilon : kStartEpsilon; }

const RValue& UndefinedValue()
{
    static const RValue undefined = RValue::Undefined();
    return undefined;
}

RValue Call(const NameSlot& slot, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    RValue result = RValue::Undefined();
    // The callee borrows; the list only names the values.
    Function_CallByIndex(self, other, result, int(args.size()), slot.id,
                         const_cast<RValue**>(args.size() ? args.begin() : nullptr));
    return result;
}

RValue Call(const NameSlot& slot, CInstance* self, CInstance* other)
{
    RValue result = RValue::Undefined();
    Function_CallByIndex(self, other, result, 0, slot.id, nullptr);
    return result;
}

RValue& Global(const NameSlot& slot) { return *g_pGlobalObject->GetOrCreateSlot(slot.id); }

RValue& Member(ZRObjectBase* object, const NameSlot& slot) { return *object->GetOrCreateSlot(slot.id); }

void SetMember(ZRObjectBase* object, const NameSlot& slot, const RValue& value)
{
    RValue& target = *object->GetOrCreateSlot(slot.id);
    // The store's barrier sees the object as its container: an old object
    // that takes a young value must be remembered, or a young collection
    // frees what it still holds.
    ContextStackScope scope(object);
    target = value;
}

void SetGlobal(const NameSlot& slot, const RValue& value) { SetMember(g_pGlobalObject, slot, value); }

RValue MemberGet(ZRObjectBase* object, const NameSlot& slot)
{
    for (ZRObjectBase* o = object; o; o = o->protoObject)
        if (RValue* v = o->FindSlot(slot.id))
            return *v;
    return RValue::Undefined();
}

RValue CallMember(const RValue& target, const NameSlot& slot, CInstance* self, std::initializer_list<const RValue*> args)
{
    RValue callee = RValue::Undefined();
    if (target.Kind() == VALUE_OBJECT && target.obj)
        callee = MemberGet(target.obj, slot);
    RValue result = RValue::Undefined();
    Function_CallValue(reinterpret_cast<CInstance*>(target.Kind() == VALUE_OBJECT ? target.obj : nullptr), self, result,
                       int(args.size()), callee, const_cast<RValue**>(args.size() ? args.begin() : nullptr));
    return result;
}

RValue VariableOf(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other)
{
    RValue out = RValue::Undefined();
    if (s_services && s_services->getOnValueOrId)
        s_services->getOnValueOrId(&target, slot.id, INT32_MIN, &out, self, other);
    return out;
}

RValue Builtin(const NameSlot& slot, CInstance* self, int32_t arrayIndex)
{
    RValue out = RValue::Undefined();
    if (s_services && s_services->builtinGet)
        s_services->builtinGet(self, slot.id, arrayIndex, &out);
    return out;
}

RValue MethodValue(CompiledScriptFunction function, ZRObjectBase* boundSelf, bool constructor)
{
    RValue v;
    Method_Create(&v, function, boundSelf);
    if (constructor && v.Kind() == VALUE_OBJECT && v.obj)
        v.obj->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    return v;
}

RValue New(const RValue& constructor, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    // The routine takes the constructor first, then its arguments, contiguous.
    RValue list[17];
    int n = 0;
    list[n++] = constructor;
    for (const RValue* a : args)
        if (n < 17)
            list[n++] = *a;
    RValue result = RValue::Undefined();
    F_NewQFLObject(result, self, other, n, list);
    return result;
}

ZRObjectBase* StaticStruct(ZRObjectBase*& cache)
{
    if (!cache) {
        RValue made;
        Value_MakeStruct(&made);
        cache = made.obj;
        GC_AddToRootContainer(cache);
        made.MakeUnset();  // the root container keeps it
    }
    return cache;
}

bool ConstructorEnter(CInstance* self, const char* className, ZRObjectBase*& staticCache)
{
    const bool first = staticCache == nullptr;
    Struct_ConstructorEnter(Self(self), StaticStruct(staticCache));
    Struct_SetClassName(Self(self), className);
    return first;
}

RValue StructLiteral(const NameSlot& global, CompiledScriptFunction constructor, CInstance* self, CInstance* other,
                     std::initializer_list<const RValue*> args)
{
    SetGlobal(global, MethodValue(constructor, nullptr, true));
    const RValue held = Global(global);
    return New(held, self, other, args);
}

}  // namespace qfl
