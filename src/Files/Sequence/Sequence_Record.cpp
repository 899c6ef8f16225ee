#include "Files/Sequence/Sequence_Record.h"

#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <cstring>

namespace {

ZRObjectBase* g_pSequencePrototype = nullptr;

constexpr const char* kEventVariables[] = {
    "event_create",     "event_destroy",    "event_clean_up",      "event_step",
    "event_step_begin", "event_step_end",   "event_async_system",  "event_broadcast_message",
};

}  // namespace

CSequence::CSequence() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE)
{
    InitNativeClass(&g_pSequencePrototype, "Sequence", "SequencePrototype", nullptr, 0);
    for (const char* variable : kEventVariables)
        SetRealByName(variable, -1.0, 0);
    messageStore = new CKeyFrameStore(SEQUENCE_TRACK_MESSAGE_EVENT);
    momentStore = new CKeyFrameStore(SEQUENCE_TRACK_MOMENT_EVENT);
    if (messageStore)
        GC_WriteBarrier(this, messageStore);
    if (momentStore)
        GC_WriteBarrier(this, momentStore);
}

bool CSequence::ReadFromChunk(const uint8_t* image, uint64_t imageSize, uint64_t at)
{
    if (!image || at > imageSize || imageSize - at < kHeaderBytes)
        return false;
    const uint8_t* r = image + at;
    auto word = [r](int offset) {
        uint32_t v;
        std::memcpy(&v, r + offset, 4);
        return v;
    };
    auto real = [r](int offset) {
        float v;
        std::memcpy(&v, r + offset, 4);
        return v;
    };
    const uint32_t nameAt = word(0);
    if (nameAt != 0) {
        if (nameAt >= imageSize || !std::memchr(image + nameAt, 0, imageSize - nameAt))
            return false;
        name = reinterpret_cast<const char*>(image + nameAt);
    }
    loopMode = int32_t(word(4));
    playbackSpeed = real(8);
    playbackSpeedType = int32_t(word(12));
    length = real(16);
    xorigin = float(int32_t(word(20)));
    yorigin = float(int32_t(word(24)));
    volume = real(28);
    width = real(32);
    height = real(36);
    return true;
}

namespace {

// Depth-first, so that the order is the order of the track tree; the depth
// guard stops a track list that was made to contain itself.
void CollectObjects(const CSequenceBaseTrack* first, std::vector<int32_t>& out, int depth)
{
    if (depth > 64)
        return;
    int32_t walked = 0;
    for (const CSequenceBaseTrack* track = first; track && walked < 100000; track = track->next, ++walked) {
        const CKeyFrameStore* store = track->GetKeyframeStore();
        if (track->type == SEQUENCE_TRACK_INSTANCE && store)
            for (const CKeyframe* keyframe : store->keyframes) {
                if (!keyframe)
                    continue;
                std::vector<std::pair<int32_t, int32_t>> keys;  // channel order
                keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
                    if (e.value && e.value->type == SEQUENCE_TRACK_INSTANCE)
                        keys.push_back({e.key, static_cast<const CInstanceTrackKey*>(e.value)->objectIndex});
                });
                std::sort(keys.begin(), keys.end());
                for (auto [channel, object] : keys) {
                    (void)channel;
                    if (std::find(out.begin(), out.end(), object) == out.end())
                        out.push_back(object);
                }
            }
        CollectObjects(track->firstSubTrack, out, depth + 1);
    }
}

}  // namespace

std::vector<int32_t> CSequence::GetObjects() const
{
    std::vector<int32_t> objects;
    CollectObjects(firstTrack, objects, 0);
    return objects;
}

bool CSequence::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!CSequenceBaseClass::Mark(markBits, slotCapacity))
        return false;
    if (messageStore)
        GC_PushMark(messageStore, false);
    if (momentStore)
        GC_PushMark(momentStore, false);
    for (CSequenceBaseTrack* track = firstTrack; track; track = track->next)
        GC_PushMark(track, false);
    return true;
}

CKeyframe* Sequence_MessageKeyframeAt(CSequence* sequence, float frame)
{
    if (!sequence || !sequence->messageStore)
        return nullptr;
    CKeyFrameStore* store = sequence->messageStore;
    for (CKeyframe* k : store->keyframes)
        if (k && k->frame == frame)
            return k;
    KeyframeChannelMap none(1);
    if (!store->AddKeyframe(frame, 0.0f, false, false, none))
        return nullptr;
    for (CKeyframe* k : store->keyframes)
        if (k && k->frame == frame)
            return k;
    return nullptr;
}

bool Sequence_AddMessageKey(CSequence* sequence, float frame, const std::vector<std::string>& messages)
{
    CKeyframe* keyframe = Sequence_MessageKeyframeAt(sequence, frame);
    if (!keyframe)
        return false;
    auto* key = new CMessageEventKey();
    key->messages = messages;
    int32_t channel = 0;
    while (keyframe->KeyAt(channel))
        ++channel;
    key->channel = channel;
    keyframe->SetKey(channel, key);
    return true;
}
