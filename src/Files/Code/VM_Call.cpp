// The call, return and branch instructions (opcodes 22-25, 28, 29).
//
// A finished call leaves one 16-byte value where its last argument was (one
// slot below the stack pointer when it had none). Built-ins and extension
// functions run at once; scripts push a frame in the same invocation and
// their `ret` or `exit` writes the result there.
//
// Where a call through a value cannot be made and the report returns (or bad
// references are ignored), the instruction still drops its callee, target
// and arguments and leaves undefined: the code after it relies on the
// stack's shape.
#include "Files/Code/VM_Call.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/VM_Decide.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_With.h"
#include "Files/Debug/Debug_Main.h"

#include <cstring>

// Each handler takes the operand stack pointer and answers the new one; the stack grows towards
// lower addresses, so the first argument lies at the pointer and the last one highest. Calls are
// decoded in DoCall or the two fast entries, pass through AlignedCall, and end either in
// StoreCallResult or with a frame pushed by VM_EnterScript, which DoRet and DoExit later pop.
// Branches move pc and nextInstruction together and share one counter that drives the message
// pump. A call can run other code, so built-in and extension calls set g_pVMExec back to their own
// invocation afterwards, and several paths test the pending exception before they touch the stack
// again.
bool g_VMStopRequested = false;

