// Chunk readers of effects and UI layers, and the drawing set-up the
// chunk loop makes around them. Until those subsystems exist the readers
// record the chunk (Base_ChunkLog.h) and accept it, and the set-up calls
// are recorded (Base_CallLog.h).
#pragma once

#include <cstdint>

#include "Files/Shader/Shader_EffectsManager.h"

bool UILayer_LoadUILRChunk(const uint8_t* body, uint32_t length, const uint8_t* image);
