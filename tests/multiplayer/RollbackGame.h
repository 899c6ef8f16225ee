// A mini rollback game on the real frame: rooms from a ROOM chunk of the
// data writer, a managed player object and a managed bullet object whose
// events are native routines, the rollback built-ins in the function table
// and the runner's phases behind the frame hook. Each frame is the frame
// body and, as the main loop does after the present, the pending room change.
//
// The player reads its input with rollback_get_input: right/left/down/up move
// it by 2; fire, or one draw in 16 from the engine's generator, makes a
// bullet. A bullet moves right by 4 and destroys itself after 5 steps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Query.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_RoomChange.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Timing.h"
#include "multiplayer/Rollback_Context.h"
#include "multiplayer/Rollback_Functions.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Register.h"
#include "multiplayer_lib/Rollback_State.h"

namespace rollbackgame {

// Error texts caught by the hook from SetUp. As a local static of an inline function, the list is
// one object for the whole program, whichever test file includes this header.
inline std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}
inline std::string& Console()
{
    static std::string text;
    return text;
}
// Matches on a part of the text, so a test need not spell out the whole message.
inline bool Reported(const std::string& part)
{
    for (const std::string& r : Reports())
        if (r.find(part) != std::string::npos)
            return true;
    return false;
}

// Per-test additions to the events.
struct Script {
    // Callbacks may stay empty; the event routines test them before calling. SetUp and TearDown
    // both put in a fresh Script, so nothing a test sets here reaches the next one.
    std::function<void(CInstance*)> playerStep;
    std::function<void(CInstance*)> playerDraw;
    std::function<void(CInstance*)> startEvent;  // the rollback start event, on the controller
    std::function<void(CInstance*)> controlStep;
    int updates = 0;
    int draws = 0;
    std::vector<std::string> startEvents;  // "first_start late_join" per start event
};
inline Script& Events()
{
    static Script script;
    return script;
}

// Calls a built-in by name, with self also standing in as the other instance. The caller owns the
// result and frees it where it holds a struct, as PlayerStep does.
inline RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
{
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    // The pointers refer to the elements of args, which must not grow or shrink until the call
    // returns.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallByIndex(self, self, result, int(pointers.size()), index, pointers.data());
    return result;
}

// A built-in variable as a script reads it.
inline RValue Var(const char* name)
{
    // Registers the variables on first use, taking one known name as the sign that this has been
    // done.
    if (Variable_BuiltinFind("rollback_current_frame") < 0)
        Rollback_RegisterVariables();
    RValue out = RValue::Undefined();
    EXPECT_TRUE(Variable_BuiltinGet(nullptr, Variable_BuiltinFind(name), -1, &out)) << name;
    return out;
}

// Gives -1e9 for a value that is not a struct or lacks the member. That differs from 1, so a
// missing fire_pressed does not fire, and two missing directions cancel to a movement of 0.
inline double Member(const RValue& value, const char* name)
{
    if (value.Kind() != VALUE_OBJECT || !value.obj)
        return -1e9;
    const RValue* slot = value.obj->FindSlotByName(name);
    return slot ? slot->AsReal() : -1e9;
}

// The event routines are free functions without access to the fixture, so BuildGame leaves the
// bullet's object index here.
inline int32_t s_bulletObject = -1;

