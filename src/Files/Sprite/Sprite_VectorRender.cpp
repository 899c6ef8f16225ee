// One vector shape into the batch: points through the matrix, colours
// through the colour transform, the anti-aliased fringe grown outward along
// the stored edge offsets. Shapes of colour fills and strokes only are
// rendered once per colour key and fringe width into a frozen buffer kept
// in the render cache (Sprite_VectorCache.h); a later draw is one matrix
// change and one draw call.
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"

#include <algorithm>
#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Sprite/Sprite_Frame.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

// ---- The key map ----

namespace {
// Capacity starts at a power of two and only doubles, so hash & mask can pick a slot. Any other
// starting value would leave some slots unreachable.
constexpr int32_t kInitialCapacity = 8;
// A map holding a probe longer than this grows at 40 percent full instead of waiting for 60.
constexpr int32_t kCrowdedProbe = 16;

// Compares the eight parameters byte for byte. Both callers test the full hash first, so this runs
// only for likely matches.
bool SameKey(const VectorRenderKey* a, const VectorRenderKey* b)
{
    return std::memcmp(a->params, b->params, sizeof a->params) == 0;
}
}  // namespace

VectorRenderKeyMap* VectorRenderKeyMap::Create()
{
    auto* map = new VectorRenderKeyMap();
    map->capacity = kInitialCapacity;
    map->AllocElements();
    return map;
}

// Frees the element array and the map, but none of the keys or values it points to.
// VectorSpriteCache_DetachShape deletes the keys before it calls this.
void VectorRenderKeyMap::Destroy(VectorRenderKeyMap* map)
{
    if (!map)
        return;
    MEM_FREE(map->elements);
    delete map;
}

// Gives the map a fresh zeroed array for the current capacity and resets its counters. It doesn't
// free the previous array, so Insert keeps that pointer aside when it grows. Hash 0 marks an empty
// slot, which is why the zeroing matters.
void VectorRenderKeyMap::AllocElements()
{
    elements = static_cast<VectorRenderKeyElement*>(MEM_ALLOC(size_t(capacity) * sizeof(VectorRenderKeyElement)));
    std::memset(elements, 0, size_t(capacity) * sizeof(VectorRenderKeyElement));
    mask = capacity - 1;
    count = 0;
    // Both thresholds truncate: a capacity of 8 gives 4 and 3, a capacity of 16 gives 9 and 6.
    growThreshold = int32_t(float(capacity) * 0.6f);
    crowdThreshold = int32_t(float(capacity) * 0.4f);
    longestProbe = 0;
}

// Walks forward from the home slot and answers the slot index, or -1. Insert keeps elements
// ordered by their distance from home, so a miss usually ends well before an empty slot.
int32_t VectorRenderKeyMap::Find(const VectorRenderKey* key) const
{
    const uint32_t hash = Hash(key->code);
    int32_t slot = int32_t(hash) & mask;
    for (int32_t probe = 0;; ++probe) {
        const VectorRenderKeyElement& e = elements[slot];
        if (e.hash == 0)
            return -1;
        // The bracket is the resident's distance from its own home slot. With capacity 8, an
        // element in slot 1 whose home is 7 sits at (8 + 1 - 7) & 7 = 2. Once our probe exceeds
        // that distance the key can't lie further on, since Insert would have displaced this
        // resident.
        if (probe > ((capacity + slot - int32_t(e.hash & uint32_t(mask))) & mask))
            return -1;
        if (e.hash == hash && SameKey(e.key, key))
            return slot;
        slot = (slot + 1) & mask;
    }
}

// Open addressing in which the element further from home takes the slot and the displaced one
// moves on. Probe lengths stay even, and the early exit in Find depends on this order.
void VectorRenderKeyMap::Insert(VectorRenderKey* key, VectorRenderKey* value)
{
    // The test comes before the new element is counted: at capacity 8 the map grows when it
    // already holds 5 elements, on the sixth insert.
    if (count > growThreshold || (longestProbe > kCrowdedProbe && count > crowdThreshold)) {
        VectorRenderKeyElement* old = elements;
        const int32_t oldCapacity = capacity;
        capacity *= 2;
        AllocElements();
        // AllocElements has set count to 0, so these nested calls rebuild it. They can't trigger
        // another growth, because the old elements fill less than 40 percent of the doubled array.
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash > 0)
                Insert(old[i].key, old[i].value);
        MEM_FREE(old);
    }
    ++count;
    VectorRenderKeyElement moving{value, key, Hash(key->code)};
    int32_t slot = int32_t(moving.hash) & mask;
    int32_t probe = 0;
    for (;;) {
        VectorRenderKeyElement& e = elements[slot];
        if (e.hash == 0) {
            e = moving;
            break;
        }
        // An equal key is replaced in place. The old value goes to the release callback only if it
        // is a different pointer, and the count raised above is taken back.
        if (e.hash == moving.hash && SameKey(e.key, moving.key)) {
            if (release && e.value != moving.value)
                release(e.value);
            e = moving;
            --count;
            break;
        }
        const int32_t resident = (capacity + slot - int32_t(e.hash & uint32_t(mask))) & mask;
        // The resident is nearer its home than the moving element, so they swap, and the walk
        // continues for the evicted one from the distance it had already reached.
        if (resident < probe) {
            std::swap(e, moving);
            probe = resident;
        }
        slot = (slot + 1) & mask;
        ++probe;
    }
    longestProbe = std::max(longestProbe, probe);
}

// Removes without tombstones: the elements that follow are shifted back one slot each, which keeps
// the probe order Find relies on. The key itself must still be readable during the call, as Find
// compares its parameters.
bool VectorRenderKeyMap::Remove(const VectorRenderKey* key)
{
    int32_t slot = Find(key);
    if (slot < 0)
        return false;
    if (release)
        release(elements[slot].value);
    for (;;) {
        const int32_t next = (slot + 1) & mask;
        const VectorRenderKeyElement& e = elements[next];
        // The shift ends at an empty slot or at an element already in its home slot; moving the
        // latter back would put it before the place where Find starts looking.
        if (e.hash == 0 || ((capacity + next - int32_t(e.hash & uint32_t(mask))) & mask) == 0)
            break;
        elements[slot] = e;
        slot = next;
    }
    // After the shift, slot is the last position vacated, not necessarily the one where the key
    // was found.
    elements[slot] = VectorRenderKeyElement{nullptr, nullptr, 0};
    --count;
    return true;
}

