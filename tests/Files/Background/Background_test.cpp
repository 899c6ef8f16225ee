// The tile set table against the BGND writer: slots, names, version-1 and
// version-2 records, damaged records failing with the chunk and offset,
// textures made at start-up and texture-group deletion.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// Error texts caught by the hook. They live outside the fixture because the hook is a lambda
// without captures and cannot reach a fixture member.
std::vector<std::string> s_reports;

// Each test writes a small data file in memory, loads its BGND chunk and inspects the resulting
// table. Loaded records point into that file's bytes, so the images must outlive the table's use
// of them.
struct Tilesets : testing::Test {
    ErrorHook hook = nullptr;
    // Every image stays alive: the table points into the last one loaded.
    std::deque<std::vector<uint8_t>> images;
    // Offsets of the page entries within the image written last. Adding one to Image() gives the
    // address a loaded page entry should have, but only until the next Load replaces both.
    std::vector<uint32_t> entries;
    const uint8_t* Image() const { return images.back().data(); }
    void SetUp() override
    {
        Background_ClearTable();
        s_reports.clear();
        // The previous hook is kept and put back in TearDown, so reports from other tests do not
        // land in this list.
        hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(hook);
        Background_FreeTable();
    }
    // Writes one 64 x 32 page entry and the given sets, then loads the chunk. An entry of 1 in a
    // set is a placeholder for that page entry, and 0 means no entry. The sets are taken by value,
    // so filling in real offsets does not alter the caller's copies.
    bool Load(std::vector<DataWriter::TilesetEntry> sets, DataWriter::TilesetFault fault = {})
    {
        DataWriter w;
        DataWriter::PageEntry e;
        e.untrimmedWidth = 64;
        e.untrimmedHeight = 32;
        e.page = 3;
        // Page entries must be written before the BGND chunk, because their offsets are known only
        // then and the records store them.
        entries = w.WritePageEntries({e});
        for (DataWriter::TilesetEntry& s : sets)
            if (s.entry == 1)
                s.entry = entries[0];
        w.WriteBGND(sets, fault);
        // Adding to the end of a deque leaves the earlier images where they are, so a table still
        // pointing into an older one stays valid when a later load fails.
        images.push_back(w.Finish());
        const std::vector<uint8_t>& image = images.back();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "BGND", &body, &length));
        return Background_LoadChunk(body, length, image.data(), image.size());
    }
    // A version-2 style record with separators and borders numbered 1 to 4, so that swapped fields
    // show up in the checks.
    static DataWriter::TilesetEntry Animated(const char* name)
    {
        DataWriter::TilesetEntry t;
        t.name = name;
        t.entry = 1;  // the page entry
        t.tileWidth = 16;
        t.tileHeight = 8;
        t.separatorX = 1;
        t.separatorY = 2;
        t.borderX = 3;
        t.borderY = 4;
        t.columns = 4;
        t.framesPerTile = 2;
        t.tileCount = 3;
        t.sprite = 7;
        // The value needs more than 32 bits. A reader that kept only the low half would give 5.
        t.frameLength = 0x100000000ll + 5;
        // Three tiles with two frames each need 3 x 2 = 6 entries, so this list must change along
        // with tileCount or framesPerTile.
        t.frames = {0, 0, 1, 2, 2, 1};
        return t;
    }
};

