// The process memory counters (K32GetProcessMemoryInfo) over /proc, apart
// from Process.h so that callers beside the device headers can use it.
#pragma once

#include <cstddef>

#include "Shim/Kernel/Kernel.h"

// ---- Process memory counters ----
// The extended record (80 bytes). Only PrivateUsage is filled: the private
// bytes of the process (Private_Clean + Private_Dirty of
// /proc/self/smaps_rollup); the other fields are 0.
struct PROCESS_MEMORY_COUNTERS_EX {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
};
static_assert(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80);
static_assert(offsetof(PROCESS_MEMORY_COUNTERS_EX, PrivateUsage) == 72);
// FALSE when size is below the basic record (72 bytes) or the counters
// cannot be read; PrivateUsage is written only for a size of 80 or more.
// The process handle is ignored: only the own process can be asked.
BOOL K32GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX* counters, DWORD size);
// Tests: read the counters from another file (null: /proc/self/smaps_rollup).
void Shim_SetProcessMemoryFile(const char* path);
