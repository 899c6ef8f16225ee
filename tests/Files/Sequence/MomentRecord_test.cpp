// The moment keyframes of a sequence record are made when first asked for:
// binding before that, the objects a script then reads, collections and
// writes in between, and records that do not come in frame order. Each is
// checked against what reading them made at once gives.
#include "DataWriter.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/GC_TestFixture.h"
#include "Files/Sequence/Sequence_Lifecycle.h"
#include "Files/Sequence/Sequence_Load.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_ScriptSequence.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Entry = DataWriter::SequenceRecordEntry;
// As the index argument this makes momentKeyframes read or write the whole array, where a plain
// index such as 4 names one element.
constexpr int64_t kNone = 0x80000000ll;

// Two routines: a method's function is found again by its routine.
void RunA(RValue&, CInstance*, CInstance*, int, RValue*) {}
void RunB(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Moments at 1 (channel 2, then channel 0 twice: the second replaces the
// first), 3 (no name), 4 (an unknown name) and 5.
Entry InOrder()
{
    Entry q;
    q.name = "in_order";
    // Each moment gives its frame first, with stretch third and disabled fourth, then its list of
    // channel and names. The first moment lists channel 0 twice, so three listed keys leave two in
    // the keyframe.
    q.moments = {
        {1.0f, 0.0f, 1, 0, {{2, {"mr_a"}}, {0, {"mr_b"}}, {0, {"mr_a"}}}},
        {3.0f, 0.0f, 0, 1, {{0, {}}}},
        {4.0f, 0.0f, 0, 0, {{1, {"mr_unknown"}}}},
        {5.0f, 0.0f, 0, 0, {{0, {"mr_b"}}}},
    };
    return q;
}

// 5, 2, 5 again (dropped with its key), 8, 9: sorted 2, 5, 8, 9.
Entry OutOfOrder()
{
    Entry q;
    q.name = "out_of_order";
    // The second moment at 5 differs from the first in stretch, disabled and name, so a store that
    // kept the wrong one would be noticed.
    q.moments = {
        {5.0f, 0.0f, 0, 0, {{0, {"mr_a"}}}},  {2.0f, 0.0f, 0, 0, {{0, {"mr_b"}}}},
        {5.0f, 0.0f, 1, 1, {{0, {"mr_b"}}}},  {8.0f, 0.0f, 0, 0, {{0, {"mr_a"}}}},
        {9.0f, 0.0f, 0, 0, {{3, {"mr_b"}}}},
    };
    return q;
}

class MomentRecord : public GCTest {
protected:
    void SetUp() override
    {
        GCTest::SetUp();
        SequenceManager::FreeAll();
        // Cached methods of earlier tests went with their collections.
        MethodCache_Clear();
        // The lookup keeps the two functions from being added again when an earlier test in the
        // same process has already registered them.
        if (Code_FunctionFindBuiltin("mr_a") < 0) {
            Function_Add("mr_a", RunA, 0, false);
            Function_Add("mr_b", RunB, 0, false);
        }
    }
    void TearDown() override
    {
        // Sequences and cached methods go before the base fixture tears down the collector state
        // they depend on.
        SequenceManager::FreeAll();
        MethodCache_Clear();
        GCTest::TearDown();
    }
    // The sequences read into the table (its slots are collector roots).
    void Load(const std::vector<Entry>& sequences)
    {
        DataWriter w;
        w.WriteSEQN(sequences);
        // The image is a member, so the bytes given to the loader stay in place after Load
        // returns, while moments may still be pending. A second Load replaces them, so call
        // SequenceManager::FreeAll first, as the tests do.
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "SEQN", &body, &length));
        ASSERT_TRUE(Sequence_LoadSEQNChunk(body, length, m_image.data(), m_image.size()));
    }
    // Reads a property through the native table, finding its getter by name and passing kNone as
    // the index.
    static RValue Get(CSequence* s, const char* name)
    {
        int32_t count = 0;
        const NativePropertyEntry* table = Sequence_PropertyTable(&count);
        RValue result, i = RValue::Int64(kNone);
        RValue* args[] = {&i};
        for (int32_t e = 0; e < count; ++e)
            if (std::string(table[e].name) == name)
                table[e].getter(result, reinterpret_cast<CInstance*>(s), nullptr, 1, args);
        return result;
    }
    static void Set(CSequence* s, const char* name, RValue value, int64_t index)
    {
        int32_t count = 0;
        const NativePropertyEntry* table = Sequence_PropertyTable(&count);
        RValue scratch, i = RValue::Int64(index);
        // A setter takes the value first and the index second, while a getter's only argument is
        // the index.
        RValue* args[] = {&value, &i};
        for (int32_t e = 0; e < count; ++e)
            if (std::string(table[e].name) == name)
                table[e].setter(scratch, reinterpret_cast<CInstance*>(s), nullptr, 1, args);
        // The value is released here, after the setter has run, so a caller passes a temporary and
        // does not free it.
        value.FreeValue();
    }
    // Temporaries only: a value kept in a local would outlive a collection
    // of what it names.
    static RValue Array(std::vector<ZRObjectBase*> items)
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
    // Takes over the array and frees it. What comes back are plain pointers that root nothing, so
    // the objects live on only through the sequence that holds them. Elements are read as objects
    // without a kind check; anything but an array gives an empty list.
    static std::vector<ZRObjectBase*> Items(RValue a)
    {
        std::vector<ZRObjectBase*> out;
        if (a.Kind() == VALUE_ARRAY && a.arr)
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].obj);
        a.FreeValue();
        return out;
    }
    // What a script reads of one moment key: its name, and the function of
    // its "event" (-1 for the real -1, -2 for anything else).
    static std::pair<std::string, int32_t> Read(const CTrackKeyBase* key)
    {
        // The cast is unchecked: pass only keys taken from a moment store.
        const auto* moment = static_cast<const CMomentEventKey*>(key);
        const RValue* event = moment->FindSlotByName("event");
        // Starting at -2 keeps a missing slot or an unexpected kind from passing for an unbound
        // key (-1) or a function index.
        int32_t function = -2;
        if (event && event->Kind() == VALUE_REAL && event->AsReal() == -1.0)
            function = -1;
        else if (event && event->Kind() == VALUE_OBJECT && event->obj && event->obj->IsMethod())
            function = Method_GetIndex(event);
        return {moment->functionName, function};
    }
    // Both sequences' moments, field by field.
    static void ExpectSame(CSequence* made, CSequence* pending)
    {
        const std::vector<CKeyframe*>& a = made->momentStore->Keyframes();
        // Keyframes() makes what is still pending, so for the in_order case the second sequence
        // gets its keyframes here, after binding has already run.
        const std::vector<CKeyframe*>& b = pending->momentStore->Keyframes();
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k]->frame, b[k]->frame) << k;
            EXPECT_EQ(a[k]->stretch, b[k]->stretch) << k;
            EXPECT_EQ(a[k]->disabled, b[k]->disabled) << k;
            EXPECT_EQ(a[k]->keyType, b[k]->keyType) << k;
            ASSERT_EQ(a[k]->KeyCount(), b[k]->KeyCount()) << k;
            // Channels 0 to 3 cover all that the two entries use. A channel empty on one side must
            // be empty on the other.
            for (int32_t channel = 0; channel < 4; ++channel) {
                const CTrackKeyBase* x = a[k]->KeyAt(channel);
                const CTrackKeyBase* y = b[k]->KeyAt(channel);
                ASSERT_EQ(x == nullptr, y == nullptr) << k << " channel " << channel;
                if (!x)
                    continue;
                EXPECT_EQ(x->channel, y->channel);
                EXPECT_EQ(x->className, y->className);
                EXPECT_EQ(x->protoObject, y->protoObject);
                EXPECT_EQ(Read(x), Read(y)) << k << " channel " << channel;
            }
        }
    }

    std::vector<uint8_t> m_image;
};

