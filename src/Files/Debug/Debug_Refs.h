// The number of debug-overlay references scripts hold (0 until the overlay
// makes any).
#pragma once

#include <cstdint>

extern int32_t g_DebugRefCount;
inline int32_t DebugRef_Count() { return g_DebugRefCount; }