namespace {

// Call ids share one number space: below 100000 they are built-ins, from 500000 extension
// functions, and scripts lie between. Id 100003 is script index 3 and id 500002 is extension index
// 2. The last id before the extensions is set aside to mean that the first argument holds the real
// id.
constexpr int32_t kScriptBase = 100000;
constexpr int32_t kCallByValue = 499999;
constexpr int32_t kExtensionBase = 500000;
constexpr int32_t kSlot = int32_t(sizeof(RValue));
// A script reference: a ref value whose high 32 bits are this.
constexpr uint32_t kScriptRefTag = 0x1000005u;

VMMessagePump s_pump = nullptr;
// Counts conditional branches whether taken or not, so a loop whose tests fall through still
// reaches the pump. Wrapping at 2^32 does not disturb the 4096 rhythm, since 4096 divides it.
uint32_t s_branchCount = 0;

inline int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline RValue* Slot(uint8_t* p) { return reinterpret_cast<RValue*>(p); }

// Routines and script frames take the arguments in place as values, which
// must lie on 8 bytes; the operand stack packs 4-byte items, so an odd number
// of them beneath puts the block off it. Such a block is moved down by 4
// for the call, and the result (or, for a script frame, its return) put back
// where the caller's stack expects it.
template <typename Call>
inline uint8_t* AlignedCall(uint8_t* sp, int32_t slots, VMExec* vm, Call&& call)
{
    // With no slots there are no arguments to read in place, so the block needs no move even when
    // sp is off by 4.
    if (__builtin_expect((reinterpret_cast<uintptr_t>(sp) & 7) == 0 || slots <= 0, 1))
        return call(sp);
    // With sp at 0x1004 and two slots, 32 bytes move to 0x1000; the result is then stored at
    // 0x1010 and moved up to 0x1014, where the unmoved block would have had it. The regions
    // overlap, hence memmove, and the 4 bytes below sp are overwritten.
    std::memmove(sp - 4, sp, size_t(slots) * kSlot);
    // Depth and frame are noted before the call because the returned pointer cannot tell a
    // finished call from a script that has just been entered. In the second case there is no
    // result to move yet.
    const int32_t depth = vm->callDepth;
    const VMFrameHeader* const before = vm->frame;
    uint8_t* out = call(sp - 4);
    // With an exception pending, the pointer goes back as the callee gave it, with neither a
    // result moved nor a frame marked.
    if (g_ScriptException.pending)
        return out;
    if (vm->callDepth > depth && vm->frame != before) {
        vm->frame->realignedBy = 4;
        return out;
    }
    std::memmove(out + 4, out, kSlot);
    return out + 4;
}

// Releases n values at p, sets them undefined and stores result in the last
// (one slot below p for none); answers the new stack pointer.
uint8_t* StoreCallResult(uint8_t* p, int32_t n, RValue& result, bool clear)
{
    // The arguments are released before the result is written, because the result goes into the
    // last argument's slot and would otherwise be freed with it. Without clear, FreeValue runs for
    // four kinds alone and the slots end up unset rather than undefined.
    for (int32_t i = 0; i < n; ++i) {
        RValue* v = Slot(p + i * kSlot);
        if (clear) {
            v->FreeValue();
            *v = RValue::Undefined();
        } else {
            const uint32_t kind = v->Kind();
            if (kind == VALUE_STRING || kind == VALUE_ARRAY || kind == VALUE_PTR || kind == VALUE_VEC3)
                v->FreeValue();
            v->MakeUnset();
        }
    }
    // For n = 3 the result lands at p + 32, so the call shrinks the stack by two slots. For n = 0
    // it lands at p - 16, which pushes one value.
    uint8_t* out = n > 0 ? p + (n - 1) * kSlot : p - kSlot;
    std::memcpy(out, static_cast<const void*>(&result), sizeof(RValue));
    result.MakeUnset();  // the slot holds the reference now
    return out;
}

uint8_t* CallBuiltin(int32_t id, int32_t n, uint8_t* sp, VMExec* vm, bool fast)
{
    const BuiltinFunction* record = Code_FunctionGetBuiltin(id);
    RValue result = RValue::Undefined();
    if (!record || !record->routine) {
        // The load-time check names only known built-ins; an unset row answers undefined.
        return StoreCallResult(sp, n, result, true);
    }
    {
        // The scopes sit in an inner block so that profiling, the current function and the trace
        // entry end before the arguments are released.
        ProfilerScope profile(PROFILER_CATEGORY_BUILTIN, id);
        CurrentFunctionScope current(record);
        StackTraceScope trace(record->name, -1);
        if (fast) {
            ContextStackScope context(nullptr);
            record->routine(result, vm->self, vm->other, n, Slot(sp));
        } else {
            record->routine(result, vm->self, vm->other, n, Slot(sp));
        }
        g_pVMExec = vm;
    }
    // The arguments stay on the stack unreleased and no result is stored when the routine has
    // thrown.
    if (g_ScriptException.pending)
        return sp;
    return StoreCallResult(sp, n, result, !fast);
}

uint8_t* CallExtension(int32_t id, int32_t n, uint8_t* sp, VMExec* vm)
{
    RValue result = RValue::Undefined();
    Extension_CallFunction(vm->self, vm->other, id - kExtensionBase, n, Slot(sp), &result);
    g_pVMExec = vm;
    return StoreCallResult(sp, n, result, true);
}

// An id taken from a value may be below the script range; it then gives a null script, which is
// handed on to VM_EnterScript.
inline CScript* ScriptOfId(int32_t id) { return id >= kScriptBase ? Script_GetByIndex(id - kScriptBase) : nullptr; }

uint8_t* CallScript(int32_t id, int32_t n, uint8_t* sp, VMExec* vm)
{
    // With n = 3 and 100007 as the first value, script 7 is entered with the two arguments from sp
    // + 16. With n = 1 no arguments remain, and the result goes one slot below the new sp, which
    // is the slot that held the id.
    if (id == kCallByValue) {
        if (n <= 0)
            return VM_EnterScript(nullptr, 0, sp, vm, nullptr);
        RValue* first = Slot(sp);
        // The id has to be read before the slot is released.
        id = Arg_GetInt32(first, 0);
        first->FreeValue();
        *first = RValue::Undefined();
        sp += kSlot;
        --n;
    }
    return VM_EnterScript(ScriptOfId(id), n, sp, vm, nullptr);
}

// ---- Calls through a value ----

bool KnownFunction(int32_t id)
{
    // Ids from the built-in count up to 99999 belong to no range, and negative ids fail as well,
    // so both fall through to false.
    if (id >= 0 && id < Code_FunctionBuiltinCount())
        return true;
    if (id >= kExtensionBase)
        return Code_ExtensionFunctionExists(id - kExtensionBase);
    return id >= kScriptBase && Script_Exists(id);
}

// The instance a target value designates for self or other; fallback when
// it names none (ref: the first instance of its index).
CInstance* TargetInstance(const RValue& target, CInstance* currentSelf, bool* matched)
{
    *matched = true;
    // matched says merely that the kind can name a target. An object that is no instance, or a ref
    // without instances, still matches and gives null, and the callers choose their own
    // substitute. Any number stands for currentSelf, whatever its value.
    switch (target.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
        return currentSelf;
    case VALUE_PTR:
    case VALUE_OBJECT:
        return Code_ObjectAsInstance(target.obj);
    case VALUE_REF: {
        CInstance* found = Instance_IterateFirst(target.v32, currentSelf, nullptr);
        return found;
    }
    default:
        *matched = false;
        return nullptr;
    }
}

// Drops the callee, target and argument slots and leaves undefined.
uint8_t* DropCall(uint8_t* sp, int32_t n)
{
    // With no arguments the undefined value lands in the target's slot at sp + 16, so callee and
    // target together are replaced by one value, as after a call that succeeded.
    RValue undefined = RValue::Undefined();
    for (int32_t i = 0; i < 2; ++i) {
        Slot(sp + i * kSlot)->FreeValue();
        Slot(sp + i * kSlot)->MakeUnset();
    }
    return StoreCallResult(sp + 2 * kSlot, n, undefined, true) ;
}

// Turns the callee into a method object, then takes one of two ways. A script method gets its
// locals, self and other here and leaves a pushed frame behind; a built-in or extension method
// runs to its end and stores its result. The stack holds the callee at sp, the target at sp + 16
// and the arguments from sp + 32.
uint8_t* CallValue(int32_t n, uint8_t* sp, VMExec* vm)
{
    RValue* callee = Slot(sp);
    RValue* target = Slot(sp + kSlot);
    uint8_t* args = sp + 2 * kSlot;
    bool givenAsNumber = false;
    RValue made;  // a method made from a number
    const uint32_t kind = callee->Kind();
    const bool scriptRef = kind == VALUE_REF && (uint64_t(callee->v64) >> 32) == kScriptRefTag;
    if (scriptRef || kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
        // A script reference carries its id in the low half: 0x01000005000186A3 has the tag above
        // and 0x186A3, which is 100003, below. Other kinds are converted as numbers.
        const int32_t id = scriptRef ? callee->v32 : Value_ToInt32(callee);
        if (!KnownFunction(id)) {
            // Dropped first: a report that throws leaves the stack to nobody.
            uint8_t* out = DropCall(sp, n);
            Error_Report("attempting to call invalid function with script index %d", id);
            return out;
        }
        RValue methodArgs[2] = {RValue::Undefined(), RValue::Real(id)};
        F_method(made, nullptr, nullptr, 2, methodArgs);
        givenAsNumber = true;
    }
    const RValue& value = givenAsNumber ? made : *callee;
    CScriptRef* method = value.Kind() == VALUE_OBJECT && value.obj && value.obj->objectKind == OBJECT_KIND_METHOD
                             ? static_cast<CScriptRef*>(value.obj)
                             : nullptr;
    if (!method) {
        if (g_VMBadRefsIgnore)
            return DropCall(sp, n);
        // Read before DropCall, because value may refer to the callee's own slot, which DropCall
        // wipes.
        const bool unset = value.kind == VALUE_UNSET;
        uint8_t* out = DropCall(sp, n);
        if (unset)
            JS_ThrowReferenceError("Invalid callv target");
        else
            Error_Report("Invalid callv target #2");
        return out;
    }
    // The option counts as on while bit 32 is clear. A callee given as a number never uses it, so
    // such calls take other from the caller's other in the script branch below.
    const bool optionOn = (g_GameOptionFlags & (uint64_t(1) << 32)) == 0 && !givenAsNumber;
    ZRObjectBase* bound = method->boundSelf.Kind() == VALUE_OBJECT ? method->boundSelf.obj : nullptr;
    CInstance* self = vm->self;
    CInstance* other = vm->other;

    if (method->script) {
        auto* script = static_cast<CScript*>(method->script);
        CCode* code = script->GetCode();
        ZRObjectBase* locals = nullptr;
        if (code && !(code->flags & 0x4)) {
            // The locals are made here instead of being left to VM_EnterScript so that the
            // captured scope can be linked behind them before the script runs.
            locals = VM_CreateLocals(code->localsCount);
            if (locals && method->capturedScope.Kind() == VALUE_OBJECT)
                locals->poolPrev = method->capturedScope.obj;
        }
        bool matched = false;
        // A bound method keeps its bound self, and the target can change other alone, and that
        // just with the option on. An unbound method takes self from the target.
        if (bound) {
            self = Code_ObjectAsInstance(bound);
            other = vm->other;
            if (optionOn) {
                CInstance* chosen = TargetInstance(*target, vm->self, &matched);
                if (matched)
                    other = chosen ? chosen : vm->self;
            }
        } else {
            other = optionOn ? vm->self : vm->other;
            CInstance* chosen = TargetInstance(*target, vm->self, &matched);
            // A ref without instances falls back to the caller's self, while an object that is no
            // instance, or a target of another kind, gives a null self.
            self = matched ? (chosen ? chosen : (target->Kind() == VALUE_REF ? vm->self : nullptr)) : nullptr;
        }
        // The callee and target slots go; the arguments stay where they are.
        callee->FreeValue();
        callee->MakeUnset();
        target->FreeValue();
        target->MakeUnset();
        const int32_t length = Method_DeclaredLength(method);
        // Missing arguments are filled with undefined. With 4 declared and 2 given, the block
        // moves down 32 bytes, exactly over the callee and target slots, and n becomes 4. The end
        // of the block stays put, so the last argument's slot, where the result belongs, keeps its
        // address.
        if (length > n && length <= 0xFFFF) {
            const int32_t missing = length - n;
            // Growing may move the stack, so the position is kept as a distance from its end and
            // args is worked out again. The callee and target pointers must not be used after
            // this.
            const int32_t fromEnd = vm->FromEnd(args);
            if (args - vm->stackBlock < int64_t(missing) * kSlot + 4096) {
                // Room is kept for the padding plus 4096 bytes, and growth is rounded up to whole
                // 16384-byte steps: 2 missing arguments need 4128 bytes and so ask for 16384.
                const int32_t grow = (missing * kSlot + 4096 + 16383) / 16384 * 16384;
                VM_EnsureStack(vm->stackBlock, vm, grow);
                args = vm->AtFromEnd(fromEnd);
            }
            std::memmove(args - missing * kSlot, args, size_t(n) * kSlot);
            args -= missing * kSlot;
            for (int32_t i = n; i < length; ++i)
                *Slot(args + i * kSlot) = RValue::Undefined();
            n = length;
        }
        const int32_t depth = vm->callDepth;
        uint8_t* out = VM_EnterScript(script, n, args, vm, locals);
        // Self and other are replaced after the frame is pushed, so VM_EnterScript still sees the
        // caller's, and a call that pushed no frame leaves them alone.
        if (vm->callDepth > depth) {
            if (locals && code && !(code->flags & CODE_FLAG_KEEPS_LOCALS))
                vm->localsOwned = 0;
            vm->self = self;
            vm->other = other;
            CurrentArrayOwner = reinterpret_cast<uint64_t>(self);
        } else if (locals && vm->locals != locals) {
            // No frame was pushed and vm does not use these locals, so they are destroyed here.
            locals->Destroy(false);
        }
        made.FreeValue();
        return out;
    }

    if (!method->builtinRoutine && method->extensionFunction < 0) {
        made.FreeValue();
        uint8_t* out = DropCall(sp, n);
        Error_Report("Invalid callv target #1");
        return out;
    }
    // A bound self wins and the target is then ignored. In this branch a numeric target keeps the
    // caller's self, and a kind outside the switch leaves both self and other unchanged.
    if (bound) {
        other = vm->self;
        self = Code_ObjectAsInstance(bound);
    } else {
        switch (target->Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64: other = vm->self; break;
        case VALUE_PTR:
        case VALUE_OBJECT:
            other = vm->self;
            self = Code_ObjectAsInstance(target->obj);
            break;
        case VALUE_REF:
            other = vm->self;
            // Unlike the script branch, a ref without instances is reported here and does not fall
            // back to the caller's self.
            self = Instance_IterateFirst(target->v32, vm->self, vm->other);
            if (!self)
                Error_Report("Unable to get object for index %d\n", target->v32);
            break;
        default: break;
        }
    }
    RValue result = RValue::Undefined();
    {
        ContextStackScope context(nullptr);
        // The method stores its extension index already counted from zero, so no base is
        // subtracted as in CallExtension.
        if (method->extensionFunction >= 0)
            Extension_CallFunction(self, other, method->extensionFunction, n, Slot(args), &result);
        else
            method->builtinRoutine(result, self, other, n, Slot(args));
    }
    g_pVMExec = vm;
    made.FreeValue();
    if (g_ScriptException.pending)
        return args;
    // The callee's slot is released after the routine has returned, so its reference to the method
    // lasts through the call.
    callee->FreeValue();
    callee->MakeUnset();
    target->FreeValue();
    target->MakeUnset();
    return StoreCallResult(args, n, result, true);
}

inline void Branch(uint32_t word, VMExec* vm)
{
    if ((++s_branchCount & 4095u) == 0 && s_pump)
        s_pump();
    // The low 23 bits are a signed distance in 4-byte words, counted from the branch instruction
    // itself. 0x7FFFFE becomes -2, which goes 8 bytes back.
    int32_t delta = static_cast<int32_t>(word & 0x7FFFFF);
    if (delta & 0x400000)
        delta -= 0x800000;
    // A stop request acts on jumps that do not go forward. A loop needs such a jump to repeat, so
    // it is caught there, while straight-line code runs on.
    if (delta <= 0 && g_VMStopRequested) {
        vm->pc = vm->codeSize;
        return;
    }
    vm->pc = vm->currentOffset + 4 * delta;
    // The table is indexed by byte offset / 4. An offset equal to codeSize is allowed, so the
    // table needs one entry past the last code word.
    if (vm->indexTable && vm->pc >= 0 && vm->pc <= vm->codeSize)
        vm->nextInstruction = vm->indexTable[vm->pc / 4];
}

// Ends the invocation's base code: the top value stays as its result.
inline uint8_t* EndBase(uint8_t* sp, VMExec* vm)
{
    vm->pc = vm->codeSize;
    vm->nextInstruction = vm->indexTable ? vm->indexTable[vm->codeSize / 4] : 0;
    return sp;
}

}  // namespace

