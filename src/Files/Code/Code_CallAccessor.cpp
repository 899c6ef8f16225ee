// Accessor calls, the failed-read report of targets and the script's
// unhandled-exception handler.
#include "Files/Code/Code_Call.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/VM_Frame.h"

namespace {

// Code_VariableReportGetFailure takes targets from 0 to 99999 as object indices and looks up their
// names; other targets are printed with "(null)".
constexpr int32_t kFirstInstanceId = 100000;

inline uint32_t KindOf(const RValue& v) { return v.kind & KIND_MASK; }

// The method held by an accessor slot (kind accessor, or a method object).
CScriptRef* SlotMethod(const RValue* slot)
{
    // A slot may hold its method under either kind, and obj is the pointer in both cases. A null
    // slot is accepted, so AccessorSlot can pass on whatever FindSlot finds.
    if (!slot || (KindOf(*slot) != VALUE_ACCESSOR && KindOf(*slot) != VALUE_OBJECT) || !slot->obj)
        return nullptr;
    return slot->obj->objectKind == OBJECT_KIND_METHOD ? static_cast<CScriptRef*>(slot->obj) : nullptr;
}

// Slot n of an accessor pair value, or null.
CScriptRef* AccessorSlot(const RValue& accessor, int32_t n)
{
    // Any value that is not an accessor pair gives null, which getter and setter calls treat like
    // a missing slot.
    if (KindOf(accessor) != VALUE_OBJECT || !accessor.obj || accessor.obj->objectKind != OBJECT_KIND_ACCESSOR_PAIR)
        return nullptr;
    return SlotMethod(accessor.obj->FindSlot(n));
}

// A view of a property: the nearest get hook's answer, else the own
// variable or the prototype chain's.
void ReadProperty(ZRObjectBase* object, RValue* out, const char* name)
{
    // The caller passes out freshly made, because an unset kind is what marks "not found yet". The
    // result is a view, so callers read it without releasing it.
    JS_GetProperty(object, out, name);
    // The walk begins at the object itself and stops at the first one that answers, so an own
    // property hides one further up the prototype chain.
    for (ZRObjectBase* o = object; o && KindOf(*out) == VALUE_UNSET; o = o->protoObject)
        JS_DefaultGet(o, out, name);
}

// The native routine of a function that has no code of its own.
CppBuiltinAccessor CppBuiltin(CScriptRef* method)
{
    RValue held;
    ReadProperty(method, &held, "[[Call_Cpp_Builtin]]");
    // Only a raw pointer value counts as a routine; a missing property or another kind gives null,
    // and RunAccessor then does nothing.
    if (KindOf(held) != VALUE_PTR)
        return nullptr;
    return reinterpret_cast<CppBuiltinAccessor>(held.ptr);
}

// One accessor run with target as self and other; value is the setter's
// single argument (null for a getter).
int RunAccessor(CInstance* target, RValue& result, CScriptRef* method, RValue* value)
{
    const int argc = value ? 1 : 0;
    if (method->script) {
        // Bytecode skips Method_CallScriptRef because that passes accessor as false. The flag
        // changes which locals are kept and puts the target on the context stack, so the exception
        // answer has to be worked out here too.
        Method_RunBytecode(target, target, result, method, argc, value, true);
        return g_ScriptExceptionInFlight || g_ScriptException.pending ? 2 : 0;
    }
    if (method->compiledFunction || method->extensionFunction >= 0)
        return Method_CallScriptRef(target, target, result, method, argc, value);
    if (method->builtinRoutine) {
        method->builtinRoutine(result, target, target, argc, value);
        return 0;
    }
    // The third argument has two roles: for a setter it is the value to store, for a getter the
    // place where the answer goes.
    if (CppBuiltinAccessor routine = CppBuiltin(method))
        routine(target, nullptr, value ? value : &result);
    return 0;
}

// The old value is released first, since the assignment replaces it.
void SetUndefined(RValue& value)
{
    value.FreeValue();
    value = RValue::Undefined();
}

}  // namespace

int Method_CallGetter(CInstance* target, RValue& result, const RValue& accessor)
{
    // Done before the getter is looked up, so a pair without one still leaves result undefined.
    SetUndefined(result);
    CScriptRef* getter = AccessorSlot(accessor, 0);
    return getter ? RunAccessor(target, result, getter, nullptr) : 0;
}

int Method_CallSetter(CInstance* target, RValue* value, const RValue& accessor)
{
    CScriptRef* setter = AccessorSlot(accessor, 1);
    if (!setter)
        return 0;
    // The setter's code needs somewhere to write a result; it is released after the run and only
    // the status is passed back.
    RValue discarded = RValue::Undefined();
    const int answer = RunAccessor(target, discarded, setter, value);
    discarded.FreeValue();
    return answer;
}

// ---- Failed reads of targets ----

void Code_VariableReportGetFailure(int32_t target, int32_t id, int32_t arrayIndex)
{
    // The most specific cause is tested first: an index out of range, then a missing instance,
    // then the general text.
    if (ArrayIndexError.set) {
        Error_Report("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", ArrayIndexError.index,
                     ArrayIndexError.length, target, id, id, arrayIndex);
    } else if (g_VariableNoInstance) {
        const bool isObject = target >= 0 && target < kFirstInstanceId;
        Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                     isObject ? Code_ObjectName(target) : "(null)");
    } else {
        Error_Report("Variable Get %d (%d, %d)", target, id, arrayIndex);
    }
}

