// The instance commands and the room and game commands: event order,
// create structs, destroys, changes and their report texts.
#include <gtest/gtest.h>

#include "StateReset.h"

#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Variable/Variable_Instance.h"

namespace {

// The event routines and hooks here are lambdas without captures, so they cannot reach the
// fixture's members and write to these file-level strings instead. SetUp empties them, so a test
// sees only its own entries.
std::vector<std::string> s_log;
std::vector<std::string> s_reports;
std::string s_debugConsole;

// Cuts x to an integer and adds " active" only if the flag is set at the moment of the call. One
// line thus tells both which values an event saw and whether it ran before or after activation:
// "pre-create x=5" against "create x=40 active".
void Log(const char* what, CInstance* self)
{
    s_log.push_back(std::string(what) + " x=" + std::to_string(static_cast<int>(self->i_x)) +
                    ((self->m_Instflags & INSTANCE_FLAG_ACTIVE) ? " active" : ""));
}

// Gives each test two objects, three named rooms and a current room with one layer. Tests hang
// routines on the objects with Add, run a command, then compare the logged events and reports as
// whole lists, so a missing, extra or reordered entry fails.
struct CommandTest : testing::Test {
    void SetUp() override
    {
        s_log.clear();
        s_reports.clear();
        s_debugConsole.clear();
        // The hook that was installed before is kept in m_hook, and TearDown puts it back.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { s_debugConsole += text; });
        Object_FreeAll();
        if (Variable_BuiltinFind("x") < 0)
            Variable_RegisterInstanceBuiltins();
        m_a = Object_Add("obj_a");
        m_b = Object_Add("obj_b");
        Room_ClearNames();
        for (const char* name : {"rm_0", "rm_1", "rm_2"})
            Room_AddName(name);
        // The order differs from the room numbers on purpose: room 2 comes first and room 1 last,
        // so going to the next or previous room must follow this list and not add or subtract one.
        const int32_t order[] = {2, 0, 1};
        RoomOrder_Load(order, 3);
        CLayer* layer = Layer_Take();
        // The id is set by hand so that tests can ask for layer 7 directly. Its depth of 100 is
        // what an instance created on this layer is expected to take.
        layer->id = 7;
        layer->depth = 100;
        layer->SetOwnedName("Instances");
        m_room.InsertLayer(layer);
        TestState_ResetAll();
        // As a room load does: a layer made later never takes the given id.
        Layer_RaiseIdFloor(layer->id);
        // Room 0 is the middle entry of the order, so it has both a next and a previous room.
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        Run_ResetDeferred();
        // Each pass reads the head anew, so the loop ends only because RemoveInstance unlinks it.
        // Unlinking comes before the release, while the instance can still be reached.
        while (CInstance* instance = m_room.active.head) {
            m_room.RemoveInstance(instance);
            Room_ReleaseInstance(instance);
        }
        // Objects a test made that point at its instances go too: a later
        // collection in this process would follow them to freed instances.
        for (ZRObjectBase* object : m_made)
            delete object;
        // The pointers are stale once the objects are deleted.
        m_made.clear();
        m_room.ClearLayers();
        TestState_ResetAll();
        RoomOrder_Load(nullptr, 0);
        Room_ClearNames();
        Object_FreeAll();
        m_events.Clear();
        Command_ResetGameEnd();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    // Passes the object's own index along with the routine. All routines share one name text, so
    // tests tell events apart by what the routines log.
    void Add(CObject* object, int32_t type, int32_t subtype, NativeEventStore::Routine routine)
    {
        m_events.Add(object, type, subtype, routine, object->m_index, "qfl_Object_command_Event");
    }

    CRoom m_room;
    // Objects listed here are deleted by TearDown. Enter an object once only, and only if nothing
    // else frees it.
    std::vector<ZRObjectBase*> m_made;
    CObject* m_a = nullptr;
    CObject* m_b = nullptr;
    NativeEventStore m_events;
    ErrorHook m_hook = nullptr;
};

TEST_F(CommandTest, CreateRunsPreCreateThenTheStructThenCreate)
{
    Add(m_a, EVENT_PRECREATE, 0, [](CInstance* self, CInstance*) { Log("pre-create", self); });
    Add(m_a, EVENT_CREATE, 0, [](CInstance* self, CInstance*) { Log("create", self); });
    // This struct holds just a number and no reference to an instance, so it is not entered in
    // m_made.
    ZRObjectBase* create = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue x = RValue::Real(40.0);
    *create->GetOrCreateSlot(Variable_BuiltinFind("x")) = x;

    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 5.0f, 6.0f, -20, nullptr, create);
    ASSERT_NE(made, nullptr);
    // The x argument, 5, is what pre-create sees, with the flag still clear. Then the struct's 40
    // replaces it and the flag is set, so create logs 40 and active.
    EXPECT_EQ(s_log, (std::vector<std::string>{"pre-create x=5", "create x=40 active"}));
    EXPECT_EQ(made->i_depth, -20.0f);
    // The new instance must be reachable both by its id and through its object's own list.
    EXPECT_EQ(InstanceMap_Find(made->i_id), made);
    EXPECT_EQ(m_a->FirstInstance(), made);

