// Lists, maps, queues, stacks and priority queues; the handle pools and the
// payload maps of async results.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_DsMapEdits.h"
#include "Platform/Platform_Crc32.h"
#include "Platform/Platform_Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs lists, maps, stacks, queues and priority queues, first as plain objects and then through
// the integer handles of the shared pools, and checks contents, order and reported text. Error and
// console output go through hooks into two file-level buffers, so a test can compare whole
// messages. Before each test the fixture empties both buffers, frees the pooled structures and
// sets the pool counts back to zero, which is why a test may expect its first handle to be 0.
// Results that depend on order, such as a shuffle or a map walk, are compared with a small model
// built from the same random draws or key hashes.
std::vector<std::string> g_Reports;
// Text is appended without separators, so comparing the whole string also shows that nothing else
// was printed.
std::string g_Console;

RValue Str(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

// Sets back only the count and leaves the slots as they are. With a count of zero the next
// allocation gives index 0 again.
template <typename T>
void ResetPool(DsPool<T>& pool)
{
    pool.count = 0;
}

// Containers declared inside a test are not in the pools; they are destroyed when the test body
// ends, before TearDown runs.
class DsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Reports.clear();
        g_Console.clear();
        // The earlier hook is kept so that TearDown can put it back. The lambda needs no capture
        // because the buffer it fills is at file level.
        m_hook = Error_SetHook([](const char* t) { g_Reports.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
        // Frees first and resets the counts afterwards: a container still live when the count
        // drops would fall outside the pool's range without being destroyed.
        DS_FreeAll();
        ResetPool(DsMapPool);
        ResetPool(DsListPool);
    }
    void TearDown() override
    {
        // The structures go while the hooks are still in place, so text raised by the clean-up
        // lands in the buffers.
        DS_FreeAll();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    ErrorHook m_hook = nullptr;
};

// Reads the real member without looking at kind, so it suits only lists filled with reals.
std::vector<double> Reals(CDS_List& list)
{
    std::vector<double> out;
    for (int32_t i = 0; i < list.Size(); ++i)
        out.push_back(list.GetItem(i)->real);
    return out;
}

// ---- Lists ----

TEST_F(DsTest, ListSetPastTheEndOpensAGapOfRealZero)
{
    CDS_List list;
    // Index 5 of an empty list makes the size 6: slots 0 to 4 become real zeros and the string
    // goes into slot 5.
    list.Set(5, Str("x"));
    ASSERT_EQ(list.Size(), 6);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetItem(i)->kind, VALUE_REAL);
        EXPECT_EQ(list.GetItem(i)->real, 0.0);
    }
    EXPECT_STREQ(Value_StringText(list.GetItem(5)), "x");
    RValue old;
    // The third argument receives the value being overwritten, here the string, while slot 5 takes
    // the 2.
    list.Set(5, RValue::Real(2), &old);
    EXPECT_STREQ(Value_StringText(&old), "x");

    // A negative index is reported and the size stays. Replace is stricter than Set: index 6 of a
    // list of six would make Set grow the list, but Replace reports it.
    list.Set(-1, RValue::Real(1));
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "DS_LIST index is negative (-1)\n");
    list.Replace(6, RValue::Real(1));
    ASSERT_EQ(g_Reports.size(), 2u);
    EXPECT_EQ(g_Reports[1], "ds_list_replace :: Trying to access an out-of-bounds index [| 6]");
    EXPECT_EQ(list.Size(), 6);
}

