// The step, alarm, timeline and joystick passes over a room with objects
// whose events are native routines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Files/Base/Base_CallLog.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Run/Run_Passes.h"
#include "Shim/User/Joystick.h"

namespace {

// Filled by the event routines in the order they run, so comparing it with a list checks both
// which events ran and their order.
std::vector<std::string> s_log;

struct PassesTest : testing::Test {
    // The event routines are plain function pointers and their lambdas cannot capture, so they
    // reach the running fixture through this.
    static PassesTest* s_fixture;

    void SetUp() override
    {
        s_fixture = this;
        s_log.clear();
        Object_FreeAll();
        // obj_a is added first and so has the lower index; several tests count on its instances
        // being visited before those of obj_b.
        m_a = Object_Add("obj_a");
        m_b = Object_Add("obj_b");
        Room_SetCurrent(&m_room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    }
    void TearDown() override
    {
        CallLog_Enable(false);
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        // Emptied so that the ids start at 100000 again and nothing is deleted twice when a test
        // runs SetUp and TearDown several times itself.
        m_instances.clear();
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        // The timeline events hold bare pointers into m_codes and m_entries, so the table is
        // cleared while the fixture still owns those.
        Timeline_ClearTable();
        m_events.Clear();
        ShimJoystick_UseFake(false);
        Joystick_Reset();
        Option_SetNoDirectInput(false);
        s_fixture = nullptr;
    }

    void Add(CObject* object, int32_t type, int32_t subtype, NativeEventStore::Routine routine)
    {
        m_events.Add(object, type, subtype, routine, object->m_index, "qfl_Object_passes_Event");
    }
    // The id is 100000 plus the position in m_instances, whatever the object. ApplyChange turns
    // ids back into positions that way, so instances must not be made by other means in a test
    // that uses it.
    CInstance* Make(CObject* object)
    {
        auto* instance = new CInstance(0.0f, 0.0f, 100000 + static_cast<int32_t>(m_instances.size()),
                                       object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    // A timeline whose moments at the times log "m<time>".
    int32_t MakeTimeline(std::initializer_list<int32_t> times)
    {
        auto* timeline = new CTimeLine();
        for (int32_t time : times) {
            auto* event = new CEvent();
            // The event and the code keep only bare pointers. The fixture owns both objects
            // through unique_ptr, so their addresses hold while the vectors grow.
            m_codes.push_back(std::make_unique<CCode>(0, 0));
            m_entries.push_back(std::make_unique<CompiledFunctionEntry>());
            m_entries.back()->name = "qfl_Timeline_moment";
            // Only 0, 5 and 10 have a routine of their own; any other time would log "m10".
            m_entries.back()->function = reinterpret_cast<void (*)()>(time == 0 ? &Moment<0>
                                                                      : time == 5 ? &Moment<5>
                                                                                  : &Moment<10>);
            m_codes.back()->compiled = m_entries.back().get();
            event->code = m_codes.back().get();
            timeline->AppendMoment(time, event);
        }
        return Timeline_Insert(timeline, nullptr);
    }
    // The time is a template argument because the routine is handed only instances and could not
    // tell which moment it runs for.
    template <int Time>
    static void Moment(CInstance*, CInstance*)
    {
        s_log.push_back("m" + std::to_string(Time));
    }

    CRoom m_room;
    CObject* m_a = nullptr;
    CObject* m_b = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
    std::vector<std::unique_ptr<CCode>> m_codes;
    std::vector<std::unique_ptr<CompiledFunctionEntry>> m_entries;
};
PassesTest* PassesTest::s_fixture = nullptr;

// Joins the text and the id with nothing between, so "step a" on the first instance logs "step
// a100000".
void LogSelf(const char* what, CInstance* self) { s_log.push_back(std::string(what) + std::to_string(self->i_id)); }

TEST_F(PassesTest, InstanceMadeInAStepWaitsForTheNextPassButGetsEndStep)
{
    Add(m_a, EVENT_STEP, 0, [](CInstance* self, CInstance*) {
        LogSelf("step a", self);
        // The size is 1 only for the first entry after the log was emptied. That happens in both
        // step passes, so the second one makes another obj_b, 100002, which is missing from the
        // expected log because it too has to wait.
        if (s_log.size() == 1)
            s_fixture->Make(s_fixture->m_b);
    });
    Add(m_b, EVENT_STEP, 0, [](CInstance* self, CInstance*) { LogSelf("step b", self); });
    Add(m_b, EVENT_STEP, 2, [](CInstance* self, CInstance*) { LogSelf("end b", self); });
    ObjectLists_Build();
    Make(m_a);
    Event_StepPass(0);
    // Every pass looks at the instances afresh, so the obj_b made during subtype 0 is already
    // there for subtype 2.
    Event_StepPass(2);
    EXPECT_EQ(s_log, (std::vector<std::string>{"step a100000", "end b100001"}));
    s_log.clear();
    Event_StepPass(0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"step a100000", "step b100001"}));
}

TEST_F(PassesTest, StepWalksObjectsInIndexOrderAndSkipsTheUnpresent)
{
    Add(m_a, EVENT_STEP, 1, [](CInstance* self, CInstance*) { LogSelf("a", self); });
    Add(m_b, EVENT_STEP, 1, [](CInstance* self, CInstance*) { LogSelf("b", self); });
    ObjectLists_Build();
    // obj_b's instance is made first and has the lower id, yet obj_a's must be logged first: the
    // object index decides, not the age.
    Make(m_b);
    Make(m_a);
    // These three get ids 100002 to 100004 and differ from the visited ones only in one flag each,
    // so every flag is enough by itself to be skipped.
    Make(m_a)->m_Instflags |= INSTANCE_FLAG_DESTROYED;
    Make(m_a)->m_Instflags |= INSTANCE_FLAG_TIMED_DESTROY;
    Make(m_b)->m_Instflags |= INSTANCE_FLAG_DEACTIVATED;
    Event_StepPass(1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"a100001", "b100000"}));
}

