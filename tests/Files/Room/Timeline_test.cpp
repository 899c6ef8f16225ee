// Timelines: the moment table, the timeline table and running a moment.
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Object/Object_Event.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "StateReset.h"

namespace {

// One piece of code that ran: which is the script's template number, or -1 for event code, and the
// rest is the error context seen at that moment.
struct Run {
    int32_t which;
    int32_t type, subtype, object;
};
std::vector<Run> s_runs;

// The context has to be copied while the code is running, because Timeline_PerformMoment puts the
// caller's context back before it returns.
void Record(int32_t which)
{
    const ErrorEventContext& c = g_ErrorEventContext;
    s_runs.push_back({which, c.eventType, c.eventNumber, c.objectIndex});
}

// Each N makes a separate function with its own number, so a test can tell which script slot was
// called.
template <int32_t N>
RValue& ScriptN(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    Record(N);
    return result;
}

void EventCode(CInstance*, CInstance*) { Record(-1); }

// The script and timeline tables are global, so they are cleared on both sides of each test.
// TearDown also runs when an ASSERT ends a test early, so leftovers do not reach the next one.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_runs.clear();
        Code_ScriptClear();
        Timeline_ClearTable();
        TestState_ResetAll();
    }
    void TearDown() override
    {
        Timeline_ClearTable();
        Code_ScriptClear();
        TestState_ResetAll();
    }
};

// Reads the times in table order without sorting, so comparing the result also checks the order.
std::vector<int32_t> Times(const CTimeLine& t)
{
    std::vector<int32_t> times;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i)
        times.push_back(t.GetMomentTime(i));
    return times;
}

TEST_F(TimelineTest, AddAndDeleteKeepTimesAscendingWithTheirEntries)
{
    CTimeLine t;
    t.AddMoment(10, 1);
    t.AddMoment(30, 3);
    t.AddMoment(20, 2);
    t.AddMoment(5, 0);
    t.AddMoment(20, 9);  // a time that has a moment: unchanged
    // The moments were added as 10, 30, 20, 5. Index 2 is time 20 and must still hold script 2,
    // not the 9 from the repeated add.
    EXPECT_EQ(Times(t), (std::vector<int32_t>{5, 10, 20, 30}));
    EXPECT_EQ(t.GetMomentEvent(2), TimelineEntry_FromScript(2));

    t.DeleteMoment(15);  // no moment there
    t.DeleteMoment(99);
    EXPECT_EQ(t.GetMomentCount(), 4);
    // Removing 10 closes the gap in both times and entries: 20 moves to index 1 with script 2, and
    // 30 to index 2 with script 3.
    t.DeleteMoment(10);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{5, 20, 30}));
    EXPECT_EQ(t.GetMomentEvent(1), TimelineEntry_FromScript(2));
    EXPECT_EQ(t.GetMomentEvent(2), TimelineEntry_FromScript(3));
    // Index 3 is just past the three moments left and -1 is before the first. The getters answer 0
    // for these.
    EXPECT_EQ(t.GetMomentEvent(3), 0u);
    EXPECT_EQ(t.GetMomentTime(-1), 0);

    struct Case {
        double position;
        int32_t first, last;
    };
    // The times are 5, 20 and 30. An exact hit on 20 counts for both searches, while 25.5 lies
    // between index 1 and index 2. With nothing at or after the position the first search gives
    // the count, 3; with nothing at or before it the last search gives -1.
    const Case cases[] = {{20.0, 1, 1}, {25.5, 2, 1}, {1.0, 0, -1}, {31.0, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.FindFirstMomentAtOrAfter(c.position), c.first) << c.position;
        EXPECT_EQ(t.FindLastMomentAtOrBefore(c.position), c.last) << c.position;
    }
    EXPECT_EQ(t.FindMoment(30), 2);
    EXPECT_EQ(t.FindMoment(10), -1);
}

