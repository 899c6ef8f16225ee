// Registration routines of the input, dialog and platform-service built-ins.
#pragma once

void Interaction_RegisterFunctions();
void Gamepad_RegisterFunctions();
void PlatformMisc_RegisterFunctions();
void Win8_RegisterFunctions();
void Wallpaper_RegisterFunctions();
