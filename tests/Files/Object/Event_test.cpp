// Event dispatch: admission during a room change, clean-up, the nesting
// limit, missing events, the event context and the dispatch forms.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventRun.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What an event routine saw while it was running. It is copied at that moment because the
// dispatcher puts the context, depth and argument flag back when the routine ends, so they can't
// be read afterwards.
struct Run {
    CInstance* self;
    CInstance* other;
    int32_t type, subtype, object, depth;
    bool argumentRelative;
};

// Both logs are static because event routines are plain function pointers and the error hook is a
// lambda without captures, so neither can reach the fixture. SetUp empties them.
std::vector<Run> s_runs;
std::vector<std::string> s_reports;

void RecordEvent(CInstance* self, CInstance* other)
{
    const ErrorEventContext& c = g_ErrorEventContext;
    s_runs.push_back({self, other, c.eventType, c.eventNumber, c.objectIndex, g_EventDepth, g_ArgumentRelative});
}

// Dispatches its own event again from inside the run, without end.
void RecurseEvent(CInstance* self, CInstance* other)
{
    RecordEvent(self, other);
    // True is expected at each level, including the last, where the nested call is refused for
    // depth. A refusal for depth therefore can't be told from a run by the answer, only by the
    // report.
    EXPECT_TRUE(PerformEvent(self, other, self->i_objectindex, EVENT_STEP, 0, false));
}

// A script error thrown through the native stack.
void ThrowingEvent(CInstance* self, CInstance* other)
{
    // Recorded before the throw, so the test can still see that the routine was entered and at
    // which depth.
    RecordEvent(self, other);
    RValue value;
    value.FromReal(1.0);
    throw ZRQFLException(value);
}

// Gives each test a current room, two objects and a known dispatch state, with error reports
// caught in s_reports. Events belong to m_store and instances to m_instances; the objects and the
// room only refer to them, which fixes the order of steps in TearDown.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_runs.clear();
        s_reports.clear();
        // The hook that was in place is kept so that TearDown can put it back.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Object_FreeAll();
        m_object = Object_Add("obj_test");
        m_parent = Object_Add("obj_parent");
        Room_SetCurrent(&m_room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Error_SetPending(false);
        Code_SetErrorEventContext(ErrorEventContext{});
    }
    void TearDown() override
    {
        // Each instance leaves the room before it is deleted, so the room's list holds no dangling
        // pointer.
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        // The room is a member of the fixture and dies with it, so it must stop being the current
        // room first.
        Room_SetCurrent(nullptr, -1);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Error_SetPending(false);
        // The objects go before the store is cleared, because their event tables point at the
        // events the store owns.
        Object_FreeAll();
        m_store.Clear();
        Error_SetHook(m_hook);
    }

    // An event of m_object (owned by owner) whose code calls function.
    CEvent* AddEvent(int32_t type, int32_t subtype, void (*function)(CInstance*, CInstance*), int32_t owner = -2)
    {
        // -2 stands for m_object's own index. A default argument can't name a non-static member,
        // so the value is replaced here.
        return m_store.Add(m_object, type, subtype, function, owner == -2 ? m_object->m_index : owner,
                           "qfl_Object_obj_test_Event");
    }

    CInstance* MakeInstance(uint32_t flags)
    {
        // The id is taken before the instance is added to the list, so the ids within a test run
        // 100000, 100001 and so on without repeats.
        CInstance* instance = new CInstance(0.0f, 0.0f, 100000 + static_cast<int32_t>(m_instances.size()),
                                            m_object->m_index, false);
        // Assigned whole, so the instance has exactly the flags of the case and none that the
        // constructor may have set.
        instance->m_Instflags = flags;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    CObject* m_parent = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_store;
    ErrorHook m_hook = nullptr;
};

constexpr uint32_t P = INSTANCE_FLAG_PERSISTENT;
constexpr uint32_t A = INSTANCE_FLAG_ACTIVE;
// The cases below expect this flag to let even step and draw events through a pending room change,
// which the persistent flag alone does not.
constexpr uint32_t KEPT = INSTANCE_FLAG_COLLISION_SPACE_1;

