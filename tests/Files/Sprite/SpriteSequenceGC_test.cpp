// A sprite's sequence is a collector root while the sprite holds it: the
// sequence and its tracks outlive a forced collection, and go once the
// sprite lets the sequence go.
#include "Files/Code/GC_TestFixture.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Main.h"

#include <gtest/gtest.h>

namespace {

class SpriteSequenceGC : public GCTest {};

TEST_F(SpriteSequenceGC, TheSpritesSequenceLivesThroughACollection)
{
    auto* sprite = new CSprite();
    auto* sequence = new CSequence();
    sequence->name = "spr_seq";
    sprite->SetSequence(sequence);
    ASSERT_TRUE(Alive(sequence)) << "the sequence is in the collector, where scripts meet it";
    const int32_t slot = sequence->gcSlot;

    GC_Collect(4);
    ASSERT_EQ(g_GCSlotTable.At(slot), sequence);
    EXPECT_EQ(sprite->sequence->name, "spr_seq");

    // Let go: the next collection frees it.
    sprite->SetSequence(nullptr);
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(slot), sequence);
    delete sprite;
}

}  // namespace
