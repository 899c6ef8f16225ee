// Instance built-ins (destroy with its managed deferral, exists, number,
// find, create, copy, change) and the activation built-ins with their
// per-space lists.
#include "GameFixture.h"

#include "Files/Code/Code_Settings.h"
#include "Files/Function/Function_GameInstance.h"
#include "multiplayer_lib/Rollback_State.h"
#include "Files/Object/EventFixture.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_Timing.h"

#include <functional>

namespace {

// The event handlers are lambdas without captures, so the log has static storage. Tests clear it
// just before the step they check, then compare the whole vector, so order and extra events count
// too.
std::vector<std::string> s_log;

// Only m_a gets logging events. m_b has none, which lets a test use it as a quiet caller or
// target. The activation tests derive from this class and so share its event set.
class InstanceBuiltins : public GameFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates m_a, which each registration below needs
        // along with its index.
        GameFixture::SetUp();
        s_log.clear();
        m_events.Add(m_a, EVENT_DESTROY, 0, [](CInstance* s, CInstance*) { s_log.push_back("destroy " + Id(s)); },
                     m_a->m_index, "destroy");
        m_events.Add(m_a, EVENT_CLEANUP, 0, [](CInstance* s, CInstance*) { s_log.push_back("cleanup " + Id(s)); },
                     m_a->m_index, "cleanup");
        m_events.Add(m_a, EVENT_PRECREATE, 0,
                     [](CInstance* s, CInstance*) { s_log.push_back("precreate " + Id(s)); }, m_a->m_index, "pre");
        m_events.Add(m_a, EVENT_CREATE, 0, [](CInstance* s, CInstance*) { s_log.push_back("create " + Id(s)); },
                     m_a->m_index, "create");
    }
    void TearDown() override
    {
        // The base tear-down removes and releases the instances while the handlers are still
        // registered, and the event store is emptied only afterwards. What follows puts back
        // globals that single tests change.
        GameFixture::TearDown();
        m_events.Clear();
        Rollback_SetActive(false);
        // CreateCopyAndChange ends with a lock count of 1, so the count must go back to 0 here.
        // The current reason is handed back as it is.
        Rollback_SetManagedLock(0, g_RollbackManagedLockReason);
        Code_SetGameOptionFlags(g_GameOptionFlags & ~GAME_OPTION_DEPRECATED_FUNCTIONS);
    }
    static std::string Id(const CInstance* i) { return std::to_string(i->i_id); }
    // The arguments are taken by value, so the built-in gets a mutable array that lives until the
    // call returns. The result starts as undefined, so a built-in that leaves it alone reads back
    // as undefined.
    static RValue Call(BuiltinRoutine fn, CInstance* self, std::vector<RValue> args, CInstance* other = nullptr)
    {
        RValue result = RValue::Undefined();
        fn(result, self, other, int(args.size()), args.data());
        return result;
    }
    static RValue ObjectValue(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        return v;
    }
    // Comparing the whole 64-bit payload checks the tag and the id together. A failed lookup must
    // therefore be a reference holding -1 or INSTANCE_NOONE; a plain real -1 does not pass.
    static bool IsRefTo(const RValue& v, int32_t id) { return v.Kind() == VALUE_REF && v.v64 == RValue::Ref(REF_TAG_INSTANCE, id).v64; }

    NativeEventStore m_events;
};

