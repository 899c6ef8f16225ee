// What particle tracks of playing sequences do with particle systems.
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Sequence/Sequence_Instance.h"

namespace {

// Turning both automatic flags off makes ParticleSystem_UpdateAll pass over the system, so its
// steps come through the service table below. Asset failure returns -1 untouched.
int32_t CreateForTrack(int32_t asset)
{
    const int32_t id = ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1);
    if (id != -1) {
        ParticleSystem_SetAutomaticDraw(id, false);
        ParticleSystem_SetAutomaticUpdate(id, false);
    }
    return id;
}

// Picks new delays for the whole system, then starts the bursts that have none to wait for.
void RestartEmitters(int32_t id)
{
    CParticleSystem* system = ParticleSystem_Find(id);
    if (!system)
        return;
    for (int32_t i = 0; i < system->emitterCount; ++i) {
        ParticleEmitter* e = &system->emitters[i];
        ParticleEmitter_PickTimerValue(e);
        // RunTimers fires a burst emitter only when a positive delay runs out, so one that starts
        // at zero has to fire here.
        if (e->enabled && e->exists && e->mode == EMITTER_MODE_BURST && e->delayRemaining <= 0.0)
            ParticleEmitter_Burst(id, i, e->type, e->number);
    }
}

void SetMatrix(int32_t id, const float matrix[16]) { ParticleSystem_SetMatrix(id, matrix); }

const SequenceParticleService kService = {CreateForTrack, ParticleSystem_Destroy, SetMatrix, RestartEmitters,
                                          ParticleSystem_Update};

}  // namespace

void Particle_InstallSequenceService() { Sequence_SetParticleService(&kService); }