void Variable_ReportGetError(int32_t target, int32_t id, int32_t arrayIndex, RValue* out)
{
    // Both marks are global and may be left over from an earlier read. Clearing them first makes
    // the report describe this read.
    ArrayIndexError.set = false;
    g_VariableNoInstance = false;
    if (Variable_GetOnTarget(target, id, arrayIndex, out, false, 0))
        return;
    Code_VariableReportGetFailure(target, id, arrayIndex);
}

// ---- The unhandled-exception handler ----

void F_exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Both error returns below come before anything is changed, so the installed handler and
    // result stay as they were.
    RValue handler = argc > 0 && args ? args[0] : RValue::Undefined();  // bits only; copied below
    RValue made = RValue::Undefined();
    const uint32_t kind = KindOf(handler);
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
        (kind == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(handler.v64) >> 32) == REF_TAG_SCRIPT)) {
        if (!Value_IsCallable(&handler)) {
            Error_Report("attempting to call invalid function with script index %d", Value_ToInt32(&handler));
            return;
        }
        // A number or script reference is stored as an unbound method value, so the installed
        // handler is an object that can be entered in the root container.
        RValue methodArgs[2];
        methodArgs[0] = RValue::Undefined();
        methodArgs[1].FromReal(Value_ToInt32(&handler));
        F_method(made, self, other, 2, methodArgs);
    } else if (kind != VALUE_UNDEFINED && !Value_IsCallable(&handler)) {
        // Undefined is let through as the way to clear the handler; other values must be callable.
        Error_Report("argument needs to be callable");
        return;
    } else {
        // Takes a reference of its own, because handler is only a bitwise view of the caller's
        // argument.
        made.InitCopy(handler);
    }
    // The previous handler leaves the root container; the new one is entered.
    if (KindOf(g_UnhandledExceptionHandler) == VALUE_OBJECT && g_UnhandledExceptionHandler.obj)
        GC_RemoveFromContainer(g_UnhandledExceptionHandler.obj);
    // Entering comes after removing, so installing the same handler again still ends with it in
    // the container.
    if (KindOf(made) == VALUE_OBJECT && made.obj)
        GC_AddToRootContainer(made.obj);
    result.FreeValue();
    result = g_UnhandledExceptionHandler;  // the old handler's reference moves to result
    // The old value is not released here because its reference has just moved to result.
    g_UnhandledExceptionHandler = made;
}

// ---- The arguments object ----

int32_t Method_DeclaredLength(CScriptRef* method)
{
    RValue length;
    ReadProperty(method, &length, "length");  // a view of a number
    const uint32_t kind = KindOf(length);
    // The kind is tested before converting, so a "length" that is a string or an object counts as
    // 0.
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL)
        return 0;
    const int32_t n = Value_ToInt32(&length);
    // Negative lengths become 0, so callers can compare the answer with an argument count
    // directly: -2 gives 0, 3 stays 3.
    return n > 0 ? n : 0;
}

namespace {

// The first put hook found on the object or up its prototype chain decides how a property is
// defined; without one, the standard definition is used.
PropertyDefineHook NearestPut(const ZRObjectBase* object)
{
    for (const ZRObjectBase* o = object; o; o = o->protoObject)
        if (o->putHook)
            return o->putHook;
    return JS_DefineOwnProperty;
}

}  // namespace

void Method_MakeArguments(RValue* out, CScriptRef* method, int argc, RValue* args, bool omitCallee)
{
    Struct_New(out);
    ZRObjectBase* arguments = KindOf(*out) == VALUE_OBJECT ? out->obj : nullptr;
    if (!arguments)
        return;
    const int n = args && argc > 0 ? argc : 0;
    // Keeps the new object on the context stack while the holder and the properties are still
    // being made.
    ContextStackScope outer(arguments);
    arguments->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    arguments->className = "Arguments";
    arguments->getHook = JS_ArgumentsGet;

    RValue count;
    count.FromReal(n);
    count.flags = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
    JS_DefineOwnProperty(arguments, "length", &count, false);

    const int32_t declared = method ? Method_DeclaredLength(method) : 0;
    // With a declared length of 3 and one argument, the holder is made for 3 slots, while "length"
    // above says 1.
    const int32_t slots = declared > n ? declared : n;
    ZRObjectBase* holder = ZRObjectBase_New(slots, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    if (holder) {
        arguments->GetOrCreateSlot(1)->FromObject(holder);
        // The barrier follows the store, telling the collector that arguments now refers to
        // holder.
        GC_WriteBarrier(arguments, holder);
        for (int i = n - 1; i >= 0; --i) {
            ContextStackScope element(holder);
            RValue* slot = holder->GetOrCreateSlot(i);
            slot->FreeValue();
            // Counted copies, unlike the borrowed values the interpreter runs on, so the object
            // can outlive the caller's argument block.
            slot->InitCopy(args[i]);
            slot->flags = 7;
        }
    }
    if (!omitCallee && method) {
        RValue callee;
        callee.FromObject(method);
        callee.flags = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
        // "callee" goes through the nearest put hook, whereas "length" was defined on the object
        // directly.
        NearestPut(arguments)(arguments, "callee", &callee, false);
    }
}