TEST_F(TimelineTest, ScriptEntriesEncodeTheirId)
{
    struct Case {
        int32_t id;
        TimelineEntry entry;
        int32_t runs;
    };
    // The entry is id * 2 + 1, so 3 gives 7 and -1 gives all bits set. Reading it back adds 100000
    // to ids below 100000: 3 becomes 100003, the same script that the id 100003 names directly,
    // and -1 becomes 99999.
    const Case cases[] = {{3, 7, 100003}, {100003, 200007, 100003}, {0, 1, 100000}, {-1, ~TimelineEntry(0), 99999}};
    for (const Case& c : cases) {
        EXPECT_EQ(TimelineEntry_FromScript(c.id), c.entry) << c.id;
        EXPECT_TRUE(TimelineEntry_IsScript(c.entry));
        EXPECT_EQ(TimelineEntry_ScriptIndex(c.entry), c.runs) << c.id;
    }
}

TEST_F(TimelineTest, MomentRunsItsScriptOrItsEventInTheTimelineContext)
{
    // Three fillers take the first script slots, so the script under test lands at position 3 and
    // matches the id given to AddMoment below. Running a filler by mistake would record 0 instead
    // of 3.
    for (int32_t i = 0; i < 3; ++i)
        Code_ScriptAdd("qfl_Script_other", ScriptN<0>);
    Code_ScriptAdd("qfl_Script_moment", ScriptN<3>);

    CompiledFunctionEntry entry{"qfl_Timeline_moment", reinterpret_cast<void (*)()>(EventCode), nullptr};
    CCode code(0, 0);
    code.compiled = &entry;
    // The event is on the heap because the timeline takes it over and deletes it. The code it
    // points to stays on the stack and has to outlive it.
    CEvent* event = new CEvent();
    event->code = &code;

    // A first timeline takes slot 0, so the one under test has index 1 and a context left at zero
    // could not pass the object check.
    ASSERT_EQ(Timeline_Add(), 0);
    const int32_t index = Timeline_Add();
    CTimeLine* t = Timeline_Get(index);
    ASSERT_NE(t, nullptr);
    // A moment may have no event; performing it runs nothing.
    ASSERT_TRUE(t->AppendMoment(4, nullptr));
    ASSERT_TRUE(t->AppendMoment(12, event));
    t->AddMoment(6, 3);  // the entry holds 7: script 100003

    // Three different values, so the checks at the end can see that each field was put back.
    Code_SetErrorEventContext(ErrorEventContext{1, 2, 3, -1, nullptr, 0});
    // The order by time is 4, 6, 12. Moment 0 has no event, 1 is the script, 2 is the event and 3
    // is past the end, so four calls give two runs.
    for (int32_t moment = 0; moment < 4; ++moment)
        Timeline_PerformMoment(nullptr, nullptr, index, moment);
    ASSERT_EQ(s_runs.size(), 2u);
    EXPECT_EQ(s_runs[0].which, 3);
    EXPECT_EQ(s_runs[0].type, EVENT_CONTEXT_TIMELINE);
    // The subtype is the moment's time, 6, and not its position, 1.
    EXPECT_EQ(s_runs[0].subtype, 6);
    EXPECT_EQ(s_runs[0].object, index);
    EXPECT_EQ(s_runs[1].which, -1);
    EXPECT_EQ(s_runs[1].subtype, 12);
    EXPECT_EQ(g_ErrorEventContext.eventType, 1);
    EXPECT_EQ(g_ErrorEventContext.eventNumber, 2);
    EXPECT_EQ(g_ErrorEventContext.objectIndex, 3);

    // Nothing while a room change is pending, nor for a missing timeline.
    s_runs.clear();
    Object_RoomSetChangeCode(0);
    // Moment 1 ran its script above, so only the pending room change can keep it quiet here.
    Timeline_PerformMoment(nullptr, nullptr, index, 1);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Timeline_PerformMoment(nullptr, nullptr, 7, 1);
    Timeline_PerformMoment(nullptr, nullptr, -1, 1);
    EXPECT_TRUE(s_runs.empty());
    Timeline_ClearTable();  // deletes the event before the code goes
}