// Answers the previous pump so that a caller can put it back; null turns pumping off.
VMMessagePump VM_SetMessagePump(VMMessagePump pump)
{
    VMMessagePump old = s_pump;
    s_pump = pump;
    return old;
}

uint32_t VM_BranchCount() { return s_branchCount; }

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const int32_t n = VM_Immediate(word) > 0 ? VM_Immediate(word) : 0;
    // Callee and target lie below the arguments and are values too, so n + 2 slots have to move
    // together.
    if (VM_TypeA(word) == VM_TYPE_VARIABLE)
        return AlignedCall(sp, n + 2, vm, [&](uint8_t* at) { return CallValue(n, at, vm); });
    if (VM_TypeA(word) != VM_TYPE_INT || !VM_Extended(word)) {
        VM_Error(vm, "DoCall :: Execution Engine type error");
        return sp;
    }
    const int32_t id = ReadI32(operand);
    return AlignedCall(sp, n, vm, [&](uint8_t* at) {
        if (id < kScriptBase)
            return CallBuiltin(id, n, at, vm, false);
        if (id >= kExtensionBase)
            return CallExtension(id, n, at, vm);
        return CallScript(id, n, at, vm);
    });
}

// Skips DoCall's checks of the type and id range, so the word must already be known to be an
// integer call of a built-in.
uint8_t* VM_CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const int32_t n = VM_Immediate(word) > 0 ? VM_Immediate(word) : 0;
    return AlignedCall(sp, n, vm, [&](uint8_t* at) { return CallBuiltin(ReadI32(operand), n, at, vm, true); });
}

