/*
 * Supplies the default get, define and delete behaviour of script objects and builds the objects
 * that carry it. The makers store these routines as hooks in each new object, and a lookup by name
 * reaches them through the object or its prototype chain. A define first reads the current
 * property through the get hook, then uses the attribute flags of both values to store or refuse.
 * The struct and method prototypes are made on first use and shared through globals; the ids of
 * "toString" and "length" must be resolved before they serve as slot keys.
 */
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Property_Internal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

#include <cstdlib>
#include <cstring>

ZRObjectBase* g_pStructPrototype = nullptr;
ZRObjectBase* g_pMethodPrototype = nullptr;
int32_t g_ToStringId = -1;
int32_t g_LengthId = -1;

void Property_ResolveIds()
{
    // The name tables may have started again since the last look.
    static uint32_t generation = ~0u;
    // Ids hold only for the table generation they came from, so known ids alone are not enough to
    // skip the lookup. On the first call both are still -1 and the names are resolved.
    if (g_ToStringId >= 0 && g_LengthId >= 0 && generation == Code_VariableNameGeneration())
        return;
    g_ToStringId = Variable_Instance_FindOrAdd("toString");
    g_LengthId = Variable_Instance_FindOrAdd("length");
    // Recorded after both names are in, so the number describes the tables that hold these ids.
    generation = Code_VariableNameGeneration();
}

namespace {

using property_detail::ClassIs;
using property_detail::IsDigitsOnly;

// A get hook's answer is a view of the stored value: it is dropped without
// a release.
struct BorrowedValue {
    RValue value;
    // The body runs before the member's own destruction, which then finds an unset value with
    // nothing to release.
    ~BorrowedValue() { value.kind = VALUE_UNSET; }
};

inline int Refuse(bool throwOnRefusal) { return throwOnRefusal ? 2 : 0; }

inline bool IsAccessorProperty(const RValue* v)
{
    // The null test must come before the object's kind is read.
    return (v->kind & KIND_MASK) == VALUE_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_ACCESSOR_PAIR;
}

inline bool IsAbsent(const RValue* v)
{
    const uint32_t kind = v->kind & KIND_MASK;
    return kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
}

// Stores value with the flags into the own slot of id (made when missing).
void StoreInto(RValue* slot, const RValue* value, uint32_t flags)
{
    *slot = *value;
    slot->flags = flags;
}

// An object shared as a prototype (kind 29): extensible, no prototype of
// its own, read through the default get hook.
ZRObjectBase* NewSharedPrototype(const char* className)
{
    ZRObjectBase* prototype = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    if (!prototype)
        return nullptr;
    prototype->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->className = className;
    // An object beneath this prototype that has no get hook of its own finds this one.
    prototype->getHook = JS_DefaultGet;
    return prototype;
}

}  // namespace

// The chain is walked only to find a hook. The hook still receives the starting object, so an
// inherited hook looks into that object's slots, and the search ends there even when the answer is
// unset.
void JS_GetOwnProperty(ZRObjectBase* object, RValue* out, const char* name)
{
    out->v64 = 0;
    out->kind = VALUE_UNSET;
    for (ZRObjectBase* o = object; o; o = o->protoObject) {
        if (o->getHook) {
            o->getHook(object, out, name);
            return;
        }
    }
}

void JS_DefaultGet(ZRObjectBase* object, RValue* out, const char* name)
{
    out->v64 = 0;
    out->kind = VALUE_UNSET;
    if (!object || !object->varMap || !name)
        return;
    // Copying the bytes goes past RValue's own copying, so no count changes; a holder must make
    // the result unset instead of freeing it.
    if (const RValue* slot = object->FindSlot(Variable_Instance_FindOrAdd(name)))
        std::memcpy(static_cast<void*>(out), slot, sizeof(RValue));
}

