#include "Platform/cArray.h"

// The array objects are laid out as other code expects: the vtable, then the
// count, then the items. offsetof on a class with virtual functions is
// conditionally supported; g++ gives the plain answer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(cArray<void*>) == 24);
static_assert(offsetof(cArray<void*>, m_count) == 8);
static_assert(offsetof(cArray<void*>, m_items) == 16);
static_assert(sizeof(cOwningArrayFree<char*>) == 24);
static_assert(offsetof(cOwningArrayFree<char*>, m_count) == 8);
static_assert(sizeof(cOwningArrayDelete<int*>) == 24);
#pragma GCC diagnostic pop

static_assert(sizeof(cArrayRecord<void*>) == 16);
static_assert(offsetof(cArrayRecord<void*>, count) == 0);
static_assert(offsetof(cArrayRecord<void*>, items) == 8);

// The instances the runtime uses everywhere, compiled once.
template class cArray<char*>;
template class cOwningArrayFree<char*>;
