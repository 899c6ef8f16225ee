// The room side of the sequence player: it reads layers, elements and
// instances, which the sequence module below cannot see.
#include "Files/Room/Room_SequencePlay.h"

#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_PlayProperties.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Pops the evaluation path on every way out, errors thrown by scripts too.
struct ActiveScope {
    explicit ActiveScope(void* object) { Sequence_PushActive(object); }
    ~ActiveScope() { Sequence_PopActive(); }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
};

SequenceTracksEvaluator s_evaluateTracks = &Room_SequenceEvaluateInstance;

constexpr uint32_t kDrivenFlags = INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD;

// Replacements from here on are instance ids, below it object indices.
constexpr int32_t kFirstInstanceReplacement = 10000;
constexpr int32_t kOverrideEveryObject = -3;

// The keys of a keyframe in its channel map's slot order. Gathered first:
// create events run scripts, which may edit the keyframe.
std::vector<CTrackKeyBase*> KeysOf(const CKeyframe* keyframe)
{
    std::vector<CTrackKeyBase*> keys;
    keyframe->channels.ForEach([&keys](const KeyframeChannelMap::Element& e) {
        if (e.value)
            keys.push_back(e.value);
    });
    return keys;
}

struct InstanceWalk {
    CSequenceInstance* instance;
    int32_t object;
    int32_t replacement;
    int32_t layerId;
};

CInstance* CreateOwned(const InstanceWalk& w, int32_t objectIndex)
{
    CInstance* made = w.layerId == -1
                          ? Command_InstanceCreateDepth(objectIndex, 0.0f, 0.0f, 0, w.instance, nullptr)
                          : Command_InstanceCreateLayer(objectIndex, 0.0f, 0.0f, w.layerId, w.instance, nullptr);
    if (made)
        GC_WriteBarrier(w.instance, made);
    return made;
}

void InstanceKey(const InstanceWalk& w, CInstanceTrackKey* key)
{
    IdListMap<SequenceInstanceEntry>& map = w.instance->instanceMap;
    SequenceInstanceEntry* entry = map.FindValue(Sequence_ActivePath());
    if (w.object == kOverrideEveryObject || w.object == key->objectIndex) {
        if (entry && entry->created && entry->instanceId >= 0)
            if (CInstance* replaced = InstanceMap_Find(entry->instanceId))
                Command_Destroy(replaced);
        SequenceInstanceEntry next;
        next.key = key;
        if (w.replacement < kFirstInstanceReplacement) {
            next.objectIndex = w.replacement;
            next.created = true;
        } else {
            next.instanceId = w.replacement;
        }
        // Command_Destroy ran scripts: the path is taken afresh.
        map.Insert(Sequence_ActivePath(), next);
        return;
    }
    if (entry) {
        if (entry->objectIndex == -1 || entry->instanceId != -1)
            return;
        const int32_t objectIndex = entry->objectIndex;
        CInstance* made = CreateOwned(w, objectIndex);
        // The create event may have changed the map: found again.
        if (made)
            if (SequenceInstanceEntry* now = map.FindValue(Sequence_ActivePath()))
                now->instanceId = made->i_id;
        return;
    }
    if (CInstance* made = CreateOwned(w, key->objectIndex)) {
        SequenceInstanceEntry next;
        next.instanceId = made->i_id;
        next.created = true;
        next.key = key;
        map.Insert(Sequence_ActivePath(), next);
    }
}

void WalkInstanceTracks(const InstanceWalk& w, CSequenceBaseTrack* first)
{
    for (CSequenceBaseTrack* track = first; track; track = track->next) {
        ActiveScope trackScope(track);
        CKeyFrameStore* store = track->GetKeyframeStore();
        if (store && (track->type == SEQUENCE_TRACK_INSTANCE || track->type == SEQUENCE_TRACK_SEQUENCE)) {
            const std::vector<CKeyframe*> keyframes = store->Keyframes();
            for (CKeyframe* keyframe : keyframes) {
                if (!keyframe)
                    continue;
                ActiveScope keyframeScope(keyframe);
                for (CTrackKeyBase* key : KeysOf(keyframe)) {
                    if (key->type == SEQUENCE_TRACK_INSTANCE) {
                        auto* instanceKey = static_cast<CInstanceTrackKey*>(key);
                        if (instanceKey->objectIndex == -1)
                            continue;
                        ActiveScope keyScope(key);
                        InstanceKey(w, instanceKey);
                    } else if (key->type == SEQUENCE_TRACK_SEQUENCE) {
                        CSequence* nested =
                            SequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(key)->sequenceIndex);
                        if (!nested || Sequence_IsActive(nested))
                            continue;
                        ActiveScope keyScope(key);
                        ActiveScope nestedScope(nested);
                        WalkInstanceTracks(w, nested->firstTrack);
                    }
                }
            }
        }
        WalkInstanceTracks(w, track->firstSubTrack);
    }
}

}  // namespace

