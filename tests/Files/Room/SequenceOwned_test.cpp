// The instances and emitters a playing sequence owns: made per key path on
// the first update, overridden by object or instance, released on pause,
// and nested sequences walked once per path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Platform/Platform_Timing.h"

namespace {

std::vector<std::string> g_reports;
std::vector<std::string> g_audio;
int32_t g_nextEmitter = 0;

// Emitters 0, 1, ...; every third one cannot be made.
const SequenceAudioService kAudio = [] {
    SequenceAudioService a{};
    a.emitterCreate = [] {
        const int32_t e = g_nextEmitter++;
        g_audio.push_back("create " + std::to_string(e));
        return e % 3 == 2 ? -1 : e;
    };
    a.emitterExists = [](int32_t e) { return e >= 0 ? 1 : 0; };
    a.emitterFree = [](int32_t e) { g_audio.push_back("free " + std::to_string(e)); };
    a.soundStop = [](int32_t v) { g_audio.push_back("stop " + std::to_string(v)); };
    return a;
}();

struct ActiveScope {
    explicit ActiveScope(void* o) { Sequence_PushActive(o); }
    ~ActiveScope() { Sequence_PopActive(); }
};

class SequenceOwned : public testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_reports.clear();
        g_audio.clear();
        g_nextEmitter = 0;
        m_hook = Error_SetHook([](const char* text) { g_reports.emplace_back(text); });
        Object_FreeAll();
        m_objects[0] = Object_Add("obj_seq_a");
        m_objects[1] = Object_Add("obj_seq_b");
        m_objects[2] = Object_Add("obj_seq_c");
        m_layer = Layer_Take();
        m_layer->id = 7;
        m_layer->depth = 100;
        m_layer->SetOwnedName("Instances");
        m_room.InsertLayer(m_layer);
        Room_SetCurrent(&m_room, 0);
        Room_SetInstanceIdCounter(100000);  // ids past the object-index range
        Sequence_SetAudioService(&kAudio);
    }
    void TearDown() override
    {
        Sequence_SetAudioService(nullptr);
        Run_ResetDeferred();
        while (CInstance* instance = m_room.active.head) {
            m_room.RemoveInstance(instance);
            Room_ReleaseInstance(instance);
        }
        SequenceManager::FreeAll();
        m_room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        Object_FreeAll();
        Room_SetDestroyCounts(0, g_InstancesPendingDestroy);
        Error_SetHook(m_hook);
    }

    // A sequence with one track of the kind holding one keyframe with a key
    // per value (object indices or sequence indices) on channels 0, 1, ...
    static CSequence* WithKeys(int32_t type, std::vector<int32_t> values)
    {
        CSequence* s = SequenceManager::CreateSequence();
        s->length = 60.0f;
        CSequenceBaseTrack* track = SequenceTrack_New(type);
        Sequence_AttachTrackToParent(s, track, true);
        KeyframeChannelMap keys(1);
        for (size_t c = 0; c < values.size(); ++c) {
            CTrackKeyBase* key = TrackKey_New(type);
            key->channel = int32_t(c);
            if (type == SEQUENCE_TRACK_INSTANCE)
                static_cast<CInstanceTrackKey*>(key)->objectIndex = values[c];
            else if (type == SEQUENCE_TRACK_SEQUENCE)
                static_cast<CSequenceTrackKey*>(key)->sequenceIndex = values[c];
            else
                static_cast<CAudioTrackKey*>(key)->soundIndex = values[c];
            keys.Insert(int32_t(c), key);
        }
        EXPECT_TRUE(track->GetKeyframeStore()->AddKeyframe(0.0f, 60.0f, false, false, keys));
        return s;
    }
    static CSequenceInstance* Playing(CSequence* s)
    {
        CSequenceInstance* i = SequenceManager::CreateInstance();
        i->sequenceIndex = s->index;
        return i;
    }
    static void Update(CSequenceInstance* i, int32_t object, int32_t replacement, int32_t layer)
    {
        CSequence* s = SequenceManager::GetSequence(i->sequenceIndex);
        ActiveScope scope(s);
        Sequence_UpdateInstanceTracks(i, s->firstTrack, object, replacement, layer);
    }
    // The map's entries {instance id, owned, object}, sorted by instance id.
    static std::vector<std::vector<int32_t>> Entries(CSequenceInstance* i)
    {
        std::vector<std::vector<int32_t>> out;
        i->instanceMap.map.ForEach([&](const auto& e) {
            out.push_back({e.value.instanceId, e.value.created ? 1 : 0, e.value.objectIndex});
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    int32_t Live() const
    {
        int32_t n = 0;
        for (CInstance* instance = m_room.active.head; instance; instance = instance->m_pNext)
            n += !instance->IsDestroyed();
        return n;
    }

    CRoom m_room;
    CLayer* m_layer = nullptr;
    CObject* m_objects[3] = {};
    ErrorHook m_hook = nullptr;
};

TEST_F(SequenceOwned, KeysGiveOwnedInstancesAtTheOriginOnTheLayer)
{
    CSequenceInstance* i = Playing(WithKeys(SEQUENCE_TRACK_INSTANCE, {0, 1, -1}));
    Update(i, -1, -1, 7);
    ASSERT_EQ(Live(), 2);
    std::vector<int32_t> objects;
    for (CInstance* made = m_room.active.head; made; made = made->m_pNext) {
        objects.push_back(made->i_objectindex);
        EXPECT_EQ(made->i_x, 0.0f);
        EXPECT_EQ(made->i_y, 0.0f);
        EXPECT_EQ(made->i_layer, 7);
        EXPECT_EQ(made->m_Instflags & 0x830000u, 0x830000u);
        EXPECT_EQ(made->sequenceInstance, i);
    }
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<int32_t>{0, 1}));
    // Object -1 makes nothing and has no entry; a second walk makes nothing.
    EXPECT_EQ(i->instanceMap.map.Count(), 2);
    Update(i, -1, -1, 7);
    EXPECT_EQ(Live(), 2);

    // Pausing lets them go but keeps the entries.
    SequenceElement_Pause(i);
    for (CInstance* made = m_room.active.head; made; made = made->m_pNext) {
        EXPECT_EQ(made->m_Instflags & INSTANCE_FLAG_SEQUENCE_DRIVEN, 0u);
        EXPECT_EQ(made->sequenceInstance, nullptr);
    }
    EXPECT_EQ(i->instanceMap.map.Count(), 2);
    EXPECT_TRUE(g_reports.empty());
}

