#include "Files/IO/IO_Functions.h"

#include "Files/Code/Code_Internal.h"

void Interaction_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Gamepad_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void PlatformMisc_RegisterFunctions()
{
    // Its own built-ins arrive with their subsystem; the internal list
    // closes the category.
    Code_RegisterInternalFunctions();
}

void Win8_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Wallpaper_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
