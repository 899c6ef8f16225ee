/*
 * Builds method objects from scripts, built-ins and extension functions, and takes them apart or
 * calls them again. F_method settles the bound self first and the function second; a method made
 * from a plain index without a self goes into the cache, which is the state shared between calls.
 * MethodForScript stores either the script record or its compiled function in the method, and
 * ScriptOf and Method_GetIndex read those fields to find the way back. F_method_call copies its
 * slice of the argument array before the callee runs.
 */
#include "Files/Function/Function_Method.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Property.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Script/Script_CScript.h"
#include "Files/Script/Script_Main.h"
#include "Platform/Hash.h"

namespace {

// Function index -> the unbound method made for it; lives for the run.
HashMap<int32_t, ZRObjectBase*>& Cache()
{
    // Built on first use, so its construction does not depend on the order of static initialisers.
    static HashMap<int32_t, ZRObjectBase*> cache(8);
    return cache;
}

// Releases the old value first, then fills in every field. F_method passes flags 1 for the methods
// it hands out, F_method_get_self passes 0 for a bound object.
void SetObjectResult(RValue& result, ZRObjectBase* object, uint32_t flags)
{
    result.FreeValue();
    result.v64 = 0;
    result.obj = object;
    result.flags = flags;
    result.kind = VALUE_OBJECT;
}

// Replaces any earlier binding. The barrier follows the store and tells the collector that method
// now refers to self.
void BindSelf(CScriptRef* method, ZRObjectBase* self)
{
    method->boundSelf.FreeValue();
    method->boundSelf.v64 = 0;
    method->boundSelf.obj = self;
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_OBJECT;
    GC_WriteBarrier(method, self);
}

}  // namespace

ZRObjectBase* MethodCache_Find(int32_t index)
{
    ZRObjectBase** found = Cache().FindValue(index);
    return found ? *found : nullptr;
}

// Swaps in an empty map, so the next unbound request for an index makes a new object.
void MethodCache_Clear()
{
    HashMap<int32_t, ZRObjectBase*> empty(8);
    Cache() = static_cast<HashMap<int32_t, ZRObjectBase*>&&>(empty);
}

namespace {

// A new method value for a script record (step 5 of method).
ZRObjectBase* MethodForScript(CScript* script)
{
    CCode* code = script->GetCode();
    RValue made;
    Value_MakeMethod(&made);
    auto* method = static_cast<CScriptRef*>(made.obj);
    if (!method)
        return nullptr;
    method->className = "method";
    // Methods of one script share one statics struct: the record's own wins, then the code's, and
    // a new one is made only when both lack it. It is written back to both below, so the next
    // method finds it.
    ZRObjectBase* statics = script->staticStruct ? script->staticStruct : code ? code->staticStruct : nullptr;
    if (!statics) {
        statics = Method_CreatePrototypeObject();
        if (statics)
            statics->className = script->name;
    }
    script->staticStruct = statics;
    if (code)
        code->staticStruct = statics;
    ZRObjectBase* prototype = Method_GetPrototype();
    method->protoObject = prototype;
    if (prototype)
        GC_WriteBarrier(method, prototype);
    method->name = script->name;
    method->methodObject = statics;
    if (statics)
        GC_WriteBarrier(method, statics);
    // -1 is a record without an index word; any other negative word carries
    // the constructor mark.
    if (script->codeIndex < 0 && script->codeIndex != -1)
        method->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    // A script with code is remembered by its record, one without by its compiled function.
    // ScriptOf and Method_GetIndex rely on this split.
    if (code)
        method->script = script;
    else if (script->compiled)
        method->compiledFunction = script->compiled->ScriptForm();
    return method;
}

// Null when the method carries neither a script record nor a compiled function; F_method then
// cannot rebuild it.
CScript* ScriptOf(const CScriptRef* method)
{
    if (method->script)
        return static_cast<CScript*>(method->script);
    if (method->compiledFunction)
        return Script_FindByFunction(reinterpret_cast<const void*>(method->compiledFunction));
    return nullptr;
}

}  // namespace

