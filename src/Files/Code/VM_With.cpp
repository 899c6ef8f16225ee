/*
 * Runs a bytecode with-block. The pushing instruction works out which instances the body visits,
 * switches self and other, and leaves a frame on the operand stack; the popping one reads that
 * frame to move to the next instance or restore the saved pair. One or two instances need only the
 * frame, three or more a heap block walked by a cursor. Such blocks are also recorded in s_open,
 * shared by all invocations, so they can be freed when the stack unwinds past the frame. Freeing a
 * block must drop its record too, or it would be freed twice.
 */
#include "Files/Code/VM_With.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

// One read of the top entry tells the frames apart: all ones is a list, 0 an inline frame with
// nothing left, anything else the instance still to visit.
constexpr uint64_t kListMarker = ~uint64_t(0);
constexpr uint32_t kEndForm = 0xF0;

VMWithCollector s_collector = nullptr;

struct OpenList {
    VMExec* vm;
    int32_t frameFromEnd;  // the marker entry's offset from the stack's end
    CInstance** block;
};
std::vector<OpenList> s_open;

inline uint64_t Read64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Write64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline CInstance* AsInstance(uint64_t v) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(v)); }
inline uint64_t Bits(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Drops the record only; the caller still frees the block.
void Forget(CInstance** block)
{
    for (size_t i = 0; i < s_open.size(); ++i)
        if (s_open[i].block == block) {
            s_open.erase(s_open.begin() + ptrdiff_t(i));
            return;
        }
}

inline void Skip(uint32_t word, VMExec* vm)
{
    // The distance is a signed 23-bit count of words from this instruction: 0x7FFFFF has bit 22
    // set, so it becomes 8388607 - 8388608 = -1, and pc lands 4 bytes before it.
    int32_t delta = static_cast<int32_t>(word & 0x7FFFFF);
    if (delta & 0x400000)
        delta -= 0x800000;
    vm->pc = vm->currentOffset + 4 * delta;
    // A branch to the very end is allowed, so the index table needs an entry for codeSize / 4 as
    // well.
    if (vm->indexTable && vm->pc >= 0 && vm->pc <= vm->codeSize)
        vm->nextInstruction = vm->indexTable[vm->pc / 4];
}

// An inline frame: saved self and other, the terminator and, with two
// instances, the one still to visit.
inline uint8_t* PushInline(uint8_t* sp, CInstance* savedSelf, CInstance* savedOther, CInstance* pending)
{
    sp -= 24;
    Write64(sp + 16, Bits(savedSelf));
    Write64(sp + 8, Bits(savedOther));
    Write64(sp, 0);
    // The pending instance goes above the 0, so the first popenv takes it and the second finds the
    // 0 and ends.
    if (pending) {
        sp -= 8;
        Write64(sp, Bits(pending));
    }
    return sp;
}

uint8_t* Collected(uint32_t word, uint8_t* sp, VMExec* vm, int32_t target, CInstance* savedSelf, CInstance* savedOther)
{
    VMWithSet set;
    if (s_collector)
        s_collector(target, &set);
    // Nothing to visit: self and other stay, but a frame is still pushed, because the popenv the
    // branch leads to will pop one.
    if (set.count <= 0 || !set.last) {
        MemoryManager_Free(set.list);
        Skip(word, vm);
        return PushInline(sp, savedSelf, savedOther, nullptr);
    }
    vm->other = savedSelf;
    if (set.count == 1) {
        MemoryManager_Free(set.list);
        vm->self = set.last;
        return PushInline(sp, savedSelf, savedOther, nullptr);
    }
    // With A and B collected the list is {null, A} and last is B: A runs now and B waits in the
    // frame, so a pair runs in collection order.
    if (set.count == 2) {
        CInstance* first = set.list ? set.list[1] : nullptr;
        MemoryManager_Free(set.list);
        vm->self = first ? first : set.last;
        return PushInline(sp, savedSelf, savedOther, first ? set.last : nullptr);
    }
    // The last collected runs first; the cursor then walks back to entry 0.
    sp -= 40;
    // With A, B and C the block is {null, A, B}: C runs now, then B, then A, and the null at entry
    // 0 ends the loop.
    Write64(sp + 32, Bits(savedSelf));
    Write64(sp + 24, Bits(savedOther));
    Write64(sp + 16, Bits(set.list));
    Write64(sp + 8, Bits(set.list + set.count));
    Write64(sp, kListMarker);
    vm->self = set.last;
    s_open.push_back({vm, vm->FromEnd(sp), set.list});
    return sp;
}

inline void Restore(const uint8_t* frameBottom, VMExec* vm)
{
    // frameBottom: the saved other; the saved self lies above it.
    vm->other = AsInstance(Read64(frameBottom));
    vm->self = AsInstance(Read64(frameBottom + 8));
    CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
}

}  // namespace

