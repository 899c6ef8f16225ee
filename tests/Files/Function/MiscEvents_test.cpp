// Alarm and event built-ins: alarm indexes, non-instance selves, inherited,
// user, performed and async events.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/IO/IO_Http.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Async.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "StateReset.h"

namespace {

// Filled by Record in the order the handlers run, so comparing the whole list also checks order
// and count.
std::vector<std::string> s_runs;  // "<object>:<type>/<subtype>"
std::vector<std::string> s_reports;

// An async payload's "n", as "#n".
std::string PayloadN()
{
    // The map has to be read inside the handler: the async test finds it gone once the pass is
    // over. Without a map the text is empty, so the run still gets recorded.
    CDS_Map* map = GetDsMap(g_AsyncLoadIndex);
    if (!map)
        return "";
    RValue key;
    Value_InitString(&key, "n");
    MapEntry* entry = map->Find(key);
    Value_Release(&key);
    // The cast turns 1.0 into "#1"; a double would print as "1.000000".
    return entry ? "#" + std::to_string(static_cast<int>(entry->value.real)) : "";
}

// Ignores both instances and takes the object from the event context. That is how an inherited run
// shows up as obj_parent although the instance belongs to obj_child.
void Record(CInstance*, CInstance*)
{
    const ErrorEventContext& c = g_ErrorEventContext;
    s_runs.push_back(std::string(Object_GetName(c.objectIndex)) + ":" + std::to_string(c.eventType) + "/" +
                     std::to_string(c.eventNumber) + (c.eventNumber == 63 ? PayloadN() : ""));
}

// The child's handler records itself, then hands on to its parent.
void RecordThenInherit(CInstance* self, CInstance* other)
{
    // Recorded before the inherited call, which gives child then parent in s_runs. event_inherited
    // gets no arguments and works from the current event.
    Record(self, other);
    RValue result;
    F_event_inherited(result, self, other, 0, nullptr);
}

// Calls a built-in's routine directly, with self as other too. The result starts as unset, so a
// routine that returns without writing one can be told from one that sets undefined.
RValue Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), CInstance* self,
            std::vector<RValue> args)
{
    RValue result;
    result.kind = VALUE_UNSET;
    routine(result, self, self, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
    return result;
}

RValue MakeText(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

class MiscEvents : public ::testing::Test {
protected:
    // The error hook goes in before any object call, and its predecessor is kept for TearDown. Old
    // objects are freed before the three new ones are added, and only obj_child gets a parent.
    void SetUp() override
    {
        s_runs.clear();
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        m_parent = Object_Add("obj_parent");
        m_child = Object_Add("obj_child");
        m_orphan = Object_Add("obj_orphan");
        m_child->m_parentindex = m_parent->m_index;
        TestState_ResetAll();
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        HTTP_FreeAll();
        // Each instance leaves the room before it is deleted, so the room does not hold a pointer
        // to freed memory.
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        // m_room is a member of the fixture, so it must not stay current after the test ends.
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        m_store.Clear();
        Error_SetHook(m_hook);
    }
    CInstance* Make(CObject* object)
    {
        // Ids run from 100000 by the number made so far and stay unique within a test, because
        // m_instances only grows.
        auto* instance =
            new CInstance(0, 0, 100000 + static_cast<int32_t>(m_instances.size()), object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    void Add(CObject* object, int32_t type, int32_t subtype, NativeEventStore::Routine routine)
    {
        m_store.Add(object, type, subtype, routine, object->m_index, "qfl_Object_misc_Event");
    }

    CRoom m_room;
    CObject* m_parent = nullptr;
    CObject* m_child = nullptr;
    CObject* m_orphan = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_store;
    ErrorHook m_hook = nullptr;
};

TEST_F(MiscEvents, AlarmsOutsideZeroToElevenReadMinusOneAndWriteNothing)
{
    CInstance* self = Make(m_orphan);
    Call(F_alarm_set, self, {RValue::Real(3), RValue::Real(7)});
    Call(F_alarm_set, self, {RValue::Real(12), RValue::Real(5)});
    Call(F_alarm_set, self, {RValue::Real(-1), RValue::Real(5)});
    EXPECT_EQ(Call(F_alarm_get, self, {RValue::Real(3)}).real, 7.0);
    EXPECT_EQ(Call(F_alarm_get, self, {RValue::Real(12)}).real, -1.0);
    EXPECT_EQ(Call(F_alarm_get, self, {RValue::Real(-1)}).real, -1.0);
    // Only alarm 3 was set. The writes to 12 and -1, just outside the range on both sides, must
    // leave the others at -1.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(self->GetAlarm(i), i == 3 ? 7 : -1) << i;
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(MiscEvents, AlarmsFromAStructSelfReportAndStop)
{
    RValue holder;
    ZRObjectBase* structure = Value_MakeStruct(&holder);
    // The struct is passed where an instance is expected, so the built-ins have to find out its
    // real type before touching any instance field.
    auto* self = reinterpret_cast<CInstance*>(structure);
    const RValue got = Call(F_alarm_get, self, {RValue::Real(0)});
    EXPECT_EQ(got.kind, static_cast<uint32_t>(VALUE_UNSET)) << "the result is left alone";
    Call(F_alarm_set, self, {RValue::Real(0), RValue::Real(1)});
    EXPECT_EQ(s_reports, (std::vector<std::string>{"alarm_get() can only be called from an instance\n",
                                                   "alarm_set() can only be called from an instance\n"}));
    holder.FreeValue();
}

TEST_F(MiscEvents, InheritedRunsTheParentsHandlerOfTheSameEvent)
{
    Add(m_parent, EVENT_STEP, 0, Record);
    Add(m_child, EVENT_STEP, 0, RecordThenInherit);
    Add(m_orphan, EVENT_STEP, 0, RecordThenInherit);
    CInstance* child = Make(m_child);
    CInstance* orphan = Make(m_orphan);
    EXPECT_TRUE(PerformEvent_Guarded(child, child, EVENT_STEP, 0));
    EXPECT_EQ(s_runs, (std::vector<std::string>{"obj_child:3/0", "obj_parent:3/0"}));
    s_runs.clear();
    EXPECT_TRUE(PerformEvent_Guarded(orphan, orphan, EVENT_STEP, 0));
    EXPECT_EQ(s_runs, (std::vector<std::string>{"obj_orphan:3/0"})) << "no parent: nothing more runs";
    EXPECT_TRUE(s_reports.empty());

    // Outside a handler the event object can be set by hand; 999 belongs to none of the three
    // objects, and event_inherited then reports an error.
    Error_SetEventObject(999);
    Call(F_event_inherited, child, {});
    EXPECT_EQ(s_reports, (std::vector<std::string>{"Attempt to dispatch event on non-instance object"}));
}

TEST_F(MiscEvents, UserPerformedAndObjectEvents)
{
    Add(m_orphan, EVENT_OTHER, 13, Record);
    Add(m_orphan, EVENT_ALARM, 2, Record);
    Add(m_parent, EVENT_DRAW, 0, Record);
    CInstance* self = Make(m_orphan);
    // User event n is subtype 10 + n of EVENT_OTHER, so 3 runs the handler added for 13.
    EXPECT_EQ(Call(F_event_user, self, {RValue::Real(3)}).kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    const RValue performed = Call(F_event_perform, self, {RValue::Real(EVENT_ALARM), RValue::Real(2)});
    EXPECT_EQ(performed.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(performed.real, 1.0);
    // Runs the handler of an object self is not derived from: self is an obj_orphan and the run is
    // recorded as obj_parent.
    const RValue ofObject =
        Call(F_event_perform_object, self, {RValue::Real(m_parent->m_index), RValue::Real(EVENT_DRAW), RValue::Real(0)});
    EXPECT_EQ(ofObject.real, 1.0);
    EXPECT_EQ(s_runs, (std::vector<std::string>{"obj_orphan:7/13", "obj_orphan:2/2", "obj_parent:8/0"}));

    // Refused without a room: false, nothing runs.
    Room_SetCurrent(nullptr, -1);
    s_runs.clear();
    EXPECT_EQ(Call(F_event_perform, self, {RValue::Real(EVENT_ALARM), RValue::Real(2)}).real, 0.0);
    EXPECT_TRUE(s_runs.empty());
}

TEST_F(MiscEvents, AsyncEventsArriveInOrderInTheNextPass)
{
    Add(m_orphan, EVENT_OTHER, 63, Record);
    CInstance* self = Make(m_orphan);
    ObjectLists_Build();
    const int32_t first = CreateDsMap(1, "n", 1.0, (const char*)nullptr);
    const int32_t second = CreateDsMap(1, "n", 2.0, (const char*)nullptr);
    // Each call queues one request that refers to its map by id. The maps must stay alive until
    // Event_HttpPass runs the handlers, and are gone after it.
    Call(F_event_perform_async, self, {RValue::Real(63), RValue::Real(first)});
    Call(F_event_perform_async, self, {RValue::Real(63), RValue::Real(second)});
    EXPECT_TRUE(s_runs.empty()) << "queued, not run";
    EXPECT_EQ(HTTP_RequestCount(), 2);
    Event_HttpPass();
    EXPECT_EQ(s_runs, (std::vector<std::string>{"obj_orphan:7/63#1", "obj_orphan:7/63#2"}));
    EXPECT_EQ(GetDsMap(first), nullptr);
    EXPECT_EQ(GetDsMap(second), nullptr);
}

TEST_F(MiscEvents, DumpInstancesAndTheInstanceCountWalkTheCurrentRoom)
{
    Make(m_orphan);
    CInstance* nameless = Make(m_child);
    // 4242 matches no object, so this instance prints as "of unknown type " with nothing after the
    // final space.
    nameless->i_objectindex = 4242;
    static std::string text;
    text.clear();
    Console_SetSink([](unsigned char flag, const char* t) {
        if (flag == 1)
            text += t;
    });
    RValue listing = Call(F_debug_event, nullptr, {MakeText("DumpInstances")});
    // Two arguments keep ResourceCounts quiet, so the text holds only the instance listing.
    RValue counts = Call(F_debug_event, nullptr, {MakeText("ResourceCounts"), RValue::Bool(true)});
    Console_SetSink(nullptr);
    EXPECT_EQ(text, "Instance 0 of type obj_orphan\nInstance 1 of unknown type \n");
    RValue* instances = counts.obj->FindSlotByName("instanceCount");
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(instances->real, 2.0);
    listing.FreeValue();
    counts.FreeValue();
}

}  // namespace