TEST_F(PassesTest, AlarmsCountDownAndFireAtZero)
{
    Add(m_a, EVENT_ALARM, 0, [](CInstance* self, CInstance*) { LogSelf("alarm0 ", self); });
    Add(m_a, EVENT_ALARM, 11, [](CInstance* self, CInstance*) {
        LogSelf("alarm11 ", self);
        self->timer[11] = 2;  // rearmed from its own event
    });
    ObjectLists_Build();
    CInstance* one = Make(m_a);
    CInstance* zero = Make(m_a);
    CInstance* off = Make(m_a);
    one->timer[0] = 1;
    one->timer[11] = 2;
    zero->timer[0] = 0;
    off->timer[0] = -1;
    // In this pass timer 0 of the first instance goes from 1 to 0 and fires, while its timer 11
    // goes from 2 to 1. A timer already at 0 drops to -1 silently, and one at -1 stays there.
    Event_AlarmPass();
    EXPECT_EQ(s_log, (std::vector<std::string>{"alarm0 100000"}));
    EXPECT_EQ(one->timer[0], 0);
    EXPECT_EQ(zero->timer[0], -1);
    EXPECT_EQ(off->timer[0], -1);
    s_log.clear();
    // Timer 11 reaches 0 in the first of these passes and is set to 2 again by its event, is 1
    // after the second, and fires again in the third: two events in three passes.
    Event_AlarmPass();
    Event_AlarmPass();
    Event_AlarmPass();
    EXPECT_EQ(s_log, (std::vector<std::string>{"alarm11 100000", "alarm11 100000"}));
    EXPECT_EQ(one->timer[0], -1);  // from 0 on to -1 without a second event
}

