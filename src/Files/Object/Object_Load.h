// Chunk readers of objects and paths, and the path table's life. Until
// those tables exist the readers record the chunk (Base_ChunkLog.h) and
// accept it, and the table calls are recorded (Base_CallLog.h).
#pragma once

#include <cstdint>

bool Object_Load(const uint8_t* body, uint32_t length, const uint8_t* image);
bool Path_Load(const uint8_t* body, uint32_t length, const uint8_t* image);
void Path_Init();
void Path_Free();
