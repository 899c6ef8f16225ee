// The update pass: its order, the stop at a room change, the animation step
// and the deferred queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Path/Path_Main.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_Update.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

namespace {

int s_animationEnds;
int s_pathEnds;
int32_t s_roomChangeFromEvent;

void CountAnimationEnd(CInstance*, CInstance*) { ++s_animationEnds; }
// Runs inside the path-end event (the fixture sets it).
void (*s_onPathEnd)() = nullptr;
void CountPathEnd(CInstance*, CInstance*)
{
    ++s_pathEnds;
    if (s_onPathEnd)
        s_onPathEnd();
}
int32_t s_requestingStepKind = -1;
template <int32_t Kind>
void RequestRoomChange(CInstance*, CInstance*)
{
    if (s_requestingStepKind == Kind)
        Object_RoomSetChangeCode(s_roomChangeFromEvent);
}

// One object in a current room, with events built from native functions.
struct UpdateTest : testing::Test {
    void SetUp() override
    {
        Object_FreeAll();
        m_object = Object_Add("obj_update");
        Room_SetCurrent(&m_room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_ResetDeferred();
        s_animationEnds = 0;
        s_pathEnds = 0;
        AddEvent(EVENT_OTHER, 7, CountAnimationEnd);
        AddEvent(EVENT_OTHER, 8, CountPathEnd);
    }
    void TearDown() override
    {
        CallLog_Enable(false);
        Run_ResetDeferred();
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        ObjectLists_Free();
        Object_FreeAll();
        Sprite_FreeTable();
        Path_Free();
        s_onPathEnd = nullptr;
        s_fixture = nullptr;
    }
    static UpdateTest* s_fixture;

    void AddEvent(int32_t type, int32_t subtype, NativeEventStore::Routine function)
    {
        m_events.Add(m_object, type, subtype, function, m_object->m_index, "qfl_Object_obj_update_Event");
    }

    // listed: on the object's own list, which the step passes walk.
    CInstance* MakeInstance(bool listed = false)
    {
        CInstance* instance = new CInstance(0.0f, 0.0f, 100000 + static_cast<int32_t>(m_instances.size()),
                                            m_object->m_index, listed);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    static std::vector<std::string> Log()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            names.emplace_back(CallLog_Get(i));
        return names;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
};

UpdateTest* UpdateTest::s_fixture = nullptr;

// Every group of the pass, each closed by the flush's audio service step.
const char* const kFullPass[] = {
    "Update",
    "CRoom::UpdateLayerAnimations",
    "SequenceManager::PerformEvent(begin step)", "Event_StepPass(begin step)", "Audio_SubTick",
    "Network_Update", "Audio_SubTick",
    "Event_TimelinePass", "Audio_SubTick",
    "Event_TimeSourcePass", "Audio_SubTick",
    "Event_AlarmPass", "Audio_SubTick",
    "IO_PerformKeyboardEvents", "Audio_SubTick",
    "Event_JoystickPass", "Audio_SubTick",
    "IO_PerformMouseEvents", "Audio_SubTick",
    "EffectsManager::StepEffects", "SequenceManager::StepRoom", "SequenceManager::PerformEvent(step)",
    "Event_StepPass(step)", "Audio_SubTick",
    "Sequence_DispatchSpriteEvents", "Sequence_ClearSpriteEvents", "Audio_SubTick",  // motion
    "Event_OtherPass", "Audio_SubTick",
    "Event_HttpPass", "Audio_SubTick",
    "Audio_SubTick",  // collision
    "SequenceManager::PerformEvent(end step)", "Event_StepPass(end step)", "Audio_SubTick",
    "ParticleSystem_UpdateAll",
};

TEST_F(UpdateTest, StepsRunInTheirOrder)
{
    CInstance* instance = MakeInstance();
    Instance_SetFlagWord(instance, instance->m_Instflags | INSTANCE_FLAG_TIMELINE_RUNNING);
    CallLog_Enable(true);
    Run_Update();
    EXPECT_EQ(Log(), std::vector<std::string>(std::begin(kFullPass), std::end(kFullPass)));

    // Without a running timeline its pass is skipped, its flush is not.
    Instance_SetFlagWord(instance, instance->m_Instflags & ~INSTANCE_FLAG_TIMELINE_RUNNING);
    CallLog_Enable(true);
    Run_Update();
    std::vector<std::string> expected(std::begin(kFullPass), std::end(kFullPass));
    expected.erase(expected.begin() + 7);  // "Event_TimelinePass"
    EXPECT_EQ(Log(), expected);
}

// A copy takes the running flag from a record destroyed before the update:
// the pass still runs for the copy, and stops when the copy is gone.
TEST_F(UpdateTest, TheTimelinePassRunsForACopyOfARecordSinceDestroyed)
{
    auto timelinePassed = [] {
        const std::vector<std::string> names = Log();
        return std::find(names.begin(), names.end(), "Event_TimelinePass") != names.end();
    };
    auto* source = new CInstance(0.0f, 0.0f, 99999, m_object->m_index, false);
    Instance_SetFlagWord(source, INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_TIMELINE_RUNNING);
    CInstance* copy = MakeInstance();
    copy->CopyState(source, false);
    delete source;
    ASSERT_NE(copy->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING, 0u);
    CallLog_Enable(true);
    Run_Update();
    EXPECT_TRUE(timelinePassed());

    m_room.RemoveInstance(copy);
    m_instances.erase(std::find(m_instances.begin(), m_instances.end(), copy));
    delete copy;
    CallLog_Enable(true);
    Run_Update();
    EXPECT_FALSE(timelinePassed());
    EXPECT_EQ(g_TimelineRunningCount, 0);
}

TEST_F(UpdateTest, APhysicsWorldTakesTheCollisionStepsPlace)
{
    m_object->m_flags |= OBJECT_KEEP_IN_TREE;
    CInstance* instance = MakeInstance();
    CPhysicsWorld world;
    world.Init(0.1f, 60);
    for (bool physics : {true, false}) {
        m_room.physicsWorld = physics ? &world : nullptr;
        Collision_AddToCheckList(instance);
        Run_Update();
        EXPECT_EQ(Collision_IsOnCheckList(instance), physics);
    }
    m_room.physicsWorld = nullptr;
    m_object->m_flags &= ~OBJECT_KEEP_IN_TREE;
    Collision_ClearTrees();
}

TEST_F(UpdateTest, RoomChangeStopsThePassAfterTheFlush)
{
    struct Case {
        int32_t stepKind;  // whose event requests the change
        int32_t code;
        size_t entries;    // of kFullPass that run (less the timeline pass)
    };
    const Case cases[] = {
        {1, 4, 5},                      // begin step: no sockets, timelines, alarms, input, step...
        {1, ROOM_CHANGE_END_GAME, 5},
        {0, ROOM_CHANGE_RESTART, 23},   // step: no motion, collisions or end step
        {2, 2, 34},                     // end step: no particles
    };
    AddEvent(EVENT_STEP, 0, RequestRoomChange<0>);
    AddEvent(EVENT_STEP, 1, RequestRoomChange<1>);
    AddEvent(EVENT_STEP, 2, RequestRoomChange<2>);
    ObjectLists_Build();
    MakeInstance(true);
    for (const Case& c : cases) {
        s_requestingStepKind = c.stepKind;
        s_roomChangeFromEvent = c.code;
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        CallLog_Enable(true);
        Run_Update();
        std::vector<std::string> expected(std::begin(kFullPass), std::end(kFullPass));
        expected.erase(expected.begin() + 7);
        expected.resize(c.entries);
        EXPECT_EQ(Log(), expected) << "step kind " << c.stepKind;
        EXPECT_EQ(RoomChangeCode, c.code);
    }
    s_requestingStepKind = -1;
}

TEST_F(UpdateTest, ImageIndexWrapsWithOneAnimationEnd)
{
    const int32_t sprite = Sprite_AddEmpty("spr_four");
    Sprite_Get(sprite)->frameCount = 4;
    Platform_SetMainClockFixed(true);
    g_MainFrameClock.SetFps(60.0);
    struct Case {
        int32_t speedType;
        float spriteSpeed;
        float index;
        float imageSpeed;
        float expected;
        int ends;
        float delta;  // added to the accumulated image offset
    };
    const Case cases[] = {
        {1, 1.0f, 3.75f, 0.5f, 0.25f, 1, 4.0f},
        {1, 1.0f, 0.25f, -0.5f, 3.75f, 1, -4.0f},   // below 0 wraps to the top
        {1, 1.0f, 1.0f, 0.5f, 1.5f, 0, 0.0f},
        {1, 2.0f, 3.5f, 0.5f, 0.5f, 1, 4.0f},       // the sprite's speed scales
        {1, 1.0f, 3.0f, 9.0f, 0.0f, 1, 12.0f},      // several laps: one event
        {0, 30.0f, 0.0f, 1.0f, 0.5f, 0, 0.0f},      // 30 frames a second at 60 fps
        {0, 30.0f, 3.75f, 0.5f, 0.0f, 1, 4.0f},
    };
    CInstance* instance = MakeInstance();
    instance->i_spriteindex = sprite;
    // Each case alone, then by the update's walk, which takes the same
    // step for a run of instances of one sprite.
    for (bool walk : {false, true})
        for (const Case& c : cases) {
            Sprite_Get(sprite)->speedType = c.speedType;
            Sprite_Get(sprite)->speed = c.spriteSpeed;
            instance->i_imageindex = c.index;
            instance->i_imagespeed = c.imageSpeed;
            instance->i_imagedelta = 0.0f;
            s_animationEnds = 0;
            if (walk)
                Run_Update();
            else
                instance->AdvanceImage();
            EXPECT_FLOAT_EQ(instance->i_imageindex, c.expected) << c.index << " + " << c.imageSpeed << " " << walk;
            EXPECT_EQ(s_animationEnds, c.ends) << c.index << " + " << c.imageSpeed << " " << walk;
            EXPECT_FLOAT_EQ(instance->i_imagedelta, c.delta) << c.index << " + " << c.imageSpeed << " " << walk;
        }

    // No sprite: the index moves and never wraps.
    instance->i_spriteindex = -1;
    instance->i_imageindex = 5.0f;
    instance->i_imagespeed = 1.0f;
    s_animationEnds = 0;
    instance->AdvanceImage();
    EXPECT_FLOAT_EQ(instance->i_imageindex, 6.0f);
    EXPECT_EQ(s_animationEnds, 0);
    Platform_SetMainClockFixed(true);
    g_MainFrameClock.SetFps(0.0);
}

// An animation-end event that changes the sprite's speed, the game's speed
// or the next instance's sprite: the instances after it in the same walk
// advance by the new figures.
CInstance* s_retargeted = nullptr;
int32_t s_otherSprite = -1;
int32_t s_changeAtEnd = 0;  // 0 sprite speed, 1 game speed, 2 next sprite, 3 frame count
void ChangeAtAnimationEnd(CInstance* self, CInstance*)
{
    ++s_animationEnds;
    if (self == s_retargeted)
        return;
    CSprite* sprite = Sprite_Get(self->i_spriteindex);
    switch (s_changeAtEnd) {
    case 0: sprite->speed = 15.0f; break;
    case 1: g_MainFrameClock.SetFps(30.0); break;
    case 2: s_retargeted->i_spriteindex = s_otherSprite; break;
    case 3: sprite->frameCount = 1; break;
    }
}

TEST_F(UpdateTest, AnAnimationEndsChangesReachTheNextInstancesInTheWalk)
{
    AddEvent(EVENT_OTHER, 7, ChangeAtAnimationEnd);
    const int32_t sprite = Sprite_AddEmpty("spr_four");
    s_otherSprite = Sprite_AddEmpty("spr_other");
    Sprite_Get(s_otherSprite)->frameCount = 8;
    Sprite_Get(s_otherSprite)->speed = 60.0f;
    struct Case {
        int32_t change;
        float next[3];  // the image index after one update of the instances after the first
    };
    const Case cases[] = {
        {0, {1.25f, 1.25f, 1.25f}},  // 15 frames a second at 60
        {1, {2.0f, 2.0f, 2.0f}},     // 30 at 30
        {2, {2.0f, 1.5f, 1.5f}},     // the second to a sprite at 60 frames a second
        {3, {0.5f, 0.5f, 0.5f}},     // one frame: each wraps
    };
    for (const Case& c : cases) {
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        Sprite_Get(sprite)->frameCount = 4;
        Sprite_Get(sprite)->speed = 30.0f;
        Platform_SetMainClockFixed(true);
        g_MainFrameClock.SetFps(60.0);
        s_changeAtEnd = c.change;
        CInstance* first = MakeInstance();
        first->i_spriteindex = sprite;
        first->i_imageindex = 3.75f;  // wraps at 30 frames a second at 60
        for (int i = 0; i < 3; ++i) {
            CInstance* instance = MakeInstance();
            instance->i_spriteindex = sprite;
            instance->i_imageindex = 1.0f;
        }
        s_retargeted = m_instances[1];
        s_animationEnds = 0;
        Run_Update();
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(m_instances[size_t(i) + 1]->i_imageindex, c.next[i]) << c.change << " " << i;
        EXPECT_EQ(s_animationEnds, c.change == 3 ? 4 : 1) << c.change;
    }
    Platform_SetMainClockFixed(true);
    g_MainFrameClock.SetFps(0.0);
}

// An animation-end event that makes an instance: the walk read its next
// instance before the event, so the new one (appended) animates in the same
// walk after any maker but the last, and from the next update after that.
int32_t s_makerSprite = -1;
CInstance* s_maker = nullptr;
void MakeAtAnimationEnd(CInstance* self, CInstance*)
{
    ++s_animationEnds;
    if (self == s_maker)
        UpdateTest::s_fixture->MakeInstance()->i_spriteindex = s_makerSprite;
}

TEST_F(UpdateTest, AnInstanceMadeAtAnAnimationEndAnimatesUnlessTheLastMadeIt)
{
    s_fixture = this;
    AddEvent(EVENT_OTHER, 7, MakeAtAnimationEnd);
    s_makerSprite = Sprite_AddEmpty("spr_four");
    Sprite_Get(s_makerSprite)->frameCount = 4;
    Sprite_Get(s_makerSprite)->speedType = 1;
    Sprite_Get(s_makerSprite)->speed = 1.0f;
    for (const int32_t maker : {0, 1, 2}) {
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        for (int i = 0; i < 3; ++i) {
            CInstance* instance = MakeInstance();
            instance->i_spriteindex = s_makerSprite;
            instance->i_imageindex = i == maker ? 3.5f : 0.0f;  // the maker wraps
        }
        s_maker = m_instances[size_t(maker)];
        s_animationEnds = 0;
        Run_Update();
        ASSERT_EQ(m_instances.size(), 4u) << maker;
        EXPECT_EQ(s_animationEnds, 1) << maker;
        EXPECT_FLOAT_EQ(m_instances[3]->i_imageindex, maker == 2 ? 0.0f : 1.0f) << maker;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(m_instances[size_t(i)]->i_imageindex, i == maker ? 0.5f : 1.0f) << maker << " " << i;
    }
    s_maker = nullptr;
}

// A sprite that plays its own sequence: the head moves by the sequence's
// speed, the image index is the frames track's at the head, each message
// and moment the head passes is met once a lap, and an image index set by
// a script moves the head without passing anything.
int s_spriteMoments;
void CountSpriteMoment(RValue&, CInstance*, CInstance*, int, RValue*) { ++s_spriteMoments; }

TEST_F(UpdateTest, ASequenceSpriteAdvancesItsHead)
{
    const int32_t index = Sprite_AddEmpty("spr_sequence");
    CSprite* sprite = Sprite_Get(index);
    sprite->frameCount = 2;
    auto* sequence = new CSequence();  // the sprite's, freed with the table
    sequence->length = 8.0f;
    sequence->loopMode = 1;
    sequence->playbackSpeed = 1.0f;
    sequence->playbackSpeedType = 1;
    sprite->sequence = sequence;
    CSequenceBaseTrack* frames = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    Sequence_AttachTrackToParent(sequence, frames, true);
    for (auto [frame, image] : {std::pair{0.0f, 0}, std::pair{4.0f, 2}}) {
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(SEQUENCE_TRACK_SPRITE_FRAMES));
        key->imageIndex = image;
        KeyframeChannelMap channels(1);
        channels.Insert(0, key);
        ASSERT_TRUE(frames->GetKeyframeStore()->AddKeyframe(frame, 4.0f, false, false, channels));
    }
    KeyframeChannelMap messageKey(1), momentKey(1);
    auto* message = new CMessageEventKey();
    message->messages = {"hi"};
    messageKey.Insert(0, message);
    sequence->messageStore->AddKeyframe(2.0f, 0.0f, false, false, messageKey);
    if (Code_FunctionFindBuiltin("sprite_seq_moment") < 0)
        Function_Add("sprite_seq_moment", CountSpriteMoment, 0, false);
    RValue args[2] = {RValue::Undefined(), RValue::Real(Code_FunctionFindBuiltin("sprite_seq_moment"))};
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, args);
    auto* moment = new CMomentEventKey();
    moment->SetValueByName("event", &method, 0);
    method.FreeValue();
    momentKey.Insert(0, moment);
    sequence->momentStore->AddKeyframe(6.0f, 0.0f, false, false, momentKey);

