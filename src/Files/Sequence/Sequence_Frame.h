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

struct CLayerSequenceElement;
// Room start of a sequence element: a sequence instance set from the
// element, its create event performed; the element keeps its id. False
// when none could be made. Stop: its clean-up event, then freed (both
// recorded until sequences play).
bool SequenceInstance_StartElement(CLayerSequenceElement* element);
void SequenceInstance_StopElement(CLayerSequenceElement* element);