// ---- The cache ----

namespace {

// Bytes charged per render on top of its vertex data. Add, FreeOldest, SetLimit and the space
// request in VectorShape_Render must all use the same figure, or the used total drifts.
constexpr int32_t kEntryOverhead = 72;
// Triangle and edge indices are 16 bits wide, so 65536 points are the most they can address. The
// scratch arrays are sized by it.
constexpr int32_t kMaxSubshapeVerts = 65536;
constexpr int64_t kRecentFrames = 3;
constexpr int32_t kDefaultLimit = 33554432;
constexpr float kDefaultPruneFraction = 0.01f;
constexpr int64_t kDefaultPruneAge = 1800;

// State of the whole cache. The oldest-to-newest list holds every render in order of last use,
// including those that have lost their key, so eviction can stop at the first render that is too
// recent. The used total counts vertex bytes plus the overhead of each render.
struct Cache {
    int32_t limit = kDefaultLimit;
    float pruneFraction = kDefaultPruneFraction;
    int64_t pruneAge = kDefaultPruneAge;
    int32_t used = 0;
    int32_t maxUsed = 0;
    int32_t pruneBudget = 0;  // may run negative: a debt carried to the next frame
    int32_t count = 0;
    VectorSpriteCacheEntry* oldest = nullptr;
    VectorSpriteCacheEntry* newest = nullptr;
};
Cache s_cache;

// Used within the last three frames: never freed.
bool Recent(const VectorSpriteCacheEntry* e, int64_t now) { return e->lastUsed > now - kRecentFrames; }

// Takes the render out of the use-order list, moving the list ends when it stood at one. The count
// and the used bytes are left to the caller, since Touch unlinks only to append again.
void GlobalUnlink(VectorSpriteCacheEntry* e)
{
    (e->older ? e->older->newer : s_cache.oldest) = e->newer;
    (e->newer ? e->newer->older : s_cache.newest) = e->older;
    e->older = e->newer = nullptr;
}

void GlobalAppend(VectorSpriteCacheEntry* e)
{
    e->older = s_cache.newest;
    e->newer = nullptr;
    (s_cache.newest ? s_cache.newest->newer : s_cache.oldest) = e;
    s_cache.newest = e;
}

// Needs a non-null key. The key pointer and the key's renderCount stay as they were, which lets
// Touch push the render straight back; DetachEntry clears both itself.
void KeyUnlink(VectorSpriteCacheEntry* e)
{
    VectorRenderKey* k = e->key;
    (e->keyPrev ? e->keyPrev->keyNext : k->first) = e->keyNext;
    if (e->keyNext)
        e->keyNext->keyPrev = e->keyPrev;
    e->keyNext = e->keyPrev = nullptr;
}

// Pushes at the front, so the lookup in VectorShape_Render meets the most recently used render of
// a key first.
void KeyPush(VectorRenderKey* k, VectorSpriteCacheEntry* e)
{
    e->key = k;
    e->keyPrev = nullptr;
    e->keyNext = k->first;
    if (k->first)
        k->first->keyPrev = e;
    k->first = e;
}

// A key whose shape still holds its map.
bool OwnerAlive(const VectorRenderKey* k) { return k && k->owner && k->owner->cacheMap; }

// Detaches (dropping an emptied key unless it is keep) and frees the oldest
// render; answers its charge.
int32_t FreeOldest(VectorRenderKey* keep)
{
    VectorSpriteCacheEntry* e = s_cache.oldest;
    if (OwnerAlive(e->key))
        VectorSpriteCache_DetachEntry(e, e->key != keep);
    // The charge is returned, not subtracted: each caller lowers the used total itself, or resets
    // the whole cache.
    GlobalUnlink(e);
    e->render.Release();
    const int32_t charge = e->size + kEntryOverhead;
    --s_cache.count;
    delete e;
    return charge;
}

// Frees from the oldest end; answers the bytes freed. The walk stops at
// target bytes, at countLimit renders, or (recentOnly) at a render used
// after lastFrame.
int64_t EvictBytes(int64_t target, VectorRenderKey* keep, bool recentOnly, int64_t lastFrame, int32_t countLimit)
{
    int64_t freed = 0;
    int32_t renders = 0;
    // Fixed before the loop because FreeOldest lowers the count as it goes. A negative limit
    // allows every render.
    const int32_t maxRenders = countLimit < 0 ? s_cache.count : countLimit;
    while (s_cache.oldest && freed < target && renders < maxRenders &&
           (!recentOnly || s_cache.oldest->lastUsed <= lastFrame)) {
        // Whole renders are freed, so the result can exceed the target: with charges of 80 each, a
        // target of 100 frees 160.
        freed += FreeOldest(keep);
        ++renders;
    }
    s_cache.used -= int32_t(freed);
    return freed;
}

// Cuts all renders loose from a key that is about to be deleted. They stay in the use-order list
// and remain charged, and eviction frees them later; with a null key they never reach back into
// the shape.
void OrphanKeyRenders(VectorRenderKey* k)
{
    for (VectorSpriteCacheEntry* e = k->first; e;) {
        VectorSpriteCacheEntry* next = e->keyNext;
        e->key = nullptr;
        e->keyNext = e->keyPrev = nullptr;
        e = next;
    }
    k->first = nullptr;
    k->renderCount = 0;
}

}  // namespace