TEST_F(DsTest, ListInsertDeleteFindAndGrowth)
{
    CDS_List list;
    // The seventeenth Add is the one that outgrows the first 16 slots.
    for (int i = 0; i < 17; ++i)
        list.Add(RValue::Real(i));
    EXPECT_EQ(list.capacity, 32);  // 16, then 16 + max(16, 16 / 8)
    // The list now holds -1, 0, 1 and so on up to 16, which is 18 entries. Index 18 would still
    // append; the next call asks for 19.
    list.Insert(0, RValue::Real(-1));
    list.Insert(list.Size() + 1, RValue::Real(99));  // out of range: nothing
    EXPECT_EQ(list.Size(), 18);
    EXPECT_EQ(list.GetItem(0)->real, -1.0);
    // Removing the first entry shifts the others down by one, so 3 is at index 3 again. Index 100
    // is ignored, and the size goes from 18 to 17 only.
    list.Delete(0);
    list.Delete(100);
    EXPECT_EQ(list.Size(), 17);
    // Reads the array directly, because GetItem gives null for index 17 once the size is 17. The
    // slot is still inside the capacity of 32.
    EXPECT_EQ(list.items[17].real, 0.0);  // the freed last slot
    // Kinds need not match: an Int32 finds the stored real of the same value. No match at all
    // gives -1.
    EXPECT_EQ(list.FindIndex(RValue::Int32(3)), 3);
    EXPECT_EQ(list.FindIndex(RValue::Real(3.000000001)), 3);  // within the precision
    EXPECT_EQ(list.FindIndex(Str("x")), -1);
    EXPECT_EQ(list.GetItem(17), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(DsTest, ListSortBothWaysAndSeededShuffleRepeats)
{
    CDS_List list;
    for (double d : {3.0, 1.0, 2.0})
        list.Add(RValue::Real(d));
    list.Sort(true);
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 2, 3}));
    list.Sort(false);
    EXPECT_EQ(Reals(list), (std::vector<double>{3, 2, 1}));

    CDS_List shuffled;
    for (int i = 0; i < 10; ++i)
        shuffled.Add(RValue::Real(i));
    // Both runs start from the same seed and so see the same numbers. The comparison fails if
    // Shuffle draws one number more or fewer than the model.
    Random_SeedShort(1234);
    shuffled.Shuffle();
    // The same draws on a plain vector: count x 8 swaps, first index drawn first.
    Random_SeedShort(1234);
    std::vector<double> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ten entries times 8 gives 80 swaps and 160 draws. When both draws name the same entry the
    // swap changes nothing, but its two numbers are still used up.
    for (int s = 0; s < 80; ++s) {
        const int32_t a = Random_Int(10);
        const int32_t b = Random_Int(10);
        std::swap(expected[a], expected[b]);
    }
    EXPECT_EQ(Reals(shuffled), expected);
}