// The operand must name a script directly. The id for a call by value is not handled here: 499999
// would be looked up as script index 399999.
uint8_t* VM_CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const int32_t n = VM_Immediate(word) > 0 ? VM_Immediate(word) : 0;
    return AlignedCall(sp, n, vm,
                       [&](uint8_t* at) { return VM_EnterScript(ScriptOfId(ReadI32(operand)), n, at, vm, nullptr); });
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    if (vm->callDepth <= 0)
        return EndBase(sp, vm);
    uint8_t value[16];
    int32_t bytes = 0;
    // Sets how many raw bytes the return type takes on the stack. Type 15 reads nothing from sp:
    // it prepares an undefined value, and the negative size marks it as a whole one.
    switch ((word >> 16) & 0xFF) {
    case 0: case 3: case 6: bytes = 8; break;
    case 1: case 2: case 4: bytes = 4; break;
    case 5: bytes = 16; break;
    case 15: {
        const RValue undefined = RValue::Undefined();
        std::memcpy(value, static_cast<const void*>(&undefined), 16);
        bytes = -16;
        break;
    }
    default: bytes = 0; break;
    }
    // The value is copied out before the frame is popped, because its place on the stack belongs
    // to the frame being left.
    if (bytes > 0)
        std::memcpy(value, sp, size_t(bytes));
    uint8_t* above = VM_PopFrame(vm);
    uint8_t* out = above - kSlot;
    VM_FreeWithListsBelow(vm, out);
    // The slot is always a whole value: a raw return lies in an undefined one.
    const RValue undefined = RValue::Undefined();
    std::memcpy(out, static_cast<const void*>(&undefined), 16);
    // A 4-byte return replaces the first 4 bytes of the slot, and the other 12 stay those of
    // undefined.
    if (bytes != 0)
        std::memcpy(out, value, size_t(bytes < 0 ? -bytes : bytes));
    return out;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    if (vm->callDepth <= 0)
        return EndBase(sp, vm);
    // Uses the same result slot as DoRet, one below the pointer that VM_PopFrame answers, so the
    // caller finds its stack in the same shape either way.
    uint8_t* out = VM_PopFrame(vm) - kSlot;
    VM_FreeWithListsBelow(vm, out);
    const RValue undefined = RValue::Undefined();
    std::memcpy(out, static_cast<const void*>(&undefined), 16);
    return out;
}

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    Branch(word, vm);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    // The condition is a 4-byte integer, popped whether or not the branch is taken.
    const int32_t v = ReadI32(sp);
    if (v != 0) {
        Branch(word, vm);
    } else if ((++s_branchCount & 4095u) == 0 && s_pump) {
        s_pump();
    }
    return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    const int32_t v = ReadI32(sp);
    if (v == 0) {
        Branch(word, vm);
    } else if ((++s_branchCount & 4095u) == 0 && s_pump) {
        s_pump();
    }
    return sp + 4;
}

