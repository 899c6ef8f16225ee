// Code objects: one piece of game code (an event, a script, a room's creation
// code, a global initialiser) in the native-compiled form or as bytecode, the
// global table of code objects and the routine that runs one.
// Main thread only: nothing here is locked.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>

class VMBuffer;
class ZRObjectBase;
struct CompiledFunctionEntry;

// Field order is fixed (the interpreter and the debugger read it):
//   next kind ready text interp[7] value bytecode lineTable debugText name
//   index compiled unlisted callForm localsCount argumentCount flags
//   staticStruct
class CCode {
public:
    // The index's top bit is the constructor mark: kept in flags bit 31 and
    // cleared from the stored index. Kind is kindByte + 1.
    CCode(int32_t index, uint8_t kindByte);
    // Unlinks from the list of all code objects (unless unlisted) and deletes
    // the two buffers.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    CCode* next = nullptr;  // list of all code objects (index 0 or more only)
    int32_t kind;           // 1 and 2 run code, 3 yields value
    uint8_t ready;
    const char* text;       // source text in the bytecode form, else ""
    void* interp[7] = {};   // the interpreter's and debugger's words
    RValue value;           // kind 3's result; unset when made
    VMBuffer* bytecode = nullptr;   // owned; null in the compiled form
    VMBuffer* lineTable = nullptr;  // owned; null without one
    const char* debugText;
    const char* name = nullptr;
    int32_t index;
    CompiledFunctionEntry* compiled = nullptr;
    uint8_t unlisted = 0;   // set: the destructor leaves the list alone
    // Compiled form: 1 script form ("qfl_Script..."/"qfl_GlobalScript..."),
    // 0 event form. Bytecode form: byte offset of the first instruction.
    int32_t callForm = 0;
    int32_t localsCount = 0;
    int32_t argumentCount = 0;
    // Bit 0 uses its arguments object, bit 1 keeps its locals, bit 31 constructor.
    uint32_t flags = 0;
    ZRObjectBase* staticStruct = nullptr;
};

constexpr uint32_t CODE_FLAG_USES_ARGUMENTS = 0x1;
constexpr uint32_t CODE_FLAG_KEEPS_LOCALS = 0x2;
constexpr uint32_t CODE_FLAG_CONSTRUCTOR = 0x80000000u;

// One entry of the game data's code chunk: bytecode words inside the loaded
// image (several entries may share one block at different starts).
struct BytecodeEntry {
    const char* name;
    uint32_t* words;
    int32_t length;        // bytes of the block
    int32_t localsCount;
    int32_t argumentWord;  // low 13 bits the argument count, top 3 the flags
    int32_t start;         // byte offset of the first instruction
    // The debug data's line table for the entry (8-byte entries), if any.
    const uint32_t* lineWords = nullptr;
    int32_t lineBytes = 0;
    // The debug data's source text of the entry (what the line table's
    // positions count), if any.
    const char* sourceText = nullptr;
    // The load-time check found only whole values wherever the block's code
    // ends (Code_MarkEndsWithValues).
    bool endsWithValues = false;
};
// The loader's entries (copied); count 0 forgets them. An index without a
// compiled entry whose block is not empty becomes a bytecode code object.
void Code_SetBytecodeEntries(const BytecodeEntry* entries, int32_t count);
const BytecodeEntry* Code_BytecodeEntry(int32_t index);
int32_t Code_BytecodeEntryCount();
// Every entry over this block ends with whole values only on its stack.
void Code_MarkEndsWithValues(const uint32_t* words);

// Call form of a compiled entry's name: 1 for the script form, else 0.
int32_t Code_CallFormOfName(const char* name);

// The list of all listed code objects, newest first.
// Owner Code; written only there.
extern CCode* g_pFirstCode;
extern int32_t g_CodeObjectCount;
// Number of code entries of the game (the code chunk's count, or the compiled
// function count); the table's first growth takes it.
// Owner Code; written there, and by tests through Code_SetCodeEntryCount.
extern int32_t g_CodeEntryCount;
inline void Code_SetCodeEntryCount(int32_t count) { g_CodeEntryCount = count; }

// Appends a code object for index (a null entry when the game has no code or
// index is -1) and answers its position; -1 when the table cannot grow.
int32_t Code_Add(int32_t index, uint8_t kindByte);
// The entry of a position, null outside 0..count-1.
CCode* Code_Get(int32_t position);
int32_t Code_Count();
// Deletes every code object of the table and frees the table (shutdown).
void Code_FreeTable();

// Runs a code object; always true. Does nothing while code execution is off
// ("-oldexec"). Errors inside the code go through the error reporter.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result);
// Events, room creation code and global initialisers run through this one,
bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result);
// scripts through this one.
bool Code_ExecuteOrErrorValue(CInstance* self, CInstance* other, CCode* code, RValue* result);

// A "[[Method]]" object: a plain extensible object with the shared function
// prototype and the default get hook, rooted in the collector's root
// container. Static structs are such objects.
ZRObjectBase* Method_CreatePrototypeObject();

// Called at shutdown; does nothing.
void Code_NoOp();
