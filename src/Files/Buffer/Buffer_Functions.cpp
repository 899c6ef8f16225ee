#include "Files/Buffer/Buffer_Functions.h"

void Buffer_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
