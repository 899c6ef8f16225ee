// The audio front end's per-frame service. Recorded calls until the audio
// library is built. Main thread only.
#pragma once

// Once per frame, also on hidden live-wallpaper frames.
void Audio_Tick();
// The extra service step after each deferred flush of the update.
void Audio_SubTick();
