#include "Files/Particle/Particle_Functions.h"

void Particle_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