TEST_F(DsTest, ListCopyKeepsMarksAndClearEmpties)
{
    CDS_List a;
    a.Add(Str("s"));
    a.Add(RValue::Real(4));
    // A mark is a flag added to kind, telling that the number is the handle of a list the entry
    // owns. It is set by hand on the 4 here to see that CopyFrom carries it over.
    a.items[1].kind |= DS_MARK_LIST;
    CDS_List b;
    b.Add(RValue::Real(9));
    b.CopyFrom(&a);
    ASSERT_EQ(b.Size(), 2);
    EXPECT_STREQ(Value_StringText(b.GetItem(0)), "s");
    EXPECT_EQ(b.items[1].kind, VALUE_REAL | DS_MARK_LIST);
    b.items[1].kind = VALUE_REAL;  // so that b's clear does not act on it
    // A null source is allowed and leaves the target empty.
    b.CopyFrom(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    // The mark comes off before a goes out of scope, so that its clean-up does not take 4 for a
    // list handle.
    a.items[1].kind = VALUE_REAL;
}

// ---- Maps ----

TEST_F(DsTest, MapKeysAreTheSameKeyOnlyWhenHashAndValueAgree)
{
    CDS_Map map;
    EXPECT_TRUE(map.Add(RValue::Int32(5), Str("five")));
    EXPECT_TRUE(map.Add(RValue::Real(0.0), Str("zero")));
    // A lookup needs an equal hash and an equal value. Int32 5, Int64 5 and real 5.0 hash alike,
    // so one entry answers to all three. Real -0.0 equals 0.0 as a number, but its sign bit
    // differs, so it is not found.
    struct Case {
        RValue key;
        bool found;
    } cases[] = {
        {RValue::Real(5.0), true},
        {RValue::Int64(5), true},
        {RValue::Real(5.000000001), false},  // within the precision, but other bytes
        {RValue::Real(-0.0), false},
        {RValue::Real(0.0), true},
        {RValue::Bool(false), true},
        {Str("5"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.Exists(c.key), c.found) << Value_ToReal(&c.key);
    // Add refuses a key that is already held: it returns false and the stored "five" stays.
    EXPECT_FALSE(map.Add(RValue::Real(5.0), Str("again")));
    EXPECT_STREQ(Value_StringText(&map.Find(RValue::Real(5))->value), "five");
    // Replace writes in both cases, and its result tells which one it was: false means the key was
    // absent and has been inserted, true means an old value was overwritten.
    EXPECT_FALSE(map.Replace(Str("new"), RValue::Real(1)));
    EXPECT_TRUE(map.Replace(Str("new"), RValue::Real(2)));
    EXPECT_EQ(map.Find(Str("new"))->value.real, 2.0);
    map.Delete(Str("new"));
    // Deleting an absent key does nothing, so the two entries added first remain.
    map.Delete(Str("absent"));
    EXPECT_EQ(map.Size(), 2);
}

TEST_F(DsTest, MapTableOrderIsBucketThenAge)
{
    // Keys by bucket: the order must be by bucket, whatever the insertion order.
    CDS_Map map;
    std::vector<std::pair<uint32_t, int>> buckets;
    for (int i = 0; i < 40; ++i) {
        map.Add(RValue::Real(i), RValue::Real(i));
        // The low eight bits of the hash choose among the 256 buckets of a default map. Keys are
        // pushed in the order of insertion, so the position in this vector is the age.
        buckets.push_back({DsKey_Hash(RValue::Real(i)) & 255u, i});
    }
    // The sort has to be stable: keys of one bucket compare equal here, and only stability keeps
    // the older one in front.
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order;
    // FindNext takes a key and not a position, so each step needs the current key to be in the map
    // still.
    for (MapEntry* e = map.FindFirst(); e; e = map.FindNext(e->key))
        order.push_back(int(e->key.real));
    std::vector<int> expected;
    for (const auto& b : buckets)
        expected.push_back(b.second);
    EXPECT_EQ(order, expected);
    // Past either end the result is null. A key that is not in the map, such as 1000, also gives
    // null and not its nearest neighbour.
    EXPECT_EQ(map.FindNext(map.FindLast()->key), nullptr);
    EXPECT_EQ(map.FindPrevious(map.FindFirst()->key), nullptr);
    EXPECT_EQ(map.FindNext(RValue::Real(1000)), nullptr);
    EXPECT_EQ(map.FindPrevious(RValue::Real(1000)), nullptr);

    // One bucket: insertion order.
    CDS_Map single(1);
    for (const char* k : {"c", "a", "b"})
        single.Add(Str(k), RValue::Real(0));
    std::string keys;
    single.ForEach([&](MapEntry* e) { keys += Value_StringText(&e->key); });
    EXPECT_EQ(keys, "cab");
    EXPECT_STREQ(Value_StringText(&single.FindPrevious(Str("b"))->key), "a");
}

// Maps of many keys look keys up through an index beside the table: against
// a model of the table (bucket, then age), with two keys of one hash
// ("plumless" and "buckeroo" share their CRC) in every phase, across the
// index's growth, deletes of a hash's first and later nodes, and a clear.
TEST_F(DsTest, ManyKeysFindTheirEntriesAndKeepTableOrderThroughDeletes)
{
    // Two different texts with one hash must share a place in the index and still be separate
    // keys. If the hash ever changes, the test stops here instead of passing without testing the
    // collision.
    ASSERT_EQ(DsKey_Hash(Str("plumless")), DsKey_Hash(Str("buckeroo")));
    CDS_Map map;
    struct Key {
        std::string text;
        int age;
    };
    // Ages are never handed out twice, not even after a clear, so a key that is deleted and added
    // again counts as the newest of its bucket.
    std::vector<Key> model;
    int age = 0;
    // The seed is fixed, so every run deletes the same keys.
    std::mt19937 rng(7);
    // Each key is also stored as its own value, so a lookup that lands on the other key of a
    // shared hash shows up in check. A failed ASSERT leaves only this lambda; the test itself goes
    // on.
    const auto add = [&](const std::string& text) {
        const bool fresh = map.Add(Str(text.c_str()), Str(text.c_str()));
        const bool absent = std::none_of(model.begin(), model.end(), [&](const Key& k) { return k.text == text; });
        ASSERT_EQ(fresh, absent) << text;
        if (fresh)
            model.push_back({text, age++});
    };
    // An absent key changes neither the map nor the model, so callers may erase the same key
    // twice.
    const auto erase = [&](const std::string& text) {
        map.Delete(Str(text.c_str()));
        model.erase(std::remove_if(model.begin(), model.end(), [&](const Key& k) { return k.text == text; }),
                    model.end());
    };
    // Compares the map with the model in three ways: by size, by a full walk in table order, and
    // by looking up each key the model holds.
    const auto check = [&](const char* phase) {
        ASSERT_EQ(map.Size(), int32_t(model.size())) << phase;
        std::vector<Key> order = model;
        std::stable_sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
            // The hash of a string key is the CRC of its text, so the bucket can be worked out
            // here without building a value.
            const uint32_t ba = Crc32_String(a.text.c_str()) & 255u, bb = Crc32_String(b.text.c_str()) & 255u;
            return ba != bb ? ba < bb : a.age < b.age;
        });
        std::vector<std::string> walked, expected;
        for (MapEntry* e = map.FindFirst(); e; e = map.FindNext(e->key))
            walked.emplace_back(Value_StringText(&e->key));
        for (const Key& k : order) {
            expected.push_back(k.text);
            MapEntry* e = map.Find(Str(k.text.c_str()));
            ASSERT_NE(e, nullptr) << phase << ": " << k.text;
            EXPECT_EQ(Value_StringText(&e->value), k.text) << phase;
        }
        EXPECT_EQ(walked, expected) << phase;
        // A deleted key must give null even while the other key with its hash is still in the map.
        // The key "absent" is never added at all.
        for (const char* gone : {"plumless", "buckeroo", "absent"}) {
            if (std::none_of(model.begin(), model.end(), [&](const Key& k) { return k.text == gone; })) {
                EXPECT_EQ(map.Find(Str(gone)), nullptr) << phase << ": " << gone;
            }
        }
    };
    add("plumless");
    for (int i = 0; i < 10; ++i)
        add("k" + std::to_string(i));
    check("below the index");
    // Added after "plumless", so "plumless" is the older of the pair when it is deleted below.
    add("buckeroo");
    for (int i = 10; i < 400; ++i)
        add("k" + std::to_string(i));
    // The first phase already added "k5", so this Add must be refused. The size stays at 402: 400
    // numbered keys and the two that share a hash.
    add("k5");
    check("indexed and grown");
    erase("plumless");
    check("first of a shared hash deleted");
    add("plumless");
    erase("buckeroo");
    check("later of a shared hash deleted");
    // The same number can come up more than once, so at most 300 keys leave. How many remain is
    // taken from the model.
    for (int i = 0; i < 300; ++i)
        erase("k" + std::to_string(rng() % 400));
    // "plumless" was added back above and the random deletes cannot hit it, so this check sees
    // both keys of the shared hash.
    add("buckeroo");
    check("random deletes");
    map.Clear();
    model.clear();
    check("cleared");
    // These keys were used before the clear as well. Anything left over in the index would show as
    // a refused Add or a wrong entry.
    for (int i = 0; i < 40; ++i)
        add("k" + std::to_string(i));
    add("buckeroo");
    add("plumless");
    check("refilled");
}

TEST_F(DsTest, ClearReachesTheLastBucketAfterDeletesAndEmptiesEveryBucket)
{
    // Keys in the first buckets, a chain of two in the last but one and a
    // single key in the last, with entries deleted before: every marked list
    // is destroyed however few entries are left.
    auto keyInBucket = [](uint32_t bucket, int from) {
        int i = from;
        // Tries whole numbers upwards until the low eight bits of the hash match. There is no
        // upper limit; the loop ends only on a match.
        while ((DsKey_Hash(RValue::Real(i)) & 255u) != bucket)
            ++i;
        return i;
    };
    const int first = keyInBucket(0, 0);
    const int middle = keyInBucket(128, 0);
    const int nearLast = keyInBucket(254, 0);
    // The search starts one past the first hit, so it yields a different key of the same bucket.
    const int nearLastAgain = keyInBucket(254, nearLast + 1);
    const int last = keyInBucket(255, 0);
    for (const bool deleteMiddle : {false, true}) {
        SCOPED_TRACE(deleteMiddle ? "middle deleted" : "all kept");
        CDS_Map map;
        std::vector<int32_t> lists;
        for (const int key : {first, middle, nearLast, nearLastAgain, last}) {
            const int32_t list = DsList_Create();
            lists.push_back(list);
            RValue mark = RValue::Real(list);
            // The entry stays an ordinary real holding the handle; with this flag in its kind,
            // clearing the map destroys the list as well.
            mark.kind |= DS_MARK_LIST;
            map.Add(RValue::Real(key), mark);
        }
        // Without these two, the three entries left all sit in buckets 254 and 255. A clear that
        // looked at only as many buckets as there are entries would miss them.
        if (deleteMiddle) {
            map.Delete(RValue::Real(middle));
            map.Delete(RValue::Real(first));
        }
        map.Clear();
        EXPECT_TRUE(map.IsEmpty());
        // Both ends of each chain must be null, since a pointer left behind could link the next
        // insertion to a freed entry.
        for (int32_t b = 0; b < map.BucketCount(); ++b) {
            EXPECT_EQ(map.table.buckets[b].first, nullptr);
            EXPECT_EQ(map.table.buckets[b].last, nullptr);
        }
        // The lists of the two deleted keys are at positions 0 and 1, so the loop starts at 2 in
        // that case and checks just the lists that Clear had to destroy.
        for (size_t i = deleteMiddle ? 2 : 0; i < lists.size(); ++i)
            EXPECT_EQ(DsListPool.Get(lists[i]), nullptr);
        // A cleared map takes entries again.
        map.Add(RValue::Real(last), RValue::Real(1));
        EXPECT_EQ(map.Find(RValue::Real(last))->value.real, 1.0);
        EXPECT_EQ(map.Size(), 1);
    }
}

TEST_F(DsTest, MapSetReportsIllegalKeysButStoresThem)
{
    CDS_Map map;
    RValue out;
    map.Set(Str("k"), RValue::Real(1), &out);
    EXPECT_EQ(out.real, 1.0);  // absent: a copy of the new value
    map.Set(Str("k"), RValue::Real(2), &out);
    EXPECT_EQ(out.real, 1.0);  // present: the old value
    EXPECT_EQ(map.Find(Str("k"))->value.real, 2.0);
    EXPECT_TRUE(g_Reports.empty());
    // Makes a key of vec3 kind by relabelling a pointer. The address is only a filler, because the
    // report depends on the kind.
    RValue vec = RValue::Ptr(&map);
    vec.kind = VALUE_VEC3;
    map.Set(vec, RValue::Real(3));
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "Illegal key type for ds_map");
    EXPECT_EQ(map.Size(), 2);  // stored, though a vec3 never compares equal to find it again
}

