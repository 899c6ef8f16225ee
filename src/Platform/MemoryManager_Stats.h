// Memory figures of the debugger's replies, the debug overlay, the memory
// report and "DumpMemory".
#pragma once

#include <cstdint>

// pooled: every byte the pools hold, free or in use, the variable slots
// included; used: C heap bytes in use less pooled (never negative); peak:
// the memory manager's peak, raised to used when that is larger (and kept
// raised, so it never falls).
void Debug_GetMemoryStats(int64_t* used, int64_t* pooled, int64_t* peak);
