// Track evaluation of a 200-node tree (20 groups of 9 graphic tracks, each
// track with a linear "position" channel) with a moving head, against a
// plain walk of the same tree doing the same channel reads and matrix
// products; and one message broadcast to 100 instances with the event,
// against 100 direct calls of a no-op handler and the payload map's
// making and freeing alone.
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Link.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times two parts of the sequence player, the evaluation of a track tree and the broadcast of a
// message, each beside simpler code. The tree benchmarks build their nodes first and then move a
// head through 60 frames, once through the sequence manager and once through a recursive walk over
// structs. The broadcast benchmark uses a fixture that sets up an object, its event, a current
// room and the instances, and takes them down again in its destructor. The sequence manager, the
// message list and the call counter are global, so benchmarks reset the ones they use.
constexpr int kGroups = 20;
constexpr int kChildren = 9;

// Makes a track of the given type with a two-channel parameter track below it. Both channels start
// at x; by frame 60 channel 0 has gained 10 and channel 1 has gained 20. With x = 3 they run from
// 3 to 13 and from 3 to 23.
CSequenceBaseTrack* WithPosition(int32_t type, float x)
{
    CSequenceBaseTrack* t = SequenceTrack_New(type);
    CSequenceBaseTrack* p = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    p->name = "position";
    // The name has to be in place first, as the subtype is taken from it.
    p->SetSubTypeFromName();
    static_cast<CSequenceParameterTrack*>(p)->interpolation = 1;
    for (float frame : {0.0f, 60.0f}) {
        KeyframeChannelMap map(1);
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->channel = c;
            key->value = frame == 0.0f ? x : x + 10.0f * float(c + 1);
            map.Insert(c, key);
        }
        p->GetKeyframeStore()->AddKeyframe(frame, 1.0f, false, false, map);
    }
    Sequence_AttachSubTrack(t, p, true);
    return t;
}

void BM_EvaluateTree(benchmark::State& state)
{
    // Drops sequences left by an earlier run, since the benchmark function can be called several
    // times while the iteration count is being settled.
    SequenceManager::FreeAll();
    g_MainFrameClock.SetFps(60.0);
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->length = 60.0f;
    sequence->loopMode = 1;
    for (int g = 0; g < kGroups; ++g) {
        CSequenceBaseTrack* group = WithPosition(SEQUENCE_TRACK_GROUP, float(g));
        for (int c = 0; c < kChildren; ++c)
            Sequence_AttachSubTrack(group, WithPosition(SEQUENCE_TRACK_GRAPHIC, float(c)), true);
        Sequence_AttachTrackToParent(sequence, group, true);
    }
    CLayerSequenceElement element;
    element.sequence = sequence->index;
    SequenceInstance_StartElement(&element);
    for (auto _ : state)
        SequenceManager::UpdateInstance(&element, false);
    // Groups and graphic tracks count as nodes, 20 * (9 + 1) = 200; the position tracks below them
    // do not.
    state.counters["nodes"] = kGroups * (kChildren + 1);
    SequenceManager::FreeAll();
}
BENCHMARK(BM_EvaluateTree);

// The same tree as plain structs: two linear channels per node and the
// node and accumulated products.
struct PlainNode {
    // Position at frame 0, then at frame 60.
    float x0, y0, x1, y1;
    Matrix44 matrix;
    std::vector<PlainNode> children;
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Each node's accumulated matrix becomes the parent of its children, and the recursion ends at a
// node without any. At head 30, group 2 has moved to x = 2 + 5 = 7 and its child 5 to 5 + 5 = 10,
// so the child accumulates to x = 17.
void WalkPlain(std::vector<PlainNode>& nodes, const Matrix44& parent, float head)
{
    for (PlainNode& n : nodes) {
        const float t = head / 60.0f;
        Matrix_BuildIdentity(&n.matrix);
        Matrix44 local;
        Matrix_BuildIdentity(&local);
        local.m[12] = Lerp(n.x0, n.x1, t);
        local.m[13] = Lerp(n.y0, n.y1, t);
        // The result overwrites the left operand, so Matrix_Multiply must cope with an output that
        // is also an input.
        Matrix_Multiply(&n.matrix, n.matrix, local);
        Matrix44 accumulated;
        Matrix_Multiply(&accumulated, n.matrix, parent);
        WalkPlain(n.children, accumulated, head);
        // A leaf's product is read by nothing else, and without this the compiler could drop the
        // multiplication.
        benchmark::DoNotOptimize(accumulated);
    }
}

void BM_PlainTreeWalk(benchmark::State& state)
{
    std::vector<PlainNode> groups(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        groups[size_t(g)] = {float(g), 0.0f, float(g) + 10.0f, 20.0f, {}, std::vector<PlainNode>(kChildren)};
        for (int c = 0; c < kChildren; ++c)
            groups[size_t(g)].children[size_t(c)] = {float(c), 0.0f, float(c) + 10.0f, 20.0f, {}, {}};
    }
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    float head = 0.0f;
    for (auto _ : state) {
        // Half a frame per iteration, so the head wraps to 0 after 120 iterations and t stays
        // below 1.
        head = std::fmod(head + 0.5f, 60.0f);
        WalkPlain(groups, identity, head);
    }
}
BENCHMARK(BM_PlainTreeWalk);

// ---- Broadcast ----

int g_calls = 0;
// Counting gives the call an effect that can be checked, and the arguments are not touched, so
// null is fine for both.
void NoOpHandler(CInstance*, CInstance*) { ++g_calls; }

// The object, the event and the code refer to one another by raw pointer, while the unique_ptr
// members own the entry, the code and the event. Members are destroyed after the destructor's
// body, so these outlive the Object_FreeAll call there.
struct Broadcast {
    CRoom room;
    CObject* object = nullptr;
    std::unique_ptr<CompiledFunctionEntry> entry;
    std::unique_ptr<CCode> code;
    std::unique_ptr<CEvent> event;
    std::vector<CInstance*> instances;
    CKeyframe* keyframe = nullptr;

