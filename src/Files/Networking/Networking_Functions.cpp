#include "Files/Networking/Networking_Functions.h"

void Network_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
