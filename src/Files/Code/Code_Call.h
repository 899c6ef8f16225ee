// The calling interface of compiled code and the runtime: built-ins by
// index, callable values, method objects. Main thread only.
//
// Call forms: a built-in routine takes (result, self, other, count,
// contiguous arguments); a compiled script function (self, other, result,
// count, argument pointers). Callees read their arguments and never release
// them; the caller hands the result in released.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class CScriptRef;

// Calls built-in index with the arguments copied bit for bit onto the stack
// (no counts change). The old result is released and set undefined first.
// An index outside the table reports "attempting to call invalid function
// with script index %d" and calls nothing.
RValue& Function_CallByIndex(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);

// Calls a method value, or a number or function reference naming a built-in,
// a script (100000 up) or an extension function (500000 up). Anything else
// reports "argument is not a method, unable to call".
RValue& Function_CallValue(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& callee,
                           RValue** args);

// Both answer 1 and do nothing when the value is not a method object, else
// what Method_CallScriptRef answers. Method_Call: the bound object (else the
// caller's self) as self, the caller's self as other. Method_CallBound: a
// bound method gets the bound object as self and the caller's self as other;
// an unbound one the caller's self and other.
int Method_Call(CInstance* self, RValue& result, const RValue& method, int argc, RValue* args);
int Method_CallBound(CInstance* self, CInstance* other, RValue& result, const RValue& method, int argc, RValue* args);
// Runs a method object's function with contiguous arguments, self pushed on
// the context stack. 0, or 2 while a script exception unwinds.
int Method_CallScriptRef(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int argc,
                         RValue* args);

// The native "toString" of method values: "function", then a blank and the
// function's name when the method carries one. Self is the method.
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
