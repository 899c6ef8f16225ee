// Reading a track's "tracks" property: a track with 100 sub-tracks, a fresh
// array at each read through the prototype's accessor, against building a
// std::vector of the same pointers from the list. The arrays read are
// collected every 256 reads, outside the timed part.
// One accessor read ("traits", found on the prototype) against a plain
// struct variable, both through Variable_GetOnInstance.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Thread.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kSubTracks = 100;
constexpr int kCollectEvery = 256;

CSequenceBaseTrack* Parent()
{
    static CSequenceBaseTrack* parent = nullptr;
    if (parent)
        return parent;
    // The collector on, as in a game, in this thread.
    Thread_SetMain();
    GC_SetActive(true);
    g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
    GC_CreateRootContainer();
    parent = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    GC_AddToRootContainer(parent);
    for (int i = 0; i < kSubTracks; ++i)
        Sequence_AttachSubTrack(parent, SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC), true);
    return parent;
}

void BM_ReadTracksProperty(benchmark::State& state)
{
    CSequenceBaseTrack* parent = Parent();
    RValue* slot = parent->protoObject->FindSlotByName("tracks");
    auto* self = reinterpret_cast<CInstance*>(parent);
    int reads = 0;
    for (auto _ : state) {
        RValue result;
        Value_AccessElement(&result, slot, self, ARRAY_NO_INDEX, false, false);
        benchmark::DoNotOptimize(result.arr);
        result = RValue::Undefined();
        if (++reads == kCollectEvery) {
            reads = 0;
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSubTracks);
}
BENCHMARK(BM_ReadTracksProperty);

void BM_VectorOfSubTracks(benchmark::State& state)
{
    CSequenceBaseTrack* parent = Parent();
    for (auto _ : state) {
        std::vector<ZRObjectBase*> tracks;
        for (CSequenceBaseTrack* t = parent->firstSubTrack; t; t = t->next)
            tracks.push_back(t);
        benchmark::DoNotOptimize(tracks.data());
    }
    state.SetItemsProcessed(state.iterations() * kSubTracks);
}
BENCHMARK(BM_VectorOfSubTracks);

void BM_TraitsThroughGetOnInstance(benchmark::State& state)
{
    CSequenceBaseTrack* parent = Parent();
    const int32_t id = Variable_Instance_FindOrAdd("traits");
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(parent, id, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.v32);
    }
}
BENCHMARK(BM_TraitsThroughGetOnInstance);

void BM_StructVariableThroughGetOnInstance(benchmark::State& state)
{
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t id = Variable_Instance_FindOrAdd("bench_traits");
    strukt->SetReal(id, 3.0, 7);
    RValue out;
    for (auto _ : state) {
        Variable_GetOnInstance(strukt, id, ARRAY_NO_INDEX, &out, false, 0);
        benchmark::DoNotOptimize(out.real);
    }
}
BENCHMARK(BM_StructVariableThroughGetOnInstance);

}  // namespace

BENCHMARK_MAIN();