// instance_destroy and the compiled-code entry follow the same rules.
TEST_F(InstanceBuiltins, DestroyRunsTheEventsThatPerformAsks)
{
    // The ways a call can name its victim: no argument, an id alone, an id with an explicit event
    // flag, or the instance itself as a value with the flag false.
    enum Form { NONE, ID, ID_FALSE, ID_TRUE, VALUE_FALSE };
    struct Row {
        Form form;
        // Covers the destroy event only. Clean-up is expected in each row, even where the flag is
        // false.
        bool destroyEvent;
    } rows[] = {{NONE, true}, {ID, true}, {ID_FALSE, false}, {ID_TRUE, true}, {VALUE_FALSE, false}};
    // Two entry points times five rows give ten runs, each with freshly placed instances.
    for (bool compiled : {false, true})
        for (const Row& row : rows) {
            s_log.clear();
            CInstance* self = Place(m_b, 0, 0);
            CInstance* victim = Place(m_a, 0, 0);
            std::vector<RValue> args;
            // Without arguments the call destroys self, so the victim has to be the caller in this
            // row.
            if (row.form == NONE)
                self = victim;
            if (row.form != NONE)
                args.push_back(row.form == VALUE_FALSE ? ObjectValue(victim) : Num(victim->i_id));
            if (row.form == ID_FALSE || row.form == VALUE_FALSE)
                args.push_back(RValue::Bool(false));
            if (row.form == ID_TRUE)
                args.push_back(RValue::Bool(true));
            if (compiled) {
                // The compiled-code entry takes an array of pointers to values. They point into
                // args, so args must not grow once this loop has run.
                std::vector<RValue*> pointers;
                for (RValue& v : args)
                    pointers.push_back(&v);
                Instance_DestroyFromArgs(self, nullptr, int(args.size()), pointers.data());
            } else {
                Call(F_InstanceDestroy, self, args);
            }
            std::vector<std::string> expected;
            if (row.destroyEvent)
                expected.push_back("destroy " + Id(victim));
            expected.push_back("cleanup " + Id(victim));
            EXPECT_EQ(s_log, expected) << compiled << " " << row.form;
            EXPECT_TRUE(victim->IsDestroyed());
            // A destroyed or deactivated instance is left alone.
            s_log.clear();
            // The second destroy names an instance that is already destroyed. Neither of its
            // events may run again.
            Call(F_InstanceDestroy, self, {Num(victim->i_id)});
            CInstance* asleep = Place(m_a, 0, 0);
            asleep->Deactivate();
            Call(F_InstanceDestroy, self, {Num(asleep->i_id)});
            EXPECT_TRUE(s_log.empty());
            EXPECT_FALSE(asleep->IsDestroyed());
        }
    // Checked once after all the runs: the repeated destroy and the one on a deactivated instance
    // are ignored silently, not reported.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(InstanceBuiltins, ManagedInstancesUnderRollbackArePendingOnce)
{
    CInstance* managed = Place(m_a, 0, 0);
    CInstance* quiet = Place(m_a, 0, 0);
    for (CInstance* i : {managed, quiet})
        i->m_Instflags |= INSTANCE_FLAG_MANAGED;
    // With rollback active, destroying a managed instance only marks it. The first request, at
    // frame 42, asks for the destroy event and sets both flags; quiet passes false and gets only
    // INSTANCE_FLAG_TIMED_DESTROY.
    Rollback_SetActive(true);
    Timing_SetCurrentFrame(42);
    Call(F_InstanceDestroy, nullptr, {Num(managed->i_id)});
    Call(F_InstanceDestroy, nullptr, {Num(quiet->i_id), RValue::Bool(false)});
    Timing_SetCurrentFrame(43);
    // A repeated request on a pending instance changes nothing: the event flag stays set although
    // this call passes false, and the recorded frame stays 42 although the current one is 43.
    Call(F_InstanceDestroy, nullptr, {Num(managed->i_id), RValue::Bool(false)});
    EXPECT_TRUE(s_log.empty());
    EXPECT_FALSE(managed->IsDestroyed());
    EXPECT_EQ(managed->m_Instflags & (INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_TIMED_DESTROY_EVENT),
              INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_TIMED_DESTROY_EVENT);
    EXPECT_EQ(managed->i_timedDestroyFrame, 42);
    EXPECT_EQ(quiet->m_Instflags & (INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_TIMED_DESTROY_EVENT),
              INSTANCE_FLAG_TIMED_DESTROY);
    // Three requests were made, but the repeated one is not counted again, so two instances are
    // pending.
    EXPECT_EQ(g_InstancesPendingDestroy, 2);
    // Bypassing the deferral destroys at once.
    CInstance* other = Place(m_a, 0, 0);
    // Rollback is still active and this instance is managed as well, so an ordinary destroy would
    // only have made it pending.
    other->m_Instflags |= INSTANCE_FLAG_MANAGED;
    Instance_Destroy(nullptr, nullptr, other->i_id, true, true);
    EXPECT_TRUE(other->IsDestroyed());

    // The guard reports, and the destroy goes on.
    Rollback_SetActive(false);
    // Here the managed flag goes on the object, not on the instance. It is taken off again at the
    // end of the test.
    m_b->m_flags |= OBJECT_MANAGED;
    Rollback_SetManagedLock(1, g_RollbackManagedLockReason);
    CInstance* guarded = Place(m_b, 0, 0);
    Call(F_InstanceDestroy, nullptr, {Num(guarded->i_id)});
    EXPECT_TRUE(guarded->IsDestroyed());
    EXPECT_EQ(Reports(), std::vector<std::string>{"Unable to destroy managed object during draw or destroy event and "
                                                  "before the rollback start event."});
    m_b->m_flags &= ~OBJECT_MANAGED;
}

TEST_F(InstanceBuiltins, ExistsNumberAndFind)
{
    // The x positions 0, 50 and 10 matter for the nearest and furthest checks below, and the order
    // of placing matters for the index lookups.
    CInstance* a1 = Place(m_a, 0, 0);
    CInstance* a2 = Place(m_a, 50, 0);
    CInstance* b1 = Place(m_b, 10, 0);
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The sprite reference row carries the index of m_a, which is a valid object index, yet
    // expects 0: the reference's tag decides, not the number in it.
    struct Row {
        const char* name;
        RValue value;
        double exists;
    } rows[] = {
        {"undefined", RValue::Undefined(), 0},
        {"array", Array({Num(a1->i_id)}), 0},
        {"struct", ObjectValue(strukt), 0},
        {"sprite ref", RValue::Ref(0x1000001, m_a->m_index), 0},
        {"instance ref", Ref(a1), 1},
        {"object ref", RValue::Ref(REF_TAG_OBJECT, m_a->m_index), 1},
        {"instance value", ObjectValue(a2), 1},
        {"object index", Num(m_b->m_index), 1},
        {"id", Num(b1->i_id), 1},
        {"no such id", Num(199999), 0},
        {"all", Num(-3), 1},
    };
    for (Row& row : rows)
        EXPECT_EQ(Call(F_InstanceExists, a1, {row.value}).real, row.exists) << row.name;
    // The direct call takes self and other explicitly: -1 means self and -2 means other. A null
    // other, or a self that is a plain struct, counts as not existing.
    EXPECT_EQ(Instance_ExistsTarget(a1, b1, -1), 1);
    EXPECT_EQ(Instance_ExistsTarget(a1, nullptr, -2), 0);
    EXPECT_EQ(Instance_ExistsTarget(reinterpret_cast<CInstance*>(strukt), b1, -1), 0);
    // Two instances of m_a are placed and the direct call returns 2, whereas the built-in above
    // gives 1 for a reference to the same object.
    EXPECT_EQ(Instance_ExistsTarget(a1, b1, m_a->m_index), 2);
    EXPECT_EQ(Call(F_InstanceNumber, a1, {Num(-1)}).real, 1.0);
    EXPECT_EQ(Call(F_InstanceNumber, a1, {Num(-2)}, b1).real, 1.0);
    // All three placed instances count: a1, a2 and b1.
    EXPECT_EQ(Call(F_InstanceNumber, a1, {Num(-3)}).real, 3.0);

    // Destroyed earlier in the step: skipped by find and exists.
    Call(F_InstanceDestroy, a1, {Num(a1->i_id), RValue::Bool(false)});
    EXPECT_EQ(Call(F_InstanceExists, b1, {Ref(a1)}).real, 0.0);
    // With a1 skipped, a2 moves up to index 0 of m_a, and index 1 has nothing left.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceFind, b1, {Num(m_a->m_index), Num(0)}), a2->i_id));
    EXPECT_TRUE(IsRefTo(Call(F_InstanceFind, b1, {Num(m_a->m_index), Num(1)}), INSTANCE_NOONE));
    EXPECT_TRUE(IsRefTo(Call(F_InstanceFind, b1, {Num(-3), Num(-1)}), INSTANCE_NOONE));
    // Over all objects the live ones are a2 at index 0 and b1 at index 1.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceFind, b1, {Num(-3), Num(1)}), b1->i_id));
    EXPECT_EQ(Instance_AnyLive(b1, nullptr, a1->i_id), false);
    EXPECT_EQ(Call(F_InstanceNumber, b1, {Num(-2)}, a1).real, 0.0);

    // Measured from x = 40, a2 at 50 is 10 away and b1 at 10 is 30 away. The destroyed a1 at 0
    // would be 40 away and the furthest if it were not skipped.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceNearest, b1, {Num(40), Num(0), Num(-3)}), a2->i_id));
    EXPECT_TRUE(IsRefTo(Call(F_InstanceFurthest, b1, {Num(40), Num(0), Num(-3)}), b1->i_id));
    EXPECT_TRUE(IsRefTo(Call(F_InstanceNearest, b1, {Num(40), Num(0), Num(12345)}), INSTANCE_NOONE));
    // instance_id[n]: the active list in order, destroyed ones included.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceIdGet, b1, {Num(2)}), b1->i_id));
    // Index 2 above still reaches b1 because a1 keeps its slot, unlike in the find calls. Index 7
    // is past the end of the list and gives no instance instead of an error.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceIdGet, b1, {Num(7)}), INSTANCE_NOONE));
}

TEST_F(InstanceBuiltins, CreateCopyAndChange)
{
    CLayer* layer = m_room.CreateLayer(50, "Instances");
    // Too few arguments, a 5th that is no struct, a missing layer.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceCreateDepth, nullptr, {Num(1), Num(2), Num(0)}), -1));
    // A fifth argument that is not a struct is reported, but the instance is still created, at
    // depth -5.
    const RValue made = Call(F_InstanceCreateDepth, nullptr, {Num(1), Num(2), Num(-5), Num(m_b->m_index), Num(3)});
    // The low 32 bits of a reference's payload hold the id, so the narrowing cast recovers it.
    CInstance* b = InstanceMap_Find(static_cast<int32_t>(made.v64));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->i_depth, -5.0f);
    EXPECT_TRUE(IsRefTo(Call(F_InstanceCreateDepth, nullptr, {Num(1), Num(2), Num(0), Num(77)}), -1));
    EXPECT_TRUE(IsRefTo(Call(F_InstanceCreateLayer, nullptr, {Num(1), Num(2), Num(99), Num(m_b->m_index)}),
                        INSTANCE_NOONE));
    RValue name;
    Value_InitString(&name, "Instances");
    // The layer is given by name here. An undefined fifth argument is accepted quietly: the
    // reports below hold just one complaint about argument 5, from the earlier call.
    const RValue onLayer =
        Call(F_InstanceCreateLayer, nullptr, {Num(4), Num(5), name, Num(m_a->m_index), RValue::Undefined()});
    CInstance* self = InstanceMap_Find(static_cast<int32_t>(onLayer.v64));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->i_layer, layer->id);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Insufficient arguments for instance_create_depth",
                                                   "argument 5 needs to be a struct",
                                                   "Creating instance for non-existing object: 77",
                                                   "instance_create_layer :: specified layer (99) does not exist"}));
    ClearReports();

    // The copy: the next id, self's state and layer, and its own events.
    s_log.clear();
    // The counter is raised before use: set to 500000, it makes the next instance 500001. The
    // value is also far from the ids that Place hands out from 100000.
    Room_SetInstanceIdCounter(500000);
    self->i_imageangle = 33.0f;
    const RValue copied = Call(F_InstanceCopy, self, {RValue::Bool(true)});
    EXPECT_TRUE(IsRefTo(copied, 500001));
    CInstance* copy = InstanceMap_Find(500001);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->i_x, 4.0f);
    EXPECT_EQ(copy->i_imageangle, 33.0f);
    EXPECT_EQ(m_room.GetLayerIdOfInstance(500001), layer->id);
    EXPECT_NE(copy->m_Instflags & INSTANCE_FLAG_ACTIVE, 0u);
    EXPECT_EQ(s_log, (std::vector<std::string>{"precreate 500001", "create 500001"}));
    s_log.clear();
    // With false no event runs, but the copy still takes an id, 500002.
    EXPECT_TRUE(IsRefTo(Call(F_InstanceCopy, self, {RValue::Bool(false)}), 500002));
    EXPECT_TRUE(s_log.empty());
    // From a struct the copy stops at the report; without a room it is -1.
    auto* structSelf = reinterpret_cast<CInstance*>(ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    EXPECT_EQ(Call(F_InstanceCopy, structSelf, {RValue::Bool(true)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Reports(), std::vector<std::string>{"instance_copy : source is not an instance"});
    // Still 500002, so the refused copy from a struct did not use up an id.
    EXPECT_EQ(Room_InstanceIdCounter(), 500002u);
    Room_SetCurrent(nullptr, -1);
    const RValue none = Call(F_InstanceCopy, self, {RValue::Bool(true)});
    // Without a room the result is a plain real -1, not a reference as in the failed creations
    // above.
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(none.real, -1.0);
    // The room must be current again for the rest of the test.
    Room_SetCurrent(&m_room, 0);

    // instance_change: deprecated unless the option is on.
    ClearReports();
    Call(F_InstanceChange, self, {Num(m_b->m_index), RValue::Bool(false)});
    EXPECT_EQ(Reports(), std::vector<std::string>{"Calling instance_change when it is marked as deprecated"});
    // With the option off the call stops after its report, and the object stays the same.
    EXPECT_EQ(self->i_objectindex, m_a->m_index);
    Code_SetGameOptionFlags(g_GameOptionFlags | GAME_OPTION_DEPRECATED_FUNCTIONS);
    ClearReports();
    Call(F_InstanceChange, structSelf, {Num(m_b->m_index), RValue::Bool(false)});
    m_a->m_flags |= OBJECT_MANAGED;
    // The count is set first with the old reason, then the reason with the current count, so each
    // call changes one of the two.
    Rollback_SetManagedLock(1, g_RollbackManagedLockReason);
    Rollback_SetManagedLock(g_RollbackManagedLockCount, "in a draw event");
    Call(F_InstanceChange, self, {Num(m_b->m_index), RValue::Bool(false)});
    m_a->m_flags &= ~OBJECT_MANAGED;
    Rollback_SetManagedLock(g_RollbackManagedLockCount, "");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"instance_change() can only be called from an instance\n",
                                                   "Unable to change managed object: in a draw event"}));
    // As with destroy, the managed guard only reports: the change to m_b still takes place.
    EXPECT_EQ(self->i_objectindex, m_b->m_index);
}

