// Pointer arrays of the runtime.
//
//   cArray<T>              T a pointer type; clearing an element nulls it.
//   cOwningArrayDelete<T>  clearing an element deletes the object.
//   cOwningArrayFree<T>    clearing an element frees the block.
//   cArrayRecord<T>        plain {int32 count; items} without virtual
//                          functions, resized by its owners.
//
// The count is the whole allocation: SetLength allocates exactly what is
// asked for and keeps no spare room; an owner that grows in steps keeps its
// own used count beside the array. Counts and indexes are unsigned 64-bit, so
// one unsigned comparison checks an index.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <type_traits>

// Layout (x86-64): 0 vtable; 8 uint64 m_count; 16 T* m_items (null when the
// count is 0); 24 bytes. Virtual slots in order: destructor, ClearElement.
template <typename T>
class cArray {
    static_assert(std::is_pointer_v<T>, "cArray holds pointers");

public:
    cArray() = default;
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Runs in the class being destroyed, so a variant's destructor clears
    // with its own ClearElement and this one then finds nothing left.
    virtual ~cArray() { Clear(); }

    // False when index >= count or there is no item array; otherwise clears
    // the element as the variant says.
    virtual bool ClearElement(uint64_t index)
    {
        if (index >= m_count || !m_items)
            return false;
        m_items[index] = nullptr;
        return true;
    }

    // Resizes to exactly n items: the dropped ones are cleared through
    // ClearElement (so owning variants release them), new ones are null.
    // False when memory ran out; the array is then as it was, except that
    // dropped items are already cleared.
    bool SetLength(uint64_t n)
    {
        if (n == m_count)
            return true;
        if (m_items && n < m_count)
            for (uint64_t i = n; i < m_count; ++i)
                ClearElement(i);
        if (n == 0) {
            MemoryManager_Free(m_items);
            m_items = nullptr;
            m_count = 0;
            return true;
        }
        // An impossible size still goes to the manager, which reports it.
        uint64_t bytes = n > UINT64_MAX / sizeof(T) ? UINT64_MAX : n * sizeof(T);
        auto* items = static_cast<T*>(MemoryManager_Realloc(m_items, bytes, "Files/Platform/cArray", 64, true));
        if (!items)
            return false;
        for (uint64_t i = m_count; i < n; ++i)
            items[i] = nullptr;
        m_items = items;
        m_count = n;
        return true;
    }

    // Nothing when empty; else every element cleared in ascending order, then
    // the item array freed.
    void Clear()
    {
        if (m_count == 0)
            return;
        if (m_items) {
            for (uint64_t i = 0; i < m_count; ++i)
                ClearElement(i);
            MemoryManager_Free(m_items);
        }
        m_items = nullptr;
        m_count = 0;
    }

    uint64_t Length() const { return m_count; }
    // Checked read: null outside the array.
    T Get(uint64_t index) const { return index < m_count ? m_items[index] : nullptr; }
    // Checked write: false outside the array.
    bool Set(uint64_t index, T item)
    {
        if (index >= m_count)
            return false;
        m_items[index] = item;
        return true;
    }
    // Unchecked, for loops bounded by Length().
    T& operator[](uint64_t index) { return m_items[index]; }
    const T& operator[](uint64_t index) const { return m_items[index]; }

    uint64_t m_count = 0;
    T* m_items = nullptr;
};

template <typename T>
class cOwningArrayDelete : public cArray<T> {
public:
    ~cOwningArrayDelete() override { this->Clear(); }

    bool ClearElement(uint64_t index) override
    {
        if (index >= this->m_count || !this->m_items)
            return false;
        delete this->m_items[index];
        this->m_items[index] = nullptr;
        return true;
    }
};

template <typename T>
class cOwningArrayFree : public cArray<T> {
public:
    ~cOwningArrayFree() override { this->Clear(); }

    bool ClearElement(uint64_t index) override
    {
        if (index >= this->m_count || !this->m_items)
            return false;
        MemoryManager_Free(const_cast<void*>(static_cast<const void*>(this->m_items[index])));
        this->m_items[index] = nullptr;
        return true;
    }

    // Frees one element and clears its slot; false outside the count or
    // without storage.
    bool Delete(uint64_t index) { return cOwningArrayFree::ClearElement(index); }
};

// Layout: 0 int32 count; 8 T* items (16 bytes). The owner resizes it with
// MemoryManager_Realloc, so it has no behaviour of its own.
template <typename T>
struct cArrayRecord {
    int32_t count;
    T* items;
};

// Compiled once, in cArray.cpp.
extern template class cArray<char*>;
extern template class cOwningArrayFree<char*>;