// Answers the shape's key for these parameters, creating the map on first use. A new key starts
// with no renders and stays in the map even if no render follows, so the next draw finds it again.
VectorRenderKey* VectorSpriteCache_FindOrAddKey(VectorShape* shape, uint64_t code, uint8_t flag,
                                                const uint16_t params[8])
{
    if (!shape->cacheMap)
        shape->cacheMap = VectorRenderKeyMap::Create();
    VectorRenderKey probe{code, flag, {}, shape, nullptr, 0};
    std::memcpy(probe.params, params, sizeof probe.params);
    VectorRenderKeyMap* map = shape->cacheMap;
    const int32_t slot = map->Find(&probe);
    if (slot >= 0)
        return map->elements[slot].key;
    // The probe lives on the stack, so a heap copy goes into the map. It serves as both key and
    // value.
    auto* k = new VectorRenderKey(probe);
    map->Insert(k, k);
    return k;
}

// Takes over a finished buffer and links it into the key's list and the use-order list. It makes
// no room itself: the caller runs VectorSpriteCache_Evict first. The size is vertex bytes alone,
// as the overhead is added to the charge here.
VectorSpriteCacheEntry* VectorSpriteCache_Add(VectorRenderKey* key, const FrozenVertexBuffer& render,
                                              int32_t vertexCount, int32_t size, float scale)
{
    auto* e = new VectorSpriteCacheEntry{scale, render, vertexCount, size, Timing_GetCurrentFrame(),
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    KeyPush(key, e);
    ++key->renderCount;
    GlobalAppend(e);
    ++s_cache.count;
    s_cache.used += size + kEntryOverhead;
    s_cache.maxUsed = std::max(s_cache.maxUsed, s_cache.used);
    return e;
}

// Marks a render as used now by moving it to the newest end and to the front of its key's list.
// Setting the frame without the move would break the order that eviction depends on. Renders
// without a key are accepted too.
void VectorSpriteCache_Touch(VectorSpriteCacheEntry* e)
{
    e->lastUsed = Timing_GetCurrentFrame();
    GlobalUnlink(e);
    GlobalAppend(e);
    if (e->key) {
        KeyUnlink(e);
        KeyPush(e->key, e);
    }
}

// Makes room for wanted more bytes and answers whether enough was freed. On false, whatever was
// freed stays freed. With recentOnly unset, even renders used this frame may go.
bool VectorSpriteCache_Evict(int32_t wanted, VectorRenderKey* keep, bool recentOnly, int64_t newestFrame,
                             int32_t countLimit)
{
    // With a limit of 1000, 900 used and 300 wanted, the target is 200. The sum is 64-bit so that
    // a large request can't overflow.
    const int64_t target = int64_t(wanted < 0 ? 0 : wanted) + s_cache.used - s_cache.limit;
    if (target <= 0)
        return true;
    const int64_t now = Timing_GetCurrentFrame();
    // The cut-off is never later than three frames back. At frame 100, a newestFrame of 50 is
    // kept, while 99 or -1 gives 97.
    const int64_t lastFrame = newestFrame >= 0 && newestFrame < now - kRecentFrames ? newestFrame : now - kRecentFrames;
    return EvictBytes(target, keep, recentOnly, lastFrame, countLimit) >= target;
}

// Separates a render from its key so that no lookup finds it, but leaves it allocated, charged and
// in the use-order list. False means it had no living key. With drop unset an emptied key
// survives, for a caller that is about to add a render to it.
bool VectorSpriteCache_DetachEntry(VectorSpriteCacheEntry* e, bool drop)
{
    if (!e || !OwnerAlive(e->key))
        return false;
    VectorRenderKey* k = e->key;
    KeyUnlink(e);
    --k->renderCount;
    e->key = nullptr;
    if (k->renderCount <= 0 && drop) {
        // Remove reads the key's parameters to find its slot, so it has to come before the delete.
        k->owner->cacheMap->Remove(k);
        delete k;
    }
    return true;
}

// Has to run while the shape is still valid and before it is freed, because its keys point back to
// it. The renders outlive the map as orphans until eviction or pruning reaches them.
void VectorSpriteCache_DetachShape(VectorShape* shape)
{
    VectorRenderKeyMap* map = shape ? shape->cacheMap : nullptr;
    if (!map)
        return;
    for (int32_t i = 0; i < map->capacity; ++i)
        if (map->elements[i].hash) {
            OrphanKeyRenders(map->elements[i].key);
            // Deleted directly instead of through Remove, which would shift elements back under
            // this loop. The map is destroyed straight after, so the dangling pointers are never
            // read.
            delete map->elements[i].key;
        }
    VectorRenderKeyMap::Destroy(map);
    shape->cacheMap = nullptr;
}

// Detaches every shape the sprite data holds, both those inside its entries and those in its
// separate shape list. Null slots are passed over, and a shape without a map costs nothing.
void VectorSpriteCache_DetachSprite(VectorSpriteData* data)
{
    if (!data)
        return;
    for (int32_t i = 0; i < data->entryCount && data->entries; ++i)
        if (data->entries[i])
            VectorSpriteCache_DetachShape(&data->entries[i]->shape);
    for (int32_t i = 0; i < data->shapeCount && data->shapes; ++i)
        VectorSpriteCache_DetachShape(data->shapes[i]);
}

VectorSpriteCacheEntry* VectorSpriteCache_Oldest() { return s_cache.oldest; }

// Changing the limit restarts the peak. Raising it frees nothing; lowering it evicts what hasn't
// been used lately, then detaches the rest of the excess. Negative values become 0, which also
// makes VectorShape_Render draw directly.
void VectorSpriteCache_SetLimit(int32_t n)
{
    if (n != s_cache.limit)
        s_cache.maxUsed = 0;
    if (n > s_cache.limit) {
        s_cache.limit = n;
        return;
    }
    if (n == s_cache.limit)
        return;
    n = std::max(n, 0);
    s_cache.limit = n;
    if (s_cache.used <= n)
        return;
    const int64_t now = Timing_GetCurrentFrame();
    EvictBytes(int64_t(s_cache.used) - n, nullptr, true, now - kRecentFrames, -1);
    // What is left over is in use this frame or lately: it can no longer be
    // found, and pruning frees it once it is old enough.
    int64_t excess = int64_t(s_cache.used) - n;
    // Detaching leaves the use-order links alone, so stepping to the newer render afterwards is
    // valid. The used total doesn't drop here, since the buffers still exist.
    for (VectorSpriteCacheEntry* e = s_cache.oldest; e && excess > 0; e = e->newer) {
        excess -= e->size + kEntryOverhead;
        VectorSpriteCache_DetachEntry(e, true);
    }
}

int32_t VectorSpriteCache_GetLimit() { return s_cache.limit; }
int32_t VectorSpriteCache_UsedBytes() { return s_cache.used; }
int32_t VectorSpriteCache_PeakBytes() { return s_cache.maxUsed; }
int32_t VectorSpriteCache_EntryCount() { return s_cache.count; }
int32_t VectorSpriteCache_PruneBudget() { return s_cache.pruneBudget; }
float VectorSpriteCache_GetPruneFraction() { return s_cache.pruneFraction; }
void VectorSpriteCache_SetPruneFraction(float fraction) { s_cache.pruneFraction = fraction; }
int64_t VectorSpriteCache_GetPruneAge() { return s_cache.pruneAge; }
void VectorSpriteCache_SetPruneAge(int64_t frames) { s_cache.pruneAge = frames; }

// Frames since the least recently used render was drawn, or -1 for an empty cache.
int32_t VectorSpriteCache_GetOldestEntryAge()
{
    if (!s_cache.oldest)
        return -1;
    const int64_t age = Timing_GetCurrentFrame() - s_cache.oldest->lastUsed;
    return age > INT32_MAX ? INT32_MAX : int32_t(age);
}

// Runs in the frame's pacing wait. Its work follows the bytes it may free:
// the budget, or the excess over the limit, never the number of renders.
void VectorSpriteCache_Update()
{
    CallLog_Record("VectorSpriteCache_Update");  // the frame loop's order is checked through the log
    const int64_t now = Timing_GetCurrentFrame();
    // Before this frame number is reached nothing can be old enough, so only the limit is
    // enforced.
    const bool agePruning = now >= s_cache.pruneAge;
    if (agePruning) {
        // The fraction comes from scripts: held to the int range (NaN as 0).
        const double share = double(float(s_cache.limit) * s_cache.pruneFraction);
        // The default limit and fraction give 335544 bytes a frame. NaN fails both comparisons
        // and, like any share below 1, ends up as 1 byte.
        const int32_t f = share >= 2147483647.0 ? INT32_MAX : share >= 1.0 ? int32_t(share) : 1;
        // Only a debt is carried over; budget left unspent is lost. If the last frame ended at
        // -500, this one starts 500 lower.
        const int32_t debt = s_cache.pruneBudget < 0 ? s_cache.pruneBudget : 0;
        s_cache.pruneBudget = std::min(f, s_cache.used) + debt;
    }
    int64_t freed = 0;
    if (s_cache.used > s_cache.limit) {
        // The limit comes first and is not held back by the budget, only by renders used in the
        // last three frames. If those alone exceed the limit, the total stays above it for now.
        const int64_t target = int64_t(s_cache.used) - s_cache.limit;
        while (s_cache.oldest && freed < target && !Recent(s_cache.oldest, now))
            freed += FreeOldest(nullptr);
        s_cache.used -= int32_t(freed);
        s_cache.maxUsed = s_cache.used;
    }
    if (!agePruning)
        return;
    // Bytes freed for the limit also count against the pruning budget, so a frame that did much
    // work there prunes little or nothing by age.
    s_cache.pruneBudget -= int32_t(freed);
    if (s_cache.pruneBudget > 0) {
        // At frame 5000 with an age of 1800, renders last used at frame 3200 or earlier may go.
        // The minimum keeps the three-frame protection when the age is set below 3. Freeing whole
        // renders can overshoot, which is where the debt comes from.
        const int64_t pruned = EvictBytes(s_cache.pruneBudget, nullptr, true,
                                          std::min(now - s_cache.pruneAge, now - kRecentFrames), -1);
        s_cache.pruneBudget -= int32_t(pruned);
    }
}

// Frees every render, even those used this frame, and restores the default limit, fraction and
// age. The assignment also clears the used total, which FreeOldest doesn't touch.
void VectorSpriteCache_Reset()
{
    while (s_cache.oldest)
        FreeOldest(nullptr);
    s_cache = Cache{};
}

namespace {

// ---- Colour ----

inline uint8_t Clamp255(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One multiplier and one offset per 8-bit channel, lowest byte first. A multiplier of 256 leaves a
// channel unchanged.
struct ColourTransform {
    uint32_t e[4];
    int32_t o[4];
    uint32_t Apply(uint32_t s) const
    {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const int64_t c = (s >> (8 * k)) & 0xFF;
            // A channel of 200 with multiplier 128 and offset 10 becomes 200 * 128 / 256 + 10 =
            // 110. The 64-bit signed arithmetic lets negative offsets go below zero before the
            // clamp.
            out |= uint32_t(Clamp255(c * int64_t(e[k]) / 256 + o[k])) << (8 * k);
        }
        return out;
    }
    // White counted as 256 a channel (textured fills).
    uint32_t White() const
    {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k)
            out |= uint32_t(Clamp255(int64_t(e[k]) + o[k])) << (8 * k);
        return out;
    }
};

// ---- Vertex output ----

// Either the batcher (direct) or a flat buffer (cache build).
struct Sink {
    bool textured;  // 24-byte vertices
    DeviceTexture* texture;
    float z;
    uint8_t* out = nullptr;
    bool direct;
    bool failed = false;

    // Direct drawing takes a new block from the batcher for each chunk. A flat buffer needs
    // nothing, as its pointer simply runs on from mesh to mesh. When the batcher gives no memory,
    // failed ends the chunk loops.
    void Reserve(int32_t verts)
    {
        if (!direct)
            return;
        out = static_cast<uint8_t*>(
            VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, textured ? texture : nullptr, textured ? 24 : 16, verts));
        if (!out)
            failed = true;
    }
};

