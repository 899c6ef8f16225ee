// The font table: the FONT chunk in both layouts from files written by the
// data writer, its refusals, run-time adds, delete, replace and restore,
// and the system font folder's checks.
#include "DataWriter.h"
#include "Files/Base/Base_Error.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// At file scope because the error hook is a plain function pointer, so its lambda can capture
// nothing.
std::vector<std::string> s_reports;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Builds a glyph record of fixed width 5. Each kerning pair holds the code of the character before
// this one and the amount added to this glyph's shift.
DataWriter::FontGlyphRecord Glyph(uint16_t code, int16_t height, int16_t shift,
                                  std::vector<std::pair<uint16_t, int16_t>> kerning = {})
{
    DataWriter::FontGlyphRecord g;
    g.code = code;
    g.width = 5;
    g.height = height;
    g.shift = shift;
    g.kerning = std::move(kerning);
    return g;
}

// Starts each test with empty font and sprite tables and an empty list of reports. Load writes a
// font chunk with the data writer and feeds it to the loader, so a test describes its fonts as
// plain entries.
class FontTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Font_Init();
        Sprite_FreeTable();
        s_reports.clear();
        // The previous hook is kept so that TearDown can put it back.
        m_hook = Error_SetHook([](const char* t) { s_reports.emplace_back(t); });
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        Font_Reset();
        Sprite_FreeTable();
        Font_SetSystemFontFolder(nullptr);
    }
    bool Load(const std::vector<DataWriter::FontEntry>& fonts, uint32_t version,
              DataWriter::FontFault fault = DataWriter::FontFault::None)
    {
        DataWriter w;
        // The fault is applied by the writer, so the loader meets damaged bytes inside an
        // otherwise complete image.
        m_records = w.WriteFONT(fonts, version, fault);
        // The image is a member so that the bytes handed to the loader outlive this call. A later
        // Load replaces them.
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "FONT", &body, &length));
        return Font_Load(body, length, m_image.data(), m_image.size(), version);
    }
    // Three file fonts "a", "b", "c".
    void LoadThree()
    {
        std::vector<DataWriter::FontEntry> fonts(3);
        fonts[0].name = "a";
        fonts[1].name = "b";
        fonts[2].name = "c";
        for (auto& f : fonts)
            f.glyphs = {Glyph('A', 10, 6)};
        ASSERT_TRUE(Load(fonts, 17));
    }
    // Sets only the frame count and size by hand and gives the sprite no images, which is enough
    // for the sprite font calls in these tests.
    int32_t AddSprite(int32_t frames, int32_t width, int32_t height)
    {
        const int32_t id = Sprite_AddEmpty("spr_font");
        CSprite* s = Sprite_Get(id);
        s->frameCount = frames;
        s->width = width;
        s->height = height;
        return id;
    }

    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_records;
    ErrorHook m_hook = nullptr;
};

