// The particle shapes are the runner's images 1 to 14: the start-up
// registers the table, fixtures do it themselves.
#pragma once

#include "Files/Particle/Particle_Main.h"
#include "Files/Sprite/Sprite_Lifecycle.h"

inline void CreateRunnerShapeTextures()
{
    uint32_t size = 0;
    const uint8_t* table = RunnerImages_BuiltInTable(&size);
    RunnerImages_Register(table, size);
    Particle_CreateShapeTextures();
}