TEST_F(DsTest, MapCopyKeepsOrderAndMarks)
{
    CDS_Map a;
    a.Add(Str("x"), RValue::Real(1));
    RValue marked = RValue::Real(7);
    marked.kind |= DS_MARK_MAP;
    a.Add(Str("y"), marked);
    // The two tables start with different bucket counts, and b's own entry has to be gone after
    // the copy.
    CDS_Map b(4);
    b.Add(Str("old"), RValue::Real(0));
    b.CopyFrom(&a);
    EXPECT_EQ(b.Size(), 2);
    EXPECT_FALSE(b.Exists(Str("old")));
    EXPECT_EQ(b.Find(Str("y"))->value.kind, VALUE_REAL | DS_MARK_MAP);
    // No map 7 exists: clearing passes over the mark.
    b.Clear();
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
}

// Whatever can take an entry away moves the edit count; what only adds to a
// map or changes a value in place leaves it, so an entry found stays valid.
TEST_F(DsTest, TheEditCountMovesWhenAnEntryCanLeave)
{
    struct Row {
        const char* what;
        // A plain function pointer; the lambdas in the table convert to it because they capture
        // nothing.
        void (*step)(CDS_Map&);
        bool moves;
    };
    const Row rows[] = {
        {"add", [](CDS_Map& m) { m.Add(Str("new"), RValue::Real(1)); }, false},
        {"set of a held key", [](CDS_Map& m) { m.Set(Str("k"), RValue::Real(2)); }, false},
        {"replace", [](CDS_Map& m) { m.Replace(Str("k"), RValue::Real(3)); }, false},
        {"delete of a missing key", [](CDS_Map& m) { m.Delete(Str("none")); }, false},
        {"delete", [](CDS_Map& m) { m.Delete(Str("k")); }, true},
        {"clear", [](CDS_Map& m) { m.Clear(); }, true},
        {"copy", [](CDS_Map& m) {
             // An empty source is enough, since what moves the count is that m loses its own
             // entries.
             CDS_Map other;
             m.CopyFrom(&other);
         }, true},
        {"precision", [](CDS_Map&) { DsPrecision_Set(g_DsPrecision); }, true},
    };
    for (const Row& row : rows) {
        CDS_Map map;
        map.Add(Str("k"), RValue::Real(0));
        const RValue* held = &map.Find(Str("k"))->value;
        // One count serves all maps, so its value says nothing by itself. What matters is whether
        // it differs after the step.
        const uint64_t before = DsMap_EditCount();
        row.step(map);
        EXPECT_EQ(DsMap_EditCount() != before, row.moves) << row.what;
        if (!row.moves) {
            // The address is compared and not just the value: an unmoved count promises that a
            // pointer taken earlier can still be used.
            EXPECT_EQ(&map.Find(Str("k"))->value, held) << row.what;
        }
    }
    // The rows use a local map without a handle, so destruction through the pool is tested
    // separately.
    const int32_t index = DsMap_AllocSlot(new CDS_Map());
    const uint64_t before = DsMap_EditCount();
    DsMap_DestroyIndex(index);
    EXPECT_NE(DsMap_EditCount(), before) << "destroy";
}