    // No create event at all: the struct still lands and the flag is set.
    CInstance* plain = Command_InstanceCreateLayer(m_b->m_index, 1.0f, 2.0f, 7, nullptr, create);
    ASSERT_NE(plain, nullptr);
    // The argument was 1; the struct keyed its value by the index of the built-in x, so the 40
    // lands in the instance's i_x field.
    EXPECT_EQ(plain->i_x, 40.0f);
    EXPECT_NE(plain->m_Instflags & INSTANCE_FLAG_ACTIVE, 0u);
    EXPECT_EQ(plain->i_layer, 7);
    // No depth was passed: the 100 comes from layer 7.
    EXPECT_EQ(plain->i_depth, 100.0f);
    EXPECT_NE(plain->i_id, made->i_id);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(CommandTest, StructMethodIsRebindToTheNewInstance)
{
    ZRObjectBase* create = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue method;
    // There is no routine behind this method, as the test never calls it and looks only at what it
    // is bound to.
    Method_Create(&method, nullptr, create);
    // Both objects are handed to TearDown, because creation leaves the method pointing at the new
    // instance.
    m_made = {create, method.obj};
    const int32_t id = 100123;
    *create->GetOrCreateSlot(id) = method;
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0.0f, 0.0f, 0, nullptr, create);
    ASSERT_NE(made, nullptr);
    RValue* held = made->FindSlot(id);
    ASSERT_NE(held, nullptr);
    // The kind is asserted before obj is read, since the cast below relies on the slot holding an
    // object.
    ASSERT_EQ(held->Kind(), VALUE_OBJECT);
    auto* bound = static_cast<CScriptRef*>(held->obj);
    m_made.push_back(bound);
    EXPECT_NE(bound, method.obj) << "a copy, not the struct's method";
    EXPECT_EQ(bound->boundSelf.obj, made);
    // Creation changes the struct's own method as well: afterwards both it and the copy are bound
    // to the new instance, no longer to the struct.
    EXPECT_EQ(static_cast<CScriptRef*>(method.obj)->boundSelf.obj, made);
}

// Written by RecordSelf and by the create event below, neither of which can capture a test's
// locals.
CInstance* s_methodSelf = nullptr;
CInstance* s_made = nullptr;

// Notes the self it was called with and hands the result back untouched.
RValue& RecordSelf(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    s_methodSelf = self;
    return result;
}

TEST_F(CommandTest, StructMethodRunsWithTheNewInstanceAsSelf)
{
    // The create event calls the method the struct gave it, from another
    // self: the method runs on the new instance.
    static const int32_t kSlot = 100124;
    // kSlot is a static constant, so this lambda can use it without a capture.
    Add(m_a, EVENT_CREATE, 0, [](CInstance* self, CInstance*) {
        s_made = self;
        RValue result = RValue::Undefined();
        // Self and other are both passed as null, so the instance that RecordSelf notes can only
        // come from the method's binding.
        Function_CallValue(nullptr, nullptr, result, 0, *self->FindSlot(kSlot), nullptr);
    });
    ObjectLists_Build();
    ZRObjectBase* create = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue method;
    Method_Create(&method, RecordSelf, create);  // bound to the struct
    m_made = {create, method.obj};
    *create->GetOrCreateSlot(kSlot) = method;
    // Cleared so that a value left by an earlier run cannot satisfy the check below.
    s_methodSelf = nullptr;
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0.0f, 0.0f, 0, nullptr, create);
    ASSERT_NE(made, nullptr);
    // The slot is tested with an if, not asserted, so the checks that follow still run when the
    // copy is absent.
    if (RValue* copy = made->FindSlot(kSlot); copy && copy->Kind() == VALUE_OBJECT)
        m_made.push_back(copy->obj);  // the copy bound to the new instance
    EXPECT_EQ(s_made, made);
    EXPECT_EQ(s_methodSelf, made);
}

