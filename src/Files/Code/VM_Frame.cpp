/*
 * Leaves the interpreter's call frames and tells whether a script handler is waiting. Popping
 * copies the caller's state back from the header of the frame being left, then releases what the
 * callee held: locals, try records and arguments. The handler search follows the same headers
 * outward through the invocations and changes nothing.
 */
#include "Files/Code/VM_Frame.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>

VMExec* g_pVMExec = nullptr;
ScriptExceptionState g_ScriptException;

namespace {

[[noreturn]] void CorruptFrame()
{
    // Nothing above this point of the stack can be trusted any more.
    std::fputs("interpreter frame header corrupted\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

uint8_t* VM_PopFrame(VMExec* vm)
{
    VMFrameHeader* header = vm->frame;
    if (!header || header->magic != VM_FRAME_MAGIC)
        CorruptFrame();
    if (header->callerBuffer && Profiler_FrameActive)
        Profiler_End();
    --vm->callDepth;
    // The base frame has no caller to restore. Its arguments are left alone, and the position just
    // past the header is returned.
    if (!header->callerBuffer)
        return reinterpret_cast<uint8_t*>(header) + sizeof(VMFrameHeader);

    // Taken now because the caller's arguments replace these fields further down, while the
    // callee's are still needed for freeing and for the return value.
    RValue* poppedArguments = vm->arguments;
    const int32_t poppedCount = vm->argumentCount;

    vm->self = header->callerSelf;
    vm->other = header->callerOther;
    vm->code = header->callerCode;
    vm->pc = header->callerPc;
    vm->buffer = header->callerBuffer;
    vm->lineTable = header->callerLineTable;
    vm->debugKey = header->callerDebugKey;
    vm->name = header->callerName;
    vm->frameWord = header->callerFrameWord;
    vm->frame = header->callerHeaderFromEnd == VM_NO_OFFSET
                    ? nullptr
                    : reinterpret_cast<VMFrameHeader*>(vm->AtFromEnd(header->callerHeaderFromEnd));
    vm->codeBytes = reinterpret_cast<const uint8_t*>(vm->buffer->code);
    vm->codeSize = vm->buffer->size;

    // Zero is the value under which the locals are destroyed here. The test must come before the
    // caller's pair is restored, or the wrong object would go.
    if (vm->localsOwned == 0 && vm->locals) {
        if (g_GCActive)
            GC_RememberObject(vm->locals);
        vm->locals->Destroy(false);
    }
    vm->locals = header->callerLocals;
    vm->localsOwned = header->callerLocalsOwned;

    vm->buffer->Prepare();
    vm->handlers = vm->buffer->handlers;
    vm->indexTable = vm->buffer->indexTable;
    // pc counts bytes and the table has one entry for each 4-byte word, so a pc of 12 reads entry
    // 3.
    if (vm->indexTable && vm->pc >= 0 && vm->pc / 4 < vm->buffer->size / 4)
        vm->nextInstruction = vm->indexTable[vm->pc / 4];

    for (VM_TryRecord* record = header->tryRecord; record;) {
        VM_TryRecord* next = record->next;
        MemoryManager_Free(record);
        record = next;
    }
    header->tryRecord = nullptr;

    for (int32_t i = 0; i < poppedCount; ++i) {
        poppedArguments[i].FreeValue();
        poppedArguments[i].v64 = 0;
        poppedArguments[i].flags = 0;
        poppedArguments[i].kind = VALUE_UNDEFINED;
    }

    vm->arguments = reinterpret_cast<RValue*>(vm->AtFromEnd(header->callerArgumentsFromEnd));
    vm->argumentCount = header->callerArgumentCount;
    g_pScriptArguments = vm->arguments;
    g_ScriptArgumentCount = vm->argumentCount;
    CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
    // Where the caller's stack expects the result slot's end: a call that
    // realigned its arguments moved them down.
    return reinterpret_cast<uint8_t*>(poppedArguments + poppedCount) + header->realignedBy;
}

bool VM_HasScriptCatch()
{
    for (VMExec* vm = g_pVMExec; vm; vm = vm->outer) {
        for (VMFrameHeader* header = vm->frame; header;) {
            for (VM_TryRecord* record = header->tryRecord; record; record = record->next)
                if (record->catchTarget != -1 || record->finallyTarget != -1)
                    return true;
            // This was the outermost frame of the invocation; the search goes on with the
            // invocation around it.
            if (header->callerHeaderFromEnd == VM_NO_OFFSET)
                break;
            header = reinterpret_cast<VMFrameHeader*>(vm->AtFromEnd(header->callerHeaderFromEnd));
        }
    }
    return false;
}