// With a change pending, force or the KEPT flag admits a step event. A persistent instance gets
// create, destroy, alarm, other and pre-create but not step or draw. A plain instance is refused
// create unless the room itself is persistent.
TEST_F(EventTest, AdmissionWhileARoomChangeIsPending)
{
    struct Case {
        const char* name;
        int32_t pending;
        bool persistentRoom;
        uint32_t flags;
        int32_t type;
        bool force;
        bool runs;
    };
    const Case cases[] = {
        {"no change: step", ROOM_CHANGE_NONE, false, 0, EVENT_STEP, false, true},
        {"persistent: create", 3, false, P, EVENT_CREATE, false, true},
        {"persistent: destroy", 3, false, P, EVENT_DESTROY, false, true},
        {"persistent: alarm", ROOM_CHANGE_END_GAME, false, P, EVENT_ALARM, false, true},
        {"persistent: other", 3, false, P, EVENT_OTHER, false, true},
        {"persistent: pre-create", 3, false, P, EVENT_PRECREATE, false, true},
        {"persistent: step", 3, false, P, EVENT_STEP, false, false},
        {"persistent: draw", 3, false, P, EVENT_DRAW, false, false},
        {"plain: create", 3, false, 0, EVENT_CREATE, false, false},
        {"plain: destroy", ROOM_CHANGE_RESTART, false, 0, EVENT_DESTROY, false, false},
        {"plain in persistent room: create", 3, true, 0, EVENT_CREATE, false, true},
        {"plain in persistent room: step", 3, true, 0, EVENT_STEP, false, false},
        {"kept across changes: step", 3, false, KEPT, EVENT_STEP, false, true},
        {"kept across changes: draw", 3, false, KEPT, EVENT_DRAW, false, true},
        {"forced: step", 3, false, 0, EVENT_STEP, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds everything for each row, so events and instances of one case can't reach the
        // next. The framework has already called SetUp once and calls TearDown once at the end, so
        // starting with TearDown keeps the calls paired.
        TearDown();
        SetUp();
        AddEvent(c.type, 0, RecordEvent);
        CInstance* instance = MakeInstance(c.flags);
        m_room.persistent = c.persistentRoom;
        // Must follow SetUp, which resets the code to ROOM_CHANGE_NONE.
        Object_RoomSetChangeCode(c.pending);
        // A refusal by the admission rules answers false, while a missing event answers true.
        EXPECT_EQ(PerformEvent(instance, instance, m_object->m_index, c.type, 0, c.force), c.runs);
        EXPECT_EQ(s_runs.size(), c.runs ? 1u : 0u);
    }
}

TEST_F(EventTest, CleanUpNeedsAnActiveInstanceAndNoPendingError)
{
    struct Case {
        const char* name;
        uint32_t flags;
        bool errorPending;
        int32_t pending;
        bool runs;
    };
    // Clean-up has its own rule. The call below passes force in each row, yet the inactive and
    // error-pending rows are still refused, and KEPT with P does not make up for a missing active
    // flag. A pending room change does not matter here.
    const Case cases[] = {
        {"active", A, false, ROOM_CHANGE_NONE, true},
        {"active during a room change", A, false, 3, true},
        {"inactive", 0, false, ROOM_CHANGE_NONE, false},
        {"inactive but kept", KEPT | P, false, ROOM_CHANGE_NONE, false},
        {"error pending", A, true, ROOM_CHANGE_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddEvent(EVENT_CLEANUP, 0, RecordEvent);
        CInstance* instance = MakeInstance(c.flags);
        Error_SetPending(c.errorPending);
        Object_RoomSetChangeCode(c.pending);
        EXPECT_EQ(PerformEvent(instance, instance, m_object->m_index, EVENT_CLEANUP, 0, true), c.runs);
        EXPECT_EQ(s_runs.size(), c.runs ? 1u : 0u);
    }
}

TEST_F(EventTest, ThirtyTwoNestedRunsAndTheNextIsRefusedWithItsText)
{
    AddEvent(EVENT_STEP, 0, RecurseEvent);
    CInstance* instance = MakeInstance(0);
    // Plants a type that no run sets, so the check at the end proves that the outermost context
    // came back after all the nested runs.
    Error_SetEventContext(9, g_ErrorEventContext.eventNumber, g_ErrorEventContext.objectIndex);
    EXPECT_TRUE(PerformEvent(instance, instance, m_object->m_index, EVENT_STEP, 0, false));
    // The depth goes from 1 to 32. The 33rd call is refused before its routine starts, so it adds
    // one report and no run.
    ASSERT_EQ(s_runs.size(), 32u);
    EXPECT_EQ(s_runs.front().depth, 1);
    EXPECT_EQ(s_runs.back().depth, 32);
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0],
              "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_EQ(g_ErrorEventContext.eventType, 9);

    // The object-level form counts the same depth.
    s_runs.clear();
    s_reports.clear();
    // The depth is put at the limit by hand, so a single call is enough to be refused. That the
    // depth is unchanged afterwards shows that a refused call does not count itself.
    Object_SetEventDepth(EVENT_MAX_DEPTH);
    PerformEvent_Object(instance, instance, m_object->m_index, EVENT_STEP, 0);
    EXPECT_TRUE(s_runs.empty());
    EXPECT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(g_EventDepth, EVENT_MAX_DEPTH);
    // The fixture does not reset the depth, so a value left here would reach later tests.
    Object_SetEventDepth(0);
}

TEST_F(EventTest, MissingEventOrObjectAnswersTrueAndLeavesTheContext)
{
    AddEvent(EVENT_STEP, 1, RecordEvent);
    CInstance* instance = MakeInstance(0);
    // Three different values, so a field that was overwritten or swapped would show.
    const ErrorEventContext before{5, 6, 7, -1, nullptr, 0};
    struct Case {
        int32_t object, type, subtype;
    };
    // The only event is step 1 of m_object. Each row misses it in one way: wrong subtype, wrong
    // type, or an object index that does not exist.
    const Case cases[] = {{m_object->m_index, EVENT_STEP, 0}, {m_object->m_index, EVENT_DRAW, 1}, {999, EVENT_STEP, 1}};
    for (const Case& c : cases) {
        Code_SetErrorEventContext(before);
        EXPECT_TRUE(PerformEvent(instance, instance, c.object, c.type, c.subtype, false));
        EXPECT_EQ(g_ErrorEventContext.eventType, 5);
        EXPECT_EQ(g_ErrorEventContext.eventNumber, 6);
        EXPECT_EQ(g_ErrorEventContext.objectIndex, 7);
        EXPECT_EQ(g_EventDepth, 0);
    }
    EXPECT_TRUE(s_runs.empty());
}

TEST_F(EventTest, ContextDuringTheRunNamesTheOwnerAndIsRestored)
{
    // An inherited event reports the object whose table holds it.
    AddEvent(EVENT_ALARM, 4, RecordEvent, m_parent->m_index);
    // Two separate instances, so that exchanging self and other would be noticed.
    CInstance* self = MakeInstance(0);
    CInstance* other = MakeInstance(0);
    Code_SetErrorEventContext(ErrorEventContext{3, 2, 1, -1, nullptr, 0});
    // Set to true beforehand to show both halves: the routine sees false, and the caller's true is
    // back afterwards.
    Object_SetArgumentRelative(true);
    EXPECT_TRUE(PerformEvent(self, other, m_object->m_index, EVENT_ALARM, 4, false));
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].self, self);
    EXPECT_EQ(s_runs[0].other, other);
    EXPECT_EQ(s_runs[0].type, EVENT_ALARM);
    EXPECT_EQ(s_runs[0].subtype, 4);
    // The call names m_object, but the context reports the event's owner, here the parent.
    EXPECT_EQ(s_runs[0].object, m_parent->m_index);
    EXPECT_FALSE(s_runs[0].argumentRelative);
    EXPECT_TRUE(g_ArgumentRelative);
    Object_SetArgumentRelative(false);
    EXPECT_EQ(g_ErrorEventContext.eventType, 3);
    EXPECT_EQ(g_ErrorEventContext.eventNumber, 2);
    EXPECT_EQ(g_ErrorEventContext.objectIndex, 1);
}