TEST_F(CommandTest, LayerCreationWhileARoomChangeIsPendingRunsOnlyPreCreate)
{
    Add(m_a, EVENT_PRECREATE, 0, [](CInstance* self, CInstance*) { Log("pre-create", self); });
    Add(m_a, EVENT_CREATE, 0, [](CInstance* self, CInstance*) { Log("create", self); });
    // Any code other than ROOM_CHANGE_NONE would do as a pending change; here it is a move to room
    // 1.
    Object_RoomSetChangeCode(1);
    // The dispatch refuses pre-create (the room is not kept): no struct, no
    // create event, the flag stays clear.
    CInstance* made = Command_InstanceCreateLayerByName(m_a->m_index, 3.0f, 0.0f, "INSTANCES", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    // Pre-create is missing from the log too, whatever the test's name suggests. The instance is
    // still made and put on its layer.
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(made->m_Instflags & INSTANCE_FLAG_ACTIVE, 0u);
    // The layer is called "Instances" and was asked for as "INSTANCES", so the lookup by name
    // ignores case.
    EXPECT_EQ(made->i_layer, 7);
    // A kept room admits pre-create, and then the rest runs too.
    m_room.persistent = true;
    Command_InstanceCreateLayerByName(m_a->m_index, 4.0f, 0.0f, "instances", nullptr, nullptr);
    // Only the second instance, at x=4, appears: the events the first one missed are not made up
    // for later.
    EXPECT_EQ(s_log, (std::vector<std::string>{"pre-create x=4", "create x=4 active"}));
}

TEST_F(CommandTest, FailureTexts)
{
    // Only two objects exist, so 7 names none. Each failed creation answers null and adds one
    // report, in the order listed below.
    EXPECT_EQ(Command_InstanceCreateDepth(7, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(Command_InstanceCreateLayer(m_a->m_index, 0, 0, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(Command_InstanceCreateLayerByName(m_a->m_index, 0, 0, "Nope", nullptr, nullptr), nullptr);
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr);
    Command_InstanceChange(made, 9, true);
    // A plain struct passed off as an instance: both commands must check what they were given
    // before they touch instance fields.
    ZRObjectBase* notInstance = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Command_Destroy(reinterpret_cast<CInstance*>(notInstance));
    Command_InstanceChange(reinterpret_cast<CInstance*>(notInstance), m_b->m_index, false);
    EXPECT_EQ(s_reports, (std::vector<std::string>{
                             "Creating instance for non-existing object: 7",
                             "instance_create_layer :: specified layer (3) does not exist",
                             "instance_create_layer :: specified layer \"Nope\" does not exist",
                             "Asking to change into non-existing object: 9",
                             "not an instance",
                             "not an instance",
                         }));
    // No room: create at depth answers none without a report.
    s_reports.clear();
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr), nullptr);
    // Layer 7 still exists in m_room, but without a current room it cannot be found, so the usual
    // text for an unknown layer is reported.
    EXPECT_EQ(Command_InstanceCreateLayer(m_a->m_index, 0, 0, 7, nullptr, nullptr), nullptr);
    EXPECT_EQ(s_reports, (std::vector<std::string>{"instance_create_layer :: specified layer (7) does not exist"}));
    Room_SetCurrent(&m_room, 0);
}

TEST_F(CommandTest, DestroyFromItsOwnDestroyEventRunsTheEventsOnce)
{
    Add(m_a, EVENT_DESTROY, 0, [](CInstance* self, CInstance*) {
        Log("destroy", self);
        // A nested destroy of the same instance. Without a guard this call would start the destroy
        // event again and recurse without end.
        Command_Destroy(self);
    });
    Add(m_a, EVENT_CLEANUP, 0, [](CInstance* self, CInstance*) { Log("clean-up", self); });
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr);
    Command_Destroy(made);
    // The instance is marked but not yet freed, so a repeated call and the reads below are still
    // valid. TearDown releases it.
    Command_Destroy(made);
    EXPECT_EQ(s_log, (std::vector<std::string>{"destroy x=0 active", "clean-up x=0 active"}));
    EXPECT_TRUE(made->IsDestroyed());
    // Three calls, one count: the repeated ones must not raise it. Only the active list is marked
    // dirty, as the instance was never deactivated.
    EXPECT_EQ(g_InstancesMarkedDestroyed, 1);
    EXPECT_TRUE(g_ActiveListDirty);
    EXPECT_FALSE(g_DeactivatedListDirty);
}

TEST_F(CommandTest, DestroyingALayerDestroysItsInstancesWithTheirEvents)
{
    Add(m_a, EVENT_DESTROY, 0, [](CInstance* self, CInstance*) { Log("destroy", self); });
    CInstance* first = Command_InstanceCreateLayer(m_a->m_index, 1, 0, 7, nullptr, nullptr);
    CInstance* second = Command_InstanceCreateLayer(m_a->m_index, 2, 0, 7, nullptr, nullptr);
    CInstance* kept = Command_InstanceCreateLayer(m_a->m_index, 3, 0, 7, nullptr, nullptr);
    // Taken off the layer first, this instance is no longer among those the layer takes down with
    // it.
    m_room.RemoveInstanceElement(m_room.GetLayerById(7), kept);
    m_room.DestroyLayer(7);
    // The instance placed last goes first: x=2 before x=1.
    EXPECT_EQ(s_log, (std::vector<std::string>{"destroy x=2 active", "destroy x=1 active"}));
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_TRUE(second->IsDestroyed());
    EXPECT_FALSE(kept->IsDestroyed());
    EXPECT_EQ(m_room.GetLayerById(7), nullptr);
    EXPECT_EQ(first->i_layer, -1);
}

TEST_F(CommandTest, NewInstancesTakeTheCounterPlusOneAndManagedOnesAreGuarded)
{
    // The counter holds the last id given out, so 500 makes the next ones 501 and 502.
    Room_SetInstanceIdCounter(500);
    EXPECT_EQ(Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr)->i_id, 501);
    EXPECT_EQ(Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr)->i_id, 502);
    m_b->m_flags |= OBJECT_MANAGED;
    Rollback_SetManagedLock(1, g_RollbackManagedLockReason);
    // The first call sets the lock count to 1 and keeps the reason; this one keeps that count and
    // replaces the reason, which ends the report checked below.
    Rollback_SetManagedLock(g_RollbackManagedLockCount, "(draw event)");
    CInstance* managed = Command_InstanceCreateDepth(m_b->m_index, 0, 0, 0, nullptr, nullptr);
    // Unlocked before the assertions, so a failed one cannot leave the lock on for later tests.
    Rollback_SetManagedLock(0, g_RollbackManagedLockReason);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(managed->i_id, 503);
    ASSERT_FALSE(s_reports.empty());
    EXPECT_EQ(s_reports[0], "Unable to create managed object during draw or destroy event and before the rollback start "
                            "event. (draw event)");
    // The lock only leads to a report: the managed instance still gets the next id, 503, and joins
    // the active list.
    EXPECT_TRUE(m_room.active.Contains(managed));
}

