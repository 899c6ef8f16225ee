// The variable map: Robin-Hood lookup without key comparison, growth, and
// the ids no map can hold.
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

struct MapHolder {
    VariableMap* map = VariableMap::Create();
    ~MapHolder() { VariableMap::Destroy(map); }
};

TEST(VariableMap, AgreesWithAReferenceMapAcrossGrowth)
{
    MapHolder h;
    VariableMap* map = h.map;
    ASSERT_EQ(map->bucketCount, 8);
    EXPECT_EQ(map->growMark, 4);
    std::unordered_map<int32_t, RValue*> reference;
    std::mt19937 random(7);
    static RValue slots[4000];
    // Variable ids as games have them: built-in indices and 100000 onwards.
    for (int i = 0; i < 4000; ++i) {
        const int32_t id = static_cast<int32_t>(random() % 2 ? random() % 500 : 100000 + random() % 2500);
        // A slot's address is what the map keeps; entries are replaced, not copied.
        RValue* before = map->Find(id);
        ASSERT_TRUE(map->Insert(id, &slots[i]));
        EXPECT_EQ(reference.count(id) ? reference[id] : nullptr, before);
        reference[id] = &slots[i];
    }
    EXPECT_EQ(map->used, static_cast<int32_t>(reference.size()));
    EXPECT_EQ(map->mask, map->bucketCount - 1);
    EXPECT_EQ(map->growMark, static_cast<int32_t>(map->bucketCount * 0.6));
    for (int32_t id = -2; id < 103000; ++id) {
        auto it = reference.find(id);
        ASSERT_EQ(map->Find(id), it == reference.end() ? nullptr : it->second) << id;
    }
}

TEST(VariableMap, SixthEntryDoublesAndSlotsKeepTheirAddresses)
{
    MapHolder h;
    static RValue slots[6];
    for (int i = 0; i < 4; ++i)
        h.map->Insert(i, &slots[i]);
    h.map->Insert(3, &slots[3]);  // replacing counts nothing
    EXPECT_EQ(h.map->used, 4);
    h.map->Insert(4, &slots[4]);
    EXPECT_EQ(h.map->bucketCount, 8);
    EXPECT_EQ(h.map->used, 5);
    h.map->Insert(5, &slots[5]);  // used 5 exceeds the grow mark 4
    EXPECT_EQ(h.map->bucketCount, 16);
    EXPECT_EQ(h.map->growMark, 9);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h.map->Find(i), &slots[i]);
}

TEST(VariableMap, IdsWhoseHashWouldReadEmptyAreRefused)
{
    MapHolder h;
    static RValue slot;
    // -1 and 0x7FFFFFFF both store as hash 0, the empty mark.
    EXPECT_FALSE(VariableMap::CanHold(-1));
    EXPECT_FALSE(VariableMap::CanHold(0x7FFFFFFF));
    EXPECT_FALSE(h.map->Insert(-1, &slot));
    EXPECT_FALSE(h.map->Insert(0x7FFFFFFF, &slot));
    EXPECT_EQ(h.map->used, 0);
    h.map->Insert(7, &slot);  // its home bucket is 0, where -1 would start
    EXPECT_EQ(h.map->Find(-1), nullptr);
    EXPECT_EQ(h.map->Find(0x7FFFFFFF), nullptr);
    // Negative ids other than -1 are distinct keys.
    EXPECT_TRUE(h.map->Insert(-5, &slot));
    EXPECT_EQ(h.map->Find(-5), &slot);
}

TEST(VariableMap, ClearKeepsTheBucketsForReuse)
{
    MapHolder h;
    static RValue slots[4];
    for (int i = 0; i < 4; ++i)
        h.map->Insert(100000 + i, &slots[i]);
    VariableMapBucket* buckets = h.map->buckets;
    h.map->Clear();
    EXPECT_EQ(h.map->used, 0);
    EXPECT_EQ(h.map->buckets, buckets);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.map->Find(100000 + i), nullptr);
    h.map->Insert(100002, &slots[0]);
    EXPECT_EQ(h.map->Find(100002), &slots[0]);
}

}  // namespace
