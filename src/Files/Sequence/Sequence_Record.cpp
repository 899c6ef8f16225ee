#include "Files/Sequence/Sequence_Record.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_ScriptSequence.h"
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
    int32_t count = 0;
    const NativePropertyEntry* properties = Sequence_PropertyTable(&count);
    InitNativeClass(&g_pSequencePrototype, "Sequence", "SequencePrototype", properties, count);
    for (const char* variable : kEventVariables)
        SetRealByName(variable, -1.0, 0);
    messageStore = new CKeyFrameStore(SEQUENCE_TRACK_MESSAGE_EVENT);
    momentStore = new CKeyFrameStore(SEQUENCE_TRACK_MOMENT_EVENT);
    if (messageStore)
        GC_WriteBarrier(this, messageStore);
    if (momentStore)
        GC_WriteBarrier(this, momentStore);
}

// ---- The record reader ----
//
// Every field is read through the checked reader: a record, a keyframe, a
// channel or a binding that runs past the image, a count whose records
// cannot fit in the bytes left, or a text offset that is not 0 and not a
// NUL-terminated text inside the image fails the load, naming the chunk and
// the offset. Counts of 0 or less give empty sections.

namespace {

constexpr uint64_t kKeyframeHead = 20;
constexpr uint64_t kChannelHead = 8;
constexpr uint64_t kBindingBytes = 8;

// A frame just short of the end is the end.
float SnapFrame(float frame, float length)
{
    return length > frame && frame > length - 0.0002f ? length : frame;
}

// One message channel record {channel, n, n text offsets} at *at.
bool ReadMessageKey(const ChunkReader& r, uint64_t* at, KeyframeChannelMap& channels)
{
    if (!r.Holds(*at, kChannelHead))
        return r.Fail(*at, "message channel record past the end of the file");
    const int32_t channel = int32_t(r.U32(*at));
    int32_t n = 0;
    if (!r.Count(*at + 4, 4, "sequence record", "messages", &n))
        return false;
    auto* key = new CMessageEventKey();
    key->channel = channel;
    key->messages.resize(size_t(n));
    uint64_t text = *at + kChannelHead;
    for (int32_t i = 0; i < n; ++i, text += 4) {
        const char* message = nullptr;
        if (!r.String(text, &message))
            return false;
        if (message)
            key->messages[size_t(i)] = message;
        else
            key->MarkNull(i);
    }
    *at = text;
    channels.Insert(channel, key);
    return true;
}

// One moment channel record {channel, count, [function name]} at *at: its
// channel and the name's text (null for none).
bool ReadMomentChannel(const ChunkReader& r, uint64_t* at, int32_t* channel, const char** function)
{
    if (!r.Holds(*at, kChannelHead))
        return r.Fail(*at, "moment channel record past the end of the file");
    *channel = int32_t(r.U32(*at));
    const int32_t count = int32_t(r.U32(*at + 4));
    *at += kChannelHead;
    *function = nullptr;
    if (count > 0) {
        if (!r.Holds(*at, 4))
            return r.Fail(*at, "moment channel record past the end of the file");
        if (!r.String(*at, function))
            return false;
        *at += 4;
    }
    return true;
}

// The same record as a key in the map.
bool ReadMomentKey(const ChunkReader& r, uint64_t* at, KeyframeChannelMap& channels)
{
    int32_t channel = 0;
    const char* function = nullptr;
    if (!ReadMomentChannel(r, at, &channel, &function))
        return false;
    auto* key = new CMomentEventKey();
    key->channel = channel;
    if (function)
        key->functionName = function;
    channels.Insert(channel, key);
    return true;
}

// The same record as a pending key of the store.
bool ReadPendingMomentKey(const ChunkReader& r, uint64_t* at, CKeyFrameStore::PendingMoments& pending)
{
    using Pending = CKeyFrameStore::PendingMoments;
    int32_t channel = 0;
    const char* function = nullptr;
    if (!ReadMomentChannel(r, at, &channel, &function))
        return false;
    uint32_t name = Pending::kNoName;
    if (function && *function) {
        name = uint32_t(pending.names.size());
        pending.names.append(function, std::strlen(function) + 1);
    }
    pending.keys.push_back({channel, name, Pending::kUnbound});
    return true;
}

// A keyframe record's head: its frame, flags and channel count.
struct KeyframeHead {
    float frame = 0.0f;
    bool stretch = false;
    bool disabled = false;
    int32_t channels = 0;
};

bool ReadKeyframeHead(const ChunkReader& r, uint64_t* at, int32_t k, float sequenceLength, KeyframeHead* head)
{
    if (!r.Holds(*at, kKeyframeHead))
        return r.Fail(*at, "keyframe record %d past the end of the file", k);
    head->frame = SnapFrame(r.F32(*at), sequenceLength);
    head->stretch = r.U32(*at + 8) != 0;
    head->disabled = r.U32(*at + 12) != 0;
    if (!r.Count(*at + 16, kChannelHead, "sequence record", "channels", &head->channels))
        return false;
    *at += kKeyframeHead;
    return true;
}

// Keyframe records `first` to `count` - 1 at *at into the store.
bool ReadKeyframes(const ChunkReader& r, uint64_t* at, int32_t first, int32_t count, float sequenceLength,
                   CKeyFrameStore* store, bool (*readKey)(const ChunkReader&, uint64_t*, KeyframeChannelMap&))
{
    // One map for every record: a keyframe takes its keys and hands back
    // an empty map.
    KeyframeChannelMap map(1);
    for (int32_t k = first; k < count; ++k) {
        KeyframeHead head;
        if (!ReadKeyframeHead(r, at, k, sequenceLength, &head))
            return false;
        for (int32_t c = 0; c < head.channels; ++c)
            if (!readKey(r, at, map))
                return false;
        // A keyframe at a frame already taken is dropped with its keys,
        // which nothing refers to now and the collector takes.
        if (!store || !store->AddKeyframe(head.frame, 0.0f, head.stretch, head.disabled, map))
            map = KeyframeChannelMap(1);
    }
    return true;
}

// The moment keyframes: pending in the store while they come in frame
// order (the store makes them when first asked), else made as
// ReadKeyframes makes them.
bool ReadMomentKeyframes(const ChunkReader& r, uint64_t* at, int32_t count, float sequenceLength,
                         CKeyFrameStore* store)
{
    CKeyFrameStore::PendingMoments* pending = count > 0 && store ? store->PendingForReader() : nullptr;
    if (pending) {
        // The count fits in the bytes left: one channel record each, as most have.
        pending->keyframes.reserve(pending->keyframes.size() + size_t(count));
        pending->keys.reserve(pending->keys.size() + size_t(count));
    }
    int32_t k = 0;
    for (; pending && k < count; ++k) {
        KeyframeHead head;
        if (!ReadKeyframeHead(r, at, k, sequenceLength, &head))
            return false;
        const auto firstKey = uint32_t(pending->keys.size());
        for (int32_t c = 0; c < head.channels; ++c)
            if (!ReadPendingMomentKey(r, at, *pending)) {
                pending->keys.resize(firstKey);
                if (pending->keyframes.empty())
                    store->Keyframes();  // none: the store takes back its empty list
                return false;
            }
        store->AddMomentKeyframe(head.frame, head.stretch, head.disabled, firstKey);
        pending = store->Pending();
    }
    return ReadKeyframes(r, at, k, count, sequenceLength, store, ReadMomentKey);
}

}  // namespace