// Paths tell the keys of one nested sequence apart; a sequence that nests
// itself is not entered again.
TEST_F(SequenceOwned, NestedSequencesGiveOneSetPerPath)
{
    CSequence* inner = WithKeys(SEQUENCE_TRACK_INSTANCE, {2});
    CSequence* outer = WithKeys(SEQUENCE_TRACK_SEQUENCE, {inner->index, inner->index, 99});
    CSequenceInstance* i = Playing(outer);
    Update(i, -1, -1, 7);
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(i->instanceMap.map.Count(), 2);

    CSequence* self = WithKeys(SEQUENCE_TRACK_SEQUENCE, {0});
    CSequenceBaseTrack* keys = WithKeys(SEQUENCE_TRACK_INSTANCE, {0})->firstTrack;
    Sequence_AttachTrackToParent(self, keys, true);
    static_cast<CSequenceTrackKey*>(self->firstTrack->GetKeyframeStore()->Keyframes()[0]->KeyAt(0))->sequenceIndex =
        self->index;
    CSequenceInstance* j = Playing(self);
    Update(j, -1, -1, 7);
    EXPECT_EQ(j->instanceMap.map.Count(), 1);
    EXPECT_EQ(Sequence_ActiveDepth(), 0);
}

TEST_F(SequenceOwned, OverridesByObjectAndByInstance)
{
    CSequenceInstance* i = Playing(WithKeys(SEQUENCE_TRACK_INSTANCE, {0, 1}));
    CInstance* placed = Command_InstanceCreateLayer(2, 5.0f, 5.0f, 7, nullptr, nullptr);
    ASSERT_NE(placed, nullptr);
    ASSERT_GE(placed->i_id, 10000);

    // Before the first update: entries only; the update then makes C for
    // the key of A.
    Update(i, 0, 2, -1);
    EXPECT_EQ(Live(), 2);  // the placed one and B's, at depth 0
    Update(i, -1, -1, 7);
    EXPECT_EQ(Live(), 3);
    for (const auto& e : Entries(i))
        EXPECT_EQ(e[1], 1);

    // After it: overriding A by C again destroys the instance the key has
    // and leaves an entry naming C with none, which nothing here makes.
    Update(i, 0, 2, -1);
    EXPECT_EQ(Live(), 2);
    Update(i, 0, 2, -1);
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(Entries(i)[0], (std::vector<int32_t>{-1, 1, 2}));

    // -3 reaches every key; an instance id is not owned, so a second
    // override leaves it alive.
    Update(i, -3, placed->i_id, -1);
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(Entries(i), (std::vector<std::vector<int32_t>>{{placed->i_id, 0, -1}, {placed->i_id, 0, -1}}));
    Update(i, -3, 1, -1);
    EXPECT_FALSE(placed->IsDestroyed());
    EXPECT_EQ(Entries(i), (std::vector<std::vector<int32_t>>{{-1, 1, 1}, {-1, 1, 1}}));
    EXPECT_TRUE(g_reports.empty());
}

