// How the runner runs: headless (no window, no error box) or as a live
// wallpaper. The command line sets them; every layer may read them.
#pragma once

// No window, no error box: errors are logged ("-headless" runs, servers, tests).
// Owner Platform; other modules write them only through the setters
// (the command line).
extern bool g_Headless;
// "-wallpaper": the game runs as a live wallpaper.
extern bool g_Wallpaper;
inline void Platform_SetHeadless(bool on) { g_Headless = on; }
inline void Platform_SetWallpaper(bool on) { g_Wallpaper = on; }

// The run modes off, the calling thread the main thread, the frame timing
// and the main frame clock at their start (the module's state a run
// changes; for tests that run many games in one process).
void Platform_ResetState();
