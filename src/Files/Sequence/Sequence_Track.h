// Sequence tracks, keyframe stores, keyframes and track keys: the class
// tree, the track lists and the track-id registry, and the keyframe search
// that a moving play head runs. Every class here is a collected object
// (CSequenceBaseClass); only the tags of tracks are plain heap objects that
// their track owns. Main thread only, but for the final release of a freed
// object (Sequence_Base.h).
#pragma once

#include "Files/Sequence/Sequence_Base.h"
#include "Platform/Hash.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimCurve;
class CKeyFrameStore;

// Track type numbers; also the key type of the keys a track of that kind
// holds (15 and 16 are event keys without a track).
enum SequenceTrackType : int32_t {
    SEQUENCE_TRACK_GRAPHIC = 1,
    SEQUENCE_TRACK_AUDIO = 2,
    SEQUENCE_TRACK_REAL = 3,
    SEQUENCE_TRACK_COLOR = 4,
    SEQUENCE_TRACK_BOOL = 5,
    SEQUENCE_TRACK_STRING = 6,
    SEQUENCE_TRACK_SEQUENCE = 7,
    SEQUENCE_TRACK_CLIP_MASK = 8,
    SEQUENCE_TRACK_CLIP_MASK_MASK = 9,
    SEQUENCE_TRACK_CLIP_MASK_SUBJECT = 10,
    SEQUENCE_TRACK_GROUP = 11,
    SEQUENCE_TRACK_SPRITE_FRAMES = 13,
    SEQUENCE_TRACK_INSTANCE = 14,
    SEQUENCE_TRACK_MESSAGE_EVENT = 15,
    SEQUENCE_TRACK_MOMENT_EVENT = 16,
    SEQUENCE_TRACK_TEXT = 17,
    SEQUENCE_TRACK_PARTICLE = 18,
    SEQUENCE_TRACK_AUDIO_EFFECT = 19,
};
constexpr int32_t SEQUENCE_TRACK_TYPE_LIMIT = 20;  // type numbers are below this

// ---- Keys (object kind 16) ----

// The data of one channel of a keyframe. Its class ("Sequence...KeyframeData")
// is the key kind's; the constructor sets it up.
class CTrackKeyBase : public CSequenceBaseClass {
public:
    explicit CTrackKeyBase(int32_t type);
    // The key kind's class set-up (again, for readers that make keys).
    virtual void SetupProperties();
    int32_t type;  // the key kind, a SequenceTrackType
    int32_t channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_GRAPHIC) {}
    int32_t spriteIndex = -1;
};
class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_SPRITE_FRAMES) {}
    int32_t imageIndex = 0;
};
class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_INSTANCE) {}
    int32_t objectIndex = -1;
};
class CParticleTrackKey : public CTrackKeyBase {
public:
    CParticleTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_PARTICLE) {}
    int32_t particleSystemIndex = -1;
};
// Keeps the sequence it names (by table index) alive.
class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_SEQUENCE) {}
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    int32_t sequenceIndex = -1;
};
class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_AUDIO) {}
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};
class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_BOOL) {}
    bool value = false;
};
class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_STRING) {}
    std::string value;
};
class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_TEXT) {}
    std::string text;
    bool wrap = false;
    int32_t wrapMode = 0;
    int32_t alignment = 0;  // low 8 bits horizontal, the bits above (>> 8) vertical
    int32_t origin = 0;
    int32_t fontIndex = -1;
};

// The curve of a real, colour or audio-effect key: the embedded curve when
// the flag is set and the curve is there, else the curve table's entry at
// the index.
struct KeyCurveRef {
    int32_t embedded = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
    CAnimCurve* Curve() const;
    // Queues the table entry at the index and the embedded curve.
    void Mark(ZRObjectBase* container) const;
};
class CRealTrackKey : public CTrackKeyBase {
public:
    CRealTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_REAL) {}
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    float value = 0.0f;
    KeyCurveRef curve;
};
class CColorTrackKey : public CTrackKeyBase {
public:
    CColorTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_COLOR) {}
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    int32_t colour = -1;  // 0xFFFFFFFF
    KeyCurveRef curve;
};
// Made only by the track-record reader.
class CAudioEffectTrackKey : public CTrackKeyBase {
public:
    CAudioEffectTrackKey() : CTrackKeyBase(SEQUENCE_TRACK_AUDIO_EFFECT) {}
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    float value = 0.0f;
    KeyCurveRef curve;
};
// The messages broadcast, in order, when the head passes its keyframe.
class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey() : CTrackKeyBase(SEQUENCE_TRACK_MESSAGE_EVENT) {}
    // Entry i was read from a text offset of 0 (its text stays empty).
    bool IsNull(int32_t i) const { return i >= 0 && size_t(i) < nullEntries.size() && nullEntries[size_t(i)]; }
    void MarkNull(int32_t i)
    {
        if (nullEntries.size() <= size_t(i))
            nullEntries.resize(size_t(i) + 1, false);
        nullEntries[size_t(i)] = true;
    }
    std::vector<std::string> messages;
    std::vector<bool> nullEntries;  // empty: none is null
};
// A moment: the function bound to its "event" variable (-1 until bound).
class CMomentEventKey : public CTrackKeyBase {
public:
    CMomentEventKey();
    std::string functionName;  // until bound; empty when none
};