void Sequence_UpdateInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack, int32_t object,
                                   int32_t replacement, int32_t layerId)
{
    if (!instance)
        return;
    WalkInstanceTracks({instance, object, replacement, layerId}, firstTrack);
}

// ---- Elements ----

bool SequenceInstance_StartElement(CLayerSequenceElement* element)
{
    if (!element)
        return false;
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    if (!instance)
        return false;
    instance->sequenceIndex = element->sequence;
    instance->headPosition = element->headPosition;
    if (SequenceManager::GetSequence(element->sequence))
        instance->speedScale = element->speedScale;
    instance->elementId = element->id;
    element->sequenceInstanceId = instance->index;
    SequenceManager::PerformInstanceEvent(instance, 0, 0);
    return true;
}

void SequenceInstance_StopElement(CLayerSequenceElement* element)
{
    if (!element)
        return;
    if (CSequenceInstance* instance = SequenceManager::GetInstance(element->sequenceInstanceId)) {
        SequenceManager::PerformInstanceEvent(instance, 12, 0);
        SequenceManager::FreeInstanceResources(instance);
    }
    element->sequenceInstanceId = -1;
}

void SequenceInstance_ReleaseOwnedInstances(CSequenceInstance* instance)
{
    if (!instance)
        return;
    instance->instanceMap.map.ForEach([](auto& e) {
        if (e.value.instanceId < 0)
            return;
        if (CInstance* driven = InstanceMap_Find(e.value.instanceId)) {
            driven->m_Instflags &= ~INSTANCE_FLAG_SEQUENCE_DRIVEN;
            driven->sequenceInstance = nullptr;
        }
    });
}

void SequenceElement_Pause(CSequenceInstance* instance)
{
    if (!instance || instance->paused)
        return;
    instance->paused = true;
    if (const SequenceAudioService* audio = Sequence_GetAudioService())
        instance->audioMap.map.ForEach([audio](auto& e) {
            if (audio->soundIsPaused && audio->soundPause && !audio->soundIsPaused(e.value.voice))
                audio->soundPause(e.value.voice);
        });
    SequenceInstance_ReleaseOwnedInstances(instance);
}

void SequenceElement_Play(CSequenceInstance* instance)
{
    if (!instance || !instance->paused)
        return;
    instance->paused = false;
    if (const SequenceAudioService* audio = Sequence_GetAudioService())
        instance->audioMap.map.ForEach([audio](auto& e) {
            if (audio->soundIsPaused && audio->soundResume && audio->soundIsPaused(e.value.voice))
                audio->soundResume(e.value.voice);
        });
}

void SequenceManager::FreeInstanceResources(CSequenceInstance* instance)
{
    if (!instance)
        return;
    instance->instanceMap.map.ForEach([](auto& e) {
        if (e.value.instanceId < 0)
            return;
        if (CInstance* driven = InstanceMap_Find(e.value.instanceId)) {
            driven->m_Instflags &= ~kDrivenFlags;
            driven->sequenceInstance = nullptr;
            if (e.value.created)
                Command_Destroy(driven);
        }
        e.value.instanceId = -1;
    });
    if (const SequenceAudioService* audio = Sequence_GetAudioService())
        instance->audioMap.map.ForEach([audio](auto& e) {
            if (!audio->emitterExists || audio->emitterExists(e.value.emitter) != 1)
                return;
            if (audio->soundStop)
                audio->soundStop(e.value.voice);
            if (audio->emitterFree)
                audio->emitterFree(e.value.emitter);
            e.value.voice = e.value.emitter = -1;
        });
    instance->particleMap.map.ForEach([](auto& e) {
        if (e.value.systemId != -1)
            Sequence_DestroyParticleSystem(e.value.systemId);
    });
    instance->particleMap.Clear();
    RemoveInstance(instance);
}

// ---- Room lists ----

