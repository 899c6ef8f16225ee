// The extension packages of the game data (EXTN) and the loading of their
// native libraries. Until the packages exist the reader records the chunk
// (Base_ChunkLog.h) and the library load is a recorded call.
#pragma once

#include <cstdint>

bool Extension_Load(const uint8_t* body, uint32_t length, const uint8_t* image);
void Extension_LoadDLLs();