TEST_F(MomentRecord, PendingMomentsAreMadeAsReadingMadeThem)
{
    int32_t a = -1, b = -1;
    ASSERT_TRUE(Function_Find("mr_a", &a));
    ASSERT_TRUE(Function_Find("mr_b", &b));
    for (const Entry& q : {InOrder(), OutOfOrder()}) {
        SCOPED_TRACE(q.name);
        SequenceManager::FreeAll();
        // The same record is loaded twice: index 0 is read before binding, index 1 is left alone
        // until ExpectSame.
        Load({q, q});
        CSequence* made = SequenceManager::GetSequence(0);
        CSequence* pending = SequenceManager::GetSequence(1);
        ASSERT_TRUE(made && pending);
        // Both entries come to four: in_order has four moments, and out_of_order has five with the
        // repeated 5 dropped.
        EXPECT_EQ(pending->momentStore->KeyframeCount(), 4);
        // Made before binding on one side, bound while pending on the other.
        ASSERT_EQ(made->momentStore->Keyframes().size(), 4u);
        // Only in_order is still pending here. The out_of_order keyframes are already made by this
        // point, so that pass checks sorting and dropping rather than late making.
        EXPECT_EQ(pending->momentStore->Pending() != nullptr, q.name == "in_order") << "the count makes nothing";
        ASSERT_TRUE(Sequence_BindEventFunctions());
        ExpectSame(made, pending);
        EXPECT_EQ(pending->momentStore->Pending(), nullptr);
    }
    // The values themselves, bound.
    CSequence* s = SequenceManager::GetSequence(1);
    // The loop's last load is still in the table, so this is out_of_order, sorted to 2, 5, 8, 9.
    const std::vector<CKeyframe*>& k = s->momentStore->Keyframes();
    EXPECT_EQ(k[0]->frame, 2.0f);
    EXPECT_EQ(k[1]->frame, 5.0f);
    EXPECT_FALSE(k[1]->stretch) << "the first keyframe at 5 stays";
    // Binding empties the name and puts the function in "event", so a bound key reads as an empty
    // name with an index.
    EXPECT_EQ(Read(k[1]->KeyAt(0)), std::make_pair(std::string(), a));
    EXPECT_EQ(Read(k[3]->KeyAt(3)), std::make_pair(std::string(), b));

    SequenceManager::FreeAll();
    Load({InOrder()});
    s = SequenceManager::GetSequence(0);
    ASSERT_TRUE(Sequence_BindEventFunctions());
    const std::vector<CKeyframe*>& m = s->momentStore->Keyframes();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_TRUE(m[0]->stretch);
    EXPECT_TRUE(m[1]->disabled);
    // The record lists channel 2 before channel 0, yet channel 0 is the key that gets bound: the
    // first key goes by channel, not by order in the record.
    EXPECT_EQ(m[0]->KeyCount(), 2);
    EXPECT_EQ(Read(m[0]->KeyAt(0)), std::make_pair(std::string(), a)) << "the later record of channel 0";
    EXPECT_EQ(Read(m[0]->KeyAt(2)), std::make_pair(std::string("mr_a"), -1)) << "only the first key is bound";
    EXPECT_EQ(Read(m[1]->KeyAt(0)), std::make_pair(std::string(), -1));
    EXPECT_EQ(Read(m[2]->KeyAt(1)), std::make_pair(std::string(), -1)) << "an unknown name";
    EXPECT_EQ(Read(m[3]->KeyAt(0)), std::make_pair(std::string(), b));

    // Unbound, a made key keeps its name and -1.
    SequenceManager::FreeAll();
    Load({InOrder()});
    EXPECT_EQ(Read(SequenceManager::GetSequence(0)->momentStore->Keyframes()[0]->KeyAt(0)),
              std::make_pair(std::string("mr_a"), -1));
}

