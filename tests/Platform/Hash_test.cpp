/*
 * Tests the key hashes, the open-addressed HashMap and the ChainedHashMap by driving them and then
 * reading their fields directly, so exact bucket positions, marks and links are part of what is
 * pinned. Hash functions are held to fixed values and to a second Murmur implementation, which is
 * itself held to the same table of known results. HashMap tests place keys in chosen buckets
 * through a custom hash, compare the layout, and pass the map to one shared invariant check; two
 * long random runs also compare it with std::unordered_map. ChainedHashMap tests walk the bucket
 * lists both ways and watch destructor counts and allocator totals to see what a removal did to
 * the value.
 */
#include "Platform/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Checks what every operation must leave behind: the count matches the live
// buckets, every stored hash is its key's, every key is found where it sits
// (so none is stored twice), and the Robin-Hood order holds along each run.
template <typename Map>
void ExpectConsistent(const Map& map)
{
    // The mask stands in for a modulo, which works only while the bucket count is a power of two.
    const uint32_t mask = static_cast<uint32_t>(map.m_mask);
    // A failed ASSERT returns from this helper only, so the calling test still runs its following
    // lines.
    ASSERT_EQ(map.m_bucketCount, map.m_mask + 1);
    int32_t live = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(map.m_bucketCount); ++i) {
        const auto& e = map.m_elements[i];
        // A stored hash of 0 is the sole mark of an empty bucket; key and value are not looked at
        // there.
        if (e.hash == 0)
            continue;
        ++live;
        // The stored hash is signed, so a live one must have its top bit clear as well as being
        // nonzero.
        ASSERT_GT(e.hash, 0) << "bucket " << i;
        ASSERT_EQ(static_cast<uint32_t>(e.hash), Map::HashOf(e.key)) << "bucket " << i;
        ASSERT_EQ(map.FindIndex(e.key), static_cast<int32_t>(i)) << "bucket " << i;
        // Distance from the home bucket, with the wrap handled by the mask: with 8 buckets, a key
        // of home 7 sitting in bucket 0 gives (0 - 7) & 7 = 1.
        uint32_t dist = (i - static_cast<uint32_t>(e.hash)) & mask;
        if (dist > 0) {
            const auto& prev = map.m_elements[(i - 1) & mask];
            // A search ends at an empty bucket, so a displaced key with a gap just before it could
            // not be reached from its home.
            ASSERT_NE(prev.hash, 0) << "gap before displaced bucket " << i;
            uint32_t prevDist = (((i - 1) & mask) - static_cast<uint32_t>(prev.hash)) & mask;
            // Along a run the distance may rise by at most 1 per bucket. A larger jump would mean
            // the key passed a resident closer to its home, where a search for it gives up.
            ASSERT_GE(prevDist + 1, dist) << "bucket " << i;
        }
    }
    ASSERT_EQ(live, map.m_count);
}

// A hash that puts a key in a chosen bucket: home = key / 100 (so keys
// 200, 201, 202 all want bucket 2). Never 0 after the map's masking.
struct HomeHash {
    // The high bit keeps keys below 100 from hashing to 0 and lies far above the small masks used
    // here, so it never moves the home: 200 gives 0x40000002, and & 7 leaves 2.
    uint32_t operator()(int32_t k) const { return static_cast<uint32_t>(k / 100) | 0x40000000u; }
};
using HomeMap = HashMap<int32_t, int32_t, HomeHash>;

// Keys by bucket, -1 for empty.
std::vector<int32_t> Layout(const HomeMap& map)
{
    std::vector<int32_t> out;
    // The -1 is unambiguous because the tests that compare layouts insert positive keys only.
    for (int32_t i = 0; i < map.m_bucketCount; ++i)
        out.push_back(map.m_elements[i].hash ? map.m_elements[i].key : -1);
    return out;
}

// What a deleter saw.
struct DeleterLog {
    int calls = 0;
    int32_t lastValue = 0;
    bool keyInsideEntry = false;
};
// LogDeleter is a plain function with no state of its own, so it reports through this global.
// Tests that use it must reset it first, or calls from an earlier test are counted too.
DeleterLog g_log;

