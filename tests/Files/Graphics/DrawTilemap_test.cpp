// Tilemaps and single tiles on the recording device: the fast path (quads
// written into the batch) against the slow path (tile parts drawn through
// the tile set), the cell bits, the frame table, culling and the batch
// reservations; and backgrounds without a sprite.
#include "DeviceFixture.h"

#include <algorithm>
#include <vector>

#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

struct Box {
    float left, top, right, bottom;
};

// 4 x 2 tiles of 16 x 16 on a 64 x 32 page; frame table entry t shows
// tile t, except entry 3, which shows nothing.
struct Tilemaps : NullDevice {
    int32_t page = -1;
    TexturePageEntry entry{};
    uint32_t frames[8] = {0, 1, 2, 0, 4, 5, 6, 7};
    int32_t fastSet = -1, slowSet = -1;
    CLayer layer;
    CLayerTilemapElement map;
    std::vector<uint32_t> cells;

    void SetUp() override
    {
        NullDevice::SetUp();
        Texture_FreeAll();
        std::vector<uint32_t> pixels(64 * 32, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(64, 32, pixels.data(), 64 * 32 * 4, 6, 0);
        ASSERT_GE(page, 0);
        CBackground set;
        set.width = 64;
        set.height = 32;
        set.tileWidth = set.tileHeight = 16;
        set.columns = 4;
        set.tileCount = 8;
        set.framesPerTile = 1;
        set.animation = frames;
        set.texturePage = page;
        fastSet = Background_Add(set);
        // A cropped page entry without offsets takes the slow path.
        entry = {0, 0, 64, 32, 0, 0, 63, 32, 64, 32, int16_t(page)};
        set.texturePage = -1;
        set.pageEntry = &entry;
        slowSet = Background_Add(set);
        Sprite_SetCull(true);
    }
    void TearDown() override
    {
        map.cells = nullptr;
        Background_FreeTable();
        Texture_FreeAll();
        Sprite_ResetState();
        NullDevice::TearDown();
    }
    void Map(int32_t set, int32_t width, int32_t height, uint32_t fill)
    {
        cells.assign(size_t(width) * height, fill);
        map.tileSet = set;
        map.width = width;
        map.height = height;
        map.cells = cells.data();
    }
    // The vertices submitted by the call.
    template <typename F>
    static int32_t Submitted(F draw)
    {
        VertexBuilder_Flush();
        const int32_t before = GR_GetDeviceCounters().verticesThisFrame;
        draw();
        VertexBuilder_Flush();
        return GR_GetDeviceCounters().verticesThisFrame - before;
    }
    // The bounds of the last reservation's first quad.
    static Box LastQuad()
    {
        int32_t count = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (int32_t i = 0; i < std::min(count, 6) && v; ++i) {
            b.left = std::min(b.left, v[i].x);
            b.top = std::min(b.top, v[i].y);
            b.right = std::max(b.right, v[i].x);
            b.bottom = std::max(b.bottom, v[i].y);
        }
        return b;
    }
};

TEST_F(Tilemaps, FastAndSlowPathsPlaceATileAtTheSamePlace)
{
    layer.xOffset = 10;
    layer.yOffset = 20;
    map.x = 3;
    map.y = 4;
    const GRCullRect all{-1000, -1000, 1000, 1000};
    for (int32_t set : {fastSet, slowSet}) {
        SCOPED_TRACE(set);
        Map(set, 2, 2, 0);
        cells[3] = 2;  // column 1, row 1
        VertexBuilder_Flush();
        Draw_Tilemap(all, &layer, &map, 0, 0, 0);
        const Box b = LastQuad();
        EXPECT_FLOAT_EQ(b.left, 10 + 3 + 16);  // the offset once
        EXPECT_FLOAT_EQ(b.top, 20 + 4 + 16);
        EXPECT_FLOAT_EQ(b.right, 10 + 3 + 32);
        EXPECT_FLOAT_EQ(b.bottom, 20 + 4 + 32);
    }
    // Without a layer the position given is the origin.
    Map(fastSet, 1, 1, 1);
    Draw_Tilemap(all, nullptr, &map, 100, 50, 7);
    const Box b = LastQuad();
    EXPECT_FLOAT_EQ(b.left, 100);
    EXPECT_FLOAT_EQ(b.top, 50);
}

TEST_F(Tilemaps, CellBitsAndTheFrameTable)
{
    const GRCullRect all{-1000, -1000, 1000, 1000};
    struct Case {
        uint32_t word;
        int32_t vertices;
        float u0, v0;  // the first vertex (top-left corner)
    };
    // Tile 1 spans u 0.25..0.5, v 0..0.5 on the 64 x 32 page.
    const Case cases[] = {
        {1, 6, 0.25f, 0.0f},
        {1u | (1u << 28), 6, 0.5f, 0.0f},               // mirror swaps u
        {1u | (1u << 29), 6, 0.25f, 0.5f},              // flip swaps v
        {1u | (1u << 30), 6, 0.25f, 0.5f},              // rotate: top-left shows (uA, vB)
        {1u | (1u << 28) | (1u << 30), 6, 0.5f, 0.5f},  // mirror first, then rotate
        {3, 0, 0, 0},                                   // entry 0: nothing
        {0, 0, 0, 0},                                   // empty cell
        {9, 0, 0, 0},                                   // past the tile set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Map(fastSet, 1, 1, c.word);
        int32_t count = 0;
        EXPECT_EQ(Submitted([&] {
                      Draw_Tilemap(all, &layer, &map, 0, 0, 0);
                      const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
                      if (c.vertices && v) {
                          EXPECT_FLOAT_EQ(v[0].u, c.u0);
                          EXPECT_FLOAT_EQ(v[0].v, c.v0);
                      }
                  }),
                  c.vertices);
    }
}

TEST_F(Tilemaps, CullingKeepsTheCellsOverTheViewPlusOneAtTheFarEdges)
{
    Map(fastSet, 64, 64, 1);
    const GRCullRect view{0, 0, 64, 48};
    // Columns 0..4 (64 + 16 over 16) and rows 0..3 (48 + 16 over 16).
    EXPECT_EQ(Submitted([&] { Draw_Tilemap(view, &layer, &map, 0, 0, 0); }), 5 * 4 * 6);
    const GRCullRect inside{100, 100, 132, 132};
    EXPECT_EQ(Submitted([&] { Draw_Tilemap(inside, &layer, &map, 0, 0, 0); }), 3 * 3 * 6);
    Sprite_SetCull(false);
    EXPECT_EQ(Submitted([&] { Draw_Tilemap(view, &layer, &map, 0, 0, 0); }), 64 * 64 * 6);
}

TEST_F(Tilemaps, SingleTilesAndMissingTileSets)
{
    EXPECT_EQ(Submitted([&] { Draw_Tile(fastSet, 2, 0, 5, 6, 0); }), 6);
    EXPECT_FLOAT_EQ(LastQuad().left, 5);
    EXPECT_EQ(Submitted([&] { Draw_Tile(fastSet, 3, 0, 5, 6, 0); }), 0);
    EXPECT_EQ(Submitted([&] { Draw_Tile(12345, 2, 0, 5, 6, 0); }), 0);
    Map(12345, 2, 2, 1);
    EXPECT_EQ(Submitted([&] { Draw_Tilemap({0, 0, 64, 64}, &layer, &map, 0, 0, 0); }), 0);
}

}  // namespace