// Runs four instructions as one when a local is compared with an integer constant and the outcome
// is branched on. The pushes and pops would cancel out, so sp comes back unchanged.
uint8_t* VM_LocalCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    // push.l X (8 bytes), an int push, set.i.v, bf or bt.
    const uint8_t* at = operand + 4;
    int32_t right = 0;
    const int32_t pushBytes = VM_IntPushAt(at, &right);
    uint32_t set = 0, branch = 0;
    if (pushBytes) {
        std::memcpy(&set, at + pushBytes, 4);
        std::memcpy(&branch, at + pushBytes + 4, 4);
    }
    const RValue* slot = vm->locals ? vm->locals->FindSlot(ReadI32(operand) & 0x7FFFFFF) : nullptr;
    // If any part of the pattern fails, or the local is not a real, the plain push runs alone.
    // Nothing in vm has been changed by then, so the following instructions run one by one as
    // usual.
    if (__builtin_expect(!pushBytes || !VM_IsSetIntValueWord(set) || !VM_IsCondBranchWord(branch) || !slot ||
                             slot->kind != VALUE_REAL,
                         0))
        return DoPushLocal(word, sp, operand, vm);
    const int32_t kind = static_cast<int32_t>((set >> 8) & 0xF);
    const bool holds = VM_DecideWithNaN(kind, slot->real, double(right), MathEpsilon, false);
    // currentOffset must point at the branch word before Branch runs, since the distance counts
    // from there. With a 4-byte integer push the branch lies 16 bytes after the first instruction,
    // and pc becomes 20 bytes after it.
    vm->currentOffset += 8 + pushBytes + 4;
    vm->pc = vm->currentOffset + 4;
    vm->nextInstruction += 3;
    // Opcode 23 branches on true, so it is taken when the comparison holds; the other conditional
    // branch is taken when it does not.
    if (holds == (VM_Opcode(branch) == 23))
        Branch(branch, vm);
    else if ((++s_branchCount & 4095u) == 0 && s_pump)
        s_pump();
    return sp;
}
