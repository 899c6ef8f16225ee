// The property table of the "Sequence" script class, in its fixed order.
#pragma once

#include <cstdint>

struct NativePropertyEntry;

const NativePropertyEntry* Sequence_PropertyTable(int32_t* count);
