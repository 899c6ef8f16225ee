// The variable slots of script objects: 16-byte values that never move.
//
//   main free list   freed slots, used first; main thread only, no lock
//   shared pool      the memory manager's 16-byte variable-slot pool: blocks
//                    of 0x100020 bytes filled with 0x78, 65,535 slots each,
//                    16-aligned, highest address handed out first; under the
//                    pool's slim reader-writer lock, it counts its free slots
//                    and the slots handed out
//   pending lists    slots freed off the main thread (the collector's sweep),
//                    spliced onto the main free list by the main thread
//
// A free slot's payload word links it into whichever list holds it. Slots
// are never returned to the system.
#pragma once

#include <cstdint>

struct RValue;

struct VarSlotPendingList {
    RValue* head = nullptr;
    RValue* tail = nullptr;  // set when the first slot enters the empty list
    int64_t count = 0;
};

// One slot: payload, flags and kind as its last user left them (0x78 bytes
// when fresh). Null only when the memory manager had no block (it reported).
RValue* VarSlotPool_Alloc();
// count fresh slots side by side, ascending in memory, the first at the
// start of a 64-byte line, into slots[0 .. count). Runs are cut from a
// stretch of the shared pool kept for them, each just below the one before.
// False, with nothing taken, when the pool could not give such a run. Main
// thread.
bool VarSlotPool_AllocRun(RValue** slots, int32_t count);
// Pushes the slot on the pending list, or on the main free list when
// pending is null (main thread). A null slot is ignored.
void VarSlotPool_Free(RValue* slot, VarSlotPendingList* pending);
// Moves a pending list in front of the main free list and empties it (main
// thread, once the thread that filled the list is done with it).
void VarSlotPool_Splice(VarSlotPendingList* pending);
// (free slots of the shared pool + slots on the main free list) x 16; any
// thread may read it (debugger statistics).
int64_t VarSlotPool_BytesUsed();
int32_t VarSlotPool_MainFreeCount();
