/*
 * Runs bytecode on a heap stack that grows downward. VM_ExecCode builds one VMExec for an
 * invocation, lays out its arguments and base frame header, links it as g_pVMExec and hands it to
 * RunLoop, which fetches words and dispatches them to handlers. Script calls do not nest natively:
 * VM_EnterScript pushes a frame header and switches the same VMExec to the callee, and VM_PopFrame
 * undoes that. The stack block can move when it grows, so links between frames are kept as offsets
 * from its end. The global argument pointer, argument count and g_pVMExec must be put back on
 * every way out, exceptions included.
 */
#include "Files/Code/VM_Exec.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Arith.h"
#include "Files/Code/VM_Call.h"
#include "Files/Code/VM_DebugCode.h"
#include "Files/Code/VM_With.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Listing.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_LineTable.h"
#include "Files/Debug/Debug_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"
#include "Platform/Platform_RunMode.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fresh block is taken to hold kStackBlockBytes. RunLoop wants kStackRoom bytes free below sp
// before an instruction and otherwise adds kStackGrowth, so a handler can count on 1024 bytes when
// it starts.
constexpr int32_t kStackBlockBytes = 32768;
constexpr int32_t kStackGrowth = 16384;
constexpr int32_t kStackRoom = 1024;
// Native stack kept free below an interpreter entry; less than this left
// takes the overflow path while the report can still run.
constexpr uintptr_t kNativeStackMargin = 256 * 1024;
// How far below the stack's lowest address a fault still counts as the
// guard page's (a large frame may step over it).
constexpr uintptr_t kGuardReach = 1024 * 1024;

// Answers which word a trap word replaced at an address. While it is null, VM_BreakpointTrap can
// only stop at a trap word that disarming did not take away.
VMOriginalWordLookup s_originalWord = nullptr;

inline int32_t InstructionBytes(uint32_t word) { return 4 + (VM_Extended(word) ? VM_OperandSize[VM_TypeA(word)] : 0); }

// VM_OperandSize packed four bits a type, for the loops: held in a register,
// the next offset waits on no table load.
const uint64_t s_operandSizes = [] {
    // Going from type 15 down to 0 leaves type t in bits 4t to 4t+3, so type 2 ends up in bits 8
    // to 11. Each size has to fit in four bits.
    uint64_t packed = 0;
    for (int t = 15; t >= 0; --t)
        packed = packed << 4 | (VM_OperandSize[t] & 0xFu);
    return packed;
}();

inline int32_t InstructionBytes(uint32_t word, uint64_t sizes)
{
    // Must give the same length as the table form above: RunLoop steps by this one,
    // KnownInstructionStart and VM_BreakpointTrap by the other.
    return 4 + (VM_Extended(word) ? int32_t((sizes >> (4 * VM_TypeA(word))) & 0xF) : 0);
}

inline uint32_t WordAt(const uint8_t* code, int32_t pc)
{
    // The copy makes no alignment or aliasing demand on the code bytes, and it reads the memory at
    // each call, so a word patched for a breakpoint is seen.
    uint32_t w;
    std::memcpy(&w, code + pc, 4);
    return w;
}

void ReleaseStackBlock(uint8_t* block)
{
    if (!block)
        return;
    // FreeElement answers false for a block that is not the pool's. Blocks made by growth come
    // from MemoryManager_Alloc and have to go back there.
    if (!MemoryManager_InterpreterPool().FreeElement(block))
        MemoryManager_Free(block);
}

// The lowest usable address of this thread's native stack (0: unknown).
uintptr_t NativeStackLow()
{
    // 1 means not asked yet and cannot be a real stack base. It becomes 0 before the query, so a
    // failed query is remembered as unknown and not repeated. Each thread has its own stack, hence
    // its own value.
    static thread_local uintptr_t low = 1;
    if (low == 1) {
        low = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &base, &size) == 0)
                low = reinterpret_cast<uintptr_t>(base);
            pthread_attr_destroy(&attr);
        }
    }
    return low;
}

[[noreturn]] void StackOverflow(const char* name)
{
    // The line goes out through write before anything that needs more stack or could fail. The
    // report may throw, and nothing may unwind out of a noreturn function, so it is swallowed.
    // _Exit does not flush stdio, so stdout is flushed by hand.
    static const char kLine[] = "Stack Overflow detected!!! exiting...\n";
    (void)!write(1, kLine, sizeof kLine - 1);
    Debug_QueueOutput(0, kLine);
    if (g_Headless) {
        try {
            Error_Report("Stack overflow detected - %s", name ? name : "<unknown>");
        } catch (...) {
        }
    }
    std::fflush(stdout);
    std::_Exit(1);
}

// Set at the first interpreter entry, so a signal handler reads it as is.
std::atomic<uintptr_t> s_mainStackLow{0};