void SequenceManager::AddRoomSequences(CRoom* room, const uint8_t* list)
{
    if (!room || !list)
        return;
    int32_t count;
    std::memcpy(&count, list, 4);
    if (count <= 0)
        return;
    CLayer* layer = room->CreateLayer(0, "Sequence", 1);
    if (!layer)
        return;
    Layer_RaiseIdFloor(layer->id);
    for (int32_t i = 0; i < count; ++i) {
        int32_t index;
        std::memcpy(&index, list + 4 + 4ull * uint64_t(i), 4);
        // Any non-empty slot: the count of non-empty slots is not a bound
        // once a slot is empty.
        if (!GetSequence(index))
            continue;
        CLayerSequenceElement* element = LayerElement_NewSequence();
        if (!element)
            continue;
        element->sequence = index;
        element->sequenceInstanceId = -1;
        element->x = element->y = 0.0f;
        room->AddElementToLayer(layer, element, false);
    }
}

// ---- Playback ----

namespace {

// The placement of an element that is not the identity: origin, scale,
// angle, then layer offset and position. Out of line, so that the usual
// identity case needs neither its frame nor its matrices.
[[gnu::noinline]] void BuildPlacedTransform(const CLayerSequenceElement* element, const CSequence* sequence,
                                            float layerX, float layerY, Matrix44* out)
{
    Matrix44 origin, scale, rotation, place, a, b;
    Matrix_BuildIdentity(&origin);
    origin.m[12] = -sequence->xorigin;
    origin.m[13] = -sequence->yorigin;
    Matrix_BuildIdentity(&scale);
    scale.m[0] = element->xscale;
    scale.m[5] = element->yscale;
    Matrix_BuildRotationZ(&rotation, element->angle);
    Matrix_BuildIdentity(&place);
    place.m[12] = layerX + element->x;
    place.m[13] = layerY + element->y;
    Matrix_Multiply(&a, origin, scale);
    Matrix_Multiply(&b, a, rotation);
    Matrix_Multiply(out, b, place);
}

}  // namespace

namespace {

constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The bits of a float and of the float declared right after it.
uint64_t PairBits(const void* first)
{
    uint64_t bits;
    std::memcpy(&bits, first, sizeof bits);
    return bits;
}

// Whether the element's placement is the identity. Without a branch per
// value: a float equals 0 when its bits but the sign are 0, and 1 only when
// its bits are 1's. The pairs (origin, position, layer offset, scale) are
// adjacent floats, tested two at a time.
[[gnu::always_inline]] inline bool PlacesAtIdentity(const CLayerSequenceElement* element, const CSequence* sequence)
{
    const CLayer* layer = element->layer;
    constexpr uint64_t kSignless = 0x7FFFFFFF7FFFFFFFull;
    constexpr uint64_t kOnes = 0x3F8000003F800000ull;
    const uint64_t zeros = (PairBits(&sequence->xorigin) | PairBits(&element->x) |
                            (layer ? PairBits(&layer->xOffset) : 0) | std::bit_cast<uint32_t>(float(element->angle))) &
                           kSignless;
    const uint64_t ones = PairBits(&element->xscale) ^ kOnes;
    return (zeros | ones) == 0;
}

[[gnu::noinline]] void BuildPlaced(const CLayerSequenceElement* element, const CSequence* sequence, Matrix44* out)
{
    const CLayer* layer = element->layer;
    BuildPlacedTransform(element, sequence, layer ? layer->xOffset : 0.0f, layer ? layer->yOffset : 0.0f, out);
}

// The matrix an evaluation starts from. The evaluation puts it back as it
// found it, so the identity is written once for all the elements it serves.
class Placement {
public:
    Placement() : m_identity(kIdentity) {}

    // SequenceElement_BuildTransform for an element and sequence that
    // exist; inline in the step.
    [[gnu::always_inline]] Matrix44* For(const CLayerSequenceElement* element, const CSequence* sequence)
    {
        return Known(element, sequence, PlacesAtIdentity(element, sequence));
    }
    // The same, whether it is the identity known.
    [[gnu::always_inline]] Matrix44* Known(const CLayerSequenceElement* element, const CSequence* sequence,
                                           bool identity)
    {
        if (identity) [[likely]]
            return &m_identity;
        BuildPlaced(element, sequence, &m_placed);
        return &m_placed;
    }

private:
    Matrix44 m_identity;
    Matrix44 m_placed;
};

}  // namespace

void SequenceElement_BuildTransform(const CLayerSequenceElement* element, const CSequence* sequence, Matrix44* out)
{
    if (!element || !sequence) {
        *out = kIdentity;
        return;
    }
    if (PlacesAtIdentity(element, sequence))
        *out = kIdentity;
    else
        BuildPlaced(element, sequence, out);
}

void Room_SequenceEvaluateInstance(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                               Matrix44* transform)
{
    Sequence_EvaluateTracks(element, sequence, instance, &instance->evalRoot, instance, transform, nullptr,
                            sequence->firstTrack, instance->headPosition, instance->lastHeadPosition,
                            instance->headDirection, false);
}

