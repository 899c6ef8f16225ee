// Entry of the bytecode interpreter.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct RValue;

// Runs a bytecode code object with self, other, result and the contiguous
// arguments of the running script; true when it ran to its end.
bool VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, RValue* args, int32_t argc);
