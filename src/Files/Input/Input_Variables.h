// The built-in variables of the system and browser and of the live
// wallpaper, entered after the global rows. Main thread, at start-up.
#pragma once

// Registers nothing yet: the platform services add their rows here.
void OS_RegisterVariables();
void Wallpaper_RegisterVariables();
