#include "Files/Debug/Debug_LineTable.h"

#include "Files/Code/VMBuffer.h"

const DebugLineEntry* DebugInfo_FindLineEntry(const VMBuffer* lineTable, uint32_t codeOffset)
{
    if (!lineTable || !lineTable->code || lineTable->size <= 0)
        return nullptr;
    // The table comes from the game data: only whole entries are read.
    const auto* entries = reinterpret_cast<const DebugLineEntry*>(lineTable->code);
    const int32_t count = lineTable->size / static_cast<int32_t>(sizeof(DebugLineEntry));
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
