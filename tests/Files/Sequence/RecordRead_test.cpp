// Sequence records written by the data writer and read back: the SEQN
// chunk, the sections of a record, the track seam, event binding, and the
// faults that fail the load.
#include "DataWriter.h"
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_Lifecycle.h"
#include "Files/Sequence/Sequence_Load.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Entry = DataWriter::SequenceRecordEntry;
using Keyframe = DataWriter::SequenceKeyframeEntry;

std::vector<std::string> g_reports;
std::string g_console;

// The tests need these functions to be found by name and bound, not to do anything, so one empty
// body serves both names.
void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Load turns entries into a complete data image, lets a test overwrite bytes in it, and passes the
// SEQN chunk to the loader. The tests then look at the sequence table and at the captured reports.
// The table is emptied on both sides of each test, so slot numbers start from 0.
class SequenceRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_reports.clear();
        g_console.clear();
        m_hook = Error_SetHook([](const char* t) { g_reports.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* text) { g_console += text; });
        // The functions may already be registered by an earlier test in the same process. Both are
        // added together, so looking for the first is enough.
        if (Code_FunctionFindBuiltin("seq_read_step") < 0) {
            Function_Add("seq_read_step", Noop, 0, false);
            Function_Add("seq_read_moment", Noop, 0, false);
        }
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        SequenceManager::FreeAll();
    }
    // The damage callback gets the whole image and the offset of the chunk body in it, and runs
    // before the loader sees a byte. It is a plain function pointer, so a lambda passed here
    // cannot capture anything.
    bool Load(const std::vector<Entry>& sequences, void (*damage)(std::vector<uint8_t>&, uint32_t) = nullptr)
    {
        DataWriter w;
        m_offsets = w.WriteSEQN(sequences);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "SEQN", &body, &length));
        // Kept as an offset from the start of the image, the same base that the record offsets in
        // m_offsets use, so a callback can address both in the same way.
        const uint32_t at = uint32_t(body - m_image.data());
        if (damage)
            damage(m_image, at);
        // The chunk's size is the four bytes just before its body. Reading it again after the
        // callback means that a changed size would reach the loader too.
        std::memcpy(&length, m_image.data() + at - 4, 4);
        return Sequence_LoadSEQNChunk(m_image.data() + at, length, m_image.data(), m_image.size());
    }
    // memcpy allows an offset that is not aligned for a 32-bit value. Nothing checks the range, so
    // at + 4 must not exceed the image size.
    static void Put(std::vector<uint8_t>& image, uint64_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

    ErrorHook m_hook = nullptr;
    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_offsets;
};

