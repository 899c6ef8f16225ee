// Readers of game data chunks whose subsystems are not built yet record
// what reached them: the tag, the body's offset in the image and its length.
// Tests and the loader's own checks read the list. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ChunkLogEntry {
    char tag[5];
    uint32_t offset;  // of the body, from the image's first byte
    uint32_t length;
};

void ChunkLog_Record(const char* tag, const uint8_t* body, uint32_t length, const uint8_t* image);
size_t ChunkLog_Count();
// Null past the end.
const ChunkLogEntry* ChunkLog_Get(size_t index);
// The first entry of the tag, null when none.
const ChunkLogEntry* ChunkLog_Find(const char* tag);
void ChunkLog_Clear();
