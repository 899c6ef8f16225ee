// Start and end of the audio library: recorded calls (Base_CallLog.h) until
// the audio subsystem grows them; and the throw-on-error flag. Main thread
// only.
#pragma once

struct ZRObjectBase;

void Audio_Init();
// The main audio bus object (`audio_bus_main`); null until audio buses
// exist.
ZRObjectBase* AudioBus_GetMain();
void Audio_Quit();
// Posts the audio system's availability event.
void Audio_EngineIsAvailable();

// While set (the default) the audio errors that can be script errors are
// raised as script errors; otherwise they are warnings. The option chunk
// clears it with its bit 33.
void Audio_SetThrowOnError(bool on);
bool Audio_GetThrowOnError();