TEST_F(SequenceRead, RecordSectionsAsTheReaderKeepsThem)
{
    Entry q;
    q.name = "seq_a";
    q.loopMode = 2;
    q.speed = 15.0f;
    q.speedType = 1;
    q.length = 60.0f;
    q.xOrigin = 12;
    q.yOrigin = -3;
    q.volume = 0.5f;
    q.width = 320.0f;
    q.height = 200.0f;
    // Two duplicates are set up here. Channel 3 appears twice in the first keyframe, and the later
    // key replaces the earlier, so "second" survives. For the repeated frame 5 it is the other way
    // round: the keyframe read first stays and "dropped" is not kept.
    q.messages = {
        {5.0f, 12.0f, 1, 0, {{3, {"first"}}, {3, {"second", ""}}}},
        {5.0f, 0.0f, 0, 0, {{1, {"dropped"}}}},  // a second keyframe at 5
    };
    // Only key 3 ends up in the function map. Key -1 has a function that exists but is left out,
    // and key 4 names a function that does not exist.
    q.bindings = {{3, "seq_read_step"}, {-1, "seq_read_moment"}, {4, "no_such_function"}, {5, ""}};
    // Written out of order and around the length of 60. 59.9999 is close enough to be snapped to
    // 60, while 59.9 and 60.5 keep their frames. After sorting, the order is 59.9, 60, 60.5, so
    // the entry written first is found at index 1.
    q.moments = {
        {59.9999f, 0.0f, 0, 0, {{0, {"seq_read_moment"}}}},
        {59.9f, 0.0f, 0, 1, {{0, {"seq_read_moment"}}}},
        {60.5f, 0.0f, 0, 0, {{0, {}}}},
    };
    Entry empty;
    // A missing record still takes up a slot: index 0 holds nullptr and the real sequence gets
    // index 1.
    empty.missing = true;
    ASSERT_TRUE(Load({empty, q}));
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(SequenceManager::GetSequence(0), nullptr);
    CSequence* s = SequenceManager::GetSequence(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, 1);
    EXPECT_TRUE(s->loadedFromFile);
    EXPECT_EQ(s->name, "seq_a");
    EXPECT_EQ(s->loopMode, 2);
    EXPECT_EQ(s->playbackSpeed, 15.0f);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_EQ(s->xorigin, 12.0f);
    EXPECT_EQ(s->yorigin, -3.0f);
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->width, 320.0f);
    EXPECT_EQ(s->height, 200.0f);

    ASSERT_EQ(s->messageStore->Keyframes().size(), 1u);
    const CKeyframe* message = s->messageStore->Keyframes()[0];
    // The record gave a length of 12 together with the stretch flag. For this stretched keyframe
    // the reader keeps 0 and not the written length.
    EXPECT_EQ(message->length, 0.0f);
    EXPECT_TRUE(message->stretch);
    ASSERT_EQ(message->KeyCount(), 1);
    const auto* key = static_cast<const CMessageEventKey*>(message->KeyAt(3));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->channel, 3);
    EXPECT_EQ(key->messages, (std::vector<std::string>{"second", ""}));
    EXPECT_FALSE(key->IsNull(0));
    EXPECT_TRUE(key->IsNull(1));

    EXPECT_EQ(s->functionCount, 3);  // the empty name is not counted
    // The count and the map differ on purpose: bindings 3, -1 and 4 were counted, but the map
    // holds just the one that could be used.
    EXPECT_EQ(s->functionMap.Count(), 1);
    int32_t step = -1;
    // The function's index depends on what was registered before it, so it is looked up and not
    // written as a constant.
    ASSERT_TRUE(Function_Find("seq_read_step", &step));
    ASSERT_NE(s->functionMap.Find(3), nullptr);
    EXPECT_EQ(s->functionMap.Find(3)->value, step);

    const std::vector<CKeyframe*>& moments = s->momentStore->Keyframes();
    ASSERT_EQ(moments.size(), 3u);
    EXPECT_EQ(moments[0]->frame, 59.9f);
    EXPECT_TRUE(moments[0]->disabled);
    EXPECT_EQ(moments[1]->frame, 60.0f);  // snapped to the length
    EXPECT_EQ(moments[2]->frame, 60.5f);
    auto* bound = static_cast<CMomentEventKey*>(moments[1]->KeyAt(0));
    EXPECT_EQ(bound->functionName, "seq_read_moment");
    // Loading stores just the name, and the event reads -1 until the binding step has run. This
    // has to be checked before the bind call below, which changes both.
    const RValue* event = bound->FindSlotByName("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->AsReal(), -1.0);
    EXPECT_EQ(static_cast<CMomentEventKey*>(moments[2]->KeyAt(0))->functionName, "");

    // Binding is a separate pass after loading. It turns function indices and names into method
    // objects on the sequence and on its moment keys, and clears a moment's name once it has been
    // dealt with.
    ASSERT_TRUE(Sequence_BindEventFunctions());
    const RValue* onStep = s->FindSlotByName("event_step");
    ASSERT_NE(onStep, nullptr);
    ASSERT_EQ(onStep->Kind(), VALUE_OBJECT);
    EXPECT_TRUE(onStep->obj->IsMethod());
    // Key 3 was the only mapped binding and it landed in event_step. Events without a binding keep
    // -1.
    EXPECT_EQ(s->FindSlotByName("event_create")->AsReal(), -1.0);
    EXPECT_EQ(s->FindSlotByName("event_step_end")->AsReal(), -1.0);
    event = bound->FindSlotByName("event");
    ASSERT_EQ(event->Kind(), VALUE_OBJECT);
    EXPECT_TRUE(event->obj->IsMethod());
    EXPECT_EQ(bound->functionName, "");
    // This key was written with no name at all. It still exists on channel 0, and binding leaves
    // its event at -1.
    EXPECT_EQ(static_cast<CMomentEventKey*>(moments[2]->KeyAt(0))->FindSlotByName("event")->AsReal(), -1.0);
}

