// Code buffers sent by the debugger (breakpoint conditions and watches): an
// expression text, bytecode, name fix-ups and the buffer's own strings. The
// bytes come from the debugger peer: every offset, count and text is checked
// against the bytes it was given, and the patched code passes the load-time
// check before it can run. Main thread (or the debugger thread while a modal
// dialog holds the main thread).
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class VMBuffer;

// One read code buffer; alive while it is registered, its block is a known
// code block for breakpoints.
class DebugCodeBlock {
public:
    DebugCodeBlock();
    ~DebugCodeBlock();
    DebugCodeBlock(const DebugCodeBlock&) = delete;
    DebugCodeBlock& operator=(const DebugCodeBlock&) = delete;

    std::string expression;
    std::vector<uint32_t> words;
    std::vector<std::string> strings;
    std::vector<const char*> stringTable;
    // A variable name did not resolve (its id is all ones).
    bool unresolvedName = false;
    // Why the buffer was refused (empty when it was taken).
    std::string refusal;
    VMBuffer* buffer = nullptr;
};

// Reads one buffer from bytes[0, length); *consumed gets the bytes it took
// (all of length when it is cut short). Null when the bytes are malformed or
// the patched code fails the load-time check (refusal says why through the
// out text when given).
std::unique_ptr<DebugCodeBlock> DebugCode_Read(const uint8_t* bytes, size_t length, size_t* consumed,
                                               std::string* refusal = nullptr);

// Runs a read block in a "watch" frame of 16,384 bytes over the current
// frame's self, other, locals and arguments (else the evaluation instance and
// fresh locals). Errors are not reported: they set the failed flag, and
// then the result is unset and false is answered. Stepping is off meanwhile.
bool Debug_EvaluateCode(DebugCodeBlock* block, RValue* result);

// Reads and runs one buffer: the result is the code's value, or the text
// "Unable to evaluate" when the buffer was refused, a name did not resolve
// (only when unresolvedFails) or the run failed; the failed flag is then set.
void Debug_ReadCodeBuffer(const uint8_t* bytes, size_t length, size_t* consumed, RValue* result,
                          bool unresolvedFails = false);
// Set by a failed evaluation; the caller clears it.
// Owner Code; other modules write it only through
// Code_DebugSetEvaluationFailed (the debugger link clears it).
extern bool g_DebugEvaluationFailed;
inline void Code_DebugSetEvaluationFailed(bool failed) { g_DebugEvaluationFailed = failed; }

// The evaluation instance when the interpreter has no frame (the debugger's
// dummy instance; the room layer installs its maker). Null: none.
using DebugDummyInstanceMaker = CInstance* (*)();
DebugDummyInstanceMaker Code_DebugSetDummyInstanceMaker(DebugDummyInstanceMaker maker);
// Slots of fresh locals when there is no current frame.
void Code_DebugSetEvaluationLocalsCount(int32_t count);

// Whether address is an instruction start inside a live debug code block.
bool DebugCode_IsInstructionStart(const uint8_t* address);