// ---- Activation ----

class ActivationBuiltins : public InstanceBuiltins {};

TEST_F(ActivationBuiltins, DeactivateAllKeepsTheCallerAndOtherSpaces)
{
    CInstance* caller = Place(m_a, 0, 0);
    CInstance* a2 = Place(m_a, 10, 0);
    CInstance* b1 = Place(m_b, 20, 0);
    CInstance* ui = Place(m_a, 30, 0);
    // Moves ui out of the space the other instances share, so calls that work in the caller's
    // space must pass it by.
    ui->m_Instflags |= INSTANCE_FLAG_COLLISION_SPACE_1;
    // Made this step: on the active list at once, so deactivated too.
    CInstance* fresh = Command_InstanceCreateDepth(m_b->m_index, 40, 0, 0, nullptr, nullptr);
    // The true argument keeps the caller active. With no space argument, the caller's own space is
    // used.
    Call(F_InstanceDeactivateAll, caller, {RValue::Bool(true)});
    EXPECT_FALSE(caller->IsDeactivated());
    EXPECT_TRUE(a2->IsDeactivated());
    EXPECT_TRUE(b1->IsDeactivated());
    EXPECT_TRUE(fresh->IsDeactivated());
    EXPECT_FALSE(ui->IsDeactivated());
    // The space as the extra argument.
    Call(F_InstanceDeactivateAll, caller, {RValue::Bool(true), Num(1)});
    EXPECT_TRUE(ui->IsDeactivated());
    // By object within the caller's space; by id in any space.
    Call(F_InstanceActivateObject, caller, {Num(m_a->m_index)});
    EXPECT_FALSE(a2->IsDeactivated());
    EXPECT_TRUE(ui->IsDeactivated());
    Call(F_InstanceActivateObject, caller, {Num(ui->i_id)});
    EXPECT_FALSE(ui->IsDeactivated());
    // Brings back what is still deactivated in the caller's space, here b1 and fresh.
    Call(F_InstanceActivateAll, caller, {});
    EXPECT_FALSE(b1->IsDeactivated());
    EXPECT_FALSE(fresh->IsDeactivated());
    // Nothing spares the caller in this call: it is an m_a instance in its own space, so it is
    // deactivated along with a2.
    Call(F_InstanceDeactivateObject, caller, {Num(m_a->m_index)});
    EXPECT_TRUE(caller->IsDeactivated());
    EXPECT_TRUE(a2->IsDeactivated());
    EXPECT_FALSE(ui->IsDeactivated());
    // Self can be activated by -1 even while it is deactivated itself.
    Call(F_InstanceActivateObject, caller, {Num(-1)});
    EXPECT_FALSE(caller->IsDeactivated());
    // By now a2 is the one instance still deactivated, so it shows whether -3 took effect.
    Call(F_InstanceActivateObject, caller, {Num(-3), Num(3)});
    EXPECT_FALSE(a2->IsDeactivated());
}

