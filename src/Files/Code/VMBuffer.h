// A code object's bytecode: the instruction words of one code entry and the
// tables the interpreter prepares for them. Also carries line tables.
//
// Layout (after the vtable): size, localsCount, argumentWord (i32 each),
// code, handlers, indexTable.
#pragma once

#include <cstddef>
#include <cstdint>

class VMBuffer {
public:
    VMBuffer() = default;
    // Frees the prepared tables. The code block is not freed: it lies in the
    // loaded game data image, or belongs to whoever made the buffer.
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    int32_t size = 0;          // bytes of the code block
    int32_t localsCount = 0;
    int32_t argumentWord = 0;
    uint32_t* code = nullptr;  // instruction words
    void** handlers = nullptr;      // one per instruction, null until prepared
    int32_t* indexTable = nullptr;  // word offset -> instruction number, null until prepared
};
