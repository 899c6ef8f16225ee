// The internal built-ins of compiled code and bytecode: "@@...@@" names no
// script can spell (literals, new, typeof, instanceof, delete, self, other,
// global, null, try/catch/finally and throw), the test hooks "$PRINT",
// "$FAIL", "$ERROR", "ERROR" and "testFailed", the runtime's Error objects
// and the search for a script-exception handler across interpreter
// invocations (VM_Frame.h). Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

// Registers the internal list, in its fixed order (once per registration
// pass; the platform category's registration ends with it).
void Code_RegisterInternalFunctions();
// Rows of the internal list, for its golden test.
struct InternalFunctionRow {
    const char* name;
    BuiltinRoutine routine;
    int32_t argc;
};
const InternalFunctionRow* Code_InternalFunctionRows(int32_t* count);

// Builds a ReferenceError object (class "Error"; "message", "name",
// "callstack"), makes it the current exception and searches for a handler.
void JS_ThrowReferenceError(const char* message);
// The handler search: unwinds frames of each invocation, innermost first,
// to the newest try record with a target. Without one the state is put
// back; an exception of class "ZRQFLException" leaves as the native
// ZRQFLException, any other is reported ("Unable to find a handler for
// exception ...").
void Exception_Dispatch();
// A native ZRQFLException reaching bytecode: current exception = a copy of
// value, pending, index-error flags cleared, then the handler search.
void Exception_StoreCaught(const RValue* value);
// The interpreter's error callback: Error_Report of the text; answers 0.
int Error_ReportForwarder(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The routines of the list that other modules and tests call directly.
void F_NewQFLObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_NewQFLArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
