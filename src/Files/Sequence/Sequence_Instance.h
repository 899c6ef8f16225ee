// Playing sequences (CSequenceInstance) and the nodes of their evaluation
// trees (TrackEvalNode). Main thread only, but for the final release of a
// freed object (Sequence_Base.h).
#pragma once

#include "Files/Sequence/Sequence_Base.h"
#include "Files/Sequence/Sequence_IdList.h"

#include <cstdint>

class CSequenceBaseTrack;
class TrackEvalNode;

// The entries of a playing sequence's maps, keyed by the path of the track
// that made them.
struct SequenceAudioEntry {
    int32_t voice = -1;
    int32_t startDirection = 0;
    int32_t emitter = -1;
};
// An instance key's entry: the instance that stands for it, or the object
// to make one of (an override before the first update, or after it once
// the replaced instance was destroyed).
struct SequenceInstanceEntry {
    int32_t instanceId = -1;
    bool created = false;      // owned: made (or to be made) by the sequence
    int32_t objectIndex = -1;  // the object to make, -1 none
    void* key = nullptr;       // the CInstanceTrackKey
};
struct SequenceParticleEntry {
    void* lastKey = nullptr;
    int32_t systemId = -1;
};

// A sound to play on an emitter (play kind 2), offset in seconds.
struct SequenceSoundRequest {
    int32_t emitter = -1;
    int32_t sound = -1;
    double priority = 1.0;
    bool loop = false;
    double offset = 0.0;
};

// What playing sequences need of the audio system; unset (nothing plays,
// nothing to stop) until start-up installs it. Any entry may be null.
// Buses and effects are the audio system's script objects.
struct SequenceAudioService {
    void (*soundStop)(int32_t voice);
    int32_t (*emitterExists)(int32_t emitter);  // 1 when it exists
    void (*emitterFree)(int32_t emitter);
    bool (*soundIsPaused)(int32_t voice);
    void (*soundPause)(int32_t voice);
    void (*soundResume)(int32_t voice);
    ZRObjectBase* (*emitterGetBus)(int32_t emitter);  // the bus the emitter feeds
    ZRObjectBase* (*busGetMain)();
    void (*busClearEmitters)(ZRObjectBase* bus);  // detaches every emitter from the bus
    int32_t (*emitterCreate)();
    void (*emitterSetBus)(int32_t emitter, ZRObjectBase* bus);
    void (*emitterSetGain)(int32_t emitter, double gain, int32_t milliseconds);
    void (*emitterSetPitch)(int32_t emitter, double pitch);
    void (*emitterSetFalloff)(int32_t emitter, double reference, double maximum, double factor);
    void (*emitterSetPosition)(int32_t emitter, double x, double y, double z);
    int32_t (*soundPlay)(const SequenceSoundRequest* request);  // the voice, or -1
    ZRObjectBase* (*busCreate)();
    // A bus's or an effect's parameter values (index 0 the bypass).
    int32_t (*busParamCount)(ZRObjectBase* bus);
    double (*busGetParam)(ZRObjectBase* bus, int32_t index);
    void (*busSetParam)(ZRObjectBase* bus, int32_t index, double value);  // clamped by the bus
    ZRObjectBase* (*busGetEffect)(ZRObjectBase* bus, int32_t slot);      // slots 0..7
    void (*busSetEffect)(ZRObjectBase* bus, int32_t slot, ZRObjectBase* effect);
    ZRObjectBase* (*effectCreate)(int32_t type);
    int32_t (*effectParamCount)(ZRObjectBase* effect);
    double (*effectGetParam)(ZRObjectBase* effect, int32_t index);
    void (*effectSetParam)(ZRObjectBase* effect, int32_t index, double value);
};
void Sequence_SetAudioService(const SequenceAudioService* service);
const SequenceAudioService* Sequence_GetAudioService();

// What particle tracks need of the particle systems; installed by them.
// Any entry may be null.
struct SequenceParticleService {
    // A system of the asset that neither draws nor updates itself, or -1.
    int32_t (*createFromAsset)(int32_t asset);
    void (*destroy)(int32_t system);
    void (*setMatrix)(int32_t system, const float matrix[16]);
    // The sequence wrapped: every emitter picks a new timer value and the
    // enabled burst emitters whose delay is over burst.
    void (*restartEmitters)(int32_t system);
    void (*update)(int32_t system);
};
void Sequence_SetParticleService(const SequenceParticleService* service);
const SequenceParticleService* Sequence_GetParticleService();
void Sequence_DestroyParticleSystem(int32_t system);
// The live instance with an id (null for none), through which a playing
// sequence keeps the instances it drives alive; installed by the instance
// tables.
void Sequence_SetInstanceFinder(ZRObjectBase* (*find)(int32_t id));