void LogDeleter(int32_t* key, HashMap<int32_t, int32_t>::Element* entry)
{
    ++g_log.calls;
    g_log.lastValue = entry->value;
    // True when the deleter was handed the key stored in the bucket and not the caller's copy of
    // it.
    g_log.keyInsideEntry = key == &entry->key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key hashes
// ---------------------------------------------------------------------------

TEST(HashKeys, IntegerPointerAndFunctionHashes)
{
    EXPECT_EQ(Hash_Int(0), 1u);
    // These values fit key * 0x9E3779B1 + 1 modulo 2^32: key 0 gives 1, key 1 gives 0x9E3779B2.
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
    EXPECT_EQ(Hash_Int(-1), 1u - 0x9E3779B1u);  // wraps in 32 bits
    // 0x1000 >> 6 = 64, and 64 * 7 + 1 = 449.
    EXPECT_EQ(Hash_Ptr(reinterpret_cast<void*>(0x1000)), 449u);
    // The shift is arithmetic: -64 >> 6 = -1, times 7 plus 1 = -6.
    EXPECT_EQ(Hash_Ptr(reinterpret_cast<void*>(intptr_t{-64})), 0xFFFFFFFAu);
    // Here the low 8 bits are dropped and 1 is added: 0x12345600 >> 8 = 0x123456, then 0x123457.
    EXPECT_EQ(Hash_FuncPtrKey(reinterpret_cast<void*>(0x12345600)), 0x123457u);
    EXPECT_TRUE(Hash_IntEqual(7, 7));
    EXPECT_FALSE(Hash_IntEqual(7, -7));
    int a = 0, b = 0;
    EXPECT_TRUE(Hash_PtrEqual(&a, &a));
    EXPECT_FALSE(Hash_PtrEqual(&a, &b));
    EXPECT_TRUE(Hash_FuncPtrEqual(&a, &a));
}

namespace {

// A straightforward byte-at-a-time MurmurHash3 x86_32, written apart from
// the one under test.
uint32_t ReferenceMurmur(const std::string& s, uint32_t seed)
{
    // Valid for r from 1 to 31 only, since r = 0 would shift by 32, which is undefined; the calls
    // below use 15 and 13.
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t h = seed;
    size_t n = s.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Each byte goes through uint8_t first, because a signed char above 0x7F would spread its
        // sign over the upper bits. Building the word by shifts gives the little-endian value on
        // any machine.
        uint32_t k = uint32_t(uint8_t(s[i])) | uint32_t(uint8_t(s[i + 1])) << 8 |
                     uint32_t(uint8_t(s[i + 2])) << 16 | uint32_t(uint8_t(s[i + 3])) << 24;
        k = rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
        h = rotl(h ^ k, 13) * 5 + 0xe6546b64u;
    }
    uint32_t k = 0;
    // Runs from the last tail byte to the first, so the first ends up lowest: a tail of "abc"
    // gives 0x636261.
    for (size_t j = n - i; j > 0; --j)
        k = (k << 8) | uint8_t(s[i + j - 1]);
    if (n - i)
        h ^= rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u;
    // Mixing in the length separates inputs whose tails build the same word, such as "a" and "a"
    // followed by a zero byte, both 0x61.
    h ^= uint32_t(n);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

TEST(HashKeys, MurmurPublishedVectors)
{
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"Hello, world!", 1234, 0xFAF6CDB3u},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
        {"test", 0, 0xBA6BD213u},
        {"Hello, world!", 0, 0xC0363E43u},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.text, std::strlen(c.text), c.seed), c.hash) << '"' << c.text << '"';
        // The reference is held to the same table because the next test trusts it for inputs that
        // have no listed result.
        EXPECT_EQ(ReferenceMurmur(c.text, c.seed), c.hash) << "reference, \"" << c.text << '"';
    }
}

