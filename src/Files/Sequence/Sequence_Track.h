// Sequence tracks, keyframe stores, keyframes and track keys as script
// objects, with the constructors that script factories and the sequence
// reader share. Which class a type number makes is the factories' choice;
// here every class is one C++ type carrying its class name and type number.
// Main thread only.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// The data of one channel of a keyframe (object kind 16). Its constructor
// sets up its script properties.
class CTrackKey : public ZRObjectBase {
public:
    CTrackKey(int32_t type, const char* keyClass);
    int32_t type;
    const char* keyClass;  // "CGraphicTrackKey" ...
    int32_t channel = 0;
};

// The key of an instance track: the object whose instance it drives.
class CInstanceTrackKey : public CTrackKey {
public:
    CInstanceTrackKey();
    int32_t objectIndex = -1;
};

// The key of a sprite-frames track: the image index its keyframe shows.
class CSpriteFramesTrackKey : public CTrackKey {
public:
    CSpriteFramesTrackKey();
    int32_t imageIndex = 0;
};

// The key of a message-event keyframe: the messages broadcast, in order,
// when the head passes its frame.
class CMessageEventKey : public CTrackKey {
public:
    CMessageEventKey();
    std::vector<std::string> messages;
};

// A key of the class the type number names, or null when the type has no
// key class (8 to 12, 19 and numbers outside 1..19).
CTrackKey* TrackKey_New(int32_t type);
// "CGraphicTrackKey" ... for the types that have a key class, else null.
const char* TrackKey_ClassName(int32_t type);

// A keyframe (object kind 15, "SequenceKeyframe" properties): its place on
// the track and the map from channel number to key.
class CKeyframe : public ZRObjectBase {
public:
    CKeyframe(int32_t type, const char* keyClass);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;

    int32_t type;
    const char* keyClass;
    float frame = 0.0f;
    float length = 1.0f;
    bool stretch = false;
    bool disabled = false;
    std::map<int32_t, CTrackKey*> channels;
};

// The keyframes of a track, all of one key class (object kind 14).
class CKeyFrameStore : public ZRObjectBase {
public:
    CKeyFrameStore(int32_t type, const char* keyClass);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;

    int32_t type;
    const char* keyClass;
    std::vector<CKeyframe*> keyframes;
};

// A track (object kind 10). The class name is the track class of its type;
// tracks without keys (clip masks, groups, audio effects) have no store.
class CSequenceBaseTrack : public ZRObjectBase {
public:
    CSequenceBaseTrack(int32_t type, const char* trackClass);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // Attaches the track's script properties ("name", "type", "keyframes").
    virtual void SetupProperties();
    // Hangs the store on the track, through the write barrier.
    void SetKeyframeStore(CKeyFrameStore* store);

    int32_t type;
    const char* trackClass;
    std::string name;
    CKeyFrameStore* keyframeStore = nullptr;
    std::vector<CSequenceBaseTrack*> subTracks;
};

// Real and colour tracks: their values are sampled per channel.
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    CSequenceParameterTrack(int32_t type, const char* trackClass);
};

// An audio track: its own store of audio keys and its properties.
class CSequenceAudioTrack : public CSequenceBaseTrack {
public:
    CSequenceAudioTrack();
};

// An audio effect track: no keys of its own.
class CSequenceAudioEffectTrack : public CSequenceBaseTrack {
public:
    CSequenceAudioEffectTrack();
};

// A playing sequence (object kind 9): the sequence it plays by index.
class CSequenceInstance : public ZRObjectBase {
public:
    CSequenceInstance();
    int32_t sequenceIndex = -1;
};
