// Tile words, tilemap elements and the layer routines of tilemaps, and
// draw_tile / draw_tilemap.
//
// Tile word: index in bits 0-18 (0 is the empty tile), bits 19-27 kept
// unchanged, mirror 28, flip 29, rotate 30; bit 31 is cleared by the
// default masks. A cell's effective word is cell & tilemap mask & global
// mask. Every routine that touches cells first gives a tilemap still on
// the game file's packed cells a buffer of its own.
#include "Files/Function/Function_Tilemap.h"

#include "Files/Function/Function_LayerInternal.h"

#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support_Common.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// Each tag goes with its own kind of index: a layer element id for a tilemap, a tile set index, or
// a sprite index. SetRef joins the two, and index -1 under a tag stands for "none".
constexpr uint32_t kTilemapTag = 0x100000C;
constexpr uint32_t kTilesetTag = 0x100000D;
constexpr uint32_t kSpriteTag = 0x1000001;
// The two masks share no bit and together cover the whole word. 0x7FFFF holds indexes 0 to 524287,
// so `word & kKeepMask` drops the index and leaves every other bit alone. If one changes, the
// other must change with it.
constexpr uint32_t kIndexMask = 0x7FFFF;
constexpr uint32_t kKeepMask = 0xFFF80000u;
// Bits 28, 29 and 30 as masks, for the setters through SetFlag. The getters pass the same
// positions as plain bit numbers to GetBit, so both forms have to agree.
constexpr uint32_t kMirror = 0x10000000u, kFlip = 0x20000000u, kRotate = 0x40000000u;

// Frees what the result holds before it is overwritten. Several routines call this twice, first
// with -1 as the failure value and again once the real index is known.
void SetRef(RValue& result, uint32_t tag, int32_t index)
{
    result.FreeValue();
    result = RValue::Ref(tag, index);
}

// Reads a word through a signed 32-bit argument and keeps its bit pattern, so -1 becomes
// 0xFFFFFFFF. The setters hand words back as signed numbers, and a word with bit 31 set survives
// that round trip.
uint32_t Word(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }

// The tilemap element of the id argument in the target room; null when
// missing, of another kind or pending removal.
CLayerTilemapElement* Tilemap(RValue* args, int i)
{
    // The whole of kindWord is compared, so an element with any further bit set there does not
    // match. The downcast is valid only after this test.
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, i);
    return e && e->kindWord == uint32_t(LAYER_ELEMENT_TILEMAP) ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

// The same lookup with a warning under the caller's script name. Routines that stay silent, or
// report in their own words, call Tilemap directly.
CLayerTilemapElement* TilemapOrWarn(RValue* args, int i, const char* name)
{
    CLayerTilemapElement* map = Tilemap(args, i);
    if (!map)
        Warning_Report("%s() - couldn't find specified tilemap\n", name);
    return map;
}

// Must succeed before map->cells is indexed, since it may unpack the map as a side effect. The
// sizes and the presence of some cell data are tested first, so an empty map is never unpacked.
// cells is tested again at the end because it may have been null while only packedCells was set.
// After true, indexes 0 to width x height - 1 are usable.
bool HasCells(CLayerTilemapElement* map)
{
    return map->width > 0 && map->height > 0 && (map->cells || map->packedCells) && LayerBuiltin_UnpackTilemap(map) &&
           map->cells;
}