// Top-level tracks end reversed; what follows them (bindings, moments) is
// found after their records.
TEST_F(SequenceRead, TracksAreReadAndWhatFollowsThemFound)
{
    Entry q;
    q.name = "tracked";
    q.messages = {{1.0f, 0.0f, 0, 0, {{0, {"hi"}}}}};
    for (const char* letter : {"A", "B", "C"}) {
        DataWriter::SequenceTrackEntry t;
        t.typeName = "QFRealTrack";
        t.name = letter;
        t.keyframes = {{1.0f, 1.0f, 0, 0, {{0, {0x3F800000u, 0, ~0u}}}}};
        q.tracks.push_back(t);
    }
    q.bindings = {{0, "seq_read_step"}};
    q.moments = {{2.0f, 0.0f, 0, 0, {{0, {"seq_read_moment"}}}}};

    ASSERT_TRUE(Load({q}));
    EXPECT_TRUE(g_reports.empty());
    CSequence* s = SequenceManager::GetSequence(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->messageStore->KeyframeCount(), 1);
    std::string order;
    // The walk follows the next links from the head, so the string shows the order and also
    // whether a track was lost or repeated. Each track must also point back to the sequence and
    // own its single keyframe.
    for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->next) {
        order += t->name;
        EXPECT_EQ(t->parent, s);
        EXPECT_EQ(t->GetKeyframeStore()->KeyframeCount(), 1);
    }
    EXPECT_EQ(order, "CBA");
    EXPECT_EQ(s->functionMap.Count(), 1);
    EXPECT_EQ(s->momentStore->KeyframeCount(), 1);
}