// Working arrays for one subshape at a time, 2.5 MiB in all, hence allocated once on the heap and
// kept. There is a single shared set, so two shapes can't be rendered at the same time.
struct Scratch {
    float fill[2 * kMaxSubshapeVerts];
    float fillFringe[2 * kMaxSubshapeVerts];
    float line[2 * kMaxSubshapeVerts];
    float lineFringe[2 * kMaxSubshapeVerts];
    uint32_t opaque[kMaxSubshapeVerts];
    uint32_t clear[kMaxSubshapeVerts];
};
Scratch* ScratchArrays()
{
    static Scratch* s = new Scratch();
    return s;
}

// Where texture coordinates come from: one texel, or p through a matrix.
struct UvSource {
    bool perVertex = false;
    float tu = 0.0f, tv = 0.0f;
    Matrix44 m{};
};

// One list of triangles and fringe edges over transformed points.
struct Mesh {
    const float* shapePoints;  // shape units, for texture coordinates
    const float* points;       // transformed
    const float* fringe;       // transformed fringe points, or null
    const float* offsets;      // shape-unit offsets (texture coordinates of fringe points)
    int32_t pointCount;
    const uint16_t* triangles;
    int32_t triangleCount;
    const uint16_t* edges;
    int32_t edgeCount;
};

