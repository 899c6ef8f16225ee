// Reading a track's "tracks" property: a track with 100 sub-tracks, a fresh
// array at each read through the prototype's accessor, against building a
// std::vector of the same pointers from the list. The arrays read are
// collected every 4096 reads, outside the timed part.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_Track.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kSubTracks = 100;

CSequenceBaseTrack* Parent()
{
    static CSequenceBaseTrack* parent = nullptr;
    if (parent)
        return parent;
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
        if (++reads == 4096) {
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

}  // namespace

BENCHMARK_MAIN();
