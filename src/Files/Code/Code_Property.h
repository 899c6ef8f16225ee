// The property model's default hooks and object makers: what native classes
// and the object base need so far. Properties are looked up by name through
// the hooks each object inherits along its prototype chain; attributes live
// in the flags word of the stored value (VALUE_FLAG_ENUMERABLE,
// _CONFIGURABLE, _WRITABLE).
#pragma once

#include "Files/Code/Code_Object.h"

// The nearest get hook's answer for the object itself; unset when no object
// of the chain has a get hook.
void JS_GetOwnProperty(ZRObjectBase* object, RValue* out, const char* name);

// The default get hook: out becomes a bit-for-bit view of the own variable
// (no count raised: the caller must not release it), or unset.
void JS_DefaultGet(ZRObjectBase* object, RValue* out, const char* name);
// The default delete hook: out becomes a bool, true when the property is gone.
void JS_DeleteProperty(ZRObjectBase* object, RValue* out, const char* name, bool strict);
// The default define hook: 1 stored, 0 refused, 2 refused with throwOnRefusal.
int JS_DefineOwnProperty(ZRObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);

// Same kind and same payload (reals: equal doubles, so NaN never; strings:
// equal texts; objects: the same address).
bool JS_SameValue(const RValue* a, const RValue* b);

// A native "Property" accessor (kind 4): no prototype, extensible, default
// hooks, slots 0 store object, 1 getter, 2 setter (ptr values).
ZRObjectBase* Property_New(ZRObjectBase* store, NativePropertyRoutine getter, NativePropertyRoutine setter);

// The shared struct prototype (kind 29, class "struct", its "toString" the
// default struct text), made on first use.
ZRObjectBase* Object_InitFunctionPrototype();
extern ZRObjectBase* g_pStructPrototype;
// Variable ids of "toString" and "length", resolved with the prototype.
extern int32_t g_ToStringId;
extern int32_t g_LengthId;
