// The audio front end's async events as ds_map payloads.
#pragma once

// Hands the front end its event poster; part of the start-up sequence.
void FunctionSound_InstallEventPoster();
