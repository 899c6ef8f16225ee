// Evaluation paths as keys: the id-list hash and the maps built on the
// runtime's HashMap.
#include "Files/Sequence/Sequence_IdList.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Checks how id lists are hashed, copied and compared, and the map that uses them as keys. List
// owns its numbers and lends them out through Get, so the IdList is valid while that List lives
// unchanged and must not be freed; lists filled by Copy or Assign own their entries and end with
// Free. The map is tested with chosen colliding hashes and then with random steps against a
// std::unordered_map.
struct List {
    std::vector<int64_t> entries;
    IdList Get() { return IdList{int32_t(entries.size()), entries.empty() ? nullptr : entries.data()}; }
};

// The entries are joined by XOR and the shift depends on the position: in {1, 1} the first entry
// gives bit 24 and the second bit 23, so order counts. A left shift of 31 - r, not 32 - r, makes
// this differ from a plain rotation.
TEST(IdList, HashShiftsLeftBy31MinusR)
{
    struct Case {
        std::vector<int64_t> entries;
        uint32_t hash;
    };
    // r = 7 for entry 0, 8 for entry 1: (x >> r) | (x << (31 - r)).
    const Case cases[] = {
        {{}, 0u},
        {{1}, 1u << 24},                                  // 1 >> 7 = 0, 1 << 24
        {{0x80}, (0x80u >> 7) | (0x80u << 24)},           // 0x80000001
        {{0x100000000ll | 0x100}, (0x100u >> 7) | (0x100u << 24)},  // low 32 bits only
        {{1, 1}, (1u << 24) ^ (1u << 23)},
        {{0x12345678}, (0x12345678u >> 7) | (0x12345678u << 24)},
    };
    for (const Case& c : cases) {
        List l{c.entries};
        EXPECT_EQ(IdList::Hash(l.Get()), c.hash) << c.entries.size();
    }
    // 25 entries: r wraps to 0 at entry 25 - 7 ... entry 25 has r = 0.
    std::vector<int64_t> many(26, 0);
    many[25] = 3;
    List l{many};
    EXPECT_EQ(IdList::Hash(l.Get()), 3u | (3u << 31)) << "r = 0: a shift of 31";
}

TEST(IdList, CopyAssignEqualsAndFree)
{
    int a = 0, b = 0;
    // The addresses of two locals serve as distinct ids; Copy widens each pointer to a 64-bit
    // entry.
    const void* stack[] = {&a, &b};
    IdList copy = IdList::Copy(stack, 2);
    ASSERT_EQ(copy.count, 2);
    EXPECT_EQ(copy.entries[1], int64_t(reinterpret_cast<intptr_t>(&b)));
    IdList other;
    other.Assign(copy);
    EXPECT_TRUE(IdList::Equals(copy, other));
    // Separate storage is what lets both lists be freed on their own.
    EXPECT_NE(other.entries, copy.entries);
    // Assigning a list to itself must not release the entries before they are read.
    other.Assign(other);
    EXPECT_TRUE(IdList::Equals(copy, other));
    other.count = 1;
    EXPECT_FALSE(IdList::Equals(copy, other));
    other.count = 2;
    other.Free();
    EXPECT_EQ(other.count, 0);
    EXPECT_EQ(other.entries, nullptr);
    copy.Free();
}

TEST(IdListMap, ListsHashingToZeroAreKeysLikeAnyOther)
{
    IdListMap<int32_t> map;
    // Hashes 0 (the empty list; 5 and 10 cancel) and 0x80000000, which
    // masks to 0: only an entry with r = 0 (the 26th) can give bit 31
    // without bit 0.
    List empty{};
    List cancel{{5, 10}};
    // Entry 0 gives 5 << 24 and entry 1 gives 10 << 23, which is the same number, so the XOR is 0.
    ASSERT_EQ(IdList::Hash(cancel.Get()), 0u);
    std::vector<int64_t> e(26, 0);
    e[25] = int64_t(0x80000000u);
    List topBit{e};
    ASSERT_EQ(IdList::Hash(topBit.Get()), 0x80000000u);
    // The values are the list lengths 0, 2 and 26, which tell the three keys apart.
    for (List* l : {&empty, &cancel, &topBit})
        ASSERT_NE(map.Insert(l->Get(), int32_t(l->entries.size())), nullptr);
    EXPECT_EQ(map.Count(), 3);
    for (List* l : {&empty, &cancel, &topBit}) {
        ASSERT_GE(map.Find(l->Get()), 0);
        EXPECT_EQ(*map.FindValue(l->Get()), int32_t(l->entries.size()));
    }
    // Taking out one of the colliding keys must leave the others reachable.
    EXPECT_TRUE(map.Remove(cancel.Get()));
    EXPECT_EQ(map.Find(cancel.Get()), -1);
    EXPECT_GE(map.Find(empty.Get()), 0);
    EXPECT_GE(map.Find(topBit.Get()), 0);
    EXPECT_EQ(map.Count(), 2);
}

TEST(IdListMap, ReplacesGrowsAndMatchesAStandardMap)
{
    IdListMap<int32_t> map;
    std::unordered_map<int64_t, int32_t> reference;
    // The fixed seed repeats the same steps in each run, so a reported step can be found again.
    std::mt19937 rng(97);
    for (int step = 0; step < 4000; ++step) {
        const int64_t id = int64_t(rng() % 300) * 64;
        // The second entry follows from the first, so the reference map can use id alone as its
        // key.
        std::vector<int64_t> entries{id, id + 8};
        List l{entries};
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.Remove(l.Get()), reference.erase(id) == 1) << step;
        } else {
            const int32_t value = int32_t(rng());
            // l ends with this step, so the map has to keep its own copy of the entries.
            map.Insert(l.Get(), value);
            reference[id] = value;
        }
        ASSERT_EQ(map.Count(), int32_t(reference.size())) << step;
        // Grown past 0.6 of the capacity.
        ASSERT_LE(map.Count(), int32_t(float(map.map.BucketCount()) * 0.6f) + 1) << step;
    }
    for (auto [id, value] : reference) {
        std::vector<int64_t> entries{id, id + 8};
        List l{entries};
        ASSERT_NE(map.FindValue(l.Get()), nullptr);
        EXPECT_EQ(*map.FindValue(l.Get()), value);
    }
    // Replacing keeps the count.
    std::vector<int64_t> entries{1, 2};
    List l{entries};
    // The ids above are multiples of 64, so {1, 2} is a new key here and the second Insert is the
    // replacement.
    map.Insert(l.Get(), 1);
    const int32_t count = map.Count();
    map.Insert(l.Get(), 2);
    EXPECT_EQ(map.Count(), count);
    EXPECT_EQ(*map.FindValue(l.Get()), 2);
}

}  // namespace
