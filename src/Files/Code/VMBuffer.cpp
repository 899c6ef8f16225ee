#include "Files/Code/VMBuffer.h"

#include "Platform/MemoryManager.h"

void* VMBuffer::operator new(std::size_t size) noexcept { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }
void VMBuffer::operator delete(void* block) { MemoryManager_Free(block); }

VMBuffer::~VMBuffer()
{
    MemoryManager_Free(handlers);
    MemoryManager_Free(indexTable);
}