// The key kind's script class ("Sequence...KeyframeData") and its
// properties, "channel" first; one prototype per class.
void Sequence_InitKeyframeDataStruct(CTrackKeyBase* key);

// A key of the kind the type number names, or null when the type has no
// keys (8 to 12 and numbers outside 1..19).
CTrackKeyBase* TrackKey_New(int32_t type);
// "CGraphicTrackKey" ... for the types that have keys, else null.
const char* TrackKey_ClassName(int32_t type);
// "SequenceGraphicKeyframeData" ...: the script class of the kind's keys.
const char* TrackKey_ScriptClass(int32_t type);

// ---- Keyframes (object kind 15) and stores (kind 14) ----

// Channel number to key; the keys are collected objects in their own right.
using KeyframeChannelMap = HashMap<int32_t, CTrackKeyBase*>;

class CKeyframe : public CSequenceBaseClass {
public:
    // "SequenceKeyframe"; an empty channel map of capacity 1.
    explicit CKeyframe(int32_t keyType);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // The stamp raised to the newest of its keys.
    void Recompute() override;

    // Stores the key under the channel (replacing one there), with the write
    // barrier.
    void SetKey(int32_t channel, CTrackKeyBase* key);
    CTrackKeyBase* KeyAt(int32_t channel) const;
    // The key of the lowest channel; null without keys.
    CTrackKeyBase* FirstKey() const;
    int32_t KeyCount() const { return channels.Count(); }

    int32_t keyType;
    float frame = 0.0f;
    float length = 0.0f;
    bool stretch = false;   // lasts until the next keyframe
    bool disabled = false;  // the searches here do not consult it
    KeyframeChannelMap channels{1};
};

// "SequenceKeyframe" and its properties.
void Sequence_InitKeyframeStruct(CKeyframe* keyframe);

// The keyframes of one key kind, sorted by frame, strictly increasing.
class IKeyframeStore : public CSequenceBaseClass {
public:
    // The plain struct set-up, class "SequenceKeyframeStore".
    IKeyframeStore();
    virtual int32_t KeyframeCount() const = 0;
    // The keyframes one step of a play head touched (loop mode 0 none, 1
    // wrap, 2 ping-pong; inverseStep: mode 2's reciprocal step in frames):
    // range 0 in first[0]/last[0], range 1 in first[1]/last[1], -1 where
    // none. True when a range was found.
    virtual bool FindKeyframes(int32_t loopMode, float inverseStep, float length, float from, float to,
                               float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped) = 0;
    // The span of keyframe i: its length, or for a stretching one the next
    // frame (the end for the last) minus its frame minus 1; 0 outside.
    virtual float GetKeyframeLength(int32_t index, float end) const = 0;
};

// Raised by every edit of what a store's copies are made of: a store's
// list of keyframes, a keyframe's frame, length, stretch or keys, a key's
// channel or integer fields. A copy taken at one value is good while the
// value holds.
inline uint64_t Sequence_KeyframeEdits = 1;
// An edit of a store's list is one of a kept head step's inputs too.
inline void Sequence_NoteKeyframeEdit()
{
    ++Sequence_KeyframeEdits;
    Sequence_NoteStepInputEdit();
}

class CKeyFrameStore final : public IKeyframeStore {
public:
    explicit CKeyFrameStore(int32_t keyType);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // The stamp raised to the newest keyframe changed since.
    void Recompute() override;

