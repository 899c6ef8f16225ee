// The property model's default hooks and object makers: what native classes
// and the object base need so far. Properties are looked up by name through
// the hooks each object inherits along its prototype chain; attributes live
// in the flags word of the stored value (VALUE_FLAG_ENUMERABLE,
// _CONFIGURABLE, _WRITABLE).
#pragma once

#include "Files/Code/Code_Object.h"

struct ObjectTextServices;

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
// Owner Code; written only there.
extern ZRObjectBase* g_pStructPrototype;
// Variable ids of "toString" and "length", resolved with the prototype and
// again whenever the name tables start again.
extern int32_t g_ToStringId;
extern int32_t g_LengthId;
void Property_ResolveIds();

// ---- The protocol ----
// Names are texts; results follow JS_DONE / JS_FAILED / JS_EXCEPTION where
// a number is answered. Main thread only.

// For the object and then each prototype, that object's nearest get hook;
// the first answer that is not unset wins.
void JS_GetProperty(ZRObjectBase* object, RValue* out, const char* name);
// The own answer, else JS_GetProperty of the prototype; true when not unset.
bool JS_HasProperty(ZRObjectBase* object, const char* name);
// JS_GetProperty, with an accessor property replaced by its getter's result
// (undefined without a getter). out arrives released.
void JS_GetCallableProperty(ZRObjectBase* object, RValue* out, const char* name);
// Whether a put of name would store (writable data, a setter, or room for a
// new member).
bool JS_CanPut(ZRObjectBase* object, const char* name);
// The script store of a member: through a setter, or defined through the
// nearest define hook. A refused put reports "NoMessage" when throwOnRefusal.
void JS_PutProperty(ZRObjectBase* object, RValue* value, const char* name, bool throwOnRefusal);

// Method objects only; kinds without an answer are reported.
bool JS_IsCallable(const RValue* value);
// Primitives are copied; objects go to JS_OrdinaryToPrimitive. Hint is a
// kind number: 1 (string) asks for text, 0, 7 and 10 for a number.
int JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint);
int JS_OrdinaryToPrimitive(ZRObjectBase* object, RValue* result, int32_t hint);
// The instance test of function objects: 1 when the function's slot-0
// object is on value's prototype chain, 0 when not (or value is no object),
// 2 when the function has no slot-0 object.
int JS_FunctionHasInstance(ZRObjectBase* function, const RValue* value);
// The interpreter's member read on objects; false when value is no object or
// (other than "Array") the member is absent. out arrives released.
bool JS_GetArrayObjectElement(const RValue* value, const RValue* key, RValue* out);
// The get hook of arguments objects: numbered elements of the holder in
// slot 1 (a counted copy), else JS_DefaultGet.
void JS_ArgumentsGet(ZRObjectBase* object, RValue* out, const char* name);

// ---- Object makers ----

// Makes result (not released first) an object value holding a new plain
// struct over the shared struct prototype. Also the constructor hook of
// constructing function objects.
void Struct_New(RValue* result);

// The shared prototype of method values and function objects (kind 29,
// class "[[Method]]", its "toString" a function object giving "function"
// and the method's name), made on first use and entered in the root
// container.
ZRObjectBase* Method_GetPrototype();
// Owner Code; written there, and by tests through Code_SetMethodPrototype.
extern ZRObjectBase* g_pMethodPrototype;
inline void Code_SetMethodPrototype(ZRObjectBase* prototype) { g_pMethodPrototype = prototype; }
// Member id that marks an initialised static struct; never a data member.
constexpr int32_t STATIC_STRUCT_INIT_ID = 99999;

// Makes JS_ToPrimitive the text of objects for JS_ToString (the value text's
// object services). Returns the services it replaced. The shared prototype's
// creation installs it when no services are set.
const ObjectTextServices* Property_InstallTextServices();
