// The debugger's breakpoint table: 256 entries of {saved word, address of
// the patched word, condition}. Arming writes the trap word 0xFFFF0000 over
// every entry's word; disarming puts the saved words back. Addresses come
// from the debugger peer: only an instruction start inside a code block the
// runner knows (the check the interpreter installs) is taken. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t VM_BREAKPOINT_COUNT = 256;

// Whether address is an instruction start of a known, live code block.
using BreakpointAddressCheck = bool (*)(const uint8_t* address);
BreakpointAddressCheck VMBreakpoint_SetAddressCheck(BreakpointAddressCheck check);

// The word at address (stored as the entry's saved word), or 0: an address
// already in the table changes nothing; a refused address or a full table
// stores nothing. The entry keeps its own copy of the condition bytes.
uint32_t VMBreakpoint_Add(uint8_t* address, uint32_t conditionLength, const uint8_t* condition);
void VMBreakpoint_Remove(const uint8_t* address);
void VMBreakpoint_RemoveAll();
// Every entry whose address lies in [begin, end) (a code block that goes).
void VMBreakpoint_RemoveRange(const uint8_t* begin, const uint8_t* end);
// RemoveAll, and the interpreter's poll counter back to 0 (start-up).
void VMBreakpoint_ClearAll();
void VMBreakpoint_ArmAll();
void VMBreakpoint_DisarmAll();
// Re-arming after a stop is suspended while set (the debugger's choice).
void VMBreakpoint_SetRearmSuspended(bool suspended);
bool VMBreakpoint_RearmSuspended();

struct VMBreakpointEntry {
    uint32_t savedWord;
    uint8_t* address;  // null: free
    uint32_t conditionLength;
    const uint8_t* condition;  // the entry's copy; null: unconditional
};
// The entry of address, or null.
const VMBreakpointEntry* VMBreakpoint_Find(const uint8_t* address);
int32_t VMBreakpoint_Count();

// The interpreter's debugger poll counter (ClearAll resets it).
// Owner Debug; other modules move it only through Debug_CountPoll (the
// interpreter's debug loop), tests through Debug_SetPollCount.
extern int64_t g_DebugPollCount;
inline void Debug_SetPollCount(int64_t count) { g_DebugPollCount = count; }
// Counts one instruction; true (and the count back to 0) once it passes
// 20000: the interpreter's poll of the link is due.
inline bool Debug_CountPoll()
{
    if (++g_DebugPollCount <= 20000)
        return false;
    g_DebugPollCount = 0;
    return true;
}