int32_t InvocationDepth()
{
    // Goes out to the outermost invocation, then inward, adding the base frame and the script
    // frames of each. An outer one with callDepth 2 and an inner one with callDepth 0 give 3 + 1 =
    // 4.
    int32_t depth = 0;
    VMExec* vm = g_pVMExec;
    while (vm && vm->outer)
        vm = vm->outer;
    for (; vm; vm = vm->inner)
        depth += vm->callDepth + 1;
    return depth;
}

// Whether the debug loop breaks before the instruction at the current offset.
bool StepBreaks(VMExec* vm)
{
    // A negative mode means no step is in progress, and code without a debug key has no lines to
    // step by.
    if (g_DebugStep.mode < 0 || !vm->debugKey)
        return false;
    const DebugLineEntry* entry =
        vm->lineTable ? DebugInfo_FindLineEntry(vm->lineTable->code, vm->lineTable->size, uint32_t(vm->currentOffset))
                      : nullptr;
    const int32_t line = DebugInfo_GetLineNumber(entry, vm->debugKey);
    // One line usually spans several instructions; while text, line and instance are those the
    // step began on, the step has not moved yet.
    if (vm->debugKey == g_DebugStep.debugKey && line == g_DebugStep.line && vm->self == g_DebugStep.self)
        return false;
    const int32_t depth = InvocationDepth();
    // Mode 0 stops on any new line, called scripts included. Mode 1 stops only at the step's depth
    // or further out: with a step depth of 2, a line at depth 3 is passed over. Mode 2 also asks
    // for a different code text or instance, so other lines of the same code do not stop it.
    switch (g_DebugStep.mode) {
    case 0:
        return true;
    case 1:
        return depth <= g_DebugStep.depth;
    case 2:
        return depth <= g_DebugStep.depth && (vm->debugKey != g_DebugStep.debugKey || vm->self != g_DebugStep.self);
    default:
        return false;
    }
}

// Whether address is an instruction start of a checked CODE block (the
// loader keeps only blocks that passed the load-time check).
bool KnownInstructionStart(const uint8_t* address)
{
    for (int32_t i = 0; i < Code_BytecodeEntryCount(); ++i) {
        const BytecodeEntry* e = Code_BytecodeEntry(i);
        const auto* base = reinterpret_cast<const uint8_t*>(e->words);
        if (!base || address < base || address >= base + e->length)
            continue;
        const int32_t at = int32_t(address - base);
        // Instructions differ in length, so starts can only be found by walking from the block's
        // beginning. With an 8-byte instruction at 0, address 4 is inside its operand: the walk
        // goes from 0 to 8, passes 4 and answers false.
        for (int32_t o = 0; o < e->length;) {
            if (o == at)
                return true;
            if (o > at)
                return false;
            o += InstructionBytes(WordAt(base, o));
        }
        return false;
    }
    return false;
}

bool KnownCodeAddress(const uint8_t* address)
{
    return KnownInstructionStart(address) || DebugCode_IsInstructionStart(address);
}

// A condition's value fires above 0.5 (numbers only).
bool ConditionHolds(const RValue& value)
{
    // For integers, above 0 is the same test as above 0.5: 1 fires, 0 and -3 do not. A real NaN
    // compares false, and a text or any other kind never fires.
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return value.real > 0.5;
    case VALUE_INT32: return value.v32 > 0;
    case VALUE_INT64: return value.v64 > 0;
    default: return false;
    }
}

// The innermost invocation as the error reporter and the crash report see
// it: g_pVMExec is set at every entry into bytecode and put back at every
// exit, exceptions included, so this always describes the innermost frame.
bool DescribeFrame(ErrorVMFrame* out)
{
    // Null means no bytecode is running; out is then left untouched.
    const VMExec* vm = g_pVMExec;
    if (!vm)
        return false;
    *out = ErrorVMFrame{};
    out->name = vm->name;
    out->self = vm->self;
    out->other = vm->other;
    if (vm->lineTable && vm->debugKey) {
        const DebugLineEntry* entry =
            DebugInfo_FindLineEntry(vm->lineTable->code, vm->lineTable->size, uint32_t(vm->currentOffset));
        char* file = nullptr;
        out->line = DebugInfo_GetLineNumber(entry, vm->debugKey, &file);
        // A "#line" directive names the script the line belongs to.
        static std::string s_script;
        // The static string keeps the text alive after file is freed, so out->scriptName stays
        // valid after the return, but only until the next call overwrites it.
        s_script = file ? file : vm->name ? vm->name : "";
        std::free(file);
        out->scriptName = s_script.c_str();
        out->sourceLine = DebugInfo_GetSourceLine(entry, vm->debugKey);
    }
    return true;
}

// The variable exists so that its initializer installs both callbacks during static
// initialization, before any code runs through VM_ExecCode from main.
const bool s_checkInstalled = [] {
    VMBreakpoint_SetAddressCheck(KnownCodeAddress);
    Error_Services().vmFrame = DescribeFrame;
    return true;
}();

