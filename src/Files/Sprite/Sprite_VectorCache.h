// The vector render cache's bookkeeping: every cached render is on the
// global list (oldest use first) and, while its key lives, on its key's
// list (most recently used first). Each render costs its bytes plus 72 of
// the budget. Renders used in the last three frames are never freed, so a
// draw still queued this frame keeps its buffer; a lowered limit or a freed
// sprite only detaches them, and pruning frees them later.
//
// Keys live in their shape's VectorRenderKeyMap: open addressing with
// Robin-Hood placement and backward-shift deletion, initial capacity 8,
// grown past (int)(capacity x 0.6), or past (int)(capacity x 0.4) once a
// probe longer than 16 was seen. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

struct VectorShape;
struct VectorSpriteData;
struct VectorRenderKey;

struct VectorSpriteCacheEntry {
    float scale;  // fringe width it was rendered at, 0 with the fringe off
    FrozenVertexBuffer render;  // owned
    int32_t vertexCount;
    int32_t size;  // bytes of the render, without the 72
    int64_t lastUsed;
    VectorRenderKey* key;  // null once orphaned
    VectorSpriteCacheEntry* keyNext;
    VectorSpriteCacheEntry* keyPrev;
    VectorSpriteCacheEntry* older;
    VectorSpriteCacheEntry* newer;
};

struct VectorRenderKey {
    uint64_t code;
    uint8_t flag;
    uint16_t params[8];  // four colour multipliers, four offsets
    VectorShape* owner;
    VectorSpriteCacheEntry* first;
    int32_t renderCount;
};

struct VectorRenderKeyElement {
    VectorRenderKey* value;
    VectorRenderKey* key;
    uint32_t hash;  // 0: empty slot
};

struct VectorRenderKeyMap {
    VectorRenderKeyElement* elements = nullptr;
    int32_t capacity = 8;
    int32_t mask = 7;
    int32_t count = 0;
    int32_t growThreshold = 4;
    int32_t crowdThreshold = 3;
    int32_t longestProbe = 0;
    void (*release)(VectorRenderKey* value) = nullptr;  // called on a replaced or deleted value

    static VectorRenderKeyMap* Create();
    static void Destroy(VectorRenderKeyMap* map);
    // Low 31 bits of (high word + low word); a code that sums to 0 is stored
    // as 1, since 0 marks an empty slot.
    static uint32_t Hash(uint64_t code)
    {
        const uint32_t h = uint32_t(((code >> 32) + (code & 0xFFFFFFFFu)) & 0x7FFFFFFFu);
        return h ? h : 1u;
    }
    // The slot of an equal key, or -1.
    int32_t Find(const VectorRenderKey* key) const;
    void Insert(VectorRenderKey* key, VectorRenderKey* value);
    // Backward-shift removal; false when the key is not held.
    bool Remove(const VectorRenderKey* key);
    // A new element array of the capacity, every slot empty.
    void AllocElements();
};

// ---- The cache ----
// The key of these parameters in the shape's map, made (and the map) when
// missing.
VectorRenderKey* VectorSpriteCache_FindOrAddKey(VectorShape* shape, uint64_t code, uint8_t flag,
                                                const uint16_t params[8]);
// Enters a render (taken over) at the newest end under key, charged
// size + 72; the caller made room first.
VectorSpriteCacheEntry* VectorSpriteCache_Add(VectorRenderKey* key, const FrozenVertexBuffer& render,
                                              int32_t vertexCount, int32_t size, float scale);
// Marks the entry used this frame: the newest end, the front of its key's list.
void VectorSpriteCache_Touch(VectorSpriteCacheEntry* entry);
// wanted < 0: down to the limit, else room for wanted bytes. keep: a key
// not dropped when it empties. newestFrame >= 0 narrows the recent-only
// cut; countLimit >= 0 caps the renders freed. True when the room was made.
bool VectorSpriteCache_Evict(int32_t wanted, VectorRenderKey* keep, bool recentOnly, int64_t newestFrame,
                             int32_t countLimit);
bool VectorSpriteCache_DetachEntry(VectorSpriteCacheEntry* entry, bool dropEmptyKey);
// Orphans every render of the data's shapes and frees their keys and maps.
void VectorSpriteCache_DetachSprite(VectorSpriteData* data);
// The same for one shape.
void VectorSpriteCache_DetachShape(VectorShape* shape);
// The oldest render, or null.
VectorSpriteCacheEntry* VectorSpriteCache_Oldest();

void VectorSpriteCache_SetLimit(int32_t bytes);
int32_t VectorSpriteCache_GetLimit();
int32_t VectorSpriteCache_UsedBytes();
int32_t VectorSpriteCache_PeakBytes();
int32_t VectorSpriteCache_EntryCount();
int32_t VectorSpriteCache_PruneBudget();
float VectorSpriteCache_GetPruneFraction();
void VectorSpriteCache_SetPruneFraction(float fraction);
int64_t VectorSpriteCache_GetPruneAge();
void VectorSpriteCache_SetPruneAge(int64_t frames);
// Frames since the oldest render was used, -1 when empty.
int32_t VectorSpriteCache_GetOldestEntryAge();
// Once a frame: back under the limit, then pruning by age within the budget.
void VectorSpriteCache_Update();
// Every render freed, every key and the settings back to their defaults
// (game restart and tests).
void VectorSpriteCache_Reset();
