// The SPRT reader against the writer: classic and extended entries, the
// frame count taken from the next word, per-frame and shared masks,
// nine-slice blocks, damaged entries failing with the chunk and offset,
// and deleting what was read.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// Writes sprite chunks with DataWriter, reads them back through Sprite_LoadChunk and checks the
// sprite table that results, or the single error report that a damaged chunk must leave. A test
// describes its sprites as SpriteEntry values, often starting from Classic(), and Load turns them
// into a finished image and passes its chunk to the reader. Loaded sprites point into that image,
// so the fixture keeps it until TearDown has emptied the table. The error hook gathers reports in
// this vector, which has to be cleared before a load whose reports are counted.
std::vector<std::string> s_reports;
// A frame written with entry offset 0.
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

struct SpriteLoad : testing::Test {
    ErrorHook hook = nullptr;
    std::vector<uint8_t> image;
    void SetUp() override
    {
        Sprite_FreeTable();
        s_reports.clear();
        hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(hook);
        Sprite_FreeTable();
    }
    bool Load(const std::vector<DataWriter::SpriteEntry>& sprites, DataWriter::SpriteFault fault = {})
    {
        DataWriter w;
        // Written before the sprites because their frames are stored as file offsets of these
        // entries. Entry i is on page i, so a frame's texturePage tells which entry it got.
        entries = w.WriteTPAG({0, 1, 2});
        std::vector<DataWriter::SpriteEntry> filled = sprites;
        for (DataWriter::SpriteEntry& e : filled)
            for (uint32_t& f : e.frames)
                f = f == kNoEntry ? 0 : entries[f];  // frames name entries by index
        w.WriteSPRT(filled, fault);
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // An EXPECT, since gtest's ASSERT macros return without a value and do not compile in a
        // function returning bool.
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SPRT", &body, &length));
        return Sprite_LoadChunk(body, length, image.data(), image.size());
    }
    // Offsets of the texture page entries from the start of the image; image.data() + entries[1]
    // is the address that a frame naming entry 1 must hold.
    std::vector<uint32_t> entries;
    static DataWriter::SpriteEntry Classic()
    {
        DataWriter::SpriteEntry e;
        e.name = "spr_a";
        e.width = 16;
        e.height = 8;
        e.left = 1;
        e.right = 10;
        e.top = 2;
        e.bottom = 6;
        e.xOrigin = 4;
        e.yOrigin = 3;
        e.frames = {0, 1};
        // 10 columns: 2 bytes a row, 5 rows.
        e.masks = {std::vector<uint8_t>(10, 0x00), std::vector<uint8_t>(10, 0xFF)};
        return e;
    }
};