TEST_F(FontTableTest, BothLayoutsRoundTrip)
{
    // The same entries go through both layouts, so a difference in the results comes from the
    // layout alone.
    for (uint32_t version : {16u, 17u}) {
        SCOPED_TRACE(version);
        std::vector<DataWriter::FontEntry> fonts(4);
        fonts[0].name = "fnt_hud";
        fonts[0].typeface = "Arial";
        fonts[0].size = -14.0f;  // reads as its magnitude
        fonts[0].bold = 1;
        // One word carries three values: the low half 0x0020 is the first character, 32, the next
        // byte 1 is the character set, and the top byte 3 reads back as antialiasing 2, one less
        // than stored.
        fonts[0].rangeWord = 0x03010020;
        fonts[0].last = 127;
        fonts[0].xScale = 2.0f;
        fonts[0].ascenderOffset = 3;
        fonts[0].ascender = 9;
        fonts[0].sdfSpread = 4;
        // The heights 12 and 15 make the second glyph decide the line height, and only 'B' has
        // kerning pairs.
        fonts[0].glyphs = {Glyph('A', 12, 7), Glyph('B', 15, 8, {{'A', -2}, {'V', 1}})};
        // An entry without a record still takes its index, so the fonts after it keep theirs.
        fonts[1].missing = true;
        fonts[2].name = "fnt_menu";
        fonts[2].rangeWord = 0x00000041;  // top byte 0: the default antialiasing stays
        fonts[2].lineHeight = 20;
        fonts[2].glyphs = {Glyph('A', 11, 6)};
        fonts[3].name = "fnt_hud";
        ASSERT_TRUE(Load(fonts, version));
        EXPECT_TRUE(s_reports.empty());
        // The count is the number of slots, the empty one at index 1 included.
        ASSERT_EQ(Font_Count(), 4);
        EXPECT_EQ(Font_GetFileFontCount(), 4);
        const CFontQF* f = Font_Get(0);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(Font_GetName(0), "fnt_hud");
        EXPECT_STREQ(f->GetFontName(), "Arial");
        EXPECT_FLOAT_EQ(f->GetSize(), 14.0f);
        EXPECT_TRUE(f->GetBold());
        EXPECT_FALSE(f->GetItalic());
        EXPECT_EQ(f->GetFirst(), 32);
        EXPECT_EQ(f->GetCharacterSet(), 1);
        EXPECT_EQ(f->GetAntialias(), 2);
        EXPECT_EQ(f->GetLast(), 127);
        EXPECT_FLOAT_EQ(f->GetXScale(), 2.0f);
        EXPECT_EQ(f->GetGlyphCount(), 2);
        EXPECT_EQ(f->GetRawLineHeight(), 15);  // line height 0: the tallest glyph
        // 'B' has shift 8. After 'A' the pair adds -2 and gives 6, after 'V' it adds 1 and gives
        // 9, and 'Q' has no pair, so the plain 8 remains.
        EXPECT_EQ(f->GetKernedAdvance('A', 'B'), 6);
        EXPECT_EQ(f->GetKernedAdvance('V', 'B'), 9);
        EXPECT_EQ(f->GetKernedAdvance('Q', 'B'), 8);
        // The entry sets these fields in both rounds, but only the newer layout delivers them.
        // There the stored spread of 4 also makes the font an SDF font, while the older one falls
        // back to the default spread.
        if (version >= 17) {
            EXPECT_EQ(f->GetAscenderOffset(), 3);
            EXPECT_EQ(f->GetAscender(), 9);
            EXPECT_EQ(f->GetSDFSpread(), 4);
            EXPECT_TRUE(f->IsSDF());
        } else {
            EXPECT_EQ(f->GetAscenderOffset(), 0);
            EXPECT_EQ(f->GetSDFSpread(), Font_GetDefaultSDFSpread());
            EXPECT_FALSE(f->IsSDF());
        }
        const CFontQF* menu = Font_Get(2);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetFirst(), 0x41);
        EXPECT_EQ(menu->GetCharacterSet(), 0);
        EXPECT_EQ(menu->GetAntialias(), 0);
        // The older layout always takes the tallest glyph.
        EXPECT_EQ(menu->GetRawLineHeight(), version >= 17 ? 20 : 11);
        // The empty slot is skipped; one name twice gives the lower index.
        EXPECT_FALSE(Font_Exists(1));
        EXPECT_EQ(Font_Get(1), nullptr);
        EXPECT_STREQ(Font_GetName(1), "<undefined>");
        EXPECT_EQ(Font_FindByName("fnt_hud"), 0);
        EXPECT_EQ(Font_FindByName("fnt_menu"), 2);
        EXPECT_EQ(Font_FindByName("nothing"), -1);
        std::vector<int32_t> ids;
        Font_CollectIds(&ids);
        EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3}));
        // Empties the table before the next layout is loaded, and shows that a second
        // initialisation drops the loaded fonts.
        Font_Init();
        EXPECT_EQ(Font_Count(), 0);
    }
}

