// The audio front end's per-frame service. Main thread only.
#pragma once

// Once per frame, also on hidden live-wallpaper frames: ticks the library,
// writes the log lines its threads left and posts what it reports.
void Audio_Tick();
// The extra service step after each deferred flush of the update.
void Audio_SubTick();
