#include "Files/Graphics/Graphics_Functions.h"

void GPU_InitFunctions()
{
    // Its own built-ins arrive with their subsystem. The graphics category
    // is registered by now: the surface built-ins take their places.
    Surface_InitFunctions();
}

void VertexBuffer_InitFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void VertexBuffer_SelectWriters(bool)
{
    // The vertex writers are not registered yet: there is nothing to switch.
}
