// Slot counts of particle systems (direct slots plus game-file ids) and of
// particle types, kept by the particle tables for the reference checks.
#pragma once

#include <cstdint>

// Owner Particle; written only there.
extern int32_t g_ParticleSystemSlots;
extern int32_t g_ParticleTypeSlots;
inline int32_t ParticleSystem_SlotCount() { return g_ParticleSystemSlots; }
inline int32_t ParticleType_SlotCount() { return g_ParticleTypeSlots; }
