// Every global new and delete form goes to the memory manager; objects made
// with new start zero-filled. The aligned forms use the manager's aligned
// allocation, whose blocks MemoryManager_Free recognises, so every pairing of
// a new form with a delete form releases through the same manager.
#include "Platform/MemoryManager.h"

#include <cstring>
#include <new>

namespace {

// operator new must hand out a distinct block even for 0 bytes.
inline void* NewBlock(std::size_t size)
{
    return MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, true);
}

inline void* NewAligned(std::size_t size, std::align_val_t alignment)
{
    std::size_t n = size ? size : 1;
    void* p = MemoryManager_AllocAligned(n, static_cast<uint64_t>(alignment), __FILE__, __LINE__);
    if (p)
        std::memset(p, 0, n);
    return p;
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = NewBlock(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = NewBlock(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = NewAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (void* p = NewAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAligned(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(p, false); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(p, false); }
