// The vector render cache's bookkeeping with fake renders (no buffer, a
// given size): pruning by age within the carried budget, the lowered
// limit that detaches what it may not free, and the key map.
#include <gtest/gtest.h>

#include <vector>

#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "Platform/Platform_Timing.h"

namespace {

struct VectorCache : ::testing::Test {
    VectorShape shape;
    void SetUp() override
    {
        VectorSpriteCache_Reset();
        Timing_SetCurrentFrame(0);
    }
    void TearDown() override
    {
        VectorSpriteCache_Reset();
        VectorSpriteCache_DetachShape(&shape);
        Timing_SetCurrentFrame(0);
    }
    VectorRenderKey* Key(uint16_t colour, uint64_t code = 0)
    {
        const uint16_t params[8] = {colour, 256, 256, 256, 0, 0, 0, 0};
        return VectorSpriteCache_FindOrAddKey(&shape, code ? code : colour, 0, params);
    }
    // A fake render of size bytes (+ 72 charged) last used at frame.
    VectorSpriteCacheEntry* Add(VectorRenderKey* key, int32_t size, int64_t frame)
    {
        Timing_SetCurrentFrame(frame);
        return VectorSpriteCache_Add(key, FrozenVertexBuffer{}, 0, size, 1.0f);
    }
};

TEST_F(VectorCache, AgePruningWaitsForThePruneAgeThenSpendsItsBudget)
{
    // Four renders of 928 bytes (1000 charged) at frame 0.
    for (uint16_t c = 1; c <= 4; ++c)
        Add(Key(c), 928, 0);
    for (int64_t f : {int64_t(3), int64_t(1000), int64_t(1799)}) {
        Timing_SetCurrentFrame(f);
        VectorSpriteCache_Update();
        EXPECT_EQ(VectorSpriteCache_EntryCount(), 4) << "frame " << f;
    }
    EXPECT_EQ(VectorSpriteCache_PruneBudget(), 0);
    // Budget 1500 a frame: two renders go (2000 freed), 500 owed.
    VectorSpriteCache_SetLimit(150000);
    Timing_SetCurrentFrame(1800);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2);
    EXPECT_EQ(VectorSpriteCache_PruneBudget(), -500);
    // The debt is carried: 1500 - 500 leaves room for one render.
    Timing_SetCurrentFrame(1801);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    EXPECT_EQ(VectorSpriteCache_PruneBudget(), 0);
    // A render used lately is not old enough.
    VectorSpriteCache_Touch(VectorSpriteCache_Oldest());
    Timing_SetCurrentFrame(1900);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
}

TEST_F(VectorCache, ATinyPruneFractionStillFreesAByteAFrame)
{
    // Fractions out of range hold the budget to its ends.
    struct Case {
        float fraction;
        int32_t budgetAfter;
    } cases[] = {{1e30f, 0}, {-3.0f, 1 - 82}, {__builtin_nanf(""), 1 - 82}};
    for (const Case& c : cases) {
        VectorSpriteCache_Reset();
        VectorSpriteCache_SetPruneFraction(c.fraction);
        Add(Key(9), 10, 0);
        Timing_SetCurrentFrame(1800);
        VectorSpriteCache_Update();
        EXPECT_EQ(VectorSpriteCache_EntryCount(), 0) << c.fraction;
        EXPECT_EQ(VectorSpriteCache_PruneBudget(), c.budgetAfter) << c.fraction;
    }
    VectorSpriteCache_Reset();
    VectorSpriteCache_SetPruneFraction(1e-9f);
    Add(Key(1), 10, 0);
    Add(Key(2), 10, 0);
    Timing_SetCurrentFrame(1800);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1) << "one byte of budget takes one whole render";
    EXPECT_EQ(VectorSpriteCache_PruneBudget(), 1 - 82);
    // While the debt lasts nothing more goes.
    Timing_SetCurrentFrame(1801);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    EXPECT_EQ(VectorSpriteCache_PruneBudget(), 2 - 82);
}

TEST_F(VectorCache, ALoweredLimitFreesOldRendersAndDetachesRecentOnes)
{
    Timing_SetCurrentFrame(100);
    VectorSpriteCacheEntry* recent[2];
    Add(Key(1), 928, 10);
    Add(Key(2), 928, 50);
    recent[0] = Add(Key(3), 928, 98);
    recent[1] = Add(Key(3), 928, 100);
    Timing_SetCurrentFrame(100);
    EXPECT_EQ(VectorSpriteCache_PeakBytes(), 4000);

    VectorSpriteCache_SetLimit(-5);
    EXPECT_EQ(VectorSpriteCache_GetLimit(), 0);
    EXPECT_EQ(VectorSpriteCache_PeakBytes(), 0) << "another limit resets max used";
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2) << "frames 10 and 50 freed";
    EXPECT_EQ(VectorSpriteCache_UsedBytes(), 2000);
    for (VectorSpriteCacheEntry* e : recent) {
        EXPECT_EQ(e->key, nullptr) << "detached, not freed";
        EXPECT_EQ(e->keyNext, nullptr);
    }
    EXPECT_EQ(shape.cacheMap->count, 0) << "the emptied keys left the map";
    EXPECT_EQ(VectorSpriteCache_GetOldestEntryAge(), 2);

    // Over the limit, pruning frees them once they are three frames old.
    Timing_SetCurrentFrame(101);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
    EXPECT_EQ(VectorSpriteCache_PeakBytes(), 1000);
    Timing_SetCurrentFrame(103);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(VectorSpriteCache_UsedBytes(), 0);
    EXPECT_EQ(VectorSpriteCache_GetOldestEntryAge(), -1);
}

