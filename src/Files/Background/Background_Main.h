// The tile set table (the BGND chunk's backgrounds), one for the program,
// indexed by tile set index for the whole run, and the global tile mask.
// Bad indices give null, false, -1 or "<undefined>"; nothing reports.
// Main thread only; the table takes no lock.
#pragma once

#include "Files/Background/Background_Class.h"

#include <cstdint>
#include <vector>

// Frees every tile set and name; the table becomes empty. Called when the
// game data is processed; installs the texture-group hooks.
void Background_ClearTable();
// The BGND chunk at body (length bytes) of the game image of imageSize
// bytes. Every offset is checked before anything is kept; a fault fails
// the load naming BGND and the offset.
bool Background_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);

// Null outside the table or for an empty slot.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
int32_t Background_GetCount();
// "<undefined>" outside the table or for an empty slot.
const char* Background_GetName(int32_t index);
// The lowest non-empty index whose name equals name byte for byte; -1.
int32_t Background_FindByName(const char* name);
// Appends every non-empty index in ascending order.
void Background_CollectIds(std::vector<int32_t>* ids);
int32_t Background_GetLoadedCount();
// The slot takes again the tile set read from the game file (0 <= index <
// loaded count); a tile set put there since is freed.
void Background_RestoreLoaded(int32_t index);
// Frees the tile set and its name and empties the slot; false outside the
// table or for an empty slot.
bool Background_Delete(int32_t index);
// Appends a slot holding a copy of the record (which must own nothing)
// under the name; its index. Tile sets made at run time and tests.
int32_t Background_Add(const CBackground& background, const char* name = nullptr);

// The textures of all tile sets: each non-empty slot makes its texture,
// then its entry. Tile sets read from the file keep texture -1 and their
// entry. After the graphics device is up.
void Tileset_InitTextures();
// Shutdown: unloads each texture, then frees every tile set and name.
void Background_FreeTable();

// ANDed into every tile word; 0x7fffffff at start.
constexpr uint32_t TILE_GLOBAL_MASK_DEFAULT = 0x7fffffffu;
// Owner Background; other modules write it only through Tile_SetGlobalMask
// (tile_set_global_mask).
extern uint32_t g_TileGlobalMask;
inline void Tile_SetGlobalMask(uint32_t mask) { g_TileGlobalMask = mask; }
