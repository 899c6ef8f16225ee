// A sprite's sequence is a collector root while the sprite holds it: the
// sequence and its tracks outlive a forced collection, and go once the
// sprite lets the sequence go.
#include "DataWriter.h"
#include "Files/Code/GC_TestFixture.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Load.h"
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

    // The collection may move it to a lower slot (holes earlier tests left).
    GC_Collect(4);
    ASSERT_TRUE(Alive(sequence));
    EXPECT_EQ(sprite->sequence->name, "spr_seq");

    // Let go: the next collection frees it.
    const int32_t slot = sequence->gcSlot;
    sprite->SetSequence(nullptr);
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(slot), sequence);
    delete sprite;
}

TEST_F(SpriteSequenceGC, ASequenceReadFromTheGameFileIsRooted)
{
    Sprite_FreeTable();
    DataWriter w;
    const std::vector<uint32_t> entries = w.WriteTPAG({0});
    DataWriter::SpriteEntry e;
    e.name = "spr_seq";
    e.width = e.height = 4;
    e.extended = true;
    e.sequenceRecord = true;
    e.frames = {entries[0]};
    w.WriteSPRT({e});
    const std::vector<uint8_t> image = w.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SPRT", &body, &length));
    ASSERT_TRUE(Sprite_LoadChunk(body, length, image.data(), image.size()));
    CSequence* sequence = Sprite_Get(0)->sequence;
    ASSERT_NE(sequence, nullptr);
    ASSERT_GE(sequence->gcSlot, 0);
    // Nothing but the sprite holds it.
    GC_Collect(4);
    EXPECT_TRUE(Alive(sequence));
    EXPECT_EQ(Sprite_Get(0)->sequence->name, "spr_seq");
    Sprite_FreeTable();
}

}  // namespace