TEST_F(FontTableTest, DamagedRecordsFailTheLoad)
{
    using Fault = DataWriter::FontFault;
    for (Fault fault : {Fault::CountPastChunk, Fault::RecordPastEnd, Fault::StringOutside, Fault::EntryPastEnd,
                        Fault::GlyphPastEnd, Fault::OddGlyph, Fault::PairsPastEnd, Fault::GlyphCountPastEnd}) {
        for (uint32_t version : {16u, 17u}) {
            // Puts both loop values into one number: the fault with value 3 in layout 17 shows as
            // 317.
            SCOPED_TRACE(int(fault) * 100 + int(version));
            // Exactly one report is expected per round, so the last round's must go first.
            s_reports.clear();
            std::vector<DataWriter::FontEntry> fonts(1);
            fonts[0].name = "fnt";
            // The glyph carries a kerning pair, so that a fault in the pairs has something to act
            // on.
            fonts[0].glyphs = {Glyph('A', 10, 6, {{'B', 1}})};
            EXPECT_FALSE(Load(fonts, version, fault));
            ASSERT_EQ(s_reports.size(), 1u);
            // A search that may match only at position 0 tests for a prefix. The offset after it
            // depends on the fault and is left open.
            EXPECT_EQ(s_reports[0].rfind("Error on load\nchunk FONT at offset ", 0), 0u) << s_reports[0];
            // A refused chunk must leave no partly filled table behind.
            EXPECT_EQ(Font_Count(), 0);
        }
    }
}

