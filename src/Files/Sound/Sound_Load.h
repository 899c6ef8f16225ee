// The SOND, AGRP and AUDO chunk readers: each record becomes a library
// sound or group, each AUDO entry the data of its sound (not copied: the
// image outlives the sounds). Offsets and lengths are checked against the
// image; a fault fails the load naming the chunk and the offset. With
// "-noaudio" they read nothing and accept the chunk.
#pragma once

#include <cstdint>

bool Audio_LoadSONDChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
bool Audio_LoadAGRPChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
// Group 0's data, in the game file.
bool Audio_LoadAUDOChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
