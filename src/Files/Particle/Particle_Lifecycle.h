// Start-up and shutdown steps of the particle systems. Recorded calls
// (Base_CallLog.h) until the particle subsystem grows them. Main thread only.
#pragma once

// Destroys every particle system and type.
void Particle_ResetAll();
void Particle_CreateShapeTextures();
void Particle_Shutdown();
