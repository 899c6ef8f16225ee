// Tile words, tilemap cells by index and by pixel, masks, resizing, the
// layer routines of tilemaps and draw_tile through the function table.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "GameFixture.h"

#include <cmath>

namespace {

// Kept at file level because the sink set in SetUp captures nothing. Text piles up over a whole
// test, so a search also finds earlier messages unless the string is cleared in between.
std::string s_console;

class TilemapBuiltins : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (Code_FunctionFindBuiltin("tilemap_get") < 0)
            Layer_RegisterBuiltins();
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Tile_SetGlobalMask(TILE_GLOBAL_MASK_DEFAULT);
    }
    // Element removals, console sink and global tile mask are shared by the whole process, so they
    // are reset here for the next test. The fixture's own teardown comes last.
    void TearDown() override
    {
        Room_ElementRemovals().Clear();
        Console_SetSink(nullptr);
        Tile_SetGlobalMask(TILE_GLOBAL_MASK_DEFAULT);
        GameFixture::TearDown();
    }
    // The arguments are taken by value, and the pointers lead into that copy. The vector must
    // therefore not change size between filling the pointers and the call.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    // The count is the bound for tile indices: a set of 300 tiles accepts 0 to 299. Returns the
    // index of the new set.
    int32_t TileSet(int32_t tileWidth, int32_t tileHeight, int32_t count)
    {
        CBackground set;
        set.tileWidth = tileWidth;
        set.tileHeight = tileHeight;
        set.tileCount = count;
        set.framesPerTile = 1;
        return Background_Add(set);
    }
};

TEST_F(TilemapBuiltins, TileWords)
{
    // Index 5 with bits 28, 29 and 30 set on top.
    const double flags = double(0x70000005u);
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    // Setting index 9 on 0x70000005 keeps the upper bits and gives 0x70000009. Index 0x80001 is
    // stored whole but read back as 1, because reading drops bit 19. Rotation switches on only
    // above 0.5: 0.5 leaves 0, 0.51 sets bit 30. The last row starts from a negative number and
    // must come back signed, with bit 28 added.
    const Case cases[] = {
        {"tile_set_index", {flags, 9}, double(0x70000009u)},
        {"tile_set_index", {0, double(0x80001)}, double(0x80001)},  // the index is not masked
        {"tile_get_index", {double(0x80001)}, 1},
        {"tile_set_rotate", {0, 0.5}, 0},
        {"tile_set_rotate", {0, 0.51}, double(0x40000000u)},
        {"tile_get_empty", {double(0x10000000u)}, 1},  // only flags: empty
        {"tile_get_empty", {3}, 0},
        {"tile_get_mirror", {flags}, 1},
        {"tile_get_flip", {double(0x10000000u)}, 0},
        {"tile_set_empty", {flags}, double(0x70000000u)},
        {"tile_set_mirror", {double(int32_t(0x80000000u)), 1}, double(int32_t(0x90000000u))},  // negative
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(Num(a));
        EXPECT_EQ(Real(c.name, args), c.expected) << c.name << " " << c.args[0];
    }
    ClearReports();
    // The report names the routine tilemap_tile_get_index, not the name it was called by.
    Call("tile_get_index", {});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "tilemap_tile_get_index() - wrong number of arguments");
}

TEST_F(TilemapBuiltins, CellsByIndexAndMasks)
{
    CLayerTilemapElement* map = MakeTilemap(TileSet(16, 16, 300), 4, 3);
    const RValue h = Handle(map);
    // Looks only at the kind of the result, which is a bool; whether the word was stored is
    // checked once the mask has been widened.
    EXPECT_EQ(Call("tilemap_set", {h, Num(double(0x80000007u)), Num(1), Num(2)}).Kind(), uint32_t(VALUE_BOOL));
    // Bit 31 is stored unmasked and read back unsigned.
    Call("tilemap_set_mask", {h, Num(double(0xFFFFFFFFu))});
    EXPECT_EQ(Call("tilemap_set", {h, Num(double(int32_t(0x80000007u))), Num(1), Num(2)}).real, 1.0);
    // The word was passed as a negative number. Read back unsigned it is 2147483655, so a result
    // of at least 2147483648 shows that bit 31 was kept.
    EXPECT_GE(Real("tilemap_get", {h, Num(1), Num(2)}), 2147483648.0);
    // Four columns run from 0 to 3, so column 4 is the first one outside and gives -1.
    EXPECT_EQ(Real("tilemap_get", {h, Num(4), Num(0)}), -1.0);

    struct Case {
        uint32_t mask;
        uint32_t word;
        bool stored;
    };
    // The mask takes part in the range check but not in what is stored. With mask 0xFF, the word
    // 0x1FF is checked as 255, below 300, yet 511 is stored. Mask 0 turns every word into index 0,
    // which passes. With the wide mask the word counts as it is, so 299 is the last one accepted
    // and 300 is refused.
    for (Case c : {Case{0xFF, 0x1FF, true}, Case{0, 0x7FFFF, true}, Case{0x7FFFFFFF, 300, false},
                   Case{0x7FFFFFFF, 299, true}}) {
        Call("tilemap_set_mask", {h, Num(c.mask)});
        EXPECT_EQ(Real("tilemap_get_mask", {h}), double(c.mask));
        EXPECT_EQ(Call("tilemap_set", {h, Num(c.word), Num(0), Num(0)}).real, c.stored ? 1.0 : 0.0) << c.word;
        if (c.stored) {
            EXPECT_EQ(Real("tilemap_get", {h, Num(0), Num(0)}), double(c.word));
        }
    }
    EXPECT_NE(s_console.find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);

    // Column 3, row 2 is the last cell of the 4 by 3 map, so the clear has to reach the end.
    Call("tilemap_clear", {h, Num(5)});
    EXPECT_EQ(Real("tilemap_get", {h, Num(3), Num(2)}), 5.0);
    // Resizing keeps the overlap; 0 becomes 1; the same size changes nothing.
    Call("tilemap_set_width", {h, Num(0)});
    EXPECT_EQ(Real("tilemap_get_width", {h}), 1.0);
    EXPECT_EQ(Real("tilemap_get", {h, Num(0), Num(2)}), 5.0);
    // Growing from 3 to 5 rows fills the new ones with 0, as row 4 shows, while the old rows had
    // been cleared to 5.
    Call("tilemap_set_height", {h, Num(5)});
    EXPECT_EQ(Real("tilemap_get", {h, Num(0), Num(4)}), 0.0);
    EXPECT_EQ(Real("tilemap_get_height", {h}), 5.0);

    Call("tilemap_set_global_mask", {Num(0xFF)});
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), 255.0);
}

