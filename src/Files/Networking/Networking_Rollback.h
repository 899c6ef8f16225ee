// The rollback multiplayer state that other modules read. Main thread only.
#pragma once

#include <cstdint>

// Set once a rollback game is created or joined, and never cleared: the
// session saves and restores the whole random state around the frames it
// replays, so scripts must not seed it (the seed built-ins report).
extern bool RandomSeedReadOnly;

// Held above zero by the rollback frame hook during the draw and destroy
// phases and before the rollback start event: managed instances made then
// are reported (with the reason text) and still made.
extern int32_t g_RollbackManagedLockCount;
extern const char* g_RollbackManagedLockReason;

// The rollback built-in variables, entered after the system ones; none yet.
void Rollback_RegisterVariables();
