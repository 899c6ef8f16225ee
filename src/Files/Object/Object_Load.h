// The object chunk's reader: one CObject per entry of the OBJT chunk in the
// layout of the file's format version, then linking and inheritance, then
// the internal object "__ZRInternalObject__N" at index N. Every offset and
// count is checked against the image first; a malformed chunk fails the
// load with "Error on load\nchunk OBJT at offset N: ...". Main thread only.
#pragma once

#include "Files/Base/Base_ChunkRead.h"

#include <cstdint>

// The image and format an entry is read from, with the chunk reader's
// checked reads and fault reports (tag "OBJT").
struct ObjectChunkReader : ChunkReader {
    uint8_t formatVersion;
    // Words the entries may still claim. In a well-formed chunk every entry
    // word, event list slot and vertex is a word of its own, so all of them
    // together fit in the image; records that share words to multiply the
    // work (or the memory) run out of it.
    mutable uint64_t wordsLeft;

    bool Spend(uint64_t words) const
    {
        if (words > wordsLeft)
            return false;
        wordsLeft -= words;
        return true;
    }
};

// The GEN8 usage word (all ones below format 12): bit 57 asks for the
// collision pair table. Set by Object_Load.
// Owner Object; written there, and by tests through its setter.
extern uint64_t g_ObjectUsageFlags;
inline void Object_SetUsageFlags(uint64_t flags) { g_ObjectUsageFlags = flags; }

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize, uint8_t formatVersion,
                 uint64_t usageFlags);
