// The chunk reader of effects, and the drawing set-up the chunk loop makes
// around it. Until effects exist the reader records the chunk
// (Base_ChunkLog.h) and accepts it, and the set-up calls are recorded
// (Base_CallLog.h).
#pragma once

#include <cstdint>

#include "Files/Shader/Shader_EffectsManager.h"

