// What the update pass runs of the sequences: their events, their step and
// the sprite and sequence messages gathered in a frame. Recorded calls until
// sequences play. Main thread only.
#pragma once

#include <cstdint>

struct CRoom;

class SequenceManager {
public:
    // Event (type, subtype) of the sequences playing in the room.
    static void PerformEvent(CRoom* room, int32_t type, int32_t subtype);
    static void StepRoom(CRoom* room);
    // Puts the sequences of a room entry on the room's "Sequence" layer
    // (recorded until sequences play).
    static void AddRoomSequences(CRoom* room, const uint8_t* sequencesList);
};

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