TEST_F(PassesTest, AlarmSetByAnAlarmEventCountsInTheSamePass)
{
    // The walk passes over instances with no alarm running; one set by an
    // event earlier in the pass is still counted down in it, as are those
    // of an object with no running alarm when the pass began.
    static CInstance* s_target;
    Add(m_a, EVENT_ALARM, 0, [](CInstance* self, CInstance*) {
        LogSelf("alarm0 ", self);
        // The target is behind the walk's place in both respects, with a higher object index and a
        // higher alarm number, so the pass still reaches it and counts 1 down to 0.
        s_target->timer[3] = 1;
    });
    Add(m_b, EVENT_ALARM, 3, [](CInstance* self, CInstance*) { LogSelf("alarm3 ", self); });
    ObjectLists_Build();
    CInstance* first = Make(m_a);
    s_target = Make(m_b);
    first->timer[0] = 1;
    Event_AlarmPass();
    EXPECT_EQ(s_log, (std::vector<std::string>{"alarm0 100000", "alarm3 100001"}));
    EXPECT_EQ(s_target->timer[3], 0);
}

// What the step and alarm passes reach when an event takes instances off
// the own list being walked or puts them on it: the order of the list walk,
// where the instance taken next is visited even when it left (and is then
// the last), and the array the passes walk agrees with the list after.
struct OwnListChange {
    const char* name;
    int32_t count;    // instances of obj_a, logged by their position
    int32_t trigger;  // whose event changes the list
    std::vector<int32_t> removed;   // taken off, in this order
    std::vector<int32_t> readded;   // then put back at the end
    bool moveInB = false;           // the obj_b instance moves onto obj_a
    std::vector<int32_t> expected;  // obj_a's walk; -1: the obj_b instance
};

// The case being run; the event routines read it, so it has to be set before the pass starts.
const OwnListChange* s_change = nullptr;
std::vector<int32_t> s_visits;

// Runs as the event of both objects. It logs the visit first, so the trigger itself is recorded
// even when it then leaves the list.
void ApplyChange(PassesTest* fixture, CInstance* self)
{
    const int32_t position = self->i_id - 100000;
    // An instance moved onto obj_a's list keeps obj_b's i_objectindex, which is how it can still
    // be told apart and logged as -1.
    s_visits.push_back(self->i_objectindex == fixture->m_b->m_index ? -1 : position);
    if (position != s_change->trigger || self->i_objectindex != fixture->m_a->m_index)
        return;
    for (int32_t k : s_change->removed)
        fixture->m_a->RemoveInstance(fixture->m_instances[static_cast<size_t>(k)]);
    for (int32_t k : s_change->readded)
        fixture->m_a->AddInstance(fixture->m_instances[static_cast<size_t>(k)]);
    // The test makes the obj_b instance last, which is why it is the one at the back.
    if (s_change->moveInB)
        fixture->m_a->AddInstance(fixture->m_instances.back());
}

// Reads the own list once by following its links and once by slot number. Slots can be empty after
// removals, so those are passed over; what remains must be the same instances in the same order,
// each knowing its own slot, and as many as the count says.
void ExpectArrayMatchesList(const CObject* object, const char* name)
{
    std::vector<CInstance*> list, slots;
    for (CInstance* i = object->FirstInstance(); i; i = object->NextInstance(i))
        list.push_back(i);
    for (int32_t k = 0; k < object->OwnSlotCount(); ++k)
        if (CInstance* i = object->OwnSlot(k)) {
            EXPECT_EQ(object->OwnSlotOf(i), k) << name;
            slots.push_back(i);
        }
    EXPECT_EQ(list, slots) << name;
    EXPECT_EQ(object->m_instanceCount, static_cast<int32_t>(list.size())) << name;
}

