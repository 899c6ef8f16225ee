#include "Files/Function/Function_Method.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Script/Script_CScript.h"
#include "Files/Script/Script_Main.h"
#include "Platform/Hash.h"

namespace {

// Function index -> the unbound method made for it; lives for the run.
HashMap<int32_t, ZRObjectBase*>& Cache()
{
    static HashMap<int32_t, ZRObjectBase*> cache(8);
    return cache;
}

void SetObjectResult(RValue& result, ZRObjectBase* object, uint32_t flags)
{
    result.FreeValue();
    result.v64 = 0;
    result.obj = object;
    result.flags = flags;
    result.kind = VALUE_OBJECT;
}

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

void MethodCache_Clear()
{
    HashMap<int32_t, ZRObjectBase*> empty(8);
    Cache() = static_cast<HashMap<int32_t, ZRObjectBase*>&&>(empty);
}

void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2)
        return;

    // 1. The bound self.
    ZRObjectBase* bound = nullptr;
    const uint32_t selfKind = args[0].kind & KIND_MASK;
    if (selfKind == VALUE_OBJECT) {
        bound = args[0].obj;
    } else if (selfKind != VALUE_UNDEFINED) {
        const int32_t target = Arg_GetInt32(args, 0);
        bound = Instance_FirstOfTarget(target, self, other);
        if (!bound && target != -16) {
            Error_Report("Unable to find instance for id %d", target);
            return;
        }
    }

    // 2. A method object: without a script behind it, the argument itself.
    if ((args[1].kind & KIND_MASK) == VALUE_OBJECT) {
        ZRObjectBase* method = args[1].obj;
        if (!method || method->objectKind != OBJECT_KIND_METHOD)
            return;
        // Methods of scripts are rebuilt from their script record by the
        // scripts module; a method without one is handed back unchanged.
        SetObjectResult(result, method, 1);
        return;
    }

    // 3. A function index.
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = i & 0xFFFFFF;
    if (!bound) {
        if (ZRObjectBase* cached = MethodCache_Find(i)) {
            SetObjectResult(result, cached, 1);
            return;
        }
    }
    if (i == -1)
        return;
    ZRObjectBase* made = nullptr;
    if (const BuiltinFunction* builtin = Function_GetBuiltin(j)) {
        made = Function_CreateNative(builtin->routine, builtin->argc, false);
    } else if (i & 0x1000000) {
        return;
    } else if (j >= FUNCTION_SCRIPT_BASE && j < FUNCTION_EXTENSION_BASE && Script_GetFunction(j - FUNCTION_SCRIPT_BASE)) {
        // A compiled script: a function object around its compiled function.
        CScriptRef* function = Function_CreateNative(nullptr, 0, false);
        if (function) {
            function->compiledFunction = Script_GetFunction(j - FUNCTION_SCRIPT_BASE);
            function->name = Script_GetFullName(j - FUNCTION_SCRIPT_BASE);
            // A constructor's code index carries the constructor mark.
            const CScript* script = Script_GetByIndex(j - FUNCTION_SCRIPT_BASE);
            if (script && (static_cast<uint32_t>(script->codeIndex) & 0x80000000u))
                function->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
        }
        made = function;
    } else if (j >= FUNCTION_EXTENSION_BASE) {
        // Extension ids start at 0, so 500000 names the first function.
        // An extension function: a function object without a routine.
        CScriptRef* function = Function_CreateNative(nullptr, 0, false);
        if (function)
            function->extensionFunction = j - FUNCTION_EXTENSION_BASE;
        made = function;
    } else {
        // Script indices name a method once the scripts module has their
        // records; anything else is an object value with no object.
        SetObjectResult(result, nullptr, 1);
        return;
    }
    if (!made)
        return;
    SetObjectResult(result, made, 1);
    if (bound)
        BindSelf(static_cast<CScriptRef*>(made), bound);
    else
        Cache().Insert(i, made);
}