TEST(HashKeys, StringHashIsSeedZeroMurmurOfTheBytes)
{
    // Every tail length and some high bytes, against the reference.
    std::mt19937 rng(7);
    // Lengths 0 to 39 give tails of 0 to 3 bytes after anything from no whole block to nine.
    for (int len = 0; len < 40; ++len) {
        std::string s;
        // Bytes run from 1 to 255. A zero byte would end the C string early for Hash_String while
        // the reference went on to the full size.
        for (int i = 0; i < len; ++i)
            s.push_back(static_cast<char>(1 + rng() % 255));
        EXPECT_EQ(Hash_String(s.c_str()), ReferenceMurmur(s, 0)) << "length " << len;
    }
    EXPECT_EQ(Hash_String(""), 0u);
    EXPECT_EQ(Hash_String(nullptr), 0u);
}

TEST(HashKeys, StringEqualityIsByteWise)
{
    // Two arrays have two addresses, so a comparison of pointers would fail here; equal literals
    // might share one address and hide it.
    char a[] = "name", b[] = "name";
    EXPECT_TRUE(Hash_StrEqual(a, b));
    EXPECT_FALSE(Hash_StrEqual("name", "Name"));
    EXPECT_FALSE(Hash_StrEqual("name", "name2"));
    EXPECT_TRUE(Hash_StrEqual(nullptr, nullptr));
    // Null and "" both hash to 0, so only the equality function keeps them apart as keys.
    EXPECT_FALSE(Hash_StrEqual("", nullptr));
    EXPECT_FALSE(Hash_StrEqual(nullptr, ""));
}

// ---------------------------------------------------------------------------
// HashMap
// ---------------------------------------------------------------------------

