// Room changes over test room definitions: the creation order and its codes,
// persistent rooms and instances, restart and game end, the switch message,
// the order of the room end's and room start's steps, and the persistent
// list's growth and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "debug_overlay_views/DebugViews.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Header.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_GameEnd.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/ShaderEffects/Shader_EffectsManager.h"
#include "Files/Run/Run_RoomChange.h"

namespace {

// What ran, per instance id: "create", "code", "precode", "start", "end",
// "gamestart", "gameend", "cleanup"; room creation code as id -1.
std::map<int32_t, std::vector<std::string>> s_ran;
int32_t s_changeFromCreate = -1;   // room code the first create event sets
int32_t s_changeFromGameStart = -1;

void Note(CInstance* self, const char* what) { s_ran[self ? self->i_id : -1].push_back(what); }
void OnCreate(CInstance* self, CInstance*)
{
    Note(self, "create");
    if (s_changeFromCreate != -1) {
        Object_RoomSetChangeCode(s_changeFromCreate);
        s_changeFromCreate = -1;
    }
}
// The event context each creation code ran under, "what type/number/object".
std::vector<std::string> s_contexts;
std::string Context()
{
    const ErrorEventContext& c = g_ErrorEventContext;
    return std::to_string(c.eventType) + "/" + std::to_string(c.eventNumber) + "/" + std::to_string(c.objectIndex);
}
void OnCode(CInstance* self, CInstance*)
{
    Note(self, "code");
    s_contexts.push_back("code " + Context());
}
void OnPreCode(CInstance* self, CInstance*)
{
    Note(self, "precode");
    s_contexts.push_back("precode " + Context());
}
void OnRoomCode(CInstance*, CInstance*)
{
    s_ran[-1].push_back("roomcode");
    s_contexts.push_back("roomcode " + Context());
}
void OnRoomStart(CInstance* self, CInstance*) { Note(self, "start"); }
void OnRoomEnd(CInstance* self, CInstance*) { Note(self, "end"); }
void OnGameStart(CInstance* self, CInstance*)
{
    Note(self, "gamestart");
    if (s_changeFromGameStart != -1)
        Object_RoomSetChangeCode(s_changeFromGameStart);
}
int32_t s_destroyedAtGameEnd = -1;  // the instance its game-end event destroys
void OnGameEnd(CInstance* self, CInstance*)
{
    Note(self, "gameend");
    if (self && self->i_id == s_destroyedAtGameEnd)
        Command_Destroy(self);
}
void OnCleanUp(CInstance* self, CInstance*) { Note(self, "cleanup"); }

bool FailExtensions() { return false; }

struct RoomChangeTest : testing::Test {
    void SetUp() override
    {
        Object_FreeAll();
        Room_ClearNames();
        s_ran.clear();
        s_changeFromCreate = -1;
        s_changeFromGameStart = -1;
        s_destroyedAtGameEnd = -1;
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(true);
        Option_SetHeaderDebugOff(0);
        Debug_ClearQueuedOutput();
        Run_ResetDeferred();
        m_plain = Object_Add("obj_plain");
        m_persistent = Object_Add("obj_persistent");
        m_persistent->m_flags |= OBJECT_PERSISTENT;
        for (CObject* object : {m_plain, m_persistent}) {
            m_events.Add(object, EVENT_CREATE, 0, OnCreate, object->m_index, "create");
            m_events.Add(object, EVENT_OTHER, 2, OnGameStart, object->m_index, "gamestart");
            m_events.Add(object, EVENT_OTHER, 3, OnGameEnd, object->m_index, "gameend");
            m_events.Add(object, EVENT_OTHER, 4, OnRoomStart, object->m_index, "start");
            m_events.Add(object, EVENT_OTHER, 5, OnRoomEnd, object->m_index, "end");
            m_events.Add(object, EVENT_CLEANUP, 0, OnCleanUp, object->m_index, "cleanup");
        }
        Room_FreeDefinitionTable();
        Room_ClearTable();
        m_codeEntries = g_CodeEntryCount;
        Code_SetCodeEntryCount(1);  // the code table makes code objects
        const char* names[] = {"rm_first", "rm_second", "rm_third"};
        for (int32_t i = 0; i < 3; ++i) {
            m_rooms[i] = new CRoom();
            m_rooms[i]->ownsDefinition = true;
            Room_AddDefinition(names[i], m_rooms[i]);
            SetLayers(i, {{10, "Instances", 0}, {11, "Front", -100}});
        }
        const int32_t order[] = {0, 1, 2};
        RoomOrder_Load(order, 3);
    }
    void TearDown() override
    {
        // The game start's effect runner goes with the game, as at its end.
        EffectsManager::ClearRoomEffects();
        CallLog_Enable(false);
        Extension_SetInitializeRoutine(nullptr);
        Extension_SetFinalizeRoutine(nullptr);
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Run_ResetDeferred();
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(false);
        Room_FreeDefinitionTable();
        Room_ClearNames();
        Code_FreeTable();
        Code_SetCodeEntryCount(m_codeEntries);
        Object_FreeAll();
        m_events.Clear();
    }