TEST_F(EventTest, ScriptErrorUnwindingRestoresDepthAndContext)
{
    AddEvent(EVENT_STEP, 2, ThrowingEvent);
    CInstance* instance = MakeInstance(0);
    Code_SetErrorEventContext(ErrorEventContext{3, 2, 1, -1, nullptr, 0});
    Object_SetArgumentRelative(true);
    // The error must pass through PerformEvent to the caller. The checks below show that depth,
    // context and argument flag are restored on this way out as well as on a normal return.
    EXPECT_THROW(PerformEvent(instance, instance, m_object->m_index, EVENT_STEP, 2, false), ZRQFLException);
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].depth, 1);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_TRUE(g_ArgumentRelative);
    Object_SetArgumentRelative(false);
    EXPECT_EQ(g_ErrorEventContext.eventType, 3);
    EXPECT_EQ(g_ErrorEventContext.eventNumber, 2);
    EXPECT_EQ(g_ErrorEventContext.objectIndex, 1);
}

TEST_F(EventTest, RefusalsWithoutARoomOrWithANonInstanceSelf)
{
    AddEvent(EVENT_STEP, 0, RecordEvent);
    CInstance* instance = MakeInstance(0);
    Room_SetCurrent(nullptr, -1);
    // Force does not stand in for a missing room, and this refusal makes no report.
    EXPECT_FALSE(PerformEvent(instance, instance, m_object->m_index, EVENT_STEP, 0, true));
    EXPECT_TRUE(s_reports.empty());
    Room_SetCurrent(&m_room, 0);

    // A struct has no instance fields to read: reported, then refused.
    ZRObjectBase* strukt = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The struct is only viewed through an instance pointer. It has to be recognised before any
    // instance field is read through it.
    CInstance* notAnInstance = Code_ObjectAsInstance(strukt);
    EXPECT_FALSE(PerformEvent(notAnInstance, instance, m_object->m_index, EVENT_STEP, 0, true));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Attempt to dispatch event on non-instance object");
    EXPECT_TRUE(s_runs.empty());
    // TearDown deletes only what is in m_instances, so the struct is ended here by hand.
    strukt->Destroy(false);

    // The guarded form refuses a null self but accepts a null other. The single run counted below
    // comes from the second call.
    EXPECT_FALSE(PerformEvent_Guarded(nullptr, instance, EVENT_STEP, 0));
    EXPECT_TRUE(PerformEvent_Guarded(instance, nullptr, EVENT_STEP, 0));
    EXPECT_EQ(s_runs.size(), 1u);
}

