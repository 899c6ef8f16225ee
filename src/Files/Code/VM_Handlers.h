// The bytecode's instruction handlers: the 32-entry table indexed by the
// opcode, the prepared forms that preparation puts in its place for the
// commonest shapes, and the pieces of the instruction word they decode.
// Main thread only.
#pragma once

#include "Files/Code/VMBuffer.h"

#include <cstdint>
#include <cstring>

struct VMExec;
struct RValue;
class GCArrayThing;

// Instruction word fields.
inline uint32_t VM_Opcode(uint32_t word) { return (word >> 24) & 0x1F; }
inline uint32_t VM_TypeA(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t VM_TypeB(uint32_t word) { return (word >> 20) & 0xF; }
inline bool VM_Extended(uint32_t word) { return (word & 0x40000000u) != 0; }
inline int32_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

enum VMType : uint32_t {
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,
    VM_TYPE_DEBUG_STRING = 7,
    VM_TYPE_DELETE = 8,
    VM_TYPE_NONE = 9,
    VM_TYPE_IMMEDIATE = 15,
};

// Bytes of the extended operand of a type code (the interpreter's table).
extern const uint8_t VM_OperandSize[16];
// Bytes a value of a type code takes on the operand stack.
extern const uint8_t VM_StackSize[16];

// Indexed by the opcode; entries 30 and 31 are one handler.
extern const VMHandler VM_Handlers[32];

// The prepared forms (preparation picks them; tests compare against them).
uint8_t* VM_StoreLocalPrepared(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* VM_ConvIntToValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* VM_CallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* VM_CallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
// Fused forms, prepared at a `push.l` of a local followed by an int push:
// with `set.i.v` and `bf` or `bt` (a loop test), and with `add.i.v` or
// `sub.i.v` and the local store (a step). Over a real local they do the
// four instructions' work without the stack; otherwise, and when a word is
// not the one prepared, they run the `push.l` alone.
uint8_t* VM_LocalCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* VM_LocalStepStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

// The words of the fused forms. A `push.l` of a `.v` with its reference.
inline bool VM_IsPushLocalWord(uint32_t w) { return (w & 0x5F0F0000u) == 0x41050000u; }
// An int push at p (`push.i` with its operand, or the 16-bit immediate
// form): its bytes, with the value; 0 for any other word.
inline int32_t VM_IntPushAt(const uint8_t* p, int32_t* value)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w & 0x5F0F0000u) == 0x40020000u) {
        std::memcpy(value, p + 4, 4);
        return 8;
    }
    if ((w & 0x5F000000u) == 0x04000000u) {
        *value = VM_Immediate(w);
        return 4;
    }
    return 0;
}
// `set.i.v` of any kind, and `bf` or `bt`.
inline bool VM_IsSetIntValueWord(uint32_t w) { return (w & 0x5FFF0000u) == 0x15520000u; }
inline bool VM_IsCondBranchWord(uint32_t w)
{
    return (w & 0x5F000000u) == 0x18000000u || (w & 0x5F000000u) == 0x17000000u;
}
// `add.i.v` or `sub.i.v`, and the local store `pop.v.v` with target -7.
inline bool VM_IsStepWord(uint32_t w)
{
    return (w & 0x5FFF0000u) == 0x0C520000u || (w & 0x5FFF0000u) == 0x0D520000u;
}
inline bool VM_IsStoreLocalWord(uint32_t w) { return (w & 0x5FFFFFFFu) == 0x4555FFF9u; }

// The handler preparation stores for the instruction at words (bounded by
// the block's size in bytes at offset).
VMHandler VM_PreparedHandler(const uint32_t* words, int32_t offset, int32_t size);

// The game file's string table for `.s` operands: count offsets into image
// (imageSize bytes), each the position of a u32 length followed by the text.
// Set by the string chunk's reader; without it, and for an entry that does
// not fit the image, `.s` pushes the empty text.
void VM_SetStringTable(const uint8_t* image, uint64_t imageSize, const uint32_t* offsets, int32_t count);
// Entries of the game file's string table.
int32_t VM_StringTableCount();
// The `.ds` table of the debugger code buffer being run (null: none).
void VM_SetDebugStrings(const char* const* strings, int32_t count);
// The `.ds` table in use and its count.
int32_t VM_DebugStringTable(const char* const** strings);
// An entry of the string table (not terminated), false outside it.
bool VM_StringTableText(uint32_t entry, const char** text, uint32_t* length);
// An entry of the `.ds` table, null outside it.
const char* VM_DebugString(int32_t index);

// The stack handlers, reachable for the loops' own uses.
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

// Copies the reference part of a value onto the stack: strings and arrays
// gain a holder, arrays without an owner take CurrentArrayOwner, arrays and
// objects pass the write barrier with the context stack's top. The caller
// copies payload, flags and kind.
void Value_CopyShared(RValue* destination, const RValue* source);
// The text of a string value; "" for every other kind.
const char* Value_TextOrEmpty(const RValue* value);

// Element references (pushac, and pushes with the write flag) stay
// followable while code runs: the collector keeps their arrays, and the
// outermost invocation forgets them as it ends, putting back the element
// holders (LastElementArray and the one savearef keeps) it found.
struct VMElementState {
    GCArrayThing* last = nullptr;
    GCArrayThing* saved = nullptr;
};
void VM_PushElementRefRoots();
VMElementState VM_ElementState();
void VM_ForgetElementRefs(const VMElementState& restore = {});

// The trap's wait: the breakpoint routine that the debugger tooling grows;
// the trap then runs the instruction under the program counter.
uint8_t* VM_BreakpointTrap(uint8_t* sp, VMExec* vm);
