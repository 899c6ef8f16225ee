// Vector sprite blocks: the SWF format versions, bitmap and gradient fills,
// SVG frame tables and sizes, and the refusal of blocks whose counts or
// indices do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/DeviceFixture.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "FuzzSeed.h"
#include "VectorBlockWriter.h"

namespace {

// Builds SWF and SVG vector blocks from small specs, loads them into an empty sprite and reads the
// parsed tables back. WriteSWF or WriteSVG turns a spec into bytes, LoadSWF or LoadSVG parses
// them, and the checks then go through sprite->vectorData and the sprite's own size fields. A
// block that names a texture entry needs GiveEntries before its load. The sprite and texture
// tables are global, so the fixture empties them before and after each test. Some blocks are also
// handed to FuzzSeed_Write as seeds.
struct VectorData : NullDevice {
    CSprite* sprite = nullptr;
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    TexturePageEntry* frames[1] = {&entry};
    void SetUp() override
    {
        NullDevice::SetUp();
        Texture_FreeAll();
        Sprite_FreeTable();
        sprite = Sprite_Get(Sprite_AddEmpty("vec"));
    }
    void TearDown() override
    {
        // The frames array is a member of the fixture, not the sprite's own memory, so it is
        // unhooked before Sprite_FreeTable takes the sprite down.
        sprite->frameEntries = nullptr;
        sprite->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        NullDevice::TearDown();
    }
    void GiveEntries()
    {
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 1;
    }
    static ShapeSpec RedSquare()
    {
        ShapeSpec s;
        // The box runs left, right, top, bottom, so these are the right and bottom edges: 640
        // twentieths, or 32 pixels.
        s.box[1] = s.box[3] = 640;
        s.fills.push_back(FillSpec{});
        s.subshapes.push_back(Square(0, 0, 640));
        return s;
    }
};

TEST_F(VectorData, SWFVersionFourCarriesItsBitmaps)
{
    SWFSpec spec;
    // A raw 2 x 1 bitmap (format 9) with id 5, then a shape whose fills are
    // a linear gradient and that bitmap.
    spec.rawEntries.push_back({{2, 5}, {9, 2, 1, 8, 0, 0, 0x11223344u, 0x55667788u}});
    // The raw bitmap is written first and becomes entry 0, which makes the shape entry 1;
    // PlacedSpec{1} below and d->entries[1] rely on that order.
    ShapeSpec shape = RedSquare();
    FillSpec gradient;
    gradient.type = 2;
    gradient.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    FillSpec bitmap;
    bitmap.type = 3;
    bitmap.bitmapId = 5;
    shape.fills = {gradient, bitmap};
    shape.subshapes.push_back(Square(0, 0, 10, 1));
    spec.shapes.push_back(shape);
    spec.frames = {{PlacedSpec{1}}};
    const VectorBlock block = WriteSWF(spec);
    FuzzSeed_Write("swf", 'W', block.data(), block.size());
    ASSERT_TRUE(sprite->LoadSWF(block.data(), block.size(), 3, 4));
    const VectorSpriteData* d = sprite->vectorData;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->formatVersion, 4);
    ASSERT_EQ(d->entryCount, 2);
    const SWFBitmap& b = d->entries[0]->bitmap;
    EXPECT_GE(b.page, 0) << "decoded at load";
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.textureEntry, -1);
    const VectorShape& s = d->entries[1]->shape;
    const VectorShapeGroup& g = s.groups[0];
    ASSERT_EQ(g.fillStyleCount, 2u);
    EXPECT_EQ(g.fillStyles[0]->textureEntry, -1) << "no texture entry word before version 8";
    EXPECT_NE(g.fillStyles[0]->gradientTexture, nullptr);
    // The fill holds the index of the entry, not the bitmap's id: id 5 was found at entry 0.
    EXPECT_EQ(g.fillStyles[1]->bitmapEntry, 0);
    EXPECT_EQ(g.subshapes[0].fillTriangleCount, 2);
    EXPECT_EQ(g.subshapes[0].fillAAEdgeCount, 0) << "9-word headers";
    // Counts triangle corners after expansion, not the points of the squares: 2 subshapes x 2
    // triangles x 3 corners = 12.
    EXPECT_EQ(s.vertexCount, 12);
    EXPECT_EQ(s.textured, 1);
    // The timeline: 640 twentieths is 32 pixels.
    EXPECT_EQ(sprite->frameCount, 1);
    EXPECT_EQ(sprite->width, 32);
    EXPECT_EQ(sprite->height, 32);
    EXPECT_EQ(sprite->xOrigin, 3);
    EXPECT_EQ(sprite->bboxRight, 32.0f);
    // The origin (3, 4) given to LoadSWF moves the centre: sqrt(29 x 29 + 28 x 28) is about 40.3,
    // kept as 40.
    EXPECT_EQ(sprite->boundingRadius, 40) << "corner (32, 32) from (3, 4)";
}

