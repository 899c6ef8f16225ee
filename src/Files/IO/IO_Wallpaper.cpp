/*
 * Reports wallpaper mode by reading the g_Wallpaper flag at each call.
 */
#include "Files/IO/IO_Wallpaper.h"

#include "Platform/Platform_RunMode.h"

bool Wallpaper_IsActive() { return g_Wallpaper; }