void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2)
        return;

    // 1. The bound self.
    ZRObjectBase* bound = nullptr;
    // Undefined leaves bound null, which further down means an unbound method that may come from
    // the cache.
    const uint32_t selfKind = args[0].kind & KIND_MASK;
    if (selfKind == VALUE_OBJECT) {
        bound = args[0].obj;
    } else if (selfKind != VALUE_UNDEFINED) {
        const int32_t target = Arg_GetInt32(args, 0);
        bound = Instance_FirstOfTarget(target, self, other);
        // Target -16 without an instance is no error: the method is then made unbound.
        if (!bound && target != -16) {
            Error_Report("Unable to find instance for id %d", target);
            return;
        }
    }

    // 2. A method object: rebuilt from its script, else handed back as it is.
    if ((args[1].kind & KIND_MASK) == VALUE_OBJECT) {
        ZRObjectBase* method = args[1].obj;
        if (!method || method->objectKind != OBJECT_KIND_METHOD)
            return;
        CScript* script = ScriptOf(static_cast<CScriptRef*>(method));
        if (!script) {
            SetObjectResult(result, method, 1);
            return;
        }
        // A new object is made rather than the given one rebound, so other holders of that method
        // keep their binding. This path does not touch the cache.
        ZRObjectBase* made = MethodForScript(script);
        if (!made)
            return;
        SetObjectResult(result, made, 1);
        if (bound)
            BindSelf(static_cast<CScriptRef*>(made), bound);
        return;
    }

    // 3. A function index.
    const int32_t i = Arg_GetInt32(args, 1);
    // The low 24 bits are the index, bit 24 is a mark: i = 0x1000005 gives j = 5. The cache is
    // keyed by the whole of i, so marked and unmarked forms have separate entries.
    const int32_t j = i & 0xFFFFFF;
    if (!bound) {
        if (ZRObjectBase* cached = MethodCache_Find(i)) {
            SetObjectResult(result, cached, 1);
            return;
        }
    }
    // Masked, -1 would look like index 16777215, so it stops here with result left as it was.
    if (i == -1)
        return;
    ZRObjectBase* made = nullptr;
    if (const BuiltinFunction* builtin = Function_GetBuiltin(j)) {
        made = Function_CreateNative(builtin->routine, builtin->argc, false);
    } else if (i & 0x1000000) {
        // A marked index can only name a built-in; when there is none, result stays unchanged.
        return;
    } else if (CScript* script = j < FUNCTION_SCRIPT_BASE ? Script_FindByCodeIndex(j)
                                                          : Script_GetByIndex(j - FUNCTION_SCRIPT_BASE)) {
        // Below FUNCTION_SCRIPT_BASE j was looked up as a code index, from there on as a position
        // in the script list.
        made = MethodForScript(script);
    } else if (j >= FUNCTION_EXTENSION_BASE) {
        // Extension ids start at 0, so 500000 names the first function.
        CScriptRef* function = Function_CreateNative(nullptr, 0, false);
        if (function) {
            function->extensionFunction = j - FUNCTION_EXTENSION_BASE;
            function->name = Extension_GetFunctionName(j - FUNCTION_EXTENSION_BASE);
        }
        made = function;
    } else {
        // No built-in or script, and too low for an extension: the result is a null object, and
        // nothing is cached.
        SetObjectResult(result, nullptr, 1);
        return;
    }
    if (!made)
        return;
    SetObjectResult(result, made, 1);
    if (bound) {
        BindSelf(static_cast<CScriptRef*>(made), bound);
    } else {
        // Only unbound methods are cached, since binding a shared object would change it for every
        // holder. The map holds a bare pointer, so the object is also added to the collector's
        // roots.
        Cache().Insert(i, made);
        GC_AddToRootContainer(made);
    }
}