TEST_F(TilemapBuiltins, PixelsToCells)
{
    // The 10 and the 6 add up to a left edge at 16. With 16-pixel tiles the map covers x from 16
    // up to 80 and y from 0 up to 32, the far edges excluded.
    CLayerTilemapElement* map = MakeTilemap(TileSet(16, 16, 4), 4, 2, 10, 0, 6, 0);
    const RValue h = Handle(map);
    struct Case {
        float x, y;
        double column, row;
    };
    // A cell owns its left and top edge: 31.999 is still column 0, and 32 is column 1. A point
    // outside on one axis gives -1 for both: at (20, 32) the x would fit column 0, but y is
    // already past the last row.
    for (Case c : {Case{16, 0, 0, 0}, Case{31.999f, 5, 0, 0}, Case{32, 16, 1, 1}, Case{15.9f, 0, -1, -1},
                   Case{20, 32, -1, -1}, Case{79.9f, 31.9f, 3, 1}}) {
        EXPECT_EQ(Real("tilemap_get_cell_x_at_pixel", {h, Num(c.x), Num(c.y)}), c.column) << c.x << "," << c.y;
        EXPECT_EQ(Real("tilemap_get_cell_y_at_pixel", {h, Num(c.x), Num(c.y)}), c.row) << c.x << "," << c.y;
    }
    // Pixel (40, 20) lies 24 past the left edge, so 24 / 16 gives column 1, and 20 / 16 gives row
    // 1. Tile 3 is the last of the four; tile 4 is refused below.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {h, Num(3), Num(40), Num(20)}).real, 1.0);
    EXPECT_EQ(Real("tilemap_get", {h, Num(1), Num(1)}), 3.0);
    EXPECT_EQ(Real("tilemap_get_at_pixel", {h, Num(40), Num(20)}), 3.0);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {h, Num(4), Num(40), Num(20)}).real, 0.0);
    EXPECT_NE(s_console.find("tilemap_set_at_pixel() - tile index outside tile set count\n"), std::string::npos);

    // Tiles 3 pixels wide: the reciprocal rounds pixels just inside the far
    // edges up; they stay in the last column and row (run under ASan).
    CLayerTilemapElement* narrow = MakeTilemap(TileSet(3, 3, 4), 7, 5);
    const RValue n = Handle(narrow);
    // Seven columns of 3 pixels end at 21 and five rows at 15. Each pass steps to the next smaller
    // float, so x takes the 64 values nearest below 21, and bottom stays the same distance below
    // 15.
    for (float edge = 21.0f, k = 0; k < 64; ++k) {
        edge = std::nextafter(edge, 0.0f);
        const float bottom = 15.0f - (21.0f - edge);
        // An x rounded up to 21 would give column 7, one past the last, so the column may be at
        // most 6 and the row at most 4.
        EXPECT_LE(Real("tilemap_get_cell_x_at_pixel", {n, Num(edge), Num(1)}), 6.0);
        EXPECT_LE(Real("tilemap_get_cell_y_at_pixel", {n, Num(1), Num(bottom)}), 4.0);
        EXPECT_EQ(Call("tilemap_set_at_pixel", {n, Num(1), Num(edge), Num(bottom)}).real, 1.0);
        // The value does not matter here; the call is made so that a read outside the cells would
        // be caught.
        Real("tilemap_get_at_pixel", {n, Num(edge), Num(bottom)});
    }
    // A missing tile set is an error.
    Call("tilemap_tileset", {n, Num(77)});
    ClearReports();
    Real("tilemap_get_tile_width", {n});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "tilemap_get_tile_width() - could not find tileset for this map");
}

