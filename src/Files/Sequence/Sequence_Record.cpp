#include "Files/Sequence/Sequence_Record.h"

#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Track.h"

#include <algorithm>
#include <cstring>

CSequence::CSequence() : ZRObjectBase(0, VALUE_UNSET) { objectKind = OBJECT_KIND_SEQUENCE; }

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
void CollectObjects(const std::vector<CSequenceBaseTrack*>& tracks, std::vector<int32_t>& out, int depth)
{
    if (depth > 64)
        return;
    for (const CSequenceBaseTrack* track : tracks) {
        if (!track)
            continue;
        if (track->type == SEQUENCE_TRACK_INSTANCE && track->keyframeStore)
            for (const CKeyframe* keyframe : track->keyframeStore->keyframes) {
                if (!keyframe)
                    continue;
                for (const auto& [channel, key] : keyframe->channels) {
                    (void)channel;
                    if (!key || key->type != SEQUENCE_TRACK_INSTANCE)
                        continue;
                    const int32_t object = static_cast<const CInstanceTrackKey*>(key)->objectIndex;
                    if (std::find(out.begin(), out.end(), object) == out.end())
                        out.push_back(object);
                }
            }
        CollectObjects(track->subTracks, out, depth + 1);
    }
}

}  // namespace

std::vector<int32_t> CSequence::GetObjects() const
{
    std::vector<int32_t> objects;
    CollectObjects(tracks, objects, 0);
    return objects;
}

bool CSequence::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    for (CSequenceBaseTrack* track : tracks)
        if (track)
            GC_PushMark(track, false);
    if (momentStore)
        GC_PushMark(momentStore, false);
    if (messageStore)
        GC_PushMark(messageStore, false);
    return true;
}

bool Sequence_AttachTrackToParent(CSequence* parent, CSequenceBaseTrack* track)
{
    if (!parent || !track)
        return false;
    parent->tracks.push_back(track);
    GC_WriteBarrier(parent, track);
    return true;
}

CKeyframe* Sequence_MessageKeyframeAt(CSequence* sequence, float frame)
{
    if (!sequence)
        return nullptr;
    if (!sequence->messageStore) {
        sequence->messageStore = new CKeyFrameStore(SEQUENCE_TRACK_MESSAGE_EVENT, "CMessageEventKey");
        GC_WriteBarrier(sequence, sequence->messageStore);
    }
    CKeyFrameStore* store = sequence->messageStore;
    auto at = std::find_if(store->keyframes.begin(), store->keyframes.end(),
                           [frame](const CKeyframe* k) { return k && !(k->frame < frame); });
    if (at != store->keyframes.end() && (*at)->frame == frame)
        return *at;
    auto* keyframe = new CKeyframe(SEQUENCE_TRACK_MESSAGE_EVENT, "CMessageEventKey");
    keyframe->frame = frame;
    store->keyframes.insert(at, keyframe);
    GC_WriteBarrier(store, keyframe);
    return keyframe;
}

bool Sequence_AddMessageKey(CSequence* sequence, float frame, const std::vector<std::string>& messages)
{
    CKeyframe* keyframe = Sequence_MessageKeyframeAt(sequence, frame);
    if (!keyframe)
        return false;
    auto* key = new CMessageEventKey();
    key->messages = messages;
    const int32_t channel = keyframe->channels.empty() ? 0 : keyframe->channels.rbegin()->first + 1;
    key->channel = channel;
    keyframe->channels[channel] = key;
    GC_WriteBarrier(keyframe, key);
    return true;
}