    Broadcast()
    {
        Object_FreeAll();
        object = Object_Add("obj_bench_broadcast");
        entry = std::make_unique<CompiledFunctionEntry>();
        entry->name = "qfl_Object_bench_broadcast";
        // The entry stores an untyped function pointer; a caller has to cast it back to the
        // two-instance signature before calling it.
        entry->function = reinterpret_cast<void (*)()>(NoOpHandler);
        entry->slot = nullptr;
        code = std::make_unique<CCode>(0, 0);
        code->compiled = entry.get();
        event = std::make_unique<CEvent>();
        event->code = code.get();
        event->owner = object->m_index;
        object->AddEvent(EVENT_OTHER, 76, event.get());
        // Built after AddEvent, so that the object already has its event when the lists are made.
        ObjectLists_Build();
        Room_SetCurrent(&room, 0);
        for (int i = 0; i < 100; ++i) {
            auto* instance = new CInstance(0, 0, 500000 + i, object->m_index, true);
            instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
            room.AddInstance(instance);
            instances.push_back(instance);
        }
        auto* store = new CKeyFrameStore(SEQUENCE_TRACK_MESSAGE_EVENT);
        KeyframeChannelMap map(1);
        auto* key = new CMessageEventKey();
        key->channel = 0;
        key->messages = {"hello"};
        map.Insert(0, key);
        store->AddKeyframe(0.0f, 0.0f, false, false, map);
        keyframe = store->Keyframes()[0];
    }
    // The message list goes first because its entry points to the keyframe. Instances leave the
    // room before they are deleted, and the room stops being current before it is destroyed as a
    // member.
    ~Broadcast()
    {
        Sequence_MessageList().Clear();
        for (CInstance* instance : instances) {
            room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
    }
};

void BM_BroadcastToInstances(benchmark::State& state)
{
    Broadcast b;
    Sequence_MessageList().Clear();
    // Appended once for the whole run, so the loop relies on a dispatch leaving the message in the
    // list. If it were removed, the handlers counter would drop towards 0 instead of showing 100
    // calls per iteration.
    Sequence_MessageList().Append({b.keyframe, 1, nullptr});
    g_calls = 0;
    for (auto _ : state)
        Sequence_DispatchSequenceMessages();
    state.counters["handlers"] = benchmark::Counter(double(g_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BroadcastToInstances);

void BM_DirectNoOpCalls(benchmark::State& state)
{
    std::vector<CInstance*> selves(100, nullptr);
    // A volatile pointer is read again for each call, which keeps the compiler from inlining the
    // handler and removing the calls.
    void (*volatile handler)(CInstance*, CInstance*) = NoOpHandler;
    for (auto _ : state)
        for (CInstance* self : selves)
            handler(self, self);
}
BENCHMARK(BM_DirectNoOpCalls);

void BM_PayloadMapAlone(benchmark::State& state)
{
    for (auto _ : state) {
        const DsMapTriple payload[] = {
            {"event_type", 0.0, "sequence event"}, {"element_id", 1.0, nullptr}, {"message", 0.0, "hello"}};
        const int32_t map = CreateDsMap(3, payload);
        // Freed in the same iteration, so maps do not pile up and the cost covers both making and
        // freeing.
        DestroyDsMap(map, true);
    }
}
BENCHMARK(BM_PayloadMapAlone);

}  // namespace

BENCHMARK_MAIN();
