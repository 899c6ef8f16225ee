/*
 * Turns a built-in index, a method value or a method object into one call of native, compiled,
 * extension or bytecode code. Function_CallValue resolves the callee and picks self and other,
 * then calls compiled code directly or hands counted copies to Method_CallScriptRef, which sends
 * bytecode on to Method_RunBytecode. Argument lists change form on the way: pointer lists become
 * contiguous values for routines and the interpreter, and contiguous values become pointers for
 * compiled functions. The index and value entry points reset result themselves, while the Method_
 * calls expect it already released. Script exceptions are read from global state after a run, not
 * from what the callee returns.
 */
#include "Files/Code/Code_Call.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/VM_Frame.h"
#include "Platform/MemoryManager.h"

#include <alloca.h>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Argument blocks up to this many values live on the stack; longer ones (a
// script can pass any number) take a heap block rather than risk the stack.
constexpr int kStackArguments = 256;

// Storage for n values: the stack for short lists, else the heap.
class ArgumentBlock {
public:
    // A null stackBlock with n above 0 means the list was too long for the stack, so the heap is
    // used. With n of 0 Values() stays null, so callers test for failure only together with a
    // count above 0.
    ArgumentBlock(int n, void* stackBlock) : m_values(static_cast<RValue*>(stackBlock))
    {
        if (!m_values && n > 0) {
            m_heap = MemoryManager_Alloc(sizeof(RValue) * static_cast<uint64_t>(n), __FILE__, __LINE__, false);
            m_values = static_cast<RValue*>(m_heap);
        }
    }
    ~ArgumentBlock()
    {
        // Only a heap block is freed; a stack block goes away with the frame that made it.
        if (m_heap)
            MemoryManager_Free(m_heap);
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;
    RValue* Values() const { return m_values; }

private:
    RValue* m_values;
    void* m_heap = nullptr;
};

// This has to be a macro: alloca memory lasts until the function that calls it returns, so a
// helper function would hand back a dead block. 256 values still go on the stack; 257 give null,
// and ArgumentBlock turns to the heap.
#define QF_STACK_BLOCK(n) ((n) > 0 && (n) <= kStackArguments ? alloca(sizeof(RValue) * static_cast<size_t>(n)) : nullptr)

// Counted copies of the arguments, released when the call ends or unwinds.
class CountedCopies {
public:
    // The values are raw memory, so each slot is initialised in place and never assigned over. A
    // null argument pointer becomes unset, which keeps the later arguments at their positions.
    CountedCopies(RValue* values, int n, RValue** args) : m_values(values), m_count(0)
    {
        for (; m_count < n; ++m_count) {
            if (args[m_count])
                m_values[m_count].InitCopy(*args[m_count]);
            else
                m_values[m_count].MakeUnset();
        }
    }
    // Releases the references taken above but not the memory, which belongs to the ArgumentBlock.
    // The block must therefore be declared before the copies, so that it is destroyed after them.
    ~CountedCopies()
    {
        for (int i = 0; i < m_count; ++i)
            m_values[i].FreeValue();
    }
    CountedCopies(const CountedCopies&) = delete;
    CountedCopies& operator=(const CountedCopies&) = delete;

private:
    RValue* m_values;
    int m_count;
};

// Releases what result held before overwriting it, so result must come in as a valid value and not
// as raw memory.
void SetUndefined(RValue& result)
{
    result.FreeValue();
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}

// The object kind is checked before the cast because a value of kind object can hold other things
// than methods. The pointer is borrowed from the value and lives no longer than the value keeps
// it.
CScriptRef* AsMethod(const RValue& value)
{
    if ((value.kind & KIND_MASK) != VALUE_OBJECT || !value.obj || value.obj->objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    return static_cast<CScriptRef*>(value.obj);
}

// Null means unbound, and the callers then keep the self they were given.
ZRObjectBase* BoundObject(const CScriptRef* method)
{
    return (method->boundSelf.kind & KIND_MASK) == VALUE_OBJECT ? method->boundSelf.obj : nullptr;
}

// Indices a number may name: a built-in, an existing script, or an
// extension function with a name (id 0 included).
bool IsFunctionIndex(int32_t index)
{
    // The ranges are tested from the highest base down, so each test needs only a lower bound.
    // With extensions from 500000, index 500003 asks for extension function 3.
    if (index >= FUNCTION_EXTENSION_BASE)
        return Code_ExtensionFunctionExists(index - FUNCTION_EXTENSION_BASE);
    if (index >= FUNCTION_SCRIPT_BASE)
        return Script_Exists(index);
    // Negative numbers fall through both range tests and are refused here.
    return index >= 0 && index < Code_FunctionBuiltinCount();
}

}  // namespace

namespace {

// Bit for bit: the callee borrows, so no count changes.
// A missing argument pointer reads as unset.
constexpr uint32_t kUnsetWords[4] = {0, 0, 0, VALUE_UNSET};

void CopyBits(RValue* values, int n, RValue** args)
{
    for (int i = 0; i < n; ++i) {
        // The same number of bytes is read from either source, so kUnsetWords must match the size
        // and layout of RValue, with the kind in the last word.
        const void* source = args[i] ? static_cast<const void*>(args[i]) : kUnsetWords;
        std::memcpy(static_cast<void*>(&values[i]), source, sizeof(RValue));
    }
}

// The slots a fixed-count routine reads beyond the count passed.
void PadUndefined(RValue* values, int from, int width)
{
    // The fields are written directly because the slots are raw memory with no old value to
    // release. Nothing happens when from is already at or past width.
    for (int i = from; i < width; ++i) {
        values[i].v64 = 0;
        values[i].flags = 0;
        values[i].kind = VALUE_UNDEFINED;
    }
}

}  // namespace

RValue& Code_FunctionCallByIndexSlow(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                 RValue** args)
{
    // The record is looked up and checked again because the inline path comes here for bad indices
    // as well as for long or short lists.
    const BuiltinFunction* record = Code_FunctionGetBuiltin(index);
    if (!record || !record->routine) {
        SetUndefined(result);
        Error_Report("attempting to call invalid function with script index %d", index);
        return result;
    }
    const int n = args && argc > 0 ? argc : 0;
    // With a registered count of 3 and one argument, width is 3: slot 0 holds the argument, slots
    // 1 and 2 undefined, and the routine is still told 1.
    const int width = n < record->argc ? record->argc : n;
    ArgumentBlock block(width, QF_STACK_BLOCK(width));
    RValue* values = block.Values();
    SetUndefined(result);
    // Without memory for the block the routine is not called, and result stays undefined.
    if (width > 0 && !values)
        return result;
    CopyBits(values, n, args);
    PadUndefined(values, n, width);
    // The scope object covers the routine's run and ends when this function returns or unwinds.
    CurrentFunctionScope current(record);
    record->routine(result, self, other, n, values);
    return result;
}

// Refusals return before result is touched, so after a reported error it still holds what the
// caller passed in. Once a method is found, result is released and set undefined before the call.
RValue& Function_CallValue(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                           RValue** args)
{
    const uint32_t kind = callee.kind & KIND_MASK;
    // The upper 32 bits of a reference carry its tag. A reference with another tag is refused
    // here, before its number could be mistaken for a function index.
    if (kind == VALUE_REF && static_cast<uint32_t>(static_cast<uint64_t>(callee.v64) >> 32) != REF_TAG_SCRIPT) {
        Error_Report("argument is not a method, unable to call");
        return result;
    }
    // A number or function reference becomes an unbound method value.
    RValue made;
    const RValue* value = &callee;
    bool fromIndex = false;
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF) {
        const int32_t index = Value_ToInt32(&callee);
        // The index is checked before F_method builds a value from it, so a bad number is reported
        // with its index.
        if (!IsFunctionIndex(index)) {
            Error_Report("attempting to call invalid function with script index %d", index);
            Error_Report("argument is not a method, unable to call");
            return result;
        }
        RValue methodArgs[2];
        methodArgs[0] = RValue::Undefined();
        methodArgs[1].FromReal(index);
        made = RValue::Undefined();
        F_method(made, self, other, 2, methodArgs);
        // value points at the local made from here on, so made has to stay in scope until the call
        // is over.
        value = &made;
        fromIndex = true;
    }
    CScriptRef* method = AsMethod(*value);
    if (!method) {
        Error_Report("argument is not a method, unable to call");
        return result;
    }
    SetUndefined(result);