TEST_F(CommandTest, ChangeRunsTheOldEndAndTheNewStart)
{
    Add(m_a, EVENT_DESTROY, 0, [](CInstance* self, CInstance*) { Log("a destroy", self); });
    Add(m_a, EVENT_CLEANUP, 0, [](CInstance* self, CInstance*) { Log("a clean-up", self); });
    Add(m_b, EVENT_PRECREATE, 0, [](CInstance* self, CInstance*) { Log("b pre-create", self); });
    Add(m_b, EVENT_CREATE, 0, [](CInstance* self, CInstance*) { Log("b create", self); });
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr);
    Command_InstanceChange(made, m_a->m_index, true);  // its own object: nothing
    EXPECT_TRUE(s_log.empty());
    Command_InstanceChange(made, m_b->m_index, true);
    // The old object's events come first, then the new object's. Unlike in a fresh creation,
    // pre-create already logs active, because the flag stays set through the change.
    EXPECT_EQ(s_log, (std::vector<std::string>{"a destroy x=0 active", "a clean-up x=0 active",
                                               "b pre-create x=0 active", "b create x=0 active"}));
    EXPECT_EQ(made->i_objectindex, m_b->m_index);
    // A destroy under way: only the new object's start runs.
    s_log.clear();
    // Sets the flag by hand, so the change meets a destroy in progress without a real one being
    // run.
    made->m_Instflags |= 0x80;
    Command_InstanceChange(made, m_a->m_index, true);
    EXPECT_TRUE(s_log.empty()) << "obj_a has no pre-create or create event";
    // The flag does not block the change itself; the object index still moves back.
    EXPECT_EQ(made->i_objectindex, m_a->m_index);
}

