// The sprite table: one slot per sprite id, appended one at a time and never
// removed, so ids are never reused. A slot may hold no sprite (deleted, or an
// empty entry of the game file). Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "Files/Debug/Debug_Main.h"
#include "Files/Sprite/Sprite_QuadMath.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Visibility.h"

// gpu_set_sprite_cull: sprites outside the view are skipped. A plain
// global: the inline draw reads it on every sprite.
// Owner Sprite; other modules write it only through Sprite_SetCull
// (gpu_set_sprite_cull, the GPU state restore).
extern bool g_SpriteCull;
inline void Sprite_SetCull(bool on) { g_SpriteCull = on; }

enum SpriteCollisionKind : int32_t {
    SPRITE_COLLISION_RECTANGLE = 0,
    SPRITE_COLLISION_PRECISE = 1,
    SPRITE_COLLISION_ROTATED_RECTANGLE = 2,
    SPRITE_COLLISION_SKELETON = 3,
};

enum SpriteBBoxMode : int32_t {
    SPRITE_BBOX_AUTOMATIC = 0,
    SPRITE_BBOX_FULL_IMAGE = 1,
    SPRITE_BBOX_MANUAL = 2,
};

// What fills a mask.
enum SpriteMaskShape : int32_t {
    SPRITE_MASK_PRECISE = 0,
    SPRITE_MASK_RECTANGLE = 1,  // no mask is built
    SPRITE_MASK_ELLIPSE = 2,
    SPRITE_MASK_DIAMOND = 3,
    SPRITE_MASK_SKELETAL = 4,
};

// One run-time mask: rows over the bounding box, (width + 7) / 8 bytes a
// row, most significant bit first; a set bit is solid.
struct FrameMask {
    int32_t size;
    uint8_t* bits;  // owned (memory manager)
};

class CBitmap32;
class CInstance;
class IBitmap;
class CNineSliceData;
class CSkeletonInstance;
class CSkeletonSpriteData;
struct TexturePageEntry;
class TBitmap;
class IBitmapLoader;
class CSequence;
struct SpriteAddRequest;

enum SpriteKind : int32_t {
    SPRITE_KIND_BITMAP = 0,
    SPRITE_KIND_SWF_VECTOR = 1,
    SPRITE_KIND_SKELETAL = 2,
    SPRITE_KIND_SVG_VECTOR = 3,
};

// Degrees to the radians the quad routines take.
constexpr float kSpriteDegToRad = 3.1415927f / 180.0f;

class CSprite {
public:
    CSprite() = default;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    int32_t id = -1;
    // The table's copy of the slot name; the sprite does not own it.
    const char* name = nullptr;
    int32_t frameCount = 0;
    // Frame size in pixels.
    int32_t width = 1;
    int32_t height = 1;
    // Inclusive pixel box, held as reals.
    float bboxLeft = 0.0f;
    float bboxTop = 0.0f;
    float bboxRight = 0.0f;
    float bboxBottom = 0.0f;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    SpriteCollisionKind maskKind = SPRITE_COLLISION_PRECISE;
    // Largest distance from the origin to a frame corner, rounded up.
    int32_t boundingRadius = 0;
    SpriteKind kind = SPRITE_KIND_BITMAP;
    // Animation speed: frames per game frame with speed type 1, else
    // frames per second.
    float speed = 30.0f;
    int32_t speedType = 0;
    // Read from the game file (its entries and masks are shared, not owned).
    bool fromGameFile = false;
    // Skeletal sprites: the shared skeletal data, owned (freed through the
    // skeletal data hooks).
    CSkeletonSpriteData* skeletonData = nullptr;
    // Frames as texture page entries (in the game data, or owned when made
    // at run time), else run-time pages of its own (owned; -1 none).
    struct TexturePageEntry** frameEntries = nullptr;
    int32_t frameEntryCount = 0;
    bool ownsEntries = false;
    // The pointer array (not the entries) of a game-file sprite is its own.
    bool ownsEntryArray = false;
    int32_t ownedEntryCount = 0;
    int32_t* framePages = nullptr;
    int32_t framePageCount = 0;
    int32_t localTextureFormat = 6;  // device format code of raw local textures
    // CPU copies of the frames (null until generated), owned.
    CBitmap32** frameBitmaps = nullptr;
    int32_t bitmapCount = 0;
    // Masks: run-time ones (owned when masksBuilt) win over the game file's,
    // which lie one after another inside the game data.
    FrameMask* masks = nullptr;
    int32_t maskCount = 0;
    bool masksBuilt = false;
    const uint8_t* fileMasks = nullptr;
    int32_t fileMaskCount = 0;
    // True: frame n uses mask n mod count; false: every frame mask 0.
    bool perFrameMasks = true;
    int32_t bboxMode = SPRITE_BBOX_AUTOMATIC;
    // Vector kinds: four reals (left, top, right, bottom) per frame; not owned.
    const float* vectorFrameBounds = nullptr;
    bool preload = true;
    // The frames have transparent pixels; opaque sprites use the full image
    // as their box.
    bool transparent = true;
    bool smooth = false;
    // Owned unless the collector runs (then its proxy keeps it alive).
    CNineSliceData* nineSlice = nullptr;
    // SWF and SVG kinds: shapes, timeline or frame table (owned); null for none.
    struct VectorSpriteData* vectorData = nullptr;
    class Sprite_GCProxy* gcProxy = nullptr;
    // The embedded sequence that drives the frames (game-file sprites), owned.
    CSequence* sequence = nullptr;