// The vertices of one mesh for one layout and colour and uv source, so
// that the loops over triangles carry no per-vertex choices. The colours,
// depth and uv matrix are copied in, as the output is written through a
// byte pointer that could alias them.
template <bool Textured, bool PerPoint, bool UvPerVertex>
struct MeshWriter {
    const Mesh& m;
    const uint32_t* opaque;
    const uint32_t* clear;
    uint32_t opaque0, clear0;
    float z, w;
    float tu, tv;
    float u0, u1, u2, v0, v1, v2;  // uv matrix: u = x u0 + y u1 + u2
    uint8_t* out = nullptr;

    MeshWriter(const Mesh& mesh, const uint32_t* o, const uint32_t* c, const UvSource& uv, float z_, float w_)
        : m(mesh), opaque(o), clear(c), opaque0(o[0]), clear0(c[0]), z(z_), w(w_), tu(uv.tu), tv(uv.tv),
          u0(uv.m.m[0]), u1(uv.m.m[4]), u2(uv.m.m[12]), v0(uv.m.m[1]), v1(uv.m.m[5]), v2(uv.m.m[13])
    {
    }
    void Write(float x, float y, uint32_t c, float sx, float sy)
    {
        if constexpr (Textured) {
            float u = tu, v = tv;
            if constexpr (UvPerVertex) {
                u = sx * u0 + sy * u1 + u2;
                v = sx * v0 + sy * v1 + v2;
            }
            const VertexTextured t{u, v, c, x, y, z};
            std::memcpy(out, &t, sizeof t);
            out += sizeof t;
        } else {
            (void)sx, (void)sy;
            const VertexPositionColour p{x, y, z, c};
            std::memcpy(out, &p, sizeof p);
            out += sizeof p;
        }
    }
    void Inner(int32_t i)
    {
        const float* s = m.shapePoints + 2 * i;
        Write(m.points[2 * i], m.points[2 * i + 1], PerPoint ? opaque[i] : opaque0, s[0], s[1]);
    }
    // A fringe vertex carries the transparent colour, so the edge fades out from the inner point.
    // Its texture coordinates come from the shape-unit position moved by the same offset, so that
    // the texture continues across the fringe.
    void Outer(int32_t i)
    {
        float sx = 0.0f, sy = 0.0f;
        if constexpr (Textured && UvPerVertex) {
            sx = m.shapePoints[2 * i] + m.offsets[2 * i] * w;
            sy = m.shapePoints[2 * i + 1] + m.offsets[2 * i + 1] * w;
        }
        Write(m.fringe[2 * i], m.fringe[2 * i + 1], PerPoint ? clear[i] : clear0, sx, sy);
    }
};

template <bool Textured, bool PerPoint, bool UvPerVertex>
int32_t EmitMeshAs(Sink& sink, const Mesh& m, const uint32_t* opaque, const uint32_t* clear, const UvSource& uv,
                   float w)
{
    MeshWriter<Textured, PerPoint, UvPerVertex> out(m, opaque, clear, uv, sink.z, w);
    int32_t drawn = 0;
    if (m.fringe && m.edges) {
        // Batches are cut at whole edges of six vertices, so no quad is split between two
        // allocations.
        constexpr int32_t kEdgesPerChunk = VertexBuilder_MaxBatchVerts() / 6;
        for (int32_t done = 0; done < m.edgeCount && !sink.failed;) {
            const int32_t n = std::min(kEdgesPerChunk, m.edgeCount - done);
            sink.Reserve(6 * n);
            if (sink.out) {
                out.out = sink.out;
                for (int32_t k = done; k < done + n; ++k) {
                    const int32_t i = m.edges[2 * k], j = m.edges[2 * k + 1];
                    // Two triangles per edge: inner i, inner j, outer i, then outer i, inner j,
                    // outer j. They share the diagonal from inner j to outer i.
                    out.Inner(i), out.Inner(j), out.Outer(i);
                    out.Outer(i), out.Inner(j), out.Outer(j);
                }
                sink.out = out.out;
            }
            done += n;
        }
        drawn += 2 * m.edgeCount;
    }
    constexpr int32_t kTrianglesPerChunk = VertexBuilder_MaxBatchVerts() / 3;
    for (int32_t done = 0; done < m.triangleCount && !sink.failed;) {
        const int32_t n = std::min(kTrianglesPerChunk, m.triangleCount - done);
        sink.Reserve(3 * n);
        if (sink.out) {
            out.out = sink.out;
            for (int32_t k = 3 * done; k < 3 * (done + n); ++k)
                out.Inner(m.triangles[k]);
            sink.out = out.out;
        }
        done += n;
    }
    return drawn + m.triangleCount;
}

// Colours per point: one colour for all (colourCount 0) or colours[i].
int32_t EmitMesh(Sink& sink, const Mesh& m, const uint32_t* opaque, const uint32_t* clear, bool perPoint,
                 const UvSource& uv, float w)
{
    // Untextured vertices have no coordinates, so the uv source is irrelevant here and only the
    // colour choice remains.
    if (!sink.textured)
        return perPoint ? EmitMeshAs<false, true, false>(sink, m, opaque, clear, uv, w)
                        : EmitMeshAs<false, false, false>(sink, m, opaque, clear, uv, w);
    if (uv.perVertex)
        return perPoint ? EmitMeshAs<true, true, true>(sink, m, opaque, clear, uv, w)
                        : EmitMeshAs<true, false, true>(sink, m, opaque, clear, uv, w);
    return perPoint ? EmitMeshAs<true, true, false>(sink, m, opaque, clear, uv, w)
                    : EmitMeshAs<true, false, false>(sink, m, opaque, clear, uv, w);
}

