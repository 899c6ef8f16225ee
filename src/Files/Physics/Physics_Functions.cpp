#include "Files/Physics/Physics_Functions.h"

void Physics_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