// Reports a wrong argument count. Callers store their failure value in the result first, so on
// false they can simply return.
bool CountOk(int argc, int n, const char* name)
{
    if (argc == n)
        return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The cell under a pixel. The map covers [0, tile width x width) by
// [0, tile height x height) from its origin; the reciprocal can round a
// pixel just inside the right or bottom edge up to the next cell, so the
// cell is clamped to the last column and row (never past the array).
bool CellAt(const CLayerTilemapElement* map, const CBackground* set, float px, float py, int32_t* cx, int32_t* cy)
{
    // The layer is used without a test here, so the caller must have made sure of it, as
    // PixelStart does. The map's own position is an offset from its layer, and both are taken off
    // to get a pixel relative to the map's origin.
    const CLayer* layer = map->layer;
    const float dx = px - (map->x + layer->xOffset);
    const float dy = py - (map->y + layer->yOffset);
    // The product is formed in 64 bits, so a large map of large tiles does not overflow before it
    // becomes a float.
    const float w = float(int64_t(set->tileWidth) * map->width);
    const float h = float(int64_t(set->tileHeight) * map->height);
    // The range test is written as a negation so that a NaN coordinate, which fails every
    // comparison, is turned away too. The tile sizes are divisors below and must be positive.
    if (!(dx >= 0.0f && dx < w && dy >= 0.0f && dy < h) || set->tileWidth <= 0 || set->tileHeight <= 0)
        return false;
    // With tiles 16 wide and a map 4 cells wide, the valid dx runs from 0 up to but not including
    // 64. A dx of 40 gives 2.5 and so column 2, and 63.5 gives 3.97 and so column 3.
    int32_t x = int32_t(std::floor((1.0f / float(set->tileWidth)) * dx));
    int32_t y = int32_t(std::floor((1.0f / float(set->tileHeight)) * dy));
    *cx = x < 0 ? 0 : x >= map->width ? map->width - 1 : x;
    *cy = y < 0 ? 0 : y >= map->height ? map->height - 1 : y;
    return true;
}

// The pixel routines' common start: the element with a layer, its tile
// set and cells; false after the routine's report.
bool PixelStart(RValue* args, const char* name, bool atPixelSet, CLayerTilemapElement** map, const CBackground** set)
{
    *map = Tilemap(args, 0);
    // Callers declare map and set without a value, so they may read them only after this function
    // returns true. CellAt depends on the layer being tested here.
    if (!*map || !(*map)->layer) {
        Warning_Report("%s() - couldn't find specified tilemap\n", name);
        return false;
    }
    *set = Background_Get((*map)->tileSet);
    // atPixelSet changes nothing but the line break at the end of the two reports that follow.
    if (!*set) {
        if (atPixelSet)
            Error_Report("%s() - could not find tileset for this map\n", name);
        else
            Error_Report("%s() - could not find tileset for this map", name);
        return false;
    }
    // This comes last, so a packed map is given its own buffer only once its layer and tile set
    // are known to exist.
    if (!HasCells(*map)) {
        if (atPixelSet)
            Error_Report("%s() - tilemap element corrupted\n", name);
        else
            Error_Report("%s() - tilemap element corrupted", name);
        return false;
    }
    return true;
}

// The tile count test of the setters: the masked index must lie below the
// tile set's count.
bool IndexFits(const CLayerTilemapElement* map, const CBackground* set, uint32_t data)
{
    // Both masks are applied before the comparison, so the test concerns the index that takes
    // effect, not the raw one. With a count of 100 and the index bits unmasked, 0x10000063 has
    // index 99 and passes, while index 100 fails. Both sides are widened to 64 bits, which keeps a
    // signed count from being compared as unsigned. The callers still store the word unmasked.
    return int64_t(data & map->mask & g_TileGlobalMask & kIndexMask) < int64_t(set->tileCount);
}

void SetFlag(RValue& result, int argc, RValue* args, uint32_t bit, const char* name)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 2, name))
        return;
    uint32_t w = Word(args, 0);
    w = Arg_GetFloat(args, 1) > 0.5f ? (w | bit) : (w & ~bit);
    result.AssignReal(double(int32_t(w)));
}

// Reads the bit from the word as given, with neither the tilemap mask nor the global mask applied.
// For 0x30000002, bits 28 and 29 give 1 and bit 30 gives 0.
void GetBit(RValue& result, int argc, RValue* args, int bit, const char* name)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, name))
        return;
    result.AssignReal(double((Word(args, 0) >> bit) & 1u));
}

}  // namespace

// ---- Tile words ----