    CInstance* calleeSelf = self;
    CInstance* calleeOther = other;
    if (ZRObjectBase* bound = BoundObject(method)) {
        calleeSelf = Code_ObjectAsInstance(bound);
        const bool keepsOther = (g_GameOptionFlags & GAME_OPTION_METHOD_KEEPS_OTHER) != 0;
        // If A, whose other is C, calls a method bound to B, B runs with A as other. With the
        // option set, or for a method made from an index above, other stays C.
        calleeOther = !keepsOther && !fromIndex ? self : other;
    }

    const int n = args && argc > 0 ? argc : 0;
    if (method->compiledFunction) {
        // Without arguments a compiled function still gets a valid pointer, to one null entry, so
        // its argument list itself is never null.
        RValue* none = nullptr;
        // The caller's pointer list is passed on as it is, null entries included, without copying
        // any values.
        method->compiledFunction(calleeSelf, calleeOther, result, n, n ? args : &none);
        return result;
    }
    ArgumentBlock block(n, QF_STACK_BLOCK(n));
    RValue* values = block.Values();
    if (n > 0 && !values)
        return result;
    // The copies hold their own references for the whole call. They are declared after the block,
    // so they are released before its memory goes.
    CountedCopies copies(values, n, args);
    // Zero is a valid extension id, hence the test against 0 and not for a nonzero value. The
    // answer of Method_CallScriptRef is dropped here; the exception state it reads stays in the
    // globals.
    if (method->extensionFunction >= 0)
        Extension_CallFunction(calleeSelf, calleeOther, method->extensionFunction, n, values, &result);
    else
        Method_CallScriptRef(calleeSelf, calleeOther, result, method, n, values);
    return result;
}