    CCode* Code(NativeEventStore::Routine routine)
    {
        auto entry = std::make_unique<CompiledFunctionEntry>();
        entry->name = "gml_RoomCC";
        entry->function = reinterpret_cast<void (*)()>(routine);
        auto code = std::make_unique<CCode>(0, 0);
        code->compiled = entry.get();
        m_entries.push_back(std::move(entry));
        m_codes.push_back(std::move(code));
        return m_codes.back().get();
    }
    // A code object of the code table; its position.
    int32_t CodeSlot(NativeEventStore::Routine routine)
    {
        const int32_t slot = Code_Add(Code_Count(), 0);
        Code_Get(slot)->compiled = Code(routine)->compiled;
        return slot;
    }
    struct LayerSpec {
        int32_t id;
        const char* name;
        int32_t depth;
    };
    void SetLayers(int32_t room, std::vector<LayerSpec> layers)
    {
        m_rooms[room]->ClearLayers();
        for (const LayerSpec& spec : layers) {
            CLayer* layer = Layer_Take();
            layer->id = spec.id;
            layer->depth = spec.depth;
            layer->SetOwnedName(spec.name);
            Layer_RaiseIdFloor(spec.id);
            m_rooms[room]->InsertLayer(layer);
        }
    }
    // An instance record of that id, on the layer (an instance element) or,
    // for -1, on none.
    void Place(int32_t room, int32_t id, CObject* object, int32_t layer = 10)
    {
        CRoom* definition = m_rooms[room];
        const int32_t made = definition->AddInstanceDefinition(0, 0, object->m_index);
        uint8_t* record = const_cast<uint8_t*>(definition->instanceDefinitions->records[definition->instanceDefinitions->count - 1]);
        const int32_t codes[2] = {CodeSlot(OnCode), CodeSlot(OnPreCode)};
        std::memcpy(record + 12, &id, 4);
        std::memcpy(record + 16, &codes[0], 4);
        std::memcpy(record + 44, &codes[1], 4);
        if (!definition->creationOrder.empty() && definition->creationOrder.back() == made)
            definition->creationOrder.back() = id;
        if (CLayer* on = definition->GetLayerById(layer)) {
            CLayerInstanceElement* element = InstanceElementPool().Take();
            element->id = LayerElement_NewId();
            element->instanceId = id;
            definition->LinkElement(on, element, true);
        }
    }
    static std::vector<std::string> Ran(int32_t id) { return s_ran[id]; }
    static std::vector<std::string> Log()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            names.emplace_back(CallLog_Get(i));
        return names;
    }
    // Goes to room index, as a script would, and lets the frame act.
    static void Goto(int32_t index)
    {
        Object_RoomSetChangeCode(index);
        EXPECT_FALSE(Run_ProcessRoomChange());
    }

    CRoom* m_rooms[3] = {};
    int32_t m_codeEntries = 0;
    CObject* m_plain = nullptr;
    CObject* m_persistent = nullptr;
    NativeEventStore m_events;
    std::vector<std::unique_ptr<CompiledFunctionEntry>> m_entries;
    std::vector<std::unique_ptr<CCode>> m_codes;
};

using Steps = std::vector<std::string>;