    // A keyframe at the frame's sorted place, taking over the channel map
    // (the caller's map is left empty). False, the map left with the caller,
    // when a keyframe has exactly that frame.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap& channels);
    // The keyframes a head moving from `from` to `to` met, in the order met
    // (first may be greater than last when moving backward).
    bool FindKeyframeRange(float from, float to, float direction, bool inclusive, float end, int32_t* first,
                           int32_t* last) const;
    int32_t KeyframeCount() const override
    {
        return int32_t(m_keyframes.size() + (m_pending ? m_pending->keyframes.size() : 0));
    }
    // KeyframeCount() == 0, for the room step (a pending list is never empty).
    bool IsEmpty() const { return (int(m_keyframes.empty()) & int(!m_pending)) != 0; }
    bool FindKeyframes(int32_t loopMode, float inverseStep, float length, float from, float to, float direction,
                       int32_t first[2], int32_t last[2], bool inclusive, bool wrapped) override;
    float GetKeyframeLength(int32_t index, float end) const override;
    // The keyframe that holds time t: keyframe i spans [frame, frame +
    // span), span its length or for a stretching one the distance to the
    // next frame (the last one reaching on forever); t equal to the length
    // also lies in a last keyframe that ends there. -1 when none holds it.
    int32_t FindKeyframeAt(float t, float length) const;
    // The span FindKeyframeAt gives keyframe i (end: the last stretching
    // keyframe's end, or the largest float).
    float SpanAt(int32_t index, float end) const;

    // The keyframes, those still pending made first.
    std::vector<CKeyframe*>& Keyframes()
    {
        if (m_pending)
            MakePending();
        return m_keyframes;
    }
    const std::vector<CKeyframe*>& Keyframes() const { return const_cast<CKeyFrameStore*>(this)->Keyframes(); }

    // Moment keyframes read from a record and not made yet. A record of a
    // thousand moments would otherwise make two thousand objects that
    // nothing may ever look at: they are made, in record order and exactly
    // as AddKeyframe would have made them, the first time anything asks
    // for the list (the count does not ask). Only an empty store of
    // moment keyframes takes pending ones.
    struct PendingMoments {
        static constexpr int32_t kUnbound = -2;
        static constexpr uint32_t kNoName = UINT32_MAX;
        struct Key {
            int32_t channel;
            uint32_t name;     // offset in names, kNoName for none
            int32_t function;  // kUnbound, else what binding found (-1 none)
        };
        struct Keyframe {
            float frame;
            bool stretch, disabled;
            uint32_t firstKey, keyCount;  // in keys, in record order
        };
        std::vector<Keyframe> keyframes;  // strictly increasing frames
        std::vector<Key> keys;
        std::string names;  // each name NUL-terminated
    };
    // The record reader's moment keyframe, its keys the pending keys from
    // firstKey on. It stays pending past the last one; else every pending
    // one is made, this one last, through AddKeyframe (which drops it at a
    // frame already taken), and the store takes no more pending ones.
    void AddMomentKeyframe(float frame, bool stretch, bool disabled, uint32_t firstKey)
    {
        PendingMoments& p = *m_pending;
        // Where AddKeyframe would append it: the first, or past the last
        // (which a NaN frame never is).
        const bool append = p.keyframes.empty() || frame > p.keyframes.back().frame;
        p.keyframes.push_back({frame, stretch, disabled, firstKey, uint32_t(p.keys.size() - firstKey)});
        if (!append)
            MakePending();
    }
    // Where the reader puts the keys of its next keyframe; null when this
    // store takes no pending ones (not an empty moment store).
    PendingMoments* PendingForReader();
    // The pending moments, null when there are none (binding reads them).
    PendingMoments* Pending() { return m_pending.get(); }

    int32_t keyType;
    // Strictly increasing frames, as AddKeyframe keeps them; false once a
    // script has written the list (scripts may store any order).
    bool ordered = true;