    // Free, then the object goes.
    virtual ~CSprite();

    // ---- The object (Sprite_Object.cpp) ----
    // Releases everything the sprite holds and returns it to the new-sprite
    // state, name, id and kind included.
    void Free();
    // Copies a bitmap sprite (other kinds: nothing). The table's name and id
    // of this sprite stay.
    void Assign(const CSprite* source);
    // Appends a frame made from the bitmap (variant 1 the opaque copy, else
    // alpha kept).
    void AddFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, int32_t variant);
    // Appends the source's frames; a game-file destination is refused.
    void Merge(const CSprite* source);
    // Replaces every frame by one made from the bitmap.
    void CreateFromBitmap(IBitmap* bitmap, int32_t newMaskKind, bool newTransparent, bool newSmooth,
                          bool newPreload, int32_t newXOrigin, int32_t newYOrigin, int32_t variant);
    void UpdateBoundingRadius();
    // Shape: SpriteMaskShape (precise, rectangle, ellipse, diamond);
    // tolerance an alpha level 0..255; box used in manual mode.
    void SetCollisionMask(bool separate, int32_t newBBoxMode, const float box[4], int32_t shape,
                          int32_t tolerance);
    void FreeOwnedEntries();
    void FreeBitmaps();

    // Nine-slice in effect: boxes and masks treat the frame as stretched.
    bool NineSliceEnabled() const;
    // Attaches the object (null detaches). Without the collector the sprite
    // owns it and deletes the previous one.
    // Takes the sequence (null: none): it is a collector root while the
    // sprite holds it, since scripts reach its tracks; the one it replaces
    // leaves the roots (deleted at once while no collector runs).
    void SetSequence(CSequence* sequence);
    void SetNineSlice(CNineSliceData* object);

    // ---- Drawing (Sprite_Draw.cpp) ----
    // Each picks the frame (floor of the image, wrapped into the frames),
    // skips what lies outside the view where it culls, and hands the frame
    // to the drawer of the sprite's kind. Angles in degrees; colours
    // 0xBBGGRR with a separate alpha 0..1. Failures print one console line.
    void Draw(float image, float x, float y);
    // Inline (below): a sprite outside the view costs its sphere test and
    // no call.
    void DrawExt(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha);
    // DrawExt's two other halves: the draw once the cull has passed (the
    // profiler off, the view cache current), and the path that refreshes
    // the cache and times the draw.
    void DrawExtInView(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                       float alpha);
    void DrawExtGeneral(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha);
    // The entry of the image's frame when DrawExt's usual draw applies: a
    // bitmap frame on its entry without a nine-slice object, the image
    // already among the frames (nothing to wrap); else null.
    TexturePageEntry* PlainExtEntry(float image) const
    {
        if (kind != SPRITE_KIND_BITMAP || nineSlice || !frameEntries || !(image >= 0.0f && image < 2147483520.0f))
            return nullptr;
        const int32_t f = int32_t(image);
        return f < frameCount && f < frameEntryCount ? frameEntries[f] : nullptr;
    }
    // DrawExt's console line for an entry that failed to draw.
    void ReportExtFailed() const;
    // The bounding radius at the larger of the scales (std::fmax: a NaN
    // gives way to the other).
    float ScaledRadius(float xscale, float yscale) const
    {
        const float r = float(boundingRadius);
        const float a = std::fabs(r * xscale), b = std::fabs(r * yscale);
        return (a >= b || b != b) ? a : b;
    }
    // The halves of an instance draw that need no instance: the drawer that
    // reads the instance (Draw_SpriteInstance) calls them. The cull at the
    // radius; frame f (wrapped) scaled and rotated, or plain; a skeletal
    // draw at the image with instance as g_SkeletonDrawInstance meanwhile.
    // Their console texts are the instance draws'.
    bool InstanceCulled(float x, float y, float radius) const;
    void DrawInstanceFrame(int32_t f, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha);
    void DrawInstanceFramePlain(int32_t f, float x, float y);
    void DrawInstanceSkeleton(CInstance* instance, float image, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha);
    void DrawPart(float image, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(float image, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(float image, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawStretched(float image, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    // Vector frames (Sprite_VectorDraw.cpp). DrawSWF wraps the frame into
    // its timeline; DrawSVG takes a frame already wrapped.
    void DrawSWF(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
    void DrawSVG(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
    // Copies over the area on the tiled axes (Sprite_Draw.cpp).
    void DrawSWFTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                      float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    void DrawSVGTiled(float image, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                      float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // ---- Vector data (Sprite_VectorLoad.cpp) ----
    // Reads an SWF or SVG block of size bytes into a cleared sprite (the
    // caller sets the kind). False, with no vector data kept, for a null
    // block or one whose counts or indices do not fit.
    bool LoadSWF(const uint8_t* block, uint32_t size, int32_t newXOrigin, int32_t newYOrigin);
    bool LoadSVG(const uint8_t* block, uint32_t size, int32_t newXOrigin, int32_t newYOrigin, int32_t vectorVersion);
    // Its pages and render caches included.
    void FreeVectorData();

    // ---- Frame bitmaps (Sprite_Bitmap.cpp) ----
    // The frame read back from its texture page as R, G, B, A bytes; null
    // for a wrong kind or frame, a missing page or a device texture that is
    // not rgba8 (reported).
    CBitmap32* GenerateBitmapDataForFrame(int32_t frame) const;
    // Every frame gets a bitmap, in order; false at the first that cannot.
    bool EnsureBitmapData();
    // A new format-7 copy of the frame's bitmap, or null.
    TBitmap* GetFrameBitmap(int32_t frame) const;
    // The frame's content rectangle (left, top, right, bottom).
    void GetFrameRect(int32_t frame, float box[4]) const;
    // The frame's entry address, or its local page index, or -1 (all ones).
    int64_t GetTexturePageEntry(int32_t frame) const;
    void CreateLocalTextures(bool raw, bool secondFlag);
    void BuildLocalTexturePageEntries();
    void UnloadLocalTextures();
    // The box for the box mode: full image, or the frames' opaque bounds in
    // automatic mode (manual keeps it).
    void UpdateBBox();
    // Only in manual mode; a changed box rebuilds the masks.
    void SetBBox(const float box[4]);
    // Modes above 2 and the current mode are ignored.
    void SetBBoxMode(int32_t mode);
    // Alpha of every frame from the source's frame (n mod its count);
    // both must own their entries (reported otherwise, nothing changed).
    void SetAlphaFromSprite(const CSprite* source);
    // Skeletal bounds through the installed skeleton services (false
    // without them or without any visible attachment).
    bool GetSkeletonAttachmentBounds(CSkeletonInstance* skeleton, float box[4]) const;
    bool GetSkeletonBBox(CSkeletonInstance* skeleton, float box[4]) const;
    bool GetSkeletonSize(CSkeletonInstance* skeleton, int32_t* width, int32_t* height) const;

    // ---- Masks (Sprite_Mask.cpp) ----
    // Mask bytes of a frame (rows of (box width + 7) / 8 bytes over the box, MSB first), or null.
    const uint8_t* GetMask(int32_t frame) const;
    // Bytes of one mask over the current box.
    int32_t MaskRowBytes() const { return int32_t((int64_t(BoxSpan(bboxLeft, bboxRight)) + 7) >> 3); }
    int32_t MaskRows() const { return BoxSpan(bboxTop, bboxBottom); }
    // from..to inclusive as a whole count; boxes read from files can be
    // anything, so a span outside the int range (or NaN) is held at its ends.
    static int32_t BoxSpan(float from, float to)
    {
        const float d = to - from + 1.0f;
        return d >= 2147483520.0f ? INT32_MAX : d > -2147483520.0f ? int32_t(d) : d < 0.0f ? INT32_MIN + 1 : 0;
    }
    // Bytes of one mask; 0 for an empty box and for a box whose mask would
    // not fit an int, which loaders refuse through MaskSizeWide.
    int32_t MaskSize() const;
    int64_t MaskSizeWide() const;
    // Fills mask (MaskSize() bytes) from the frame bitmap; tolerance is the
    // script's alpha level shifted left by 24. merge, when given, is ORed in.
    void GenerateMask(const uint8_t* merge, uint8_t* mask, const CBitmap32* bitmap, int32_t shape,
                      uint32_t tolerance) const;
    // Precise masks of every frame from the frame bitmaps (alpha above 0),
    // when the sprite has bitmaps and its entries are absent or owned.
    void BuildDefaultMasks();
    void FreeMasks();
    // Run-length streams (bit 7 the value, bits 0-6 the run length - 1).
    // Each stream is read up to its length.
    void DecodeRunLengthMasks(const uint8_t* const* streams, const uint32_t* lengths, int32_t count);
    // The box relative to the instance position for the scales (no
    // rotation), nine-slice mapped when enabled.
    void GetTransformedBBox(float scaleX, float scaleY, float box[4]) const;
    bool MaskHit(float x, float y, const uint8_t* mask, float scaleX, float scaleY, bool floorCoords) const;

    // ---- Collision (Sprite_Collision.cpp) ----
    // The precise tests against the frame's mask, for an instance with box
    // `box` (left, top, right, bottom) at (x, y) with scales and angle
    // (degrees). The inclusive forms take whole-pixel boxes with inclusive
    // right and bottom edges. A null mask is solid.
    bool CollidePoint(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                      float px, float py) const;
    bool CollidePointInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                               float angle, int32_t px, int32_t py) const;
    bool CollideRect(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                     float x1, float y1, float x2, float y2) const;
    bool CollideRectInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                              float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // The line is clipped to the box by the caller, x1 <= x2.
    bool CollideLine(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                     float x1, float y1, float x2, float y2) const;
    bool CollideLineInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                              float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool CollideEllipse(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                        float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // This sprite's instance (frame, box, position, scales, angle) against
    // another sprite's; inclusive picks the whole-pixel set.
    bool CollideSprite(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                       const CSprite* other, float otherFrame, const float otherBox[4], float otherX, float otherY,
                       float otherScaleX, float otherScaleY, float otherAngle, bool inclusive) const;
    bool CollideSpriteInclusive(float frame, const float box[4], float x, float y, float scaleX, float scaleY,
                                float angle, const CSprite* other, float otherFrame, const float otherBox[4],
                                float otherX, float otherY, float otherScaleX, float otherScaleY,
                                float otherAngle) const;
    // Non-precise cell tests; cell = left, top, right, bottom.
    bool CollideTilemapEllipse(const float cell[4], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapLine(const float cell[4], float x1, float y1, float x2, float y2) const;
    // Called on the tile set's mask sprite; quad = world corners TL, TR, BR, BL (x0,y0..x3,y3); local = the tile-local corners.
    bool CollideTilemapRect(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapEllipseMask(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapLineMask(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapInstance(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle, const float quad[8], const float local[8], const uint8_t* tileMask, const CSprite* tileSprite) const;

    // ---- Loading (Sprite_Load.cpp, Sprite_LoadFile.cpp, Sprite_LoadAsync.cpp) ----
    // The SPRT entry at `entry` of the file image (frames, masks, nine-slice
    // and sequence pointing into it); *name the entry's name or null. False
    // with a report naming the chunk and offset for a damaged entry.
    bool LoadFromChunk(const uint8_t* image, uint64_t imageSize, uint64_t entry, const char** entryName);
    // Encoded bytes by their first bytes: GIF, PNG, JPEG, the raw texture
    // container (word 0x5ca1ab13) or DDS; false for anything else or a
    // failed decode. The caller keeps the data.
    bool LoadFromImageData(const uint8_t* data, uint32_t size, int32_t frames, int32_t newMaskKind, bool removeBack,
                           bool newSmooth, int32_t newXOrigin, int32_t newYOrigin, bool keepAlpha);
    // RGBA pixels, width x height, cut into a strip of frames.
    bool LoadFromPixels(const uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight, int32_t frames,
                        int32_t newMaskKind, bool removeBack, bool newSmooth, int32_t newXOrigin, int32_t newYOrigin,
                        bool keepAlpha);
    void LoadStrip(IBitmapLoader* loader, bool removeBack, bool newSmooth, int32_t frames, bool keepAlpha);
    bool LoadFromDDS(const uint8_t* data, uint32_t size, int32_t newMaskKind, int32_t newXOrigin, int32_t newYOrigin);
    // A save-area file (else the bundle's) or a "data:" URI, decoded.
    bool LoadFromFile(const char* fileName, int32_t frames, int32_t newMaskKind, bool removeBack, bool newSmooth,
                      int32_t newXOrigin, int32_t newYOrigin, bool keepAlpha);
    // A ".zrs" vector description file.
    bool LoadVectorFile(const char* fileName, int32_t newXOrigin, int32_t newYOrigin);
    // Main thread, from the load manager: the decoded request becomes the
    // sprite's frames.
    bool CompleteAsyncLoad(SpriteAddRequest* request);
};

inline void CSprite::DrawExt(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                             float alpha)
{
    // Not current also while profiling: the general path opens the sections.
    if (!Sprite_ViewCacheCurrent()) [[unlikely]] {
        DrawExtGeneral(image, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    // Skeletons are never culled. A sprite whose frames draw nothing is
    // silent as well, so the cull may come before they are looked at.
    if (g_SpriteCull && kind != SPRITE_KIND_SKELETAL &&
        !Sprite_IsSphereInCachedView(x, y, GR_GetDepth(), ScaledRadius(xscale, yscale), true))
        return;
    // The usual frame goes to its entry from here; the rest, with the same
    // result for these, through DrawExtInView.
    if (TexturePageEntry* e = PlainExtEntry(image)) [[likely]] {
        const float radians = angle * kSpriteDegToRad;
        if (std::fabs(radians) < SpriteQuad::kRotated &&
            SpriteQuad::DrawExtUpright(e, float(xOrigin), float(yOrigin), x, y, xscale, yscale, colour, alpha))
            [[likely]]
            return;
        if (!TexturePageEntry_DrawExt(e, float(xOrigin), float(yOrigin), x, y, xscale, yscale, radians, colour,
                                      alpha)) [[unlikely]]
            ReportExtFailed();
        return;
    }
    DrawExtInView(image, x, y, xscale, yscale, angle, colour, alpha);
}

// The skeleton runtime's calls that instances make. No runtime installed:
// no skeleton is ever made.
// Where an instance's skeleton stands for a collision test.
struct SkeletonPlace {
    float frame, x, y, scaleX, scaleY, angle;
};

struct SkeletonServices {
    CSkeletonInstance* (*create)(CSprite* sprite);
    void (*free)(CSkeletonInstance* skeleton);
    // A new skeleton with the source's animation state.
    CSkeletonInstance* (*copy)(const CSkeletonInstance* source);
    // The animation's frame count, the image number of skeletal sprites.
    int32_t (*trackFrameCount)(CSkeletonInstance* skeleton, CSprite* sprite);
    // Scales the skeleton's own frame position.
    void (*scaleFrame)(CSkeletonInstance* skeleton, float factor);
    // ---- Collision; a null entry answers false (no box, no pose change,
    // no contact) ----
    // The skeleton data it was made from.
    const void* (*sourceData)(const CSkeletonInstance* skeleton);
    // The posed box at (x, y) with scales and angle; false when it has none.
    bool (*computeBBox)(CSkeletonInstance* skeleton, float box[4], float frame, float x, float y, float scaleX,
                        float scaleY, float angle);
    // Poses it; true when the pose changed.
    bool (*update)(CSkeletonInstance* skeleton, float frame, float x, float y, float scaleX, float scaleY,
                   float angle);
    // Each test places the skeleton at the instance's room position, with
    // its scales and angle, posed for the frame.
    bool (*collidePoint)(CSkeletonInstance* skeleton, const SkeletonPlace& at, float px, float py);
    bool (*collideRect)(CSkeletonInstance* skeleton, const SkeletonPlace& at, float x1, float y1, float x2, float y2);
    bool (*collideLine)(CSkeletonInstance* skeleton, const SkeletonPlace& at, float x1, float y1, float x2, float y2);
    // The ellipse's box.
    bool (*collideEllipse)(CSkeletonInstance* skeleton, const SkeletonPlace& at, float x1, float y1, float x2,
                           float y2);
    bool (*collideSkeleton)(CSkeletonInstance* skeleton, const SkeletonPlace& at, CSkeletonInstance* other,
                            const SkeletonPlace& otherAt);
    bool (*collideSpriteMask)(CSkeletonInstance* skeleton, const SkeletonPlace& at, const CSprite* sprite,
                              float spriteFrame, const float box[4], float x, float y, float scaleX, float scaleY,
                              float angle);
    // ---- Bounds; a null entry shows nothing ----
    void (*updateWorldTransform)(CSkeletonInstance* skeleton);
    int32_t (*slotCount)(CSkeletonInstance* skeleton);
    // World vertices (x, y pairs) of the slot's attachment: four for a
    // region, all of a mesh, 0 for none or another type. Writes at most
    // capacity vertices and answers how many there are.
    int32_t (*attachmentVertices)(CSkeletonInstance* skeleton, int32_t slot, float* out, int32_t capacity);
    // The skins of the skeleton data, in order.
    int32_t (*skinCount)(CSkeletonInstance* skeleton);
    void (*setSkin)(CSkeletonInstance* skeleton, int32_t skin);
};
// Returns the previous services; null uninstalls.
const SkeletonServices* Skeleton_SetServices(const SkeletonServices* services);
const SkeletonServices* Skeleton_GetServices();

// The skeletal data loader, installed by the skeletal module at start-up.
struct SkeletalDataHooks {
    // Data from the game file's texts (scrambled; read from a copy, the
    // file image is never written). pages: count entries with a width and
    // height each. Null only when nothing could be made; *error is the
    // failure text, "" on success.
    CSkeletonSpriteData* (*fromGameFile)(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                         TexturePageEntry* const* entries, const int32_t* sizes, int32_t count,
                                         const char** error);
    void (*free)(CSkeletonSpriteData* data);
    // Data from the ".atlas" and ".json" files named by path; null when it
    // did not load completely.
    CSkeletonSpriteData* (*fromFile)(const char* path);
    // Draws the skeletal sprite posed for the frame (the current skeleton
    // instance's own skeleton while an instance draw runs).
    void (*drawFrame)(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                      uint32_t colour, float alpha);
};
const SkeletalDataHooks* Skeleton_SetDataHooks(const SkeletalDataHooks* hooks);
const SkeletalDataHooks* Skeleton_GetDataHooks();
// Counts a skeletal load failure for the start-up report and keeps its text.
void Skeleton_RecordLoadError(const char* text);

// The instance a skeletal draw is for, while an instance draw runs (null
// otherwise).
// Owner Sprite; other modules write it only through
// Sprite_SetSkeletonDrawInstance (the instance draws in Animation and Object).
extern CInstance* g_SkeletonDrawInstance;
inline void Sprite_SetSkeletonDrawInstance(CInstance* instance) { g_SkeletonDrawInstance = instance; }
// Frame index of an image value: floor, then wrapped into count frames
// (image 5 of 4 frames is frame 1, -0.5 is frame 3). count > 0.
int32_t Sprite_WrapImage(float image, int32_t count);
// Truncated, not floored, then wrapped: -0.5 is frame 0 (the untransformed
// instance draw).
int32_t Sprite_TruncWrapImage(float image, int32_t count);

// One vertex colour 0xAABBGGRR from a 0xBBGGRR colour and an alpha 0..1:
// alpha x 255 truncated and clamped to 0..255.
inline uint32_t Sprite_PackColour(uint32_t colour, float alpha)
{
    const float a = alpha * 255.0f;
    const uint32_t byte = a > 0.0f ? (a < 255.0f ? uint32_t(a) : 255u) : 0u;
    return byte << 24 | (colour & 0xFFFFFFu);
}

// Appends a slot holding an empty sprite named by a copy of name, or
// "__newsprite" and the id when name is null; returns the id (-1 only when
// the table cannot grow).
int32_t Sprite_AddEmpty(const char* name);
// The slots and their count, read by the inline lookup; only the table's
// routines write them.
struct SpriteSlots {
    CSprite** sprites = nullptr;
    int32_t count = 0;
};
// Owner Sprite; written there, and by tests (a table of their own) through
// Sprite_SetSlots.
extern SpriteSlots g_SpriteSlots;
inline void Sprite_SetSlots(const SpriteSlots& slots) { g_SpriteSlots = slots; }
// Null outside the table or for an empty slot.
inline CSprite* Sprite_Get(int32_t id)
{
    // The count is never negative: one compare covers both ends.
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(g_SpriteSlots.count) ? g_SpriteSlots.sprites[id] : nullptr;
}
bool Sprite_Exists(int32_t id);
// "<undefined>" outside the table or for an empty slot.
const char* Sprite_GetName(int32_t id);
int32_t Sprite_GetCount();
// The number of frames: 0 for no sprite; a skeletal sprite counts the
// frames of the first animation of a temporary skeleton made from it (1
// without skeleton data or services).
int32_t Sprite_GetFrameCount(int32_t id);
// The slots 0..Sprite_GetCount()-1 (null for an empty slot), for reference
// readers that refuse freed sprites; valid until the table grows.
CSprite* const* Sprite_GetSlots();
// Through the name map (the first sprite of a name keeps it); -1 absent.
int32_t Sprite_FindByName(const char* name);
// Non-empty slots, and their ids appended in order.
int32_t Sprite_CountLive();
void Sprite_CollectIds(std::vector<int32_t>* ids);
// A new slot with a copy of the sprite (-1 for an empty or outside id).
// Frames held only on pages are read back into bitmaps of the copy.
int32_t Sprite_Duplicate(int32_t id);
// Copies the source's frames into the destination slot (an empty one gets
// a sprite); false outside the table or for an empty source.
bool Sprite_Assign(int32_t destination, int32_t source);
// Cancels its add requests, frees and deletes the sprite, drops its name;
// the slot stays. False outside the table or for an empty slot.
bool Sprite_Delete(int32_t id);
// The game file's reader: an emptied table of count empty slots, then each
// entry's sprite (the table copies the name and marks it as the file's).
bool Sprite_LoadTableBegin(int32_t count);
void Sprite_LoadTableSet(int32_t id, CSprite* sprite, const char* name);
int32_t Sprite_GetFileCount();
// The file's sprite of the id, while it lives.
CSprite* Sprite_GetFileSprite(int32_t id);
// Frees every name and sprite and the table itself; the table is empty after.
void Sprite_FreeTable();
// Before the game file's sprites are read: every sprite and name deleted,
// the name map new and empty.
void Sprite_ClearTable();
// After graphics start: every sprite's run-time textures and entries again.
void Sprite_InitTextures();
// The game file's sprite back in its slot (a deleted script texture group
// had replaced it); false when the id is not the file's.
bool Sprite_Restore(int32_t id);

// ---- Adding from files and the web (Sprite_LoadAdd.cpp, Sprite_LoadAsync.cpp) ----
// Sources are save-area or bundle files, "data:" URIs or "http://" and
// "https://" URLs; web loads answer the id at once and report through the
// async event of kind 60.
int32_t Sprite_Add(const char* source, int32_t frames, int32_t maskKind, bool removeBack, bool smooth, int32_t xOrigin,
                   int32_t yOrigin);
int32_t Sprite_AddExt(const char* source, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch);
bool Sprite_Replace(int32_t id, const char* source, int32_t frames, int32_t maskKind, bool removeBack, bool smooth,
                    int32_t xOrigin, int32_t yOrigin);
// Told the id of a sprite whose frames a load replaced, so that the
// instances showing it recompute their boxes: the object layer installs it
// (Instance_InstallServices, with Instance_RefreshSpriteBounds). Until then
// nothing is told: no instance exists before it.
void Sprite_SetReplacedHook(void (*hook)(int32_t id));
void Sprite_NotifyReplaced(int32_t id);

// ---- The loaders' slots ----
// A slot named "__newsprite<id>" holding a new sprite, its name not yet in
// the map; -1 when the table cannot grow.
int32_t Sprite_AppendSlot();
// Takes back the last slot (a failed load); other ids are left alone.
void Sprite_RemoveLastSlot(int32_t id);
// The slot's sprite gets its id and name, and the name is registered.
void Sprite_KeepSlot(int32_t id);
// The slot's sprite, a new empty one in an empty slot; null outside.
CSprite* Sprite_EnsureSprite(int32_t id);