void F_tile_get_index(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.AssignReal(-1.0);
    // Flags and kept bits are dropped, so 0x10000005 gives 5.
    if (CountOk(argc, 1, "tilemap_tile_get_index"))
        r.AssignReal(double(Word(args, 0) & kIndexMask));
}
void F_tile_get_empty(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.AssignReal(-1.0);
    // Only the index decides, so a word with index 0 is empty even when its mirror, flip or rotate
    // bit is set.
    if (CountOk(argc, 1, "tilemap_tile_get_empty"))
        r.AssignReal((Word(args, 0) & kIndexMask) == 0 ? 1.0 : 0.0);
}
void F_tile_get_mirror(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetBit(r, argc, args, 28, "tilemap_tile_get_mirror");
}
void F_tile_get_flip(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetBit(r, argc, args, 29, "tilemap_tile_get_flip");
}
void F_tile_get_rotate(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetBit(r, argc, args, 30, "tilemap_tile_get_rotate");
}
void F_tile_set_index(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.AssignReal(-1.0);
    if (CountOk(argc, 2, "tile_set_index"))
        r.AssignReal(double(int32_t((Word(args, 0) & kKeepMask) | Word(args, 1))));
}
void F_tile_set_empty(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    r.AssignReal(-1.0);
    // Clears the index alone. 0x10000005 becomes 0x10000000, which reads as empty yet keeps its
    // mirror bit.
    if (CountOk(argc, 1, "tile_set_empty"))
        r.AssignReal(double(int32_t(Word(args, 0) & kKeepMask)));
}
void F_tile_set_mirror(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(r, argc, args, kMirror, "tile_set_mirror");
}
void F_tile_set_flip(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(r, argc, args, kFlip, "tile_set_flip");
}
void F_tile_set_rotate(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetFlag(r, argc, args, kRotate, "tile_set_rotate");
}

// ---- Cells ----

void F_tilemap_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 3, "tilemap_get"))
        return;
    CLayerTilemapElement* map = TilemapOrWarn(args, 0, "tilemap_get");
    if (!map)
        return;
    // This goes before the bounds test and the read, because a map still on packed cells has to be
    // unpacked before cells can be indexed.
    if (!HasCells(map)) {
        Error_Report("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t cx = Arg_GetInt32(args, 1), cy = Arg_GetInt32(args, 2);
    // A cell outside the map is no error: the result stays -1 and nothing is reported.
    if (cx < 0 || cx >= map->width || cy < 0 || cy >= map->height)
        return;
    // Cells lie row by row, so column 3 of row 2 in a map 10 wide is entry 23. The offset is
    // computed in 64 bits. The stored word is returned unmasked and unsigned, so 0xFFFFFFFF reads
    // as 4294967295 and cannot be confused with the failure value -1.
    result.AssignReal(double(map->cells[int64_t(cy) * map->width + cx]));
}

void F_tilemap_set(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result is made a boolean false by hand and turns true only after the cell has been
    // written, so every early return reports failure.
    result.FreeValue();
    result.kind = VALUE_BOOL;
    result.real = 0.0;
    if (argc != 4) {
        Error_Report("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* map = TilemapOrWarn(args, 0, "tilemap_set");
    if (!map)
        return;
    if (!HasCells(map)) {
        Warning_Report("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t data = Word(args, 1);
    const int32_t cx = Arg_GetInt32(args, 2), cy = Arg_GetInt32(args, 3);
    if (cx < 0 || cx >= map->width || cy < 0 || cy >= map->height)
        return;
    // The index is tested only when the tile set can be found. For a map whose tile set is
    // missing, the word is stored without that test.
    if (const CBackground* set = Background_Get(map->tileSet); set && !IndexFits(map, set, data)) {
        Warning_Report("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // The word goes in unmasked. Masks apply when cells are used, so a later mask change also
    // affects cells that are already stored.
    map->cells[int64_t(cy) * map->width + cx] = data;
    result.real = 1.0;
}

void F_tilemap_get_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 3, "tilemap_get_at_pixel"))
        return;
    CLayerTilemapElement* map;
    const CBackground* set;
    // Gives the element, its tile set and usable cells in one step. After that, the only way to
    // keep -1 is a pixel outside the map.
    if (!PixelStart(args, "tilemap_get_at_pixel", false, &map, &set))
        return;
    int32_t cx, cy;
    if (CellAt(map, set, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), &cx, &cy))
        result.AssignReal(double(map->cells[int64_t(cy) * map->width + cx]));
}

void F_tilemap_set_at_pixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    result.kind = VALUE_BOOL;
    result.real = 0.0;
    if (!CountOk(argc, 4, "tilemap_set_at_pixel"))
        return;
    CLayerTilemapElement* map;
    const CBackground* set;
    if (!PixelStart(args, "tilemap_set_at_pixel", true, &map, &set))
        return;
    // The word is argument 1 here, so the pixel moves to arguments 2 and 3. In the pixel getters
    // it sits at 1 and 2.
    const uint32_t data = Word(args, 1);
    int32_t cx, cy;
    // The pixel is tested before the index, so a bad index aimed outside the map returns false
    // without a warning.
    if (!CellAt(map, set, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), &cx, &cy))
        return;
    if (!IndexFits(map, set, data)) {
        Warning_Report("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    map->cells[int64_t(cy) * map->width + cx] = data;
    result.real = 1.0;
}

namespace {

// Shared by the two cell lookups, with row choosing y over x. Both coordinates must lie inside the
// map even when only one is wanted: a pixel above the map gives -1 for its column as well.
void CellOfPixel(RValue& result, int argc, RValue* args, bool row, const char* name)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 3, name))
        return;
    CLayerTilemapElement* map;
    const CBackground* set;
    if (!PixelStart(args, name, false, &map, &set))
        return;
    int32_t cx, cy;
    if (CellAt(map, set, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), &cx, &cy))
        result.AssignReal(row ? cy : cx);
}

}  // namespace

