// The "Sequence" class's properties through its table: reads, writes, the
// checks and every message.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_ScriptSequence.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_errors;
std::string g_console;
// Passed as the index when a call has none. As a 64-bit value it is positive 2147483648, not the
// negative number that the same bits give in 32 bits.
constexpr int64_t kNone = 0x80000000ll;

// These tests bypass slots and prototypes and call the getter and setter routines straight from
// the property table. Get and Set build the argument lists: a getter receives the index, a setter
// the value and then the index. Each test gets a fresh sequence in s as the object worked on.
class SequenceProperty : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_errors.clear();
        g_console.clear();
        m_hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { g_console += t; });
        s = SequenceManager::CreateSequence();
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        SequenceManager::FreeAll();
    }
    // The table is searched by name, and an unknown name gives nullptr. Get and Set call the
    // result at once, so they must be given a name that is in the table.
    static NativePropertyRoutine Routine(const char* name, bool setter)
    {
        int32_t count = 0;
        const NativePropertyEntry* table = Sequence_PropertyTable(&count);
        for (int32_t i = 0; i < count; ++i)
            if (std::string(table[i].name) == name)
                return setter ? table[i].setter : table[i].getter;
        return nullptr;
    }
    RValue Get(const char* name, int64_t index = kNone)
    {
        RValue result, i = RValue::Int64(index);
        RValue* args[] = {&i};
        Routine(name, false)(result, reinterpret_cast<CInstance*>(s), nullptr, 1, args);
        return result;
    }
    // Releases the value once the setter has run, so an argument must not be used again by the
    // caller.
    void Set(const char* name, RValue value, int64_t index = kNone)
    {
        RValue scratch, i = RValue::Int64(index);
        RValue* args[] = {&value, &i};
        Routine(name, true)(scratch, reinterpret_cast<CInstance*>(s), nullptr, 1, args);
        value.FreeValue();
    }
    static RValue Objects(std::vector<ZRObjectBase*> items)
    {
        RValue a;
        Sequence_MakeObjectArray(&a, items.data(), int32_t(items.size()));
        return a;
    }
    static RValue Object(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        return v;
    }
    // Reads obj from each element without looking at its kind, so it is meant for arrays that hold
    // nothing but objects.
    static std::vector<ZRObjectBase*> Items(const RValue& a)
    {
        std::vector<ZRObjectBase*> out;
        if (a.Kind() == VALUE_ARRAY && a.arr)
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].obj);
        return out;
    }
    // The keyframe belongs to no store yet. It joins one when a test writes it through a property.
    CKeyframe* NewKeyframe(float frame)
    {
        auto* k = new CKeyframe(SEQUENCE_TRACK_MOMENT_EVENT);
        k->frame = frame;
        return k;
    }

    ErrorHook m_hook = nullptr;
    CSequence* s = nullptr;
};

TEST_F(SequenceProperty, ScalarsReadWriteAndRefuse)
{
    EXPECT_EQ(Get("loopmode").real, 0.0);
    EXPECT_EQ(Get("playbackSpeed").real, 30.0);
    const int32_t stamp = s->changeStamp;
    // The cases run in order on the same sequence, so a refused write shows the value left by the
    // case before: loopmode is set to 2, then 3 and -1 are refused and it still reads 2. Negative
    // lengths and volumes behave differently, since -5 and -1 read back as 0 with no console text.
    struct Case {
        const char* property;
        RValue value;
        double after;
        const char* console;  // expected console text, or ""
    } cases[] = {
        {"loopmode", RValue::Real(2), 2, ""},
        {"loopmode", RValue::Real(3), 2, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"},
        {"loopmode", RValue::Real(-1), 2,
         "Trying to set loopmode property of sequence to out-of-bounds value -1.000000\n"},
        {"playbackSpeedType", RValue::Real(2), 0,
         "Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000\n"},
        {"playbackSpeedType", RValue::Real(1), 1, ""},
        {"playbackSpeed", RValue::Real(12.5), 12.5, ""},
        {"length", RValue::Real(-5), 0, ""},
        {"length", RValue::Real(90), 90, ""},
        {"volume", RValue::Real(0), 0, ""},
        {"volume", RValue::Real(-1), 0, ""},
        {"volume", RValue::Real(0.25), 0.25, ""},
        {"xorigin", RValue::Real(4.5), 4.5, ""},
        {"yorigin", RValue::Real(-2), -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.after));
        g_console.clear();
        Set(c.property, c.value);
        EXPECT_EQ(Get(c.property).real, c.after);
        EXPECT_EQ(g_console, c.console);
    }
    // Out-of-bounds values are reported on the console only. None of the cases above reaches the
    // error hook.
    EXPECT_TRUE(g_errors.empty());
    // A number written to the name is converted to text.
    Set("name", RValue::Real(12));
    RValue name = Get("name");
    EXPECT_EQ(Value_StringText(&name), std::string("12"));
    name.FreeValue();
    // With an index: refused, nothing changes.
    for (const char* property : {"name", "loopmode", "length", "volume"}) {
        // Cleared for each property, because the read and the write below report once each and
        // exactly two errors are expected.
        g_errors.clear();
        RValue before = Get("length");
        Get(property, 0);
        Set(property, RValue::Real(1), 0);
        EXPECT_EQ(Get("length").real, before.real);
        ASSERT_EQ(g_errors.size(), 2u) << property;
        EXPECT_EQ(g_errors[0], "trying to index a property which is not an array");
    }
    EXPECT_EQ(s->changeStamp, stamp);  // no setter touches the stamp
}

