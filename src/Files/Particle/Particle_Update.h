// The particle systems' frame step and their move to another depth layer.
// Recorded calls until the particle subsystem exists. Main thread only.
#pragma once

#include <cstdint>

void ParticleSystem_UpdateAll();
void ParticleSystem_MoveToDepthLayer(int32_t systemId);
