// Asset lookups across the asset tables, by asset kind.
#pragma once

#include <cstdint>

// Asset kinds: the low bits of an asset reference's tag, and the kind
// numbers of asset keys.
enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILESET = 13,
};

// The name of the asset of that kind and index; null for a negative index,
// an asset that does not exist, or a kind whose table is not loaded. The text
// belongs to the asset's table.
const char* Asset_GetName(int32_t index, int32_t kind);

// The index of the first asset with that exact name over every asset table
// (its kind in *kind), or -1 (kind -1).
int32_t Asset_FindByName(const char* name, int32_t* kind);

// Whether a handle of that reference tag and index names something that
// exists: assets through their tables, data structures through their pools,
// instances up to the last id given (or -4, no instance); other kinds
// always. "Below" tests are signed, so a negative index passes them.
bool Handle_Exists(uint32_t tag, int32_t index);
