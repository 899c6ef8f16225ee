// The bytecode interpreter: invocations, the plain and debug loops, call
// frames and locals. Main thread only; all of its state is process-wide.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class CScript;
class ZRObjectBase;
class ZRQFLException;
struct RValue;
struct VMExec;

constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;

// Runs a bytecode code object for self and other with argc arguments (the
// larger of that and the declared count are slots; missing ones are
// undefined). locals null: the invocation makes and destroys its own. The top
// value at the end goes to result when there is one. False when the code has
// no bytecode or no stack could be had.
bool VM_ExecCode(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals, int32_t argc,
                 RValue* args);
// The debug loop over a prepared invocation (the debugger's evaluation);
// with freeLocals the locals it was handed are destroyed at the end.
uint8_t* VM_ExecLoop(VMExec* vm, RValue* result, bool freeLocals);

// Pushes a frame for script with argc arguments at sp and switches vm to it;
// returns the new stack pointer.
uint8_t* VM_EnterScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* vm, ZRObjectBase* locals);
// The address unchanged while it lies 1024 bytes or more above the block
// start; else the block grows by amount bytes and the address is relocated.
uint8_t* VM_EnsureStack(uint8_t* address, VMExec* vm, int32_t amount);
// Null for n <= 0; else a "Locals" object of n slots without prototype.
ZRObjectBase* VM_CreateLocals(int32_t n);
// Frees a frame's locals object; the collector is told first when it runs.
void VM_DestroyLocals(ZRObjectBase* locals);

// The stack overflow's box in a run with a window: the running code's name
// as its text, under the caption "Stack overflow..."; start-up installs it
// (null: no box). A headless run reports the name as an error instead.
using VMOverflowBox = void (*)(const char* name);
void VM_SetOverflowBox(VMOverflowBox box);

// The last resort of the overflow check, for the process's crash filter
// (signal context): a fault at address in the main stack's guard region
// while the interpreter runs prints the overflow line with write(2) and ends
// the process with status 1; any other fault returns.
void VM_StackOverflowFault(const void* address);

// The value a caught exception carries.
const RValue* Exception_AsValue(const ZRQFLException* exception);
void VM_Shutdown();
void VM_Free(void* block);

// The word a breakpoint patched over at an address (the breakpoint table
// installs it); without one a lone trap word only stops.
using VMOriginalWordLookup = uint32_t (*)(const uint8_t* address);
VMOriginalWordLookup VM_SetOriginalWordLookup(VMOriginalWordLookup lookup);
