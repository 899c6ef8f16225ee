// Registration routines of the platform-service built-ins (the
// interaction family's is in Input_Functions.h, the gamepads' in
// Input_Gamepad.h), and the gamepads' async poster.
#pragma once

#include <cstdint>

// A system event (kind 75) {"event_type": type, "pad_index": slot}; the
// start-up installs it as the pad table's event hook.
void Async_PostGamepadEvent(const char* eventType, int32_t padIndex);
void PlatformMisc_RegisterFunctions();
void Win8_RegisterFunctions();
void Wallpaper_RegisterFunctions();
