// What the particle module's own files share.
#pragma once

#include <cstdint>

struct CLayerParticleElement;

// ParticleSystem_Create with an element given (it is used as it is).
int32_t ParticleSystem_CreateWithElement(int32_t layerId, bool persistent, CLayerParticleElement* given, int32_t id);
// The ready-made effects make their types again at next use.
void Effect_MarkTypesStale();
// Layer effect systems end with their room.
void Effect_ForgetLayers();
// Every system went: the shared ones are made again at next use.
void Effect_ForgetSystems();
void Particle_FreeShapeTextures();