TEST_F(RoomChangeTest, ACreateEventThatChangesRoomSkipsTheCodesOfThoseLeftBehind)
{
    Place(0, 100001, m_plain);
    Place(0, 100002, m_plain);
    Place(0, 100003, m_persistent);
    Place(1, 100010, m_plain);
    m_rooms[0]->creationCode = Code(OnRoomCode);
    Object_RoomSetChangeCode(2);  // the game starts in the third room
    ASSERT_TRUE(Run_StartGame(false));
    EXPECT_EQ(g_CurrentRoomIndex, 2);
    s_changeFromCreate = 1;
    Goto(0);

    // The switch is pending, not done: the frame acts on it.
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    EXPECT_EQ(RoomChangeCode, 1);
    EXPECT_EQ(Ran(100001), (Steps{"precode", "create"}));  // the request came from its own create event
    EXPECT_EQ(Ran(100002), (Steps{"create"}));
    EXPECT_EQ(Ran(100003), (Steps{"precode", "create", "code"}));
    EXPECT_EQ(Ran(-1), (Steps{"roomcode"}));  // no instance events once a change is pending
    EXPECT_FALSE(Run_ProcessRoomChange());
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    EXPECT_EQ(Ran(100010), (Steps{"precode", "create", "code", "start"}));
    // The persistent one came along: no create events again, room start yes.
    EXPECT_EQ(Ran(100003), (Steps{"precode", "create", "code", "end", "start"}));
    EXPECT_NE(InstanceMap_Find(100003), nullptr);
    EXPECT_EQ(InstanceMap_Find(100002), nullptr);

    // In a persistent room the codes still run.
    s_ran.clear();
    m_rooms[2]->persistent = true;
    Place(2, 100020, m_plain);
    Place(2, 100021, m_plain);
    RoomArray_DeleteRoom(2);  // made before it was persistent
    s_changeFromCreate = 0;
    Goto(2);
    EXPECT_EQ(Ran(100020), (Steps{"precode", "create", "code"}));
    EXPECT_EQ(Ran(100021), (Steps{"precode", "create", "code"}));
}

// Creation codes run under their own event contexts and put back the one
// they found, as every writer of the context does.
TEST_F(RoomChangeTest, CreationCodesPutBackTheEventContext)
{
    m_rooms[0]->creationCode = Code(OnRoomCode);
    Place(0, 100001, m_plain);
    s_contexts.clear();
    Error_SetEventContext(EVENT_STEP, 1, 42);
    ASSERT_TRUE(Run_StartGame(false));
    const std::string plain = std::to_string(m_plain->m_index);
    EXPECT_EQ(s_contexts, (Steps{"precode " + std::to_string(EVENT_PRECREATE) + "/0/" + plain,
                                 "code " + std::to_string(EVENT_CREATE) + "/0/" + plain,
                                 "roomcode " + std::to_string(EVENT_CONTEXT_ROOM_CREATION) + "/-1/-1"}));
    EXPECT_EQ(Context(), "3/1/42");
    Error_SetEventContext(0, 0, -1);
}

TEST_F(RoomChangeTest, ReenteringAPersistentRoomRunsOnlyRoomStart)
{
    m_rooms[0]->persistent = true;
    m_rooms[0]->creationCode = Code(OnRoomCode);
    Place(0, 100001, m_plain);
    Place(1, 100002, m_plain);
    ASSERT_TRUE(Run_StartGame(false));
    EXPECT_EQ(Ran(100001), (Steps{"precode", "create", "code", "gamestart", "start"}));
    Goto(1);
    // Kept in its room, out of the id map and its object's list meanwhile.
    EXPECT_EQ(InstanceMap_Find(100001), nullptr);
    EXPECT_EQ(m_plain->FirstInstance(), InstanceMap_Find(100002));
    Goto(0);
    EXPECT_EQ(Ran(100001), (Steps{"precode", "create", "code", "gamestart", "start", "end", "start"}));
    EXPECT_EQ(Ran(-1), (Steps{"roomcode"}));
    EXPECT_NE(InstanceMap_Find(100001), nullptr);
    EXPECT_EQ(InstanceMap_Find(100002), nullptr);  // room 1 was not persistent
    EXPECT_EQ(Ran(100002).back(), "cleanup");
}