TEST_F(SequenceProperty, TracksListReplaceAndAppend)
{
    CSequenceBaseTrack* a = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    CSequenceBaseTrack* c = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    EXPECT_TRUE(Items(Get("tracks")).empty());
    // The list is built in reverse from the array: a, b, c is read back as c, b, a, so a is at
    // index 2.
    Set("tracks", Objects({a, b, c}));
    RValue all = Get("tracks");
    EXPECT_EQ(Items(all), (std::vector<ZRObjectBase*>{c, b, a}));
    all.FreeValue();
    EXPECT_EQ(Get("tracks", 2).obj, a);

    g_errors.clear();
    CSequenceBaseTrack* d = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    Set("tracks", Object(d), 3);  // at the count: appended
    // The append above made the count 4. Index 4 would be the next one allowed, so 5 leaves a gap
    // and is refused. This call, the read at 7 and the number written at 0 make up the three
    // errors below.
    Set("tracks", Object(d), 5);
    Get("tracks", 7);
    Set("tracks", RValue::Real(1), 0);
    ASSERT_EQ(g_errors.size(), 3u);
    EXPECT_EQ(g_errors[0], "Array index 5 passed to tracks property is invalid\nYou can only overwrite an existing "
                           "entry or add a new one just following the existing entries");
    EXPECT_EQ(g_errors[1], "trying to access index 7 from an array with 4 elements");
    EXPECT_EQ(g_errors[2], "Parameter passed to tracks property is not a track");
    EXPECT_EQ(s->lastTrack, d);

    // Replacing element 0 with another sequence's track moves it here.
    CSequence* other = SequenceManager::CreateSequence();
    CSequenceBaseTrack* e = SequenceTrack_New(SEQUENCE_TRACK_GROUP);
    Sequence_AttachTrackToParent(other, e, true);
    // The track is taken out of its old sequence and put in the place of c, which ends up without
    // a parent. The list goes from c, b, a, d to e, b, a, d.
    Set("tracks", Object(e), 0);
    EXPECT_EQ(other->firstTrack, nullptr);
    EXPECT_EQ(e->parent, s);
    EXPECT_EQ(c->parent, nullptr);
    all = Get("tracks");
    EXPECT_EQ(Items(all), (std::vector<ZRObjectBase*>{e, b, a, d}));
    all.FreeValue();

    g_errors.clear();
    // The first entry is a valid track, yet the bad second one causes the array to be refused. The
    // head checked below is still e.
    Set("tracks", Objects({a, nullptr}));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Entry 1 in array passed to tracks property is not a track");
    Set("tracks", RValue::Real(3));  // not an array: ignored
    EXPECT_EQ(s->firstTrack, e);
    // An empty array is a valid value and clears the list, unlike the number above, which is
    // ignored.
    Set("tracks", Objects({}));
    EXPECT_EQ(s->firstTrack, nullptr);
}

