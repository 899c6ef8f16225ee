// The shader table's chunk reader. Until the table exists it records the
// chunk (Base_ChunkLog.h) and accepts it.
#pragma once

#include <cstdint>

bool Shader_LoadSHDRChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