SequenceTracksEvaluator SequenceEval_SetTracksEvaluator(SequenceTracksEvaluator evaluator)
{
    const SequenceTracksEvaluator old = s_evaluateTracks;
    s_evaluateTracks = evaluator ? evaluator : &Room_SequenceEvaluateInstance;
    return old;
}

namespace {

// The rare parts of a step, out of line so that the common step (a playing
// sequence whose head stays inside) is a short run of loads and stores.

// The first update: the instance tracks' instances and the emitters.
[[gnu::noinline]] void StartPlaying(CLayerSequenceElement* element, CSequenceInstance* instance, CSequence* sequence)
{
    if (sequence) {
        ActiveScope scope(sequence);
        Sequence_UpdateInstanceTracks(instance, sequence->firstTrack, -1, -1, element->layer ? element->layer->id : -1);
        SequenceInstance_CreateAudioEmitters(instance, sequence->firstTrack);
    }
    instance->started = true;
}

// The kinds of event keyframes a step gathers.
constexpr uint32_t kMessageEvents = 1;
constexpr uint32_t kMomentEvents = 2;

// The gathering of the step's message and moment events.
[[gnu::noinline]] void GatherStep(const CLayerSequenceElement* element, CSequence* sequence,
                                  CSequenceInstance* instance, uint32_t events)
{
    const double fps = g_MainFrameClock.GetFps();
    if (events & kMessageEvents)
        Sequence_GatherMessages(instance, sequence, element->id, fps);
    if (events & kMomentEvents)
        Sequence_GatherMoments(instance, sequence, element->id, fps);
}

// The evaluation path of the room step's walk. Each element's evaluation
// finds the stack as its own push would leave it: one entry is pushed for
// the walk and overwritten for each element; only the walk's own reads run
// while it holds an earlier element's. It is popped for a step that is not
// the common one (and pushed again after it), at the walk's end and when an
// error unwinds. This spares each element a push and a pop, whose stores
// the next element's would wait for.
class WalkPath {
public:
    explicit WalkPath(bool any)
    {
        if (any)
            Resume();
    }
    ~WalkPath() { Leave(); }
    WalkPath(const WalkPath&) = delete;
    WalkPath& operator=(const WalkPath&) = delete;

    Placement& Transform() { return m_placement; }

