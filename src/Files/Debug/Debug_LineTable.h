// Line tables of bytecode entries: 8-byte entries {code offset, line} in a
// code object's second buffer, in code order. The table is taken as bytes,
// so this layer needs nothing of the code objects.
#pragma once

#include <cstdint>

struct DebugLineEntry {
    uint32_t codeOffset;  // byte offset inside the entry's code
    int32_t line;
};
static_assert(sizeof(DebugLineEntry) == 8);

// The last entry whose offset is at or before codeOffset among the whole
// entries of the table's size bytes; null without a table or when every
// entry lies behind it.
const DebugLineEntry* DebugInfo_FindLineEntry(const void* table, int32_t size, uint32_t codeOffset);
// The line number of an entry, -1 without one. outText (optional) receives
// the line's source text when the debug data carries it, else null.
int32_t DebugInfo_GetLineTable(const DebugLineEntry* entry, int32_t debugKey, const char** outText);
