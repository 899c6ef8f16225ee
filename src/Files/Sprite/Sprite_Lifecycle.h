// Start-up steps of images, sprites and textures, and the skeletal-animation
// runtime's load error count. Recorded calls (Base_CallLog.h) until the
// texture subsystem grows them. Main thread only.
#pragma once

#include <cstdint>

// The images compiled into the runner.
void RunnerImages_Register();
// The sprite class's game-end hook: it holds nothing of its own to release.
void Sprite_ShutdownClass();
// The texture-load manager and its "TextureLoadMutex".
void TextureLoadManager_Init();
// Errors the skeletal-animation runtime counted while loading, and the
// last one's text ("" when none).
int32_t Skeleton_LoadErrorCount();
const char* Skeleton_LastLoadError();
