/*
 * Builds and shares the tables the interpreter runs a code block by. Prepare looks the block's
 * address up in one process-wide map: on a hit it borrows the arrays and raises the holder count,
 * on a miss it walks the instruction words twice, to count and then to fill, and enters the result
 * with one holder. FreeDecoded, also run by the destructor, gives the hold back. No lock is taken
 * here, and code must keep its value between the two calls, since it is the key.
 */
#include "Files/Code/VMBuffer.h"

#include "Files/Code/VM_Handlers.h"
#include "Platform/MemoryManager.h"

#include <unordered_map>

namespace {

// Keyed by the whole address: two blocks whose low 32 bits agree must not
// run each other's handlers.
struct PreparedBlock {
    VMBuffer* owner;
    VMHandler* handlers;
    int32_t* indexTable;
    int32_t holders;
};

std::unordered_map<const void*, PreparedBlock>& CodeMap()
{
    // Allocated once and never deleted, so a buffer destroyed during program exit still finds the
    // map.
    static auto* map = new std::unordered_map<const void*, PreparedBlock>();
    return *map;
}

// Instruction length in bytes of the word at offset; the walk stops at a word
// that would not fit.
inline int32_t InstructionBytes(uint32_t word) { return 4 + (VM_Extended(word) ? VM_OperandSize[VM_TypeA(word)] : 0); }

}  // namespace

void* VMBuffer::operator new(std::size_t size) noexcept { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }
void VMBuffer::operator delete(void* block) { MemoryManager_Free(block); }

VMBuffer::~VMBuffer() { FreeDecoded(); }

void VMBuffer::Prepare()
{
    if (handlers)
        return;
    const void* key = code;
    auto& map = CodeMap();
    if (auto it = map.find(key); it != map.end()) {
        handlers = it->second.handlers;
        indexTable = it->second.indexTable;
        ++it->second.holders;
        return;
    }
    const int32_t bytes = size > 0 && code ? size : 0;
    int32_t count = 0;
    for (int32_t o = 0; o + 4 <= bytes; o += InstructionBytes(code[o / 4]))
        ++count;
    auto* h = static_cast<VMHandler*>(MemoryManager_Alloc(sizeof(VMHandler) * (uint64_t(count) + 1), __FILE__, __LINE__, true));
    auto* index = static_cast<int32_t*>(MemoryManager_Alloc(sizeof(int32_t) * (uint64_t(bytes / 4) + 1), __FILE__, __LINE__, true));
    // After a failed allocation handlers stays null and nothing is entered in the map, so a later
    // Prepare starts over.
    if (!h || !index) {
        MemoryManager_Free(h);
        MemoryManager_Free(index);
        return;
    }
    for (int32_t i = 0; i < bytes / 4; ++i)
        index[i] = -1;
    int32_t n = 0;
    for (int32_t o = 0; o + 4 <= bytes; o += InstructionBytes(code[o / 4]), ++n) {
        index[o / 4] = n;
        h[n] = VM_PreparedHandler(code, o, bytes);
    }
    handlers = h;
    indexTable = index;
    map.emplace(key, PreparedBlock{this, h, index, 1});
}

void VMBuffer::FreeDecoded()
{
    if (!handlers)
        return;
    auto& map = CodeMap();
    auto it = map.find(code);
    // Comparing handlers keeps a buffer from lowering the count of an entry whose arrays it does
    // not hold.
    if (it != map.end() && it->second.handlers == handlers && --it->second.holders <= 0) {
        MemoryManager_Free(it->second.handlers);
        MemoryManager_Free(it->second.indexTable);
        map.erase(it);
    } else if (it != map.end() && it->second.owner == this) {
        // The arrays outlive their maker while others hold them.
        it->second.owner = nullptr;
    }
    handlers = nullptr;
    indexTable = nullptr;
}

const VMBuffer* VMBuffer_OwnerOf(const void* block)
{
    auto it = CodeMap().find(block);
    return it == CodeMap().end() ? nullptr : it->second.owner;
}

int32_t VMBuffer_HoldersOf(const void* block)
{
    auto it = CodeMap().find(block);
    return it == CodeMap().end() ? 0 : it->second.holders;
}