    void Enter(CSequence* sequence) { SequenceManager::s_active.back() = sequence; }
    void Leave()
    {
        if (m_entered) {
            Sequence_PopActive();
            m_entered = false;
        }
    }
    void Resume()
    {
        Sequence_PushActive(nullptr);
        m_entered = true;
    }

private:
    bool m_entered = false;
    Placement m_placement;
};

// The tracks' evaluation and the gathering of the step's events, with the
// sequence on the evaluation path (put there by the walk's path, else by
// the caller). tracks: the sequence's first track is not null.
[[gnu::always_inline]] inline void EvaluateOnPath(CLayerSequenceElement* element, CSequence* sequence,
                                                  CSequenceInstance* instance, bool tracks, uint32_t events,
                                                  Placement& placement, WalkPath* path)
{
    if (tracks) [[likely]] {
        Matrix44* transform = placement.For(element, sequence);
        if (path)
            path->Enter(sequence);
        s_evaluateTracks(element, sequence, instance, transform);
    } else if (path) {
        path->Enter(sequence);
    }
    if (events) [[unlikely]]
        GatherStep(element, sequence, instance, events);
}

[[gnu::noinline]] void EvaluateStep(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                                    uint32_t events)
{
    ActiveScope scope(sequence);
    Placement placement;
    EvaluateOnPath(element, sequence, instance, sequence->firstTrack != nullptr, events, placement, nullptr);
}

// A sequence that finished: its owned instances released, its voices
// stopped and the emitters of a bus other than the main one detached.
[[gnu::noinline]] void ReleaseFinished(CSequenceInstance* instance)
{
    SequenceInstance_ReleaseOwnedInstances(instance);
    if (const SequenceAudioService* audio = Sequence_GetAudioService())
        instance->audioMap.map.ForEach([audio](auto& e) {
            if (audio->soundStop)
                audio->soundStop(e.value.voice);
            if (audio->emitterGetBus && audio->busGetMain && audio->busClearEmitters) {
                ZRObjectBase* bus = audio->emitterGetBus(e.value.emitter);
                if (bus && bus != audio->busGetMain())
                    audio->busClearEmitters(bus);
            }
            e.value.voice = -1;
        });
}

// StepLength when the fixed rate's entry does not hold.
[[gnu::noinline]] float StepLengthAfresh(CSequence* sequence)
{
    const float speed = sequence->playbackSpeed;
    if (sequence->playbackSpeedType != 0)
        return speed;
    const double fps = g_MainFrameClock.GetFps();
    CSequence::StepCache& cache = sequence->stepCache;
    // Kept by the inputs' bits, so the quotient kept is always the one the
    // division gives (a signed zero or a NaN speed too).
    const uint32_t speedBits = std::bit_cast<uint32_t>(speed);
    const uint64_t fpsBits = std::bit_cast<uint64_t>(fps);
    if (cache.speedBits != speedBits || cache.fpsBits != fpsBits) {
        cache.speedBits = speedBits;
        cache.fpsBits = fpsBits;
        cache.step = float(double(speed) / fps);
    }
    // The fps is the fixed rate (above 0, so never the first entry's bits).
    if (g_MainFrameClock.fixed != 0 && g_MainFrameClock.rate > 0.0) {
        cache.fixedSpeedBits = PairBits(&sequence->playbackSpeed);
        cache.rateBits = fpsBits;
        cache.fixedStep = cache.step;
    }
    return cache.step;
}

// Frames the head moves in one step at speed scale 1 going forward. Every
// element playing the sequence divides by the same fps in a frame: the
// quotient is kept with its inputs.
float StepLength(CSequence* sequence)
{
    const CSequence::StepCache& cache = sequence->stepCache;
    // One branch for the three tests.
    const bool kept = (int(PairBits(&sequence->playbackSpeed) == cache.fixedSpeedBits) &
                       int(std::bit_cast<uint64_t>(g_MainFrameClock.rate) == cache.rateBits) &
                       int(g_MainFrameClock.fixed != 0)) != 0;
    if (!kept) [[unlikely]]
        return StepLengthAfresh(sequence);
    return cache.fixedStep;
}

bool HasKeyframes(const CKeyFrameStore* store) { return store && !store->IsEmpty(); }

// The kinds of event keyframes the sequence has.
[[gnu::always_inline]] inline uint32_t EventKinds(const CSequence* sequence)
{
    return (HasKeyframes(sequence->messageStore) ? kMessageEvents : 0u) |
           (HasKeyframes(sequence->momentStore) ? kMomentEvents : 0u);
}

// Started, neither paused nor finished: the three flags, adjacent bools,
// tested in one load (the fourth byte, wrapped, masked off).
bool StartedAndRunning(const CSequenceInstance* instance)
{
    constexpr uint32_t kHeld = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{1, 1, 1, 0});
    constexpr uint32_t kStarted = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{0, 0, 1, 0});
    uint32_t flags;
    std::memcpy(&flags, &instance->paused, sizeof flags);
    return (flags & kHeld) == kStarted;
}

}  // namespace