TEST_F(MomentRecord, AScriptReadsTheSameObjectsAcrossCollections)
{
    Load({InOrder()});
    CSequence* s = SequenceManager::GetSequence(0);
    ASSERT_TRUE(Sequence_BindEventFunctions());
    // The pending moments must come through a collection before any keyframe object exists.
    GC_Collect(4);  // while pending
    // This first read makes the keyframes; their addresses are the reference for all later reads.
    const std::vector<ZRObjectBase*> first = Items(Get(s, "momentKeyframes"));
    ASSERT_EQ(first.size(), 4u);
    auto* keyframe = static_cast<CKeyframe*>(first[0]);
    CTrackKeyBase* key = keyframe->KeyAt(0);
    const RValue* event = key->FindSlotByName("event");
    ASSERT_EQ(event->Kind(), VALUE_OBJECT);
    ZRObjectBase* method = event->obj;
    EXPECT_EQ(Items(Get(s, "momentKeyframes")), first) << "read twice";
    // The second pass collects again over objects that have already survived one collection.
    for (int pass = 0; pass < 2; ++pass) {
        GC_Collect(4);
        for (ZRObjectBase* o : first)
            EXPECT_TRUE(Alive(o));
        EXPECT_TRUE(Alive(key));
        EXPECT_TRUE(Alive(method));
        EXPECT_EQ(Items(Get(s, "momentKeyframes")), first) << "after collection " << pass;
        EXPECT_EQ(keyframe->KeyAt(0), key);
        EXPECT_EQ(key->FindSlotByName("event")->obj, method);
    }
}

TEST_F(MomentRecord, AWriteBeforeAnyReadTakesThePlaceOfTheRecordsMoments)
{
    Load({InOrder(), InOrder()});
    CSequence* whole = SequenceManager::GetSequence(0);
    CSequence* indexed = SequenceManager::GetSequence(1);
    // Nothing roots this keyframe until Set stores it in a sequence, so no collection may be run
    // before then.
    auto* mine = new CKeyframe(SEQUENCE_TRACK_MOMENT_EVENT);
    mine->frame = 0.5f;
    Set(whole, "momentKeyframes", Array({mine}), kNone);
    // One, not five: the whole-array write discards the record's four pending moments instead of
    // adding to them.
    EXPECT_EQ(whole->momentStore->KeyframeCount(), 1);
    EXPECT_EQ(Items(Get(whole, "momentKeyframes")), std::vector<ZRObjectBase*>{mine});

    // An indexed write at the count appends after the record's four.
    Set(indexed, "momentKeyframes", Object(mine), 4);
    const std::vector<ZRObjectBase*> all = Items(Get(indexed, "momentKeyframes"));
    ASSERT_EQ(all.size(), 5u);
    // The record's last moment, at frame 5, keeps index 3, and the new keyframe stays at index 4
    // although its frame is 0.5: an indexed write does not sort.
    EXPECT_EQ(static_cast<CKeyframe*>(all[3])->frame, 5.0f);
    EXPECT_EQ(all[4], mine);
    // The appended keyframe has no keys, so binding also has to get past an empty one.
    ASSERT_TRUE(Sequence_BindEventFunctions());
    GC_Collect(4);
    EXPECT_TRUE(Alive(mine));
    EXPECT_EQ(Read(static_cast<CKeyframe*>(all[0])->KeyAt(0)).first, "") << "bound after being made";
}

}  // namespace