TEST_F(VectorData, SWFVersionEightRefersToTextureEntries)
{
    // Must come before the load, as a gradient that names an entry the sprite does not have makes
    // LoadSWF refuse the block.
    GiveEntries();
    SWFSpec spec;
    spec.version = 8;
    spec.rawEntries.push_back({{2, 5}, {3, 4, 4, 0}});  // the image is entry 0
    ShapeSpec shape = RedSquare();
    FillSpec gradient;
    gradient.type = 2;
    gradient.textureEntry = 0;
    gradient.stops = {{0, 0xFF0000FFu}};
    shape.fills.push_back(gradient);
    spec.shapes.push_back(shape);
    spec.frames = {{PlacedSpec{1}}};
    const VectorBlock block = WriteSWF(spec);
    ASSERT_TRUE(sprite->LoadSWF(block.data(), block.size(), 0, 0));
    const VectorSpriteData* d = sprite->vectorData;
    EXPECT_EQ(d->formatVersion, 8);
    EXPECT_EQ(d->entries[0]->bitmap.textureEntry, 0);
    // The image lives in the sprite's texture entry, so no page is made for it, unlike the raw
    // bitmap of version 4.
    EXPECT_EQ(d->entries[0]->bitmap.page, -1);
    const VectorShapeGroup& g = d->entries[1]->shape.groups[0];
    EXPECT_EQ(g.fillStyles[1]->textureEntry, 0);
    EXPECT_EQ(g.subshapes[0].fillAAEdgeCount, 4) << "13-word headers";
    EXPECT_EQ(g.subshapes[0].fillAAOffsetCount, 4);
    // The 6 corners of the two triangles, plus 4 fringe edges of 6 vertices each.
    EXPECT_EQ(d->entries[1]->shape.vertexCountAA, 6 + 24);
}

// A fill may name a bitmap id that is not known yet when its shape is read. The block still loads,
// and the fill keeps -1 instead of an entry index.
TEST_F(VectorData, BitmapIdsResolveOnlyToEarlierEntries)
{
    SWFSpec spec;
    ShapeSpec shape = RedSquare();
    FillSpec bitmap;
    bitmap.type = 3;
    bitmap.bitmapId = 5;
    shape.fills = {bitmap};
    spec.shapes.push_back(shape);
    spec.rawEntries.push_back({{2, 5}, {9, 1, 1, 4, 0, 0, 0xFFFFFFFFu}});
    // Writes the bitmap after the shape, which makes the shape entry 0 and leaves id 5 undefined
    // while its fills are resolved.
    spec.rawEntriesLast = true;
    spec.frames = {{PlacedSpec{0}}};
    const VectorBlock block = WriteSWF(spec);
    ASSERT_TRUE(sprite->LoadSWF(block.data(), block.size(), 0, 0));
    EXPECT_EQ(sprite->vectorData->entries[0]->shape.groups[0].fillStyles[0]->bitmapEntry, -1);
}

