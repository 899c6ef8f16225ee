// Tile sets (the BGND chunk's backgrounds) as the tilemap code reads them,
// and the global tile mask. Until the tile-set reader fills the table from
// the chunk, tile sets are added at run time (tests). Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

struct CBackground {
    const char* name = nullptr;              // not owned (game data or a constant)
    int32_t width = 0, height = 0;          // pixels of the whole image
    int32_t tileWidth = 0, tileHeight = 0;  // pixels
    int32_t separatorX = 0, separatorY = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 0;
    int32_t tileCount = 0;
    // Frames per tile index; the animation table holds tileCount x that
    // many tile indices (frame f of tile t at t x framesPerTile + f).
    int32_t framesPerTile = 1;
    int64_t frameLengthMicroseconds = 0;
    const uint32_t* animation = nullptr;  // not owned
    int32_t sprite = -1;                  // the collision sprite
    // The image: a texture page of its own (-1 none), else a texture-page
    // entry (not owned).
    int32_t texturePage = -1;
    struct TexturePageEntry* pageEntry = nullptr;

    // Part of the image (pixels of the untrimmed image) at (x, y), scaled
    // and turned by angle degrees, with four corner colours 0xBBGGRR and
    // alpha; false when there is no image.
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
};

// Null outside the table or for an empty slot.
CBackground* Background_Get(int32_t index);
// "<undefined>" outside the table, for an empty slot or a tile set
// without a name.
const char* Background_GetName(int32_t index);
// Appends a copy and answers its index (-1 when the table cannot grow).
int32_t Background_Add(const CBackground& background);

// ANDed into every tile word; 0x7fffffff at start.
constexpr uint32_t TILE_GLOBAL_MASK_DEFAULT = 0x7fffffffu;
extern uint32_t g_TileGlobalMask;
