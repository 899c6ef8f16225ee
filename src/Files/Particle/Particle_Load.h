// Chunk readers of the particle systems. Until the systems exist they record
// the chunk (Base_ChunkLog.h) and accept it.
#pragma once

#include <cstdint>

bool Particle_LoadPSEMChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool Particle_LoadPSYSChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
// Names the built-in particle shapes after the embedded images are read.
void Particle_RegisterShapeNames();