// Reads the current property, then applies the rules in order: an absent one needs an extensible
// object, an unset or identical value is already done, and a non-configurable one limits what may
// change. Only a change that passes them all reaches the store at the end.
int JS_DefineOwnProperty(ZRObjectBase* object, const char* name, RValue* value, bool throwOnRefusal)
{
    if (!object || !name || !value)
        return Refuse(throwOnRefusal);
    ContextStackScope scope(object);
    BorrowedValue current;
    JS_GetOwnProperty(object, &current.value, name);
    const RValue* c = &current.value;

    if (IsAbsent(c)) {
        if (!object->IsExtensible())
            return Refuse(throwOnRefusal);
        // A new member takes the value's own flags unchanged, since there is no earlier property
        // to limit them.
        StoreInto(object->SlotByName(name), value, value->flags);
        return 1;
    }
    // Equal content is not enough to stop here. Defining 5 over 5 with different flags still has
    // to pass the checks below, because it changes the attributes.
    if ((value->kind & KIND_MASK) == VALUE_UNSET || (JS_SameValue(value, c) && value->flags == c->flags))
        return 1;

    const uint32_t cf = c->flags;
    uint32_t vf = value->flags;
    const bool currentConfigurable = (cf & VALUE_FLAG_CONFIGURABLE) != 0;
    // Once a property is not configurable it cannot become configurable again, nor go from hidden
    // to enumerable.
    if (!currentConfigurable) {
        if (vf & VALUE_FLAG_CONFIGURABLE)
            return Refuse(throwOnRefusal);
        if ((vf & VALUE_FLAG_ENUMERABLE) && !(cf & VALUE_FLAG_ENUMERABLE))
            return Refuse(throwOnRefusal);
    }
    const bool currentAccessor = IsAccessorProperty(c);
    const bool valueAccessor = IsAccessorProperty(value);
    if (currentAccessor != valueAccessor) {
        if (!currentConfigurable)
            return Refuse(throwOnRefusal);
        // The new flags lose any of these two bits that the current property lacks. If the current
        // one is configurable only and the value asks for configurable and enumerable, just
        // configurable is stored.
        vf &= ~(~cf & (VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_ENUMERABLE));
    } else if (currentAccessor) {
        Error_Report("these are both accessors i guess??");
    } else if (!currentConfigurable && !(cf & VALUE_FLAG_WRITABLE) &&
               ((vf & VALUE_FLAG_WRITABLE) || !JS_SameValue(value, c))) {
        // A locked data property is neither configurable nor writable. Over a locked 5, a 6 is
        // refused, and so is a 5 that asks to be writable.
        return Refuse(throwOnRefusal);
    }

    // The slot has to be found again, because current is only a byte view and storing into it
    // would not reach the object. Both branches store the reduced flags in vf, not value->flags.
    const int32_t id = Variable_GetId(name);
    if (RValue* slot = id >= 0 ? object->FindSlot(id) : nullptr)
        StoreInto(slot, value, vf);
    else
        object->SetValueByName(name, value, vf);
    return 1;
}

void JS_DeleteProperty(ZRObjectBase* object, RValue* out, const char* name, bool strict)
{
    // The old content of out is released first, so out must arrive as a valid value. The answer
    // starts as true and stays so for a missing object, name or member: what is not there counts
    // as deleted.
    out->FreeValue();
    out->FromBool(true);
    if (!object || !name)
        return;
    // Only on these two classes does a name of digits mean an element in the slot-1 holder;
    // elsewhere it is an ordinary member.
    if (IsDigitsOnly(name) && (ClassIs(object, "Array") || ClassIs(object, "Arguments"))) {
        const long index = std::atol(name);
        const RValue* holderValue = object->FindSlot(1);
        ZRObjectBase* holder =
            holderValue && (holderValue->kind & KIND_MASK) == VALUE_OBJECT ? holderValue->obj : nullptr;
        // With a count of 3, "2" is cleared and "3" answers false. The element becomes undefined
        // and is not taken out, so later elements keep their indexes.
        if (holder && index >= 0 && index < holder->varCountHint) {
            *holder->GetOrCreateSlot(static_cast<int32_t>(index)) = RValue::Undefined();
            return;
        }
        out->FromBool(false);
        return;
    }
    const int32_t id = Variable_GetId(name);
    RValue* slot = id >= 0 ? object->FindSlot(id) : nullptr;
    if (!slot || (slot->kind & KIND_MASK) == VALUE_UNSET)
        return;
    if (slot->flags & VALUE_FLAG_CONFIGURABLE) {
        *slot = RValue::Undefined();
        // MakeUnset alone would drop the old content without a release, so undefined is stored
        // first. The slot itself stays, and the unset test above treats it as gone on the next
        // delete.
        slot->MakeUnset();
        return;
    }
    // A refused delete answers false in both modes; strict only adds the report.
    out->FromBool(false);
    if (strict)
        Error_Report("Trying to delete a non-configurable variable in a strict mode script.");
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t kind = a->kind & KIND_MASK;
    // Nothing is converted: a real 1 and an int32 1 differ here because their kinds differ.
    if (kind != (b->kind & KIND_MASK) || kind > 15)
        return false;
    switch (kind) {
    case VALUE_REAL:
        return a->real == b->real;
    case VALUE_INT32:
        return a->v32 == b->v32;
    case VALUE_INT64:
    case VALUE_REF:
        return a->v64 == b->v64;
    case VALUE_STRING:
        return std::strcmp(Value_StringText(a), Value_StringText(b)) == 0;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return a->obj == b->obj;
    default:
        return false;
    }
}

// A null getter or setter is stored as a null pointer value, so all three slots exist whatever the
// caller passes. The result is null when the object cannot be made.
ZRObjectBase* Property_New(ZRObjectBase* store, NativePropertyRoutine getter, NativePropertyRoutine setter)
{
    ZRObjectBase* property = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    if (!property)
        return nullptr;
    property->className = "Property";
    property->getHook = JS_DefaultGet;
    property->deleteHook = JS_DeleteProperty;
    property->putHook = JS_DefineOwnProperty;
    *property->GetOrCreateSlot(0) = RValue::Ptr(store);
    *property->GetOrCreateSlot(1) = RValue::Ptr(reinterpret_cast<void*>(getter));
    *property->GetOrCreateSlot(2) = RValue::Ptr(reinterpret_cast<void*>(setter));
    return property;
}