    // What a sprite-frames lookup reads of keyframe i, copied into arrays
    // so that a search touches no keyframe object: what it probes in
    // spans[i] (NaN for an empty entry), what it takes in entries[i].
    struct FrameSpan {
        float frame;
        float end;  // frame + span (the next frame for a stretching one)
    };
    struct FrameEntry {
        float length;
        float image;    // the first key's image index
        bool hasImage;  // the first key is a sprite-frames key
    };
    struct FrameCopy {
        uint64_t edits = 0;  // Sequence_KeyframeEdits when made; 0 never made
        const CKeyframe* const* list = nullptr;
        size_t count = 0;
        std::vector<FrameSpan> spans;
        std::vector<FrameEntry> entries;
    };
    // The copy, made again when an edit happened since or the list moved.
    const FrameCopy& FramesForLookup() const
    {
        const FrameCopy& c = m_frameCopy;
        if (!m_pending && c.edits == Sequence_KeyframeEdits && c.list == m_keyframes.data() &&
            c.count == m_keyframes.size())
            return c;
        return RebuildFramesForLookup();
    }

private:
    void MakePending();
    const FrameCopy& RebuildFramesForLookup() const;
    std::vector<CKeyframe*> m_keyframes;
    std::unique_ptr<PendingMoments> m_pending;
    mutable FrameCopy m_frameCopy;
};

// ---- Tags (plain heap objects owned by their track) ----

enum TrackTagKind : int32_t { TRACK_TAG_LINK = 0, TRACK_TAG_INVISIBLE = 1, TRACK_TAG_DISABLE = 2 };

class CSequenceBaseTrack;
class TrackTag {
public:
    explicit TrackTag(int32_t tagKind) : kind(tagKind) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};
class TagLink final : public TrackTag {
public:
    explicit TagLink(int32_t id) : TrackTag(TRACK_TAG_LINK), linkedId(id) {}
    ~TagLink() override { linked = nullptr; }
    int32_t linkedId;
    CSequenceBaseTrack* linked = nullptr;  // cached when first resolved
    bool chainReported = false;            // a too-long chain from here was reported
};
class TagInvisible final : public TrackTag {
public:
    TagInvisible() : TrackTag(TRACK_TAG_INVISIBLE) {}
};
class TagDisable final : public TrackTag {
public:
    TagDisable() : TrackTag(TRACK_TAG_DISABLE) {}
};
using TrackTagMap = HashMap<int32_t, TrackTag*>;

// ---- Tracks (object kind 10) ----

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // The next track id, entered in the track-id registry.
    explicit CSequenceBaseTrack(int32_t type);
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // Leaves the curve table (its embedded curves) and the track-id
    // registry, on the main thread.
    void PreFree() override;
    // The track kind's native class ("SequenceTrack" for most).
    virtual void SetupProperties();
    // The field holding the track's store and the store; null for tracks
    // without keyframes (groups and clip masks).
    virtual CKeyFrameStore** GetKeyframeStoreSlot() { return nullptr; }
    CKeyFrameStore* GetKeyframeStore()
    {
        CKeyFrameStore** slot = GetKeyframeStoreSlot();
        return slot ? *slot : nullptr;
    }
    const CKeyFrameStore* GetKeyframeStore() const { return const_cast<CSequenceBaseTrack*>(this)->GetKeyframeStore(); }

    // The track the link tag names (resolved through the registry and
    // cached); null without one.
    CSequenceBaseTrack* GetLinkedTrack();
    // The last track along the link tags (this one without a link). A chain
    // longer than kMaxLinkHops (a cycle) stops there, reported once per
    // track with its id.
    // Inline: a track without tags has no link, the usual case.
    CSequenceBaseTrack* ResolveLinkChain() { return tags ? FollowLinkChain() : this; }
    static constexpr int32_t kMaxLinkHops = 64;
    // The store of the last track along the link tags (this one's without).
    CKeyFrameStore* ResolveKeyframeStore() { return ResolveLinkChain()->GetKeyframeStore(); }
    // Keyframes of the store the track reads from; 0 without one.
    int32_t GetFrameCount();
    // Takes ownership; a tag of the same kind is replaced (and deleted).
    void AddTag(TrackTag* tag);
    // Deletes the tag of that kind, if any.
    void RemoveTag(int32_t kind);
    TrackTag* FindTag(int32_t kind) const { return tags ? FindTagInMap(kind) : nullptr; }
    bool IsVisible() const { return !FindTag(TRACK_TAG_INVISIBLE); }
    bool IsDisabled() const { return FindTag(TRACK_TAG_DISABLE) != nullptr; }
    bool IsEnabled() const { return !IsDisabled(); }
    // Parameter tracks: 3 real, 4 colour, 5 bool, 6 string, 19 audio effect.
    bool IsParameterTrack() const
    {
        return (type >= SEQUENCE_TRACK_REAL && type <= SEQUENCE_TRACK_STRING) || type == SEQUENCE_TRACK_AUDIO_EFFECT;
    }
    // The parameter kind the name gives (compared without regard to case),
    // 0 for none; set whenever the name is set.
    void SetSubTypeFromName();
    // The value of a channel at a time from the last track along the link
    // tags (its channel evaluation); false, out untouched, when it gives
    // none. A colour track's value is the 32-bit colour.
    bool EvaluateResolved(int32_t channel, float time, float length, double* out);

    int32_t trackId;
    int32_t type;
    std::string name;
    int32_t subType = 0;
    int32_t traits = 0;
    bool firstOnly = false;
    std::vector<CAnimCurve*> embeddedCurves;  // also in the curve table
    ZRObjectBase* parent = nullptr;           // the CSequence or track whose list holds it
    CSequenceBaseTrack* firstSubTrack = nullptr;
    CSequenceBaseTrack* lastSubTrack = nullptr;
    TrackTagMap* tags = nullptr;  // made with the first tag
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* previous = nullptr;