// Runs until the base frame's code ends. Debug reads every word afresh and
// dispatches through VM_Handlers, so patched words and stepping take effect.
template <bool Debug>
uint8_t* RunLoop(VMExec* vm, uint8_t* sp)
{
    // Script calls change the global count, so the value at entry is kept and put back on both
    // normal returns. When an exception leaves the loop, VM_ExecCode restores it.
    const int32_t entryArgumentCount = g_ScriptArgumentCount;
    const uint64_t operandSizes = s_operandSizes;
    // handlers has one entry per instruction while pc counts bytes, so indexTable turns a word
    // position into an instruction number. If an 8-byte instruction comes first, the one at offset
    // 8 is word 2 but instruction 1. The test keeps an entry offset at the end of the code from
    // reading past the table.
    if (vm->indexTable && vm->pc >= 0 && vm->pc / 4 < vm->codeSize / 4)
        vm->nextInstruction = vm->indexTable[vm->pc / 4];
    for (;;) {
        while (vm->pc < vm->codeSize) {
            // Growing moves the block, so sp has to be taken from the return value before anything
            // is pushed.
            if (sp - vm->stackBlock < kStackRoom)
                sp = VM_EnsureStack(sp, vm, kStackGrowth);
            // pc moves on before the handler runs; this keeps the instruction's own start for line
            // lookups and for the trap, which goes back to it.
            vm->currentOffset = vm->pc;
            uint32_t word = WordAt(vm->codeBytes, vm->pc);
            const uint8_t* operand = vm->codeBytes + vm->pc + 4;
            // Advancing first means a call handler finds the return offset in pc: VM_EnterScript
            // saves it as callerPc and then overwrites it with the callee's entry.
            vm->pc += InstructionBytes(word, operandSizes);
            VMHandler handler;
            if constexpr (Debug) {
                handler = VM_Handlers[VM_Opcode(word)];
                ++vm->nextInstruction;
                if (Debug_IsConnected() && g_DebugInterpreterPoll) {
                    // The clock is read only when Debug_CountPoll says so, and the network is
                    // served only when more than half a second has passed since the last poll.
                    if (Debug_CountPoll()) {
                        if (Debug_NowMicros() - Debug_LastPollMicros() > 500000)
                            Debug_NetworkUpdate();
                    }
                    if (StepBreaks(vm) || g_DebugPauseRequest) {
                        // Both requests are cleared first, so one step or pause gives one stop.
                        // Only the fetched word and handler are swapped for this dispatch; the
                        // code bytes stay as they are.
                        Debug_SetPauseRequest(false);
                        Debug_SetStepMode(-1);
                        word = 0xFF0F0000u;
                        handler = VM_Handlers[31];
                    }
                }
            } else {
                // The table is not indexed by pc, so whatever moves pc must move nextInstruction
                // with it, or the wrong handler runs on the right word.
                handler = vm->handlers[vm->nextInstruction++];
            }
            try {
                sp = handler(word, sp, operand, vm);
            } catch (ZRQFLException& error) {
                // With no script catch open, the C++ exception leaves the loop and VM_ExecCode
                // cleans up. Otherwise its value is copied, because error ends with this block,
                // and is stored as a script exception for the check below.
                if (!VM_HasScriptCatch())
                    throw;
                RValue value;
                value.InitCopy(error.value);
                Exception_StoreCaught(&value);
            }
            if (__builtin_expect(g_ScriptException.pending, 0)) {
                // The catch belongs to another invocation. The exception stays pending and this
                // loop returns; VM_ExecCode then skips the result, and the outer loop makes the
                // same check after its own handler returns.
                if (g_ScriptException.handler != vm) {
                    g_ScriptArgumentCount = entryArgumentCount;
                    return sp;
                }
                // The stack is cut back to where it stood for the catch, with one slot more for
                // the exception value. With lists below that point belong to abandoned code and
                // are freed.
                sp = g_ScriptException.catchStack - sizeof(RValue);
                VM_FreeWithListsBelow(vm, sp);
                RValue exception;
                exception.InitCopy(g_ScriptException.exception);
                std::memcpy(sp, static_cast<const void*>(&exception), sizeof(RValue));
                // The raw copy has handed ownership to the stack slot; unset, the local's
                // destructor releases nothing.
                exception.MakeUnset();
                g_ScriptException.pending = false;
                g_ScriptException.handler = nullptr;
                g_ScriptArgumentCount = g_ScriptException.argumentCount;
                g_pScriptArguments = g_ScriptException.arguments;
            }
        }
        // Only the end of the base frame ends the loop. For a deeper frame, VM_PopFrame brings
        // back the caller, the 0 stands in for the call's value, and the inner loop goes on at the
        // caller's pc.
        if (vm->callDepth <= 0)
            break;
        // A called script that runs off its end returns 0.
        sp = VM_PopFrame(vm);
        sp -= sizeof(RValue);
        RValue zero = RValue::Real(0);
        std::memcpy(sp, static_cast<const void*>(&zero), sizeof(RValue));
    }
    g_ScriptArgumentCount = entryArgumentCount;
    return sp;
}

