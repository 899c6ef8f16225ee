// Skeletal sprite data: files beside each other, the game file's scrambled
// texts and page list, page images by their header, and the queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "ImageWriter.h"
#include "Shim/Skeletal/Skeletal.h"

#include <unistd.h>

namespace {

// Slot body lists b before a, and a appears in both skins, so the expected a, b, c shows that
// names come out ordered and without repeats. The hat slot has no attachment in either skin. The
// attachments share region r, which an atlas must therefore define for the load to succeed.
const char kJson[] = R"({
 "bones": [{"name": "root"}],
 "slots": [{"name": "body", "bone": "root", "attachment": "a"}, {"name": "hat", "bone": "root"}],
 "skins": [{"name": "default", "attachments": {"body": {"b": {"path": "r"}, "a": {"path": "r"}}}},
           {"name": "blue", "attachments": {"body": {"a": {"path": "r"}, "c": {"path": "r"}}}}],
 "animations": {"walk": {}, "run": {}}
})";

// Gives each test its own bundle and save directories under the temporary directory. The process
// id in the name keeps test processes running side by side from sharing files.
struct SpriteData : NullDevice {
    std::filesystem::path root;
    void SetUp() override
    {
        NullDevice::SetUp();
        Animation_Init();
        root = std::filesystem::temp_directory_path() / ("qf_skeleton_data_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "bundle" / "dir");
        std::filesystem::create_directories(root / "save");
        LoadSave_SetBundleDirectory((root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((root / "save").string().c_str());
        Texture_FreeAll();
    }
    void TearDown() override
    {
        // Textures are released here, before the base fixture's TearDown, which must stay last.
        Texture_FreeAll();
        // The directory settings are global and outlive the fixture, so they must not go on naming
        // a tree that is about to be removed.
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        std::filesystem::remove_all(root);
        spine::SetAllocator(nullptr, nullptr);
        NullDevice::TearDown();
    }
    // The name is relative to the bundle directory. A stream does not create folders, so a
    // subfolder must already exist, as dir does from SetUp. Binary mode keeps image bytes
    // unchanged.
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(root / "bundle" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// Makes a 16-byte header holding the tag, the width at byte 4 and the height at byte 8, then four
// bytes for each declared pixel. The size in the header and the pixel count are separate, so a
// truncated image can be made: Raw(2, 2, 3) is 16 + 12 = 28 bytes, where 2 x 2 pixels would need
// 32.
std::string Raw(uint32_t w, uint32_t h, uint32_t declaredPixels)
{
    std::string s(16 + size_t(declaredPixels) * 4, '\x7f');
    std::memcpy(&s[0], "RAW ", 4);
    std::memcpy(&s[4], &w, 4);
    std::memcpy(&s[8], &h, 4);
    return s;
}

}  // namespace

TEST_F(SpriteData, PathLoadsAtlasAndJsonBesideIt)
{
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xFF);
    // The atlas claims 64 x 64 for hero.png while the image written below is 4 x 4, so the width
    // check can tell which of the two wins.
    Write("dir/hero.atlas", "page hero.png 64 64\nregion r 0 0 4 4\npage odd.png 8 8\npage raw.png 8 8\n");
    Write("dir/hero.json", kJson);
    Write("dir/hero.png", ImageWriter_Png(4, 4, rgba.data()));
    Write("dir/odd.png", "JUNKJUNKJUNKJUNKJUNK");
    Write("dir/raw.png", Raw(2, 2, 3));  // one pixel short: no texture
    CSkeletonSpriteData d;
    // No hero.skel is written. The path only supplies the folder and base name, from which the
    // .json and .atlas files are found.
    ASSERT_TRUE(d.Load("dir/hero.skel", -1)) << d.error;
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.GetAtlasPageCount(), 3);
    // The page takes its image's size; undecodable pages stay without one.
    EXPECT_EQ(d.atlas->pages[0]->width, 4);
    EXPECT_GE(d.GetAtlasPageTexture(0), 0);
    // Index 7 is past the three pages and must answer as page 0 does. Wrapping (7 % 3 = 1) or
    // clamping to 2 would reach a page that has no texture.
    EXPECT_EQ(d.GetAtlasPageTexture(7), d.GetAtlasPageTexture(0));
    EXPECT_EQ(d.atlas->pages[1]->rendererObject, nullptr);
    EXPECT_EQ(d.atlas->pages[2]->rendererObject, nullptr);
    EXPECT_EQ(d.AnimationNames(), (std::vector<std::string>{"walk", "run"}));
    EXPECT_EQ(d.SkinNames(), (std::vector<std::string>{"default", "blue"}));
    EXPECT_EQ(d.GetSlotAttachmentNames("body"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(d.GetSlotAttachmentNames("nope").empty());
    // An unknown slot and a known slot without attachments look the same to the caller: both give
    // an empty list.
    EXPECT_TRUE(d.GetSlotAttachmentNames("hat").empty());
    d.Free();
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetAtlasPageCount(), 0);
    EXPECT_EQ(d.GetAtlasPageTexture(0), -1);
}

TEST_F(SpriteData, MissingOrBadTextsFail)
{
    Write("dir/a.atlas", "page p.png 8 8\nregion r 0 0 4 4\n");
    Write("b.json", kJson);
    Write("b.atlas", "page p.png 8 8\n");  // no region r
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {{"dir/a.skel", "missing dir/a.json"}, {"b", "region not found in atlas: r"}, {"zz/none", "missing"}};
    // The three cases are an atlas without its JSON, a pair whose atlas lacks the region the
    // attachments need, and a path with neither file. A new object for each one keeps an earlier
    // error text from satisfying a later check.
    for (const Case& c : cases) {
        CSkeletonSpriteData d;
        EXPECT_FALSE(d.Load(c.path, -1)) << c.path;
        EXPECT_NE(d.error.find(c.error), std::string::npos) << c.path << " -> " << d.error;
    }
}

TEST_F(SpriteData, GameFileTextsUnscrambleAndPagesReuseTheLastEntry)
{
    // Three atlas pages meet only two page sources below, which leaves the third page to reuse the
    // last source.
    const std::string atlas = "page a.png 16 16\nregion r 0 0 4 4\npage b.png 16 16\npage c.png 16 16\n";
    // sizeof counts the closing zero of the literal, so one is taken off to keep it out of the
    // text.
    std::vector<uint8_t> texts(kJson, kJson + sizeof kJson - 1);
    texts.insert(texts.end(), atlas.begin(), atlas.end());
    const uint32_t jsonLength = sizeof kJson - 1, atlasLength = uint32_t(atlas.size());
    Skeleton_Scramble(texts.data(), jsonLength);
    Skeleton_Scramble(texts.data() + jsonLength, atlasLength);
    // Proves that the bytes really changed. Without this, the plain-text check after loading would
    // also pass if neither scrambling nor unscrambling did anything.
    EXPECT_NE(std::string(texts.begin(), texts.begin() + 10), std::string(kJson, 10));

    TexturePageEntry e1{}, e2{};
    // These are only marker numbers with no texture behind them. Reading 5 or 9 back tells which
    // entry a page was given.
    e1.texturePage = 5;
    e2.texturePage = 9;
    const SkeletonPageSource pages[2] = {{&e1, 32, 32}, {&e2, 64, 16}};
    CSkeletonSpriteData d;
    ASSERT_TRUE(d.LoadFromGameFile(texts.data(), jsonLength, atlasLength, pages, 2)) << d.error;
    EXPECT_EQ(std::string(texts.begin(), texts.begin() + jsonLength), std::string(kJson));
    ASSERT_EQ(d.GetAtlasPageCount(), 3);
    EXPECT_EQ(d.GetAtlasPageTexture(1), 9);
    EXPECT_EQ(d.GetAtlasPageTexture(2), 9);
    // The atlas says 16, so a width of 64 must come from the second page source, the one that was
    // reused.
    EXPECT_EQ(d.atlas->pages[2]->width, 64);
    d.Free();
    EXPECT_EQ(e2.texturePage, 9);  // shared entries survive the free
}

TEST(SkeletonScramble, RoundTripsEveryByte)
{
    std::vector<uint8_t> bytes(512);
    // Because 7 is odd, i * 7 modulo 256 passes through all 256 byte values, and 512 bytes cover
    // them twice at positions 256 apart.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    std::vector<uint8_t> copy = bytes;
    Skeleton_Scramble(copy.data(), copy.size());
    EXPECT_NE(copy, bytes);
    Skeleton_Unscramble(copy.data(), copy.size());
    EXPECT_EQ(copy, bytes);
}

TEST_F(SpriteData, JsonSpriteFilesLoadAsSkeletonsOrFallBackToImages)
{
    // No hero.png is written in this test. A page without an image does not stop the sprite from
    // loading as a skeleton.
    Write("dir/hero.atlas", "page hero.png 8 8\nregion r 0 0 4 4\n");
    Write("dir/hero.json", kJson);
    // This is well-formed JSON that describes no skeleton, and no atlas lies beside it.
    Write("HERO.JSON", "{\"not\": \"a skeleton\"}");
    CSprite s;
    ASSERT_TRUE(s.LoadFromFile("dir/hero.json", 1, 1, false, false, 0, 0, false));
    EXPECT_EQ(s.kind, SPRITE_KIND_SKELETAL);
    EXPECT_EQ(s.frameCount, INT32_MAX);
    ASSERT_NE(s.skeletonData, nullptr);
    EXPECT_TRUE(s.skeletonData->IsValid());
    EXPECT_EQ(s.bboxMode, SPRITE_BBOX_FULL_IMAGE);
    s.Free();
    EXPECT_EQ(s.skeletonData, nullptr);
    // No skeleton and no image: it fails as an image would.
    CSprite t;
    EXPECT_FALSE(t.LoadFromFile("HERO.JSON", 1, 1, false, false, 0, 0, false));
    EXPECT_EQ(t.skeletonData, nullptr);
}

#include "Files/Animation/Animation_Draw.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

TEST_F(SpriteData, DrawWritesSlotTrianglesAndRestoresTheBlendStates)
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    Write("rig.atlas", "page rig.png 8 8\nregion r 0 0 8 8\n");
    Write("rig.png", ImageWriter_Png(8, 8, rgba.data()));
    // Slot a is a region with additive blending, and slot b is a mesh of four vertices and two
    // triangles with no blend named. Drawing both takes the quad path and the mesh path, with a
    // blend change between them.
    Write("rig.json", R"({"bones": [{"name": "root"}],
      "slots": [{"name": "a", "bone": "root", "attachment": "r", "blend": "additive"},
                {"name": "b", "bone": "root", "attachment": "m"}],
      "skins": [{"name": "default", "attachments": {"a": {"r": {"width": 8, "height": 8}},
        "b": {"m": {"type": "mesh", "path": "r", "vertices": [0,0, 8,0, 8,8, 0,8], "uvs": [0,0, 1,0, 1,1, 0,1],
                    "triangles": [0,1,2, 2,3,0]}}}}]})");
    CSkeletonSpriteData d;
    ASSERT_TRUE(d.Load("rig.skel", -1)) << d.error;
    CSkeletonInstance inst;
    inst.Init(&d);
    ASSERT_NE(inst.skeleton, nullptr);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    for (bool modes : {false, true}) {
        Graphics_API_SetSkeletonBlendModes(modes);
        // Known values go in before each draw, so the checks afterwards can tell a real restore
        // from whatever the draw left behind.
        RenderStateManager::SetRenderState(6, 5);
        RenderStateManager::SetRenderState(7, 6);
        RenderStateManager::SetRenderState(34, 5);
        RenderStateManager::SetRenderState(35, 6);
        const int32_t before = GR_GetDeviceCounters().verticesAllocated;
        Skeleton_DrawSkeleton(d, *inst.skeleton, 10, 20, 0xFFFFFF, 1, 0);
        // Each slot gives two triangles written out as separate vertices: 2 slots x 2 triangles x
        // 3 vertices = 12. The counter keeps adding up, hence the difference from the value read
        // before the draw.
        EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before, 12) << modes;
        EXPECT_EQ(RenderStateManager::GetRenderState(6), 5u);
        EXPECT_EQ(RenderStateManager::GetRenderState(7), 6u);
        EXPECT_EQ(RenderStateManager::GetRenderState(34), 5u);
        EXPECT_EQ(RenderStateManager::GetRenderState(35), 6u);
    }
    // The blend mode switch is global, so it is turned off again for the tests that follow.
    Graphics_API_SetSkeletonBlendModes(false);
}
