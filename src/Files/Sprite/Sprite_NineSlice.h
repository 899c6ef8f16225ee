// Nine-slice settings of a sprite: four borders cut the frame into a 3 x 3
// grid whose corners keep their size while edges and centre stretch,
// repeat, mirror, show once or hide. The settings are a script object
// (class "NineSlice") with the properties left, top, right, bottom,
// enabled and tilemode; the triangle mesh drawing uses is cached in it.
// While the collector runs, an attached object is kept alive by the
// sprite's proxy (a root). Main thread only.
#pragma once

#include <cstdint>

#include "Files/Code/Code_Object.h"

class CSprite;
struct VertexTextured;

enum NineSliceTileMode : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_ONCE = 3,
    NINESLICE_HIDE = 4,
};
// Tile mode slots: left, top, right and bottom edge, then the centre.
constexpr int32_t NINESLICE_MODE_COUNT = 5;

// Positions and texture coordinates, two floats each; six vertices a quad.
struct NineSliceMesh {
    float targetWidth = 0.0f, targetHeight = 0.0f;
    int32_t spriteIndex = -1;
    int32_t frame = -1;
    float originX = 0.0f, originY = 0.0f;  // the origin scaled into the target
    int32_t capacity = 0;
    int32_t count = 0;
    float* positions = nullptr;  // owned (memory manager)
    float* uvs = nullptr;        // owned
    // The finished vertices of a placement drawn twice running, so that a
    // box that stays put is one copy a draw. A placement is the draw's x, y,
    // origin, angle, colour and depth, as bits. Owned; BuildMesh empties it.
    VertexTextured* placed = nullptr;
    int32_t placedCount = 0;  // 0: nothing placed
    int32_t placedCapacity = 0;
    uint32_t placedKey[7] = {};
    uint32_t lastKey[7] = {};  // the placement of the last draw
    bool lastKeyValid = false;
};
// Doubles both arrays when full (from 1); false when memory ran out.
bool NineSliceMesh_AddVertex(NineSliceMesh* mesh, float x, float y, float u, float v);

class CNineSliceData : public ZRObjectBase {
public:
    // Borders 0, disabled, every mode stretch, mesh dirty.
    CNineSliceData();
    ~CNineSliceData() override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    // The mesh for the frame drawn at the target size (negative: mirrored
    // on that axis). Empty when the frame's page cannot be had.
    void BuildMesh(float targetWidth, float targetHeight, int32_t frame, const CSprite* sprite);

    // ---- Drawing (Sprite_NineSliceDraw.cpp) ----
    // The frame filling a w x h box (negative: mirrored on that axis) whose
    // origin point lands on (x, y), rotated by the angle (degrees) about
    // (x, y); with ignoreOrigin the box's top-left lands there. All-stretch
    // boxes are computed on each draw; the tiled modes draw the cached mesh,
    // rebuilt when the size, frame or sprite changes.
    void Draw(float x, float y, float w, float h, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool ignoreOrigin);
    // The cached mesh at (x, y), in batches of whole triangles.
    void DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                    bool ignoreOrigin);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileMode[NINESLICE_MODE_COUNT] = {0, 0, 0, 0, 0};
    bool meshDirty = true;
    NineSliceMesh mesh;
};

// Roots a sprite's nine-slice object while the collector runs.
class Sprite_GCProxy : public ZRObjectBase {
public:
    explicit Sprite_GCProxy(CSprite* sprite);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    CSprite* sprite;
    ZRObjectBase* nineSlice = nullptr;  // GC-visible slot
};

// The class's property table (left, top, right, bottom, enabled, tilemode).
const NativePropertyEntry* NineSlice_Properties(int32_t* count);

// The prototype cell of the class (made on first use).
// Owner Sprite; written only there.
extern ZRObjectBase* g_pNineSlicePrototype;