TEST_F(Tilesets, SlotsNamesAndRecordsRoundTrip)
{
    DataWriter::TilesetEntry plain;
    plain.name = "bg_sky";
    plain.entry = 1;
    plain.version = 1;
    // A number other than 0 or 1 checks that any such value is read as a plain true.
    plain.preload = 5;
    DataWriter::TilesetEntry empty;
    // An empty slot still takes up an index, which is why ts_Ground ends up at 2 and the count is
    // 3.
    empty.empty = true;
    ASSERT_TRUE(Load({plain, empty, Animated("ts_Ground")}));
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(Background_GetCount(), 3);
    EXPECT_EQ(Background_GetLoadedCount(), 3);
    EXPECT_TRUE(Background_Exists(0));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_FALSE(Background_Exists(3));
    EXPECT_FALSE(Background_Exists(-1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(9), "<undefined>");
    EXPECT_STREQ(Background_GetName(2), "ts_Ground");
    std::vector<int32_t> ids;
    Background_CollectIds(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
    // Names compare byte for byte.
    EXPECT_EQ(Background_FindByName("ts_Ground"), 2);
    EXPECT_EQ(Background_FindByName("ts_ground"), -1);
    // The text returned for an empty slot is not a name, so searching for it must not find slot 1.
    EXPECT_EQ(Background_FindByName("<undefined>"), -1);

    // A version-1 record: size from the entry, no tiles.
    const CBackground* v1 = Background_Get(0);
    EXPECT_EQ(v1->GetWidth(), 64);
    EXPECT_EQ(v1->GetHeight(), 32);
    EXPECT_TRUE(v1->preload);
    EXPECT_FALSE(v1->transparent);
    EXPECT_EQ(v1->tileCount, 0);
    EXPECT_EQ(v1->framesPerTile, 0);
    EXPECT_EQ(v1->sprite, -1);
    EXPECT_EQ(v1->animation, nullptr);
    EXPECT_EQ(v1->texturePage, -1);
    // The page entry is used in place: the pointer is the image's start plus the entry's offset,
    // with no copy made.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(v1->pageEntry), Image() + entries[0]);

    const CBackground* v2 = Background_Get(2);
    EXPECT_EQ(v2->tileWidth, 16);
    EXPECT_EQ(v2->tileHeight, 8);
    EXPECT_EQ(v2->separatorX, 1);
    EXPECT_EQ(v2->separatorY, 2);
    EXPECT_EQ(v2->borderX, 3);
    EXPECT_EQ(v2->borderY, 4);
    EXPECT_EQ(v2->columns, 4);
    EXPECT_EQ(v2->framesPerTile, 2);
    EXPECT_EQ(v2->tileCount, 3);
    EXPECT_EQ(v2->sprite, 7);
    EXPECT_EQ(v2->frameLengthMicroseconds, 0x100000005ll);
    ASSERT_NE(v2->animation, nullptr);
    EXPECT_EQ(v2->animation[3], 2u);
    EXPECT_EQ(v2->animation[5], 1u);
    // Frames are used in place.
    EXPECT_GT(reinterpret_cast<const uint8_t*>(v2->animation), Image());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(v2->animation), Image() + images.back().size());
}

TEST_F(Tilesets, ZeroNameOffsetAndNoEntry)
{
    DataWriter::TilesetEntry t = Animated("x");
    // A zero name offset gives an empty name, which differs from the placeholder text because the
    // slot itself exists.
    t.noName = true;
    t.entry = 0;
    ASSERT_TRUE(Load({t}));
    EXPECT_STREQ(Background_GetName(0), "");
    EXPECT_EQ(Background_Get(0)->GetWidth(), 0);
    EXPECT_EQ(Background_Get(0)->pageEntry, nullptr);
    // Neither entry nor bitmap: textures are made without reading through
    // a null pointer, and nothing is drawn.
    Tileset_InitTextures();
    EXPECT_EQ(Background_Get(0)->texturePage, -1);
    EXPECT_EQ(Background_Get(0)->pageEntry, nullptr);
    EXPECT_FALSE(Background_Get(0)->DrawPart(0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
}

TEST_F(Tilesets, DamagedRecordsFailNamingTheChunkAndKeepTheTable)
{
    using F = DataWriter::TilesetFault;
    // This set must survive all the failed loads below. It points into the first image, which the
    // deque still holds.
    ASSERT_TRUE(Load({Animated("kept")}));
    for (F fault : {F::CountPastChunk, F::RecordPastEnd, F::OddRecord, F::StringOutside, F::EntryPastEnd, F::OddEntry,
                    F::FramesPastEnd, F::HugeField}) {
        s_reports.clear();
        DataWriter::TilesetEntry t = Animated("bad");
        EXPECT_FALSE(Load({t}, fault)) << int(fault);
        // One failed load must give exactly one report, so the list is cleared at the start of
        // each round.
        ASSERT_EQ(s_reports.size(), 1u) << int(fault);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // offset after the prefix differs with the fault and is left unchecked.
        EXPECT_EQ(s_reports[0].rfind("Error on load\nchunk BGND at offset ", 0), 0u) << s_reports[0];
        EXPECT_EQ(Background_FindByName("kept"), 0) << int(fault);
        EXPECT_EQ(Background_FindByName("bad"), -1) << int(fault);
    }
}

TEST_F(Tilesets, InitTexturesKeepsFileSetsAndMakesEntriesForBitmaps)
{
    ASSERT_TRUE(Load({Animated("file")}));
    CBackground made;
    made.width = 8;
    // An added set takes the index after the file's single set, while the loaded count stays at 1
    // because it covers only sets from the file.
    const int32_t index = Background_Add(made, "made");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Background_GetLoadedCount(), 1);
    auto* bitmap = new CBitmap32(8, 4, 0x0000FF);
    // The bitmap goes on the table's own item, fetched by index, and not on the local made. The
    // test does not delete it afterwards.
    Background_Get(index)->bitmap = bitmap;
    Tileset_InitTextures();
    const CBackground* file = Background_Get(0);
    EXPECT_EQ(file->texturePage, -1);
    EXPECT_FALSE(file->entryOwned);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(file->pageEntry), Image() + entries[0]);

    const CBackground* b = Background_Get(index);
    ASSERT_NE(b->texturePage, -1);
    ASSERT_TRUE(b->entryOwned);
    ASSERT_NE(b->pageEntry, nullptr);
    // The entry made for a bitmap covers all of it, starting at x 0 with the bitmap's 8 x 4 size.
    EXPECT_EQ(b->pageEntry->x, 0);
    EXPECT_EQ(b->pageEntry->cropWidth, 8);
    EXPECT_EQ(b->pageEntry->untrimmedHeight, 4);
    EXPECT_EQ(b->pageEntry->texturePage, b->texturePage);
    // Scripts may name the owned entry (tileset_get_texture hands it out)
    // only while it lives.
    const TexturePageEntry* first = b->pageEntry;
    EXPECT_TRUE(Texture_IsKnownEntry(first));
    EXPECT_EQ(b->GetTexturePageEntry(), int64_t(reinterpret_cast<intptr_t>(first)));
    // Again: the owned entry is made afresh on the new texture.
    Tileset_InitTextures();
    EXPECT_EQ(Background_Get(index)->pageEntry->texturePage, Background_Get(index)->texturePage);
    const TexturePageEntry* second = Background_Get(index)->pageEntry;
    EXPECT_TRUE(Texture_IsKnownEntry(second));
    // The allocator may put the new entry at the old one's address, and then that address is
    // rightly known. Only when the two differ must the first one be forgotten.
    if (second != first) {
        EXPECT_FALSE(Texture_IsKnownEntry(first));
    }
    // Deleting the set must also withdraw its owned entry from the known ones, and deleting the
    // same index again gives false.
    EXPECT_TRUE(Background_Delete(index));
    EXPECT_FALSE(Texture_IsKnownEntry(second));
    EXPECT_FALSE(Background_Delete(index));
    EXPECT_FALSE(Background_Exists(index));
}

TEST_F(Tilesets, DeletingATextureGroupRestoresFileSetsAndDeletesOthers)
{
    ASSERT_TRUE(Load({Animated("file")}));
    const int32_t added = Background_Add(CBackground{}, "added");
    int32_t id = -1;
    TextureGroup* g = TextureGroup_Add(&id);
    ASSERT_NE(g, nullptr);
    g->kind = TEXTURE_GROUP_ADDED;
    // The group lists a set from the file and one added at run time. Deleting the group treats
    // them differently: the first goes back to its loaded state and the second is removed.
    g->tilesets = {0, added};
    CBackground* file = Background_Get(0);
    EXPECT_TRUE(TextureGroup_Delete(id));
    // Comparing pointers shows that the slot holds the same object as before the deletion, not a
    // fresh copy.
    EXPECT_EQ(Background_Get(0), file);
    EXPECT_FALSE(Background_Exists(added));
    // Restoring a deleted file slot brings back nothing freed.
    EXPECT_TRUE(Background_Delete(0));
    Background_RestoreLoaded(0);
    EXPECT_FALSE(Background_Exists(0));
    // The fixture's TearDown clears only the tile sets, so the groups are freed here to keep them
    // out of later tests.
    TextureGroup_FreeAll();
}

}  // namespace
