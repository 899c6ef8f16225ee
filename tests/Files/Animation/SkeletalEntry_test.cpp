// SPRT kind-2 entries from the data writer through the sprite loader: the
// scrambled texts load, bad versions are reported and counted, and lengths
// past the file fail naming the offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/Skeletal/Skeletal.h"

namespace {

// Kept at file scope because the console sink and the error hook are plain function pointers,
// whose lambdas cannot capture the fixture.
std::string s_console;
std::vector<std::string> s_reports;

const char kJson[] = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "r"}],
 "skins": [{"name": "default", "attachments": {"s": {"r": {}}}}], "animations": {"walk": {}}})";
// The second page has no region, yet it still counts as a page and needs its own texture.
const char kAtlas[] = "page a.png 32 32\nregion r 0 0 8 8\npage b.png 32 32\n";

// Each test builds a data file in memory, loads its sprite chunk and reads the outcome from the
// sprite table, the console text and the error reports.
struct SkeletalEntry : testing::Test {
    ErrorHook hook = nullptr;
    // Kept in the fixture because the loader gets pointers into these bytes and the tests look at
    // the sprite after Load has returned.
    std::vector<uint8_t> image;
    void SetUp() override
    {
        Animation_Init();
        Sprite_FreeTable();
        s_console.clear();
        s_reports.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        // The previous hook is kept so that TearDown can put it back.
        hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(hook);
        Console_SetSink(nullptr);
        Sprite_FreeTable();
    }
    DataWriter::SpriteEntry Entry(uint32_t version)
    {
        DataWriter::SpriteEntry e;
        e.name = "spr_hero";
        e.extended = true;
        e.kind = 2;
        e.skeletonVersion = version;
        e.skeletonJson = kJson;
        e.skeletonAtlas = kAtlas;
        // Below version 2 the entry names one texture page directly; from 2 on it lists frames,
        // one for each atlas page, with two size pairs.
        if (version < 2) {
            e.skeletonSizes = {32, 32};
            e.skeletonPage = 4;
        } else {
            // Indices into the two entries that Load writes, not yet the values the file needs.
            e.frames = {0, 1};
            e.skeletonSizes = {32, 32, 16, 16};
        }
        return e;
    }
    bool Load(const DataWriter::SpriteEntry& sprite)
    {
        DataWriter w;
        // Two texture page entries, on pages 3 and 7, are written first because the sprite entry
        // has to refer to them.
        const std::vector<uint32_t> entries = w.WriteTPAG({3, 7});
        DataWriter::SpriteEntry filled = sprite;
        // Frames 0 and 1 become what WriteTPAG returned for those entries. A version 1 entry has
        // no frames and passes through unchanged.
        for (uint32_t& f : filled.frames)
            f = entries[f];
        w.WriteSPRT({filled});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // EXPECT is used because ASSERT cannot return from a function with a bool result.
        EXPECT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SPRT", &body, &length));
        // The whole image goes along with the chunk, since the texture page entries lie outside
        // it.
        return Sprite_LoadChunk(body, length, image.data(), image.size());
    }
};

}  // namespace

TEST_F(SkeletalEntry, WriterEntriesLoadInBothLayouts)
{
    // In version 1 both atlas pages share page 4; later versions take 3 and 7 from their own frame
    // entries.
    struct Case {
        uint32_t version;
        int32_t page0, page1;
    } cases[] = {{1, 4, 4}, {2, 3, 7}, {3, 3, 7}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = image;
        ASSERT_TRUE(Load(Entry(c.version))) << c.version;
        const CSprite* s = Sprite_Get(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, SPRITE_KIND_SKELETAL);
        ASSERT_NE(s->skeletonData, nullptr);
        EXPECT_TRUE(s->skeletonData->IsValid()) << s->skeletonData->error;
        EXPECT_EQ(s->skeletonData->GetAtlasPageCount(), 2);
        EXPECT_EQ(s->skeletonData->GetAtlasPageTexture(0), c.page0) << c.version;
        EXPECT_EQ(s->skeletonData->GetAtlasPageTexture(1), c.page1) << c.version;
        // The text is not cleared between cases, so an error from an earlier round would show here
        // too.
        EXPECT_EQ(s_console.find("Spine Error"), std::string::npos);
    }
}

TEST_F(SkeletalEntry, BadBlocksAreReportedAndCounted)
{
    // The count runs on for the whole process, so the test compares against its starting value.
    const int32_t errors = Skeleton_LoadErrorCount();
    // Version 4: reported, counted, the sprite stays.
    EXPECT_TRUE(Load(Entry(4)));
    // The report opens with two rows of 77 exclamation marks, then names the sprite.
    const std::string bang(77, '!');
    EXPECT_NE(s_console.find(bang + "\n" + bang + "\nSpine Error Detected: spr_hero - "), std::string::npos)
        << s_console;
    EXPECT_EQ(Skeleton_LoadErrorCount(), errors + 1);
    EXPECT_NE(Sprite_Get(0), nullptr);

    // A JSON text that does not parse: the reader's error is the report's.
    DataWriter::SpriteEntry bad = Entry(2);
    // An empty bone array is well-formed JSON; the reader refuses it because a skeleton needs at
    // least one bone.
    bad.skeletonJson = "{\"bones\": []}";
    // Cleared so that the searches below cannot match the version 4 report.
    s_console.clear();
    EXPECT_TRUE(Load(bad));
    EXPECT_NE(s_console.find("Error: no bones\n"), std::string::npos) << s_console;
    EXPECT_NE(s_console.find("Spine Error Detected: spr_hero - no bones\n"), std::string::npos);
    EXPECT_EQ(Skeleton_LoadErrorCount(), errors + 2);
    EXPECT_STREQ(Skeleton_LastLoadError(), "no bones");

    // Lengths past the file fail the load with the offset.
    DataWriter::SpriteEntry past = Entry(2);
    past.skeletonLengthPastEnd = true;
    s_reports.clear();
    // Unlike the two bad skeletons above, which spoil only their own sprite, this makes the whole
    // chunk load return false.
    EXPECT_FALSE(Load(past));
    // Fatal, because the first report is read next.
    ASSERT_FALSE(s_reports.empty());
    EXPECT_NE(s_reports[0].find("SPRT"), std::string::npos) << s_reports[0];
    EXPECT_NE(s_reports[0].find("past the end"), std::string::npos) << s_reports[0];
}
