// The particle systems' frame step and their move to another depth layer.
// Recorded calls until the particle subsystem exists. Main thread only.
#pragma once

#include <cstdint>

void ParticleSystem_UpdateAll();
void ParticleSystem_MoveToDepthLayer(int32_t systemId);
// Room end and room start: systems leave the room's layers and join the
// new room's.
void ParticleSystem_DetachFromRoom();
void ParticleSystem_AttachToLayers();
// Clears the legacy effects (room start).
void Effect_Clear();

struct CLayer;
struct CLayerParticleElement;
// Room start of a particle-system element: the element's asset makes a
// system on the layer for it unless it has none or its system exists
// (recorded until particle systems run).
void ParticleSystem_StartElement(CLayer* layer, CLayerParticleElement* element);