private:
    CSequenceBaseTrack* FollowLinkChain();
    TrackTag* FindTagInMap(int32_t kind) const;
};

// The keyframe store of a track kind with keys: made with the track, the
// track owning it.
template <typename Base, int32_t Type>
class CKeyedTrack : public Base {
public:
    CKeyedTrack();
    CKeyFrameStore** GetKeyframeStoreSlot() override { return &keyframeStore; }
    CKeyFrameStore* keyframeStore = nullptr;
};

// Real, colour and audio-effect tracks: per channel a list of (frame,
// value) samples built from the keyframes (a plain key one or two samples,
// a key with a curve the curve's samples over its span) and rebuilt when
// the change stamps say the keyframes or their curves changed. A channel's
// list is built on its first lookup; a rebuild also rebuilds every channel
// built before.
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    explicit CSequenceParameterTrack(int32_t type) : CSequenceBaseTrack(type) {}
    // A sample {0, 0} appended to the channel for the caller to fill; null
    // for a channel outside 0..kMaxRows-1.
    CurveSample* AppendSample(int32_t channel);
    // The own store's staleness for the stamp (false without a store) and
    // its stamp (-1 without).
    bool IsKeyframeStoreStaleFor(int32_t stamp)
    {
        CKeyFrameStore* store = GetKeyframeStore();
        return store && store->IsStaleFor(stamp);
    }
    int32_t GetKeyframeStoreVersion();

    // The channel's value at the time; false when the track is disabled, its
    // own store is absent or empty, or the channel has no samples. A colour
    // track's value is the 32-bit colour of channels 0 to 3.
    virtual bool EvaluateChannel(int32_t channel, float time, float length, double* out);
    // The value the channel's samples give at the time (rebuilt first when
    // needed): stepped, or linear with interpolation on; the end values
    // outside. False without a place for it or without samples.
    virtual bool GetChannelValue(int32_t channel, float time, float length, float* out);
    // The channel's samples afresh from the store the track reads from.
    virtual void BuildChannelSamples(int32_t channel, float length);
    // The integral of the channel from `from` to `to` (0 when to <= from),
    // trapezoids with interpolation exactly 1, steps otherwise, never
    // below 0. False when the channel was never built.
    bool IntegrateChannel(int32_t channel, float from, float to, float* out);

    int32_t ChannelCount() const { return int32_t(rows.size()); }
    // -1 for a channel never built.
    int32_t SampleCount(int32_t channel) const
    {
        return channel >= 0 && channel < ChannelCount() && built[size_t(channel)] ? int32_t(rows[size_t(channel)].size())
                                                                                   : -1;
    }

    static constexpr int32_t kMaxRows = 256;
    int32_t interpolation = 0;  // nonzero linear lookups; exactly 1 trapezoid integrals
    std::vector<std::vector<CurveSample>> rows;  // per channel, {frame, value}
    std::vector<bool> built;                     // per channel

protected:
    // The rebuild rule of a lookup of channel c; false for a channel outside
    // 0..kMaxRows-1.
    // Inline: a built, non-empty row with nothing changed since the last
    // check (every lookup of a playing track but the first) needs no call.
    bool RefreshChannel(int32_t channel, float length)
    {
        const size_t c = size_t(channel);
        if (c < rows.size() && built[c] && !rows[c].empty() && lastCheck >= Sequence_ChangeCounter) [[likely]]
            return true;
        return RefreshChannelFully(channel, length);
    }
    bool RefreshChannelFully(int32_t channel, float length);
    // The keyframe-data object channel c reads from keyframe k, or null.
    const CTrackKeyBase* ChannelKey(const CKeyframe* keyframe, int32_t channel) const;
    // The start of every kind's build: the channel emptied and the
    // keyframes walked with the kind's value and curve scale.
    void BuildSamples(int32_t channel, float length, float curveScale);
};

class CSequenceGraphicTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_GRAPHIC> {};
// A sprite's frames over time, for sprites that play an embedded sequence.
class CSequenceSpriteFramesTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_SPRITE_FRAMES> {
public:
    // The image index at a time in frames, advancing from one keyframe's
    // index towards the next's; -1 when no keyframe covers the time. Reads
    // the store its link chain ends at.
    float GetImageIndexAt(float time);
};
class CSequenceInstanceTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_INSTANCE> {};
class CSequenceParticleTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_PARTICLE> {};
class CSequenceSequenceTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_SEQUENCE> {};
class CSequenceTextTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_TEXT> {};
class CSequenceBoolTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_BOOL> {};
class CSequenceStringTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_STRING> {};
// An audio track and its bus object (made by audio playback).
class CSequenceAudioTrack final : public CKeyedTrack<CSequenceBaseTrack, SEQUENCE_TRACK_AUDIO> {
public:
    CSequenceAudioTrack() { SetupProperties(); }
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    ZRObjectBase* bus = nullptr;
};
class CSequenceClipMaskTrack final : public CSequenceBaseTrack {
public:
    CSequenceClipMaskTrack() : CSequenceBaseTrack(SEQUENCE_TRACK_CLIP_MASK) {}
};
class CSequenceClipMask_MaskTrack final : public CSequenceBaseTrack {
public:
    CSequenceClipMask_MaskTrack() : CSequenceBaseTrack(SEQUENCE_TRACK_CLIP_MASK_MASK) {}
};
class CSequenceClipMask_SubjectTrack final : public CSequenceBaseTrack {
public:
    CSequenceClipMask_SubjectTrack() : CSequenceBaseTrack(SEQUENCE_TRACK_CLIP_MASK_SUBJECT) {}
};
class CSequenceGroupTrack final : public CSequenceBaseTrack {
public:
    CSequenceGroupTrack() : CSequenceBaseTrack(SEQUENCE_TRACK_GROUP) {}
};
class CSequenceRealTrack final : public CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_REAL> {};
// Channel 0 alpha, 1 red, 2 green, 3 blue, each 0..1 (a byte / 255).
class CSequenceColorTrack final : public CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_COLOR> {
public:
    bool EvaluateChannel(int32_t channel, float time, float length, double* out) override;
    void BuildChannelSamples(int32_t channel, float length) override;
};
// An audio-effect track and its effect object (made by audio playback).
// Channel c is parameter c of the effect its built-in kind names (34 the
// bus); before the first sample a channel falls back on the parameter's
// default.
class CSequenceAudioEffectTrack final : public CKeyedTrack<CSequenceParameterTrack, SEQUENCE_TRACK_AUDIO_EFFECT> {
public:
    CSequenceAudioEffectTrack() { SetupProperties(); }
    bool GetChannelValue(int32_t channel, float time, float length, float* out) override;
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    ZRObjectBase* effect = nullptr;
};

// A track of the type with its class set up (SetupProperties); null for a
// number that names no track kind.
CSequenceBaseTrack* SequenceTrack_New(int32_t type);
// "CSequenceGraphicTrack" ...; null for a number that names no track kind.
const char* SequenceTrack_ClassName(int32_t type);

// The track-id registry: every live track by its id; null when none.
CSequenceBaseTrack* Sequence_FindTrackById(int32_t id);
int32_t Sequence_TrackIdCount();
// The id the next track made will take.
int32_t Sequence_NextTrackId();

// Track lists. Attaching takes the track out of the list it is in first; a
// parent field holding an object that is neither a sequence nor a track is
// reported ("Sequence track has invalid parent") and the attach goes on.
// Detaching a track whose parent is another object does nothing.
class CSequence;
void Sequence_AttachTrackToParent(CSequence* sequence, CSequenceBaseTrack* track, bool atEnd);
void Sequence_AttachSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track, bool atEnd);
void Sequence_DetachTrack(CSequence* sequence, CSequenceBaseTrack* track);
void Sequence_DetachSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track);
