// The bytecode's arithmetic, logic and conversion instructions (opcodes
// 7-20). Each pops its operands by the word's types and pushes one result:
// raw in its own size, or a whole 16-byte value when either type is `.v`.
// Errors go through VM_Error with the handler's own texts.
#pragma once

#include <cstdint>

struct VMExec;

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

// The type code of the stack entry an instruction of opcode 7-20 with types a
// (right, or the one operand) and b (left, or conv's target) leaves; -1 for
// a form the load-time check refuses: a type without a stack form, a raw
// pair that is always the execution error, or a pair with no result place.
int32_t VM_ArithResultType(uint32_t op, uint32_t a, uint32_t b);
