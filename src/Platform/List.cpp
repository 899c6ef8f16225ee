#include "Platform/List.h"

#include <cstddef>

// The lists' layout as the runtime's other code reads it.
static_assert(sizeof(List<void*>) == 16);
static_assert(offsetof(List<void*>, m_items) == 0);
static_assert(offsetof(List<void*>, m_capacity) == 8);
static_assert(offsetof(List<void*>, m_count) == 12);
static_assert(sizeof(List<int32_t>) == 16);
