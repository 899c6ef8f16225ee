// Vector sprites: SWF sprites (a timeline of placed shapes with colour
// transforms and clip masks) and SVG sprites (one shape a frame), read from
// blocks of little-endian words that arrive already triangulated, and the
// rendering of one shape with its colour transform and anti-aliased fringe,
// direct into the batch or through the vector render cache. Blocks come
// from the game file and from files at run time, so the reader checks every
// count against the bytes left and every index against its list; a block
// that fails leaves the sprite without vector data (it draws nothing).
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"

class CSprite;
struct DeviceTexture;
struct FrozenVertexBuffer;

enum VectorFillType : int32_t {
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3,
};

struct VectorGradientStop {
    int32_t ratio;  // 0..255
    uint32_t colour;  // 0xAABBGGRR
};

struct VectorFillStyle {
    int32_t type = 0;
    uint32_t colour = 0;  // solid
    // Gradient.
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t textureEntry = -1;  // sprite's texture page entry holding a pre-rendered gradient, or -1
    Matrix44 matrix{};          // gradient and bitmap fills
    int32_t stopCount = 0;
    VectorGradientStop* stops = nullptr;
    int32_t gradientPage = -1;
    DeviceTexture* gradientTexture = nullptr;
    // Bitmap.
    int32_t bitmapMode = 0;  // bit 0: clamp
    int32_t bitmapId = 0;
    int32_t bitmapEntry = -1;  // position of the SWF shape entry with that id, or -1
};

struct VectorSubshape {
    float* fillVertices = nullptr;  // x, y pairs
    uint32_t* vertexColours = nullptr;
    uint16_t* edgePairs = nullptr;
    uint16_t* fillTriangles = nullptr;
    float* lineVertices = nullptr;
    uint16_t* lineTriangles = nullptr;
    uint16_t* fillAAEdges = nullptr;
    float* fillAAOffsets = nullptr;
    uint16_t* lineAAEdges = nullptr;
    float* lineAAOffsets = nullptr;
    int32_t unused = 0;
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    int32_t fillVertexCount = 0;      // Vf
    int32_t vertexColourCount = 0;    // Vc
    int32_t edgePairCount = 0;        // Ep
    int32_t fillTriangleCount = 0;    // Tf
    int32_t lineVertexCount = 0;      // Vl
    int32_t lineTriangleCount = 0;    // Tl
    int32_t fillAAEdgeCount = 0;      // Af
    int32_t fillAAOffsetCount = 0;    // Of
    int32_t lineAAEdgeCount = 0;      // Al
    int32_t lineAAOffsetCount = 0;    // Ol
};

struct VectorShapeGroup {
    VectorSubshape* subshapes = nullptr;
    VectorFillStyle** fillStyles = nullptr;  // null entries: no style
    uint32_t* lineColours = nullptr;
    uint32_t subshapeCount = 0, fillStyleCount = 0, lineStyleCount = 0;
};

struct VectorRenderKeyMap;

struct VectorShape {
    VectorShapeGroup* groups = nullptr;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    uint32_t groupCount = 0;
    int32_t vertexCount = 0;    // without the fringe
    int32_t vertexCountAA = 0;  // with it
    uint8_t textured = 0;       // a fill needs a texture: never cached
    VectorRenderKeyMap* cacheMap = nullptr;
};

enum SWFEntryKind : int32_t {
    SWF_ENTRY_NONE = 0,
    SWF_ENTRY_SHAPE = 1,
    SWF_ENTRY_BITMAP = 2,
};

struct SWFBitmap {
    int32_t page = -1;  // decoded texture page, -1 until decoded
    DeviceTexture* texture = nullptr;
    int32_t textureEntry = -1;  // sprite entry holding the image (format 8 and later)
    int32_t width = 0, height = 0;
};

struct SWFShapeEntry {
    int32_t kind = SWF_ENTRY_NONE;
    int32_t id = 0;
    VectorShape shape;  // kind 1
    SWFBitmap bitmap;   // kind 2
};

struct SWFPlacedObject {
    int32_t drawn;
    int32_t entry;
    int32_t depth;
    int32_t clipDepth;
    int32_t multipliers[4];  // red, green, blue, alpha
    int32_t offsets[4];
    float box[4];
    Matrix44 matrix;
};

struct SWFFrame {
    SWFPlacedObject* objects = nullptr;
    float box[4] = {0, 0, 0, 0};
    int32_t objectCount = 0;
};

struct SWFTimeline {
    SWFFrame* frames = nullptr;
    int32_t kept = 0;
    float box[4] = {0, 0, 0, 0};  // min x, max x, min y, max y (pixels)
    int32_t frameCount = 0;
};

// What a vector sprite owns.
struct VectorSpriteData {
    // SWF.
    SWFShapeEntry** entries = nullptr;
    int32_t entryCount = 0;
    SWFTimeline* timeline = nullptr;
    int32_t formatVersion = 4;
    // SVG.
    VectorShape** shapes = nullptr;
    int32_t shapeCount = 0;
    int32_t* frameShapes = nullptr;
    int32_t frameShapeCount = 0;
};

// ---- Loading (Sprite_VectorLoad.cpp) ----
// The loaders are CSprite::LoadSWF and CSprite::LoadSVG (Sprite_Main.h).
// Decodes an SWF bitmap entry's own image data into a texture page.
bool VectorBitmap_Load(SWFBitmap* bitmap, int32_t format, int32_t width, int32_t height, const uint8_t* data,
                       uint32_t dataSize, const uint8_t* alpha, uint32_t alphaSize, const uint8_t* table,
                       uint32_t tableSize, const uint8_t* jpegTables, uint32_t jpegTablesSize);
// The gradient colour at a ratio (clamped to 0..255); 0 without stops.
uint32_t VectorGradient_ColourAt(const VectorFillStyle* style, int32_t ratio);
// Derived vertex counts and the textured flag.
void VectorShape_CountVertices(VectorShape* shape);

// ---- Rendering (Sprite_VectorRender.cpp) ----
// One shape through m (shape units to world) with the colour transform; the
// fringe is w shape units wide. Answers the triangles drawn.
int32_t VectorShape_Render(CSprite* sprite, VectorShape* shape, const Matrix44& m, float w, bool fringe,
                           bool textured, const Matrix44& g, uint32_t colour, const int32_t multipliers[4],
                           const int32_t offsets[4], DeviceTexture* texture, float tu, float tv);
