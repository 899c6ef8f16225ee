// The variable map: Robin-Hood lookup without key comparison, growth, and
// the ids no map can hold.
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Code/Code_VariableStamp.h"

#include <gtest/gtest.h>

#include <map>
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

// The slot stamp moves at every change that takes a slot out of a map and,
// once the map is watched, at every new entry too, also after a Clear; a
// lookup or an unwatched map's new entry leaves it.
TEST(VariableMap, TheSlotStampFollowsWhatAWatcherMustSee)
{
    MapHolder h;
    static RValue slots[4];
    struct Step {
        const char* what;
        void (*change)(VariableMap*);
        bool moves;
    } steps[] = {
        {"an unwatched map's new entry", [](VariableMap* m) { m->Insert(7, &slots[0]); }, false},
        {"a lookup", [](VariableMap* m) { (void)m->Find(7); }, false},
        {"watching", [](VariableMap* m) { m->Watch(); }, false},
        {"a watched map's new entry", [](VariableMap* m) { m->Insert(8, &slots[1]); }, true},
        {"a slot replaced", [](VariableMap* m) { m->Insert(8, &slots[2]); }, true},
        {"an entry removed", [](VariableMap* m) { m->Remove(7); }, true},
        {"an absent id removed", [](VariableMap* m) { m->Remove(7); }, false},
        {"a clear", [](VariableMap* m) { m->Clear(); }, true},
        {"a new entry after the clear", [](VariableMap* m) { m->Insert(9, &slots[3]); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const uint64_t before = VariableSlotStamp();
        s.change(h.map);
        EXPECT_EQ(VariableSlotStamp() != before, s.moves);
    }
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

namespace {

// Removal by backward shift: across random inserts and removes, with the map
// near its grow mark so that probe runs are long and wrap around, every
// remaining id is found, a removed one is not, and each removal hands back
// the slot the id held.
TEST(VariableMap, RemoveKeepsEveryProbeRunWhole)
{
    MapHolder h;
    VariableMap* map = h.map;
    std::unordered_map<int32_t, RValue*> reference;
    std::mt19937 random(35);
    static RValue slots[6000];
    // Ids that crowd few homes: many share a home bucket modulo small masks.
    auto pick = [&random] { return static_cast<int32_t>((random() % 64) * 8 + random() % 3); };
    for (int i = 0; i < 6000; ++i) {
        const int32_t id = pick();
        if (random() % 3 == 0) {
            auto it = reference.find(id);
            EXPECT_EQ(map->Remove(id), it == reference.end() ? nullptr : it->second) << id;
            reference.erase(id);
        } else {
            ASSERT_TRUE(map->Insert(id, &slots[i]));
            reference[id] = &slots[i];
        }
        ASSERT_EQ(map->used, static_cast<int32_t>(reference.size()));
        if (i % 97 == 0)
            for (int32_t probe = -1; probe < 520; ++probe) {
                auto it = reference.find(probe);
                ASSERT_EQ(map->Find(probe), it == reference.end() ? nullptr : it->second) << probe << " at " << i;
            }
    }
    // Empty it completely: every bucket ends empty with a null slot.
    for (auto& [id, slot] : reference)
        EXPECT_EQ(map->Remove(id), slot);
    EXPECT_EQ(map->used, 0);
    for (int32_t b = 0; b < map->bucketCount; ++b) {
        EXPECT_EQ(map->buckets[b].hash, 0);
        EXPECT_EQ(map->buckets[b].slot, nullptr);
    }
    EXPECT_EQ(map->Remove(8), nullptr);
    EXPECT_EQ(map->Remove(-1), nullptr);
}

TEST(VariableMap, RemoveFromAFullSmallMapWithAWrappingRun)
{
    MapHolder h;
    VariableMap* map = h.map;
    static RValue slots[5];
    // Ids 6, 14, 22, 30, 38 share home 7 of 8 buckets (hash = id + 1): the
    // run wraps from bucket 7 through 0..3.
    const int32_t ids[] = {6, 14, 22, 30, 38};
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(map->Insert(ids[k], &slots[k]));
    ASSERT_EQ(map->bucketCount, 8);
    EXPECT_EQ(map->Remove(6), &slots[0]);
    EXPECT_EQ(map->Remove(6), nullptr);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(map->Find(ids[k]), &slots[k]) << ids[k];
    EXPECT_EQ(map->Remove(30), &slots[3]);
    EXPECT_EQ(map->Find(38), &slots[4]);
    EXPECT_EQ(map->Find(22), &slots[2]);
    EXPECT_EQ(map->used, 3);
}

}  // namespace

namespace {

// The id order, asked for part-way through random inserts (new and
// replacing, in and out of id order), removals and clears: whenever asked,
// it lists exactly the map's entries, ascending, each with its current slot.
TEST(VariableMap, IdOrderFollowsEveryChange)
{
    MapHolder h;
    VariableMap* map = h.map;
    std::map<int32_t, RValue*> reference;
    std::mt19937 random(11);
    static RValue slots[3000];
    auto check = [&](int step) {
        const VariableMapOrder* order = map->IdOrder();
        ASSERT_NE(order, nullptr);
        ASSERT_EQ(order->count, static_cast<int32_t>(reference.size())) << step;
        int32_t k = 0;
        for (const auto& [id, slot] : reference) {
            ASSERT_EQ(order->Entries()[k].key, id) << step;
            ASSERT_EQ(order->Entries()[k].slot, slot) << step;
            ASSERT_EQ(order->Entries()[k].hash, VariableMap::HashOf(id)) << step;
            ++k;
        }
    };
    for (int i = 0; i < 3000; ++i) {
        const int r = static_cast<int>(random() % 10);
        if (i == 1500 || (i > 2000 && r == 0)) {
            map->Clear();
            reference.clear();
        } else if (r < 3) {
            const int32_t id = static_cast<int32_t>(random() % 200);
            EXPECT_EQ(map->Remove(id) != nullptr, reference.erase(id) == 1);
        } else {
            // Mostly ascending runs, as variables are made, with strays.
            const int32_t id = r < 8 ? static_cast<int32_t>(i / 15) : static_cast<int32_t>(random() % 200);
            ASSERT_TRUE(map->Insert(id, &slots[i]));
            reference[id] = &slots[i];
        }
        if (i < 40) {
            ASSERT_EQ(map->order, nullptr);  // nobody asked yet
        }
        // Between checks strays leave the kept order unsorted, so removals
        // and replacements also meet it so.
        if (i >= 40 && i % 7 == 0)
            check(i);
    }
    check(3000);
}

}  // namespace
