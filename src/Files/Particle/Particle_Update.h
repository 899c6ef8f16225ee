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

// The system with that id, null for none; none exist until particle
// systems run.
struct CParticleSystem;
CParticleSystem* ParticleSystem_Find(int32_t id);
// Its automatic-draw flag and its own world matrix (16 floats, row major).
bool ParticleSystem_DrawsAutomatically(const CParticleSystem* system);
const float* ParticleSystem_Matrix(const CParticleSystem* system);
// Draws the system's particles tinted by colour (0xBBGGRR) and alpha.
void ParticleSystem_Draw(CParticleSystem* system, uint32_t colour, float alpha);
