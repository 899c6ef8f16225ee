// The property protocol over the hooks: chained lookups, puts through
// setters, ToPrimitive, the instance test and the interpreter's member read.
// Get hooks answer borrowed views (no count raised); values made here by a
// getter, a call or a counted copy are owned by the caller.
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Property_Internal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using property_detail::ClassIs;
using property_detail::IsDigitsOnly;

// A hook's answer dropped without a release.
struct Borrowed {
    RValue value;
    // Runs before the member's own destruction, so a view never gives up a count it did not take.
    ~Borrowed() { value.MakeUnset(); }
};

inline uint32_t KindOf(const RValue* v) { return v->kind & KIND_MASK; }

inline bool IsUnset(const RValue* v) { return KindOf(v) == VALUE_UNSET; }

// Wider than IsUnset: puts treat a stored undefined as absent, while the chained lookups count it
// as found and stop at it.
inline bool IsAbsent(const RValue* v) { return KindOf(v) == VALUE_UNSET || KindOf(v) == VALUE_UNDEFINED; }

inline bool IsAccessorProperty(const RValue* v)
{
    return KindOf(v) == VALUE_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_ACCESSOR_PAIR;
}

inline bool IsPrimitive(const RValue* v) { return Value_IsPrimitiveKind(v->kind); }

PropertyGetHook NearestGet(const ZRObjectBase* object)
{
    for (const ZRObjectBase* o = object; o; o = o->protoObject)
        if (o->getHook)
            return o->getHook;
    // No hook anywhere on the chain; JS_GetProperty tests for this before calling.
    return nullptr;
}

PropertyDefineHook NearestDefine(const ZRObjectBase* object)
{
    for (const ZRObjectBase* o = object; o; o = o->protoObject)
        if (o->putHook)
            return o->putHook;
    // The fallback means callers can call the result without a null test.
    return JS_DefineOwnProperty;
}

// The element holder of an "Array" or "Arguments" object (slot 1), or null.
ZRObjectBase* ElementHolder(const ZRObjectBase* object)
{
    const RValue* slot = object->FindSlot(1);
    // Null stands for a missing slot as well as for one that holds something other than an object.
    return slot && KindOf(slot) == VALUE_OBJECT ? slot->obj : nullptr;
}

// The getter of an accessor property run with self; out (released by the
// caller) becomes undefined when there is no getter. 2 while an exception
// unwinds.
int CallGetter(ZRObjectBase* accessor, ZRObjectBase* self, RValue* out)
{
    RValue pair;
    pair.FromObject(accessor);
    return Method_CallGetter(Code_ObjectAsInstance(self), *out, pair);
}

void CallSetter(ZRObjectBase* accessor, ZRObjectBase* self, RValue* value)
{
    RValue pair;
    pair.FromObject(accessor);
    Method_CallSetter(Code_ObjectAsInstance(self), value, pair);
}

// The own property, else the prototype chain's (borrowed).
void ChainProperty(ZRObjectBase* object, RValue* out, const char* name)
{
    JS_GetOwnProperty(object, out, name);
    // Only an unset answer moves on to the prototype, so an own member holding undefined hides an
    // inherited one.
    if (IsUnset(out) && object->protoObject)
        JS_GetProperty(object->protoObject, out, name);
}

}  // namespace

void JS_GetProperty(ZRObjectBase* object, RValue* out, const char* name)
{
    // Drops what out held without releasing it, so out must own nothing on entry.
    out->MakeUnset();
    for (ZRObjectBase* o = object; o; o = o->protoObject) {
        if (PropertyGetHook hook = NearestGet(o)) {
            // The hook gets o and not the first object, so each step looks into one object of the
            // chain, even when the hook itself is inherited.
            hook(o, out, name);
            if (!IsUnset(out))
                return;
        }
    }
    out->MakeUnset();
}

bool JS_HasProperty(ZRObjectBase* object, const char* name)
{
    if (!object)
        return false;
    Borrowed found;
    ChainProperty(object, &found.value, name);
    // A member whose value is undefined is still present.
    return !IsUnset(&found.value);
}

void JS_GetCallableProperty(ZRObjectBase* object, RValue* out, const char* name)
{
    // A plain RValue holding a view, so both paths below must make it unset by hand before it goes
    // out of scope.
    RValue found;
    JS_GetProperty(object, &found, name);
    if (IsAccessorProperty(&found)) {
        // The pointer is taken out first, because making the view unset loses it.
        ZRObjectBase* accessor = found.obj;
        found.MakeUnset();
        *out = RValue::Undefined();
        // The getter runs on the object the lookup began with, also when a prototype supplied the
        // accessor.
        CallGetter(accessor, object, out);
        return;
    }
    // The chain's answer is a view; the caller gets its own copy.
    out->InitCopy(found);
    found.MakeUnset();
}

