// A writer-built game whose room holds one sequence element, loaded through
// the chunk loop and run through the frame loop: the sequence's methods,
// message and moment take their places around the objects' events, and the
// instance its instance track owns is made, moved and removed with it.
#include "DataWriter.h"
#include "Files/Code/GC_GameEnd.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Object/EventFixture.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Method.h"
#include "Files/Function/Function_LayerFamilies.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Room/Room_Views.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sequence/Sequence_Lifecycle.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using W = DataWriter;

std::vector<std::string> s_frame;
std::vector<std::string> s_reports;

template <int N>
void SequenceMark(RValue&, CInstance*, CInstance*, int, RValue*)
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

constexpr const char* kMethodNames[] = {"seq_frame_begin", "seq_frame_step", "seq_frame_end", "seq_frame_message",
                                        "seq_frame_moment"};

uint32_t Bits(float v) { return W::FloatWord(v); }

// The game: object 0 with the step and broadcast events (given natively
// after the load), object 1 without events for the instance track; a
// sequence of 10 frames at one frame a step with a message ("go") and a
// moment at frame 1, step methods bound by name, and an instance track
// for object 1 whose position track runs x from 0 to 100 over the length
// (y 5); a room with an instance of object 0 and an asset layer whose
// element plays the sequence from 0.5.
std::vector<uint8_t> WriteGame()
{
    W w;
    W::Header header;
    header.version = 15;
    header.roomOrder = {0};
    w.WriteGEN8(header);
    W::ObjectEntry watcher, driven;
    watcher.name = "obj_watcher";
    driven.name = "obj_driven";
    w.WriteOBJT({watcher, driven}, 15);

    W::SequenceRecordEntry sequence;
    sequence.name = "seq_frame";
    sequence.loopMode = 0;
    sequence.speed = 1.0f;
    sequence.speedType = 1;
    sequence.length = 10.0f;
    sequence.messages = {{1.0f, 0.0f, 0, 0, {{0, {"go"}}}}};
    sequence.moments = {{1.0f, 0.0f, 0, 0, {{0, {kMethodNames[4]}}}}};
    sequence.bindings = {{4, kMethodNames[0]}, {3, kMethodNames[1]}, {5, kMethodNames[2]}};
    W::SequenceTrackEntry position;
    position.typeName = "QFRealTrack";
    position.name = "position";
    position.subType = 14;
    position.interpolation = 1;
    for (float frame : {0.0f, 10.0f})
        position.keyframes.push_back(
            {frame, 1.0f, 0, 0, {{0, {Bits(frame * 10.0f), 0, ~0u}}, {1, {Bits(5.0f), 0, ~0u}}}});
    W::SequenceTrackEntry instances;
    instances.typeName = "QFInstanceTrack";
    instances.name = "driven";
    instances.subTracks = {position};
    instances.keyframes = {{0.0f, 10.0f, 0, 0, {{0, {1}}}}};
    sequence.tracks = {instances};
    w.WriteSEQN({sequence});

    W::RoomEntry room;
    room.name = "rm_sequence";
    W::RoomLayer objects;
    objects.name = "Instances";
    objects.id = 1;
    objects.depth = 0;
    objects.instanceIds = {100001};
    W::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.type = 3;
    assets.depth = 10;
    // sequence, x, y, xscale, yscale, colour, speed scale, speed type, head, angle
    assets.assets[2] = {{"el_seq",
                         {0, 0, 0, Bits(1.0f), Bits(1.0f), 0xFFFFFFFFu, Bits(1.0f), 1, Bits(0.5f), Bits(0.0f)},
                         ""}};
    room.layers = {objects, assets};
    room.instances = {{0, 0, 0, 100001}};
    room.creationOrder = {100001};
    w.WriteROOM({room});
    return w.Finish();
}