// ---- Stacks, queues, priority queues ----

TEST_F(DsTest, QueueCompactsAfterSeventeenOfTwenty)
{
    CDS_Queue queue;
    for (int i = 0; i < 20; ++i)
        queue.Enqueue(RValue::Real(i));
    double last = -1;
    for (int i = 0; i < 17; ++i) {
        // The slot lies in the queue's own storage, so it is read before the next call can reuse
        // or move it.
        RValue* slot = queue.Dequeue();
        ASSERT_NE(slot, nullptr);
        last = slot->real;  // readable after the compaction too
    }
    EXPECT_EQ(last, 16.0);
    // The three entries left have moved from slots 17 to 19 down to 0 to 2. The tail is one past
    // the last entry, hence 3.
    EXPECT_EQ(queue.head, 0);
    EXPECT_EQ(queue.tail, 3);
    EXPECT_EQ(queue.Head()->real, 17.0);
    EXPECT_EQ(queue.Tail()->real, 19.0);
    EXPECT_EQ(queue.Size(), 3);
    queue.Clear();
    EXPECT_EQ(queue.Dequeue(), nullptr);
    EXPECT_EQ(queue.Head(), nullptr);
}

TEST_F(DsTest, StackPopsFromTheTop)
{
    CDS_Stack stack;
    stack.Push(Str("a"));
    stack.Push(Str("b"));
    EXPECT_STREQ(Value_StringText(stack.Top()), "b");
    RValue out;
    RValue* slot = stack.Pop();
    ASSERT_NE(slot, nullptr);
    // Pop hands over the slot with the value still in it. Whatever out holds is released first,
    // because memcpy overwrites it without doing so.
    out.FreeValue();
    std::memcpy(static_cast<void*>(&out), slot, sizeof(RValue));
    // The slot's bytes now belong to out. Zeroing the slot prevents the stack from releasing the
    // same string a second time.
    std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
    EXPECT_STREQ(Value_StringText(&out), "b");
    EXPECT_EQ(stack.Size(), 1);
    CDS_Stack copy;
    copy.CopyFrom(&stack);
    EXPECT_STREQ(Value_StringText(copy.Top()), "a");
    stack.Clear();
    EXPECT_EQ(stack.Pop(), nullptr);
}