namespace {

// Every step but the common one: the first update, a held, refreshed or
// pending instance, a head that leaves (0, length), a missing sequence.
[[gnu::noinline]] void UpdateInstanceFully(CLayerSequenceElement* element, CSequenceInstance* instance,
                                           bool refreshOnly)
{
    instance->wrapped = false;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!instance->started) [[unlikely]]
        StartPlaying(element, instance, sequence);
    if (!sequence)
        return;
    const bool wasHeld = instance->paused || instance->finished;
    const float last = instance->headPosition;
    instance->lastHeadPosition = last;
    float head = last;
    if (!refreshOnly && !wasHeld) {
        head = (instance->speedScale * instance->headDirection) * StepLength(sequence) + last;
        instance->headPosition = head;
    }
    bool finished = false, wrapped = false;
    // Strictly inside (0, length) no loop mode changes the head.
    if (!(head > 0.0f && head < sequence->length && uint32_t(sequence->loopMode) <= 2)) {
        // Written back only when it turned: a write of other bits drops
        // every kept step.
        float direction = instance->headDirection;
        Sequence_WrapHeadPosition(sequence, &instance->headPosition, &direction, &finished, &wrapped);
        instance->headDirection = direction;
    }
    instance->wrapped = wrapped;
    // Most sequences have neither tracks nor event keys: nothing is pushed
    // on the evaluation path for them.
    const bool gather = !refreshOnly && !wasHeld;
    const uint32_t events = gather ? EventKinds(sequence) : 0;
    if (sequence->firstTrack || events)
        EvaluateStep(element, sequence, instance, events);
    if (finished)
        ReleaseFinished(instance);
    instance->finished = finished;
    element->changedFlags = 0;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline void EndCommonStep(CLayerSequenceElement* element, CSequenceInstance* instance)
{
    // A script the evaluation ran may have held it meanwhile.
    instance->finished = false;
    element->changedFlags = 0;
}

// The called common step's evaluation and its end, out of line so that a
// step without one needs no frame of its own.
[[gnu::noinline]] void EvaluateCommonStep(CLayerSequenceElement* element, CSequence* sequence,
                                          CSequenceInstance* instance, uint32_t events)
{
    EvaluateStep(element, sequence, instance, events);
    EndCommonStep(element, instance);
}

// Whether the clock gives the fps whose bits are kept, those of an fps
// above 0 (as every fps is): in fixed mode a rate with those bits is above
// 0 and so is the fps. The clock in any other mode takes the long way.
bool ClockGives(uint64_t fpsBits)
{
    return g_MainFrameClock.fixed != 0 && std::bit_cast<uint64_t>(g_MainFrameClock.rate) == fpsBits;
}

// The kept step (CSequenceInstance::keptStep) of a started, playing
// sequence that only moves its head, where the head stays strictly inside
// (0, length); false, with nothing done, for any other. The head is the
// sum StepPlaying makes, of the same two floats. The flags are inputs too:
// the stamp holds only while it runs.
[[gnu::always_inline]] inline bool StepKept(CLayerSequenceElement* element, CSequenceInstance* instance)
{
    if (instance->keptStamp != Sequence_StepInputEdits || !ClockGives(instance->keptFps)) [[unlikely]]
        return false;
    const float last = instance->headPosition;
    const float head = instance->keptStep + last;
    // 0 < head < length, the length above 0: the bits of a float above 0
    // (NaNs not) rise with it, and those of 0 and below wrap past any limit.
    if (std::bit_cast<uint32_t>(head) - 1u >= instance->keptLimit) [[unlikely]]
        return false;
    instance->wrapped = false;
    instance->lastHeadPosition = last;
    instance->headPosition = head;
    element->changedFlags = 0;
    return true;
}

// The common step of a started, playing sequence (the caller tested the
// flags and found its sequence), as UpdateInstanceFully takes it: its head
// stays strictly inside (0, length), where no loop mode changes it and
// nothing finishes; false, with nothing done, for any other.
// path: the room step's walk's (the evaluation inline), or null (called).
[[gnu::always_inline]] inline bool StepRunning(CLayerSequenceElement* element, CSequenceInstance* instance,
                                               CSequence* sequence, WalkPath* path)
{
    const float last = instance->headPosition;
    const float step = (instance->speedScale * instance->headDirection) * StepLength(sequence);
    const float head = step + last;
    if (!(head > 0.0f && head < sequence->length && uint32_t(sequence->loopMode) <= 2)) [[unlikely]]
        return false;
    instance->wrapped = false;
    instance->lastHeadPosition = last;
    instance->headPosition = head;
    const bool tracks = sequence->firstTrack != nullptr;
    const uint32_t events = EventKinds(sequence);
    if (tracks || events) {
        if (!path) {
            EvaluateCommonStep(element, sequence, instance, events);
            return true;
        }
        EvaluateOnPath(element, sequence, instance, tracks, events, path->Transform(), path);
    } else if (g_MainFrameClock.fixed != 0 && g_MainFrameClock.rate > 0.0) {
        // Nothing but the head moves, at the fixed rate (the fps the step
        // divided by): the step is kept for the next ones.
        instance->keptStep = step;
        instance->keptLimit = std::bit_cast<uint32_t>(float(sequence->length)) - 1u;
        instance->keptStamp = Sequence_StepInputEdits;
        instance->keptFps = std::bit_cast<uint64_t>(g_MainFrameClock.rate);
    }
    EndCommonStep(element, instance);
    return true;
}

// The common step, the flags tested together and the sequence looked up.
[[gnu::always_inline]] inline bool StepPlaying(CLayerSequenceElement* element, CSequenceInstance* instance,
                                               bool refreshOnly, WalkPath* path)
{
    if (refreshOnly || !StartedAndRunning(instance)) [[unlikely]]
        return false;
    // The walk tests the flags first: held elements cost it nothing.
    if (path && StepKept(element, instance))
        return true;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence) [[unlikely]]
        return false;
    return StepRunning(element, instance, sequence, path);
}

// Every step but the common one: nothing for a held or refreshed instance
// with no pending change, else UpdateInstanceFully.
[[gnu::always_inline]] inline void UpdateUncommon(CLayerSequenceElement* element, CSequenceInstance* instance,
                                                  bool refreshOnly, WalkPath* path)
{
    if (element->changedFlags == 0 &&
        (refreshOnly || (instance->paused && instance->started) || instance->finished))
        return;
    if (path) {
        path->Leave();
        UpdateInstanceFully(element, instance, refreshOnly);
        path->Resume();
    } else {
        UpdateInstanceFully(element, instance, refreshOnly);
    }
}

