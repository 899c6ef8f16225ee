#include "Files/Sound/Sound_Functions.h"

void Sound_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