bool Code_FunctionCallCompiledInPlace(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                                  RValue** args)
{
    // A false answer comes before any change to result, so the caller can go on to
    // Function_CallValue with the same arguments.
    CScriptRef* method = AsMethod(callee);
    if (!method || !method->compiledFunction)
        return false;
    GC_WriteBarrier(ContextStack_Top(), callee.obj);
    // The call itself as Function_CallValue makes it.
    SetUndefined(result);
    CInstance* calleeSelf = self;
    CInstance* calleeOther = other;
    if (ZRObjectBase* bound = BoundObject(method)) {
        calleeSelf = Code_ObjectAsInstance(bound);
        // There is no index case as in Function_CallValue, because callee is already a method
        // value here.
        calleeOther = (g_GameOptionFlags & GAME_OPTION_METHOD_KEEPS_OTHER) == 0 ? self : other;
    }
    const int n = args && argc > 0 ? argc : 0;
    RValue* none = nullptr;
    method->compiledFunction(calleeSelf, calleeOther, result, n, n ? args : &none);
    return true;
}

int Method_Call(CInstance* self, RValue& result, const RValue& method, int argc, RValue* args)
{
    CScriptRef* m = AsMethod(method);
    if (!m)
        return 1;
    ZRObjectBase* bound = BoundObject(m);
    return Method_CallScriptRef(bound ? Code_ObjectAsInstance(bound) : self, self, result, m, argc, args);
}

// With A as self, C as other and a method bound to B, the call runs as (B, A); unbound it runs as
// (A, C). GAME_OPTION_METHOD_KEEPS_OTHER is not consulted, unlike in Function_CallValue.
int Method_CallBound(CInstance* self, CInstance* other, RValue& result, const RValue& method, int argc, RValue* args)
{
    CScriptRef* m = AsMethod(method);
    if (!m)
        return 1;
    if (ZRObjectBase* bound = BoundObject(m))
        return Method_CallScriptRef(Code_ObjectAsInstance(bound), self, result, m, argc, args);
    return Method_CallScriptRef(self, other, result, m, argc, args);
}

