/*
 * Gives three lifecycle steps bodies that only record their own names on entry.
 */
#include "Files/Particle/Particle_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Particle_ResetAll() { CallLog_Record("Particle_ResetAll"); }
void Particle_CreateShapeTextures() { CallLog_Record("Particle_CreateShapeTextures"); }
void Particle_Shutdown() { CallLog_Record("Particle_Shutdown"); }
