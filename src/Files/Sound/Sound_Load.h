// Chunk readers of the audio subsystem. Until the mixer and its sound table
// exist they record the chunk (Base_ChunkLog.h) and accept it.
#pragma once

#include <cstdint>

bool Audio_LoadSONDChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool Audio_LoadAUDOChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
bool Audio_LoadAGRPChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
