#include "Files/Debug/Debug_LineTable.h"

const DebugLineEntry* DebugInfo_FindLineEntry(const void* table, int32_t size, uint32_t codeOffset)
{
    if (!table || size <= 0)
        return nullptr;
    // The table comes from the game data: only whole entries are read.
    const auto* entries = static_cast<const DebugLineEntry*>(table);
    const int32_t count = size / static_cast<int32_t>(sizeof(DebugLineEntry));
    const DebugLineEntry* found = nullptr;
    for (int32_t i = 0; i < count && entries[i].codeOffset <= codeOffset; ++i)
        found = &entries[i];
    return found;
}

int32_t DebugInfo_GetLineTable(const DebugLineEntry* entry, int32_t, const char** outText)
{
    // Source texts live in the ".zrdebug" file, which only the debugger loads.
    if (outText)
        *outText = nullptr;
    return entry ? entry->line : -1;
}
