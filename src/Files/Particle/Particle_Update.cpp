#include "Files/Particle/Particle_Update.h"

#include "Files/Base/Base_CallLog.h"

void ParticleSystem_UpdateAll() { CallLog_Record("ParticleSystem_UpdateAll"); }

void ParticleSystem_MoveToDepthLayer(int32_t) { CallLog_Record("ParticleSystem_MoveToDepthLayer"); }
void ParticleSystem_DetachFromRoom() { CallLog_Record("ParticleSystem_DetachFromRoom"); }
void ParticleSystem_AttachToLayers() { CallLog_Record("ParticleSystem_AttachToLayers"); }
void Effect_Clear() { CallLog_Record("Effect_Clear"); }

void ParticleSystem_StartElement(CLayer*, CLayerParticleElement*) { CallLog_Record("ParticleSystem_StartElement"); }

CParticleSystem* ParticleSystem_Find(int32_t) { return nullptr; }
bool ParticleSystem_DrawsAutomatically(const CParticleSystem*) { return false; }
const float* ParticleSystem_Matrix(const CParticleSystem*) { return nullptr; }
void ParticleSystem_Draw(CParticleSystem*, uint32_t, float) {}