TEST_F(EventTest, AllInstancesInListOrderSkippingTheUnpresent)
{
    AddEvent(EVENT_OTHER, 5, RecordEvent);
    CInstance* first = MakeInstance(0);
    MakeInstance(INSTANCE_FLAG_DESTROYED);
    CInstance* third = MakeInstance(P);
    MakeInstance(INSTANCE_FLAG_DEACTIVATED);
    MakeInstance(INSTANCE_FLAG_TIMED_DESTROY);
    // Of the five instances only the first and third are present; the destroyed, deactivated and
    // timed-destroy ones are passed over. Each instance is handed to its routine as both self and
    // other.
    PerformEvent_All(EVENT_OTHER, 5);
    ASSERT_EQ(s_runs.size(), 2u);
    EXPECT_EQ(s_runs[0].self, first);
    EXPECT_EQ(s_runs[0].other, first);
    EXPECT_EQ(s_runs[1].self, third);

    // Nothing at all while a room change is pending, persistent or not.
    s_runs.clear();
    // The third instance is persistent, and PerformEvent would admit it for this event type during
    // a change. PerformEvent_All still runs nothing.
    Object_RoomSetChangeCode(2);
    PerformEvent_All(EVENT_OTHER, 5);
    EXPECT_TRUE(s_runs.empty());

    // The object-level form ignores the admission rules.
    PerformEvent_Object(first, third, m_object->m_index, EVENT_OTHER, 5);
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].other, third);
    EXPECT_EQ(s_runs[0].object, m_object->m_index);
}

