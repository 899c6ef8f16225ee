// Start-up and shutdown steps of the particle systems. Each records its name
// (Base_CallLog.h) on entry, as the frame's other steps do. Main thread only.
#pragma once

// Destroys every particle system and type; installs the rooms' start of
// particle-system elements.
void Particle_ResetAll();
// The 14 built-in shape textures (after the first frame began).
void Particle_CreateShapeTextures();
// Every system, type and asset freed, the shape textures released.
void Particle_Shutdown();
// What the game file's chunks made (assets and their types) and every
// system, without the textures (freeing the loaded game's data).
void Particle_FreeLoaded();
// The particle service of sequence tracks (Sequence_Instance.h); start-up
// installs it with the world hooks.
void Particle_InstallSequenceService();
