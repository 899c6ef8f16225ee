// Chunk readers of sequences and animation curves. SEQN is recorded
// (Base_ChunkLog.h) and accepted until the sequence reader exists.
#pragma once

#include <cstdint>

bool Sequence_LoadSEQNChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
// The ACRV chunk's curves take slots 0..n-1 of the curve table (curves
// entered before it move after them). False, with the chunk and offset
// reported and the table unchanged, for a malformed body.
bool AnimCurve_LoadACRVChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
