// What the update pass runs of the sequences: the moment and message
// keyframes a play head passed, gathered into three lists for the rest of
// the frame. The gathering is here; the dispatch, the room-wide event
// methods and the room step read rooms and objects and belong to the room
// module (Room_SequencePlay.h). Main thread only.
#pragma once

#include <cstdint>

#include "Files/Sequence/Sequence_Manager.h"

class CKeyframe;

// The payload map (a ds_map index) of the sequence, skeletal-animation or
// gesture event being run (`event_data`); -1 when none.
// Owner Sequence; other modules write it only through
// Sequence_SetEventDataMap.
extern int32_t g_EventDataMap;
inline void Sequence_SetEventDataMap(int32_t map) { g_EventDataMap = map; }
// No event data map, as at start.
void Sequence_ResetState();

// One gathered keyframe: a message keyframe with the element id (or the
// playing sequence's index for a sprite on a graphic track), or a moment
// keyframe with its playing sequence (and that one's table index, checked
// before it runs).
struct SequenceEventEntry {
    CKeyframe* keyframe;
    int32_t id;
    CSequenceInstance* instance;
};
// A growable array: capacity doubles, 1 when empty.
struct SequenceEventMessageList {
    SequenceEventEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    void Append(const SequenceEventEntry& entry);
    void Clear() { count = 0; }
    ~SequenceEventMessageList();
};
SequenceEventMessageList& Sequence_MessageList();
SequenceEventMessageList& Sequence_MomentList();
SequenceEventMessageList& Sequence_SpriteMessageList();

// The message (then moment) keyframes the playing sequence's head passed
// this step, appended with the element id (the playing sequence). Nothing
// for a null argument or an empty store.
void Sequence_GatherMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
void Sequence_GatherMoments(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps);
// The message keyframes of a sprite's own sequence passed going from
// `from` to `to`, appended to the sprite list with the id.
void Sequence_GatherSpriteMessages(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                                   float from, float to);

// The moment keyframes of a sprite's own sequence passed going from `from`
// to `to`, appended to the caller's list (an instance runs them itself).
void Sequence_GatherSpriteMoments(CSequence* sequence, double fps, float speedScale, float direction, float from,
                                  float to, SequenceEventMessageList& list);

// Empties the sprite message list (its dispatch: Room_SequencePlay.h).
void Sequence_ClearSpriteEvents();
