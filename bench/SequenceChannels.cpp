// Lookups a playing sequence runs every frame, each against a plain
// stand-in over the same data:
// - GetChannelValue of a real track whose channel holds 1,000 samples
//   (1,000 keyframes one frame long) against std::upper_bound over a
//   std::vector<float> of the same frames;
// - GetImageIndexAt over 1,000 sprite-frames keyframes against the same
//   std::upper_bound;
// - StepRoom of a room with 100 playing sequence elements whose sequence
//   has a track, its evaluation stubbed (an empty evaluator in place of the
//   tracks' evaluation, so each element is found, its head stepped and the
//   stub called), against a loop finding the same 100 element pointers in
//   a std::unordered_map and stepping a head; and the same room with every
//   sequence paused.
// Tracks and rooms are built before timing; each iteration looks up 1,000
// times spread over the range (channels, frames) or steps the room once.
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeys = 1000;

std::vector<float> Times()
{
    std::vector<float> t(kKeys);
    for (int i = 0; i < kKeys; ++i)
        t[size_t(i)] = float((i * 7919) % kKeys) + 0.25f;
    return t;
}

CSequenceParameterTrack* RealTrack()
{
    auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(SEQUENCE_TRACK_REAL));
    t->interpolation = 1;
    for (int i = 0; i < kKeys; ++i) {
        KeyframeChannelMap map(1);
        auto* key = new CRealTrackKey();
        key->value = float(i);
        map.Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(float(i), 1.0f, false, false, map);
    }
    float v;
    t->GetChannelValue(0, 0.0f, float(kKeys), &v);
    return t;
}

void BM_GetChannelValue(benchmark::State& state)
{
    CSequenceParameterTrack* track = RealTrack();
    const std::vector<float> times = Times();
    for (auto _ : state)
        for (float t : times) {
            float v;
            track->GetChannelValue(0, t, float(kKeys), &v);
            benchmark::DoNotOptimize(v);
        }
}
BENCHMARK(BM_GetChannelValue);

void BM_GetImageIndexAt(benchmark::State& state)
{
    auto* track = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES));
    for (int i = 0; i < kKeys; ++i) {
        KeyframeChannelMap map(1);
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = i;
        map.Insert(0, key);
        track->GetKeyframeStore()->AddKeyframe(float(i), 1.0f, true, false, map);
    }
    const std::vector<float> times = Times();
    for (auto _ : state)
        for (float t : times)
            benchmark::DoNotOptimize(track->GetImageIndexAt(t));
}
BENCHMARK(BM_GetImageIndexAt);

void BM_PlainUpperBound(benchmark::State& state)
{
    std::vector<float> frames(kKeys), values(kKeys);
    for (int i = 0; i < kKeys; ++i)
        frames[size_t(i)] = values[size_t(i)] = float(i);
    const std::vector<float> times = Times();
    for (auto _ : state)
        for (float t : times) {
            const auto it = std::upper_bound(frames.begin(), frames.end(), t);
            const size_t m = it == frames.begin() ? 0 : size_t(it - frames.begin()) - 1;
            benchmark::DoNotOptimize(values[m]);
        }
}
BENCHMARK(BM_PlainUpperBound);

constexpr int kElements = 100;

int64_t s_evaluated = 0;

void StubEvaluation(CLayerSequenceElement*, CSequence*, CSequenceInstance*, Matrix44*)
{
    ++s_evaluated;
}

// paused: every element's sequence is paused after its first step, so
// that each costs its look-up and the held test.
void StepRoom(benchmark::State& state, bool paused)
{
    SequenceManager::FreeAll();
    g_MainFrameClock.SetFps(60.0);
    CRoom room;
    Room_SetCurrent(&room, 0);
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->length = 60.0f;
    sequence->loopMode = 1;
    Sequence_AttachTrackToParent(sequence, SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), true);
    CLayer* layer = room.CreateLayer(0, "Sequences", 1);
    for (int i = 0; i < kElements; ++i) {
        CLayerSequenceElement* e = LayerElement_NewSequence();
        e->sequence = sequence->index;
        room.AddElementToLayer(layer, e, false);
        SequenceInstance_StartElement(e);
        room.AddSequenceElementId(e->id);
    }
    const SequenceTracksEvaluator evaluator = SequenceEval_SetTracksEvaluator(&StubEvaluation);
    if (paused) {
        SequenceManager::StepRoom(&room);
        for (int32_t id : room.startedSequenceElements)
            SequenceElement_Pause(SequenceManager::GetInstance(
                static_cast<CLayerSequenceElement*>(room.GetElementById(id))->sequenceInstanceId));
    }
    s_evaluated = 0;
    for (auto _ : state)
        SequenceManager::StepRoom(&room);
    SequenceEval_SetTracksEvaluator(evaluator);
    if (s_evaluated != (paused ? 0 : int64_t(state.iterations()) * kElements))
        state.SkipWithError("not every element reached the evaluation, or a paused one did");
    room.ClearLayers();
    Room_SetCurrent(nullptr, -1);
    SequenceManager::FreeAll();
}
void BM_StepRoom(benchmark::State& state) { StepRoom(state, false); }
BENCHMARK(BM_StepRoom);

void BM_StepRoomPaused(benchmark::State& state) { StepRoom(state, true); }
BENCHMARK(BM_StepRoomPaused);

void BM_PlainElementLookup(benchmark::State& state)
{
    struct Element {
        int32_t id;
        float head;
    };
    std::vector<Element> elements(kElements);
    std::unordered_map<int32_t, Element*> byId;
    std::vector<int32_t> ids;
    for (int i = 0; i < kElements; ++i) {
        elements[size_t(i)] = {i * 3 + 1, 0.0f};
        byId[elements[size_t(i)].id] = &elements[size_t(i)];
        ids.push_back(elements[size_t(i)].id);
    }
    for (auto _ : state)
        for (int32_t id : ids) {
            const auto it = byId.find(id);
            if (it != byId.end()) {
                it->second->head += 0.5f;
                benchmark::DoNotOptimize(it->second);
            }
        }
}
BENCHMARK(BM_PlainElementLookup);

}  // namespace

BENCHMARK_MAIN();