TEST_F(RoomChangeTest, PersistentInstancesFindTheirLayersOrOverwriteTheirTwin)
{
    Place(0, 100001, m_persistent, 11);  // on "Front"
    Place(0, 100002, m_persistent, -1);  // on a layer the runtime made for its depth
    Place(0, 100003, m_persistent, 11);
    Place(1, 100003, m_plain);           // the room defines an instance of that id
    SetLayers(1, {{20, "front", 5}});
    ASSERT_TRUE(Run_StartGame(false));
    CRoom* first = g_pCurrentRoom;
    CInstance* managed = InstanceMap_Find(100002);
    ASSERT_NE(managed, nullptr);
    CLayer* managedLayer = first->GetLayerById(managed->i_layer);
    ASSERT_NE(managedLayer, nullptr);
    EXPECT_TRUE(managedLayer->managed);
    CInstance* held = InstanceMap_Find(100003);
    held->i_x = 77.0f;
    held->i_depth = -100.0f;

    Goto(1);
    CRoom* second = g_pCurrentRoom;
    // Same name, any case.
    CInstance* front = InstanceMap_Find(100001);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->i_layer, 20);
    // No name was held: a layer at its depth, made by the runtime.
    CLayer* layer = second->GetLayerById(managed->i_layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->managed);
    EXPECT_EQ(layer->depth, int32_t(managed->i_depth));
    // The room's record of 100003 made no twin: the carried one is the
    // only 100003.
    CInstance* twin = InstanceMap_Find(100003);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin, held);
    EXPECT_EQ(twin->i_x, 77.0f);
    EXPECT_EQ(twin->i_objectindex, m_persistent->m_index);
    EXPECT_EQ(twin->i_layer, 20);
    int32_t count = 0;
    for (CInstance* i = second->active.head; i; i = i->m_pNext)
        count += i->i_id == 100003;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(second->active.count, 3);
    // Restored instances ran room start but not their create events.
    EXPECT_EQ(Ran(100001), (Steps{"precode", "create", "code", "gamestart", "start", "end", "start"}));
    EXPECT_EQ(Ran(100003).back(), "start");
}

TEST_F(RoomChangeTest, RestartKeepsOnlyInstancesMarkedToSurviveIt)
{
    Place(0, 100001, m_persistent);
    Place(0, 100002, m_plain);
    ASSERT_TRUE(Run_StartGame(false));
    InstanceMap_Find(100002)->m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_1;
    // The game's debug views name what the restart ends: they go too.
    void* view = DebugView_AddView("Stats", true, -1, -1, 500, 400);
    DebugRef_Create("hp", nullptr, 0, DEBUG_REF_NO_INDEX);
    ASSERT_TRUE(DebugView_ViewExists(view));
    Object_RoomSetChangeCode(ROOM_CHANGE_RESTART);
    EXPECT_FALSE(Run_ProcessRoomChange());
    EXPECT_FALSE(DebugView_ViewExists(view));
    EXPECT_EQ(DebugRef_Count(), 0);
    EXPECT_EQ(DebugRef_Create("hp", nullptr, 0, DEBUG_REF_NO_INDEX), 0) << "the reference table starts again";
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    // A fresh 100001 from the definition; the old persistent one is gone.
    EXPECT_EQ(Ran(100001), (Steps{"precode", "create", "code", "gamestart", "start", "end", "gameend", "cleanup",
                                  "precode", "create", "code", "gamestart", "start"}));
    // 100002 survived the restart: its twin from the definition was
    // overwritten instead of created.
    EXPECT_EQ(Ran(100002), (Steps{"precode", "create", "code", "gamestart", "start", "end", "gameend", "gamestart",
                                  "start"}));
    EXPECT_EQ(g_pCurrentRoom->active.count, 2);

    // A restart whose extensions fail ends the game.
    Extension_SetInitializeRoutine(FailExtensions);
    Object_RoomSetChangeCode(ROOM_CHANGE_RESTART);
    EXPECT_TRUE(Run_ProcessRoomChange());
    EXPECT_FALSE(g_MainLoopRunning);
    EXPECT_EQ(g_pCurrentRoom, nullptr);
}