VMWithCollector VM_SetWithCollector(VMWithCollector collector)
{
    VMWithCollector old = s_collector;
    s_collector = collector;
    return old;
}

bool VM_PrecededByMinus9(const uint32_t* words, const int32_t* indexTable, int32_t offset)
{
    if (!words || !indexTable || offset < 4)
        return false;
    // At offset 12, before is 2. If the table marks word 2 as an instruction start, that word
    // alone must push -9; if not, word 1 must be the push and word 2 its operand. An operand of
    // two words fails, as word 1 is then no start either.
    const int32_t before = offset / 4 - 1;
    if (indexTable[before] >= 0) {
        const uint32_t w = words[before];
        const uint32_t op = VM_Opcode(w);
        if (VM_Extended(w))
            return false;
        return (op == 4 || (op == 0 && VM_TypeA(w) == VM_TYPE_IMMEDIATE)) && VM_Immediate(w) == -9;
    }
    // An operand word: an 8-byte push.i with the operand -9.
    if (offset < 8 || indexTable[before - 1] < 0)
        return false;
    const uint32_t w = words[before - 1];
    return VM_Opcode(w) == 0 && VM_TypeA(w) == VM_TYPE_INT && VM_Extended(w) && int32_t(words[before]) == -9;
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    CInstance* const savedSelf = vm->self;
    CInstance* const savedOther = vm->other;
    if (word & 0x800000u) {
        // Struct form: an object value on top becomes self.
        RValue value;
        std::memcpy(static_cast<void*>(&value), sp, sizeof value);
        if (value.Kind() != VALUE_OBJECT || !value.obj) {
            value.FreeValue();
            value.MakeUnset();
            VM_Error(vm, "FOo");
            return sp + 16;
        }
        vm->self = Code_ObjectAsInstance(value.obj);
        vm->other = savedSelf;
        CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
        // Unset without freeing: the object has just become self, and freeing could drop it.
        value.MakeUnset();
        return PushInline(sp + 16, savedSelf, savedOther, nullptr);
    }
    int32_t target;
    std::memcpy(&target, sp, 4);
    sp += 4;
    const bool withValue = VM_PrecededByMinus9(reinterpret_cast<const uint32_t*>(vm->codeBytes), vm->indexTable,
                                                vm->currentOffset);
    if (withValue) {
        RValue value;
        std::memcpy(static_cast<void*>(&value), sp, sizeof value);
        sp += 16;
        if (target == -9) {
            // The value beneath decides the target. A number goes on to the switch below as if
            // pushed directly, so -1 keeps self; undefined and a null object become -4, which
            // visits nothing.
            switch (value.Kind()) {
            case VALUE_REAL:
            case VALUE_STRING:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL:
            case VALUE_REF:
                target = Value_ToInt32(&value);
                break;
            case VALUE_OBJECT:
                if (value.obj) {
                    vm->other = savedSelf;
                    vm->self = Code_ObjectAsInstance(value.obj);
                    CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
                    value.MakeUnset();
                    return PushInline(sp, savedSelf, savedOther, nullptr);
                }
                target = -4;
                break;
            case VALUE_UNDEFINED:
                target = -4;
                break;
            default:
                // Freed before the report, so nothing is left held if the report does not return;
                // the second free below then meets an unset value.
                value.FreeValue();
                value.MakeUnset();
                Error_Report("invalid with reference");
                target = -4;
                break;
            }
        }
        value.FreeValue();
        value.MakeUnset();
    }
    switch (target) {
    case -1:
    case -6:
        // Self does not change here, so the array owner needs no update.
        vm->other = savedSelf;
        return PushInline(sp, savedSelf, savedOther, nullptr);
    case -2:
        vm->self = savedOther;
        vm->other = savedSelf;
        CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
        return PushInline(sp, savedSelf, savedOther, nullptr);
    case -5:
        VM_Error(vm, "Cannot use global in with statement");
        return sp;
    case -7:
        VM_Error(vm, "Cannot use local in with statement");
        return sp;
    case -3:
        sp = Collected(word, sp, vm, target, savedSelf, savedOther);
        CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
        return sp;
    default:
        if (target < 0) {
            Skip(word, vm);
            return PushInline(sp, savedSelf, savedOther, nullptr);
        }
        sp = Collected(word, sp, vm, target, savedSelf, savedOther);
        CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
        return sp;
    }
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    const uint64_t top = Read64(sp);
    // The end form leaves the loop early, dropping the instances not yet visited along with the
    // frame.
    if (((word >> 16) & 0xFF) == kEndForm) {
        if (top == kListMarker) {
            auto** block = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(Read64(sp + 16)));
            Forget(block);
            MemoryManager_Free(block);
            Restore(sp + 24, vm);
            return sp + 40;
        }
        if (top != 0)
            sp += 8;  // the instance still to visit
        Restore(sp + 8, vm);
        return sp + 24;
    }
    if (top == kListMarker) {
        auto** cursor = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(Read64(sp + 8)));
        // The cursor starts one past the end, so it steps back before it is read: with count 3 it
        // reads entries 2, 1 and then the null at 0.
        --cursor;
        if (*cursor) {
            vm->self = *cursor;
            CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
            Write64(sp + 8, Bits(cursor));
            Skip(word, vm);
            return sp;
        }
        auto** block = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(Read64(sp + 16)));
        Forget(block);
        MemoryManager_Free(block);
        Restore(sp + 24, vm);
        return sp + 40;
    }
    if (top != 0) {
        vm->self = AsInstance(top);
        CurrentArrayOwner = reinterpret_cast<uint64_t>(vm->self);
        Skip(word, vm);
        // Dropping only this entry leaves the 0 on top, so the next popenv ends the loop.
        return sp + 8;
    }
    Restore(sp + 8, vm);
    return sp + 24;
}

void VM_FreeWithListsBelow(VMExec* vm, const uint8_t* sp)
{
    // A frame whose marker is at sp itself stays open, as the test below is strict. Only memory is
    // released; self and other are left as they are.
    const int32_t limit = vm->FromEnd(sp);
    for (size_t i = s_open.size(); i-- > 0;) {
        // Frames lie below sp when they are farther from the end.
        if (s_open[i].vm == vm && s_open[i].frameFromEnd > limit) {
            MemoryManager_Free(s_open[i].block);
            s_open.erase(s_open.begin() + ptrdiff_t(i));
        }
    }
}

void VM_FreeWithLists(VMExec* vm)
{
    // Walking from the back, erase shifts only entries already looked at.
    for (size_t i = s_open.size(); i-- > 0;) {
        if (s_open[i].vm == vm) {
            MemoryManager_Free(s_open[i].block);
            s_open.erase(s_open.begin() + ptrdiff_t(i));
        }
    }
}

int32_t VM_OpenWithLists() { return static_cast<int32_t>(s_open.size()); }
