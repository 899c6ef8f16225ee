// The interpreter's invocation record, call-frame headers and try records,
// and the script-exception state shared with the throw and catch services
// (Code_Internal.h). Main thread only: all of it is unlocked process state.
//
// Positions saved in headers and try records are byte offsets from the END
// of the stack block: growing the block copies the old contents to the top
// of a larger one, so offsets from the end stay valid where pointers and
// offsets from the start would not.
#pragma once

#include "Files/Code/Code_Value.h"
#include "Files/Code/VMBuffer.h"

#include <cstdint>

class CCode;

constexpr uint32_t VM_FRAME_MAGIC = 0xAABBCCDDu;
constexpr int32_t VM_NO_OFFSET = -1;

// Hung in its frame's header, newest first.
struct VM_TryRecord {
    VM_TryRecord* next;
    CInstance* self;
    CInstance* other;
    int32_t stackFromEnd;     // the stack position at the hook (above its two arguments)
    int32_t catchTarget;      // code offset, -1 none
    int32_t finallyTarget;    // code offset, -1 none
    int32_t argumentCount;
    int32_t argumentsFromEnd;
    int32_t contextDepth;     // array-owner context depth minus one
};
static_assert(sizeof(VM_TryRecord) == 48);

// 120 bytes written just below a frame's arguments.
struct VMFrameHeader {
    uint32_t magic;
    int32_t callerPc;
    int32_t callerFrameWord;
    int32_t callerArgumentCount;
    int32_t callerHeaderFromEnd;  // -1: no caller header
    int32_t callerLocalsOwned;
    int32_t callerArgumentsFromEnd;
    int32_t realignedBy;  // bytes the call moved its arguments down by (0 or 4)
    CInstance* callerSelf;
    CInstance* callerOther;
    CCode* callerCode;
    VMBuffer* callerBuffer;  // null: this is an invocation's base frame
    VMBuffer* callerLineTable;
    const char* callerDebugKey;
    const char* callerName;
    VM_TryRecord* tryRecord;
    ZRObjectBase* callerLocals;
    void* reserved[2];
};
static_assert(sizeof(VMFrameHeader) == 120);

// One interpreter invocation.
struct VMExec {
    VMExec* inner;
    VMExec* outer;
    uint8_t* stackBlock;
    int32_t localsOwned;
    ZRObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    RValue* arguments;
    int32_t argumentCount;
    const uint8_t* codeBytes;
    VMFrameHeader* frame;
    VMBuffer* buffer;
    int32_t frameWord;
    const char* name;
    VMBuffer* lineTable;
    const char* debugKey;
    int32_t stackSize;
    int32_t pc;
    int32_t nextInstruction;
    int32_t callDepth;
    int32_t codeSize;
    int32_t currentOffset;
    VMHandler* handlers;
    int32_t* indexTable;
    // VM_Error ended the code: what the stack holds is no result.
    bool endedByError;

    uint8_t* StackEnd() const { return stackBlock + stackSize; }
    int32_t FromEnd(const void* address) const
    {
        return static_cast<int32_t>(StackEnd() - static_cast<const uint8_t*>(address));
    }
    uint8_t* AtFromEnd(int32_t offset) const { return StackEnd() - offset; }
};

// The innermost running invocation; null outside the interpreter.
// Owner Code; written there, and by tests through Code_SetVMExec.
extern VMExec* g_pVMExec;
inline void Code_SetVMExec(VMExec* vm) { g_pVMExec = vm; }

// The script-exception state.
struct ScriptExceptionState {
    RValue exception;          // the thrown value (owned)
    bool pending = false;      // an exception is being propagated
    bool unwinding = false;    // frames are being popped for a handler
    VMExec* handler = nullptr; // the invocation that took the catch
    uint8_t* catchStack = nullptr;  // where that invocation resumes (the exception goes 16 below)
    int32_t argumentCount = 0;
    RValue* arguments = nullptr;
};
// Owner Code; written there, and by tests through Code_SetScriptExceptionFlags.
extern ScriptExceptionState g_ScriptException;
inline void Code_SetScriptExceptionFlags(bool pending, bool unwinding, VMExec* handler)
{
    g_ScriptException.pending = pending;
    g_ScriptException.unwinding = unwinding;
    g_ScriptException.handler = handler;
}

// Leaves the current frame of the invocation: returns the stack position
// just above the popped frame's arguments. A header without its magic number
// ends the process (a corrupted interpreter stack).
uint8_t* VM_PopFrame(VMExec* vm);
// Any frame of any active invocation has a try record with a catch or a
// finally target.
bool VM_HasScriptCatch();
