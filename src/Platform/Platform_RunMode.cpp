#include "Platform/Platform_RunMode.h"

bool g_Headless = false;
bool g_Wallpaper = false;