// Persistent instances leave the room before it goes, so the game end owes
// them their clean-up; an instance destroyed in the ending frame, or by its
// own game-end event, had its own with its destroy. Each runs once, whether
// the room is kept or not.
TEST_F(RoomChangeTest, TheGameEndCleansUpWhatIsStillOwedOnce)
{
    for (const bool keptRoom : {false, true}) {
        if (keptRoom) {
            TearDown();
            SetUp();
        }
        m_rooms[0]->persistent = keptRoom;
        Place(0, 100001, m_persistent);
        Place(0, 100002, m_persistent);
        Place(0, 100003, m_plain);
        Place(0, 100004, m_plain);
        Place(0, 100005, m_persistent);
        s_destroyedAtGameEnd = 100005;
        ASSERT_TRUE(Run_StartGame(false));
        // One frame: game_end, then two instances destroyed.
        Command_GameEnd();
        Command_Destroy(InstanceMap_Find(100002));
        Command_Destroy(InstanceMap_Find(100003));
        EXPECT_TRUE(Run_ProcessRoomChange());
        Run_GameEnd();
        for (int32_t id : {100001, 100002, 100003, 100004, 100005}) {
            const Steps ran = Ran(id);
            EXPECT_EQ(std::count(ran.begin(), ran.end(), "cleanup"), 1) << id << (keptRoom ? " kept" : "") << testing::PrintToString(ran);
        }
        // The persistent survivor's comes after its game-end event.
        const Steps survivor = Ran(100001);
        EXPECT_EQ(survivor.back(), "cleanup");
        EXPECT_EQ(survivor[survivor.size() - 2], "gameend");
    }
}

TEST_F(RoomChangeTest, GameEndCodesAndTheFirstRoom)
{
    for (int32_t code : {ROOM_CHANGE_END_GAME, ROOM_CHANGE_ABORT}) {
        Run_SetMainLoopRunning(true);
        Object_RoomSetChangeCode(code);
        EXPECT_TRUE(Run_ProcessRoomChange()) << code;
        EXPECT_FALSE(g_MainLoopRunning) << code;
    }
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    EXPECT_FALSE(Run_ProcessRoomChange());

    // A game-start script that ends the game before the first room.
    Run_SetMainLoopRunning(true);
    Object_RoomSetChangeCode(ROOM_CHANGE_END_GAME);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Run_StartGame(false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Game ended before loading first room\n"), std::string::npos) << out;
    // The steps in order; the object lists print their own timing line between.
    size_t at = 0;
    for (const char* step : {"Done g_EffectsManager.Init()\n", "Done RenderStateManager\n", "Done ObjectLists\n",
                             "Done Extension_Initialize\n"}) {
        at = out.find(step, at);
        EXPECT_NE(at, std::string::npos) << step;
    }
    EXPECT_FALSE(g_MainLoopRunning);
    EXPECT_EQ(g_pCurrentRoom, nullptr);

    // Extensions that fail to start: no room starts.
    Run_SetMainLoopRunning(true);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Place(0, 100001, m_plain);
    Extension_SetInitializeRoutine(FailExtensions);
    EXPECT_FALSE(Run_StartGame(false));
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_TRUE(s_ran.empty());
}

TEST_F(RoomChangeTest, SwitchesAreQueuedForTheDebuggerUnlessItIsOff)
{
    ASSERT_TRUE(Run_StartGame(false));
    Goto(2);
    ASSERT_EQ(Debug_QueuedOutputCount(), 1);
    EXPECT_EQ(Debug_QueuedOutput(0).kind, 2);
    EXPECT_STREQ(Debug_QueuedOutput(0).text, "Room switch from rm_first to rm_third");
    Option_SetHeaderDebugOff(1);
    Goto(1);
    EXPECT_EQ(Debug_QueuedOutputCount(), 1);
    // An index that names no room leaves no room current.
    Option_SetHeaderDebugOff(0);
    testing::internal::CaptureStdout();
    Goto(7);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Debug_QueuedOutput(1).text, "Room switch from rm_second to <undefined>");
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_EQ(RoomArray_Length(), 3);
}