TEST_F(VectorData, GradientColours)
{
    VectorFillStyle style;
    VectorGradientStop stops[] = {{0, 0xFF0000FFu}, {255, 0x000000FFu}};
    style.stops = stops;
    style.stopCount = 2;
    struct Case {
        int32_t ratio;
        uint32_t colour;
    };
    // Ratios outside the stops take the colour of the nearer end. At 128 the alpha is about half
    // way from 255 to 0, so 0x7F; the red is 255 at both stops yet comes out as 0xFE, so the blend
    // may lose one to rounding.
    const Case cases[] = {{-5, 0xFF0000FFu}, {0, 0xFF0000FFu}, {128, 0x7F0000FEu}, {255, 0x000000FFu},
                          {300, 0x000000FFu}};
    for (const Case& c : cases)
        EXPECT_EQ(VectorGradient_ColourAt(&style, c.ratio), c.colour) << c.ratio;
    // No style and a style without stops both give 0, fully transparent black.
    EXPECT_EQ(VectorGradient_ColourAt(nullptr, 3), 0u);
    style.stopCount = 0;
    EXPECT_EQ(VectorGradient_ColourAt(&style, 3), 0u);
    style.stops = nullptr;  // the test's own array

    // A radial gradient's texture: the centre is the first stop.
    SWFSpec spec;
    ShapeSpec shape = RedSquare();
    FillSpec radial;
    radial.type = 2;
    radial.gradientKind = 1;
    radial.stops = {{0, 0xFF0000FFu}, {255, 0x000000FFu}};
    shape.fills = {radial};
    spec.shapes.push_back(shape);
    spec.frames = {{PlacedSpec{0}}};
    const VectorBlock block = WriteSWF(spec);
    ASSERT_TRUE(sprite->LoadSWF(block.data(), block.size(), 0, 0));
    const DeviceTexture* t = sprite->vectorData->entries[0]->shape.groups[0].fillStyles[0]->gradientTexture;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    EXPECT_EQ(t->width, 64);
    uint32_t centre, corner;
    // Rows are 64 pixels of 4 bytes, so pixel (31, 31) starts at byte (1984 + 31) x 4 = 8060. It
    // is one of the four pixels around the middle of the texture.
    std::memcpy(&centre, t->pixels + (31 * 64 + 31) * 4, 4);
    std::memcpy(&corner, t->pixels, 4);
    EXPECT_EQ(centre, 0xFF0000FFu);
    EXPECT_EQ(corner, 0x000000FFu) << "past the last stop";
}

TEST_F(VectorData, SVGFramesSizesAndBoxes)
{
    ShapeSpec a, b;
    a.box[0] = 0, a.box[1] = 40, a.box[2] = 0, a.box[3] = 10;
    b.box[0] = -5, b.box[1] = 20, b.box[2] = 0, b.box[3] = 30;
    a.fills = b.fills = {FillSpec{}};
    a.subshapes = b.subshapes = {Square(0, 0, 10)};
    // Written without a frame table: the one shape makes the one frame. The version is an argument
    // of LoadSVG, so it has to match the one the block was written with.
    VectorBlock v3 = WriteSVG({a}, {}, 3);
    ASSERT_TRUE(sprite->LoadSVG(v3.data(), v3.size(), 0, 0, 3));
    EXPECT_EQ(sprite->frameCount, 1);
    // The table gives a shape index for each frame. Indices may repeat and need not cover the
    // list: shape 1 is on no frame here.
    VectorBlock v4 = WriteSVG({a, b, a}, {2, 2, 0}, 4);
    ASSERT_TRUE(sprite->LoadSVG(v4.data(), v4.size(), 0, 0, 4));
    EXPECT_EQ(sprite->frameCount, 3);
    EXPECT_EQ(std::vector<int32_t>(sprite->vectorData->frameShapes, sprite->vectorData->frameShapes + 3),
              (std::vector<int32_t>{2, 2, 0}));
    VectorBlock two = WriteSVG({a, b}, {0, 1}, 4);
    // The seed carries the version in a leading byte, the same 4 that LoadSVG is given below.
    std::string seed(1, '\x04');
    seed.append(reinterpret_cast<const char*>(two.data()), two.size());
    FuzzSeed_Write("svg", 'V', seed);
    ASSERT_TRUE(sprite->LoadSVG(two.data(), two.size(), 0, 0, 4));
    // The width is not the span of the joined box, which runs from -5 to 40 and is 45 wide.
    EXPECT_EQ(sprite->width, 40);
    EXPECT_EQ(sprite->height, 30);
    EXPECT_EQ(sprite->bboxLeft, -5.0f);
    EXPECT_EQ(sprite->bboxRight, 40.0f);
    EXPECT_EQ(sprite->bboxTop, 0.0f);
    EXPECT_EQ(sprite->bboxBottom, 30.0f);
    // The radius is not measured to the joined box's corner (40, 30), which is 50 away. Shape a
    // reaches sqrt(1700), about 41.2, and shape b sqrt(1300), about 36.1; the larger is rounded
    // up.
    EXPECT_EQ(sprite->boundingRadius, 42) << "ceil of |(40, 10)|";
    EXPECT_EQ(sprite->vectorData->shapes[0]->groups[0].fillStyles[0]->gradientPage, -1);
}