TEST(HashMap, NewMapHasEightEmptyBuckets)
{
    HashMap<int32_t, int32_t> map;
    EXPECT_EQ(map.m_bucketCount, 8);
    EXPECT_EQ(map.m_mask, 7);
    EXPECT_EQ(map.m_count, 0);
    // The marks are 0.6 and 0.4 of the bucket count, rounded down: 4.8 gives 4 and 3.2 gives 3.
    EXPECT_EQ(map.m_growMark, 4);
    EXPECT_EQ(map.m_earlyGrowMark, 3);
    EXPECT_EQ(map.m_longestProbe, 0);
    EXPECT_EQ(map.m_deleter, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(map.m_elements[i].hash, 0);
    EXPECT_EQ(map.FindIndex(0), -1);
    EXPECT_EQ(map.Find(0), nullptr);
}

TEST(HashMap, MarksForOtherSizes)
{
    struct Case {
        int32_t buckets, grow, early;
    };
    // With one bucket both marks are 0; with 1024 they come from 614.4 and 409.6.
    for (Case c : {Case{1, 0, 0}, Case{4, 2, 1}, Case{16, 9, 6}, Case{32, 19, 12}, Case{1024, 614, 409}}) {
        HashMap<int32_t, int32_t> map(c.buckets);
        EXPECT_EQ(map.m_mask, c.buckets - 1);
        EXPECT_EQ(map.m_growMark, c.grow) << c.buckets;
        EXPECT_EQ(map.m_earlyGrowMark, c.early) << c.buckets;
    }
}

TEST(HashMap, SixthInsertDoublesBeforeInserting)
{
    HashMap<int32_t, int32_t> map;
    for (int32_t k = 1; k <= 5; ++k)
        map.Insert(k, k * 10);
    EXPECT_EQ(map.m_bucketCount, 8) << "5 entries fit: the check sees 4, not above the mark";
    EXPECT_EQ(map.m_count, 5);

    // The check runs on the count before the insertion: it now sees 5, above the mark of 4, so the
    // table doubles first and key 6 goes into the new one.
    map.Insert(6, 60);
    EXPECT_EQ(map.m_bucketCount, 16);
    EXPECT_EQ(map.m_mask, 15);
    EXPECT_EQ(map.m_growMark, 9);
    EXPECT_EQ(map.m_earlyGrowMark, 6);
    EXPECT_EQ(map.m_count, 6);
    for (int32_t k = 1; k <= 6; ++k) {
        ASSERT_NE(map.FindValue(k), nullptr) << k;
        EXPECT_EQ(*map.FindValue(k), k * 10);
    }
    ExpectConsistent(map);
}

TEST(HashMap, CapacityOneMapGrowsOnSecondKey)
{
    HashMap<int32_t, int32_t> map(1);
    map.Insert(5, 50);
    EXPECT_EQ(map.m_bucketCount, 1);
    // With a mask of 0 the probe returns to the same bucket for ever, and no empty bucket exists
    // to stop it, so the search has to end by distance.
    EXPECT_EQ(map.FindIndex(6), -1) << "a full one-bucket table still ends the search";
    // The count of 1 is above the mark of 0, so the table doubles before the second key goes in.
    map.Insert(6, 60);
    EXPECT_EQ(map.m_bucketCount, 2);
    EXPECT_EQ(*map.FindValue(5), 50);
    EXPECT_EQ(*map.FindValue(6), 60);
    ExpectConsistent(map);
}

TEST(HashMap, LongProbeGrowsAtTheEarlyMark)
{
    // Every key wants bucket 5: the 18th insertion walks 17 steps.
    struct SameHash {
        uint32_t operator()(int32_t) const { return 5; }
    };
    HashMap<int32_t, int32_t, SameHash> map(64);  // marks 38 and 25
    // The 26th insertion sees a count of 25, which equals the early mark and so does not pass it,
    // however long the probe.
    for (int32_t k = 0; k < 26; ++k)
        map.Insert(k, k);
    EXPECT_EQ(map.m_longestProbe, 25);
    EXPECT_EQ(map.m_bucketCount, 64) << "count 25 is not above the early mark";
    map.Insert(26, 26);
    EXPECT_EQ(map.m_bucketCount, 128) << "count 26 with a long probe grows below the 0.6 mark";
    EXPECT_EQ(map.m_longestProbe, 26);
    // A tie in distance does not displace the resident, so keys line up from bucket 5 in insertion
    // order, and the rebuild into 128 buckets keeps that order. Key 26 ends at 31, 26 steps from
    // home.
    for (int32_t k = 0; k <= 26; ++k)
        EXPECT_EQ(map.FindIndex(k), 5 + k);
    ExpectConsistent(map);

    // Short probes alone never grow early.
    HashMap<int32_t, int32_t> plain(64);
    // The last insertion sees a count of 37: above the early mark of 25, but not above 38.
    for (int32_t k = 0; k < 38; ++k)
        plain.Insert(k, k);
    EXPECT_EQ(plain.m_bucketCount, 64);
}

TEST(HashMap, ReplacingKeepsCountAndCallsDeleterOnce)
{
    g_log = {};
    HashMap<int32_t, int32_t> map(8, &LogDeleter);
    map.Insert(3, 30);
    map.Insert(4, 40);
    EXPECT_EQ(g_log.calls, 0);

    // Replacing happens in place: the deleter runs on the old entry before the new value is
    // written, and the count stays at 2.
    auto* e = map.Insert(3, 31);
    EXPECT_EQ(map.m_count, 2);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.lastValue, 30) << "the deleter sees the old entry";
    EXPECT_TRUE(g_log.keyInsideEntry);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 31);
    EXPECT_EQ(*map.FindValue(3), 31);

    EXPECT_TRUE(map.Delete(4));
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(g_log.lastValue, 40);
    EXPECT_FALSE(map.Delete(4));
    EXPECT_EQ(g_log.calls, 2) << "absent keys reach no deleter";
    ExpectConsistent(map);
}

TEST(HashMap, RobinHoodDisplacesTheRicherResident)
{
    HomeMap map(16);
    map.Insert(300, 0);  // home 3, at 3
    map.Insert(200, 0);  // home 2, at 2
    map.Insert(201, 0);  // home 2: 2 taken, 3 holds a key at home (distance 0 < 1): takes 3
    EXPECT_EQ(Layout(map)[2], 200);
    EXPECT_EQ(Layout(map)[3], 201);
    EXPECT_EQ(Layout(map)[4], 300);
    // Both moved keys sit only 1 from home, but the insertion itself walked from bucket 2 to 4,
    // carrying 300 onward, and those 2 steps are what is recorded.
    EXPECT_EQ(map.m_longestProbe, 2);
    ExpectConsistent(map);
}

