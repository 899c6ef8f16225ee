// The bytecode listing that VM tracing prints: one line per instruction
// with its address, offset, bytes, name, type suffixes and operand. It
// decodes with the interpreter's own operand sizes (VM_OperandSize) so the
// two never disagree about where an instruction ends. The block is outside
// data: an instruction whose operand would run past the block ends the
// listing with one line; unknown string, function and variable indices
// print as "unknown". Main thread only.
#pragma once

#include <cstdint>

class VMBuffer;
struct tagIConsole;

// The operand bytes of a data type (its low 4 bits).
int32_t VM_DataTypeSize(uint32_t type);
// The listing's name of an instruction word ("unknown" for none).
const char* VM_ListingName(uint32_t word);
// name is not used (the caller's heading).
void Debug_DisassembleCode(const char* name, const VMBuffer* block, tagIConsole* console);