void F_tilemap_get_cell_x_at_pixel(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    CellOfPixel(r, argc, args, false, "tilemap_get_cell_x_at_pixel");
}
void F_tilemap_get_cell_y_at_pixel(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    CellOfPixel(r, argc, args, true, "tilemap_get_cell_y_at_pixel");
}

void F_tilemap_clear(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 2, "tilemap_clear"))
        return;
    CLayerTilemapElement* map = Tilemap(args, 0);
    if (!map)
        return;
    if (!HasCells(map)) {
        Error_Report("tilemap_clear() - tilemap element corrupted");
        return;
    }
    // The word is written to every cell as given, with no test against the tile set's count. The
    // result stays -1 on success too.
    const uint32_t data = Word(args, 1);
    // The count is taken in 64 bits, since the product of two 32-bit sides can exceed 32 bits.
    const int64_t n = int64_t(map->width) * map->height;
    for (int64_t k = 0; k < n; ++k)
        map->cells[k] = data;
}

// ---- Size, position, tile set, masks, frame ----

namespace {

// Raises each side to at least 1, keeps the overlapping block.
void Resize(CLayerTilemapElement* map, int32_t width, int32_t height)
{
    // The unchanged case is settled before the sides are raised, so a 0 by 0 map asked for width 0
    // stays without cells. Asked for width 5, it becomes 5 by 1.
    if (width == map->width && height == map->height)
        return;
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // The copy below reads map->cells, so packed cells must be unpacked first. A map with no cells
    // at all goes on with a null pointer and has nothing to copy.
    LayerBuiltin_UnpackTilemap(map);
    // The new block is obtained before the old one is touched. If that fails, the map keeps its
    // size and its cells.
    auto* cells = static_cast<uint32_t*>(MEM_ALLOC(uint64_t(width) * uint64_t(height) * 4));
    if (!cells)
        return;
    if (map->cells) {
        // Rows are copied one at a time because the row length differs between the blocks. Going
        // from 4 by 3 to 6 by 2 copies two rows of 4 words, and the second row moves from entry 4
        // to entry 6.
        const int32_t w = std::min(width, map->width > 0 ? map->width : 0);
        const int32_t h = std::min(height, map->height > 0 ? map->height : 0);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(cells + int64_t(y) * width, map->cells + int64_t(y) * map->width, size_t(w) * 4);
        // Cells that still point into the loaded game file are part of that file's memory and must
        // not go to MEM_FREE.
        if (!WAD_ContainsPointer(map->cells))
            MEM_FREE(map->cells);
    }
    // The pointer and both sides change together, because every cell index is worked out from
    // width and bounded by both sides.
    map->cells = cells;
    map->width = width;
    map->height = height;
}

// Common body of the plain getters: -1 without a report when the tilemap is missing, otherwise
// what read returns. It does not unpack, so read should use only fields that hold without cells,
// such as size and position.
template <typename Read>
void Get(RValue& result, int argc, RValue* args, const char* name, Read read)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, name))
        return;
    if (CLayerTilemapElement* map = Tilemap(args, 0))
        result.AssignReal(read(map));
}

