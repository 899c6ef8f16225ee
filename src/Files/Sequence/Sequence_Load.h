// Chunk readers of sequences and animation curves. Until their tables exist
// they record the chunk (Base_ChunkLog.h) and accept it.
#pragma once

#include <cstdint>

bool Sequence_LoadSEQNChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool AnimCurve_LoadACRVChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
