// One tile set (also a plain background): an image cut into equal tiles
// with borders, a frame table animating each tile, and a sprite whose mask
// gives the tiles' masks. Main thread only.
//
// Ownership: the record owns its bitmap, its texture (when not -1) and its
// entry when entryOwned is set. An entry and a frame table read from the
// game file belong to the file.
#pragma once

#include <cstdint>

struct TexturePageEntry;
class CBitmap32;

struct CBackground {
    int32_t width = 0, height = 0;  // pixels of the untrimmed image; 0 without an entry
    bool transparent = false;
    bool smooth = false;
    bool preload = false;  // the own texture is loaded as soon as it is made
    bool entryOwned = false;
    // A texture page of its own (-1 none) made from the bitmap.
    int32_t texturePage = -1;
    CBitmap32* bitmap = nullptr;
    TexturePageEntry* pageEntry = nullptr;
    // Tile layout. The file gives them unsigned; the reader refuses values
    // above INT32_MAX, so every reader may compare them with <= 0.
    int32_t tileWidth = 0, tileHeight = 0;  // pixels
    int32_t separatorX = 0, separatorY = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 0;  // tile slots per row on the texture
    // Frames per tile; the frame table holds tileCount x that many tile
    // slots (frame f of tile t at t x framesPerTile + f, 0 draws nothing).
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int32_t sprite = -1;  // the collision-mask sprite
    int64_t frameLengthMicroseconds = 0;
    const uint32_t* animation = nullptr;  // the frame table; not owned

    // Frees the bitmap and an owned entry, unloads the texture and zeroes
    // the image and tile fields (frame table and frame length stay).
    void Clear();
    // The record at `record` of a game image (already checked by the
    // reader): Clear, then the fields. image is the start of the file.
    void Load(const uint8_t* image, uint32_t record);
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    void UnloadTexture();
    // Unloads the old texture and makes one from the bitmap (-1 without);
    // loads it at once when preload is set.
    void MakeTexture();
    // An entry that is not owned stays; else an owned entry covering the
    // whole bitmap on the own texture (none without a bitmap).
    void MakeEntry();
    // Frees what the record owns (bitmap, owned entry); the texture is left
    // to Texture_FreeAll.
    void FreeOwned();
    // The entry's address when there is one, else the own texture page.
    int64_t GetTexturePageEntry() const;

    // Part of the image (pixels of the untrimmed image) at (x, y), scaled
    // and turned by angle degrees, with four corner colours 0xBBGGRR and
    // alpha: through the entry when there is one, else the own texture;
    // false when there is neither.
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
};
