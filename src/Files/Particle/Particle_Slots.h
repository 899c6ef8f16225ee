// Slot counts of particle systems and particle types (0 until the particle
// subsystem makes any).
#pragma once

#include <cstdint>

extern int32_t g_ParticleSystemSlots;
extern int32_t g_ParticleTypeSlots;
inline int32_t ParticleSystem_SlotCount() { return g_ParticleSystemSlots; }
inline int32_t ParticleType_SlotCount() { return g_ParticleTypeSlots; }
