// The particle systems' frame step and their move to another depth layer.
// Main thread only.
#pragma once

#include <cstdint>

void ParticleSystem_UpdateAll();
void ParticleSystem_MoveToDepthLayer(int32_t systemId);
// The depth moves part_system_depth queued (each id once), applied by the
// frame's deferred pass in queue order; dropped without applying them.
void ParticleSystem_QueueDepthMove(int32_t systemId);
int32_t ParticleSystem_PendingMoves();
void ParticleSystem_FlushDepthMoves();
void ParticleSystem_DropDepthMoves();
// Room end and room start: systems leave the room's layers and join the
// new room's.
void ParticleSystem_DetachFromRoom();
void ParticleSystem_AttachToLayers();
// Clears the legacy effects (room start).
void Effect_Clear();

struct CLayer;
struct CLayerParticleElement;
// Room start of a particle-system element: the element's asset makes a
// system on the layer for it unless it has none or its system exists.
void ParticleSystem_StartElement(CLayer* layer, CLayerParticleElement* element);

// The system with that id, null for none.
struct CParticleSystem;
CParticleSystem* ParticleSystem_Find(int32_t id);
// Its automatic-draw flag and its own world matrix (16 floats, row major).
bool ParticleSystem_DrawsAutomatically(const CParticleSystem* system);
const float* ParticleSystem_Matrix(const CParticleSystem* system);
// Draws the system's particles tinted by colour (0xBBGGRR) and alpha.
void ParticleSystem_Draw(CParticleSystem* system, uint32_t colour, float alpha);
