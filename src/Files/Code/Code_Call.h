// The calling interface of compiled code and the runtime: built-ins by
// index, callable values, method objects. Main thread only.
//
// Call forms: a built-in routine takes (result, self, other, count,
// contiguous arguments); a compiled script function (self, other, result,
// count, argument pointers). Callees read their arguments and never release
// them; the caller hands the result in released.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <cstring>

class CScriptRef;

// Calls built-in index with the arguments copied bit for bit onto the stack
// (no counts change), padded with undefined up to the registered count; the
// routine is told the count passed. The old result is released and set
// undefined first.
// An index outside the table reports "attempting to call invalid function
// with script index %d" and calls nothing.
inline RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                   RValue** args);
// The path for bad indices, long lists and calls shorter than the registered
// count.
RValue& Code_FunctionCallByIndexSlow(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                 RValue** args);

// Calls a method value, or a number or function reference naming a built-in,
// a script (100000 up) or an extension function (500000 up). Anything else
// reports "argument is not a method, unable to call".
RValue& Function_CallValue(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                           RValue** args);
// Function_CallValue on a method value read in place (a member's own slot)
// when it is a method over compiled code: called straight, with the store
// barrier a copy of the value would pass. Anything else does nothing and
// answers false: the caller copies the value and calls Function_CallValue.
bool Code_FunctionCallCompiledInPlace(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                                  RValue** args);

// Both answer 1 and do nothing when the value is not a method object, else
// what Method_CallScriptRef answers. Method_Call: the bound object (else the
// caller's self) as self, the caller's self as other. Method_CallBound: a
// bound method gets the bound object as self and the caller's self as other;
// an unbound one the caller's self and other.
int Method_Call(CInstance* self, RValue& result, const RValue& method, int argc, RValue* args);
int Method_CallBound(CInstance* self, CInstance* other, RValue& result, const RValue& method, int argc, RValue* args);
// Runs a method object's function with contiguous arguments, self pushed on
// the context stack. 0, or 2 while a script exception unwinds (native code
// marks one in flight; bytecode leaves one pending for an outer try).
int Method_CallScriptRef(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int argc,
                         RValue* args);
// A method's bytecode function through the interpreter: its Locals object
// (the function's statics behind it), the arguments padded to the declared
// length, the Arguments object when the code uses it. The Locals object is
// destroyed after the run unless the code keeps its locals or uses its
// arguments; for accessors only keeping counts, and the target is on the
// context stack.
void Method_RunBytecode(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int argc, RValue* args,
                        bool accessor);

// The native "toString" of method values: "function", then a blank and the
// function's name when the method carries one. Self is the method.
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- Accessors ----

// The routine a function without code of its own keeps in its
// "[[Call_Cpp_Builtin]]" property: (target, null, result) for a get,
// (target, null, value) for a set.
using CppBuiltinAccessor = void (*)(CInstance* target, CInstance* other, RValue* value);

// Runs an accessor pair's getter (slot 0) with no arguments, target as self
// and other; result is released first and stays undefined without a getter.
// Answers what Method_CallScriptRef answers (0 for native routines).
int Method_CallGetter(CInstance* target, RValue& result, const RValue& accessor);
// Runs the setter (slot 1) with value as its one argument and drops its
// result; without a setter nothing happens.
int Method_CallSetter(CInstance* target, RValue* value, const RValue& accessor);

// ---- Failed reads ----

// Reads variable id of target (Variable_GetOnTarget); on failure reports why.
void Variable_ReportGetError(int32_t target, int32_t id, int32_t arrayIndex, RValue* out);
// The report of a read that just failed, from ArrayIndexError and
// g_VariableNoInstance: the index out of range, no instance, else the plain
// "Variable Get" text.
void Code_VariableReportGetFailure(int32_t target, int32_t id, int32_t arrayIndex);

// The built-in "exception_unhandled_handler" (handler): installs handler
// (undefined clears it; a number names a function) and answers the previous.
void F_exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Makes out (not released first) the "Arguments" object of a call: its
// "length" the count, the arguments counted copies in the element holder of
// slot 1 (as many slots as the method's declared "length" when that is
// more), and "callee" the method unless omitCallee.
// The method's declared "length" (its get hook, else the prototype chain);
// 0 when it is no number.
int32_t Method_DeclaredLength(CScriptRef* method);
void Method_MakeArguments(RValue* out, CScriptRef* method, int argc, RValue* args, bool omitCallee);

// ---- Inline fast path of Function_CallByIndex ----

namespace CallDetail {
constexpr int kInlineArguments = 8;
}  // namespace CallDetail

inline RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index,
                                   RValue** args)
{
    const BuiltinFunction* record = Code_FunctionGetBuiltin(index);
    const int n = args && argc > 0 ? argc : 0;
    // Fixed-count routines read their registered count of slots unchecked;
    // a call shorter than that is rare and takes the slow path, which pads.
    if (__builtin_expect(!record || !record->routine || n > CallDetail::kInlineArguments || n < record->argc, 0))
        return Code_FunctionCallByIndexSlow(self, other, result, argc, index, args);
    alignas(RValue) unsigned char storage[CallDetail::kInlineArguments * sizeof(RValue)];
    RValue* values = reinterpret_cast<RValue*>(storage);
    // Bit for bit: the callee borrows, so no count changes; a missing
    // argument pointer reads as unset.
    for (int i = 0; i < n; ++i) {
        if (__builtin_expect(args[i] != nullptr, 1)) {
            std::memcpy(static_cast<void*>(&values[i]), args[i], sizeof(RValue));
        } else {
            values[i].v64 = 0;
            values[i].flags = 0;
            values[i].kind = VALUE_UNSET;
        }
    }
    result.FreeValue();
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    CurrentFunctionScope current(record);
    record->routine(result, self, other, n, values);
    return result;
}