// What a base frame's code left under its result when it ended, in a block
// the load-time check found to end with whole values only (elsewhere their
// shape is not known and they stay).
void ReleaseLeftValues(const VMExec* vm, uint8_t* sp)
{
    // Walks up from sp to the frame header, one value at a time. It has to run after CopyResult,
    // which leaves an undefined in the slot it took, so the result is not released here.
    if (!vm->buffer || !vm->buffer->endsWithValues || !vm->frame || vm->endedByError)
        return;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(vm->frame);
    for (uint8_t* p = sp; base - p >= static_cast<ptrdiff_t>(sizeof(RValue)); p += sizeof(RValue))
        reinterpret_cast<RValue*>(p)->FreeValue();
}

void CopyResult(VMExec* vm, uint8_t* sp, RValue* result)
{
    if (!result || !vm->frame || vm->endedByError)
        return;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(vm->frame);
    // Less than one value lies between sp and the header: the code left nothing, and the caller's
    // result keeps what it had.
    if (base - sp < static_cast<ptrdiff_t>(sizeof(RValue)))
        return;
    RValue top;
    std::memcpy(static_cast<void*>(&top), sp, sizeof(RValue));
    const uint32_t kind = top.kind;
    // Only a whole value is taken: bytecode that leaves a bare number on top
    // gives no result rather than a value made of its bytes.
    if ((kind & ~KIND_MASK) != 0 || ((kind & KIND_MASK) > VALUE_REF && (kind & KIND_MASK) != VALUE_UNSET)) {
        // top is only a byte copy of a slot it does not own, so it is made unset to keep its
        // destructor from releasing anything.
        top.MakeUnset();
        return;
    }
    result->FreeValue();
    // The value is moved, not copied: the result takes over the bytes, and both top and the stack
    // slot give up their claim, so it is released once.
    std::memcpy(static_cast<void*>(result), &top, sizeof(RValue));
    top.MakeUnset();
    RValue undefined = RValue::Undefined();
    std::memcpy(sp, static_cast<const void*>(&undefined), sizeof(RValue));
}

}  // namespace

void VM_DestroyLocals(ZRObjectBase* locals)
{
    // Null is normal here: VM_CreateLocals gives none for code without local slots.
    if (!locals)
        return;
    if (g_GCActive)
        GC_RememberObject(locals);
    locals->Destroy(false);
}

// ---- The handler table ----

const VMHandler VM_Handlers[32] = {
    DoPush,      DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop,   DoDup,       DoConv,
    DoMul,       DoDiv,       DoRem,       DoMod,       DoAdd,       DoSub,       DoAnd,       DoOr,
    DoXor,       DoNeg,       DoNot,       DoShl,       DoShr,       DoSet,       DoBranch,    DoBranchTrue,
    DoBranchFalse, DoCall,    DoPushEnv,   DoPopEnv,    DoRet,       DoExit,      DoPopNull,   DoPopNull,
};

VMHandler VM_PreparedHandler(const uint32_t* words, int32_t offset, int32_t size)
{
    // offset must be a multiple of 4 and inside size. Specialised forms are chosen only when all
    // the bytes they read lie within size; everything else falls through to the general handler of
    // its opcode.
    const uint32_t word = words[offset / 4];
    const uint32_t op = VM_Opcode(word);
    const bool operandFits = offset + InstructionBytes(word) <= size;
    // The fused forms: push.l (8 bytes), an int push (4 or 8), then two
    // words, the store's with its reference.
    if (VM_IsPushLocalWord(word) && offset + 12 <= size) {
        const auto* at = reinterpret_cast<const uint8_t*>(words) + offset + 8;
        const int32_t push = VM_Extended(WordAt(at, 0)) ? 8 : 4;
        int32_t value;
        // Example at offset 0 with an 8-byte int push: the last two words are at 16 and 20, so 24
        // bytes are needed. The store form has a 4-byte reference after its last word and needs
        // 28.
        if (offset + 8 + push + 8 <= size && VM_IntPushAt(at, &value) == push) {
            const uint32_t third = WordAt(at, push);
            const uint32_t fourth = WordAt(at, push + 4);
            if (VM_IsSetIntValueWord(third) && VM_IsCondBranchWord(fourth))
                return VM_LocalCompareBranch;
            if (VM_IsStepWord(third) && VM_IsStoreLocalWord(fourth) && offset + 8 + push + 12 <= size)
                return VM_LocalStepStore;
        }
    }
    if (op == 5 && VM_TypeA(word) == VM_TYPE_VARIABLE && VM_TypeB(word) == VM_TYPE_VARIABLE && VM_Extended(word) &&
        VM_Immediate(word) == -7 && operandFits)
        return VM_StoreLocalPrepared;
    if (op == 7 && ((word >> 16) & 0xFF) == 0x52 && (word & 0xF00) == 0)
        return VM_ConvIntToValue;
    if (op == 25 && VM_TypeA(word) == VM_TYPE_INT && VM_Extended(word) && operandFits) {
        int32_t index;
        std::memcpy(&index, &words[offset / 4 + 1], 4);
        // Index 42 takes the builtin form and 100005 the script form. Negative numbers and those
        // from 499999 up go to the general call handler.
        if (index >= 0 && index < 100000)
            return VM_CallBuiltinFast;
        // Extension ids start at 500000, so the direct script form ends below 499999.
        if (index >= 100000 && index <= 499998)
            return VM_CallScriptFast;
    }
    return VM_Handlers[op];
}

