// What the update pass runs of the sequences: their events, their step and
// the sprite and sequence messages gathered in a frame. Recorded calls until
// sequences play. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Sequence/Sequence_Manager.h"

// The payload map (a ds_map index) of the sequence, skeletal-animation or
// gesture event being run (`event_data`); -1 when none.
extern int32_t g_EventDataMap;

void Sequence_DispatchSpriteEvents();
void Sequence_ClearSpriteEvents();

