#include <gtest/gtest.h>

#include "Files/Extension/Extension_Sprite.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

TEST(ExtensionSprite, NewSpriteRecordAppendsASprite)
{
    Sprite_FreeTable();
    Sprite_AddEmpty("spr_existing");

    int32_t index = -99;
    // Arguments: x origin, y origin, frame count, flags; the record holds
    // index, frame count, x origin, y origin, flags.
    ExtensionSpriteRecord* record = Extension_NewSpriteRecord(&index, 11, -22, 33, 0x5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(index, 1);
    const int32_t* words = reinterpret_cast<const int32_t*>(record);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 33);
    EXPECT_EQ(words[2], 11);
    EXPECT_EQ(words[3], -22);
    EXPECT_EQ(words[4], 0x5);
    EXPECT_TRUE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
    delete record;

    // Without an out argument the sprite is still made.
    record = Extension_NewSpriteRecord(nullptr, 0, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->spriteIndex, 2);
    EXPECT_EQ(Sprite_GetCount(), 3);
    delete record;
    Sprite_FreeTable();
}

}  // namespace