TEST_F(SequenceProperty, KeyframeStoresKeepTheScriptsOrder)
{
    CKeyframe* k5 = NewKeyframe(5.0f);
    CKeyframe* k1 = NewKeyframe(1.0f);
    // The property stores the array as it comes. Adding through the store sorts by frame, but here
    // 5 stays ahead of 1.
    Set("momentKeyframes", Objects({k5, k1}));  // unsorted, as written
    RValue all = Get("momentKeyframes");
    EXPECT_EQ(Items(all), (std::vector<ZRObjectBase*>{k5, k1}));
    all.FreeValue();
    // The searches stay in bounds on any order.
    int32_t first[2], last[2];
    // The result is not looked at. With unsorted frames there is no meaningful range, and the call
    // only has to finish without leaving the array.
    s->momentStore->FindKeyframes(0, 0.0f, 60.0f, 0.0f, 10.0f, 1.0f, first, last, true, false);
    CSequenceInstance* playing = SequenceManager::CreateInstance();
    playing->sequenceIndex = s->index;
    playing->headPosition = 10.0f;
    // The list is shared between callers, so it is emptied before gathering and again afterwards,
    // to leave no pointers to these keyframes behind.
    Sequence_MomentList().Clear();
    Sequence_GatherMoments(playing, s, 0, 30.0);
    for (int32_t i = 0; i < Sequence_MomentList().count; ++i) {
        // Which moments are found is left open for unsorted frames. Each entry must just be one of
        // the two real keyframes, not something read from beyond them.
        const CKeyframe* k = Sequence_MomentList().entries[i].keyframe;
        EXPECT_TRUE(k == k5 || k == k1);
    }
    Sequence_MomentList().Clear();

    g_errors.clear();
    Set("momentKeyframes", Objects({}));
    EXPECT_EQ(s->momentStore->KeyframeCount(), 0);
    Set("momentKeyframes", Objects({k1}));
    RValue bad;
    Value_MakeArray(&bad);
    // A number where a keyframe object belongs makes the array invalid. The store keeps the single
    // k1 that it had.
    Value_ArrayForWrite(&bad, 0)->AssignReal(1.0);
    Set("momentKeyframes", bad);
    EXPECT_EQ(s->momentStore->KeyframeCount(), 1);
    // The count is 1, so index 1 appends and the count becomes 2. Index 3 in the next call would
    // then leave a gap and is refused.
    Set("momentKeyframes", Object(k5), 1);  // at the count
    Set("momentKeyframes", Object(k5), 3);
    Set("momentKeyframes", RValue::Real(2), 0);
    Set("messageEventKeyframes", RValue::Real(5));  // silently ignored
    // Three errors from the bad array, index 3 and the number written at index 0. The number
    // written to messageEventKeyframes without an index adds none.
    ASSERT_EQ(g_errors.size(), 3u);
    EXPECT_EQ(g_errors[0], "Invalid value found in keyframe array passed to momentKeyframes property");
    EXPECT_EQ(g_errors[1], "Array index 3 passed to momentKeyframes property is invalid\nYou can only overwrite an "
                           "existing entry or add a new one just following the existing entries");
    EXPECT_EQ(g_errors[2], "Parameter passed to momentKeyframes property is not a keyframe");
    EXPECT_EQ(Get("momentKeyframes", 1).obj, k5);
    g_errors.clear();
    Get("momentKeyframes", 5);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"trying to access index 5 from an array with 2 elements"}));

    // Without a store.
    s->messageStore = nullptr;
    EXPECT_EQ(Get("messageEventKeyframes").real, -1.0);
    g_errors.clear();
    Set("messageEventKeyframes", Objects({}));
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Sequence data is corrupted"}));
}

TEST_F(SequenceProperty, TheClassAndItsSharedPrototype)
{
    CSequence* t = SequenceManager::CreateSequence();
    ASSERT_NE(s->protoObject, nullptr);
    // Two sequences share one prototype object, so the accessor slots exist once and not per
    // sequence.
    EXPECT_EQ(s->protoObject, t->protoObject);
    EXPECT_STREQ(s->className, "Sequence");
    EXPECT_STREQ(s->protoObject->className, "SequencePrototype");
    int32_t count = 0;
    const NativePropertyEntry* table = Sequence_PropertyTable(&count);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        names.push_back(table[i].name);
        // Each property of this class can be written, so a read-only entry added to the table
        // would fail here.
        EXPECT_NE(table[i].setter, nullptr);
        EXPECT_NE(s->protoObject->FindSlotByName(table[i].name), nullptr);
    }
    // The comparison is ordered, so moving an entry in the table fails the test just as adding or
    // renaming one does.
    EXPECT_EQ(names, (std::vector<std::string>{"name", "loopmode", "playbackSpeed", "playbackSpeedType", "length",
                                               "xorigin", "yorigin", "volume", "messageEventKeyframes",
                                               "momentKeyframes", "tracks"}));
}

}  // namespace
