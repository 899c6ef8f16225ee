// The path chunk's reader. Until the path table reads it, it records the
// chunk (Base_ChunkLog.h) and accepts it.
#pragma once

#include <cstdint>

bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image);