TEST_F(DsTest, PriorityTiesGoToTheFirstAndRemovalMovesTheLast)
{
    CDS_Priority pq;
    pq.Add(Str("a"), RValue::Real(3));
    pq.Add(Str("b"), RValue::Real(7));
    pq.Add(Str("c"), RValue::Real(7));
    pq.Add(Str("d"), RValue::Real(1));
    EXPECT_STREQ(Value_StringText(pq.FindMax()), "b");
    EXPECT_STREQ(Value_StringText(pq.FindMin()), "d");
    RValue out;
    // Takes b out of a, b, c, d, and d fills the hole: a, d, c with priorities 3, 1, 7. The arrays
    // are not kept sorted, and a position found earlier may name another pair after a removal.
    pq.DeleteMax(&out);
    EXPECT_STREQ(Value_StringText(&out), "b");
    EXPECT_STREQ(Value_StringText(&pq.values[1]), "d");  // the last pair moved in
    EXPECT_EQ(pq.priorities[1].real, 1.0);
    pq.ChangePriority(Str("a"), RValue::Real(10));
    EXPECT_EQ(pq.FindPriority(Str("a"))->real, 10.0);
    // An unknown value gives null, so the result needs a check before it is read.
    EXPECT_EQ(pq.FindPriority(Str("zz")), nullptr);
    // What remains is d with 1 and c with 7, so the next DeleteMin yields d.
    pq.DeleteValue(Str("a"));
    EXPECT_EQ(pq.Size(), 2);
    pq.DeleteMin(&out);
    EXPECT_STREQ(Value_StringText(&out), "d");
    pq.Clear();
    // With nothing to remove, out is overwritten all the same: it held "d" and becomes real 0. The
    // value alone does not tell an empty queue from a stored 0.
    pq.DeleteMax(&out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.real, 0.0);
}

