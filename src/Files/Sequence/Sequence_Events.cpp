// The three gathered-event lists and the gathering of the message and
// moment keyframes a play head passed.
#include "Files/Sequence/Sequence_Frame.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Collects the keyframes a play head passed between two positions into event lists. The public
// functions pick the store, the positions and the target list, and Gather does the rest: it asks
// the store for up to two ranges and appends an entry for each valid index in them. The three
// shared lists are static and are not emptied before a gathering, so entries add up until someone
// clears them.
int32_t g_EventDataMap = -1;

void SequenceEventMessageList::Append(const SequenceEventEntry& entry)
{
    // Copied first: the entry may be one of ours, which the growth frees.
    const SequenceEventEntry copy = entry;
    // Capacity doubles from 1: 1, 2, 4, 8.
    if (count == capacity) {
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; the existing entries then stay and the new one is dropped.
        auto* bigger = static_cast<SequenceEventEntry*>(std::realloc(entries, sizeof(SequenceEventEntry) * size_t(grown)));
        if (!bigger)
            return;
        entries = bigger;
        capacity = grown;
    }
    entries[count++] = copy;
}

// Pairs with the realloc in Append; delete would not match it.
SequenceEventMessageList::~SequenceEventMessageList() { std::free(entries); }

SequenceEventMessageList& Sequence_MessageList()
{
    static SequenceEventMessageList list;
    return list;
}
SequenceEventMessageList& Sequence_MomentList()
{
    static SequenceEventMessageList list;
    return list;
}
SequenceEventMessageList& Sequence_SpriteMessageList()
{
    static SequenceEventMessageList list;
    return list;
}

namespace {

// The shared rule: the step's speed and direction, the store's search,
// then both ranges walked from first to last.
void Gather(CKeyFrameStore* store, const CSequence* sequence, double fps, float speedScale, float direction,
            float from, float to, bool wrapped, SequenceEventMessageList& list, int32_t id,
            CSequenceInstance* instance)
{
    if (!store || store->KeyframeCount() == 0)
        return;
    // Speed type 0 is divided by the frame rate, so 30 at 60 fps is a step of 0.5; other types are
    // taken as they are.
    float step = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0)
        step = float(double(step) / fps);
    // A scale of 0 leaves the step unscaled.
    if (speedScale != 0.0f)
        step *= speedScale;
    // A negative step reverses the direction, as the search below is given only its size.
    const float d = step < 0.0f ? -direction : direction;
    int32_t first[2], last[2];
    if (!store->FindKeyframes(sequence->loopMode, 1.0f / std::fabs(step), sequence->length, from, to, d, first, last,
                              true, wrapped))
        return;
    for (int r = 0; r < 2; ++r) {
        // -1 marks a range that is not in use.
        if (first[r] == -1)
            continue;
        const int32_t n = store->KeyframeCount();
        // Backward play gives a descending range: first 5 and last 3 visits 5, 4, 3.
        const int32_t stride = last[r] >= first[r] ? 1 : -1;
        for (int32_t i = first[r];; i += stride) {
            if (i >= 0 && i < n)
                list.Append({store->Keyframes()[size_t(i)], id, instance});
            // Tested after the append, so a range with equal ends still gives its one keyframe.
            if (i == last[r])
                break;
        }
    }
}

}  // namespace

void Sequence_GatherMessages(CSequenceInstance* instance, CSequence* sequence, int32_t elementId, double fps)
{
    if (!instance || !sequence)
        return;
    Gather(sequence->messageStore, sequence, fps, instance->speedScale, instance->headDirection,
           instance->lastHeadPosition, instance->headPosition, instance->wrapped, Sequence_MessageList(), elementId,
           nullptr);
}

void Sequence_GatherMoments(CSequenceInstance* instance, CSequence* sequence, int32_t, double fps)
{
    if (!instance || !sequence)
        return;
    // Unlike messages, moments carry the instance and its index.
    Gather(sequence->momentStore, sequence, fps, instance->speedScale, instance->headDirection,
           instance->lastHeadPosition, instance->headPosition, instance->wrapped, Sequence_MomentList(),
           instance->index, instance);
}

void Sequence_GatherSpriteMessages(CSequence* sequence, int32_t id, double fps, float speedScale, float direction,
                                   float from, float to)
{
    if (!sequence)
        return;
    Gather(sequence->messageStore, sequence, fps, speedScale, direction, from, to, false,
           Sequence_SpriteMessageList(), id, nullptr);
}

void Sequence_GatherSpriteMoments(CSequence* sequence, double fps, float speedScale, float direction, float from,
                                  float to, SequenceEventMessageList& list)
{
    if (!sequence)
        return;
    // Goes to the caller's list, with id -1 and no instance.
    Gather(sequence->momentStore, sequence, fps, speedScale, direction, from, to, false, list, -1, nullptr);
}

void Sequence_ClearSpriteEvents()
{
    CallLog_Record("Sequence_ClearSpriteEvents");
    // Empties the sprite messages only; the other two shared lists keep their entries.
    Sequence_SpriteMessageList().Clear();
}

void Sequence_ResetState() { g_EventDataMap = -1; }