TEST_F(TimelineTest, TableSlotsStayStableAcrossDeletes)
{
    EXPECT_EQ(Timeline_Add(), 0);
    CTimeLine* loaded = new CTimeLine();
    EXPECT_EQ(Timeline_Insert(loaded, "tl_loaded"), 1);
    EXPECT_EQ(Timeline_Add(), 2);
    EXPECT_STREQ(Timeline_GetName(0), "__newtimeline0");
    EXPECT_STREQ(Timeline_GetName(2), "__newtimeline2");
    EXPECT_EQ(Timeline_FindByName("tl_loaded"), 1);

    // Deleting reports whether a live timeline was there: a slot already emptied, one past the end
    // and a negative index all give false.
    EXPECT_TRUE(Timeline_Delete(0));
    EXPECT_FALSE(Timeline_Delete(0));
    EXPECT_FALSE(Timeline_Delete(3));
    EXPECT_FALSE(Timeline_Delete(-1));
    EXPECT_STREQ(Timeline_GetName(0), "<undefined>");
    EXPECT_EQ(Timeline_FindByName("__newtimeline0"), -1);
    // The count includes the emptied slot and CountLive does not. The next Add therefore gets 3
    // rather than reusing 0, and ids held by others keep their meaning.
    EXPECT_EQ(Timeline_GetCount(), 3);
    EXPECT_EQ(Timeline_CountLive(), 2);
    EXPECT_EQ(Timeline_Add(), 3);
    EXPECT_STREQ(Timeline_GetName(3), "__newtimeline3");
    std::vector<int32_t> ids;
    Timeline_CollectIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

// ---- The TMLN chunk ----

std::vector<std::string> s_reports;

// Adds the error hook and the code chunk flag to the base fixture. Its SetUp runs the base reset
// first and its TearDown runs it last, so both settings are made on a cleared state and undone
// before the final reset.
class TimelineLoadTest : public TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        s_reports.clear();
        m_hook = Error_SetHook([](const char* t) { s_reports.emplace_back(t); });
        Code_ScriptSetCodeChunkPresent(true);
    }
    void TearDown() override
    {
        Code_ScriptSetCodeChunkPresent(false);
        Error_SetHook(m_hook);
        TimelineTest::TearDown();
    }
    // The image is stored in the fixture because loaded timelines use names inside it. A test that
    // loads again has to clear the table first, since the old image is replaced.
    bool Load(const std::vector<DataWriter::TimelineEntry>& timelines)
    {
        DataWriter w;
        m_records = w.WriteTMLN(timelines);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "TMLN", &body, &length));
        return Timeline_LoadChunk(body, length, m_image.data(), m_image.size());
    }
    // Gives the code index of a moment's event, -1 for an event without code, and -2 when the
    // entry is empty or a script. That check has to come before the cast, because only the
    // remaining entries are CEvent addresses.
    int32_t CodeIndex(const CTimeLine* t, int32_t moment) const
    {
        const TimelineEntry entry = t->GetMomentEvent(moment);
        if (!entry || TimelineEntry_IsScript(entry))
            return -2;
        const CEvent* event = reinterpret_cast<const CEvent*>(static_cast<uintptr_t>(entry));
        return event->code ? event->code->index : -1;
    }

    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_records;
    ErrorHook m_hook = nullptr;
};

// Empty slots stand both in the middle and at the end, so a loader that skipped them would give
// wrong indices or a wrong count. Each moment is its time and a code index, with -1 for none.
std::vector<DataWriter::TimelineEntry> FourSlots()
{
    std::vector<DataWriter::TimelineEntry> t(4);
    t[0].name = "tl_intro";
    t[0].moments = {{0, 5}, {30, 6}, {60, -1}};
    t[1].missing = true;
    t[2].moments = {{7, 2}};  // no name
    t[3].missing = true;
    return t;
}

