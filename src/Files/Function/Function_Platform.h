// Registration routines of the gamepad and platform-service built-ins (the
// interaction family's is in IO_InputFunctions.h).
#pragma once

void Gamepad_RegisterFunctions();
void PlatformMisc_RegisterFunctions();
void Win8_RegisterFunctions();
void Wallpaper_RegisterFunctions();
