// Chunk readers of the particle-system assets: PSEM holds the emitters of
// all assets, each with the particle type it emits; PSYS holds the assets,
// naming their emitters by PSEM position.
#pragma once

#include <cstdint>

// Every offset, count and index is checked against the chunk, the image and
// its table before anything is made; a bad entry fails the load with the
// chunk and the offset in the message.
bool Particle_LoadPSEMChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool Particle_LoadPSYSChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Names the built-in particle shapes after the embedded images are read.
void Particle_RegisterShapeNames();
