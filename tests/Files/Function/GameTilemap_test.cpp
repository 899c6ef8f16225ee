// Tilemap collision: empty cells (index, animation frame, masks), the cell
// range edges, precise sampling through mirror, flip and rotate, the list,
// the instance place restoring its instance, and crafted tile sets that
// must miss instead of faulting.
#include "GameFixture.h"

#include <cmath>
#include <tuple>

namespace {

// Builds small maps of 16 pixel tiles and asks the Tilemap collision routines whether a point,
// box, ellipse, line or instance meets them. A test makes a tile sprite, a tile set over it and a
// map over that set, writes tile words into cells and passes the map on as a handle. Several tests
// then change the set or map in place and put values back between checks, so that one cause is
// tried at a time. The collected reports tell a reported miss from a quiet one.
class TilemapTest : public GameFixture {};

TEST_F(TilemapTest, EmptyCellsAndTheMapEdges)
{
    const int32_t set = MakeTileSet(MakeTileSprite(false));
    CLayerTilemapElement* map = MakeTilemap(set, 8, 4);
    const RValue h = Handle(map);
    SetCell(map, 0, 0, TILE_SOLID);
    SetCell(map, 7, 3, TILE_SOLID);

    EXPECT_TRUE(Tilemap_PointPlace(5, 5, h, nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(20, 5, h, nullptr));
    // 127.9 / 16 and 63.9 / 16 round down to cell (7, 3), the last column and row. At x 128 or y
    // 64 the cell number equals the map size and is outside.
    EXPECT_TRUE(Tilemap_PointPlace(127.9f, 63.9f, h, nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(128, 63, h, nullptr));  // u = width
    EXPECT_FALSE(Tilemap_PointPlace(127, 64, h, nullptr));
    // Cutting -0.5 / 16 toward zero would give the solid column 0, so a negative position must be
    // refused or rounded down.
    EXPECT_FALSE(Tilemap_PointPlace(-0.5f, 5, h, nullptr));
    EXPECT_FALSE(Tilemap_PointPlace(NAN, 5, h, nullptr));

    // The element and global masks clear the index bits.
    map->mask = 0xFFF80000u;
    EXPECT_FALSE(Tilemap_PointPlace(5, 5, h, nullptr));
    map->mask = 0xFFFFFFFFu;
    // The element mask is all ones again, so this miss comes from the global mask alone. That mask
    // is not part of the map and must be reset before the later hits.
    Tile_SetGlobalMask(0x7FF80000u);
    EXPECT_FALSE(Tilemap_PointPlace(5, 5, h, nullptr));
    Tile_SetGlobalMask(TILE_GLOBAL_MASK_DEFAULT);

    // An animated tile whose current frame shows tile 0 is empty.
    static const uint32_t animated[8] = {0, 0, 1, 0, 2, 2, 3, 3};
    Background_Get(set)->animation = animated;
    Background_Get(set)->framesPerTile = 2;
    // The table is read at tile * framesPerTile + frame: tile 1 reads entry 2, which is 1, at
    // frame 0 and entry 3, which is 0, at frame 1.
    EXPECT_TRUE(Tilemap_PointPlace(5, 5, h, nullptr));
    map->frame = 1;
    EXPECT_FALSE(Tilemap_PointPlace(5, 5, h, nullptr));

    // A rectangle whose right edge lies on a cell's left edge meets it.
    Background_Get(set)->animation = kIdentity;
    Background_Get(set)->framesPerTile = 1;
    map->frame = 0;
    SetCell(map, 2, 1, TILE_SOLID);
    EXPECT_TRUE(Tilemap_CollisionRect(20, 20, 32, 24, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionRect(20, 20, 31.9f, 24, h, nullptr, false));
    EXPECT_TRUE(Tilemap_CollisionRect(40, 40, 32, 24, h, nullptr, true));  // corners in any order
    // Clamping this box into the map would reach the solid cell (0, 0), and clamping the next one
    // the solid cell (7, 3).
    EXPECT_FALSE(Tilemap_CollisionRect(-50, -50, -10, -10, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionRect(200, 200, 300, 300, h, nullptr, false));

    // The ellipse and line, plain: the cell box decides.
    EXPECT_TRUE(Tilemap_CollisionEllipse(30, 14, 40, 20, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionEllipse(17, 17, 31, 31, h, nullptr, false));
    // The line runs right to left and crosses x 48 to 32 at y 20.5 to 24.8, inside cell (2, 1).
    EXPECT_TRUE(Tilemap_CollisionLine(50, 20, 20, 28, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionLine(20, 40, 60, 40, h, nullptr, false));
    EXPECT_TRUE(Reports().empty());
}

// A quad holds the x, y source corners for the cell's top left, top right, bottom right and bottom
// left. Mirror and flip act first, then rotate turns the result clockwise: with rotate alone the
// cell's top left shows the source's bottom left, (16, 16) in the table.
TEST_F(TilemapTest, TheSourceQuadOfEveryBitCombination)
{
    CBackground set;
    set.tileWidth = set.tileHeight = kTile;
    struct Row {
        uint32_t bits;
        float quad[8];
    } rows[] = {
        {0, {16, 0, 32, 0, 32, 16, 16, 16}},
        {TILE_MIRROR, {32, 0, 16, 0, 16, 16, 32, 16}},
        {TILE_FLIP, {16, 16, 32, 16, 32, 0, 16, 0}},
        {TILE_MIRROR | TILE_FLIP, {32, 16, 16, 16, 16, 0, 32, 0}},
        {TILE_ROTATE, {16, 16, 16, 0, 32, 0, 32, 16}},
        {TILE_MIRROR | TILE_ROTATE, {32, 16, 32, 0, 16, 0, 16, 16}},
        {TILE_FLIP | TILE_ROTATE, {16, 0, 16, 16, 32, 16, 32, 0}},
        {TILE_MIRROR | TILE_FLIP | TILE_ROTATE, {32, 0, 32, 16, 16, 16, 16, 0}},
    };
    for (const Row& r : rows) {
        float quad[8];
        int32_t row = -1, column = -1;
        Tilemap_TileSourceQuad(quad, &row, &column, 5, 5 | r.bits, set, 4);
        EXPECT_EQ(row, 1);
        EXPECT_EQ(column, 1);
        // The table is written for row 0, so the odd entries, which are y, gain one tile height
        // for row 1.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(quad[k], r.quad[k] + (k % 2 ? 16.0f : 0.0f)) << "bits " << std::hex << r.bits << " k " << k;
    }
    // Separators move the source rectangle, not its size.
    set.separatorX = 2;
    set.separatorY = 1;
    float quad[8];
    int32_t row, column;
    Tilemap_TileSourceQuad(quad, &row, &column, 5, 5, set, 4);
    // Column 1 starts at 16 + 2 = 18 and row 1 at 16 + 1 = 17. The right edge is 18 + 16 = 34.
    EXPECT_EQ(quad[0], 18.0f);
    EXPECT_EQ(quad[1], 17.0f);
    EXPECT_EQ(quad[4], 34.0f);
}

TEST_F(TilemapTest, PreciseTilesSampleTheirPixelsThroughMirrorFlipAndRotate)
{
    CLayerTilemapElement* map = MakeTilemap(MakeTileSet(MakeTileSprite(true)), 4, 2, 0, 0, 100, 50);
    const RValue h = Handle(map);
    // The left half of cell (0, 0), which starts at the layer offset.
    SetCell(map, 0, 0, TILE_LEFT);
    // The cell covers x 100 to 116 and y 50 to 66, so x 104 is pixel 4, in the filled half, and x
    // 112 is pixel 12. Mirror swaps those answers, flip keeps them, and rotate moves the filled
    // half to the top, so y 53 hits and y 62 misses.
    struct Row {
        uint32_t bits;
        float x, y;
        bool hit;
    } rows[] = {
        {0, 104, 58, true},  {0, 112, 58, false},          {TILE_MIRROR, 104, 58, false},
        {TILE_MIRROR, 112, 58, true}, {TILE_FLIP, 104, 58, true}, {TILE_ROTATE, 108, 53, true},
        {TILE_ROTATE, 108, 62, false},
    };
    for (const Row& r : rows) {
        SetCell(map, 0, 0, TILE_LEFT | r.bits);
        EXPECT_EQ(Tilemap_PointPlace(r.x, r.y, h, nullptr), r.hit) << std::hex << r.bits << " at " << r.x << "," << r.y;
    }
    // The box, ellipse and line tests sample the same pixels; without
    // precision the whole cell counts.
    SetCell(map, 0, 0, TILE_LEFT);
    EXPECT_TRUE(Tilemap_CollisionRect(101, 52, 105, 60, h, nullptr, true));
    EXPECT_FALSE(Tilemap_CollisionRect(110, 52, 114, 60, h, nullptr, true));
    EXPECT_TRUE(Tilemap_CollisionRect(110, 52, 114, 60, h, nullptr, false));
    SetCell(map, 0, 0, TILE_LEFT | TILE_MIRROR);
    EXPECT_FALSE(Tilemap_CollisionRect(101, 52, 105, 60, h, nullptr, true));
    EXPECT_TRUE(Tilemap_CollisionRect(110, 52, 114, 60, h, nullptr, true));
    EXPECT_TRUE(Tilemap_CollisionEllipse(110, 52, 114, 60, h, nullptr, true));
    EXPECT_FALSE(Tilemap_CollisionEllipse(101, 52, 105, 60, h, nullptr, true));
    // Mirrored, the filled half is x 108 to 116: a line ending at 114 enters it, one ending at 106
    // does not.
    EXPECT_TRUE(Tilemap_CollisionLine(90, 58, 114, 58, h, nullptr, true));
    EXPECT_FALSE(Tilemap_CollisionLine(90, 58, 106, 58, h, nullptr, true));
}

// A call that meets four cells still adds one handle, and a miss adds none. Separate calls are not
// merged, so the box and the line leave two entries.
TEST_F(TilemapTest, AHitAddsTheHandleOnce)
{
    CLayerTilemapElement* map = MakeTilemap(MakeTileSet(MakeTileSprite(false)), 4, 4);
    for (int32_t c = 0; c < 4; ++c)
        SetCell(map, c, 0, TILE_SOLID);
    const RValue h = Handle(map);
    CDS_List list;
    EXPECT_TRUE(Tilemap_CollisionRect(0, 0, 64, 8, h, &list, false));
    EXPECT_TRUE(Tilemap_CollisionLine(0, 2, 64, 2, h, &list, false));
    EXPECT_FALSE(Tilemap_PointPlace(5, 40, h, &list));
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.items[0].Kind(), uint32_t(VALUE_REF));
    EXPECT_EQ(list.items[0].v64, h.v64);
}

// The instance is tested as if it stood at the given position, and its own position and box must
// come back bit for bit. 100.3 and 50.7 have no exact float form, so undoing the move by
// arithmetic could leave a rounding difference.
TEST_F(TilemapTest, InstancePlaceRestoresThePositionAndBoxExactly)
{
    CLayerTilemapElement* map = MakeTilemap(MakeTileSet(MakeTileSprite(false)), 4, 4);
    SetCell(map, 1, 1, TILE_SOLID);
    const RValue h = Handle(map);
    CInstance* i = Place(m_a, 100.3f, 50.7f);
    i->ComputeBoundingBox(true);
    float box[4];
    std::memcpy(box, i->i_bbox, sizeof(box));
    const uint32_t flags = i->m_Instflags;

    EXPECT_TRUE(Tilemap_InstancePlace(i, 20, 20, h, nullptr, true));
    EXPECT_FALSE(Tilemap_InstancePlace(i, 0, 0, h, nullptr, true));
    // The box reaches 8 pixels to the right, so at x 8 it ends at 16, where cell (1, 1) begins.
    // Touching does not count here, unlike in Tilemap_CollisionRect.
    EXPECT_FALSE(Tilemap_InstancePlace(i, 8, 20, h, nullptr, true));  // touches the cell's left edge
    EXPECT_TRUE(Tilemap_InstancePlace(i, 9, 20, h, nullptr, true));
    EXPECT_FALSE(Tilemap_InstancePlace(i, 200, 20, h, nullptr, true));
    EXPECT_EQ(std::memcmp(box, i->i_bbox, sizeof(box)), 0);
    EXPECT_EQ(i->i_x, 100.3f);
    EXPECT_EQ(i->i_y, 50.7f);
    EXPECT_EQ(i->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, flags & INSTANCE_FLAG_BBOX_DIRTY);

    // A precise tile set decides by the tile's pixels: the left half only.
    CLayerTilemapElement* precise = MakeTilemap(MakeTileSet(MakeTileSprite(true)), 4, 4);
    SetCell(precise, 1, 1, TILE_LEFT);
    // The filled half is x 16 to 24. A box from x 14 overlaps it; one from x 25 misses the pixels
    // but still lies in the cell.
    EXPECT_TRUE(Tilemap_InstancePlace(i, 14, 20, Handle(precise), nullptr, true));
    EXPECT_FALSE(Tilemap_InstancePlace(i, 25, 20, Handle(precise), nullptr, true));
    EXPECT_TRUE(Tilemap_InstancePlace(i, 25, 20, Handle(precise), nullptr, false));
    EXPECT_EQ(std::memcmp(box, i->i_bbox, sizeof(box)), 0);
    EXPECT_EQ(i->i_x, 100.3f);
}

// Tile set 7 cannot be found, so the five calls return false with one report apiece, in call
// order. The ellipse test reports under the name Tilemap_CollisionRect, which is why that text is
// expected twice.
TEST_F(TilemapTest, AMissingTileSetIsReportedByEachRoutine)
{
    CLayerTilemapElement* map = MakeTilemap(7, 2, 2);
    SetCell(map, 0, 0, TILE_SOLID);
    const RValue h = Handle(map);
    CInstance* i = Place(m_a, 50, 50);
    EXPECT_FALSE(Tilemap_PointPlace(1, 1, h, nullptr));
    EXPECT_FALSE(Tilemap_CollisionRect(0, 0, 4, 4, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionEllipse(0, 0, 4, 4, h, nullptr, false));
    EXPECT_FALSE(Tilemap_CollisionLine(0, 0, 4, 4, h, nullptr, false));
    EXPECT_FALSE(Tilemap_InstancePlace(i, 0, 0, h, nullptr, true));
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "Tilemap_PointPlace() - could not find tileset for this map",
                             "Tilemap_CollisionRect() - could not find tileset for this map",
                             "Tilemap_CollisionRect() - could not find tileset for this map",
                             "Tilemap_CollisionLine() - could not find tileset for this map",
                             "Tilemap_InstancePlace() - could not find tileset for this map",
                         }));
    EXPECT_EQ(i->i_x, 50.0f);
    // A handle naming no tilemap, or another kind of element, misses quietly.
    ClearReports();
    EXPECT_FALSE(Tilemap_PointPlace(1, 1, RValue::Ref(REF_TAG_TILEMAP, 12345), nullptr));
    // The sprite's id belongs to a live element on the same layer, so the handle's tag is not
    // enough: the kind of the element found must be checked too.
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    m_room.AddElementToLayer(map->layer, sprite, false);
    EXPECT_FALSE(Tilemap_PointPlace(1, 1, RValue::Ref(REF_TAG_TILEMAP, sprite->id), nullptr));
    EXPECT_TRUE(Reports().empty());
}

// Tile words and tile sets from outside: each crafted value misses.
TEST_F(TilemapTest, CraftedTileSetsAndWordsMissWithoutFaulting)
{
    const int32_t sprite = MakeTileSprite(true);
    const int32_t set = MakeTileSet(sprite);
    CLayerTilemapElement* map = MakeTilemap(set, 2, 2);
    const RValue h = Handle(map);
    CInstance* i = Place(m_a, 50, 50);
    // Runs six tests and stops at the first hit, so false means that all six ran and missed, while
    // true needs a single hit.
    auto anyHit = [&] {
        return Tilemap_PointPlace(4, 4, h, nullptr) || Tilemap_CollisionRect(0, 0, 31, 31, h, nullptr, true) ||
               Tilemap_CollisionEllipse(0, 0, 31, 31, h, nullptr, true) ||
               Tilemap_CollisionLine(0, 0, 31, 31, h, nullptr, true) ||
               Tilemap_CollisionRect(0, 0, 31, 31, h, nullptr, false) ||
               Tilemap_InstancePlace(i, 4, 4, h, nullptr, true);
    };
    for (int32_t c = 0; c < 4; ++c)
        SetCell(map, c % 2, c / 2, TILE_SOLID);
    ASSERT_TRUE(anyHit());
    CBackground& s = *Background_Get(set);

    for (int32_t c = 0; c < 4; ++c)
        SetCell(map, c % 2, c / 2, 0x7ffff);  // past the tile count
    EXPECT_FALSE(anyHit());
    for (int32_t c = 0; c < 4; ++c)
        SetCell(map, c % 2, c / 2, 4 | TILE_MIRROR | TILE_ROTATE);
    EXPECT_FALSE(anyHit());
    for (int32_t c = 0; c < 4; ++c)
        SetCell(map, c % 2, c / 2, TILE_SOLID);
    // The frame is added into the table index: -1 points before the tile's entry, and 0x7fffffff
    // plus tile index 1 would overflow 32 bits.
    for (int32_t frame : {1, 5, -1, 0x7fffffff}) {
        map->frame = frame;
        EXPECT_FALSE(anyHit()) << frame;
    }
    map->frame = 0;
    // An animation table entry pointing far past the sprite samples no pixel.
    static const uint32_t wild[4] = {0, 0x7ffff, 2, 3};
    s.animation = wild;
    // Checked with the point test alone, since anyHit also holds a box without precision, which
    // does not decide by pixels.
    EXPECT_FALSE(Tilemap_PointPlace(4, 4, h, nullptr));
    s.animation = nullptr;
    EXPECT_FALSE(anyHit());
    s.animation = kIdentity;

    // A separator of -16 gives a column pitch of 16 - 16 = 0, which would divide by zero when
    // columns are counted. A tile 80 wide does not fit the sprite once.
    for (auto [w, hgt, sep] : {std::tuple{0, 16, 0}, std::tuple{16, 0, 0}, std::tuple{-16, 16, 0},
                               std::tuple{16, 16, -16}, std::tuple{80, 16, 0}}) {
        s.tileWidth = w;
        s.tileHeight = hgt;
        s.separatorX = sep;
        EXPECT_FALSE(anyHit()) << w << " " << hgt << " " << sep;  // no tile, or fewer than one column
    }
    s.tileWidth = s.tileHeight = kTile;
    s.separatorX = 0;
    Sprite_Get(sprite)->frameCount = 0;
    EXPECT_FALSE(anyHit());
    Sprite_Get(sprite)->frameCount = 1;
    // A hit after the values are put back shows that the misses came from the crafted values and
    // left nothing behind.
    ASSERT_TRUE(anyHit());
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
