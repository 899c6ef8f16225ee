// The records (array records, structs, method values) being printed right
// now, kept sorted by address, so that a value that contains itself prints a
// warning instead of recursing forever. Main thread only.
#pragma once

#include <cstdint>

// The insertion index, or -1 when the guard could not grow.
int32_t PrintGuard_Add(const void* address);
bool PrintGuard_Contains(const void* address);
// The index is a hint only: the address is looked up again, since entries
// added and removed in between move it. An address that is not present writes
// "This should not happen\n" to the debug-output console.
void PrintGuard_Remove(int32_t index, const void* address);
int32_t PrintGuard_Count();

// One guard entry for a scope. A "toString" that raises a script error
// unwinds through the printer; the entry goes with the unwinding, so the
// object does not print as recursive ever after.
class PrintGuardEntry {
public:
    explicit PrintGuardEntry(const void* address) : m_address(address), m_index(PrintGuard_Add(address)) {}
    ~PrintGuardEntry()
    {
        if (m_index >= 0)
            PrintGuard_Remove(m_index, m_address);
    }
    PrintGuardEntry(const PrintGuardEntry&) = delete;
    PrintGuardEntry& operator=(const PrintGuardEntry&) = delete;

    // False when the guard could not take the entry.
    bool Held() const { return m_index >= 0; }

private:
    const void* m_address;
    int32_t m_index;
};