TEST_F(ActivationBuiltins, RegionsByBoxOrByPosition)
{
    CInstance* edge = Place(m_a, 20, 0);  // box 20..28
    // This object gets no sprite, so its instance has no shape of its own to test against a
    // region.
    CObject* bare = Object_Add("obj_bare");
    CInstance* point = Place(bare, 25, 5);
    for (CInstance* i : {edge, point})
        i->Deactivate();
    const RValue T = RValue::Bool(true), F = RValue::Bool(false);
    // Inside false leaves an instance that touches the edge.
    Call(F_InstanceActivateRegion, nullptr, {Num(0), Num(0), Num(20), Num(10), F});
    EXPECT_TRUE(edge->IsDeactivated());
    // The same region with the flag true: touching at x = 20 is enough.
    Call(F_InstanceActivateRegion, nullptr, {Num(0), Num(0), Num(20), Num(10), T});
    EXPECT_FALSE(edge->IsDeactivated());
    // Without sprite or mask the position decides here...
    point->Deactivate();
    // The box is set by hand to 0..1 while the position stays at (25, 5), so that a region can
    // hold one and not the other. The dirty flag is cleared below to keep this box from being
    // worked out anew.
    point->i_bbox[0] = point->i_bbox[1] = 0.0f;
    point->i_bbox[2] = point->i_bbox[3] = 1.0f;
    point->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_TRUE(point->IsDeactivated());
    // Spans x 30 to 40 and so misses both the position and the box.
    Call(F_InstanceActivateRegion, nullptr, {Num(30), Num(0), Num(10), Num(10), T});
    EXPECT_TRUE(point->IsDeactivated());
    // Spans x 20 to 30 and y 0 to 10, which holds the position (25, 5) but not the box at 0..1.
    // Activation can only come from the position.
    Call(F_InstanceActivateRegion, nullptr, {Num(20), Num(0), Num(10), Num(10), T});
    EXPECT_FALSE(point->IsDeactivated());
    // ...and the box in the deactivation.
    Call(F_InstanceDeactivateRegion, nullptr, {Num(0), Num(0), Num(2), Num(2), T, F});
    // The region 0..2 holds the box but not the position, so the box must have decided. The box of
    // edge, 20..28, lies outside it.
    EXPECT_TRUE(point->IsDeactivated());
    EXPECT_FALSE(edge->IsDeactivated());
    // Outside the region, the caller kept with notme.
    CInstance* caller = Place(m_b, 300, 300);
    // Both edge and the caller at (300, 300) lie outside 0..10, so only the last argument keeps
    // the caller active.
    Call(F_InstanceDeactivateRegion, caller, {Num(0), Num(0), Num(10), Num(10), F, T});
    EXPECT_TRUE(edge->IsDeactivated());
    EXPECT_FALSE(caller->IsDeactivated());
}