TEST_F(RoomChangeTest, RoomEndAndRoomStartStepsRunInOrder)
{
    Place(0, 100001, m_plain);
    const int32_t camera = CCameraManager::CreateCamera()->id;
    m_rooms[0]->views[0].cameraId = camera;
    ASSERT_TRUE(Run_StartGame(false));
    // The running room's view has a clone of the definition's camera.
    const int32_t clone = g_pCurrentRoom->views[0].cameraId;
    ASSERT_NE(CCameraManager::GetCamera(clone), nullptr);
    EXPECT_NE(clone, camera);
    EXPECT_TRUE(CCameraManager::GetCamera(clone)->roomOwned);
    CallLog_Enable(true);
    Run_RoomEnd(false);
    const Steps end = {
        "Audio_SubTick", "CRoom::ProcessTimedDestroys",  // flush (no queues) and timed destroys
        "EffectsManager::CallLayerEvent", "Audio_SubTick", "CRoom::ProcessTimedDestroys",
        "ParticleSystem_DetachFromRoom", "VirtualKey_DeleteAll", "Audio_SubTick", "CRoom::ProcessTimedDestroys",
    };
    EXPECT_EQ(Log(), end);
    EXPECT_EQ(CCameraManager::GetCamera(clone), nullptr) << "the clone ends with its room";
    EXPECT_NE(CCameraManager::GetCamera(camera), nullptr);

    CallLog_Enable(true);
    Run_RoomStart(0, false);
    const Steps start = {
        "Effect_Clear", "ParticleSystem_AttachToLayers",
        "Draw_FitScreenToRoom", "UILayer_UpdateLayouts",
        "Audio_SubTick", "CRoom::ProcessTimedDestroys", "EffectsManager::CallLayerEvent", "Audio_SubTick",
        "CRoom::ProcessTimedDestroys",
    };
    EXPECT_EQ(Log(), start);

    // A kept room: the runtime layers go, the trees are cleared.
    g_pCurrentRoom->persistent = true;
    CallLog_Enable(true);
    Run_RoomEnd(true);
    const Steps kept = {
        "Audio_SubTick", "CRoom::ProcessTimedDestroys",
        "EffectsManager::CallLayerEvent", "Audio_SubTick", "CRoom::ProcessTimedDestroys", "CRoom::RunPendingCleanUp",
        "Audio_SubTick", "CRoom::ProcessTimedDestroys", "ParticleSystem_DetachFromRoom", "VirtualKey_DeleteAll",
        "Audio_SubTick", "CRoom::ProcessTimedDestroys",
    };
    EXPECT_EQ(Log(), kept);
    CCamera* keptClone = CCameraManager::GetCamera(RoomArray_Get(0)->views[0].cameraId);
    ASSERT_NE(keptClone, nullptr) << "a kept room keeps its cameras";
    EXPECT_TRUE(keptClone->keepWithRoom);
    CCameraManager::Reset();
}

TEST_F(RoomChangeTest, ThePersistentListGrowsAndReleasesOnce)
{
    for (int32_t i = 0; i < 23; ++i)
        Place(0, 100001 + i, m_persistent, i % 2 ? 11 : -1);
    ASSERT_TRUE(Run_StartGame(false));
    Run_CollectPersistentInstances(true);
    EXPECT_EQ(Room_PersistentCount(), 23);
    EXPECT_GE(Room_PersistentCapacity(), 23);
    EXPECT_STREQ(Room_PersistentLayerName(1), "Front");
    EXPECT_EQ(Room_PersistentLayerName(0), nullptr);  // runtime-managed layer
    // Held again: the earlier copies are freed by the reset (ASan checks).
    Run_CollectPersistentInstances(true);
    EXPECT_EQ(Room_PersistentCount(), 0);  // they left the room the first time

    // Collection off: the shutdown deletes each held instance once.
    for (int32_t i = 0; i < 23; ++i) {
        CInstance* instance = new CInstance(0, 0, 200000 + i, m_plain->m_index, false);
        Room_AddPersistentInstance(instance);
    }
    const bool enabled = g_GCSettings.enabled;
    GC_SetEnabled(false);
    Room_FreePersistentInstances();
    GC_SetEnabled(enabled);
    EXPECT_EQ(Room_PersistentCount(), 0);
    EXPECT_EQ(Room_PersistentCapacity(), 0);
}

}  // namespace

namespace {
std::vector<std::string> s_queuedLoads;
}

