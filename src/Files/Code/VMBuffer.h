// A code object's bytecode: the instruction words of one code entry and the
// tables the interpreter prepares for them. Also carries line tables.
//
// Layout (after the vtable): size, localsCount, argumentWord (i32 each),
// code, handlers, indexTable.
#pragma once

#include <cstddef>
#include <cstdint>

struct VMExec;
// Every instruction handler: (word, stack pointer, address of the word after
// the instruction word, invocation) -> the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm);

class VMBuffer {
public:
    VMBuffer() = default;
    // Lets go of the prepared tables (FreeDecoded). The code block is not
    // freed: it lies in the loaded game data image, or belongs to whoever
    // made the buffer.
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // Makes the handler array (one per instruction and a spare) and the index
    // table (word offset -> instruction number, -1 for operand words, and a
    // spare). Buffers over the same block share one pair of arrays, found by
    // the block's full address. Does nothing once prepared.
    void Prepare();
    // Lets go of this buffer's hold on the arrays; they are freed, and the
    // block's entry removed, with the last buffer that holds them.
    void FreeDecoded();

    int32_t size = 0;          // bytes of the code block
    int32_t localsCount = 0;
    int32_t argumentWord = 0;
    uint32_t* code = nullptr;  // instruction words
    VMHandler* handlers = nullptr;  // one per instruction, null until prepared
    int32_t* indexTable = nullptr;  // word offset -> instruction number, null until prepared
    // The load-time check found that wherever the block's code ends the
    // operand stack holds whole values only: the interpreter releases them.
    bool endsWithValues = false;
};

// The buffer that prepared a block (null when the block is not prepared),
// and how many buffers hold its arrays.
const VMBuffer* VMBuffer_OwnerOf(const void* block);
int32_t VMBuffer_HoldersOf(const void* block);
