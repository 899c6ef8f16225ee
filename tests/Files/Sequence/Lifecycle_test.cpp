// Sequence objects under the collector: what each Mark reaches, and that a
// dropped sequence goes whole, leaving the curve table and the track-id
// registry on the main thread, also when the sweep thread frees it.
#include "Files/Code/GC_TestFixture.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SequenceLife : public GCTest {
protected:
    void TearDown() override
    {
        AnimCurveManager::FreeAll();
        Sequence_SetAudioService(nullptr);
        GCTest::TearDown();
    }
    void StartThread()
    {
        Code_SetGCMultithreaded(true);
        GC_SetTargetFrameTime(10000000);
        GC_StartThread();
        ASSERT_TRUE(GC_SweepThreadRunning());
    }
    void Collect(bool thread)
    {
        if (!thread) {
            GC_Collect(4);
            return;
        }
        // One automatic collection: the young objects go to the sweep thread.
        const int32_t counter = g_GCStatus.collectionCounter;
        for (int i = 0; i < 100000 && g_GCStatus.collectionCounter == counter; ++i)
            GC_Collect(-1);
        GC_WaitForSweep();
        GC_DrainDeferred();
    }

    // A sequence with a group holding a real track whose key has an
    // embedded curve and a curve index, a text key and a message key.
    struct Graph {
        CSequence* sequence;
        std::vector<ZRObjectBase*> objects;
        CAnimCurve* embedded;
        int32_t trackId;
    };
    Graph MakeGraph()
    {
        Graph g{};
        g.sequence = new CSequence();
        auto* group = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
        auto* real = SequenceTrack_New(SEQUENCE_TRACK_REAL);
        auto* text = SequenceTrack_New(SEQUENCE_TRACK_TEXT);
        Sequence_AttachTrackToParent(g.sequence, group, true);
        Sequence_AttachTrackToParent(g.sequence, text, true);
        Sequence_AttachSubTrack(group, real, true);
        g.embedded = new CAnimCurve();
        AnimCurveManager::Enter(g.embedded);  // a root while the table holds it
        real->embeddedCurves.push_back(g.embedded);
        auto* key = new CRealTrackKey();
        key->curve.embedded = 1;
        key->curve.embeddedCurve = g.embedded;
        KeyframeChannelMap channels(1);
        channels.Insert(0, key);
        real->GetKeyframeStore()->AddKeyframe(0, 5, false, false, channels);
        auto* textKey = new CTextTrackKey();
        textKey->text = std::string(200, 't');  // on the heap: the leak checker sees it go
        KeyframeChannelMap textChannels(1);
        textChannels.Insert(0, textKey);
        text->GetKeyframeStore()->AddKeyframe(2, 1, false, false, textChannels);
        Sequence_AddMessageKey(g.sequence, 3, {std::string(100, 'm')});
        g.trackId = real->trackId;
        g.objects = {g.sequence, group, real, text, real->GetKeyframeStore(), real->GetKeyframeStore()->Keyframes()[0],
                     key, textKey, g.sequence->messageStore, g.sequence->momentStore};
        return g;
    }
};

TEST_F(SequenceLife, ADroppedSequenceGoesWholeOnEitherPath)
{
    for (bool thread : {false, true}) {
        if (thread)
            StartThread();
        Graph g = MakeGraph();
        const int32_t liveCurves = AnimCurveManager::LiveCount();
        if (!thread) {
            // Rooted, the whole graph survives (survivors grow old, out of
            // reach of the thread's young collection: that path starts unrooted).
            GC_AddToRootContainer(g.sequence);
            Collect(false);
            for (ZRObjectBase* o : g.objects)
                ASSERT_TRUE(Alive(o)) << ObjectKind_Name(o->objectKind);
            GC_RemoveFromContainer(g.sequence);
        }
        std::vector<int32_t> slots;
        for (ZRObjectBase* o : g.objects)
            slots.push_back(o->gcSlot);
        Collect(thread);
        for (size_t i = 0; i < slots.size(); ++i)
            EXPECT_NE(g_GCSlotTable.At(slots[i]), g.objects[i]) << i << (thread ? " thread" : "");
        EXPECT_EQ(Sequence_FindTrackById(g.trackId), nullptr);
        EXPECT_EQ(AnimCurveManager::LiveCount(), liveCurves - 1) << "the embedded curve left the table";
        EXPECT_FALSE(AnimCurveManager::Contains(g.embedded));
    }
}