TEST(HashMap, BackwardShiftDeleteLeavesNoStaleCopy)
{
    struct Case {
        std::vector<int32_t> keys;  // inserted in order
        int32_t removed;
        std::vector<int32_t> after;  // buckets 0..7 after the removal
    };
    const Case cases[] = {
        // Run 200,201,300,400 in buckets 2..5; the rest moves back one each.
        {{200, 201, 300, 400}, 200, {-1, -1, 201, 300, 400, -1, -1, -1}},
        // The shift stops at a key sitting in its home bucket (600 at 6).
        {{200, 201, 300, 400, 600}, 201, {-1, -1, 200, 300, 400, -1, 600, -1}},
        // Removing the last of a run shifts nothing.
        {{200, 201, 202}, 202, {-1, -1, 200, 201, -1, -1, -1, -1}},
        // A run that wraps from bucket 7 to 0 and 1.
        // 700 at 7, 701 at 0, 702 at 1, 100 (home 1) at 2: all move back, 701 into 7.
        {{700, 701, 702, 100}, 700, {702, 100, -1, -1, -1, -1, -1, 701}},
    };
    for (const Case& c : cases) {
        HomeMap map(8);
        for (int32_t k : c.keys)
            map.Insert(k, k + 1);
        // The expected layouts hold for 8 buckets only. Five keys are the most that fit, as a
        // sixth insertion would double the table.
        ASSERT_EQ(map.m_bucketCount, 8);
        ASSERT_TRUE(map.Delete(c.removed));
        // Comparing the whole table also catches a moved key whose old bucket was not cleared,
        // which a lookup could miss.
        EXPECT_EQ(Layout(map), c.after) << "removing " << c.removed;
        EXPECT_EQ(map.FindIndex(c.removed), -1);
        for (int32_t k : c.keys)
            if (k != c.removed) {
                ASSERT_NE(map.FindValue(k), nullptr) << k;
                // The value differs from the key, so a shift that moved the key without its value
                // would show.
                EXPECT_EQ(*map.FindValue(k), k + 1);
            }
        ExpectConsistent(map);
    }
}

TEST(HashMap, FindStopsAtACloserResident)
{
    // 200 at 2, 300 at 3, 400 at 4. A key with home 2 that is absent stops
    // at bucket 3: 300 sits at distance 0 while the search is at 1.
    HomeMap map(16);
    for (int32_t k : {200, 300, 400})
        map.Insert(k, 0);
    // Stopping there is sound because 250, had it been inserted, would have taken bucket 3 from
    // 300.
    EXPECT_EQ(map.FindIndex(250), -1);
    EXPECT_EQ(map.FindIndex(300), 3);
}

TEST(HashMap, EmptyTextIsAKeyLikeAnyOther)
{
    // "" hashes to 0, which would read as an empty bucket if stored as is.
    HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual> map;
    map.Insert("", 1);
    map.Insert("a", 2);
    EXPECT_EQ(map.m_count, 2);
    ASSERT_NE(map.FindValue(""), nullptr);
    EXPECT_EQ(*map.FindValue(""), 1);
    // If the first entry read as an empty bucket, this would count as a new key and bring the
    // count to 3.
    map.Insert("", 3);
    EXPECT_EQ(map.m_count, 2);
    EXPECT_EQ(*map.FindValue(""), 3);
    EXPECT_TRUE(map.Delete(""));
    EXPECT_EQ(map.FindValue(""), nullptr);
    ExpectConsistent(map);
}

TEST(HashMap, IterationVisitsLiveBucketsInOrder)
{
    HomeMap map(8);
    for (int32_t k : {500, 100, 101, 700})
        map.Insert(k, k);
    std::vector<int32_t> seen;
    map.ForEach([&](HomeMap::Element& e) { seen.push_back(e.key); });
    // The order is that of the buckets (1, 2, 5, 7), not of insertion: 101 has home 1 and sits in
    // 2.
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 101, 500, 700}));
    std::vector<int32_t> ranged;
    for (auto& e : map)
        ranged.push_back(e.key);
    EXPECT_EQ(ranged, seen);

    // Deleting while walking by index: look at the same bucket again.
    for (int32_t i = map.NextLive(0); i >= 0; i = map.NextLive(i))
        if (map.m_elements[i].key % 2 == 0) {
            // The index stays put because the deletion shifts the next key back into this bucket:
            // removing 100 at 1 brings 101 from 2 to 1, and stepping on would skip it. In a run
            // that wraps, a key already seen in bucket 0 may return in the last bucket and be
            // visited again.
            map.DeleteAt(i);
        } else {
            ++i;
        }
    EXPECT_EQ(map.m_count, 1);
    EXPECT_NE(map.Find(101), nullptr);
    ExpectConsistent(map);
}

