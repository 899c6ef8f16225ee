// Live-wallpaper mode as the built-ins that refuse it ask for it.
#pragma once

// True when the game runs as a live wallpaper ("-wallpaper").
bool Wallpaper_IsActive();