// Points are row vectors, with the translation in elements 12 and 13. A scale of 2 and a
// translation of 10 on both axes take (3, 4) to (16, 18).
void Transform(const float* in, int32_t n, const Matrix44& matrix, float* out)
{
    const float a = matrix.m[0], b = matrix.m[4], c = matrix.m[12];
    const float d = matrix.m[1], e = matrix.m[5], f = matrix.m[13];
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = x * a + y * b + c;
        out[2 * i + 1] = x * d + y * e + f;
    }
}

// Expects points that Transform has already placed, and reads one offset pair per point. The
// offset goes through the matrix without its translation, which the point already contains. With
// scale 2 and w 0.5, an offset of (1, 0) moves the point 1 to the right.
void FringePoints(const float* points, const float* offsets, int32_t n, const Matrix44& matrix, float w, float* out)
{
    const float a = matrix.m[0], b = matrix.m[4], d = matrix.m[1], e = matrix.m[5];
    for (int32_t i = 0; i < n; ++i) {
        const float ox = offsets[2 * i] * w, oy = offsets[2 * i + 1] * w;
        out[2 * i] = points[2 * i] + ox * a + oy * b;
        out[2 * i + 1] = points[2 * i + 1] + ox * d + oy * e;
    }
}

Matrix44 Scale(float sx, float sy)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[0] = sx;
    m.m[5] = sy;
    return m;
}
Matrix44 Translate(float tx, float ty)
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    m.m[12] = tx;
    m.m[13] = ty;
    return m;
}
// Order matters: the transform that acts on the point first goes on the left.
Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix_Multiply(&out, a, b);
    return out;
}

// Settings for one shape draw. The matrices are borrowed from the caller and must outlive the
// call. RenderShape sets skipped, and BuildCache reads it to reject an incomplete render.
struct RenderArgs {
    CSprite* sprite;
    const Matrix44* m;  // null: shape units (cache build)
    float w;
    bool fringe;
    bool textured;  // colour fills as textured vertices
    const Matrix44* g;
    ColourTransform ct;
    DeviceTexture* texture;
    float tu, tv;
    bool direct;
    bool skipped = false;  // a subshape was left out for too many offsets
};

// The page of sprite entry index, or null.
TexturePage* EntryPage(const CSprite* s, int32_t index, const TexturePageEntry** entry)
{
    if (!s->frameEntries || index < 0 || index >= s->frameEntryCount || !s->frameEntries[index])
        return nullptr;
    *entry = s->frameEntries[index];
    TexturePage* p = Texture_GetPage((*entry)->texturePage, false, false, false, true);
    // Pages without a size are refused because the callers divide by the width and height.
    return p && p->textureWidth && p->textureHeight ? p : nullptr;
}

// The texture and coordinate matrix of a gradient or bitmap fill. False
// with *skipGroup when a page cannot be had; false alone when the fill has
// nothing to draw with.
bool TexturedFill(const RenderArgs& a, const VectorFillStyle& style, DeviceTexture** texture, Matrix44* uvMatrix,
                  bool* skipGroup)
{
    Matrix44 tm;
    uint32_t address = 1;
    if (style.type == VECTOR_FILL_GRADIENT) {
        if (style.textureEntry < 0) {
            if (!style.gradientTexture)
                return false;
            *texture = style.gradientTexture;
            tm = *a.g;
        } else {
            const TexturePageEntry* e = nullptr;
            TexturePage* p = EntryPage(a.sprite, style.textureEntry, &e);
            if (!p) {
                *skipGroup = true;
                return false;
            }
            *texture = p->texture;
            const float tw = float(p->textureWidth), th = float(p->textureHeight);
            // Maps the gradient's 0 to 1 onto the first to last texel of its entry. An entry 256
            // wide at x 512 on a page 1024 wide runs from 512/1024 to 767/1024, so coordinates
            // don't run into the neighbour.
            tm = Mul(Mul(*a.g, Scale((float(e->sourceWidth) - 1.0f) / tw, (float(e->sourceHeight) - 1.0f) / th)),
                     Translate(float(e->x) / tw, float(e->y) / th));
        }
    } else {
        const VectorSpriteData* d = a.sprite->vectorData;
        if (style.bitmapEntry < 0 || !d || style.bitmapEntry >= d->entryCount || !d->entries[style.bitmapEntry] ||
            d->entries[style.bitmapEntry]->kind != SWF_ENTRY_BITMAP)
            return false;
        const SWFBitmap& b = d->entries[style.bitmapEntry]->bitmap;
        // Bit 1 is masked off, so modes 2 and 3 address like 0 and 1.
        const uint32_t mode = uint32_t(style.bitmapMode) & ~2u;
        if (b.textureEntry >= 0) {
            const TexturePageEntry* e = nullptr;
            TexturePage* p = EntryPage(a.sprite, b.textureEntry, &e);
            if (!p || e->untrimmedWidth <= 0 || e->untrimmedHeight <= 0) {
                *skipGroup = true;
                return false;
            }
            *texture = p->texture;
            const float rx = float(e->sourceWidth) / float(e->untrimmedWidth);
            const float ry = float(e->sourceHeight) / float(e->untrimmedHeight);
            if (rx <= 0.0f || ry <= 0.0f)
                return false;
            // Coordinate p ends up as (p * rx + x) / page width. With an untrimmed width of 100, a
            // source width of 50, x 20 and a page 200 wide, p = 100 gives (50 + 20) / 200 = 0.35,
            // the entry's right edge.
            tm = Mul(Translate(float(e->x) / rx, float(e->y) / ry),
                     Scale(rx / float(p->textureWidth), ry / float(p->textureHeight)));
            address = mode;
        } else {
            if (!b.texture || b.width <= 0 || b.height <= 0)
                return false;
            *texture = b.texture;
            // A bitmap with its own texture fills it completely, so pixel units need only dividing
            // by its size.
            tm = Scale(1.0f / float(b.width), 1.0f / float(b.height));
            address = mode != 0 ? 1u : 0u;
        }
    }
    RenderStateManager::SetSamplerState(0, SS_ADDRESSU, address);
    RenderStateManager::SetSamplerState(0, SS_ADDRESSV, address);
    *uvMatrix = Mul(style.matrix, tm);
    return true;
}

