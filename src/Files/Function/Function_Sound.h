// The sound built-ins, and what the audio front end needs of the maps, the
// async events and the script buffers.
#pragma once

// Registers the 117 sound built-ins in their order.
void Sound_RegisterFunctions();
// Hands the front end its event poster and script-buffer access; part of
// the start-up sequence.
void FunctionSound_InstallEventPoster();
