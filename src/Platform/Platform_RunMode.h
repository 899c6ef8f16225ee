// How the runner runs: headless (no window, no error box) or as a live
// wallpaper. The command line sets them; every layer may read them.
#pragma once

// No window, no error box: errors are logged ("-headless" runs, servers, tests).
// Owner Platform; also written by Option.
extern bool g_Headless;
// "-wallpaper": the game runs as a live wallpaper.
extern bool g_Wallpaper;

// The run modes off, the calling thread the main thread, the frame timing
// and the main frame clock at their start (the module's state a run
// changes; for tests that run many games in one process).
void Platform_ResetState();