// ---- Pools, nested destruction, payload maps ----

TEST_F(DsTest, DestroyedIndicesAreReusedLowestFirst)
{
    // The pool takes over the new map and destroys it by its index or in DS_FreeAll, so the test
    // never deletes it.
    const int32_t a = DsMap_AllocSlot(new CDS_Map());
    const int32_t b = DsMap_AllocSlot(new CDS_Map());
    const int32_t c = DsMap_AllocSlot(new CDS_Map());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 2);
    DsMap_DestroyIndex(b);
    EXPECT_EQ(GetDsMap(b), nullptr);
    // Slot 1 is the lowest free one and is taken before a slot 3 is opened. A handle kept after
    // its map was destroyed can therefore name a different map later.
    EXPECT_EQ(DsMap_AllocSlot(new CDS_Map()), 1);
    int32_t highest = 0, size = 0;
    EXPECT_EQ(DsMap_CountLive(&highest, &size), 3);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(DsMapPool.count, 3);
}

TEST_F(DsTest, MutualMarksAreDestroyedOnce)
{
    // list 0 marks map 0, which marks list 0 back and a second list 1.
    const int32_t l = DsList_Create();
    const int32_t l2 = DsList_Create();
    // The cast chooses the overload that takes an array of triples, not the form with loose key,
    // number and text arguments.
    const int32_t m = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsList_AddMap(l, m);
    DsMap_AddList(m, "back", l);
    DsMap_AddList(m, "other", l2);
    // The map marks the same list under two keys, so the second mark has to find it already gone.
    DsMap_AddList(m, "again", l2);
    // The destruction goes from the list to the map and from there back to the list. Each must
    // count as gone when it is met again, or the calls would recurse without end or free it twice.
    DsList_DestroyIndex(l);
    EXPECT_EQ(DsListPool.Get(l), nullptr);
    EXPECT_EQ(DsMapPool.Get(m), nullptr);
    EXPECT_EQ(DsListPool.Get(l2), nullptr);
    EXPECT_TRUE(g_Reports.empty());

    // The same cycle torn down by the bulk clean-up.
    const int32_t m1 = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    const int32_t m2 = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    const int32_t l3 = DsList_Create();
    DsMap_AddList(m1, "l", l3);
    DsList_AddMap(l3, m2);
    DsList_AddMap(l3, m1);
    // Closes the ring by hand: m1 marks l3, l3 marks m2 and m1, and m2 marks m1. Whichever one the
    // clean-up starts with, it can reach the other two.
    RValue mark = RValue::Real(m1);
    mark.kind |= DS_MARK_MAP;
    GetDsMap(m2)->Add(Str("m1"), mark);
    // Stores a live handle in the async index. DS_FreeAll must set it back to -1, or it would go
    // on naming a map that is gone.
    Async_SetLoadIndex(m1);
    DS_FreeAll();
    for (int32_t i = 0; i < DsMapPool.count; ++i)
        EXPECT_EQ(DsMapPool.slots[i], nullptr);
    for (int32_t i = 0; i < DsListPool.count; ++i)
        EXPECT_EQ(DsListPool.slots[i], nullptr);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

TEST_F(DsTest, PayloadMapsKeepTheFirstOfAKey)
{
    // The 3 counts the triples of key, number and text. The number is stored where the text is
    // null, otherwise the text, as for "b". The second "a" is dropped, so three triples give two
    // entries.
    const int32_t index = CreateDsMap(3, "a", 1.0, (const char*)nullptr, "a", 2.0, (const char*)nullptr, "b", 0.0, "x");
    CDS_Map* map = GetDsMap(index);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(map->Find(Str("a"))->value.real, 1.0);
    EXPECT_STREQ(Value_StringText(&map->Find(Str("b"))->value), "x");

    // True does not mean that the value was stored: "a" is already held and keeps its 1.
    EXPECT_TRUE(DsMap_TryAddReal(index, "a", 5.0));
    EXPECT_EQ(map->Find(Str("a"))->value.real, 1.0);
    EXPECT_TRUE(DsMap_TryAddBool(index, "flag", true));
    EXPECT_EQ(map->Find(Str("flag"))->value.kind, VALUE_BOOL);
    // A null key and a handle without a map both give false, and neither is reported.
    EXPECT_FALSE(DsMap_TryAddReal(index, nullptr, 1.0));
    EXPECT_FALSE(DsMap_TryAddReal(99, "k", 1.0));

    // A null value passes without a report, so the single one counted below comes from handle 77.
    DsMap_AddValue(index, "v", nullptr);
    DsMap_AddValue(77, "v", nullptr);
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "Data structure with index 77, does not exist");

    DestroyDsMap(index, false);
    EXPECT_TRUE(g_Console.empty());
    EXPECT_EQ(GetDsMap(index), nullptr);
    EXPECT_FALSE(DsMap_TryAddReal(index, "a", 1.0));
    DestroyDsMap(index, false);
    EXPECT_EQ(g_Console, "DestroyDsMap Attempting to destroy map that has already been destroyed " +
                             std::to_string(index) + "\n");
    const std::string once = g_Console;
    // With true as the second argument a handle already destroyed is passed over silently, so the
    // console text does not grow.
    DestroyDsMap(index, true);
    EXPECT_EQ(g_Console, once);
}

