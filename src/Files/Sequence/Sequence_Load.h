// Chunk readers of sequences and animation curves.
#pragma once

#include <cstdint>

// The SEQN chunk's sequences take slots 0..n-1 of the sequence table, each
// flagged as game data and rooted. False, with the chunk and offset
// reported, for a malformed body or record.
bool Sequence_LoadSEQNChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// The ACRV chunk's curves take slots 0..n-1 of the curve table (curves
// entered before it move after them). False, with the chunk and offset
// reported and the table unchanged, for a malformed body.
bool AnimCurve_LoadACRVChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