TEST(HashMap, FreedStorageIsRebuiltOnInsert)
{
    g_log = {};
    HashMap<int32_t, int32_t> map(8, &LogDeleter);
    map.Insert(1, 10);
    // Freeing the storage drops the entries without calling the deleter, so values that need
    // releasing must be dealt with beforehand. The deleter itself stays set for later use.
    map.FreeStorage();
    EXPECT_FALSE(map.HasStorage());
    EXPECT_EQ(map.m_count, 0);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_FALSE(map.Delete(1));
    int visits = 0;
    map.ForEach([&](auto&) { ++visits; });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(g_log.calls, 0);

    map.Insert(2, 20);
    EXPECT_TRUE(map.HasStorage());
    EXPECT_EQ(map.m_bucketCount, 8);
    EXPECT_EQ(*map.FindValue(2), 20);
    EXPECT_EQ(map.m_deleter, &LogDeleter);

    HashMap<int32_t, int32_t> moved(std::move(map));
    EXPECT_EQ(*moved.FindValue(2), 20);
    // The moved-from map must still answer lookups, as an empty one.
    EXPECT_EQ(map.Find(2), nullptr);
}

TEST(HashMap, PointerKeysAndMixedLayouts)
{
    // Only the addresses matter, so the ints are left unset.
    int objects[64];
    HashMap<int*, int*> set;
    for (int& o : objects)
        set.Insert(&o, &o);
    EXPECT_EQ(set.m_count, 64);
    for (int& o : objects)
        ASSERT_EQ(*set.FindValue(&o), &o);
    int other;
    EXPECT_EQ(set.Find(&other), nullptr);
    ExpectConsistent(set);

    HashMap<int32_t, int64_t> wide;
    // A value of 2^40 does not fit in 32 bits, so cutting it short or misplacing the wider field
    // would show.
    wide.Insert(-5, int64_t{1} << 40);
    EXPECT_EQ(*wide.FindValue(-5), int64_t{1} << 40);
}

TEST(HashMap, RandomOperationsMatchUnorderedMapIntKeys)
{
    // The fixed seed makes a failure repeat at the same operation number.
    std::mt19937 rng(12345);
    HashMap<int32_t, int32_t> map;
    std::unordered_map<int32_t, int32_t> ref;
    // Keys from a few thousand values (so that finds and deletes hit),
    // spread over the whole range by a multiplier, negatives included.
    auto key = [&] { return static_cast<int32_t>((rng() % 3000) * 2654435761u); };
    for (int op = 0; op < 100000; ++op) {
        // The multiplier is odd, so the 3000 possible values remain distinct keys modulo 2^32.
        int32_t k = key();
        switch (rng() % 4) {
        case 0:
        case 1: {
            int32_t v = static_cast<int32_t>(rng());
            ASSERT_NE(map.Insert(k, v), nullptr);
            ref[k] = v;
            break;
        }
        case 2: {
            auto it = ref.find(k);
            int32_t* v = map.FindValue(k);
            ASSERT_EQ(v != nullptr, it != ref.end()) << "op " << op;
            if (v) {
                ASSERT_EQ(*v, it->second);
            }
            break;
        }
        default:
            // erase returns 1 or 0 for a unique key, which must match whether Delete found it.
            ASSERT_EQ(map.Delete(k), ref.erase(k) == 1) << "op " << op;
            break;
        }
        ASSERT_EQ(map.m_count, static_cast<int32_t>(ref.size())) << "op " << op;
        // The full check visits the whole table, so it runs only once in 5000 operations; the
        // count is compared after each one.
        if (op % 5000 == 0)
            ExpectConsistent(map);
    }
    ExpectConsistent(map);
    for (auto& [k, v] : ref)
        ASSERT_EQ(*map.FindValue(k), v);
}