TEST_F(DsTest, ExtensionEntriesReportBadIndices)
{
    // No list has been created yet, so handle 5 names nothing. Only the part of the message with
    // the type and the requested index is compared.
    DsList_AddInt64(5, 1);
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_NE(g_Reports[0].find("invalid reference to (ds_list) - requested 5"), std::string::npos) << g_Reports[0];
    const int32_t l = DsList_Create();
    // The number needs more than 32 bits. The kind check shows that it is kept as an Int64 and not
    // turned into a real.
    DsList_AddInt64(l, 1ll << 40);
    EXPECT_EQ(DsListPool.Get(l)->GetItem(0)->kind, VALUE_INT64);
    // Clearing removes the entries and keeps the handle: Get still returns the list.
    DsList_ClearByIndex(l);
    EXPECT_TRUE(DsListPool.Get(l)->IsEmpty());
}

TEST_F(DsTest, SecureKeysCompareEightyCharacters)
{
    const std::string tag(80, 'a');
    EXPECT_TRUE(DsSecure_KeysMatch(tag.c_str(), tag.c_str()));
    // Characters after the eightieth have no effect on the result.
    EXPECT_TRUE(DsSecure_KeysMatch((tag + "more").c_str(), tag.c_str()));
    std::string other = tag;
    // Index 79 is the last character compared, so a comparison that stopped one short would miss
    // this difference.
    other[79] = 'b';
    EXPECT_FALSE(DsSecure_KeysMatch(other.c_str(), tag.c_str()));
    EXPECT_FALSE(DsSecure_KeysMatch("aaa", tag.c_str()));
    EXPECT_FALSE(DsSecure_KeysMatch(nullptr, tag.c_str()));
}

}  // namespace