TEST_F(SequenceLife, MarkReachesWhatEachObjectNames)
{
    // A relinked track lives through its new sequence only.
    auto* a = new CSequence();
    auto* b = new CSequence();
    auto* moved = SequenceTrack_New(SEQUENCE_TRACK_GRAPHIC);
    Sequence_AttachTrackToParent(a, moved, true);
    Sequence_AttachTrackToParent(b, moved, true);
    GC_AddToRootContainer(a);
    const int32_t bSlot = b->gcSlot, movedSlot = moved->gcSlot;
    Collect(false);
    EXPECT_NE(g_GCSlotTable.At(bSlot), b);
    EXPECT_NE(g_GCSlotTable.At(movedSlot), moved) << "the old sequence does not keep it";
    auto* c = new CSequence();
    auto* kept = SequenceTrack_New(SEQUENCE_TRACK_STRING);
    Sequence_AttachTrackToParent(a, kept, true);
    Sequence_AttachTrackToParent(c, kept, true);
    GC_AddToRootContainer(c);
    Collect(false);
    EXPECT_TRUE(Alive(kept)) << "the new one does";
    EXPECT_EQ(a->firstTrack, nullptr);

    // A sequence-track key keeps the table's sequence alive; an index out
    // of range keeps nothing.
    CSequence* named = SequenceManager::CreateSequence();
    GC_RemoveFromContainer(named);
    auto* key = new CSequenceTrackKey();
    key->sequenceIndex = named->index;
    auto* stray = new CSequenceTrackKey();
    stray->sequenceIndex = 1 << 20;
    GC_AddToRootContainer(key);
    GC_AddToRootContainer(stray);
    // A colour key with a curve index and an embedded curve keeps both.
    CAnimCurve* indexed = AnimCurveManager::Create();
    GC_RemoveFromContainer(indexed);
    auto* embedded = new CAnimCurve();
    auto* colour = new CColorTrackKey();
    colour->curve.curveIndex = indexed->index;
    colour->curve.embedded = 1;
    colour->curve.embeddedCurve = embedded;
    GC_AddToRootContainer(colour);
    Collect(false);
    EXPECT_TRUE(Alive(named));
    EXPECT_TRUE(Alive(indexed));
    EXPECT_TRUE(Alive(embedded));
    GC_AddToRootContainer(named);
    GC_AddToRootContainer(indexed);
}

std::vector<std::string>& AudioCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(SequenceLife, FreeingAnInstanceStopsItsVoicesAndFreesLiveEmitters)
{
    static const SequenceAudioService audio = [] {
        SequenceAudioService a{};
        a.soundStop = [](int32_t voice) { AudioCalls().push_back("stop " + std::to_string(voice)); };
        a.emitterExists = [](int32_t emitter) -> int32_t { return emitter == 7 ? 1 : 0; };
        a.emitterFree = [](int32_t emitter) { AudioCalls().push_back("free " + std::to_string(emitter)); };
        return a;
    }();
    Sequence_SetAudioService(&audio);
    AudioCalls().clear();
    auto* instance = new CSequenceInstance();
    int x = 0, y = 0;
    const void* first[] = {&x};
    const void* second[] = {&y};
    IdList one = IdList::Copy(first, 1), two = IdList::Copy(second, 1);
    instance->audioMap.Insert(one, {3, 1, 7});
    instance->audioMap.Insert(two, {-1, 1, 9});
    one.Free();
    two.Free();
    Collect(false);
    std::sort(AudioCalls().begin(), AudioCalls().end());
    EXPECT_EQ(AudioCalls(), (std::vector<std::string>{"free 7", "stop -1", "stop 3"}));
}

}  // namespace