[[gnu::noinline]] void UpdateUncommonCalled(CLayerSequenceElement* element, CSequenceInstance* instance,
                                            bool refreshOnly)
{
    UpdateUncommon(element, instance, refreshOnly, nullptr);
}

[[gnu::always_inline]] inline void UpdateElement(CLayerSequenceElement* element, bool refreshOnly, WalkPath* path)
{
    CSequenceInstance* instance = SequenceManager::GetInstance(element->sequenceInstanceId);
    if (!instance)
        return;
    if (StepPlaying(element, instance, refreshOnly, path)) [[likely]]
        return;
    if (path)
        UpdateUncommon(element, instance, refreshOnly, path);
    else
        UpdateUncommonCalled(element, instance, refreshOnly);
}

// A called step that is not a kept one; out of line, so that a kept step
// needs no frame.
[[gnu::noinline]] void UpdateNotKept(CLayerSequenceElement* element, CSequenceInstance* instance, bool refreshOnly)
{
    if (StepPlaying(element, instance, refreshOnly, nullptr)) [[likely]]
        return;
    UpdateUncommonCalled(element, instance, refreshOnly);
}

}  // namespace

void SequenceManager::UpdateInstance(CLayerSequenceElement* element, bool refreshOnly)
{
    if (!element)
        return;
    CSequenceInstance* instance = GetInstance(element->sequenceInstanceId);
    if (!instance)
        return;
    if (refreshOnly || !StepKept(element, instance)) [[unlikely]]
        UpdateNotKept(element, instance, refreshOnly);
}

namespace {

// Whether the entry's look-ups hold: the tables as they were, the element
// and its instance still with the indices they were found for. A kept
// stamp says the element is a sequence element and both pointers live.
[[gnu::always_inline]] inline bool Kept(const CRoom::FoundElement& found)
{
    return found.tables == SequenceManager::s_tablesStamp &&
           found.instanceIndex == static_cast<const CLayerSequenceElement*>(found.element)->sequenceInstanceId &&
           found.sequenceIndex == found.instance->sequenceIndex;
}

// The entry's look-ups made afresh. False when they cannot be kept: an
// entry that is no sequence element, or plays no sequence, is skipped, and
// one whose sequence is missing takes its step here (and is looked up again
// at the next).
[[gnu::noinline]] bool KeepPlaying(CRoom::FoundElement& found, WalkPath* path)
{
    found.tables = 0;
    found.inputs = 0;
    CLayerElement* e = found.element;
    if (!e || e->Kind() != LAYER_ELEMENT_SEQUENCE)
        return false;
    auto* element = static_cast<CLayerSequenceElement*>(e);
    CSequenceInstance* instance = SequenceManager::GetInstance(element->sequenceInstanceId);
    if (!instance)
        return false;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence) {
        UpdateUncommon(element, instance, false, path);
        return false;
    }
    found.tables = SequenceManager::s_tablesStamp;
    found.instanceIndex = element->sequenceInstanceId;
    found.instance = instance;
    found.sequenceIndex = instance->sequenceIndex;
    found.sequence = sequence;
    return true;
}

// The entry's kept common step, as StepRunning takes it for a sequence
// with tracks and no event keyframes; false, with nothing done, when the
// head would leave (0, length). The caller found the kept answers good:
// the entry's look-ups, the flags (inputs too) and the step hold.
[[gnu::always_inline]] inline bool StepKeptEntry(const CRoom::FoundElement& found, CLayerSequenceElement* element,
                                                 WalkPath* path)
{
    CSequenceInstance* instance = found.instance;
    const float last = instance->headPosition;
    const float head = found.step + last;
    // As in StepKept: 0 < head < length, the length above 0.
    if (std::bit_cast<uint32_t>(head) - 1u >= found.limit) [[unlikely]]
        return false;
    instance->wrapped = false;
    instance->lastHeadPosition = last;
    instance->headPosition = head;
    CSequence* sequence = found.sequence;
    Matrix44* transform = path->Transform().Known(element, sequence, found.identity);
    path->Enter(sequence);
    s_evaluateTracks(element, sequence, instance, transform);
    EndCommonStep(element, instance);
    return true;
}