void Method_RunBytecode(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int argc, RValue* args,
                        bool accessor)
{
    auto* script = static_cast<CScript*>(method->script);
    CCode* code = script ? script->GetCode() : nullptr;
    // This check stands before the Locals object and the padding are made, so the early return has
    // nothing to clean up.
    if (!code || !code->bytecode) {
        Error_Report("call to non-existent script\n");
        return;
    }
    const int n = args && argc > 0 ? argc : 0;
    ZRObjectBase* locals = VM_CreateLocals(code->localsCount);
    // The function's statics stand behind its locals.
    if (locals && method->methodObject)
        locals->protoObject = method->methodObject;
    // Shorter calls than the declared length see undefined for the rest:
    // the given values bit for bit (borrowed), then undefined.
    const int32_t length = Method_DeclaredLength(method);
    RValue* values = args;
    int count = n;
    RValue* padded = nullptr;
    // For a declared length of 3 and one argument, the block holds that argument and two undefined
    // values. Declared lengths above 65535 are not padded.
    if (length > n && length <= 0xFFFF) {
        padded = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * uint64_t(length), __FILE__, __LINE__, false));
        if (padded) {
            if (n > 0)
                std::memcpy(static_cast<void*>(padded), args, sizeof(RValue) * size_t(n));
            for (int32_t i = n; i < length; ++i) {
                const RValue undefined = RValue::Undefined();
                std::memcpy(static_cast<void*>(&padded[i]), &undefined, sizeof(RValue));
            }
            values = padded;
            // The interpreter is told the padded count, while the Arguments object below is built
            // from n, the count really passed.
            count = length;
        }
    }
    RValue arguments;
    if (code->flags & CODE_FLAG_USES_ARGUMENTS)
        Method_MakeArguments(&arguments, method, n, args, false);
    const bool keeps = accessor ? (code->flags & CODE_FLAG_KEEPS_LOCALS) != 0
                                : (code->flags & (CODE_FLAG_USES_ARGUMENTS | CODE_FLAG_KEEPS_LOCALS)) != 0;
    // Shared by the normal and the throwing exit, so that both release the same things. The padded
    // block is given back without releasing its values, since they were only borrowed.
    auto done = [&] {
        MemoryManager_Free(padded);
        arguments.FreeValue();
        arguments.MakeUnset();
        if (locals && !keeps) {
            // While the collector is active, the object is handed to it before being destroyed.
            if (g_GCActive)
                GC_RememberObject(locals);
            locals->Destroy(false);
        }
    };
    // The scopes live inside the try block, so they end before done() releases the Arguments
    // object and destroys the locals, on both exits.
    try {
        // The Arguments object (when made) and an accessor's target are on the
        // context stack for the run.
        std::optional<ContextStackScope> argumentsScope;
        std::optional<ContextStackScope> targetScope;
        if (arguments.Kind() == VALUE_OBJECT && arguments.obj)
            argumentsScope.emplace(arguments.obj);
        if (accessor)
            targetScope.emplace(Instance_AsObject(self));
        ProfilerScope profile(PROFILER_CATEGORY_CODE, code->index);
        VM_ExecCode(code, self, other, &result, locals, count, values);
    } catch (...) {
        done();
        throw;
    }
    done();
}

// The first kind of code present wins, in the order script, built-in, compiled, extension. A
// method with none of them runs nothing and leaves result alone.
int Method_CallScriptRef(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int argc,
                         RValue* args)
{
    if (!method)
        return 0;
    const int n = args && argc > 0 ? argc : 0;
    if (method->script) {
        Method_RunBytecode(self, other, result, method, n, args, false);
    } else if (method->builtinRoutine) {
        ContextStackScope context(Instance_AsObject(self));
        if (__builtin_expect(n >= method->builtinArgc, 1)) {
            // With enough arguments the caller's block is passed directly and nothing is copied.
            method->builtinRoutine(result, self, other, n, args);
        } else {
            // A shorter call than the routine reads: the caller's values bit
            // for bit (borrowed), then undefined.
            const int width = method->builtinArgc;
            ArgumentBlock block(width, QF_STACK_BLOCK(width));
            RValue* values = block.Values();
            // n is below width here, so width is at least 1 and a null block can only mean failed
            // memory. The routine is then skipped.
            if (!values)
                return 0;
            if (n > 0)
                std::memcpy(static_cast<void*>(values), args, sizeof(RValue) * static_cast<size_t>(n));
            PadUndefined(values, n, width);
            method->builtinRoutine(result, self, other, n, values);
        }
    } else if (method->compiledFunction) {
        ContextStackScope context(Instance_AsObject(self));
        // The stack part is sized for pointers, so QF_STACK_BLOCK, which reserves whole values, is
        // not used.
        ArgumentBlock block(n, n > 0 && n <= kStackArguments ? alloca(sizeof(RValue*) * static_cast<size_t>(n)) : nullptr);
        // The block holds pointers here; its size in values covers them.
        auto** pointers = reinterpret_cast<RValue**>(block.Values());
        RValue* none = nullptr;
        if (n > 0 && !pointers)
            return 0;
        for (int i = 0; i < n; ++i)
            pointers[i] = &args[i];
        method->compiledFunction(self, other, result, n, n ? pointers : &none);
    } else if (method->extensionFunction >= 0) {
        Extension_CallFunction(self, other, method->extensionFunction, n, args, &result);
    }
    // Read after the run, so it covers every branch above in the same way.
    return g_ScriptExceptionInFlight || g_ScriptException.pending ? 2 : 0;
}

void Method_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const ZRObjectBase* object = Instance_AsObject(self);
    // self can be any instance, so the kind is checked before the cast; for anything but a method
    // the text is plain "function".
    const char* name = object && object->objectKind == OBJECT_KIND_METHOD ? static_cast<const CScriptRef*>(object)->name
                                                                          : nullptr;
    std::string text = "function";
    if (name && *name)
        text.append(" ").append(name);
    result.FreeValue();
    Value_InitString(&result, text.c_str());
}
