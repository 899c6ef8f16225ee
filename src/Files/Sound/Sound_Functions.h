// Registration routine of the audio built-ins.
#pragma once

void Sound_RegisterFunctions();
// Stops every playing sound (game end).
void Audio_SoundStopAll();
