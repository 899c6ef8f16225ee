// The load-time check of bytecode: the data file is outside input, and the
// interpreter trusts code to keep its operand stack consistent. Every block
// is checked once before it can run.
#pragma once

#include <cstddef>
#include <cstdint>

struct VMVerifyContext {
    const int32_t* starts = nullptr;  // entry offsets into the block
    int32_t startCount = 0;
    int32_t stringCount = 0;       // `.s` operands index 0 .. count - 1
    int32_t debugStringCount = -1; // `.ds` operands; -1: game code, where they have no table
};

struct VMVerifyFault {
    int32_t offset = 0;  // byte offset inside the block
    char reason[160] = {};
};

// True when the block passes; otherwise the fault says where and why.
// Structure: every opcode and type form is defined, operands lie inside the
// block, branch targets fall on instruction starts (or the end), string
// operands index their tables, a direct call names a built-in, a script or an
// extension function, and starts are instruction starts. Stack: along every
// path from each start no pop goes below the frame or takes another type than
// was pushed, paths that meet carry the same stack, and wherever the code ends
// (running off the end, ret, exit) a whole value is on top (the result) or
// nothing. An instruction the interpreter cannot run ends its path: what
// follows it only there is never entered. valuesOnlyAtEnds (optional) tells
// whether every end leaves whole values only, which the interpreter may then
// release (VMBuffer::endsWithValues).
bool VM_VerifyBlock(const uint32_t* words, int32_t size, const VMVerifyContext& context, VMVerifyFault* fault,
                    bool* valuesOnlyAtEnds = nullptr);