VMOriginalWordLookup VM_SetOriginalWordLookup(VMOriginalWordLookup lookup)
{
    // The previous lookup is returned so that a caller can put it back.
    VMOriginalWordLookup old = s_originalWord;
    s_originalWord = lookup;
    return old;
}

uint8_t* VM_BreakpointTrap(uint8_t* sp, VMExec* vm)
{
    // Decides whether the breakpoint fires, waits for the debugger if it does, then runs the
    // instruction the trap word covered. An address with no entry, or an entry without a
    // condition, fires.
    const uint8_t* const at = vm->codeBytes + vm->currentOffset;
    bool fires = true;
    if (const VMBreakpointEntry* entry = VMBreakpoint_Find(at); entry && entry->condition) {
        // The entry may go while its condition runs: run a copy.
        const std::vector<uint8_t> condition(entry->condition, entry->condition + entry->conditionLength);
        RValue value;
        // Cleared first, so that an older failure is not taken for this one. A condition that
        // cannot be evaluated fires rather than being passed over silently.
        g_DebugEvaluationFailed = false;
        Debug_ReadCodeBuffer(condition.data(), condition.size(), nullptr, &value);
        fires = g_DebugEvaluationFailed || ConditionHolds(value);
        g_DebugEvaluationFailed = false;
        // An error raised by the condition belongs to the debugger's code and must not stay
        // pending for the interrupted program.
        Error_SetPending(false);
    }
    if (fires)
        Profiler_SetPaused(true);
    // The loop has already stepped past the trap, so pc goes back to it. Disarming comes before
    // the word is read again, so that the covered instruction is found there.
    vm->pc = vm->currentOffset;
    VMBreakpoint_DisarmAll();
    if (fires && Debug_IsConnected())
        Debug_WaitWhilePaused();
    if (fires)
        Profiler_SetPaused(false);
    // pc is read afresh after the wait, and an offset at or past the end has no word to run.
    if (vm->pc >= vm->codeSize)
        return sp;
    uint32_t word = WordAt(vm->codeBytes, vm->pc);
    if (word == VM_BREAKPOINT_WORD && s_originalWord)
        word = s_originalWord(vm->codeBytes + vm->pc);
    const uint8_t* operand = vm->codeBytes + vm->pc + 4;
    vm->pc += InstructionBytes(word);
    // Nothing is known under a lone trap word: it only stops.
    if (word == VM_BREAKPOINT_WORD) {
        VMBreakpoint_ArmAll();
        return sp;
    }
    // Dispatch goes by opcode rather than through the prepared table, so exactly one instruction
    // runs before the traps are armed again; a fused handler could run past the next one.
    sp = VM_Handlers[VM_Opcode(word)](word, sp, operand, vm);
    VMBreakpoint_ArmAll();  // unless re-arming is suspended
    return sp;
}

// ---- Stack, locals and frames ----

uint8_t* VM_EnsureStack(uint8_t* address, VMExec* vm, int32_t amount)
{
    // Does nothing while 1024 bytes are still free below address. Otherwise the block is replaced,
    // and any pointer into the old one that a caller holds is stale, apart from those adjusted
    // here.
    if (address - vm->stackBlock >= kStackRoom || amount <= 0)
        return address;
    const int32_t newSize = vm->stackSize + amount;
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(newSize), __FILE__, __LINE__, false));
    if (!block) {
        VM_Error(vm, "interpreter stack could not grow");
        return address;
    }
    // The stack grows down, so the old contents go to the top of the new block and distances from
    // the end do not change. Growing 32768 by 16384 gives 49152 bytes, and an address 500 bytes
    // into the old block ends up at 16884.
    std::memcpy(block + amount, vm->stackBlock, size_t(vm->stackSize));
    const ptrdiff_t delta = (block + amount) - vm->stackBlock;
    uint8_t* old = vm->stackBlock;
    vm->stackBlock = block;
    vm->stackSize = newSize;
    if (vm->frame)
        vm->frame = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(vm->frame) + delta);
    // Compared before vm->arguments changes. The global may point at another invocation's
    // arguments, and then it must not be shifted.
    const bool globalsHere = g_pScriptArguments == vm->arguments;
    if (vm->arguments)
        vm->arguments = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(vm->arguments) + delta);
    if (globalsHere)
        g_pScriptArguments = vm->arguments;
    ReleaseStackBlock(old);
    return address + delta;
}

