// The bytecode's with-block instructions (pushenv, popenv) and the record
// of their list blocks.
//
// With-frame on the operand stack, 8-byte entries, top first:
//   inline (0, 1 or 2 instances): [instance still to visit] [0] [saved other] [saved self]
//   list (3 or more):             [-1] [cursor] [list block] [saved other] [saved self]
// The list block holds null, then the collected instances but the last; the
// cursor moves backwards from past its end. A normal pushenv takes a 16-byte
// value beneath its target only when the instruction before it pushes the
// constant -9 (the load-time check follows the same rule), so a computed
// target never takes stack it does not own; a computed -9 names nothing.
#pragma once

#include <cstdint>

class CInstance;
struct VMExec;

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

// What the instance tables give a with-block: for -3 (all), an object index
// or an instance id, the counting instances in collection order. count is
// how many; last is the last collected; list (memory manager, the caller
// frees it) holds null then the others in order when count is 2 or more.
struct VMWithSet {
    CInstance** list = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;
};
using VMWithCollector = void (*)(int32_t target, VMWithSet* out);
// Installed by the objects module; without one every such target names nothing.
VMWithCollector VM_SetWithCollector(VMWithCollector collector);

// Whether the instruction before offset (by the block's index table, where
// operand words are -1) pushes the constant -9.
bool VM_PrecededByMinus9(const uint32_t* words, const int32_t* indexTable, int32_t offset);

// List blocks of with-frames still open: freed when the stack unwinds past
// their frame (an exception, a return out of the block) or the invocation
// of vm ends (below: every block of vm whose frame lies below sp).
void VM_FreeWithListsBelow(VMExec* vm, const uint8_t* sp);
void VM_FreeWithLists(VMExec* vm);
int32_t VM_OpenWithLists();