// Common body of the plain setters. The result is -1 whether or not the write took place, so a
// script cannot tell from it that the tilemap was missing. The new value is argument 1.
template <typename Write>
void Set(RValue& result, int argc, RValue* args, const char* name, Write write)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 2, name))
        return;
    if (CLayerTilemapElement* map = Tilemap(args, 0))
        write(map, args);
}

void TileSize(RValue& result, int argc, RValue* args, bool height, const char* name)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, name))
        return;
    const CLayerTilemapElement* map = Tilemap(args, 0);
    if (!map)
        return;
    // The tile size belongs to the tile set, so it follows a change made by tilemap_tileset and
    // cannot be read while the map's set is missing.
    const CBackground* set = Background_Get(map->tileSet);
    if (!set) {
        Error_Report("%s() - could not find tileset for this map", name);
        return;
    }
    result.AssignReal(height ? set->tileHeight : set->tileWidth);
}

}  // namespace

void F_tilemap_get_width(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Get(r, argc, args, "tilemap_get_width", [](CLayerTilemapElement* m) { return double(m->width); });
}
void F_tilemap_get_height(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Get(r, argc, args, "tilemap_get_height", [](CLayerTilemapElement* m) { return double(m->height); });
}
// The other side is passed on unchanged, though Resize raises it to 1 if it was 0. Narrowing drops
// the columns past the new width, and widening again does not bring them back.
void F_tilemap_set_width(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Set(r, argc, args, "tilemap_set_width",
        [](CLayerTilemapElement* m, RValue* a) { Resize(m, Arg_GetInt32(a, 1), m->height); });
}
void F_tilemap_set_height(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Set(r, argc, args, "tilemap_set_height",
        [](CLayerTilemapElement* m, RValue* a) { Resize(m, m->width, Arg_GetInt32(a, 1)); });
}
void F_tilemap_get_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Get(r, argc, args, "tilemap_get_x", [](CLayerTilemapElement* m) { return double(m->x); });
}
void F_tilemap_get_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Get(r, argc, args, "tilemap_get_y", [](CLayerTilemapElement* m) { return double(m->y); });
}
// The value is relative to the layer, whose offset CellAt adds when it looks for a pixel's cell.
void F_tilemap_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Set(r, argc, args, "tilemap_x", [](CLayerTilemapElement* m, RValue* a) { m->x = Arg_GetFloat(a, 1); });
}
void F_tilemap_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Set(r, argc, args, "tilemap_y", [](CLayerTilemapElement* m, RValue* a) { m->y = Arg_GetFloat(a, 1); });
}
void F_tilemap_get_tileset(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, "tilemap_get_tileset"))
        return;
    const CLayerTilemapElement* map = Tilemap(args, 0);
    // A missing tilemap gives a tile set reference with index -1, while a wrong argument count
    // leaves the plain number -1.
    SetRef(result, kTilesetTag, map ? map->tileSet : -1);
}
// The index is stored without checking that such a tile set exists, and the cells are not tested
// against the new set's count. Routines that need the set look it up on each call and deal with a
// missing one there.
void F_tilemap_tileset(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Set(r, argc, args, "tilemap_tileset",
        [](CLayerTilemapElement* m, RValue* a) { m->tileSet = Arg_GetInt32(a, 1); });
}
void F_tilemap_get_tile_width(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    TileSize(r, argc, args, false, "tilemap_get_tile_width");
}
void F_tilemap_get_tile_height(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    TileSize(r, argc, args, true, "tilemap_get_tile_height");
}
void F_tilemap_get_mask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, "tilemap_get_mask"))
        return;
    // The mask is returned unsigned, so one with bit 31 set reads as a positive number.
    if (const CLayerTilemapElement* map = TilemapOrWarn(args, 0, "tilemap_get_mask"))
        result.AssignReal(double(map->mask));
}
void F_tilemap_set_mask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 2, "tilemap_set_mask"))
        return;
    // Only the mask changes and the stored cells keep all their bits, so restoring the old mask
    // brings back what it hid. IndexFits uses the new mask from the next call on.
    if (CLayerTilemapElement* map = TilemapOrWarn(args, 0, "tilemap_set_mask"))
        map->mask = Arg_GetUInt32(args, 1);
}
void F_tilemap_get_frame(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 1, "tilemap_get_frame"))
        return;
    if (const CLayerTilemapElement* map = TilemapOrWarn(args, 0, "tilemap_get_frame"))
        result.AssignReal(map->frame);
}
void F_tilemap_set_global_mask(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    // One mask serves all tilemaps. It enters the index test of the cell setters and the word that
    // draw_tile draws.
    if (CountOk(argc, 1, "tilemap_set_global_mask"))
        Tile_SetGlobalMask(Arg_GetUInt32(args, 0));
}
void F_tilemap_get_global_mask(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(double(g_TileGlobalMask));
}

