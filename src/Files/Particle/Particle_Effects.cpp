// The ready-made effects' state kept by the particle tables.
#include "Files/Base/Base_CallLog.h"
#include "Files/Particle/Particle_Internal.h"
#include "Files/Particle/Particle_Update.h"

namespace {
bool g_EffectTypesStale = true;
}

void Effect_MarkTypesStale() { g_EffectTypesStale = true; }

void Effect_Clear() { CallLog_Record("Effect_Clear"); }
