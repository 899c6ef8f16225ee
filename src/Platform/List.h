// The growable list of the runtime: capacity doubles when full, the growth
// zero-filled; clearing keeps the storage. Items are copied as bytes.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <type_traits>

// Layout (x86-64): 0 T* m_items; 8 int32 m_capacity; 12 int32 m_count
// (16 bytes).
template <typename T>
class List {
    static_assert(std::is_trivially_copyable_v<T>, "List moves items as bytes");

public:
    static constexpr int32_t kInitialCapacity = 32;

    List()
    {
        m_items = static_cast<T*>(
            MemoryManager_Alloc(sizeof(T) * kInitialCapacity, "Platform/List", __LINE__, true));
        m_capacity = m_items ? kInitialCapacity : 0;
        m_count = 0;
    }
    ~List() { MemoryManager_Free(m_items); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // False (and nothing stored) when the list could not grow.
    bool Append(const T& item)
    {
        if (m_count == m_capacity && !Grow())
            return false;
        m_items[m_count] = item;
        ++m_count;
        return true;
    }

    void Clear() { m_count = 0; }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    T* Items() { return m_items; }
    const T* Items() const { return m_items; }
    // Unchecked, for loops bounded by Count().
    T& operator[](int32_t index) { return m_items[index]; }
    const T& operator[](int32_t index) const { return m_items[index]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    T* m_items;
    int32_t m_capacity;
    int32_t m_count;

private:
    bool Grow()
    {
        int64_t capacity = m_capacity ? static_cast<int64_t>(m_capacity) * 2 : kInitialCapacity;
        // A capacity past int32 still goes to the manager, which reports it.
        uint64_t bytes = capacity > INT32_MAX ? UINT64_MAX : static_cast<uint64_t>(capacity) * sizeof(T);
        auto* items = static_cast<T*>(MemoryManager_Realloc(m_items, bytes, "Platform/List", __LINE__, true));
        if (!items)
            return false;
        m_items = items;
        m_capacity = static_cast<int32_t>(capacity);
        return true;
    }
};