// Keeps the answers of the entry's common step, made of what the step is
// about to read, when it can be kept: a running sequence with tracks, no
// event keyframes, a length above 0 and a loop mode 0 to 2, at the fixed
// rate. Before the step: its evaluation may run scripts that walk again.
[[gnu::noinline]] void KeepStep(CRoom::FoundElement& found, const CLayerSequenceElement* element)
{
    CSequence* sequence = found.sequence;
    const CSequenceInstance* instance = found.instance;
    found.inputs = 0;
    if (!sequence->firstTrack || EventKinds(sequence) != 0 || !(sequence->length > 0.0f) ||
        uint32_t(sequence->loopMode) > 2 || g_MainFrameClock.fixed == 0 || !(g_MainFrameClock.rate > 0.0))
        return;
    const uint64_t inputs = Sequence_StepInputEdits;
    found.step = (instance->speedScale * instance->headDirection) * StepLength(sequence);
    found.limit = std::bit_cast<uint32_t>(float(sequence->length)) - 1u;
    found.identity = PlacesAtIdentity(element, sequence);
    found.fps = std::bit_cast<uint64_t>(g_MainFrameClock.rate);
    found.inputs = inputs;
}

// One element of the walk through its kept entry: the element, the instance
// and the sequence come from it, so that none waits on the look-up before
// it.
[[gnu::always_inline]] inline void StepFound(CRoom::FoundElement& found, WalkPath* path)
{
    auto* element = static_cast<CLayerSequenceElement*>(found.element);
    // A kept stamp says the entry's look-ups hold but for the element's
    // instance index, which is no counted input.
    if (found.inputs == Sequence_StepInputEdits && ClockGives(found.fps) &&
        found.instanceIndex == element->sequenceInstanceId) [[likely]] {
        if (StepKeptEntry(found, element, path)) [[likely]]
            return;
    }
    if (!Kept(found)) [[unlikely]] {
        if (!KeepPlaying(found, path))
            return;
    }
    element = static_cast<CLayerSequenceElement*>(found.element);
    CSequenceInstance* instance = found.instance;
    if (!StartedAndRunning(instance)) [[unlikely]] {
        found.inputs = 0;
        UpdateUncommon(element, instance, false, path);
        return;
    }
    // The kept answers test the head themselves: kept whether or not this
    // step is the common one.
    KeepStep(found, element);
    if (!StepRunning(element, instance, found.sequence, path)) [[unlikely]]
        UpdateUncommon(element, instance, false, path);
}

}  // namespace

void SequenceElements_StepStarted(CRoom* room, const std::vector<uint32_t>& ids)
{
    // The copy stays as it is during the walk.
    const uint32_t* const first = ids.data();
    const size_t count = ids.size();
    const uint64_t edits = room->BeginStartedWalk(count);
    WalkPath path(count != 0);
    for (size_t at = 0; at < count; ++at) {
        if (CRoom::FoundElement* found = room->StartedEntryAt(at, first[at], edits)) [[likely]] {
            StepFound(*found, &path);
        } else {
            // Edits since the walk began: found by id.
            CLayerElement* e = room->GetElementById(int32_t(first[at]));
            if (e && e->Kind() == LAYER_ELEMENT_SEQUENCE)
                UpdateElement(static_cast<CLayerSequenceElement*>(e), false, &path);
        }
    }
}

namespace {

void BuildNodeMatrix(float* matrix, float x, float y, float scaleX, float scaleY, float rotation, float originX,
                     float originY)
{
    Matrix44 built;
    Matrix_BuildIdentity(&built);
    Sequence_ApplyNodeTransform(&built, x, y, scaleX, scaleY, rotation, originX, originY);
    std::memcpy(matrix, built.m, sizeof built.m);
}

bool PlaysInstance(const CLayerElement* element, int32_t instanceIndex)
{
    return element && element->Kind() == LAYER_ELEMENT_SEQUENCE &&
           static_cast<const CLayerSequenceElement*>(element)->sequenceInstanceId == instanceIndex;
}

bool FindSequenceElement(int32_t instanceIndex, int32_t cachedId, int32_t* elementId)
{
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return false;
    if (cachedId != -1 && PlaysInstance(room->GetElementById(cachedId), instanceIndex)) {
        *elementId = cachedId;
        return true;
    }
    *elementId = -1;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
        for (CLayerElement* element = layer->elements.first; element; element = element->next)
            if (PlaysInstance(element, instanceIndex)) {
                *elementId = element->id;
                return true;
            }
    return true;
}

const SequencePropertyRoomService kPropertyService = {BuildNodeMatrix, FindSequenceElement};

}  // namespace

void SequenceElement_InstallPropertyService() { Sequence_SetPropertyRoomService(&kPropertyService); }
