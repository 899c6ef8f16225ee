// The built-in variables of the system and browser and of the live
// wallpaper, entered after the global rows. Main thread, at start-up.
#pragma once

#include <cstdint>

// os_type, os_device, os_version, os_browser, browser_width and
// browser_height, read-only.
constexpr int32_t OS_VARIABLE_COUNT = 6;
void OS_RegisterVariables();
// The name of row i (tests), null outside them.
const char* OS_VariableName(int32_t i);
// Wallpaper_RegisterVariables is Input_Wallpaper.h's.
#include "Files/Input/Input_Wallpaper.h"