    CLayer* layer = m_room.CreateLayer(0, "Instances", 1);
    CInstance* instance = MakeInstance();
    instance->i_spriteindex = index;
    m_room.AddInstanceToLayer(layer, instance, 0);
    s_spriteMoments = 0;
    Sequence_SpriteMessageList().Clear();
    // Two laps of eight steps: the head 1..7, 0, 1..7, 0.
    int32_t messages = 0;
    for (int step = 1; step <= 16; ++step) {
        instance->AdvanceImage();
        const float head = float(step % 8);
        EXPECT_FLOAT_EQ(instance->i_sequencePos, head) << step;
        EXPECT_FLOAT_EQ(instance->i_imageindex, head < 4.0f ? head / 2.0f : 2.0f + (head - 4.0f) / 4.0f) << step;
        messages += Sequence_SpriteMessageList().count;
        Sequence_SpriteMessageList().Clear();
        // A key is met by the step that leaves its frame.
        EXPECT_EQ(messages, step < 3 ? 0 : step < 11 ? 1 : 2) << step;
        EXPECT_EQ(s_spriteMoments, step < 7 ? 0 : step < 15 ? 1 : 2) << step;
    }
    EXPECT_EQ(s_animationEnds, 0);
    // A script's index 1 is the second key's start: the head jumps to 4,
    // passing nothing, then moves on.
    instance->i_sequencePos = 1.0f;
    instance->i_imageindex = 1.0f;
    instance->AdvanceImage();
    EXPECT_FLOAT_EQ(instance->i_sequencePos, 5.0f);
    EXPECT_FLOAT_EQ(instance->i_lastSequencePos, 4.0f);
    EXPECT_FLOAT_EQ(instance->i_imageindex, 2.25f);
    EXPECT_EQ(Sequence_SpriteMessageList().count, 0);
    // Played once, the sequence ends at its length with an Animation End.
    sequence->loopMode = 0;
    instance->i_sequencePos = 7.5f;
    instance->i_imageindex = static_cast<CSequenceSpriteFramesTrack*>(frames)->GetImageIndexAt(7.5f);
    instance->AdvanceImage();
    EXPECT_FLOAT_EQ(instance->i_sequencePos, 8.0f);
    EXPECT_EQ(s_animationEnds, 1);
    Sequence_SpriteMessageList().Clear();
    m_room.ClearLayers();
}

TEST_F(UpdateTest, MotionMovesAndKeepsPreviousPosition)
{
    CInstance* instance = MakeInstance();
    instance->SetPosition(10.0f, 20.0f);
    instance->SetHSpeed(2.0f);
    instance->SetVSpeed(-3.0f);
    Run_Update();
    EXPECT_FLOAT_EQ(instance->i_xprevious, 10.0f);
    EXPECT_FLOAT_EQ(instance->i_yprevious, 20.0f);
    EXPECT_FLOAT_EQ(instance->i_x, 12.0f);
    EXPECT_FLOAT_EQ(instance->i_y, 17.0f);
}

// The values the walks read packed by slot stay each instance's own: across
// the blocks' growth, a copy, a slot given back and taken by a new instance,
// and through the update's motion and animation.
TEST_F(UpdateTest, PackedValuesStayTheInstancesOwn)
{
    const int32_t sprite = Sprite_AddEmpty("spr_packed");
    Sprite_Get(sprite)->frameCount = 4;
    Sprite_Get(sprite)->speedType = 1;
    Sprite_Get(sprite)->speed = 1.0f;
    CInstance* first = MakeInstance();
    first->SetPosition(10.0f, 20.0f);
    first->SetHSpeed(3.0f);
    first->i_friction = 1.0f;
    first->i_gravity = 0.5f;
    first->i_gravitydir = 270.0f;
    first->SetSpriteIndex(sprite);
    first->i_imagespeed = 0.5f;
    first->i_imageindex = 3.75f;
    // Past the blocks' first 256 entries: they move.
    for (int i = 0; i < 300; ++i)
        MakeInstance()->i_hspeed = float(i);
    EXPECT_FLOAT_EQ(first->i_hspeed, 3.0f);
    EXPECT_FLOAT_EQ(first->i_friction, 1.0f);
    EXPECT_EQ(first->i_spriteindex, sprite);
    CInstance* last = m_instances[300];
    EXPECT_FLOAT_EQ(last->i_hspeed, 299.0f);

    CInstance* copy = MakeInstance();
    copy->CopyState(first, false);
    // A slot given back is taken by the next instance, with its own values.
    CInstance* gone = m_instances[5];
    gone->i_spriteindex = sprite;
    m_room.RemoveInstance(gone);
    delete gone;
    m_instances.erase(m_instances.begin() + 5);
    CInstance* fresh = MakeInstance();
    EXPECT_EQ(fresh->i_hspeed, 0.0f);
    EXPECT_EQ(fresh->i_imagespeed, 1.0f);
    EXPECT_EQ(fresh->pPath, nullptr);
    EXPECT_EQ(fresh->i_spriteindex, -1);
    EXPECT_EQ(fresh->pSkeleton, nullptr);
    EXPECT_EQ(copy->i_spriteindex, sprite);

    s_animationEnds = 0;
    Run_Update();
    for (CInstance* instance : {first, copy}) {
        EXPECT_FLOAT_EQ(instance->i_xprevious, 10.0f);
        EXPECT_FLOAT_EQ(instance->i_yprevious, 20.0f);
        // Friction takes 1 from the speed, gravity adds 0.5 downwards.
        EXPECT_FLOAT_EQ(instance->i_hspeed, 2.0f);
        EXPECT_FLOAT_EQ(instance->i_vspeed, 0.5f);
        EXPECT_FLOAT_EQ(instance->i_x, 12.0f);
        EXPECT_FLOAT_EQ(instance->i_y, 20.5f);
        EXPECT_FLOAT_EQ(instance->i_imageindex, 0.25f);
        EXPECT_FLOAT_EQ(instance->i_imagedelta, 4.0f);
    }
    EXPECT_EQ(s_animationEnds, 2);
    EXPECT_FLOAT_EQ(last->i_x, 299.0f);
    EXPECT_FLOAT_EQ(fresh->i_x, 0.0f);
}

TEST_F(UpdateTest, InstanceMadeDuringMotionGetsNoPathEndInIt)
{
    const int32_t path = Path_Add();
    Path_Get(path)->SetClosed(false);
    Path_Get(path)->AddPoint(0.0f, 0.0f, 100.0f);
    Path_Get(path)->AddPoint(10.0f, 0.0f, 100.0f);
    static int32_t s_path;
    s_path = path;
    s_fixture = this;
    // The first instance's path end makes a second one on the same path,
    // which the motion step reaches later in its list walk.
    s_onPathEnd = [] {
        s_onPathEnd = nullptr;
        CInstance* made = s_fixture->MakeInstance();
        made->StartPath(s_path, 20.0f, 1.0f, 0.0f, false, 0);
    };
    CInstance* first = MakeInstance();
    first->StartPath(path, 20.0f, 1.0f, 0.0f, false, 0);
    Run_Update();
    ASSERT_EQ(m_instances.size(), 2u);
    EXPECT_EQ(s_pathEnds, 1);
    EXPECT_FLOAT_EQ(m_instances[1]->pPath->i_pathposition, 1.0f);  // it did follow the path

    // Next step the second one is not new any more.
    m_instances[1]->StartPath(path, 20.0f, 1.0f, 0.0f, false, 0);
    Run_Update();
    EXPECT_EQ(s_pathEnds, 2);
}

// Instance pointers the lists only compare.
CInstance* Fake(uintptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

TEST(InstanceListRemove, DropsEveryCopyFromTheCount)
{
    struct Case {
        std::vector<uintptr_t> items;
        uintptr_t remove;
        std::vector<uintptr_t> left;
    };
    const Case cases[] = {
        {{1, 2, 1, 3, 1}, 1, {2, 3}},
        {{1, 1, 1}, 1, {}},
        {{2, 3}, 1, {2, 3}},
        {{}, 1, {}},
        {{3, 2, 1}, 2, {3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<CInstance*> storage;
        for (uintptr_t n : c.items)
            storage.push_back(Fake(n));
        storage.push_back(nullptr);  // never an empty block
        InstanceArray list = {static_cast<int32_t>(c.items.size()), static_cast<int32_t>(storage.size()),
                              storage.data()};
        const int32_t removed = InstanceList_Remove(&list, Fake(c.remove));
        EXPECT_EQ(removed, static_cast<int32_t>(c.items.size() - c.left.size()));
        ASSERT_EQ(list.count, static_cast<int32_t>(c.left.size()));
        for (size_t i = 0; i < c.left.size(); ++i)
            EXPECT_EQ(list.items[i], Fake(c.left[i]));
    }
}

TEST_F(UpdateTest, FreedInstanceLeavesEveryQueue)
{
    CInstance* instance = MakeInstance();
    CInstance* keep = MakeInstance();
    instance->ChangeObject(m_object->m_index);
    Object_QueueLayerChange(instance);
    Object_QueueLayerChange(keep);
    Object_QueueDeactivated(instance);
    Object_RemovePendingInstance(instance);
    EXPECT_FALSE(InstanceArray_Contains(&g_ChangedInstances, instance));
    EXPECT_FALSE(Object_IsQueuedDeactivated(instance));
    ASSERT_EQ(Object_LayerChangeList()->count, 1);
    EXPECT_EQ(Object_LayerChangeList()->items[0], keep);

    // instance_change and then the instance's end in the same group.
    keep->ChangeObject(m_object->m_index);
    Object_QueueDeactivated(keep);
    m_room.RemoveInstance(keep);
    m_instances.pop_back();
    delete keep;
    EXPECT_FALSE(InstanceArray_Contains(&g_ChangedInstances, keep));
    EXPECT_FALSE(Object_IsQueuedDeactivated(keep));
    EXPECT_EQ(Object_LayerChangeList()->count, 0);
    Run_FlushDeferred();  // nothing left to touch the freed record
}

TEST_F(UpdateTest, FlushAppliesTheQueuesInOrder)
{
    CInstance* instance = MakeInstance();
    instance->ChangeObject(m_object->m_index);
    ASSERT_NE(instance->m_Instflags & INSTANCE_FLAG_OBJECT_CHANGE, 0u);
    CLayer* layer = m_room.CreateLayer(0, "sprites");
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    const int32_t spriteId = m_room.AddElementToLayer(layer, sprite, false);
    Room_QueueElementRemoval(sprite);
    EXPECT_EQ(sprite->kindWord, uint32_t(LAYER_ELEMENT_SPRITE) | LAYER_ELEMENT_REMOVAL_PENDING);
    ParticleSystem_QueueDepthMove(3);
    Object_QueueLayerChange(instance);
    Object_QueueDeactivated(instance);
    CallLog_Enable(true);
    Run_FlushDeferred();
    const std::vector<std::string> expected = {
        "CRoom::ReleaseDeactivatedInstances", "ParticleSystem_MoveToDepthLayer", "Audio_SubTick"};
    EXPECT_EQ(Log(), expected);
    // The element left its layer (an unmanaged one, which stays).
    EXPECT_EQ(m_room.GetElementById(spriteId), nullptr);
    EXPECT_EQ(layer->elements.count, 0);
    EXPECT_EQ(m_room.GetLayerById(layer->id), layer);
    EXPECT_EQ(instance->m_Instflags & INSTANCE_FLAG_OBJECT_CHANGE, 0u);
    EXPECT_EQ(g_ChangedInstances.count, 0);
    EXPECT_EQ(Object_DeactivatedQueueSize(), 0u);
    EXPECT_EQ(Object_LayerChangeList()->count, 0);
    EXPECT_EQ(ParticleSystem_PendingMoves(), 0);
    EXPECT_EQ(Room_ElementRemovals().Count(), 0u);

    // Nothing queued: only the audio step.
    CallLog_Enable(true);
    Run_FlushDeferred();
    EXPECT_EQ(Log(), std::vector<std::string>{"Audio_SubTick"});
}

TEST_F(UpdateTest, ActivationChangesMoveBetweenTheListsAtTheFlush)
{
    CInstance* a = MakeInstance();
    CInstance* b = MakeInstance();
    CInstance* c = MakeInstance();
    c->Deactivate();
    a->Deactivate();
    EXPECT_EQ(m_room.active.count, 3);  // not before the flush
    Run_FlushDeferred();
    EXPECT_EQ(m_room.active.count, 1);
    EXPECT_EQ(m_room.active.head, b);
    // In the order of the requests.
    ASSERT_EQ(m_room.deactivated.count, 2);
    EXPECT_EQ(m_room.deactivated.head, c);
    EXPECT_NE(a->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);

    a->Activate();
    Run_FlushDeferred();
    EXPECT_EQ(m_room.active.count, 2);
    EXPECT_EQ(m_room.active.tail, a);
    EXPECT_EQ(a->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(Object_DeactivatedQueueSize(), 0u);
}

TEST(ElementRemovalSet, ClearsOneByOneOrAllAtOnce)
{
    struct Case {
        int members;
        bool resetAll;
    };
    // 64 buckets: below 8 members each bucket is emptied on its own.
    for (const Case& c : {Case{3, false}, Case{7, false}, Case{8, true}, Case{10, true}}) {
        ElementRemovalSet set;
        set.ReserveBuckets(64);
        for (int i = 1; i <= c.members; ++i)
            EXPECT_TRUE(set.Insert(reinterpret_cast<CLayerElement*>(Fake(i))));
        EXPECT_FALSE(set.Insert(reinterpret_cast<CLayerElement*>(Fake(1))));
        ASSERT_EQ(set.BucketCount(), 64u);
        set.Clear();
        EXPECT_EQ(set.LastClearResetAll(), c.resetAll) << c.members;
        EXPECT_EQ(set.Count(), 0u);
        for (int i = 1; i <= c.members; ++i)
            EXPECT_FALSE(set.Contains(reinterpret_cast<CLayerElement*>(Fake(i))));
        // The buckets are sound for reuse.
        EXPECT_TRUE(set.Insert(reinterpret_cast<CLayerElement*>(Fake(2))));
        EXPECT_TRUE(set.Contains(reinterpret_cast<CLayerElement*>(Fake(2))));
    }

    // Members keep the order of the requests through growth.
    ElementRemovalSet set;
    for (int i = 1; i <= 40; ++i)
        set.Insert(reinterpret_cast<CLayerElement*>(Fake(41 - i)));
    ASSERT_EQ(set.Count(), 40u);
    EXPECT_GE(set.BucketCount(), 80u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(set.Members()[i], reinterpret_cast<CLayerElement*>(Fake(40 - i)));
}

// ---- Sequences in the frame ----

std::vector<std::string> s_frame;
template <int N>
void FrameMark(RValue&, CInstance*, CInstance*, int, RValue*)
{
    static const char* const kNames[] = {"sequence begin step", "sequence step", "sequence end step",
                                         "sequence message", "moment"};
    s_frame.push_back(kNames[N]);
}
template <int N>
void ObjectMark(CInstance*, CInstance*)
{
    static const char* const kNames[] = {"object begin step", "object step", "object end step", "object message"};
    s_frame.push_back(kNames[N]);
}
template <int N>
RValue FrameMethod(const char* name)
{
    if (Code_FunctionFindBuiltin(name) < 0)
        Function_Add(name, FrameMark<N>, 0, false);
    RValue args[2] = {RValue::Undefined(), RValue::Real(Code_FunctionFindBuiltin(name))};
    RValue method = RValue::Undefined();
    F_method(method, nullptr, nullptr, 2, args);
    return method;
}

// One sequence element whose sequence holds a moment and a message keyframe
// at frame 1: one frame runs the sequence's methods around the objects'.
TEST_F(UpdateTest, SequenceEventsTakeTheirPlaceInTheFrame)
{
    s_frame.clear();
    SequenceManager::FreeAll();
    AddEvent(EVENT_STEP, 1, ObjectMark<0>);
    AddEvent(EVENT_STEP, 0, ObjectMark<1>);
    AddEvent(EVENT_STEP, 2, ObjectMark<2>);
    AddEvent(EVENT_OTHER, 76, ObjectMark<3>);
    ObjectLists_Build();
    MakeInstance(true);
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->length = 10.0f;
    sequence->playbackSpeedType = 1;
    sequence->playbackSpeed = 1.0f;
    const char* names[] = {"event_step_begin", "event_step", "event_step_end", "event_broadcast_message"};
    RValue methods[] = {FrameMethod<0>("frame_seq_begin"), FrameMethod<1>("frame_seq_step"),
                        FrameMethod<2>("frame_seq_end"), FrameMethod<3>("frame_seq_message"),
                        FrameMethod<4>("frame_seq_moment")};
    for (int i = 0; i < 4; ++i)
        sequence->SetValueByName(names[i], &methods[i], 0);
    KeyframeChannelMap messageKey(1), momentKey(1);
    auto* message = new CMessageEventKey();
    message->channel = 0;
    message->messages = {"go"};
    messageKey.Insert(0, message);
    sequence->messageStore->AddKeyframe(1.0f, 0.0f, false, false, messageKey);
    auto* moment = new CMomentEventKey();
    moment->channel = 0;
    moment->SetValueByName("event", &methods[4], 0);
    momentKey.Insert(0, moment);
    sequence->momentStore->AddKeyframe(1.0f, 0.0f, false, false, momentKey);
    for (RValue& m : methods)
        m.FreeValue();
    CLayer* layer = m_room.CreateLayer(0, "Sequence", 1);
    CLayerSequenceElement* element = LayerElement_NewSequence();
    element->sequence = sequence->index;
    element->headPosition = 0.5f;
    m_room.AddElementToLayer(layer, element, false);
    ASSERT_TRUE(SequenceInstance_StartElement(element));
    m_room.AddSequenceElementId(element->id);

    Run_Update();
    EXPECT_EQ(s_frame, (std::vector<std::string>{"sequence begin step", "object begin step", "sequence message",
                                                 "object message", "moment", "sequence step", "object step",
                                                 "sequence end step", "object end step"}));
    m_room.ClearLayers();
    SequenceManager::FreeAll();
}

}  // namespace
