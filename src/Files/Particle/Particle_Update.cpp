#include "Files/Particle/Particle_Update.h"

#include "Files/Base/Base_CallLog.h"

void ParticleSystem_UpdateAll() { CallLog_Record("ParticleSystem_UpdateAll"); }

void ParticleSystem_MoveToDepthLayer(int32_t) { CallLog_Record("ParticleSystem_MoveToDepthLayer"); }
