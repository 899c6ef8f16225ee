#include "Files/Function/Function_Categories.h"

void Resource_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