// One emitter per audio key with a sound; one that cannot be made is not
// entered; the pre-free stops the voices and frees the live emitters.
TEST_F(SequenceOwned, AudioKeysGetEmittersThatExist)
{
    CSequenceInstance* i = Playing(WithKeys(SEQUENCE_TRACK_AUDIO, {4, -1, 5, 6}));
    CSequence* s = SequenceManager::GetSequence(i->sequenceIndex);
    {
        ActiveScope scope(s);
        SequenceInstance_CreateAudioEmitters(i, s->firstTrack);
    }
    EXPECT_EQ(g_audio, (std::vector<std::string>{"create 0", "create 1", "create 2"}));
    EXPECT_EQ(i->audioMap.map.Count(), 2);
    i->audioMap.map.ForEach([](const auto& e) {
        EXPECT_EQ(e.value.voice, -1);
        EXPECT_EQ(e.value.startDirection, 1);
    });
    g_audio.clear();
    SequenceInstance_FreeAudioEmitters(i);
    std::sort(g_audio.begin(), g_audio.end());
    EXPECT_EQ(g_audio, (std::vector<std::string>{"free 0", "free 1", "stop -1", "stop -1"}));
    EXPECT_EQ(i->audioMap.map.Count(), 0);
}

// The room step plays the element: the owned instance is there from the
// first update, follows the position track, and goes with the element.
TEST_F(SequenceOwned, TheRoomStepMakesMovesAndRemovesTheInstance)
{
    g_MainFrameClock.SetFps(60.0);
    CSequence* s = WithKeys(SEQUENCE_TRACK_INSTANCE, {0});
    s->playbackSpeed = 60.0f;  // a frame per step
    s->loopMode = 0;
    auto* position = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(SEQUENCE_TRACK_REAL));
    position->name = "position";
    position->SetSubTypeFromName();
    position->interpolation = 1;
    for (float frame : {0.0f, 60.0f}) {
        KeyframeChannelMap keys(1);
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->channel = c;
            key->value = c == 0 ? frame : 5.0f;
            keys.Insert(c, key);
        }
        position->GetKeyframeStore()->AddKeyframe(frame, 1.0f, false, false, keys);
    }
    Sequence_AttachSubTrack(s->firstTrack, position, true);
    CLayerSequenceElement* element = LayerElement_NewSequence();
    element->sequence = s->index;
    m_room.AddElementToLayer(m_layer, element, false);
    ASSERT_TRUE(SequenceInstance_StartElement(element));
    m_room.AddSequenceElementId(element->id);

    SequenceManager::StepRoom(&m_room);
    ASSERT_EQ(Live(), 1);
    CInstance* made = m_room.active.head;
    EXPECT_EQ(made->i_objectindex, 0);
    EXPECT_NE(made->m_Instflags & INSTANCE_FLAG_SEQUENCE_DRIVEN, 0u);
    const float first = made->i_x;
    for (int frame = 0; frame < 10; ++frame)
        SequenceManager::StepRoom(&m_room);
    EXPECT_EQ(Live(), 1);
    EXPECT_GT(made->i_x, first);
    EXPECT_FLOAT_EQ(made->i_y, 5.0f);

    SequenceInstance_StopElement(element);
    m_room.RemoveSequenceElementId(element->id);
    EXPECT_EQ(Live(), 0);
    SequenceManager::StepRoom(&m_room);
    g_MainFrameClock.SetFps(0.0);
    g_MainFrameClock.Reset();
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}

}  // namespace