bool JS_CanPut(ZRObjectBase* object, const char* name)
{
    if (!object)
        return false;
    Borrowed own;
    JS_GetOwnProperty(object, &own.value, name);
    if (IsAbsent(&own.value)) {
        if (!object->protoObject)
            return object->IsExtensible();
        Borrowed inherited;
        ChainProperty(object->protoObject, &inherited.value, name);
        if (IsAbsent(&inherited.value) || IsAccessorProperty(&inherited.value))
            return object->IsExtensible();
        // A read-only data member on the prototype chain blocks the put, although the put would
        // have made a new member on the object itself.
        return (inherited.value.flags & VALUE_FLAG_WRITABLE) != 0;
    }
    if (IsAccessorProperty(&own.value)) {
        // Slot 1 of an accessor pair holds its setter; with that slot missing, undefined or unset,
        // the put is refused.
        const RValue* setter = own.value.obj->FindSlot(1);
        return setter && !IsAbsent(setter);
    }
    return (own.value.flags & VALUE_FLAG_WRITABLE) != 0;
}

void JS_PutProperty(ZRObjectBase* object, RValue* value, const char* name, bool throwOnRefusal)
{
    if (!object || !value || !name)
        return;
    if (!JS_CanPut(object, name)) {
        if (throwOnRefusal)
            Error_Report("NoMessage");
        return;
    }
    Borrowed own;
    JS_GetOwnProperty(object, &own.value, name);
    if (IsUnset(&own.value) || IsAccessorProperty(&own.value)) {
        // The chained lookup finds an own accessor again as well as an inherited one, so a single
        // setter call serves both.
        Borrowed chained;
        ChainProperty(object, &chained.value, name);
        if (IsAccessorProperty(&chained.value)) {
            CallSetter(chained.value.obj, object, value);
            return;
        }
        // The define hook reads the attributes from the value itself, so the caller's flags are
        // replaced for the call and put back afterwards. A new member starts with all three
        // attributes.
        const uint32_t oldFlags = value->flags;
        value->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        NearestDefine(object)(object, name, value, throwOnRefusal);
        value->flags = oldFlags;
        return;
    }
    const uint32_t oldFlags = value->flags;
    // An existing data member keeps its attributes: with equal flags on both sides, the define
    // changes only the content.
    value->flags = own.value.flags;
    if (IsDigitsOnly(name) && ClassIs(object, "Array")) {
        // Elements of arrays are stored by the interpreter, never by name.
    } else if (IsDigitsOnly(name) && ClassIs(object, "Arguments")) {
        const long index = std::atol(name);
        // The index is not held to the current count, since the slot is made when missing. The
        // upper bound keeps the cast to int32_t from changing the number.
        if (ZRObjectBase* holder = ElementHolder(object); holder && index >= 0 && index <= INT32_MAX)
            *holder->GetOrCreateSlot(static_cast<int32_t>(index)) = *value;
    } else {
        NearestDefine(object)(object, name, value, throwOnRefusal);
    }
    value->flags = oldFlags;
}

bool JS_IsCallable(const RValue* value)
{
    switch (KindOf(value)) {
    case VALUE_OBJECT:
        return value->obj && value->obj->objectKind == OBJECT_KIND_METHOD;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_UNSET:
        return false;
    default:
        Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(KindOf(value)));
        return false;
    }
}

int JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint)
{
    if (IsPrimitive(value)) {
        result->InitCopy(*value);
        return JS_DONE;
    }
    if (KindOf(value) == VALUE_OBJECT) {
        // An object value with a null pointer has nothing to convert, and result is left as it
        // was.
        if (!value->obj)
            return JS_FAILED;
        return JS_OrdinaryToPrimitive(value->obj, result, hint);
    }
    Error_Report("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(KindOf(value)));
    return JS_FAILED;
}

int JS_OrdinaryToPrimitive(ZRObjectBase* object, RValue* result, int32_t hint)
{
    if (!object || !result)
        return JS_FAILED;
    static const char* const kTextFirst[] = {"toString", "valueOf"};
    static const char* const kNumberOnly[] = {"valueOf"};
    // The hint picks the names to try. Text tries "toString" and then "valueOf"; a number tries
    // "valueOf" alone. A "Date" follows the text order unless a number is asked for, so a real
    // hint on it still means "valueOf" only.
    const bool numberHint = hint == VALUE_REAL || hint == VALUE_INT32 || hint == VALUE_INT64;
    const bool textFirst = hint == VALUE_STRING || (!numberHint && ClassIs(object, "Date"));
    const char* const* names = textFirst ? kTextFirst : kNumberOnly;
    const int count = textFirst ? 2 : 1;

    for (int i = 0; i < count; ++i) {
        RValue member;  // owned: a getter's result, else a copy of the view
        {
            Borrowed view;
            ChainProperty(object, &view.value, names[i]);
            if (IsAccessorProperty(&view.value)) {
                member = RValue::Undefined();
                if (CallGetter(view.value.obj, object, &member) == JS_EXCEPTION)
                    return JS_EXCEPTION;
            } else {
                member.InitCopy(view.value);
            }
        }
        if (!JS_IsCallable(&member))
            continue;  // primitives and plain objects are no routine to try
        // The cast relies on JS_IsCallable having let through only objects of the method kind.
        auto* method = static_cast<CScriptRef*>(member.obj);
        // A method bound to an object runs on that object; the one being converted is still passed
        // as the second instance.
        ZRObjectBase* self = KindOf(&method->boundSelf) == VALUE_OBJECT && method->boundSelf.obj
                                 ? method->boundSelf.obj
                                 : object;
        RValue answer = RValue::Undefined();
        if (Method_CallScriptRef(Code_ObjectAsInstance(self), Code_ObjectAsInstance(object), answer, method, 0, nullptr) ==
            JS_EXCEPTION)
            return JS_EXCEPTION;
        // An answer that is not primitive is dropped, and the loop goes on to the next name if
        // there is one.
        if (IsPrimitive(&answer)) {
            result->InitCopy(answer);
            return JS_DONE;
        }
    }
    // With no primitive found, a text request fails but a number request succeeds with NaN. A
    // struct that has only "toString" therefore gives NaN under a real hint.
    if (textFirst)
        return JS_FAILED;
    result->FromReal(std::nan(""));
    result->flags = 0;
    return JS_DONE;
}

int JS_FunctionHasInstance(ZRObjectBase* function, const RValue* value)
{
    if (!value || KindOf(value) != VALUE_OBJECT || !value->obj)
        return 0;
    const RValue* slot = function ? function->FindSlot(0) : nullptr;
    if (!slot || KindOf(slot) != VALUE_OBJECT || !slot->obj)
        return 2;
    // Starts at the prototype of value, so value itself is not compared with the slot-0 object.
    for (ZRObjectBase* o = value->obj->protoObject; o; o = o->protoObject)
        if (o == slot->obj)
            return 1;
    return 0;
}

bool JS_GetArrayObjectElement(const RValue* value, const RValue* key, RValue* out)
{
    if (!value || KindOf(value) != VALUE_OBJECT || !value->obj || !key || !out)
        return false;
    ZRObjectBase* object = value->obj;
    // Cleared before the key is read, so key and out must not be the same value.
    out->FreeValue();
    *out = RValue::Undefined();
    if (ClassIs(object, "Array")) {
        if (KindOf(key) == VALUE_UNDEFINED)
            return true;
        // The conversion works on a copy, because key is const.
        RValue index(*key);
        const int32_t i = Arg_GetInt32(&index, 0);
        ZRObjectBase* holder = ElementHolder(object);
        // With a count of 3, the indexes -1 and 3 leave out undefined and the read still returns
        // true.
        if (holder && i >= 0 && i < holder->varCountHint)
            if (const RValue* element = holder->FindSlot(i))
                *out = *element;
        return true;
    }
    // Declared outside the branch because name may point into its text and is used after the
    // conversion.
    RValue text;
    const char* name;
    if (KindOf(key) == VALUE_STRING) {
        name = Value_StringText(key);
    } else {
        if (JS_ToString(&text, key) != JS_DONE)
            return false;
        name = Value_StringText(&text);
    }
    // Reads the object's own slots directly, with no hooks and no prototypes, so a member found
    // only on a prototype returns false. A negative id means the name is not known, and no slot is
    // searched.
    const int32_t id = Variable_GetId(name);
    const RValue* slot = id >= 0 ? object->FindSlot(id) : nullptr;
    if (!slot || IsUnset(slot))
        return false;
    *out = *slot;
    return true;
}

void JS_ArgumentsGet(ZRObjectBase* object, RValue* out, const char* name)
{
    if (object && IsDigitsOnly(name)) {
        const long index = std::atol(name);
        ZRObjectBase* holder = ElementHolder(object);
        // An index in range with no slot gives undefined. One out of range falls through to the
        // default get, which looks the digits up as an ordinary member name.
        if (holder && index >= 0 && index < holder->varCountHint) {
            out->MakeUnset();
            if (const RValue* element = holder->FindSlot(static_cast<int32_t>(index)))
                out->InitCopy(*element);
            else
                *out = RValue::Undefined();
            return;
        }
    }
    JS_DefaultGet(object, out, name);
}
