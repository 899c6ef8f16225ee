// The sequence object and its game-file record: header, message keyframes,
// tracks (through the track reader), event bindings and moment keyframes;
// its two event stores, its track list and its place in the sequence
// table. Main thread only.
#pragma once

#include "Files/Sequence/Sequence_Base.h"
#include "Platform/Hash.h"

#include <cstdint>
#include <string>
#include <vector>

class CSequenceBaseTrack;
class CKeyFrameStore;
class CKeyframe;
struct ChunkReader;

class CAnimCurve;

// ---- Track records (Sequence_TrackRead.cpp) ----
// Every reader moves the cursor past what it read and returns false after
// reporting a fault with the chunk and offset.

// The track record at *cursor with its tags, own curves (entered in the
// curve table), sub-tracks (each attached at the head, so the list ends
// reversed) and keyframes. An unknown type name or none fails: the rest of
// such a record cannot be found.
bool Sequence_ReadTrack(const ChunkReader& reader, uint64_t* cursor, CSequenceBaseTrack** track);
// {word not read, m, m channels {name, type, iterations, p, p points of six
// floats}}; entered in the curve table when asked (first empty slot).
bool Sequence_ReadEmbeddedCurve(const ChunkReader& reader, uint64_t* cursor, bool enterInTable, CAnimCurve** curve);
// The keyframe section of each kind: keys go to the store the track's link
// chain ends at when the target exists, else to the track's own.
bool Sequence_ReadGraphicKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadAudioKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadRealKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadColourKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadBoolKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadStringKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadSequenceKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadSpriteFramesKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadInstanceKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadTextKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadParticleKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);
bool Sequence_ReadAudioEffectKeyframes(CSequenceBaseTrack* track, const ChunkReader& reader, uint64_t* cursor);

// Object kind 8, "Sequence". In the collector from its making; rooted while
// the sequence table (SequenceManager) or a sprite (CSprite::SetSequence)
// holds it.
class CSequence : public CSequenceBaseClass {
public:
    // Speed 30 per second, volume 1, the eight event variables -1, the two
    // event stores, no tracks, a function map of 8 buckets.
    CSequence();
    CSequence(const CSequence&) = delete;
    CSequence& operator=(const CSequence&) = delete;

    // Record header size in bytes.
    static constexpr uint64_t kHeaderBytes = 40;

    // The record at offset `at` of the reader's image, read into this new
    // sequence. False, the fault reported with the chunk and offset, when a
    // part lies outside the image (the sequence is then half filled and is
    // dropped by the caller).
    bool ReadFromChunk(const ChunkReader& reader, uint64_t at);

    // The object indices that its instance tracks use (sub-tracks and the
    // tracks of nested sequences included), each once, in the order found.
    std::vector<int32_t> GetObjects() const;

    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;

    int32_t index = -1;  // slot in the sequence table
    std::string name;
    // The step inputs count their writes (SequenceStepInput).
    SequenceStepInput<int32_t> loopMode{0};
    SequenceStepInput<float> playbackSpeed{30.0f};
    SequenceStepInput<int32_t> playbackSpeedType{0};  // right after the speed: the step reads the pair at once
    SequenceStepInput<float> length{0.0f};
    SequenceStepInput<float> xorigin{0.0f};  // then yorigin: the element step reads the pair at once
    SequenceStepInput<float> yorigin{0.0f};
    float volume = 1.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool loadedFromFile = false;  // game-data sequences cannot be destroyed
    SequenceStepInput<CKeyFrameStore*> messageStore{nullptr};  // message-event keyframes by frame
    SequenceStepInput<CKeyFrameStore*> momentStore{nullptr};   // moment keyframes by frame
    SequenceStepInput<CSequenceBaseTrack*> firstTrack{nullptr};
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t functionCount = 0;
    IntHashMap functionMap{8};  // event id -> function index
    // The last frames-per-second step (speed / fps in double, then float)
    // and its inputs' bits: every element playing the sequence divides by
    // the same fps in a frame, and the division is most of a step's time.
    // The fixed one is for the clock's fixed rate: the bits of the speed
    // and its type 0, and of the rate (the first entry, speed 0 of type -1,
    // steps 0 at any rate). The other is for any fps; no fps has the bits 0.
    struct StepCache {
        uint64_t fixedSpeedBits = uint64_t(0xFFFFFFFFu) << 32;
        uint64_t rateBits = 0;
        float fixedStep = 0.0f;
        uint32_t speedBits = 0;
        uint64_t fpsBits = 0;
        float step = 0.0f;
    } stepCache;
};

// The message-event keyframe at exactly that frame, made when there is
// none. Null for a null sequence.
CKeyframe* Sequence_MessageKeyframeAt(CSequence* sequence, float frame);
// One message key holding the texts in order, on the keyframe at that frame
// (the next free channel). False for a null sequence.
bool Sequence_AddMessageKey(CSequence* sequence, float frame, const std::vector<std::string>& messages);