TEST_F(PassesTest, StepAndAlarmWalksFollowTheOwnListAsItChanges)
{
    std::vector<int32_t> after3;
    for (int32_t k = 14; k < 20; ++k)
        after3.push_back(k);
    // Instance 3 takes off 0 to 2, already visited, and 5 to 13, still to come. Instance 4 stays
    // and is next, so the walk must go on from 4 to 14 whether or not the array was packed
    // together meanwhile.
    std::vector<int32_t> compactFrom3 = {0, 1, 2, 3, 4};
    compactFrom3.insert(compactFrom3.end(), after3.begin(), after3.end());
    // In the cases using these, instance 12 takes off 0 to 11, which have all had their turn. The
    // walk still has to reach 13 to 19, so the full sequence 0 to 19 is expected.
    std::vector<int32_t> first12, all20, all20ThenB;
    for (int32_t k = 0; k < 20; ++k) {
        if (k < 12)
            first12.push_back(k);
        all20.push_back(k);
    }
    all20ThenB = all20;
    all20ThenB.push_back(-1);
    // The next instance is chosen before the event runs. If 0 removes 1, then 1 is still visited
    // but has no successor, so 2 and 3 are missed. If the last one adds an instance, the choice
    // was already none and the newcomer is not visited; added by 0 of three, it is found at the
    // end.
    const OwnListChange cases[] = {
        {"a later one leaves", 4, 0, {2}, {}, false, {0, 1, 3}},
        {"the next one leaves", 4, 0, {1}, {}, false, {0, 1}},
        {"the next one moves to the end", 4, 0, {1}, {1}, false, {0, 1}},
        {"an earlier one leaves", 4, 1, {0}, {}, false, {0, 1, 2, 3}},
        {"the last one leaves itself", 4, 3, {3}, {}, false, {0, 1, 2, 3}},
        {"one joins at the end", 3, 0, {}, {}, true, {0, 1, 2, -1}},
        {"one joins after the last", 3, 2, {}, {}, true, {0, 1, 2}},
        // Enough leave for the array to close its holes under the walk.
        {"many leave", 20, 3, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}, false, compactFrom3},
        // Only leading holes: the rest slide down keeping their numbers.
        {"the oldest leave", 20, 12, first12, {}, false, all20},
        {"the oldest leave and one joins", 20, 12, first12, {}, true, all20ThenB},
    };
    for (int32_t type : {EVENT_STEP, EVENT_ALARM}) {
        for (const OwnListChange& c : cases) {
            // Every case builds and tears down the fixture by hand, so that it begins with fresh
            // lists and ids.
            SetUp();
            s_change = &c;
            s_visits.clear();
            Add(m_a, type, 0, [](CInstance* self, CInstance*) { ApplyChange(s_fixture, self); });
            Add(m_b, type, 0, [](CInstance* self, CInstance*) { ApplyChange(s_fixture, self); });
            ObjectLists_Build();
            // An alarm of 1 fires in the very first pass, so the step and the alarm walks can
            // share one expected order.
            for (int32_t k = 0; k < c.count; ++k)
                Make(m_a)->timer[0] = 1;
            Make(m_b)->timer[0] = 1;
            if (type == EVENT_STEP)
                Event_StepPass(0);
            else
                Event_AlarmPass();
            const std::string name = std::string(c.name) + (type == EVENT_STEP ? " (step)" : " (alarm)");
            // obj_b's own walk comes after, and finds its instance unless
            // it moved.
            std::vector<int32_t> expected = c.expected;
            // After a move, obj_b's list is empty and its walk adds nothing, even in the case
            // where obj_a's walk did not reach the instance either.
            if (!c.moveInB)
                expected.push_back(-1);
            EXPECT_EQ(s_visits, expected) << name;
            ExpectArrayMatchesList(m_a, name.c_str());
            ExpectArrayMatchesList(m_b, name.c_str());
            TearDown();
        }
    }
    // The framework still calls TearDown once more after the body, so the fixture is set up again
    // for it.
    SetUp();
}