// ---- Drawing ----

void F_draw_tilemap(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 3, "draw_tilemap"))
        return;
    CLayerTilemapElement* map = TilemapOrWarn(args, 0, "draw_tilemap");
    if (!map)
        return;
    if (!HasCells(map)) {
        Error_Report("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // A forced layer depth takes precedence. Otherwise the current graphics depth is used, where
    // draw_tile takes the depth of the calling instance.
    const float depth = g_LayerForceDrawDepth ? g_LayerForcedDepth : Common_ClampCoord(GR_GetDepth());
    Draw_Tilemap(GR_GetCullRect(), nullptr, map, Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), depth);
}

void F_draw_tile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!CountOk(argc, 5, "draw_tile"))
        return;
    const int32_t index = Arg_GetInt32(args, 0);
    const CBackground* set = Background_Get(index);
    if (!set) {
        Warning_Report("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = Word(args, 1);
    // The index is tested before the global mask is applied, unlike in IndexFits. No tilemap is
    // involved, so no tilemap mask takes part.
    if (int64_t(data & kIndexMask) >= int64_t(set->tileCount)) {
        Warning_Report("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const float depth = g_LayerForceDrawDepth ? g_LayerForcedDepth
                                              : Common_ClampCoord(Instance_DepthOrCurrent(reinterpret_cast<ZRObjectBase*>(self)));
    // No tilemap supplies a mask here, so the global mask is applied to the word before it is
    // passed on.
    Draw_Tile(index, data & g_TileGlobalMask, Arg_GetInt32(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
              depth);
}

// ---- Tilemaps of layers ----

void F_layer_tilemap_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A script receives a tilemap reference on every path, with index -1 when nothing was created.
    SetRef(result, kTilemapTag, -1);
    if (!CountOk(argc, 6, "layer_tilemap_create"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Error_Report("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // The element is taken from the pool only once the layer is known, so a failed lookup has
    // nothing to give back.
    CLayerTilemapElement* map = TilemapElementPool().Take();
    if (!map)
        return;
    map->tileSet = Arg_GetInt32(args, 3);
    map->x = Arg_GetFloat(args, 1);
    map->y = Arg_GetFloat(args, 2);
    // A negative side makes a tilemap without cells.
    const int32_t w = Arg_GetInt32(args, 4), h = Arg_GetInt32(args, 5);
    map->width = w > 0 ? w : 0;
    map->height = h > 0 ? h : 0;
    // Both sides must be positive for a buffer to exist. With 5 by 0 the map keeps its width but
    // has no cells, and HasCells refuses it until a resize raises the height.
    if (map->width > 0 && map->height > 0)
        map->cells = static_cast<uint32_t*>(MEM_ALLOC(uint64_t(map->width) * uint64_t(map->height) * 4));
    // The element is filled in before it joins the layer. Adding it yields the id that scripts use
    // from then on.
    SetRef(result, kTilemapTag, LayerBuiltin_AddElement(room, layer, map));
}

void F_layer_tilemap_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (CountOk(argc, 1, "layer_tilemap_destroy"))
        LayerBuiltin_DestroyElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0));
}

void F_layer_tilemap_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!CountOk(argc, 2, "layer_tilemap_exists"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    // Only this layer's own list is searched, so a tilemap on another layer counts as absent. The
    // first element with the id settles the answer, and one of another kind gives 0.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->id == id) {
            result.AssignReal(e->kindWord == uint32_t(LAYER_ELEMENT_TILEMAP) ? 1.0 : 0.0);
            return;
        }
}

void F_layer_tilemap_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRef(result, kTilemapTag, -1);
    if (!CountOk(argc, 1, "layer_tilemap_get_id"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    CLayerElement* found = nullptr;
    // Records that an element bearing the layer's name was met, whatever its kind. It ends the
    // first search even when that element is no tilemap.
    bool named = false;
    // The first element named like the layer, ignoring case, is preferred if it is a tilemap.
    // Otherwise the last tilemap in the list is taken. On a layer "Ground" holding a sprite
    // "ground" and then tilemaps "A" and "B", the sprite ends the first search and the second one
    // returns "B".
    if (layer->name)
        for (CLayerElement* e = layer->elements.first; e && !named; e = e->next)
            if (e->name && strcasecmp(e->name, layer->name) == 0) {
                named = true;
                if (e->kindWord == uint32_t(LAYER_ELEMENT_TILEMAP))
                    found = e;
            }
    if (!found)
        for (CLayerElement* e = layer->elements.last; e && !found; e = e->prev)
            if (e->kindWord == uint32_t(LAYER_ELEMENT_TILEMAP))
                found = e;
    if (!found)
        return;
    // The outcome is not tested: the id is returned even for a tilemap without cells.
    LayerBuiltin_UnpackTilemap(static_cast<CLayerTilemapElement*>(found));
    SetRef(result, kTilemapTag, found->id);
}

void F_layer_tilemap_get_colmask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetRef(result, kSpriteTag, -1);
    CLayerTilemapElement* map = Tilemap(args, 0);
    if (!map || !map->layer || !HasCells(map))
        return;
    // A mask sprite set on the map itself comes first, and a negative index means none was set.
    // The sprite of the tile set then serves as the mask.
    if (map->maskSprite >= 0) {
        SetRef(result, kSpriteTag, map->maskSprite);
        return;
    }
    if (const CBackground* set = Background_Get(map->tileSet))
        SetRef(result, kSpriteTag, set->sprite);
}

void F_layer_tilemap_set_colmask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.AssignReal(-1.0);
    CLayerTilemapElement* map = Tilemap(args, 0);
    if (!map || !map->layer || !HasCells(map))
        return;
    const int32_t index = Arg_GetRef(args, 1, kSpriteTag, Sprite_GetCount(), nullptr, false, false);
    const CSprite* sprite = Sprite_Get(index);
    const CBackground* set = Background_Get(map->tileSet);
    // The tile set's sprite is the measure for the new mask, so without a tile set or its sprite
    // nothing can be set.
    const CSprite* base = set ? Sprite_Get(set->sprite) : nullptr;
    if (!sprite || !base)
        return;
    // The mask stands in for the tile set's sprite, so both must have the same width and height. A
    // mismatch leaves the old mask in place.
    if (sprite->width != base->width || sprite->height != base->height) {
        Error_Report("layer_tilemap_set_colmask size mismatch, expecting %d by %d and received %d by %d\n",
                     base->width, base->height, sprite->width, sprite->height);
        return;
    }
    map->maskSprite = index;
    // Success is 0 here and failure is -1, unlike the setters above that return -1 in both cases.
    result.AssignReal(0.0);
}