TEST_F(EventTest, CreateCodeFromTheActionList)
{
    // Words: [0] the subtype, [1] action count, [2] first action offset, then an
    // action record whose word 8 (byte 32) is the code index.
    struct Case {
        const char* name;
        uint32_t actionOffset;
        int32_t codeIndex;
        bool hasCode, result, made;
    };
    // Offsets count from the start of the image. Offset 12 is words[3], so the code index lies at
    // byte 12 + 32 = 44 and ends at 48, exactly the size of the image. With offset 40 it would lie
    // at byte 72, past the end, which is the one row that fails and reports. Offset 0 means there
    // is no action.
    const Case cases[] = {
        {"code index 3", 12, 3, true, true, true},
        {"no action", 0, 3, true, true, false},
        {"index -1", 12, -1, true, true, false},
        {"game without code", 12, 3, false, true, false},
        {"record past the end", 40, 3, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t words[12] = {};
        words[1] = 1;
        words[2] = c.actionOffset;
        // Copies the bits unchanged, so -1 is stored in the unsigned word as 0xFFFFFFFF.
        std::memcpy(&words[3 + 8], &c.codeIndex, 4);
        const uint8_t* image = reinterpret_cast<const uint8_t*>(words);
        Code_ScriptSetCodeChunkPresent(c.hasCode);
        CEvent event;
        s_reports.clear();
        // The first argument skips the subtype word and points at the action count. The second is
        // the base for offsets, and the third bounds the reads.
        EXPECT_EQ(event.CreateCode(image + 4, image, sizeof words), c.result);
        EXPECT_EQ(event.code != nullptr, c.made);
        EXPECT_EQ(s_reports.size(), c.result ? 0u : 1u);
        if (event.code) {
            // Only the first row makes code, and its index is 3.
            EXPECT_EQ(event.code->index, 3);
            // The event was built on the stack and the test takes the code from it, so the code is
            // deleted here.
            delete event.code;
        }
    }
    // The flag is global and the last row leaves it true.
    Code_ScriptSetCodeChunkPresent(false);
}

// Inside a test body, Run names the fixture's own member.
using RunRecord = Run;

// The run's direct call must be indistinguishable from the general path: in
// every state, both answer the same, run the code with the same context,
// report the same and leave the same state behind.
TEST_F(EventTest, EventRunActsAsTheGuardedFormInEveryState)
{
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t pending;
        int32_t depth;
        bool codeOn;
        bool room;
        bool nullSelf;
        int32_t type;
    };
    // Each row changes one condition that can decide a dispatch. With the depth one below the
    // limit the routine still runs, at depth 32; at the limit it is refused.
    const Case cases[] = {
        {"plain", 0, ROOM_CHANGE_NONE, 0, true, true, false, EVENT_OTHER},
        {"nested", 0, ROOM_CHANGE_NONE, 5, true, true, false, EVENT_OTHER},
        {"one below the limit", 0, ROOM_CHANGE_NONE, EVENT_MAX_DEPTH - 1, true, true, false, EVENT_OTHER},
        {"at the limit", 0, ROOM_CHANGE_NONE, EVENT_MAX_DEPTH, true, true, false, EVENT_OTHER},
        {"change pending: plain", 0, 3, 0, true, true, false, EVENT_OTHER},
        {"change pending: persistent other", P, 3, 0, true, true, false, EVENT_OTHER},
        {"change pending: persistent step", P, 3, 0, true, true, false, EVENT_STEP},
        {"change pending: kept", KEPT, 3, 0, true, true, false, EVENT_STEP},
        {"code off", 0, ROOM_CHANGE_NONE, 0, false, true, false, EVENT_OTHER},
        {"no room", 0, ROOM_CHANGE_NONE, 0, true, false, false, EVENT_OTHER},
        {"null self", 0, ROOM_CHANGE_NONE, 0, true, true, true, EVENT_OTHER},
        {"clean-up, inactive", 0, ROOM_CHANGE_NONE, 0, true, true, false, EVENT_CLEANUP},
        {"clean-up, active", A, ROOM_CHANGE_NONE, 0, true, true, false, EVENT_CLEANUP},
    };
    // Everything a caller could observe from one dispatch: the answer, the runs, the reports and
    // the global state left behind.
    struct Seen {
        bool answer;
        std::vector<RunRecord> runs;
        std::vector<std::string> reports;
        int32_t depthAfter, typeAfter, subtypeAfter, objectAfter;
        bool relativeAfter;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The parent as owner and subtype 76 differ from the planted context 3, 2, 1, so a context
        // that was not restored can't pass unnoticed.
        CEvent* event = AddEvent(c.type, 76, RecordEvent, m_parent->m_index);
        CInstance* instance = c.nullSelf ? nullptr : MakeInstance(c.flags);
        // Sets up the same starting state for either form, so a difference in the results can only
        // come from the form itself. True picks CEventRun, false the general path.
        auto perform = [&](bool run) {
            s_runs.clear();
            s_reports.clear();
            Code_SetErrorEventContext(ErrorEventContext{3, 2, 1, -1, nullptr, 0});
            Object_SetArgumentRelative(true);
            Object_SetEventDepth(c.depth);
            Code_SetExecutionEnabled(c.codeOn);
            Object_RoomSetChangeCode(c.pending);
            if (!c.room)
                Room_SetCurrent(nullptr, -1);
            // Perform takes one instance, so the general form gets that instance as both self and
            // other to match.
            const bool answer = run ? CEventRun(event, c.type, 76).Perform(instance)
                                    : PerformEvent_GuardedFound(instance, instance, event, c.type, 76);
            // Taken before the resets below, which would otherwise hide what the dispatch left
            // behind.
            const Seen seen{answer,
                            s_runs,
                            s_reports,
                            g_EventDepth,
                            g_ErrorEventContext.eventType,
                            g_ErrorEventContext.eventNumber,
                            g_ErrorEventContext.objectIndex,
                            g_ArgumentRelative};
            // Puts the room, change code, code switch, depth and argument flag back, so the second
            // form and the next row start clean. The fixture itself does not reset the last three.
            Room_SetCurrent(&m_room, 0);
            Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
            Code_SetExecutionEnabled(true);
            Object_SetEventDepth(0);
            Object_SetArgumentRelative(false);
            return seen;
        };
        const Seen general = perform(false);
        const Seen run = perform(true);
        EXPECT_EQ(run.answer, general.answer);
        // Stops the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(run.runs.size(), general.runs.size());
        for (size_t i = 0; i < run.runs.size(); ++i) {
            EXPECT_EQ(run.runs[i].self, general.runs[i].self);
            EXPECT_EQ(run.runs[i].type, general.runs[i].type);
            EXPECT_EQ(run.runs[i].subtype, general.runs[i].subtype);
            EXPECT_EQ(run.runs[i].object, general.runs[i].object);
            EXPECT_EQ(run.runs[i].depth, general.runs[i].depth);
            EXPECT_EQ(run.runs[i].argumentRelative, general.runs[i].argumentRelative);
        }
        EXPECT_EQ(run.reports, general.reports);
        EXPECT_EQ(run.depthAfter, general.depthAfter);
        EXPECT_EQ(run.typeAfter, general.typeAfter);
        EXPECT_EQ(run.subtypeAfter, general.subtypeAfter);
        EXPECT_EQ(run.objectAfter, general.objectAfter);
        EXPECT_EQ(run.relativeAfter, general.relativeAfter);
    }
    // The plain case ran, with the owner's index, one level deeper.
    TearDown();
    SetUp();
    CEvent* event = AddEvent(EVENT_OTHER, 76, RecordEvent, m_parent->m_index);
    CInstance* instance = MakeInstance(0);
    // An error left pending does not stop this event, unlike clean-up, and the flag is found
    // cleared after the run.
    Error_SetPending(true);
    // Checked against fixed values because the loop above only compares the two forms with each
    // other, and would also agree if neither ran the code.
    EXPECT_TRUE(CEventRun(event, EVENT_OTHER, 76).Perform(instance));
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].object, m_parent->m_index);
    EXPECT_EQ(s_runs[0].depth, 1);
    EXPECT_FALSE(g_ErrorPending);
    EXPECT_EQ(g_EventDepth, 0);
}

}  // namespace