TEST_F(PassesTest, OwnSlotNumbersStartAgainFarFromZero)
{
    // The numbers an instance keeps are its slot plus a base that grows as
    // the oldest leave; near the top of the range it starts again at 0.
    m_a->m_ownBase = INT32_MAX / 2 - 4;
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < 40; ++k)
        made.push_back(Make(m_a));
    // Only four numbers are left below the limit, so the base cannot simply advance past the 30
    // oldest that leave.
    for (int32_t k = 0; k < 30; ++k)
        m_a->RemoveInstance(made[size_t(k)]);
    EXPECT_GE(m_a->m_ownBase, 0);
    EXPECT_LT(m_a->m_ownBase, INT32_MAX / 2);
    // Ten are left and 40 join, so the check below covers instances from before and after the new
    // start on one list.
    for (int32_t k = 0; k < 40; ++k)
        made.push_back(Make(m_a));
    ExpectArrayMatchesList(m_a, "after the base started again");
    // This includes the 30 that left already; removing one that is not on the list must change
    // nothing.
    for (CInstance* i : made)
        m_a->RemoveInstance(i);
    EXPECT_EQ(m_a->OwnSlotCount(), 0);
    // An emptied list gives up its numbering altogether and starts at 0 again.
    EXPECT_EQ(m_a->m_ownBase, 0);
}

TEST_F(PassesTest, TimelineMomentsByPositionAndSpeed)
{
    struct Case {
        const char* name;
        float position;
        float speed;
        // Matters when the speed is 0: the pass then runs the moments from here up to the
        // position.
        float previous;
        bool loops;
        std::vector<std::vector<std::string>> runs;  // per pass
        float finalPosition;
    };
    // Forward, a pass covers the position up to but not including position plus speed: from 0 at
    // speed 5 it runs moment 0 and stops at 5. After moment 10 a looping timeline begins again at
    // 0, while one that does not loop goes on to 15 and 20. Backward, 10 runs moment 10 and goes
    // to 5; at 0 it returns to 10 without running moment 0. Standing still but moved from 0 to 7
    // runs 0 and 5 once.
    const Case cases[] = {
        {"forward", 0, 5, 0, true, {{"m0"}, {"m5"}, {"m10"}, {"m0"}}, 5},
        {"forward, no loop", 10, 5, 0, false, {{"m10"}, {}}, 20},
        {"backward from 10", 10, -5, 10, true, {{"m10"}, {"m5"}, {}, {"m10"}}, 5},
        {"backward from 0", 0, -5, 0, true, {{}}, 10},
        {"still, moved to 7", 7, 0, 0, false, {{"m0", "m5"}, {}}, 7},
    };
    const int32_t index = MakeTimeline({0, 5, 10});
    CInstance* instance = Make(m_a);
    for (const Case& c : cases) {
        // The timeline fields live in the path state, which is created here on demand; the check
        // after the passes reads pPath directly and needs it to exist.
        InstancePathState* state = instance->EnsurePathState();
        state->i_timelineindex = index;
        state->i_timelineposition = c.position;
        state->i_timelineprevposition = c.previous;
        state->i_timelinespeed = c.speed;
        // The running flag is changed through this function here and below, whereas the loop flag
        // is written directly.
        Instance_SetFlagWord(instance, instance->m_Instflags | INSTANCE_FLAG_TIMELINE_RUNNING);
        if (c.loops)
            instance->m_Instflags |= INSTANCE_FLAG_TIMELINE_LOOPS;
        else
            instance->m_Instflags &= ~INSTANCE_FLAG_TIMELINE_LOOPS;
        for (size_t pass = 0; pass < c.runs.size(); ++pass) {
            s_log.clear();
            Event_TimelinePass();
            EXPECT_EQ(s_log, c.runs[pass]) << c.name << ", pass " << pass;
        }
        EXPECT_EQ(instance->pPath->i_timelineposition, c.finalPosition) << c.name;
    }
    // Not running: nothing, the position stands.
    Instance_SetFlagWord(instance, instance->m_Instflags & ~INSTANCE_FLAG_TIMELINE_RUNNING);
    s_log.clear();
    Event_TimelinePass();
    EXPECT_TRUE(s_log.empty());
    // 7 is where the last case left the instance, so adding or reordering cases changes this
    // number.
    EXPECT_EQ(instance->pPath->i_timelineposition, 7.0f);
}