TEST_F(SpriteLoad, ClassicAndExtendedEntriesRoundTrip)
{
    DataWriter::SpriteEntry a = Classic();
    // Takes a slot but holds no sprite: the table counts 5, yet only 4 are live and id 1 is
    // skipped.
    DataWriter::SpriteEntry empty;
    empty.empty = true;
    DataWriter::SpriteEntry b;
    b.name = "spr_b";
    b.width = b.height = 8;
    b.right = 7;
    b.zeroCount = true;
    // In reverse order, so that frame 0 must show page 2; a reader that ignored the offsets and
    // took the entries in sequence would be caught.
    b.frames = {2, 1, 0};
    // One mask for three frames makes it a shared one: GetMask(2) and GetMask(0) must be the same
    // pointer.
    b.masks = {std::vector<uint8_t>(1, 0x80)};
    b.transparent = 0;
    DataWriter::SpriteEntry c;
    c.name = "spr_c";
    c.width = c.height = 32;
    c.extended = true;
    c.speed = 12.5f;
    c.speedType = 1;
    c.frames = {1};
    c.nineSlice = true;
    // Left is the first value and bottom the fourth, the fifth switches it on, and the last five
    // are the tile modes, so tileMode[4] is 4.
    c.slice = {1, 2, 3, 4, 1, 0, 1, 2, 3, 4};
    c.maskKind = 0;
    DataWriter::SpriteEntry d = c;
    d.name = "spr_d";
    // If the reader expected the newer words here it would take frame data for them; the frame
    // count of 1 checked below shows that it stays in step.
    d.version = 1;  // neither sequence nor nine-slice words
    d.nineSlice = false;
    ASSERT_TRUE(Load({a, empty, b, c, d}));
    ASSERT_EQ(Sprite_GetCount(), 5);
    EXPECT_EQ(Sprite_GetFileCount(), 5);
    EXPECT_EQ(Sprite_CountLive(), 4);
    std::vector<int32_t> ids;
    Sprite_CollectIds(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");

    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(Sprite_FindByName("spr_a"), 0);
    EXPECT_STREQ(s->name, "spr_a");
    EXPECT_EQ(s->id, 0);
    EXPECT_TRUE(s->fromGameFile);
    EXPECT_EQ(s->width, 16);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{1, 2, 10, 6}));
    EXPECT_EQ(s->xOrigin, 4);
    EXPECT_EQ(s->boundingRadius, 13);  // corner (16, 8) from (4, 3): sqrt(169)
    // The entries are not copied: the next checks find frame 1 at its address inside the image, so
    // the sprite must not free them.
    EXPECT_FALSE(s->ownsEntries);
    ASSERT_EQ(s->frameEntryCount, 2);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->frameEntries[1]), image.data() + entries[1]);
    EXPECT_EQ(s->frameEntries[1]->texturePage, 1);
    EXPECT_EQ(s->fileMaskCount, 2);
    EXPECT_TRUE(s->perFrameMasks);
    EXPECT_FALSE(s->MaskHit(5, 4, s->GetMask(0), 1, 1, false));
    EXPECT_TRUE(s->MaskHit(5, 4, s->GetMask(1), 1, 1, false));
    EXPECT_TRUE(s->MaskHit(5, 4, s->GetMask(3), 1, 1, false));  // frame mod mask count

    const CSprite* sb = Sprite_Get(2);
    EXPECT_EQ(sb->frameCount, 3);
    EXPECT_EQ(sb->fileMaskCount, 1);
    EXPECT_FALSE(sb->perFrameMasks);
    EXPECT_FALSE(sb->transparent);
    EXPECT_EQ(sb->GetMask(2), sb->GetMask(0));
    EXPECT_EQ(sb->frameEntries[0]->texturePage, 2);

    const CSprite* sc = Sprite_Get(3);
    EXPECT_EQ(sc->speed, 12.5f);
    EXPECT_EQ(sc->speedType, 1);
    EXPECT_EQ(sc->frameCount, 1);
    EXPECT_EQ(sc->maskKind, SPRITE_COLLISION_RECTANGLE);
    ASSERT_NE(sc->nineSlice, nullptr);
    EXPECT_EQ(sc->nineSlice->left, 1);
    EXPECT_EQ(sc->nineSlice->bottom, 4);
    EXPECT_TRUE(sc->nineSlice->enabled);
    EXPECT_EQ(sc->nineSlice->tileMode[4], 4);
    EXPECT_TRUE(sc->nineSlice->meshDirty);
    EXPECT_EQ(Sprite_Get(4)->nineSlice, nullptr);
    EXPECT_EQ(Sprite_Get(4)->frameCount, 1);
    EXPECT_TRUE(s_reports.empty());

    // Deleting keeps the slot; the name goes with the sprite.
    EXPECT_TRUE(Sprite_Delete(0));
    // An emptied slot and an id outside the table are both refused with false, not with an error.
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(99));
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    EXPECT_EQ(Sprite_FindByName("spr_a"), -1);
    EXPECT_EQ(Sprite_GetFileSprite(0), nullptr);
    EXPECT_EQ(Sprite_GetFileSprite(2), Sprite_Get(2));
    EXPECT_EQ(Sprite_GetCount(), 5);
    // A new sprite goes to the end at 5 although slot 0 is free, so old ids are not given out
    // again. Without a name it is called after its id.
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 5);
    EXPECT_EQ(Sprite_FindByName("__newsprite5"), 5);
}

