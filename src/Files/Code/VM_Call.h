// The bytecode's call, return and branch instructions, and the message pump
// that long loops keep running: every 4096th branch instruction, taken or
// not, calls the pump the entry routine installed.
#pragma once

#include <cstdint>

struct VMExec;

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

// A quit arrived while the frame loop runs (the window closed, SIGTERM,
// Ctrl+C): every backward branch ends the code it is in from then on, so a
// script stuck in a loop returns and the frame ends. Forward branches and
// straight code still run: what a script does after its loops is finite.
// Owner Code; the message pump sets it and the entry routine clears it
// when the frame loop is over, through VM_SetStopRequested.
extern bool g_VMStopRequested;
inline void VM_SetStopRequested(bool on) { g_VMStopRequested = on; }

// Returns the previous pump; null: none.
using VMMessagePump = void (*)();
VMMessagePump VM_SetMessagePump(VMMessagePump pump);
// Branch instructions run since the start (wraps).
uint32_t VM_BranchCount();