TEST_F(TimelineLoadTest, RecordsRoundTripWithEmptySlotsAndEventCode)
{
    ASSERT_TRUE(Load(FourSlots()));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(Timeline_GetCount(), 4);
    EXPECT_EQ(Timeline_CountLive(), 2);
    for (int32_t empty : {1, 3}) {
        EXPECT_FALSE(Timeline_Exists(empty));
        EXPECT_STREQ(Timeline_GetName(empty), "<undefined>");
    }
    // A live timeline without a name gives null, unlike an empty slot, which gives "<undefined>".
    EXPECT_EQ(Timeline_GetName(2), nullptr);
    EXPECT_EQ(Timeline_FindByName("tl_intro"), 0);
    // The name is the game data's text, not a copy.
    const char* name = Timeline_GetName(0);
    EXPECT_TRUE(name >= reinterpret_cast<const char*>(m_image.data()) &&
                name < reinterpret_cast<const char*>(m_image.data() + m_image.size()));

    const CTimeLine* intro = Timeline_Get(0);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(Times(*intro), (std::vector<int32_t>{0, 30, 60}));
    EXPECT_EQ(CodeIndex(intro, 0), 5);
    EXPECT_EQ(CodeIndex(intro, 1), 6);
    EXPECT_EQ(CodeIndex(intro, 2), -1);  // the record names no code
    EXPECT_EQ(CodeIndex(Timeline_Get(2), 0), 2);

    // The context is blanked first, so the values checked next must come from resolving. They are
    // those of the last moment in slot order: timeline 2 at time 7.
    Code_SetErrorEventContext(ErrorEventContext{});
    EXPECT_TRUE(Timeline_ResolveAfterLoad());
    EXPECT_EQ(g_ErrorEventContext.eventType, EVENT_CONTEXT_TIMELINE);
    EXPECT_EQ(g_ErrorEventContext.objectIndex, 2);
    EXPECT_EQ(g_ErrorEventContext.eventNumber, 7);

    // A run-time timeline follows the file's slots, empty ones counted.
    EXPECT_EQ(Timeline_Add(), 4);
    EXPECT_STREQ(Timeline_GetName(4), "__newtimeline4");
    // Deleting a file timeline leaves its name in the data; a run-time one
    // frees its block (ASan sees either fault).
    EXPECT_TRUE(Timeline_Delete(0));
    EXPECT_TRUE(Timeline_Delete(4));
    // The name is read after its timeline is gone, which works because m_image still holds the
    // text.
    EXPECT_STREQ(name, "tl_intro");
}

TEST_F(TimelineLoadTest, DamagedChunksFailNamingTheChunkAndKeepTheTable)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<DataWriter::TimelineEntry>&);
    };
    // Two cases damage slot 2 while slot 0 is sound, so a loader that filled the table as it read
    // would be caught by the count check. The moment count 1u << 30 times 4 or 8 comes to 0 in 32
    // bits, so a size check done in 32 bits would let it through.
    const Case cases[] = {
        {"event offset 0", [](auto& t) { t[0].moments[1].eventOverride = 0; }},
        {"event past the image", [](auto& t) { t[0].moments[0].eventOverride = 0x7FFFFFF0; }},
        {"record past the image", [](auto& t) { t[2].offsetOverride = 0x7FFFFFF0; }},
        {"moments past the image", [](auto& t) { t[2].momentCountOverride = 1u << 30; }},
    };
    for (const Case& c : cases) {
        Timeline_ClearTable();
        // This one timeline marks the old table. After a failed load the count must still be 1,
        // not the file's 4, and the name must be unchanged.
        Timeline_Add();
        s_reports.clear();
        auto timelines = FourSlots();
        c.damage(timelines);
        EXPECT_FALSE(Load(timelines)) << c.what;
        ASSERT_EQ(s_reports.size(), 1u) << c.what;
        EXPECT_NE(s_reports[0].find("chunk TMLN"), std::string::npos) << s_reports[0];
        EXPECT_EQ(Timeline_GetCount(), 1) << c.what;
        EXPECT_STREQ(Timeline_GetName(0), "__newtimeline0");
    }
    // A body cut short of its slot table.
    Timeline_ClearTable();
    s_reports.clear();
    DataWriter w;
    w.BeginChunk("TMLN");
    // The body claims 3 slots but holds only one, so it has 8 bytes where the count and the table
    // need 4 + 3 * 4 = 16. The image goes on after the chunk body's end, so the check has to use
    // the body's length.
    w.U32(3);
    w.U32(0);
    w.EndChunk();
    m_image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "TMLN", &body, &length));
    EXPECT_FALSE(Timeline_LoadChunk(body, length, m_image.data(), m_image.size()));
    EXPECT_EQ(s_reports.size(), 1u);
}

}  // namespace