bool CSequence::ReadFromChunk(const ChunkReader& r, uint64_t at)
{
    if (!r.image)
        return true;
    if (!r.Holds(at, kHeaderBytes))
        return r.Fail(at, "sequence record past the end of the file");
    const char* text = nullptr;
    if (!r.String(at, &text))
        return false;
    name = text ? text : "";
    loopMode = int32_t(r.U32(at + 4));
    playbackSpeed = r.F32(at + 8);
    playbackSpeedType = int32_t(r.U32(at + 12));
    length = r.F32(at + 16);
    xorigin = float(int32_t(r.U32(at + 20)));
    yorigin = float(int32_t(r.U32(at + 24)));
    volume = r.F32(at + 28);
    width = r.F32(at + 32);
    height = r.F32(at + 36);
    uint64_t cursor = at + kHeaderBytes;

    int32_t count = 0;
    if (!r.Count(cursor, kKeyframeHead, "sequence record", "message keyframes", &count))
        return false;
    cursor += 4;
    if (!ReadKeyframes(r, &cursor, 0, count, length, messageStore, ReadMessageKey))
        return false;

    if (!r.Count(cursor, 32, "sequence record", "tracks", &count))
        return false;
    cursor += 4;
    for (int32_t t = 0; t < count; ++t) {
        CSequenceBaseTrack* track = nullptr;
        if (!Sequence_ReadTrack(r, &cursor, &track))
            return false;
        if (track)
            Sequence_AttachTrackToParent(this, track, false);
    }

    if (!r.Count(cursor, kBindingBytes, "sequence record", "event bindings", &count))
        return false;
    cursor += 4;
    functionCount = 0;
    for (int32_t b = 0; b < count; ++b, cursor += kBindingBytes) {
        const int32_t event = int32_t(r.U32(cursor));
        const char* function = nullptr;
        if (!r.String(cursor + 4, &function))
            return false;
        if (!function || !*function)
            continue;
        ++functionCount;
        int32_t index = -1;
        if (event != -1 && Function_Find(function, &index) && index >= 0)
            functionMap.Insert(event, index);
    }

    if (!r.Count(cursor, kKeyframeHead, "sequence record", "moment keyframes", &count))
        return false;
    cursor += 4;
    return ReadMomentKeyframes(r, &cursor, count, length, momentStore);
}

