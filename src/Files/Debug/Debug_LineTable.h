// Debug information of bytecode: line tables (8-byte entries {code offset,
// source position} in code order, the position counting UTF-8 code points
// of the code's source text), source lines, and line numbers that follow the
// text's "#line" directives. Tables and texts come from the game's debug
// data: entries are read only whole and inside the table's length, and
// texts only up to their terminating NUL. Main thread only.
#pragma once

#include <cstdint>

struct DebugLineEntry {
    uint32_t codeOffset;  // byte offset inside the entry's code
    int32_t position;     // code points from the start of the source text
};
static_assert(sizeof(DebugLineEntry) == 8);

// The last entry whose offset is at or before codeOffset among the whole
// entries of the table's size bytes; null without a table or when every
// entry lies behind it.
const DebugLineEntry* DebugInfo_FindLineEntry(const void* table, int32_t size, uint32_t codeOffset);

// The source line holding the entry's position, in one static buffer valid
// until the next call: at most 255 bytes, cut before a code point that would
// not fit. "<unknown source line>" without an entry or text.
const char* DebugInfo_GetSourceLine(const DebugLineEntry* entry, const char* text);

// The line number of the entry's position in the text, -1 without an entry,
// a text or a matching line. With outName, and when the line follows a
// "#line" directive, a new copy of its file name (free with std::free),
// else null. A directive counts when it starts one character after a line's
// start; the line it is on takes its number.
int32_t DebugInfo_GetLineNumber(const DebugLineEntry* entry, const char* text, char** outName = nullptr);

// The pointer-key hash and comparison of the maps keyed by an address (the
// line maps, the script lookup by compiled function).
uint32_t Hash_FuncPtrKey(const void* key);
bool Hash_FuncPtrEqual(const void* a, const void* b);