// A playing sequence (object kind 9, "SequenceInstance").
class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // The audio release, then the base's.
    void PreFree() override;

    int32_t index = -1;  // in the instance table
    // What a kept step reads and writes, from here to keptFps: one line of
    // an object the pools align to 64 bytes.
    float headPosition = 0.0f;  // then lastHeadPosition: the step stores the pair at once
    float lastHeadPosition = 0.0f;
    // The head step kept for a sequence without tracks or event keys whose
    // loop mode is 0 to 2, good while keptStamp is Sequence_StepInputEdits
    // (0: none kept) and the fps has the bits keptFps.
    float keptStep = 0.0f;       // speedScale x headDirection x frames per step
    uint32_t keptLimit = 0;      // the bits of the sequence's length, less 1
    // Adjacent and in this order: the step reads the first three at once.
    SequenceStepInput<bool> paused{false};
    SequenceStepInput<bool> finished{false};
    SequenceStepInput<bool> started{false};  // its instance tracks are made
    bool wrapped = false;                    // during this step
    uint64_t keptStamp = 0;
    uint64_t keptFps = 0;
    TrackEvalNode* evalRoot = nullptr;
    SequenceStepInput<int32_t> sequenceIndex{-1};
    SequenceStepInput<float> headDirection{1.0f};
    SequenceStepInput<float> speedScale{1.0f};
    float volume = 1.0f;
    int32_t elementId = -1;
    IdListMap<SequenceAudioEntry> audioMap{8};
    IdListMap<SequenceInstanceEntry> instanceMap{8};
    IdListMap<SequenceParticleEntry> particleMap{8};
};

// Stops every voice of the audio map and frees the emitters that exist,
// then releases every key and the map's storage, leaving it empty.
void SequenceInstance_FreeAudioEmitters(CSequenceInstance* instance);

// What a text track's node draws with; owned by its node.
struct TextEffectBlock {
    bool effectsEnabled = false;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    bool glowEnabled = false;
    float glowStart = 0.0f;
    float glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    bool outlineEnabled = false;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFF000000u;
    float outlineAlpha = 1.0f;
    bool dropShadowEnabled = false;
    float shadowSoftness = 0.0f;
    float shadowOffsetX = 0.0f;
    float shadowOffsetY = 0.0f;
    uint32_t shadowColour = 0xFF000000u;
    float shadowAlpha = 1.0f;
};

// The values a track evaluates to at the head; which are set is in the
// value mask (bit k for parameter kind k).
struct TrackEvalValues {
    float matrix[16] = {};
    float lastHead = -1.0f;
    uint8_t overrideBits = 0;  // 1 x origin fixed, 2 y origin, 4 image speed given, 8 image index
    uint64_t retainedMask = 0;
    uint64_t valueMask = 0;
    float x = 0.0f, y = 0.0f;
    float rotation = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float originX = 0.0f, originY = 0.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    float falloffRef = 100.0f;
    float falloffMax = 10000.0f;
    float falloffFactor = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float integratedFrame = 0.0f;
    TextEffectBlock* textEffects = nullptr;
    // What the track drives, by its kind; the value for none.
    int32_t spriteIndex = -1;      // graphic
    int32_t emitterId = -1;        // audio
    int32_t voiceId = -1;          // audio
    int32_t instanceId = -4;       // instance
    int32_t particleSystem = -1;   // particle
    ZRObjectBase* sequence = nullptr;  // nested sequence
    int32_t sequenceIndex = -1;        // nested sequence
    float frameSizeX = 0.0f, frameSizeY = 0.0f;  // text
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
};

// A node of the evaluation tree (object kind 18, made by track evaluation).
class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    ~TrackEvalNode() override;
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // The value block at its defaults, with a new text-effect block.
    void InitValues();
    void FreeTextEffects();

    CSequenceBaseTrack* track = nullptr;
    TrackEvalValues values;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parentNode = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// "SequenceEvalNode" and its 53 properties.
void Sequence_InitEvalNodeStruct(TrackEvalNode* node);