// Opposite directions held together cancel out, because dx and dy are differences. The new
// position is written before the bullet is made, so the bullet starts where the player has moved
// to.
inline void PlayerStep(CInstance* self, CInstance*)
{
    RValue input = Call("rollback_get_input", {}, self);
    const double dx = Member(input, "right") - Member(input, "left");
    const double dy = Member(input, "down") - Member(input, "up");
    self->i_x += float(2 * dx);
    self->i_y += float(2 * dy);
    // Drawn ahead of the fire test, so the generator advances by one here whether or not fire is
    // pressed. A draw of 0x12340 has its low four bits at 0 and makes a bullet, and luck becomes
    // 0x2340 = 9024.
    const uint32_t draw = Random_Next32();
    if (Member(input, "fire_pressed") == 1 || (draw & 15) == 0)
        Command_InstanceCreateLayerByName(s_bulletObject, self->i_x, self->i_y, "Instances", nullptr, nullptr);
    input.FreeValue();
    self->SetRealByName("luck", double(draw & 0xFFFF), 7);
    // Runs last, so the callback sees the moved position and the new luck.
    if (Events().playerStep)
        Events().playerStep(self);
}
inline void PlayerDraw(CInstance* self, CInstance*)
{
    if (Events().playerDraw)
        Events().playerDraw(self);
}
// BulletStep reads this variable without a null check, so it has to be set at creation.
inline void BulletCreate(CInstance* self, CInstance*) { self->SetRealByName("life", 5, 7); }
// Life goes 5, 4, 3, 2, 1, 0, and the step that reaches 0 still moves first: a bullet made at x
// 100 is at 120 when it is destroyed.
inline void BulletStep(CInstance* self, CInstance*)
{
    self->i_x += 4;
    RValue* life = self->SlotByName("life");
    life->AssignReal(life->AsReal() - 1);
    if (life->AsReal() <= 0)
        Instance_Destroy(self, self, -1, true, false);
}
inline void ControlStep(CInstance* self, CInstance*)
{
    // Counted before the callback, which therefore sees its own update included.
    ++Events().updates;
    if (Events().controlStep)
        Events().controlStep(self);
}
inline void ControlDraw(CInstance*, CInstance*) { ++Events().draws; }
// Records the start parameters as text. A missing parameter struct or member is written as -1, so
// first_start 1 without late_join gives "1 -1".
inline void ControlStart(CInstance* self, CInstance*)
{
    const ZRObjectBase* param = g_RollbackContext.eventParam;
    const RValue* first = param ? param->FindSlotByName("first_start") : nullptr;
    const RValue* late = param ? param->FindSlotByName("late_join") : nullptr;
    Events().startEvents.push_back(std::to_string(first ? int(first->AsReal()) : -1) + " " +
                                   std::to_string(late ? int(late->AsReal()) : -1));
    if (Events().startEvent)
        Events().startEvent(self);
}

inline const RollbackRunnerHooks& RunnerHooks()
{
    // The entries are matched by position, so their order must follow the fields of
    // RollbackRunnerHooks. The table is static because its address is handed to
    // Rollback_SetRunnerHooks and has to outlast that call.
    static const RollbackRunnerHooks hooks = {
        Run_SetFrameHook, Run_GetFrameContext, Run_FrameGC,        Run_FrameIO,
        Run_FrameUpdate,  Run_FrameDraw,       Run_FrameCollect,   Run_FrameRoomChange,
        Run_RoomSwitch,   [](CInstance* i) { Instance_Destroy(i, i, -1, true, false); },
    };
    return hooks;
}

