// Start and end of the audio library. Recorded calls (Base_CallLog.h) until
// the audio subsystem grows them. Main thread only.
#pragma once

void Audio_Init();
void Audio_Quit();
// Posts the audio system's availability event.
void Audio_EngineIsAvailable();