TEST(HashMap, RandomOperationsMatchUnorderedMapTextKeys)
{
    std::mt19937 rng(99);
    std::vector<std::string> pool;
    for (int i = 0; i < 500; ++i)
        pool.push_back(i % 50 == 0 ? std::string(i / 50, 'x') : "name_" + std::to_string(rng()));
    // The pool already holds an empty text from i = 0, so two of its strings have equal bytes. All
    // additions must come before the map is filled: growing the vector moves its strings, which
    // can leave stored pointers dangling.
    pool.push_back("");

    // The map keeps pointers into the pool; lookups use fresh copies, so the
    // texts must match by their bytes.
    HashMap<const char*, int32_t, StringKeyHash, StringKeyEqual> map;
    std::unordered_map<std::string, int32_t> ref;
    for (int op = 0; op < 20000; ++op) {
        const std::string& s = pool[rng() % pool.size()];
        std::string probe = s;
        switch (rng() % 4) {
        case 0:
        case 1: {
            int32_t v = static_cast<int32_t>(rng());
            // s refers to the pool's own string, which outlives the map; storing probe.c_str()
            // would leave a dead pointer after this pass.
            map.Insert(s.c_str(), v);
            ref[s] = v;
            break;
        }
        case 2: {
            auto it = ref.find(s);
            int32_t* v = map.FindValue(probe.c_str());
            ASSERT_EQ(v != nullptr, it != ref.end()) << "op " << op;
            if (v) {
                ASSERT_EQ(*v, it->second);
            }
            break;
        }
        default:
            ASSERT_EQ(map.Delete(probe.c_str()), ref.erase(s) == 1) << "op " << op;
            break;
        }
        ASSERT_EQ(map.m_count, static_cast<int32_t>(ref.size()));
    }
    ExpectConsistent(map);
}

// ---------------------------------------------------------------------------
// ChainedHashMap
// ---------------------------------------------------------------------------

namespace {

// The destructor count separates a real delete from a plain free, which returns the memory without
// running it.
struct Counted {
    static int destroyed;
    int id = 0;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

// Walks a bucket both ways and checks the links agree.
template <typename V>
std::vector<int32_t> BucketKeys(const ChainedHashMap<V>& map, int32_t bucket)
{
    std::vector<int32_t> forward;
    const auto& b = map.m_buckets[bucket];
    const typename ChainedHashMap<V>::Node* prev = nullptr;
    for (auto* n = b.first; n; n = n->next) {
        // EXPECT and not ASSERT, because ASSERT needs a function returning void and this one
        // returns the keys.
        EXPECT_EQ(n->prev, prev);
        forward.push_back(n->key);
        prev = n;
    }
    // For an empty bucket prev is still null here, so last must be null as well.
    EXPECT_EQ(b.last, prev);
    return forward;
}

}  // namespace

TEST(ChainedHashMap, NewMapHasZeroedBuckets)
{
    ChainedHashMap<int> map(512);
    EXPECT_EQ(map.m_mask, 511);
    EXPECT_EQ(map.m_count, 0);
    for (int b = 0; b < 512; ++b)
        ASSERT_TRUE(map.m_buckets[b].first == nullptr && map.m_buckets[b].last == nullptr);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Remove(0, ChainedRelease_Keep));
}

TEST(ChainedHashMap, DuplicateKeyAnswersAndRemovesTheOlderFirst)
{
    // The values live on the stack, so the removals below must use the kind that leaves the value
    // alone.
    int older = 1, newer = 2;
    ChainedHashMap<int> map(8);
    IntHashMap_Insert(&map, 5, &older);
    IntHashMap_Insert(&map, 5, &newer);
    EXPECT_EQ(map.m_count, 2);
    // New nodes go to the end of the bucket's list and a search starts at its front, so the older
    // one answers first.
    EXPECT_EQ(map.Find(5), &older);
    EXPECT_TRUE(map.Remove(5, ChainedRelease_Keep));
    EXPECT_EQ(map.Find(5), &newer);
    EXPECT_TRUE(map.Remove(5, ChainedRelease_Keep));
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_FALSE(map.Remove(5, ChainedRelease_Keep));
    EXPECT_EQ(map.m_count, 0);
}