TEST_F(RoomChangeTest, TheLoadCodeQueuesTheKeptFileWithTheInputCleared)
{
    ASSERT_TRUE(Run_StartGame(false));
    CRoom* const running = g_pCurrentRoom;
    s_queuedLoads.clear();
    Run_SetSavedGameFileQueue([](const char* name) { s_queuedLoads.emplace_back(name); });
    Input_SetKeyDown(65, 1);
    Input_SetPendingKeyDown(65, 1);
    Command_GameLoad("slot/one.sav");
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_LOAD_GAME);
    EXPECT_FALSE(Run_ProcessRoomChange());
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
    EXPECT_EQ(g_pCurrentRoom, running) << "no room switch: the load replaces the rooms at the next frame";
    EXPECT_EQ(s_queuedLoads, std::vector<std::string>{"slot/one.sav"});
    EXPECT_EQ(g_IOInput.keyDown[65], 0);
    EXPECT_EQ(g_IOPending.keyDown[65], 0);
    EXPECT_EQ(Command_TakeGameLoadName(), "") << "handed over once";

    // Refused while the game ends, like a room change.
    Object_RoomSetChangeCode(ROOM_CHANGE_END_GAME);
    testing::internal::CaptureStdout();
    Command_GameLoad("slot/two.sav");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END_GAME);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Run_SetSavedGameFileQueue(nullptr);
}

namespace {
// Room 0's creation code: go to room 1, set the score, save, and move the
// room's own instance after the save.
void SaveFromCreationCode(CInstance*, CInstance*)
{
    Command_RoomGoto(1, 0);
    GameState_SetScore(42);
    InstanceMap_Find(100002)->i_x = 30.0f;
    GameSave_SaveFile("e2e.sav");
    InstanceMap_Find(100002)->i_x = 99.0f;
}
}  // namespace

TEST_F(RoomChangeTest, ASavedGameLoadedFromAnotherRoomResumesWhereItWasSaved)
{
    const std::string dir = testing::TempDir() + "qf-roomchange-save";
    std::filesystem::create_directories(dir);
    LoadSave_SetSaveDirectory(dir.c_str());
    m_rooms[0]->creationCode = Code(SaveFromCreationCode);
    Place(0, 100001, m_persistent);
    Place(0, 100002, m_plain);
    Place(2, 100003, m_plain);
    GameState_SetScore(0);
    ASSERT_TRUE(Run_StartGame(false));
    ASSERT_EQ(g_CurrentRoomIndex, 1);
    Goto(2);
    GameState_SetScore(7);
    InstanceMap_Find(100001)->i_x = 5.0f;

    // game_load from room 2; the frame after applies it, and the change
    // pending at the save (to room 1) then runs.
    GameSave_LoadFile("e2e.sav");
    EXPECT_EQ(g_CurrentRoomIndex, 2) << "nothing until the next frame";
    ASSERT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(g_Score, 42);
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    ASSERT_NE(InstanceMap_Find(100002), nullptr);
    EXPECT_EQ(InstanceMap_Find(100002)->i_x, 30.0f) << "room 0's instance where it was saved";
    EXPECT_EQ(InstanceMap_Find(100003), nullptr) << "room 2's instance went with the running rooms";
    ASSERT_NE(InstanceMap_Find(100001), nullptr);
    EXPECT_EQ(InstanceMap_Find(100001)->i_x, 5.0f) << "a running persistent instance stays as it is";
    EXPECT_EQ(RoomChangeCode, 1);
    EXPECT_FALSE(Run_ProcessRoomChange());
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    EXPECT_EQ(g_Score, 42);
    EXPECT_EQ(InstanceMap_Find(100002), nullptr) << "left behind in room 0";
    EXPECT_NE(InstanceMap_Find(100001), nullptr);

    // The same through the load code.
    GameState_SetScore(8);
    Run_SetSavedGameFileQueue(GameSave_LoadFile);
    Command_GameLoad("e2e.sav");
    EXPECT_FALSE(Run_ProcessRoomChange());
    ASSERT_TRUE(GameSave_ApplyPendingLoad(Run_CollectPersistentInstances));
    EXPECT_EQ(g_Score, 42);
    Run_SetSavedGameFileQueue(nullptr);
    LoadSave_SetSaveDirectory(nullptr);
    std::filesystem::remove_all(dir);
}