ZRObjectBase* VM_CreateLocals(int32_t n)
{
    // Null means either that no slots were asked for or that the allocation failed.
    if (n <= 0)
        return nullptr;
    ZRObjectBase* locals = ZRObjectBase_New(n, VALUE_UNSET, OBJECT_KIND_STRUCT);
    if (!locals)
        return nullptr;
    locals->className = "Locals";
    locals->protoObject = nullptr;
    return locals;
}

uint8_t* VM_EnterScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* vm, ZRObjectBase* locals)
{
    // On entry sp points at argument 0, with later arguments at higher addresses. On success the
    // VMExec describes the callee, and the returned sp is its frame header, which is an empty
    // stack for it.
    if (!script) {
        VM_Error(vm, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    if (!code || !code->bytecode) {
        auto* args = reinterpret_cast<RValue*>(sp);
        for (int32_t i = 0; i < argc; ++i)
            args[i].FreeValue();
        // A script without bytecode acts as a call that returned undefined: the arguments give way
        // to one value. With 3 arguments sp rises by two slots; with none it drops by one to make
        // room.
        RValue undefined = RValue::Undefined();
        if (argc == 0)
            sp -= sizeof(RValue);
        else
            sp += (argc - 1) * sizeof(RValue);
        std::memcpy(sp, static_cast<const void*>(&undefined), sizeof(RValue));
        return sp;
    }
    if (g_ScriptTrace)
        g_OutputConsole.Output("script call = %s\n", code->name ? code->name : "");
    if (code->flags & CODE_FLAG_CONSTRUCTOR) {
        // The count is only read: a report that throws must not leave it lowered.
        if (g_PendingNewCount <= 0)
            Error_Report("calling a constructor directly - constructors should only be called using new");
    }
    // Must come before any pointer into the stack is taken, since the block may move.
    sp = VM_EnsureStack(sp, vm, kStackGrowth);
    const int32_t declared = code->argumentCount;
    if (argc < declared) {
        // With 1 argument passed and 3 declared, sp drops two slots, the argument moves down to
        // slot 0, and slots 1 and 2 become undefined. Extra arguments are kept and counted.
        const int32_t missing = declared - argc;
        std::memmove(sp - missing * sizeof(RValue), sp, size_t(argc) * sizeof(RValue));
        sp -= missing * sizeof(RValue);
        RValue undefined = RValue::Undefined();
        for (int32_t i = argc; i < declared; ++i)
            std::memcpy(sp + i * sizeof(RValue), static_cast<const void*>(&undefined), sizeof(RValue));
        argc = declared;
    }
    // The header sits directly below argument 0, so the arguments can be found again from the
    // header alone.
    auto* header = reinterpret_cast<VMFrameHeader*>(sp - sizeof(VMFrameHeader));
    std::memset(static_cast<void*>(header), 0, sizeof(VMFrameHeader));
    header->magic = VM_FRAME_MAGIC;
    header->callerPc = vm->pc;
    header->callerFrameWord = vm->frameWord;
    header->callerArgumentCount = g_ScriptArgumentCount;
    // Stored as distances from the stack's end because a later growth moves the block, which would
    // leave saved pointers dangling.
    header->callerHeaderFromEnd = vm->frame ? vm->FromEnd(vm->frame) : VM_NO_OFFSET;
    header->callerLocalsOwned = vm->localsOwned;
    header->callerArgumentsFromEnd = vm->FromEnd(vm->arguments);
    header->callerSelf = vm->self;
    header->callerOther = vm->other;
    header->callerCode = vm->code;
    header->callerBuffer = vm->buffer;
    header->callerLineTable = vm->lineTable;
    header->callerDebugKey = vm->debugKey;
    header->callerName = vm->name;
    header->callerLocals = vm->locals;
    header->reserved[1] = vm->self;

    VMBuffer* buffer = code->bytecode;
    // Has to run before handlers and indexTable are read from the buffer below.
    buffer->Prepare();
    vm->pc = code->callForm;
    vm->code = code;
    vm->buffer = buffer;
    vm->codeBytes = reinterpret_cast<const uint8_t*>(buffer->code);
    vm->codeSize = buffer->size;
    vm->lineTable = code->lineTable;
    vm->debugKey = code->debugText;
    vm->name = code->name;
    vm->frameWord = 0;
    vm->frame = header;
    vm->arguments = reinterpret_cast<RValue*>(sp);
    vm->argumentCount = argc;
    vm->handlers = buffer->handlers;
    vm->indexTable = buffer->indexTable;
    // The callee starts at callForm, which need not be 0, so the instruction number is looked up
    // anew to match it.
    if (vm->indexTable && vm->pc >= 0 && vm->pc / 4 < vm->codeSize / 4)
        vm->nextInstruction = vm->indexTable[vm->pc / 4];
    g_ScriptArgumentCount = argc;
    g_pScriptArguments = vm->arguments;
    CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
    // This flag leaves the code without a locals object, even when one was passed. Otherwise
    // localsOwned is 1 for locals handed in and 0 for those created here.
    if (code->flags & 0x4) {
        vm->locals = nullptr;
        vm->localsOwned = 1;
    } else if (locals) {
        vm->locals = locals;
        vm->localsOwned = 1;
    } else {
        vm->locals = VM_CreateLocals(code->localsCount);
        vm->localsOwned = 0;
    }
    ++vm->callDepth;
    if (Profiler_FrameActive)
        Profiler_Begin(1, code->index);
    return reinterpret_cast<uint8_t*>(header);
}

// ---- Invocations ----

bool VM_ExecCode(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals, int32_t argc,
                 RValue* args)
{
    // Runs code to its end in a new invocation. False means it could not start, and result is
    // untouched; true is also returned when a script exception is still pending for an outer
    // invocation. C++ exceptions pass through after the cleanup.
    if (!code || !code->bytecode || !code->bytecode->code) {
        Error_Report("VM_ExecCode: no bytecode for %s", code && code->name ? code->name : "<unnamed code>");
        return false;
    }
    {
        const uintptr_t low = NativeStackLow();
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        // With less than 256 KiB of native stack left, the run ends here, while there is still
        // room to report it. An unknown low address (0) skips the test.
        if (low && here > low && here - low < kNativeStackMargin)
            StackOverflow(code->name);
        // Only the first entry stores its thread's address; later threads do not replace it.
        if (low && s_mainStackLow.load(std::memory_order_relaxed) == 0)
            s_mainStackLow.store(low, std::memory_order_relaxed);
    }
    if (g_ScriptTrace)
        g_OutputConsole.Output("script = %s\n", code->name ? code->name : "");
    if (g_VMTrace)
        Debug_DisassembleCode(code->name, code->bytecode, &g_OutputConsole);

    VMExec vm{};
    vm.stackBlock = static_cast<uint8_t*>(MemoryManager_InterpreterPool().Alloc(false));
    if (!vm.stackBlock)
        return false;
    vm.stackSize = kStackBlockBytes;
    if (argc < 0)
        argc = 0;
    const int32_t slots = code->argumentCount > argc ? code->argumentCount : argc;
    // From the end downward come one spare value, the argument slots, then the frame header. Slots
    // cover the larger of the declared and the passed count.
    uint8_t* argumentsAt = vm.StackEnd() - sizeof(RValue) - int64_t(slots) * sizeof(RValue);
    if (argumentsAt - sizeof(VMFrameHeader) - vm.stackBlock < kStackRoom) {
        const int32_t need = slots * int32_t(sizeof(RValue)) + int32_t(sizeof(VMFrameHeader)) - kStackBlockBytes + 2 * kStackRoom;
        // Rounds the shortfall up to whole growth steps: a need of 20000 bytes gives two steps,
        // 32768. Nothing is on the stack yet, so the block is swapped without copying.
        const int32_t grow = (need + kStackGrowth - 1) / kStackGrowth * kStackGrowth;
        auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(kStackBlockBytes + grow), __FILE__, __LINE__, false));
        if (!block) {
            ReleaseStackBlock(vm.stackBlock);
            return false;
        }
        ReleaseStackBlock(vm.stackBlock);
        vm.stackBlock = block;
        vm.stackSize = kStackBlockBytes + grow;
        argumentsAt = vm.StackEnd() - sizeof(RValue) - int64_t(slots) * sizeof(RValue);
    }
    auto* arguments = reinterpret_cast<RValue*>(argumentsAt);
    for (int32_t i = 0; i < slots; ++i) {
        // The frame gets copies of its own, because finish frees the slots. Slots not passed, or
        // all of them when args is null, become undefined.
        if (i < argc && args)
            arguments[i].InitCopy(args[i]);
        else {
            const RValue undefined = RValue::Undefined();
            std::memcpy(static_cast<void*>(&arguments[i]), &undefined, sizeof(RValue));
        }
    }

    RValue* const savedArguments = g_pScriptArguments;
    const int32_t savedCount = g_ScriptArgumentCount;
    g_pScriptArguments = arguments;
    g_ScriptArgumentCount = slots;
    CurrentArrayOwner = reinterpret_cast<uint64_t>(self);

    auto* header = reinterpret_cast<VMFrameHeader*>(argumentsAt - sizeof(VMFrameHeader));
    std::memset(static_cast<void*>(header), 0, sizeof(VMFrameHeader));
    header->magic = VM_FRAME_MAGIC;
    // No caller offset, together with the null callerBuffer left by the clearing, marks the base
    // frame; the unwinding loops below stop there.
    header->callerHeaderFromEnd = VM_NO_OFFSET;
    header->callerArgumentCount = slots;

    VMBuffer* buffer = code->bytecode;
    vm.pc = code->callForm;
    vm.code = code;
    vm.buffer = buffer;
    vm.codeBytes = reinterpret_cast<const uint8_t*>(buffer->code);
    vm.codeSize = buffer->size;
    vm.name = code->name;
    vm.lineTable = code->lineTable;
    vm.debugKey = code->debugText;
    vm.self = self;
    vm.other = other;
    vm.frame = header;
    vm.arguments = arguments;
    vm.argumentCount = slots;

    // Taken before the run, so that the outermost invocation can forget the element references
    // made since. Inner invocations leave them alone, as code further out is still running.
    const VMElementState elementsAtEntry = VM_ElementState();
    vm.outer = g_pVMExec;
    if (g_pVMExec)
        g_pVMExec->inner = &vm;
    g_pVMExec = &vm;

    buffer->Prepare();
    vm.handlers = buffer->handlers;
    vm.indexTable = buffer->indexTable;
    if (locals) {
        vm.locals = locals;
        vm.localsOwned = 1;
    } else {
        vm.locals = VM_CreateLocals(code->localsCount);
        vm.localsOwned = 0;
    }
    // Remembered separately because vm.locals can change during the run; only the object created
    // here is destroyed, and only if it is in place again at the end.
    ZRObjectBase* const created = vm.localsOwned ? nullptr : vm.locals;

    // The single way out once the invocation is linked. Result and leftover values are handled
    // first, while the frame and block still exist, and the block is released after the last read
    // from it.
    auto finish = [&](uint8_t* sp, bool copy) {
        if (copy) {
            CopyResult(&vm, sp, result);
            ReleaseLeftValues(&vm, sp);
        }
        VM_FreeWithLists(&vm);
        g_pVMExec = vm.outer;
        if (vm.outer)
            vm.outer->inner = nullptr;
        else
            VM_ForgetElementRefs(elementsAtEntry);
        g_pScriptArguments = savedArguments;
        g_ScriptArgumentCount = savedCount;
        // Arguments still in the base frame go with the block.
        auto* base = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(vm.frame) + sizeof(VMFrameHeader));
        // At depth 0 vm.frame is the base frame, and the slots are found from it because growth
        // may have moved the block since arguments was set.
        if (vm.callDepth == 0)
            for (int32_t i = 0; i < slots; ++i)
                base[i].FreeValue();
        ReleaseStackBlock(vm.stackBlock);
        if (created && vm.locals == created)
            VM_DestroyLocals(created);
    };

    uint8_t* sp = reinterpret_cast<uint8_t*>(header);
    if (!buffer->handlers) {
        finish(sp, false);
        return false;
    }
    try {
        // The connection is tested once, at entry: an invocation already in the fast loop stays in
        // it when a debugger connects, and later ones take the debug loop.
        sp = Debug_IsConnected() ? RunLoop<true>(&vm, sp) : RunLoop<false>(&vm, sp);
    } catch (...) {
        // Frames above the base are left as they stand; their locals go with them.
        while (vm.callDepth > 0 && vm.frame && vm.frame->callerBuffer)
            VM_PopFrame(&vm);
        finish(sp, false);
        throw;
    }
    // Script frames can still be open here, for instance when an exception is on its way to an
    // outer invocation; they are popped so that finish sees the base frame.
    while (vm.callDepth > 0 && vm.frame && vm.frame->callerBuffer)
        sp = VM_PopFrame(&vm);
    finish(sp, !g_ScriptException.pending);
    return true;
}