// Each fault fails the load with the chunk and an offset.
TEST_F(SequenceRead, FaultsFailTheLoadNamingTheChunk)
{
    // The offsets below hold for exactly this shape. The message count is at 40, its keyframe has
    // four words from 44, then come the channel count at 60, the channel at 64, the string count
    // at 68 and the string at 72. The track count follows at 76, the binding count at 80, the
    // binding's key and name at 84 and 88, and the moment count at 92. Adding an entry to q moves
    // everything after it.
    Entry q;
    q.name = "broken";
    q.messages = {{1.0f, 0.0f, 0, 0, {{0, {"text"}}}}};
    q.bindings = {{3, "seq_read_step"}};
    q.moments = {{2.0f, 0.0f, 0, 0, {{0, {"seq_read_moment"}}}}};
    // Offsets inside the record, from its start.
    constexpr uint32_t kMessageCount = 40, kChannelCount = 60, kMessageN = 68, kMessageText = 72, kTrackCount = 76,
                       kBindingCount = 80, kBindingName = 88, kMomentCount = 92;
    // Offsets are replaced by 0xFFFFFF00, which lies far past the end of this small image. Counts
    // are replaced by 0x10000000, or 268435456 entries, far more than the chunk can hold.
    struct Case {
        const char* what;
        uint32_t at;   // in the record; ~0u: the slot table's entry
        uint32_t value;
    } cases[] = {
        {"record offset", ~0u, 0xFFFFFF00u},
        {"name", 0, 0xFFFFFF00u},
        {"message count", kMessageCount, 0x10000000u},
        {"channel count", kChannelCount, 0x10000000u},
        {"message n", kMessageN, 0x10000000u},
        {"message text", kMessageText, 0xFFFFFF00u},
        {"track count", kTrackCount, 0x10000000u},
        {"binding count", kBindingCount, 0x10000000u},
        {"binding name", kBindingName, 0xFFFFFF00u},
        {"moment count", kMomentCount, 0x10000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceManager::FreeAll();
        g_reports.clear();
        // The callback cannot capture, so the case and the record offset are static locals, which
        // a lambda may use without capturing them.
        static Case current;
        current = c;
        static uint32_t record;
        // An undamaged load comes first because the record's offset is known only after writing.
        // The second load writes the same entries, so the layout and the offset are the same.
        ASSERT_TRUE(Load({q}));  // the record's offset
        record = m_offsets[0];
        // The good sequence has to go, so that the damaged load starts from an empty table.
        SequenceManager::FreeAll();
        EXPECT_FALSE(Load({q}, [](std::vector<uint8_t>& image, uint32_t body) {
            // The entry for slot 0 is 8 bytes into the chunk body. The other cases count from the
            // start of the record.
            if (current.at == ~0u)
                Put(image, body + 8, current.value);
            else
                Put(image, record + current.at, current.value);
        }));
        // Exactly one report means that the loader stops at the first fault and does not go on to
        // complain about what follows it.
        ASSERT_EQ(g_reports.size(), 1u);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // The offset after the prefix differs from case to case and is left open.
        EXPECT_EQ(g_reports[0].rfind("Error on load\nchunk SEQN at offset ", 0), 0u) << g_reports[0];
    }
    // A count below 0 is an empty section.
    SequenceManager::FreeAll();
    g_reports.clear();
    Entry bare;
    ASSERT_TRUE(Load({bare}));
    static uint32_t bareRecord;
    bareRecord = m_offsets[0];
    SequenceManager::FreeAll();
    ASSERT_TRUE(Load({bare}, [](std::vector<uint8_t>& image, uint32_t) {
        // With nothing in any section the four counts lie next to each other, messages at 40 and
        // then tracks, bindings and moments. 0xFFFFFFFB is -5 when read as a signed 32-bit number.
        for (uint32_t field : {40u, 44u, 48u, 52u})
            Put(image, bareRecord + field, 0xFFFFFFFBu);
    }));
    EXPECT_TRUE(g_reports.empty());
}

}  // namespace

namespace {

// The table's look-ups over loaded slots; binding leaves an unknown name's
// moment at -1.
TEST_F(SequenceRead, LookupsAndAnUnknownMomentName)
{
    Entry intro;
    intro.name = "Intro";
    intro.moments = {{1.0f, 0.0f, 0, 0, {{0, {"no_such_function"}}}}};
    Entry second, third;
    second.name = "second";
    third.name = "third";
    ASSERT_TRUE(Load({intro, second, third}));
    EXPECT_EQ(SequenceManager::FindIndexByName("Intro"), 0);
    // Names are compared with case: "Intro" is found at 0 while "intro" is not found.
    EXPECT_EQ(SequenceManager::FindIndexByName("intro"), -1);
    // The slot count is the first index past the end, and asking for it gives nullptr.
    EXPECT_EQ(SequenceManager::GetName(SequenceManager::SlotCount()), nullptr);
    EXPECT_STREQ(SequenceManager::GetName(2), "third");

    // A name that matches no function does not make binding fail. The call still succeeds, the
    // event stays -1 and the name is cleared all the same.
    ASSERT_TRUE(Sequence_BindEventFunctions());
    auto* moment = static_cast<CMomentEventKey*>(SequenceManager::GetSequence(0)->momentStore->Keyframes()[0]->KeyAt(0));
    EXPECT_EQ(moment->FindSlotByName("event")->AsReal(), -1.0);
    EXPECT_EQ(moment->functionName, "");

    CSequence* first = SequenceManager::GetSequence(0);
    first->loadedFromFile = false;  // as a script's, so that it can go
    SequenceManager::DestroySequence(first);
    std::vector<int32_t> ids;
    SequenceManager::ListIds(ids);
    // Removing slot 0 does not move the others down. The remaining sequences keep ids 1 and 2, so
    // indices held elsewhere still fit.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

}  // namespace