class SequenceFrame : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        s_frame.clear();
        s_reports.clear();
        Thread_SetMain();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char*) {});
        m_exit = Runner_SetExitHook([](int status) { s_reports.push_back("exit " + std::to_string(status)); });
        Runner_SetBuiltinRegistrar([] {});
        m_collector.Begin();
        m_gcEnabled = g_GCSettings.enabled;
        GC_SetEnabled(false);
        if (Code_FunctionBuiltinCount() == 0)
            Function_Add("seq_frame_filler", nullptr, 0, true);  // index 0 is never a method here
        BuiltinRoutine routines[] = {SequenceMark<0>, SequenceMark<1>, SequenceMark<2>, SequenceMark<3>,
                                        SequenceMark<4>};
        for (int i = 0; i < 5; ++i)
            if (Code_FunctionFindBuiltin(kMethodNames[i]) < 0)
                Function_Add(kMethodNames[i], routines[i], 0, false);
        Room_FreeDefinitionTable();
        Room_ClearTable();
        CameraManager_Reset();
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        LayerPools_Init();
        SequenceManager::FreeAll();
        g_MainFrameClock.SetFps(60.0);
        Run_SetFrameWait(false);
        Run_SetMainLoopRunning(true);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_StartTiming();
    }
    void TearDown() override
    {
        Run_RoomEnd(true);
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        ObjectLists_Free();
        // The events given after the load are the store's, not the object's.
        if (CObject* watcher = Object_Lookup(0))
            watcher->DropEvents();
        SequenceManager::FreeAll();
        Game_FreeData();
        Script_Free();
        if (g_pCompiledLink)
            CompiledLink_Free();
        m_events.Clear();
        m_collector.End();
        Run_SetMainLoopRunning(false);
        Run_SetFrameWait(true);
        g_MainFrameClock.SetFps(0.0);
        g_MainFrameClock.Reset();
        GC_SetEnabled(m_gcEnabled);
        Runner_SetExitHook(m_exit);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        NullDevice::TearDown();
    }
    // Loads the game, gives object 0 its events, binds the sequences as the
    // preparation does and starts room 0.
    void Start()
    {
        m_image = WriteGame();
        ASSERT_TRUE(Runner_GameLoadFromMemory(m_image.data(), m_image.size(), true))
            << (s_reports.empty() ? "" : s_reports[0]);
        CObject* watcher = Object_Lookup(0);
        ASSERT_NE(watcher, nullptr);
        m_events.Add(watcher, EVENT_STEP, 1, ObjectMark<0>, 0, "qfl_Object_obj_watcher_BeginStep");
        m_events.Add(watcher, EVENT_STEP, 0, ObjectMark<1>, 0, "qfl_Object_obj_watcher_Step");
        m_events.Add(watcher, EVENT_STEP, 2, ObjectMark<2>, 0, "qfl_Object_obj_watcher_EndStep");
        m_events.Add(watcher, EVENT_OTHER, 76, ObjectMark<3>, 0, "qfl_Object_obj_watcher_Broadcast");
        ObjectLists_Build();
        ASSERT_TRUE(Sequence_BindEventFunctions());
        CSequence* sequence = SequenceManager::GetSequence(0);
        ASSERT_NE(sequence, nullptr);
        // The broadcast method is a script's to set.
        RValue args[2] = {RValue::Undefined(), RValue::Real(Code_FunctionFindBuiltin(kMethodNames[3]))};
        RValue method = RValue::Undefined();
        F_method(method, nullptr, nullptr, 2, args);
        sequence->SetValueByName("event_broadcast_message", &method, 0);
        method.FreeValue();
        Run_RoomStart(0, true);
        ASSERT_NE(g_pCurrentRoom, nullptr);
        ASSERT_EQ(g_pCurrentRoom->startedSequenceElements.size(), 1u);
    }
    // The live instances of object 1 (those the sequence owns).
    std::vector<CInstance*> Driven() const
    {
        std::vector<CInstance*> out;
        for (CInstance* i = g_pCurrentRoom->active.head; i; i = i->m_pNext)
            if (i->i_objectindex == 1 && !i->IsDestroyed())
                out.push_back(i);
        return out;
    }

    std::vector<uint8_t> m_image;
    NativeEventStore m_events;
    ErrorHook m_hook = nullptr;
    RunnerExitHook m_exit = nullptr;
    bool m_gcEnabled = true;
    GameCollector m_collector;
};

TEST_F(SequenceFrame, MethodsMessageAndMomentTakeTheirPlacesInTheFrame)
{
    Start();
    Run_MainLoopStep();
    EXPECT_EQ(s_frame, (std::vector<std::string>{"sequence begin step", "object begin step", "sequence message",
                                                 "object message", "moment", "sequence step", "object step",
                                                 "sequence end step", "object end step"}));
    // The head passed frame 1 once: the next frame has no message or moment.
    s_frame.clear();
    Run_MainLoopStep();
    EXPECT_EQ(s_frame, (std::vector<std::string>{"sequence begin step", "object begin step", "sequence step",
                                                 "object step", "sequence end step", "object end step"}));
    EXPECT_TRUE(s_reports.empty()) << s_reports[0];
}

TEST_F(SequenceFrame, TheOwnedInstanceFollowsTheTrackAndGoesWithTheElement)
{
    Start();
    EXPECT_TRUE(Driven().empty());
    const float heads[] = {1.5f, 2.5f, 3.5f};
    int32_t id = -1;
    for (float head : heads) {
        Run_MainLoopStep();
        const std::vector<CInstance*> driven = Driven();
        ASSERT_EQ(driven.size(), 1u) << head;
        if (id < 0)
            id = driven[0]->i_id;
        EXPECT_EQ(driven[0]->i_id, id);  // the same instance every frame
        EXPECT_NE(driven[0]->m_Instflags & INSTANCE_FLAG_SEQUENCE_DRIVEN, 0u);
        EXPECT_TRUE(driven[0]->IsVisible());
        EXPECT_FLOAT_EQ(driven[0]->i_x, head * 10.0f);
        EXPECT_FLOAT_EQ(driven[0]->i_y, 5.0f);
    }
    // The script's removal takes effect at the frame's flush.
    RValue result, arg = RValue::Real(double(g_pCurrentRoom->startedSequenceElements[0]));
    F_layer_sequence_destroy(result, nullptr, nullptr, 1, &arg);
    Run_MainLoopStep();
    Run_MainLoopStep();
    EXPECT_TRUE(Driven().empty());
    EXPECT_EQ(InstanceMap_Find(id), nullptr);
    EXPECT_TRUE(g_pCurrentRoom->startedSequenceElements.empty());
    EXPECT_TRUE(s_reports.empty()) << s_reports[0];
}

}  // namespace