// Does nothing, because the test reads the call log; the event only has to exist for the joystick
// to be queried.
void JoystickEvent(CInstance*, CInstance*) {}

// Keeps the logged calls that begin with the function's name and cuts the name off, so
// "Joystick_PerformButtonEvents(16)" becomes "(16)". The sizeof counts the closing zero, hence the
// -1.
std::vector<std::string> JoystickLog()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < CallLog_Count(); ++i) {
        const std::string name = CallLog_Get(i);
        if (name.rfind("Joystick_PerformButtonEvents", 0) == 0)
            out.push_back(name.substr(sizeof("Joystick_PerformButtonEvents") - 1));
    }
    return out;
}

TEST_F(PassesTest, JoystickRaisesDirectionsAndEachButtonItsOwnSubtype)
{
    ShimJoystick_UseFake(true);
    ShimJoystick_ResetCount();
    ShimJoystick_SetFake(0, {true, 10000, 32767, 0});
    ObjectLists_Build();
    CallLog_Enable(true);
    Event_JoystickPass();
    Joystick_PollLegacy();
    EXPECT_EQ(ShimJoystick_QueryCount(), 0) << "no object has a joystick event";
    EXPECT_TRUE(JoystickLog().empty());

    Joystick_Reset();
    // One joystick event on any object is enough: the cases below expect other subtypes to be
    // raised although none has a handler.
    Add(m_b, EVENT_MOUSE, 16, JoystickEvent);
    ObjectLists_Build();
    // The handler now exists, so only the option can be what keeps the joystick from being
    // queried.
    Option_SetNoDirectInput(true);
    Event_JoystickPass();
    EXPECT_EQ(ShimJoystick_QueryCount(), 0) << "-nodirectinput";
    Option_SetNoDirectInput(false);

    struct Case {
        ShimJoystickState one, two;
        std::vector<std::string> raised;
    };
    // The first stick raises 16 and 17 for low and high x, 18 and 19 for low and high y, and 21
    // plus the bit number for buttons: 0x5 has bits 0 and 2, giving 21 and 23, and 0x80 gives 28.
    // The second stick's numbers are 15 higher, so x 0 gives 31, y 65535 gives 34 and bit 1 gives
    // 37. An axis at 32767 is centred and raises nothing.
    const Case cases[] = {
        {{true, 10000, 32767, 0}, {}, {"(16)"}},
        {{true, 50000, 19999, 0}, {}, {"(17)", "(18)"}},
        {{true, 32767, 44001, 0x5}, {}, {"(19)", "(21)", "(23)"}},
        {{true, 32767, 32767, 0x80}, {true, 0, 65535, 0x2}, {"(28)", "(31)", "(34)", "(37)"}},
        {{}, {true, 32767, 32767, 0x100}, {}},  // a ninth button raises nothing
    };
    for (const Case& c : cases) {
        ShimJoystick_SetFake(0, c.one);
        ShimJoystick_SetFake(1, c.two);
        Joystick_RequestPoll();
        // The log keeps growing otherwise, and each case compares only its own calls.
        CallLog_Clear();
        Event_JoystickPass();
        EXPECT_EQ(JoystickLog(), c.raised);
    }
    // Gone since the last poll: the query fails and nothing is raised.
    ShimJoystick_SetFake(0, {true, 10000, 32767, 0});
    ShimJoystick_SetFake(1, {});
    Joystick_PollLegacy();
    // Bit 0 stands for the first joystick, so 1 means that it alone was found.
    EXPECT_EQ(Joystick_PresenceBits(), 1u);
    // Unplugged after the poll, so the presence bits still name it when the pass begins and only
    // the failing query can stop the events.
    ShimJoystick_SetFake(0, {});
    CallLog_Clear();
    Event_JoystickPass();
    EXPECT_TRUE(JoystickLog().empty());
}

}  // namespace