TEST_F(TilemapBuiltins, LayerTilemapsMadeFoundAndDestroyed)
{
    const int32_t set = TileSet(16, 16, 4);
    CLayer* layer = m_room.CreateLayer(10, "ground");
    // A width of 0 with a height of 3 still gives a valid reference, but the map ends up with no
    // cells and calls itself 0 by 0.
    const RValue empty = Call("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(set), Num(0), Num(3)});
    ASSERT_EQ(empty.Kind(), uint32_t(VALUE_REF));
    Call("tilemap_set", {empty, Num(1), Num(0), Num(0)});
    EXPECT_NE(s_console.find("tilemap_set() - tilemap is 0 by 0, not setting anything\n"), std::string::npos);
    ClearReports();
    // On a map without cells, writing leaves only a console message, while reading raises an error
    // report.
    Call("tilemap_get", {empty, Num(0), Num(0)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "tilemap_get() - tilemap element corrupted");

    const RValue made = Call("layer_tilemap_create", {Num(layer->id), Num(4), Num(8), Num(set), Num(2), Num(2)});
    EXPECT_EQ(Real("layer_tilemap_exists", {Num(layer->id), made}), 1.0);
    // Without an element of the layer's name: the last tilemap of the list.
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_id", {Num(layer->id)}).v64 & 0xFFFFFFFF), layer->elements.last->id);
    layer->elements.first->name = "GROUND";  // the element named like its layer wins
    // The low 32 bits of the reference hold the element id. "GROUND" matches the layer named
    // "ground", so letter case does not count.
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_id", {Num(layer->id)}).v64 & 0xFFFFFFFF), layer->elements.first->id);
    // The name pointed at a string literal that the element does not own, so it is taken off
    // before anything is destroyed.
    layer->elements.first->name = nullptr;
    EXPECT_EQ(Real("tilemap_get_x", {made}), 4.0);
    EXPECT_EQ(Real("tilemap_get_frame", {made}), 0.0);
    // A new tilemap starts with a mask of all bits but bit 31.
    EXPECT_EQ(Real("tilemap_get_mask", {made}), double(0x7FFFFFFF));

    // Destroyed in the running room: gone at once, removed later.
    Call("layer_tilemap_destroy", {made});
    // The handle finds nothing from now on, but the element itself is still in the layer's list,
    // so the count below remains 2.
    EXPECT_EQ(Real("tilemap_get_width", {made}), -1.0);
    EXPECT_EQ(Real("layer_tilemap_exists", {Num(layer->id), made}), 0.0);
    EXPECT_EQ(layer->elements.count, 2);
}

TEST_F(TilemapBuiltins, CollisionMaskSprites)
{
    const int32_t tiles = MakeTileSprite(true);
    CLayerTilemapElement* map = MakeTilemap(MakeTileSet(tiles), 2, 2);
    const RValue h = Handle(map);
    // With no collision mask set, the sprite of the tile set is returned.
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_colmask", {h}).v64 & 0xFFFFFFFF), tiles);
    const int32_t small = Sprite_AddEmpty("small");
    // Only the width is given; the height stays as Sprite_AddEmpty left it, which the message
    // shows as 1.
    Sprite_Get(small)->width = 8;
    ClearReports();
    EXPECT_EQ(Real("layer_tilemap_set_colmask", {h, RValue::Ref(0x1000001, small)}), -1.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "layer_tilemap_set_colmask size mismatch, expecting 64 by 16 and received 8 by 1\n");
    const int32_t same = Sprite_AddEmpty("same");
    Sprite_Get(same)->width = 64;
    Sprite_Get(same)->height = 16;
    // Success is 0 and a size mismatch is -1, so the result must not be read as a bool.
    EXPECT_EQ(Real("layer_tilemap_set_colmask", {h, RValue::Ref(0x1000001, same)}), 0.0);
    EXPECT_EQ(int32_t(Call("layer_tilemap_get_colmask", {h}).v64 & 0xFFFFFFFF), same);
}

TEST_F(TilemapBuiltins, DrawTileChecksTheTileSet)
{
    CBackground plain;  // a version-1 record: no tiles
    plain.width = plain.height = 32;
    // The set exists but has no tiles, so even index 0 is out of range.
    const int32_t set = Background_Add(plain);
    Call("draw_tile", {Num(set), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_NE(s_console.find("draw_tile() - tile index outside tile set count\n"), std::string::npos);
    // Cleared so that the next search sees only what the second call writes, where set 99 does not
    // exist at all.
    s_console.clear();
    Call("draw_tile", {Num(99), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_NE(s_console.find("draw_tile() - couldn't find specified tilemap\n"), std::string::npos);
}

}  // namespace