// Builds the whole game anew for each test and takes it down afterwards, since rooms, objects,
// graphics and rollback state are global. Tests define the input, create the game through Call and
// then drive it with Frame or RunFrames.
class RollbackGame : public testing::Test {
protected:
    void SetUp() override
    {
        Reports().clear();
        Console().clear();
        Events() = Script{};
        // The recording device: the players' placeholder avatars are drawn.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        // Comes after the null backend is forced, so that the device is made on it. A failed
        // assertion here ends SetUp, and TearDown still runs.
        ASSERT_TRUE(GR_Init(nullptr, 64, 64, 0));
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { Console() += text; });
        // TearDown does not clear the function table, so from the second test on the name is found
        // and registration is skipped.
        if (int32_t index = -1; !Function_Find("rollback_create_game", &index))
            Rollback_RegisterFunctions();
        Rollback_SetRunnerHooks(&RunnerHooks());
        Rollback_InstallVariableServices();
        Multiplayer_ResetState();
        Run_SetFrameHook(nullptr);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(true);
        Timing_SetCurrentFrame(0);
        Timing_SetConfirmedFrame(0);
        // Players draw from this generator at every step, so a fixed seed gives each test the same
        // chance bullets and luck values.
        Random_SeedShort(0);
        // Comes last because it starts the first room, which needs the graphics, hooks and
        // counters set above.
        BuildGame();
    }
    void TearDown() override
    {
        Multiplayer_ResetState();
        Collision_IncludeManagedInstances();
        // The current room is unset before the rooms are freed, so the global pointer does not
        // outlive its target. Objects are freed further down, after the instances that refer to
        // them.
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Run_ResetDeferred();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(false);
        Events() = Script{};
        // Surfaces go while the device still exists, ahead of GR_Shutdown.
        GR_Surface_ClearTable();
        GR_Shutdown();
        GR_Display_ResetState();
        GR_Frame_ResetState();
        GR_ResetState();
        ShimD3D11_ForceBackend(nullptr);
        ShimD3D11Null_Reset();
        // The sink and hook come off at the end, so messages raised during the teardown are still
        // caught.
        Console_SetSink(nullptr);
        Error_SetHook(nullptr);
    }

    // Adds the objects and their events, writes three rooms into an image in memory, loads them
    // from it and starts the first.
    void BuildGame()
    {
        Object_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearTable();
        m_player = Object_Add("obj_player");
        // The player and the bullet carry this flag; the control and plain objects do not.
        m_player->m_flags |= OBJECT_MANAGED;
        m_bullet = Object_Add("obj_bullet");
        m_bullet->m_flags |= OBJECT_MANAGED;
        m_control = Object_Add("obj_control");
        m_plain = Object_Add("obj_plain");
        s_bulletObject = m_bullet->m_index;
        m_events.Add(m_player, EVENT_STEP, 0, PlayerStep, m_player->m_index, "player_step");
        m_events.Add(m_player, EVENT_DRAW, 0, PlayerDraw, m_player->m_index, "player_draw");
        m_events.Add(m_bullet, EVENT_CREATE, 0, BulletCreate, m_bullet->m_index, "bullet_create");
        m_events.Add(m_bullet, EVENT_STEP, 0, BulletStep, m_bullet->m_index, "bullet_step");
        m_events.Add(m_control, EVENT_STEP, 0, ControlStep, m_control->m_index, "control_step");
        m_events.Add(m_control, EVENT_DRAW, 0, ControlDraw, m_control->m_index, "control_draw");
        m_events.Add(m_control, EVENT_OTHER, ROLLBACK_START_EVENT, ControlStart, m_control->m_index, "start");
        // Built once the four objects and their events are in place.
        ObjectLists_Build();

        using W = DataWriter;
        // Describes a room with one layer and one control instance on it. The instance id appears
        // in both the instance and the layer's list, which ties the two together; the layer id is
        // derived from it, 100001 giving 1.
        auto room = [&](const char* name, const char* layer, int32_t controlId) {
            W::RoomEntry e;
            e.name = name;
            e.caption = name;
            W::RoomInstance control;
            control.object = m_control->m_index;
            control.id = controlId;
            e.instances = {control};
            W::RoomLayer l;
            l.name = layer;
            l.id = controlId - 100000;
            l.type = 2;
            l.depth = 0;
            l.instanceIds = {controlId};
            e.layers = {l};
            return e;
        };
        W w;
        // PlayerStep puts bullets on the layer named "Instances". The first two rooms have it;
        // rm_bare has just "Back", which gives tests a room without that layer.
        w.WriteROOM({room("rm_arena", "Instances", 100001), room("rm_second", "Instances", 100002),
                     room("rm_bare", "Back", 100003)});
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length));
        // The loader gets pointers into m_image, which is a member and so keeps the bytes alive
        // for the length of the test.
        ASSERT_TRUE(Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f));
        const int32_t order[] = {0, 1, 2};
        RoomOrder_Load(order, 3);
        Run_RoomStart(0, true);
        ASSERT_NE(g_pCurrentRoom, nullptr);
    }

    // Input bindings of the game: the arrows and Z as fire.
    static void DefineInput()
    {
        // The names must match those PlayerStep reads; its fire_pressed is the edge member that
        // comes with "fire". BuildGame does not call this, so a test does so itself before it
        // creates the game.
        RValue definition = RValue::Undefined();
        ZRObjectBase* d = Value_MakeStruct(&definition);
        d->SetRealByName("right", 39, 7);
        d->SetRealByName("left", 37, 7);
        d->SetRealByName("down", 40, 7);
        d->SetRealByName("up", 38, 7);
        d->SetRealByName("fire", 90, 7);
        Call("rollback_define_input", {definition});
    }

    // One runner frame, then the room change the main loop would apply.
    static void Frame()
    {
        Run_FrameBody();
        // Applied after the frame body, so a change requested by an event takes effect between two
        // frames.
        if (Object_RoomChangePending())
            Run_ProcessRoomChange();
    }
    static void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    // Lists the live instances in the order of the room's active list. The object index must match
    // exactly, and instances marked destroyed but still linked are left out.
    std::vector<CInstance*> InstancesOf(const CObject* object) const
    {
        std::vector<CInstance*> out;
        // Without a current room the result is empty.
        if (g_pCurrentRoom)
            for (CInstance* i = g_pCurrentRoom->active.head; i; i = i->m_pNext)
                if (i->i_objectindex == object->m_index && !i->IsDestroyed())
                    out.push_back(i);
        return out;
    }

    // Set by BuildGame and valid until TearDown frees the objects.
    CObject* m_player = nullptr;
    CObject* m_bullet = nullptr;
    CObject* m_control = nullptr;
    // Has no events and stands in no room; a test can create instances of it where it needs an
    // object without behaviour.
    CObject* m_plain = nullptr;
    NativeEventStore m_events;
    std::vector<uint8_t> m_image;
};

}  // namespace rollbackgame
