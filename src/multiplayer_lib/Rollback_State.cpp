/*
 * Defines the rollback flags and lock values that other modules share, keeping the active flag
 * reachable only through its two functions.
 */
#include "multiplayer_lib/Rollback_State.h"

bool RandomSeedReadOnly = false;
bool ManagedInstanceMode = false;

int32_t g_RollbackManagedLockCount = 0;

namespace {
bool s_rollbackActive = false;
}  // namespace

void Rollback_SetActive(bool active) { s_rollbackActive = active; }
bool Rollback_IsActive() { return s_rollbackActive; }
const char* g_RollbackManagedLockReason = "";