uint8_t* VM_ExecLoop(VMExec* vm, RValue* result, bool freeLocals)
{
    // Uses the debug loop in every case, so it needs no prepared handler table. vm->frame must
    // already be set up. Linking g_pVMExec, releasing the stack block and restoring the argument
    // pointer stay with the caller.
    uint8_t* sp = RunLoop<true>(vm, reinterpret_cast<uint8_t*>(vm->frame));
    CopyResult(vm, sp, result);
    if (freeLocals && vm->localsOwned && vm->locals) {
        VM_DestroyLocals(vm->locals);
        vm->locals = nullptr;
    }
    return sp;
}

void VM_StackOverflowFault(const void* address)
{
    // Only what a signal handler may do: a load, a compare, write(2), _exit.
    const uintptr_t low = s_mainStackLow.load(std::memory_order_relaxed);
    const auto at = reinterpret_cast<uintptr_t>(address);
    // Counts as an overflow only from 1 MiB below the stack's low address to 256 KiB above it, and
    // only while bytecode runs. Adding the reach to the address, rather than subtracting it from
    // low, avoids wrapping below zero. Any other fault just returns.
    if (!g_pVMExec || !low || at >= low + kNativeStackMargin || at + kGuardReach < low)
        return;
    static const char kLine[] = "Stack Overflow detected!!! exiting...\n";
    (void)!write(1, kLine, sizeof kLine - 1);
    _exit(1);
}

// The pointer is borrowed from the exception and lasts only as long as it does.
const RValue* Exception_AsValue(const ZRQFLException* exception) { return exception ? &exception->value : nullptr; }

void VM_Shutdown() {}

void VM_Free(void* block) { MemoryManager_Free(block); }