TEST_F(VectorData, MalformedBlocksAreRefused)
{
    // Starts from a block that would load and applies one change, so a refusal can only come from
    // that change.
    auto swf = [](auto change) {
        SWFSpec spec;
        spec.shapes.push_back(RedSquare());
        spec.frames = {{PlacedSpec{0}}};
        change(spec);
        return WriteSWF(spec);
    };
    struct Case {
        const char* what;
        VectorBlock block;
    };
    // The indices chosen are mostly the first that do not fit: the square has points 0 to 3, so 4
    // fails; one fill makes style 1 fail; no line styles make 0 fail; and one entry makes entry 1
    // fail.
    const Case cases[] = {
        {"a triangle index past the vertex count", swf([](SWFSpec& s) { s.shapes[0].subshapes[0].triangles[4] = 4; })},
        {"a fill style past the list", swf([](SWFSpec& s) { s.shapes[0].subshapes[0].fillStyle = 1; })},
        {"a line style past the list", swf([](SWFSpec& s) { s.shapes[0].subshapes[0].lineStyle = 0; })},
        {"a placed object's entry past the list", swf([](SWFSpec& s) { s.frames[0][0].entry = 1; })},
        {"an AA edge past the vertices", swf([](SWFSpec& s) {
             // The default version has no fringe data, so the edge would not be in the block
             // without this. Element 7 is the second end of the fourth edge.
             s.version = 6;
             s.shapes[0].subshapes[0].aaEdges[7] = 9;
         })},
        {"a gradient naming a missing texture entry", swf([](SWFSpec& s) {
             // Gradients carry a texture entry only from version 8 on; before it the index 3 would
             // not be read.
             s.version = 8;
             FillSpec g;
             g.type = 2;
             g.textureEntry = 3;
             s.shapes[0].fills = {g};
         })},
        {"fewer vertex colours than vertices", swf([](SWFSpec& s) { s.shapes[0].subshapes[0].colours = {1, 2}; })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sprite->LoadSWF(c.block.data(), c.block.size(), 0, 0)) << c.what;
        // A refused block leaves no partly filled data on the sprite.
        EXPECT_EQ(sprite->vectorData, nullptr) << c.what;
    }
    ShapeSpec a = RedSquare();
    VectorBlock badFrame = WriteSVG({a}, {0, 1}, 4);
    EXPECT_FALSE(sprite->LoadSVG(badFrame.data(), badFrame.size(), 0, 0, 4)) << "an SVG frame past the shapes";
    EXPECT_FALSE(sprite->LoadSWF(nullptr, 0, 0, 0));
    // Every cut of a good block is refused, never read past.
    const VectorBlock good = swf([](SWFSpec& s) { s.version = 6; });
    FuzzSeed_Write("swf", 'W', good.data(), good.size());
    // The whole block has to load first, or the refusals of its cuts would prove nothing.
    ASSERT_TRUE(sprite->LoadSWF(good.data(), good.size(), 0, 0));
    for (uint32_t cut = 0; cut < good.size(); cut += 4) {
        // The copy holds exactly cut bytes, so a memory checker can catch a read beyond them,
        // which it could not do inside the larger block. Cut 0 passes an empty buffer.
        std::vector<uint8_t> part(good.data(), good.data() + cut);
        EXPECT_FALSE(sprite->LoadSWF(part.data(), cut, 0, 0)) << cut;
    }
    const VectorBlock svg = WriteSVG({a, a}, {1, 0}, 4);
    for (uint32_t cut = 0; cut < svg.size(); cut += 4) {
        std::vector<uint8_t> part(svg.data(), svg.data() + cut);
        EXPECT_FALSE(sprite->LoadSVG(part.data(), cut, 0, 0, 4)) << cut;
    }
}

}  // namespace