TEST(ChainedHashMap, UnlinkKeepsTheBucketChainWhole)
{
    // Keys 3, 11, 19, -5 share bucket 3 of 8 (-5 & 7 == 3).
    int v[4] = {};
    struct Case {
        int32_t removed;
        std::vector<int32_t> left;
    };
    // The three removals take the first, a middle and the last node, since each case relinks
    // different ends.
    for (const Case& c : {Case{3, {11, 19, -5}}, Case{19, {3, 11, -5}}, Case{-5, {3, 11, 19}}}) {
        ChainedHashMap<int> map(8);
        int32_t keys[4] = {3, 11, 19, -5};
        for (int i = 0; i < 4; ++i)
            map.Insert(keys[i], &v[i]);
        EXPECT_EQ(BucketKeys(map, 3), (std::vector<int32_t>{3, 11, 19, -5}));
        EXPECT_TRUE(map.Remove(c.removed, ChainedRelease_Keep));
        EXPECT_EQ(BucketKeys(map, 3), c.left) << "removing " << c.removed;
        EXPECT_EQ(map.Find(c.removed), nullptr);
        EXPECT_EQ(map.m_count, 3);
    }
    // Emptying a bucket leaves both ends null.
    ChainedHashMap<int> one(8);
    one.Insert(4, &v[0]);
    one.Remove(4, ChainedRelease_Keep);
    EXPECT_TRUE(one.m_buckets[4].first == nullptr && one.m_buckets[4].last == nullptr);
}

TEST(ChainedHashMap, RemovalKindsReleaseTheValueAsAsked)
{
    // Blocks above the largest pool class are large blocks, whose bytes the
    // manager counts.
    const uint64_t kBig = 40000;
    ChainedHashMap<Counted> map(16);

    Counted::destroyed = 0;
    map.Insert(1, new Counted);
    EXPECT_TRUE(map.Remove(1, ChainedRelease_Delete));
    EXPECT_EQ(Counted::destroyed, 1);

    for (int32_t kind : {ChainedRelease_Free, ChainedRelease_FreeRaw}) {
        auto* block = static_cast<Counted*>(MemoryManager_Alloc(kBig, __FILE__, __LINE__, true));
        // Read after the allocation, so that releasing the block must lower the total by exactly
        // kBig.
        int64_t before = MemoryManager_LargeBytes();
        map.Insert(2, block);
        EXPECT_TRUE(map.Remove(2, kind));
        EXPECT_EQ(MemoryManager_LargeBytes(), before - static_cast<int64_t>(kBig)) << "kind " << kind;
        EXPECT_EQ(Counted::destroyed, 1) << "no destructor for kind " << kind;
    }

    // With these kinds the node is still unlinked and Remove still returns true, but the value is
    // left to its owner.
    for (int32_t kind : {0, 4, -1}) {
        auto* block = static_cast<Counted*>(MemoryManager_Alloc(kBig, __FILE__, __LINE__, true));
        int64_t before = MemoryManager_LargeBytes();
        map.Insert(3, block);
        EXPECT_TRUE(map.Remove(3, kind));
        EXPECT_EQ(MemoryManager_LargeBytes(), before) << "kind " << kind << " leaves the value";
        // The map no longer knows the block, so the test has to free it.
        MemoryManager_Free(block);
    }
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(map.m_count, 0);
}

TEST(ChainedHashMap, ForEachVisitsBucketsInOrder)
{
    int v = 0;
    ChainedHashMap<int> map(4);
    for (int32_t k : {6, 1, 2, 5, 4})
        map.Insert(k, &v);
    std::vector<int32_t> seen;
    map.ForEach([&](int32_t k, int*) { seen.push_back(k); });
    // With 4 buckets the home is key & 3: 4 goes to bucket 0, 1 and 5 to 1, 6 and 2 to 2. Within a
    // bucket the insertion order stays, so 6 comes before 2.
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 1, 5, 6, 2}));
}
