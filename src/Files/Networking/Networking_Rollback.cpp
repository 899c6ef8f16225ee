/*
 * Gives the rollback globals their idle start values: seeding allowed, no lock held.
 */
#include "Files/Networking/Networking_Rollback.h"

bool RandomSeedReadOnly = false;

int32_t g_RollbackManagedLockCount = 0;
const char* g_RollbackManagedLockReason = "";

void Rollback_RegisterVariables() {}
