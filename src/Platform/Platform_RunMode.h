// How the runner runs: headless (no window, no error box) or as a live
// wallpaper. The command line sets them; every layer may read them.
#pragma once

// No window, no error box: errors are logged ("-headless" runs, servers, tests).
extern bool g_Headless;
// "-wallpaper": the game runs as a live wallpaper.
extern bool g_Wallpaper;
