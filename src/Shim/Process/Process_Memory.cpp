// The process memory counters over /proc.
#include "Shim/Process/Process_Memory.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string s_memoryFile;

}  // namespace

void Shim_SetProcessMemoryFile(const char* path) { s_memoryFile = path ? path : ""; }

BOOL K32GetProcessMemoryInfo(HANDLE, PROCESS_MEMORY_COUNTERS_EX* counters, DWORD size)
{
    // PrivateUsage is the last field, so its offset is the size of the basic record.
    if (!counters || size < offsetof(PROCESS_MEMORY_COUNTERS_EX, PrivateUsage))
        return FALSE;
    const char* path = s_memoryFile.empty() ? "/proc/self/smaps_rollup" : s_memoryFile.c_str();
    FILE* file = std::fopen(path, "r");
    if (!file)
        return FALSE;
    // Lines are "Name:   <n> kB".
    unsigned long long privateKb = 0;
    bool found = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kb = 0;
        // A line that matches neither name leaves the sum alone; repeated matches add up.
        if (std::sscanf(line, "Private_Clean: %llu kB", &kb) == 1 || std::sscanf(line, "Private_Dirty: %llu kB", &kb) == 1) {
            privateKb += kb;
            found = true;
        }
    }
    std::fclose(file);
    // Without a single matching line the call fails instead of reporting 0 bytes.
    if (!found)
        return FALSE;
    // Never more than the caller's size is cleared: 76 stays 76, and 100 is cut to 80.
    const DWORD filled = size < sizeof(PROCESS_MEMORY_COUNTERS_EX) ? size : DWORD(sizeof(PROCESS_MEMORY_COUNTERS_EX));
    std::memset(counters, 0, filled);
    counters->cb = filled;
    // Widened before multiplying: 12 kB clean and 30 kB dirty give 42 * 1024 = 43008 bytes.
    if (size >= sizeof(PROCESS_MEMORY_COUNTERS_EX))
        counters->PrivateUsage = SIZE_T(privateKb) * 1024u;
    return TRUE;
}
