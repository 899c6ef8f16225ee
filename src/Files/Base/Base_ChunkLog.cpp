/*
 * Keeps a list of small copied entries, one per recorded chunk, and looks them up by index or by
 * tag; the list sits inside a function, so it exists before the first use whatever the start-up
 * order.
 */
#include "Files/Base/Base_ChunkLog.h"

#include <cstring>
#include <vector>

namespace {

std::vector<ChunkLogEntry>& Entries()
{
    static std::vector<ChunkLogEntry> entries;
    return entries;
}

}  // namespace

void ChunkLog_Record(const char* tag, const uint8_t* body, uint32_t length, const uint8_t* image)
{
    ChunkLogEntry entry{};
    // The entry starts zeroed, so its fifth byte ends the tag as text.
    std::memcpy(entry.tag, tag, 4);
    entry.offset = image && body >= image ? static_cast<uint32_t>(body - image) : 0;
    entry.length = length;
    Entries().push_back(entry);
}

size_t ChunkLog_Count() { return Entries().size(); }

const ChunkLogEntry* ChunkLog_Get(size_t index) { return index < Entries().size() ? &Entries()[index] : nullptr; }

const ChunkLogEntry* ChunkLog_Find(const char* tag)
{
    for (const ChunkLogEntry& entry : Entries())
        if (std::memcmp(entry.tag, tag, 4) == 0)
            return &entry;
    return nullptr;
}

void ChunkLog_Clear() { Entries().clear(); }