ZRObjectBase* Object_InitFunctionPrototype()
{
    if (g_pStructPrototype)
        return g_pStructPrototype;
    ZRObjectBase* prototype = NewSharedPrototype("struct");
    if (!prototype)
        return nullptr;
    prototype->deleteHook = JS_DeleteProperty;
    prototype->putHook = JS_DefineOwnProperty;
    GC_WriteBarrier(g_pGlobalObject, prototype);
    // Published before the "toString" function is made, so a call that comes back here during that
    // work gets this object and does not build a second one.
    g_pStructPrototype = prototype;

    Property_ResolveIds();
    if (CScriptRef* toString = Function_CreateNative(Struct_DefaultToString, 0, false))
        prototype->SetObject(g_ToStringId, toString, 0);
    // From now on the text of objects goes through ToPrimitive, unless
    // someone (a test's fake world) installed services of their own.
    if (const ObjectTextServices* previous = Property_InstallTextServices())
        ValueText_SetObjectServices(previous);
    return prototype;
}

ZRObjectBase* Method_GetPrototype()
{
    if (g_pMethodPrototype)
        return g_pMethodPrototype;
    ZRObjectBase* prototype = NewSharedPrototype("[[Method]]");
    if (!prototype)
        return nullptr;
    // Published before its "toString" is made: that function object is a
    // method value too and takes this prototype.
    g_pMethodPrototype = prototype;
    GC_AddToRootContainer(prototype);
    // Must come before the SetObject below, which uses g_ToStringId as its key.
    Property_ResolveIds();
    if (CScriptRef* toString = Function_CreateNative(Method_ToString, 0, false))
        prototype->SetObject(g_ToStringId, toString, 0);
    return prototype;
}

void Struct_New(RValue* result)
{
    ZRObjectBase* prototype = Object_InitFunctionPrototype();
    ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    if (!object) {
        // The result may be raw storage, so a failure writes each field and leaves a proper
        // undefined value.
        result->v64 = 0;
        result->flags = 0;
        result->kind = VALUE_UNDEFINED;
        return;
    }
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "struct";
    object->getHook = JS_DefaultGet;
    object->deleteHook = JS_DeleteProperty;
    object->putHook = JS_DefineOwnProperty;
    // The link is a plain field store, so the write barrier has to be called by hand after it.
    object->protoObject = prototype;
    GC_WriteBarrier(object, prototype);
    result->flags = 0;
    result->FromObject(object);
}

CScriptRef* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool constructor)
{
    auto* function = new CScriptRef(g_InitialVariableCount, VALUE_UNSET);
    if (!function)
        return nullptr;
    function->builtinRoutine = routine;
    // A negative argc becomes 0 here, while "length" below keeps the number as it was given.
    function->builtinArgc = argc > 0 ? argc : 0;
    function->className = "Function";
    // The constructor's store of the prototype may have remembered it: the
    // remembered flags stay, or a sweep leaves it in the remembered sets.
    function->objectFlags &= OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_REMEMBERED_MANY;
    function->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    function->getHook = JS_DefaultGet;
    function->deleteHook = JS_DeleteProperty;
    function->putHook = JS_DefineOwnProperty;
    function->hasInstanceRoutine = reinterpret_cast<void*>(&JS_FunctionHasInstance);
    if (constructor) {
        // The routine and the constructor flag are set together; a function made without
        // constructor has neither from here.
        function->constructRoutine = reinterpret_cast<void*>(&Struct_New);
        function->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    }
    // g_LengthId is the key of the next store and may be -1 or out of date until this call.
    Property_ResolveIds();
    function->SetReal(g_LengthId, static_cast<double>(argc), 0);
    return function;
}

// Joins two links of a chain: object to its static struct, and that struct to its parent. A null
// staticStruct clears the object's link and ends there, while a null parentStatic ends the chain
// at the static struct.
void ZRObjectBase::LinkPrototype(ZRObjectBase* object, ZRObjectBase* staticStruct, ZRObjectBase* parentStatic)
{
    if (!object)
        return;
    object->protoObject = staticStruct;
    if (!staticStruct)
        return;
    GC_WriteBarrier(object, staticStruct);
    if (staticStruct == parentStatic)
        return;  // a chain onto itself would never end
    staticStruct->protoObject = parentStatic;
    if (parentStatic)
        GC_WriteBarrier(staticStruct, parentStatic);
}

const ObjectTextServices* Property_InstallTextServices()
{
    // Static, because the pointer handed over must stay good after this call. The caller can undo
    // the change by setting the returned services again, as Object_InitFunctionPrototype does.
    static const ObjectTextServices services = {-1, nullptr, nullptr, &JS_ToPrimitive};
    return ValueText_SetObjectServices(&services);
}
