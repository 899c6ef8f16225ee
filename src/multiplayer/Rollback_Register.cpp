#include "multiplayer/Rollback_Register.h"

void Rollback_RegisterFunctions()
{
    // Its built-ins arrive with the rollback context; none are registered yet.
}

void Rollback_RegisterVariables() {}
