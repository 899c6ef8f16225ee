/*
 * Gives structs the class name, property hooks and prototype that make them plain script objects.
 * One set-up routine serves both the built-in constructor, which works on a struct already held in
 * the result, and the slot-making function, which creates its own object first. Both link to a
 * single prototype object that is built once and kept in a static pointer.
 */
#include "Files/Code/Code_StructPrototype.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

namespace {

ZRObjectBase* s_structPrototype = nullptr;

}  // namespace

ZRObjectBase* Struct_SharedPrototype()
{
    if (s_structPrototype)
        return s_structPrototype;
    ZRObjectBase* prototype = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    if (!prototype)
        return nullptr;
    prototype->className = "___struct___";
    prototype->getHook = JS_DefaultGet;
    prototype->deleteHook = JS_DeleteProperty;
    prototype->putHook = JS_DefineOwnProperty;
    Property_ResolveIds();
    if (CScriptRef* toString = Function_CreateNative(Struct_DefaultToString, 0, false))
        prototype->SetObject(g_ToStringId, toString, 6);
    // The object is rooted before the static pointer is set, and the pointer's own address is then
    // registered with the collector. A failed creation returns earlier and caches nothing, so the
    // next call tries again.
    GC_AddToRootContainer(prototype);
    s_structPrototype = prototype;
    GC_RegisterPrototypeCell(&s_structPrototype);
    return prototype;
}

namespace {

void SetUpPlainStruct(ZRObjectBase* object)
{
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "Object";
    object->getHook = JS_DefaultGet;
    object->deleteHook = JS_DeleteProperty;
    object->putHook = JS_DefineOwnProperty;
    if (ZRObjectBase* prototype = Struct_SharedPrototype()) {
        object->protoObject = prototype;
        GC_WriteBarrier(object, prototype);
    }
}

}  // namespace

void Struct_GenericConstructor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if ((result.kind & KIND_MASK) != VALUE_OBJECT || !result.obj)
        return;
    SetUpPlainStruct(result.obj);
}

ZRObjectBase* Struct_NewWithSlots(const char* className, const int32_t* ids, int32_t count, RValue** slots)
{
    ZRObjectBase* object = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    if (!object)
        return nullptr;
    SetUpPlainStruct(object);
    // Replaces the "Object" name that the set-up has just stored, so it must come after it.
    object->className = className;
    for (int32_t i = 0; i < count; ++i)
        slots[i] = object->GetOrCreateSlot(ids[i]);
    return object;
}