TEST_F(CommandTest, DestroyedInstanceInTheChangeQueuesIsDroppedBeforeItIsFreed)
{
    CInstance* made = Command_InstanceCreateDepth(m_a->m_index, 0, 0, 0, nullptr, nullptr);
    Command_InstanceChange(made, m_b->m_index, false);
    // The instance now waits in two queues, one for the object change and one for the layer
    // change, and both must let go of it.
    Object_QueueLayerChange(made);
    Command_Destroy(made);
    m_room.RemoveInstance(made);
    Room_ReleaseInstance(made);
    // From here on made serves only as an address to look for and must not be dereferenced.
    EXPECT_FALSE(InstanceArray_Contains(&g_ChangedInstances, made));
    EXPECT_EQ(Object_LayerChangeList()->count, 0);
    Run_FlushDeferred();  // touches nothing freed (ASan)
}

TEST_F(CommandTest, RoomCommands)
{
    // Order 2, 0, 1; the current room is 0.
    Command_RoomGotoNext(0);
    // The change code is the number of the target room. Room 0 is followed by 1 in the order and
    // preceded by 2, and the second request simply replaces the first.
    EXPECT_EQ(RoomChangeCode, 1);
    Command_RoomGotoPrevious(0);
    EXPECT_EQ(RoomChangeCode, 2);
    Room_SetCurrent(&m_room, 1);
    Command_RoomGotoNext(0);
    // Room 1 is the last in the order, so there is no target: the command reports and sets the
    // abort code.
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    EXPECT_EQ(s_reports, (std::vector<std::string>{"Moving to next room after the last room."}));
    Command_RoomGoto(0, 0);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    // Once the abort code is set, a further room change is refused, with a line on the console and
    // no new report.
    EXPECT_EQ(s_debugConsole, "Unable to change room when exiting the game\n");
    // Cleared by hand before each further case, or the pending abort would have the next command
    // refused as well.
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Room_SetCurrent(&m_room, 2);
    Command_RoomGotoPrevious(0);
    EXPECT_EQ(s_reports.back(), "Moving to previous room before the first room.");
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    // Three rooms are named, 0 to 2, so 5 is out of range.
    Command_RoomGoto(5, 0);
    EXPECT_EQ(s_reports.back(), "Unexisting room number: 5");
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Command_GameRestart();
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
    Command_GameEnd();
    // Ending the game overrides the restart already pending, with no clearing in between. TearDown
    // undoes the end with Command_ResetGameEnd.
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END_GAME);
    Room_SetCurrent(&m_room, 0);
}

}  // namespace