TEST_F(VectorCache, TheSameLimitKeepsMaxUsed)
{
    VectorSpriteCache_SetLimit(100000);
    Add(Key(1), 928, 0);
    VectorSpriteCache_SetLimit(100000);
    EXPECT_EQ(VectorSpriteCache_PeakBytes(), 1000);
    VectorSpriteCache_SetLimit(200000);
    EXPECT_EQ(VectorSpriteCache_PeakBytes(), 0);
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 1);
}

TEST_F(VectorCache, EvictionHonoursItsLimits)
{
    VectorSpriteCache_SetLimit(3000);
    VectorRenderKey* keep = Key(1);
    Add(keep, 928, 0);
    Add(Key(2), 928, 1);
    Add(Key(3), 928, 2);
    Timing_SetCurrentFrame(10);
    // Room for 100 more: the count limit of 0 frees nothing.
    EXPECT_FALSE(VectorSpriteCache_Evict(100, nullptr, true, -1, 0));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 3);
    // Newest frame 0: only the render of frame 0 may go, and it is enough;
    // its key stays, as the one to keep.
    EXPECT_TRUE(VectorSpriteCache_Evict(100, keep, true, 0, -1));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2);
    EXPECT_GE(shape.cacheMap->Find(keep), 0);
    EXPECT_EQ(keep->renderCount, 0);
    // Room for everything: the rest goes and their keys with them.
    EXPECT_TRUE(VectorSpriteCache_Evict(3000, nullptr, true, -1, -1));
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
    EXPECT_EQ(shape.cacheMap->count, 1);
    // Nothing wanted beyond the limit: true at once.
    EXPECT_TRUE(VectorSpriteCache_Evict(-1, nullptr, true, -1, -1));
}

TEST_F(VectorCache, TheKeyMapGrowsAtTheSixthInsert)
{
    for (uint16_t c = 1; c <= 5; ++c)
        Key(c);
    EXPECT_EQ(shape.cacheMap->capacity, 8);
    EXPECT_EQ(shape.cacheMap->growThreshold, 4);
    Key(6);
    EXPECT_EQ(shape.cacheMap->capacity, 16);
    EXPECT_EQ(shape.cacheMap->count, 6);
    for (uint16_t c = 1; c <= 6; ++c)
        EXPECT_EQ(Key(c)->params[0], c) << "found again after the grow";
    EXPECT_EQ(shape.cacheMap->count, 6);
}

TEST_F(VectorCache, CollidingKeysAreFoundAndRemovedInAnyOrder)
{
    // Codes 8, 16, 24 all start at slot 0 of a map of 8; 1 starts at slot 1.
    struct Case {
        std::vector<int> removeOrder;
    };
    const Case cases[] = {{{0, 1, 2, 3}}, {{3, 2, 1, 0}}, {{1, 3, 0, 2}}, {{2, 0, 3, 1}}};
    for (const Case& c : cases) {
        VectorSpriteCache_DetachShape(&shape);
        VectorRenderKey* keys[4] = {Key(10, 8), Key(11, 16), Key(12, 1), Key(13, 24)};
        EXPECT_EQ(shape.cacheMap->longestProbe, 2);
        std::vector<bool> gone(4, false);
        for (int i : c.removeOrder) {
            ASSERT_TRUE(shape.cacheMap->Remove(keys[i]));
            gone[size_t(i)] = true;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(shape.cacheMap->Find(keys[k]) >= 0, !gone[size_t(k)]) << "key " << k;
        }
        EXPECT_EQ(shape.cacheMap->count, 0);
        for (VectorRenderKey* k : keys)
            delete k;
    }
}

TEST_F(VectorCache, ADetachedShapeLeavesItsRendersOrphaned)
{
    VectorRenderKey* k = Key(1);
    VectorSpriteCacheEntry* a = Add(k, 100, 0);
    VectorSpriteCacheEntry* b = Add(k, 100, 0);
    VectorSpriteCache_DetachShape(&shape);
    EXPECT_EQ(shape.cacheMap, nullptr);
    EXPECT_EQ(a->key, nullptr);
    EXPECT_EQ(b->key, nullptr);
    EXPECT_FALSE(VectorSpriteCache_DetachEntry(a, true)) << "no key left to leave";
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 2);
    Timing_SetCurrentFrame(1800);
    VectorSpriteCache_Update();
    EXPECT_EQ(VectorSpriteCache_EntryCount(), 0);
}

}  // namespace