namespace {

// Depth-first, so that the order is the order of the track tree. A nested
// sequence is walked once per walk, which ends sequences that nest
// themselves, directly or through others.
void CollectObjects(const CSequenceBaseTrack* first, std::vector<int32_t>& out,
                    std::vector<const CSequence*>& walked)
{
    for (const CSequenceBaseTrack* track = first; track; track = track->next) {
        const CKeyFrameStore* store = track->GetKeyframeStore();
        if (store && (track->type == SEQUENCE_TRACK_INSTANCE || track->type == SEQUENCE_TRACK_SEQUENCE))
            for (const CKeyframe* keyframe : store->Keyframes()) {
                if (!keyframe)
                    continue;
                std::vector<std::pair<int32_t, const CTrackKeyBase*>> keys;  // channel order
                keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
                    if (e.value)
                        keys.push_back({e.key, e.value});
                });
                std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [channel, key] : keys) {
                    (void)channel;
                    if (key->type == SEQUENCE_TRACK_INSTANCE) {
                        const int32_t object = static_cast<const CInstanceTrackKey*>(key)->objectIndex;
                        if (object != -1 && std::find(out.begin(), out.end(), object) == out.end())
                            out.push_back(object);
                    } else if (key->type == SEQUENCE_TRACK_SEQUENCE) {
                        const CSequence* nested =
                            SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex);
                        if (nested && std::find(walked.begin(), walked.end(), nested) == walked.end()) {
                            walked.push_back(nested);
                            CollectObjects(nested->firstTrack, out, walked);
                        }
                    }
                }
            }
        CollectObjects(track->firstSubTrack, out, walked);
    }
}

}  // namespace

std::vector<int32_t> CSequence::GetObjects() const
{
    std::vector<int32_t> objects;
    std::vector<const CSequence*> walked{this};
    CollectObjects(firstTrack, objects, walked);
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
    for (CKeyframe* k : store->Keyframes())
        if (k && k->frame == frame)
            return k;
    KeyframeChannelMap none(1);
    if (!store->AddKeyframe(frame, 0.0f, false, false, none))
        return nullptr;
    for (CKeyframe* k : store->Keyframes())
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