// Draws each group's subshapes in order, the fill before the stroke, and answers the triangle
// count. Colour fills and strokes go to the given sink; gradient and bitmap textures open their
// own, and only when drawing directly.
int32_t RenderShape(RenderArgs& a, VectorShape* shape, Sink& colourSink)
{
    Scratch* s = ScratchArrays();
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    const Matrix44& m = a.m ? *a.m : identity;
    UvSource fixedUv;
    fixedUv.tu = a.tu;
    fixedUv.tv = a.tv;
    int32_t triangles = 0;
    for (uint32_t gi = 0; gi < shape->groupCount; ++gi) {
        const VectorShapeGroup& g = shape->groups[gi];
        bool skipGroup = false;
        for (uint32_t si = 0; si < g.subshapeCount && !skipGroup; ++si) {
            const VectorSubshape& sub = g.subshapes[si];
            if (sub.fillStyle >= 0 && sub.fillTriangleCount > 0) {
                // A cache build leaves reporting to the direct draw that follows.
                if (sub.fillVertexCount > kMaxSubshapeVerts) {
                    if (a.direct)
                        g_OutputConsole.Output("SWF/Vector subshape has too many verts!!");
                    // Leaving out a fill also skips the stroke of the same subshape through the
                    // continue. The flag makes a cache build fail instead of keeping a partial
                    // shape.
                    a.skipped = true;
                    continue;
                }
                const bool fringe = a.fringe && sub.fillAAOffsetCount > 0 && sub.fillAAOffsets;
                if (fringe && sub.fillAAOffsetCount > kMaxSubshapeVerts) {
                    if (a.direct)
                        g_OutputConsole.Output("SWF/Vector subshape has too many aa verts!!");
                    a.skipped = true;
                    continue;
                }
                Transform(sub.fillVertices, sub.fillVertexCount, m, s->fill);
                if (fringe)
                    FringePoints(s->fill, sub.fillAAOffsets, sub.fillVertexCount, m, a.w, s->fillFringe);
                const VectorFillStyle* style = uint32_t(sub.fillStyle) < g.fillStyleCount ? g.fillStyles[sub.fillStyle]
                                                                                           : nullptr;
                Mesh mesh{sub.fillVertices, s->fill, fringe ? s->fillFringe : nullptr, sub.fillAAOffsets,
                          sub.fillVertexCount, sub.fillTriangles, sub.fillTriangleCount,
                          sub.fillAAEdges, fringe ? sub.fillAAEdgeCount : 0};
                // A gradient with colours stored per vertex needs no texture, so it can share the
                // sink, and the cached buffer, with solid fills.
                const bool colourFill = style && (style->type == VECTOR_FILL_SOLID ||
                                                  (style->type == VECTOR_FILL_GRADIENT && sub.vertexColourCount > 0));
                if (colourFill) {
                    const bool perPoint = style->type == VECTOR_FILL_GRADIENT;
                    const int32_t n = perPoint ? sub.fillVertexCount : 1;
                    for (int32_t i = 0; i < n; ++i) {
                        s->opaque[i] = a.ct.Apply(perPoint ? sub.vertexColours[i] : style->colour);
                        // Clearing the top byte removes alpha but keeps the colour, so the fringe
                        // fades without shifting towards black.
                        s->clear[i] = s->opaque[i] & 0xFFFFFFu;
                    }
                    triangles += EmitMesh(colourSink, mesh, s->opaque, s->clear, perPoint, fixedUv, a.w);
                } else if (style && a.direct &&
                           (style->type == VECTOR_FILL_GRADIENT || style->type == VECTOR_FILL_BITMAP)) {
                    DeviceTexture* texture = nullptr;
                    UvSource uv;
                    uv.perVertex = true;
                    if (TexturedFill(a, *style, &texture, &uv.m, &skipGroup)) {
                        Sink sink{true, texture, colourSink.z, nullptr, true};
                        // The texture supplies the colour here, so the vertices carry only the
                        // colour transform applied to white.
                        s->opaque[0] = a.ct.White();
                        s->clear[0] = s->opaque[0] & 0xFFFFFFu;
                        triangles += EmitMesh(sink, mesh, s->opaque, s->clear, false, uv, a.w);
                    }
                    // A page that can't be had abandons the rest of the group, including this
                    // subshape's stroke; later groups are still drawn.
                    if (skipGroup)
                        break;
                }
            }
            if (sub.lineStyle >= 0 && sub.lineTriangleCount > 0 && uint32_t(sub.lineStyle) < g.lineStyleCount) {
                const int32_t n = std::min(sub.lineVertexCount, kMaxSubshapeVerts);
                const bool fringe = a.fringe && sub.lineAAOffsetCount > 0 && sub.lineAAOffsets;
                Transform(sub.lineVertices, n, m, s->line);
                if (fringe)
                    FringePoints(s->line, sub.lineAAOffsets, std::min(n, sub.lineAAOffsetCount), m, a.w,
                                 s->lineFringe);
                s->opaque[0] = a.ct.Apply(g.lineColours[sub.lineStyle]);
                s->clear[0] = s->opaque[0] & 0xFFFFFFu;
                Mesh mesh{sub.lineVertices, s->line, fringe ? s->lineFringe : nullptr, sub.lineAAOffsets, n,
                          sub.lineTriangles, sub.lineTriangleCount, sub.lineAAEdges,
                          fringe ? sub.lineAAEdgeCount : 0};
                triangles += EmitMesh(colourSink, mesh, s->opaque, s->clear, false, fixedUv, a.w);
            }
        }
    }
    return triangles;
}

