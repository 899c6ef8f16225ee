/*
 * Checks the sprite table through its public calls: adding empty sprites, looking them up by id
 * and freeing the table. An id is the slot's index, and the fixture empties the table before and
 * after each test, so ids can be written as plain numbers starting at 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Files/Sprite/Sprite_Main.h"

namespace {

struct SpriteTableTest : testing::Test {
    void SetUp() override { Sprite_FreeTable(); }
    void TearDown() override { Sprite_FreeTable(); }
};

TEST_F(SpriteTableTest, AddEmptyNamesAndNumbersSlots)
{
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 0);
    char name[] = "spr_player";
    EXPECT_EQ(Sprite_AddEmpty(name), 1);
    name[0] = 'X';  // the table keeps its own copy
    // An empty string counts as a given name and is kept; only null makes the table generate one
    // from the slot number.
    EXPECT_EQ(Sprite_AddEmpty(""), 2);
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 3);
    EXPECT_EQ(Sprite_GetCount(), 4);

    EXPECT_STREQ(Sprite_GetName(0), "__newsprite0");
    EXPECT_STREQ(Sprite_GetName(1), "spr_player");
    EXPECT_STREQ(Sprite_GetName(2), "");
    EXPECT_STREQ(Sprite_GetName(3), "__newsprite3");

    CSprite* s = Sprite_Get(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 1);
    EXPECT_EQ(s->name, Sprite_GetName(1));  // shares the slot's text
    EXPECT_EQ(s->frameCount, 0);
    EXPECT_EQ(s->bboxLeft, 0.0f);
    EXPECT_EQ(s->bboxTop, 0.0f);
    EXPECT_EQ(s->bboxRight, 0.0f);
    EXPECT_EQ(s->bboxBottom, 0.0f);
    EXPECT_EQ(s->xOrigin, 0);
    EXPECT_EQ(s->yOrigin, 0);
    EXPECT_EQ(s->kind, SPRITE_KIND_BITMAP);
}

TEST_F(SpriteTableTest, LookupsOutsideTheTable)
{
    Sprite_AddEmpty(nullptr);
    // With one sprite, id 1 is the first past the end; the extremes would expose a missing sign
    // check or an overflowing index.
    for (int32_t id : {-1, 1, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(Sprite_Get(id), nullptr) << id;
        EXPECT_FALSE(Sprite_Exists(id)) << id;
        EXPECT_STREQ(Sprite_GetName(id), "<undefined>") << id;
    }
    EXPECT_TRUE(Sprite_Exists(0));
}

TEST_F(SpriteTableTest, GrowsAndFreesWhole)
{
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Sprite_AddEmpty(nullptr), i);
    // Growth must keep every earlier slot in place.
    for (int i = 0; i < 1000; i += 37) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "__newsprite%d", i);
        ASSERT_STREQ(Sprite_Get(i)->name, expected);
        ASSERT_EQ(Sprite_Get(i)->id, i);
    }
    Sprite_FreeTable();
    EXPECT_EQ(Sprite_GetCount(), 0);
    EXPECT_FALSE(Sprite_Exists(0));
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 0);  // a freed table starts again
    Sprite_FreeTable();
    Sprite_FreeTable();  // freeing an empty table is harmless
}

}  // namespace