TEST_F(SpriteLoad, AnEntryOffsetOfZeroIsAFrameWithoutAnEntry)
{
    DataWriter::SpriteEntry e = Classic();
    e.frames = {0, kNoEntry, 2};
    // No masks are written, leaving the entry pointers as the only thing that differs between the
    // frames.
    e.masks.clear();
    ASSERT_TRUE(Load({e}));
    const CSprite* s = Sprite_Get(0);
    ASSERT_EQ(s->frameEntryCount, 3);
    EXPECT_NE(s->frameEntries[0], nullptr);
    // The missing frame keeps its place between the other two, so later frame numbers do not
    // shift.
    EXPECT_EQ(s->frameEntries[1], nullptr);
    EXPECT_NE(s->frameEntries[2], nullptr);
    EXPECT_EQ(s->GetTexturePageEntry(1), 0);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(SpriteLoad, DamagedEntriesFailNamingTheChunk)
{
    using F = DataWriter::SpriteFault;
    DataWriter::SpriteEntry extended = Classic();
    extended.extended = true;
    for (F fault : {F::EntryPastEnd, F::FramePastEnd, F::OddFrame, F::MasksPastEnd, F::CountPastChunk,
                    F::BadFrameCount, F::StringOutside, F::NineSlicePastEnd, F::SequencePastEnd}) {
        // These two faults damage words that only an extended entry has, so a classic one could
        // not show them.
        const bool needsExtended = fault == F::NineSlicePastEnd || fault == F::SequencePastEnd;
        s_reports.clear();
        EXPECT_FALSE(Load({needsExtended ? extended : Classic()}, fault)) << int(fault);
        // Exactly one report: the reader must stop at the first damage and not go on to complain
        // about what follows.
        ASSERT_EQ(s_reports.size(), 1u) << int(fault);
        EXPECT_EQ(s_reports[0].rfind("Error on load\nchunk SPRT at offset ", 0), 0u) << s_reports[0];
    }
    // A box whose mask size does not fit an int: with its size taken as 0,
    // any mask count would pass the bound check.
    DataWriter::SpriteEntry wide = Classic();
    // Columns 1 to 0x7FFFFFF0 need 268435454 bytes a row, and rows 2 to 20 are 19, about 5.1
    // billion bytes against an int limit of about 2.1 billion.
    wide.right = 0x7FFFFFF0;
    wide.bottom = 20;
    s_reports.clear();
    EXPECT_FALSE(Load({wide}));
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0].rfind("Error on load\nchunk SPRT at offset ", 0), 0u) << s_reports[0];
    EXPECT_NE(s_reports[0].find("too large"), std::string::npos) << s_reports[0];
    // A sound file loads again after the failures.
    s_reports.clear();
    // Exactly these two sprites may be live, so nothing of the failed loads is left in the table.
    EXPECT_TRUE(Load({Classic(), extended}));
    EXPECT_EQ(Sprite_CountLive(), 2);
    EXPECT_TRUE(s_reports.empty());
}

TEST_F(SpriteLoad, AnEmbeddedSequenceGivesItsOriginAndAGroupRestoresTheFileSprite)
{
    DataWriter::SpriteEntry e = Classic();
    e.extended = true;
    e.sequenceRecord = true;
    // Unlike the entry's own origin (4, 3), so the check shows that the sequence's origin wins.
    // The second sprite has no sequence and keeps 4.
    e.sequenceX = 7;
    e.sequenceY = -3;
    ASSERT_TRUE(Load({e, Classic()}));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s->sequence, nullptr);
    EXPECT_EQ(s->sequence->name, "spr_a");
    EXPECT_EQ(s->xOrigin, 7);
    EXPECT_EQ(s->yOrigin, -3);
    EXPECT_EQ(Sprite_Get(1)->sequence, nullptr);
    EXPECT_EQ(Sprite_Get(1)->xOrigin, 4);

    // A slot holding its file sprite keeps it; a deleted or run-time one
    // has nothing to restore.
    ASSERT_TRUE(Sprite_Assign(0, 1));
    // The slot must still hold the same object after the assignment, since pointers such as s stay
    // in use.
    EXPECT_EQ(Sprite_Get(0), s);
    EXPECT_TRUE(Sprite_Restore(0));
    EXPECT_EQ(Sprite_Get(0), s);
    EXPECT_TRUE(Sprite_Delete(1));
    EXPECT_FALSE(Sprite_Restore(1));
    // Id 5 lies beyond the two slots. Like the deleted sprite, it is refused by the return value
    // alone; no report may appear.
    EXPECT_FALSE(Sprite_Restore(5));
    EXPECT_EQ(Sprite_AddEmpty("x"), 2);
    EXPECT_FALSE(Sprite_Restore(2));
    EXPECT_TRUE(s_reports.empty());
}

}  // namespace