// The flat buffer cache builds write into (grown, never shrunk).
uint8_t* BuildBuffer(size_t bytes)
{
    static uint8_t* block = nullptr;
    static size_t capacity = 0;
    if (bytes > capacity) {
        // On failure the old block and its capacity stay valid for the next build. The buffer is
        // shared, so its contents last only until the next call.
        uint8_t* grown = static_cast<uint8_t*>(MEM_REALLOC(block, bytes));
        if (!grown)
            return nullptr;
        block = grown;
        capacity = bytes;
    }
    return block;
}

// The shape in shape units into a new frozen buffer; false (nothing kept)
// when a subshape had to be left out, so no entry holds unwritten vertices.
bool BuildCache(RenderArgs a, VectorShape* shape, int32_t n, FrozenVertexBuffer* out)
{
    const int32_t stride = a.textured ? 24 : 16;
    uint8_t* bytes = BuildBuffer(size_t(n) * size_t(stride));
    if (!bytes)
        return false;
    std::memset(bytes, 0, size_t(n) * size_t(stride));
    // The arguments were passed by value, so these changes don't reach the caller, which may still
    // draw directly with them. A null matrix leaves the points in shape units, so one render
    // serves every position and scale.
    a.m = nullptr;
    a.direct = false;
    Sink sink{a.textured, a.texture, Draw_Depth(), bytes, false};
    RenderShape(a, shape, sink);
    // The write pointer must stop exactly at the end: n comes from the shape's stored vertex
    // count, and a mismatch means the buffer doesn't hold the whole shape.
    if (a.skipped || sink.out != bytes + size_t(n) * size_t(stride))
        return false;
    out->Create(stride, n, 0);
    out->Update(bytes, uint32_t(n) * uint32_t(stride));
    return true;
}

}  // namespace

// Draws the shape from the cache when it can, building a render on a miss, and falls back to
// direct drawing whenever caching is off, impossible or fails. Answers the number of triangles
// either way, or 0 without a sprite or shape.
int32_t VectorShape_Render(CSprite* sprite, VectorShape* shape, const Matrix44& m, float w, bool fringe,
                           bool textured, const Matrix44& g, uint32_t colour, const int32_t multipliers[4],
                           const int32_t offsets[4], DeviceTexture* texture, float tu, float tv)
{
    if (!sprite || !shape)
        return 0;
    RenderArgs a{sprite, &m, w, fringe, textured, &g, {}, texture, tu, tv, true};
    for (int k = 0; k < 4; ++k) {
        // Adding 1 makes full colour neutral: 255 with multiplier 256 gives 256 * 256 >> 8 = 256,
        // which Apply treats as unchanged.
        a.ct.e[k] = (((colour >> (8 * k)) & 0xFFu) + 1u) * uint32_t(multipliers[k]) >> 8;
        a.ct.o[k] = offsets[k];
    }
    // Textured fills are left out of cache builds, so shapes that have them are always drawn
    // directly.
    if (s_cache.limit > 0 && !shape->textured) {
        const uint8_t flag = textured ? 1u : 0u;
        uint16_t params[8];
        for (int k = 0; k < 4; ++k) {
            // The colours are baked into the frozen vertices, so the transform has to be part of
            // the key. Offsets are stored as 16-bit patterns: -10 becomes 65526.
            params[k] = uint16_t(a.ct.e[k]);
            params[4 + k] = uint16_t(offsets[k]);
        }
        const uint64_t ek = uint64_t(params[0]) << 48 | uint64_t(params[1]) << 32 | uint64_t(params[2]) << 16 | params[3];
        const uint64_t ok = uint64_t(params[4]) << 48 | uint64_t(params[5]) << 32 | uint64_t(params[6]) << 16 | params[7];
        // The offsets are rotated by 8 bits before mixing; otherwise equal multiplier and offset
        // packs would cancel out and leave only the flag.
        const uint64_t code = flag ^ ek ^ ((ok << 8) | (ok >> 56));
        VectorRenderKey* key = VectorSpriteCache_FindOrAddKey(shape, code, flag, params);
        const float width = fringe ? w : 0.0f;
        VectorSpriteCacheEntry* hit = nullptr;
        // The fringe width is baked in as well, so a render is reused only for nearby widths: one
        // built at 1.0 serves 0.8 to 1.25. One built without a fringe has scale 0 and matches only
        // width 0.
        for (VectorSpriteCacheEntry* e = key->first; e; e = e->keyNext)
            if (e->scale * 0.8f <= width && width <= e->scale * 1.25f && e->render.Live()) {
                hit = e;
                break;
            }
        if (!hit) {
            const int32_t n = fringe ? shape->vertexCountAA : shape->vertexCount;
            const int32_t bytes = n * (textured ? 24 : 16);
            FrozenVertexBuffer buffer;
            // Passing the key as the one to keep matters: evicting its last render would otherwise
            // delete it just before Add uses it. Recent renders aren't sacrificed, so a full cache
            // leads to a direct draw.
            if (n > 0 && VectorSpriteCache_Evict(bytes + kEntryOverhead, key, true, -1, -1) &&
                BuildCache(a, shape, n, &buffer))
                hit = VectorSpriteCache_Add(key, buffer, n, bytes, width);
        }
        if (hit) {
            VectorSpriteCache_Touch(hit);
            // Frozen vertices are in shape units, so m is put in front of the world matrix for
            // this one draw and the saved matrix is restored afterwards.
            const Matrix44 saved = GR_GetMatrix(GR_MATRIX_WORLD);
            GR_SetMatrix(GR_MATRIX_WORLD, Mul(m, saved));
            VertexBuilder_Flush();
            VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, hit->vertexCount, 0, textured ? 24 : 16,
                                     textured ? texture : nullptr, &hit->render);
            GR_SetMatrix(GR_MATRIX_WORLD, saved);
            return hit->vertexCount / 3;
        }
    }
    Sink sink{textured, texture, Draw_Depth(), nullptr, true};
    return RenderShape(a, shape, sink);
}
