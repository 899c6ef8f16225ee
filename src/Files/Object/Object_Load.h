// The object chunk's reader. Until the object table reads it, it records
// the chunk (Base_ChunkLog.h) and accepts it; after the game's objects it
// adds the runner's internal object, whose scratch instance native
// extensions run on.
#pragma once

#include <cstdint>

// The internal object's index; -1 before the object chunk is read.
extern int32_t g_InternalObjectIndex;

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image);
