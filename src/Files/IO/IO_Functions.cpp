#include "Files/IO/IO_Functions.h"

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
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Win8_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}

void Wallpaper_RegisterFunctions()
{
    // Its built-ins arrive with their subsystem; none are registered yet.
}