TEST_F(FontTableTest, RunTimeFontsTakeNewSlots)
{
    LoadThree();
    const int32_t sprite = AddSprite(5, 8, 10);
    const int32_t index = Font_AddSprite(sprite, 'A', 0, 0);
    // The three file fonts hold 0 to 2, so the first font added at run time gets 3, and its name
    // is built from that index.
    ASSERT_EQ(index, 3);
    EXPECT_STREQ(Font_GetName(3), "__newfont3");
    // Failed adds leave no slot behind.
    EXPECT_EQ(Font_AddSprite(sprite + 7, 'A', 0, 0), -1);
    EXPECT_EQ(Font_AddFile("no_such_font_file", 12, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Count(), 4);
    // Deleting keeps the index empty; the next add goes to the end.
    EXPECT_TRUE(Font_Delete(3));
    EXPECT_FALSE(Font_Delete(3));
    EXPECT_FALSE(Font_Exists(3));
    EXPECT_EQ(Font_Count(), 4);
    // Slot 3 is free again but must not be reused, since a script may still hold the old index.
    EXPECT_EQ(Font_AddSpriteExt(sprite, "xyz", 0, 0), 4);
    // Growth past the first five spare slots.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Font_AddSpriteExt(sprite, "q", 0, 0), 5 + i);
    // The loop filled 5 to 11, so this is the last font it added. Its name shows that the
    // numbering survived the growth of the table.
    EXPECT_STREQ(Font_GetName(11), "__newfont11");
    EXPECT_FALSE(Font_Delete(-1));
    EXPECT_FALSE(Font_Delete(99));
}

// The file-font array owns the chunk's objects: deleting or replacing a
// file font and then restoring it hands back a live object (clean under
// the address sanitizer).
TEST_F(FontTableTest, DeleteReplaceAndRestoreFileFonts)
{
    LoadThree();
    // Kept only to compare addresses: the restore must bring back this very object and not a copy
    // of it.
    const CFontQF* original = Font_Get(1);
    EXPECT_TRUE(Font_Delete(1));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_EQ(Font_FindByName("b"), -1);
    Font_RestoreFileFont(1);
    EXPECT_EQ(Font_Get(1), original);
    EXPECT_STREQ(Font_GetName(1), "b");
    // With -1 as the character before there is no pair to apply, so the result is the glyph's
    // plain shift. Reading it also shows that the restored object still has its glyphs.
    EXPECT_EQ(Font_Get(1)->GetKernedAdvance(-1, 'A'), 6);

    const int32_t sprite = AddSprite(3, 8, 10);
    EXPECT_TRUE(Font_ReplaceSpriteExt(2, sprite, "XYZ", 0, 0));
    EXPECT_EQ(Font_Get(2)->GetSpriteIndex(), sprite);
    // Replacing a font changes what the slot draws with, while the slot keeps its name.
    EXPECT_STREQ(Font_GetName(2), "c");
    EXPECT_TRUE(Font_ReplaceSprite(2, sprite, 'a', 0, 0));  // the replacement itself is deleted
    // A sprite that does not exist is refused, and the check below shows that the slot keeps the
    // replacement it had.
    EXPECT_FALSE(Font_ReplaceSpriteExt(2, sprite + 9, "XYZ", 0, 0));
    EXPECT_EQ(Font_Get(2)->GetSpriteIndex(), sprite);
    // Only slots 0 to 2 exist here, so index 7 is refused although the sprite is valid.
    EXPECT_FALSE(Font_ReplaceSprite(7, sprite, 'a', 0, 0));
    Font_RestoreFileFont(2);
    // A sprite index of -1 tells the chunk's font from one made of a sprite.
    EXPECT_EQ(Font_Get(2)->GetSpriteIndex(), -1);
    // Restoring a slot that already holds its file font must not free that font.
    Font_RestoreFileFont(2);
    Font_RestoreFileFont(40);  // out of range: nothing

    // A run-time slot has no file font to restore.
    const int32_t added = Font_AddSprite(sprite, 'A', 0, 0);
    EXPECT_TRUE(Font_Delete(added));
    Font_RestoreFileFont(added);
    EXPECT_FALSE(Font_Exists(added));
    Font_Reset();
    EXPECT_EQ(Font_Count(), 0);
}

TEST_F(FontTableTest, SystemFontNamesStayInsideTheFolder)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qf_fonts_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::copy_file(kDejaVu, dir / "Good.ttf");
    fs::copy_file(kDejaVu, dir / "Bare");
    // The link's name lies inside the folder but its target lies outside, so a check of the name
    // alone would accept it.
    fs::create_symlink(kDejaVu, dir / "Escape.ttf");
    // A real file one level down: "sub/b" must be refused for its separator and not because
    // nothing is there.
    fs::copy_file(kDejaVu, dir / "sub" / "b");
    Font_SetSystemFontFolder(dir.c_str());
    EXPECT_TRUE(Font_SystemFontExists("Good"));  // ".ttf" appended
    EXPECT_TRUE(Font_SystemFontExists("Bare"));  // the bare name first
    uint32_t size = 0;
    uint8_t* bytes = Font_LoadSystemFontFile("Good", &size);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(size, fs::file_size(kDejaVu));
    // The caller owns the returned bytes and frees them with the matching memory manager call.
    MEM_FREE(bytes);

    const int32_t before = Font_Count();
    // Tries names that climb out, that contain either kind of separator, that lead out through the
    // link, that are empty, and one that simply has no file. Each must fail in the lookup and in
    // the add alike, without using up a slot.
    for (const char* name : {"../x", "a/b", "sub/b", "sub\\b", "Escape", "..", "", "Missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Font_SystemFontExists(name));
        EXPECT_EQ(Font_AddFile(name, 12, false, false, 32, 127), -1);
        EXPECT_EQ(Font_Count(), before);
    }
    const int32_t good = Font_AddFile("Good", 12, false, false, 32, 127);
    // The next valid font takes the index counted before the refusals.
    EXPECT_EQ(good, before);
    EXPECT_TRUE(Font_Exists(good));
    fs::remove_all(dir);
}

}  // namespace
