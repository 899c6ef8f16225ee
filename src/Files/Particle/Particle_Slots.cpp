/*
 * Defines the two slot counters that the header's inline getters return.
 */
#include "Files/Particle/Particle_Slots.h"

int32_t g_ParticleSystemSlots = 0;
int32_t g_ParticleTypeSlots = 0;