TEST_F(ActivationBuiltins, ThePerSpaceListIsReusedUntilSomethingChanges)
{
    CInstance* caller = Place(m_a, 0, 0);
    Place(m_a, 10, 0);
    const RValue F = RValue::Bool(false);
    // There is no self here to take a space from, so space 0 is passed explicitly.
    Call(F_InstanceDeactivateAll, nullptr, {F, Num(0)});
    EXPECT_TRUE(caller->IsDeactivated());
    Call(F_InstanceDeactivateAll, nullptr, {F, Num(0)});  // rebuilt: the first changed states
    const int32_t built = Activation_RebuildCount();
    Call(F_InstanceDeactivateAll, nullptr, {F, Num(0)});
    EXPECT_EQ(Activation_RebuildCount(), built);
    int32_t count = -1;
    Activation_LiveInSpace(0, &count);
    // Everything in space 0 is deactivated, and an empty list is reused like a filled one.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Activation_RebuildCount(), built);
    Activation_LiveInSpace(1, &count);  // another space
    // Asking for another space costs one rebuild.
    EXPECT_EQ(Activation_RebuildCount(), built + 1);

    // The rows depend on their order. Creation places the live instance that the destruction row
    // removes through -3. That row leaves the deactivated caller alone, so the activation row can
    // still wake it.
    struct Change {
        const char* name;
        std::function<void()> make;
    } changes[] = {
        {"creation", [this] { Place(m_b, 50, 50); }},
        {"destruction", [caller] { Instance_Destroy(caller, nullptr, -3, false, false); }},
        {"activation", [caller] { caller->Activate(); }},
        {"room change", [this] { Room_SetCurrent(&m_room, 0); }},
    };
    for (const Change& change : changes) {
        // The first query settles the list for space 0, since the previous query was for space 1
        // or a change came after it. The second must then reuse it.
        Activation_LiveInSpace(0, &count);
        const int32_t before = Activation_RebuildCount();
        Activation_LiveInSpace(0, &count);
        EXPECT_EQ(Activation_RebuildCount(), before) << change.name;
        change.make();
        Activation_LiveInSpace(0, &count);
        // Exactly one more rebuild shows that the change made the list stale and that the next
        // query rebuilt it once.
        EXPECT_EQ(Activation_RebuildCount(), before + 1) << change.name;
    }
}

}  // namespace