int32_t Method_GetIndex(const RValue* method)
{
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || method->obj->objectKind != OBJECT_KIND_METHOD)
        return -1;
    const auto* m = static_cast<const CScriptRef*>(method->obj);
    if (m->script || m->compiledFunction) {
        // Walks from the last script to the first, so of several matches the highest index wins. A
        // match at position 12 returns FUNCTION_SCRIPT_BASE + 12.
        for (int32_t p = Script_Count() - 1; p >= 0; --p) {
            const CScript* s = Script_GetByIndex(p);
            if (!s)
                continue;
            if (s->GetCode() ? s == m->script
                             : s->compiled && reinterpret_cast<const void*>(s->compiled->function) ==
                                                  reinterpret_cast<const void*>(m->compiledFunction))
                return FUNCTION_SCRIPT_BASE + p;
        }
    }
    if (m->builtinRoutine)
        return Function_FindByRoutine(m->builtinRoutine);
    return -1;
}

void F_method_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsCallable(&args[0]))
        return;
    result.FreeValue();
    // A callable whose index cannot be found still gives a script reference, holding -1.
    result = RValue::Ref(REF_TAG_SCRIPT, Method_GetIndex(&args[0]));
}

void F_method_get_self(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsCallable(&args[0]) || args[0].Kind() != VALUE_OBJECT)
        return;
    const auto* m = static_cast<const CScriptRef*>(args[0].obj);
    if (m->boundSelf.Kind() != VALUE_OBJECT || !m->boundSelf.obj)
        return;
    ZRObjectBase* bound = m->boundSelf.obj;
    result.FreeValue();
    // A bound instance is returned as a reference to its id, any other bound object as the object
    // itself.
    if (bound->objectKind == OBJECT_KIND_INSTANCE) {
        result = RValue::Ref(REF_TAG_INSTANCE, Instance_GetId(bound));
        return;
    }
    SetObjectResult(result, bound, 0);
}

void F_method_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        Error_Report("method_call : wrong number of arguments");
        return;
    }
    const ValueArray* array = nullptr;
    int32_t length = 0;
    if (argc >= 2) {
        if (args[1].kind != VALUE_ARRAY) {
            Error_Report("method_call : argument 1 must be an array");
            return;
        }
        array = args[1].arr;
        length = array ? array->length : 0;
    }
    // Without an offset the slice starts at 0, without a count it takes the whole length. A
    // negative offset counts from the end: -1 in an array of 5 is item 4.
    int32_t o = argc >= 3 ? Arg_GetInt32(args, 2) : 0;
    int32_t n = argc >= 4 ? Arg_GetInt32(args, 3) : length;
    if (o < 0)
        o += length;
    if (o < 0)
        o = 0;  // still before the array: from its start
    const int32_t start = o < length ? o : length;
    int32_t step = 1;
    if (n < 0) {
        step = -1;
        // A negative count walks backwards from start, cut off at item 0. With start 4, -3 takes
        // items 4, 3, 2, and -9 becomes 5 items, 4 down to 0.
        n = start + n >= 0 ? -n : start + 1;
    } else if (static_cast<int64_t>(start) + n > length) {
        // The sum above is done in 64 bits so a huge count cannot overflow. Start 3 and count 10
        // in an array of 5 leave 2.
        n = length - start;
    }
    // Never read outside the array: a backward walk from the end stops at it.
    int32_t count = 0;
    for (int32_t k = 0, e = start; k < n && e >= 0 && e < length; ++k, e += step)
        ++count;

    // The callee may resize the array it was handed: its arguments are
    // counted copies in a block of their own.
    RValue inlineValues[8];
    RValue* inlinePointers[8];
    // Up to 8 arguments stay on the stack; values and pointers switch to the heap together, so one
    // test below frees both.
    RValue* values = count <= 8 ? inlineValues : new RValue[count];
    RValue** pointers = count <= 8 ? inlinePointers : new RValue*[count];
    for (int32_t k = 0; k < count; ++k) {
        values[k] = array->items[start + k * step];
        pointers[k] = &values[k];
    }
    const RValue callee = args[0];
    Function_CallValue(self, other, result, count, callee, count > 0 ? pointers : nullptr);
    if (values != inlineValues) {
        delete[] values;
        delete[] pointers;
    }
}
