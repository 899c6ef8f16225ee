// A growable table of owned name copies indexed by position: the name lists
// of asset tables that have nothing but names so far.
#pragma once

#include <cstdint>

struct NameTable {
    char** names = nullptr;  // memory-manager blocks, one per entry
    int32_t count = 0;
    int32_t capacity = 0;

    // Appends a copy of the name (null counts as empty); the new index, or -1
    // when the table cannot grow. The first growth makes room for firstCapacity.
    int32_t Add(const char* name, int32_t firstCapacity);
    // The name at index, or null outside the table.
    const char* Get(int32_t index) const { return index >= 0 && index < count ? names[index] : nullptr; }
    // Frees every name and the table.
    void Clear();
};
