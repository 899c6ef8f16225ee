// The sprite table: one slot per sprite id, appended one at a time and never
// removed, so ids are never reused. A slot may hold no sprite (deleted, or an
// empty entry of the game file). Main thread only.
#pragma once

#include <cstdint>

enum SpriteCollisionKind : int32_t {
    SPRITE_COLLISION_RECTANGLE = 0,
    SPRITE_COLLISION_PRECISE = 1,
    SPRITE_COLLISION_ROTATED_RECTANGLE = 2,
    SPRITE_COLLISION_SKELETON = 3,
};

enum SpriteKind : int32_t {
    SPRITE_KIND_BITMAP = 0,
    SPRITE_KIND_SWF_VECTOR = 1,
    SPRITE_KIND_SKELETAL = 2,
    SPRITE_KIND_SVG_VECTOR = 3,
};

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
    int32_t width = 0;
    int32_t height = 0;
    // Inclusive pixel box, held as reals.
    float bboxLeft = 0.0f;
    float bboxTop = 0.0f;
    float bboxRight = 0.0f;
    float bboxBottom = 0.0f;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    SpriteCollisionKind collisionKind = SPRITE_COLLISION_RECTANGLE;
    SpriteKind kind = SPRITE_KIND_BITMAP;
    // Animation speed: frames per game frame with speed type 1, else
    // frames per second.
    float playbackSpeed = 1.0f;
    int32_t playbackSpeedType = 1;
    // Skeletal sprites: the skeleton data the skeleton runtime builds from.
    void* skeletonData = nullptr;
    // Sequence-based sprites: keyframes on the sequence's frames track and
    // the start time of the first (0 keys: no frames track).
    int32_t frameKeyCount = 0;
    float firstFrameKeyTime = 0.0f;
    // Nine-slice sprites: the box comes from GetTransformedBBox.
    bool nineSliceEnabled = false;
    // Frames as texture page entries (in the game data), else pages of its
    // own (sprites made at run time); not owned here.
    struct TexturePageEntry** frameEntries = nullptr;
    int32_t frameEntryCount = 0;
    const int32_t* framePages = nullptr;
    int32_t framePageCount = 0;

    // ---- Collision (Sprite_Collision.cpp) ----
    // The precise tests against the frame's mask, for an instance with box
    // `box` (left, top, right, bottom) at (x, y) with scales and angle. The
    // inclusive forms take whole-pixel boxes with inclusive right and
    // bottom edges. Until masks exist they answer what the installed hooks
    // say, else true (the box test already passed).
    bool CollidePoint(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                      float px, float py) const;
    bool CollidePointInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                               float angle, int32_t px, int32_t py) const;
    bool CollideRect(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                     float x1, float y1, float x2, float y2) const;
    bool CollideRectInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                              float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool CollideLine(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                     float x1, float y1, float x2, float y2) const;
    bool CollideLineInclusive(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                              float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool CollideEllipse(float frame, const float box[4], int32_t x, int32_t y, float scaleX, float scaleY,
                        float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // This sprite's instance (frame, box, position, scales, angle) against
    // another sprite's.
    bool CollideSprite(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle,
                       const CSprite* other, float otherFrame, const float otherBox[4], float otherX, float otherY,
                       float otherScaleX, float otherScaleY, float otherAngle, bool inclusive) const;
    // The nine-slice box for the scales (left, top, right, bottom, relative
    // to the instance's position).
    void GetTransformedBBox(float scaleX, float scaleY, float box[4]) const;

    // ---- Masks and the tilemap tests (Sprite_Collision.cpp) ----
    // One mask per frame (maskCount of them), each rows of (box width + 7)
    // / 8 bytes over the inclusive box, most significant bit first. Not
    // owned here.
    uint8_t** masks = nullptr;
    int32_t maskCount = 0;
    // Mask bytes of a frame (rows of (box width + 7) / 8 bytes over the box, MSB first), or null.
    const uint8_t* GetMask(int32_t frame) const;
    bool MaskHit(float x, float y, const uint8_t* mask, float scaleX, float scaleY, bool floorCoords) const;
    // Non-precise cell tests; cell = left, top, right, bottom.
    bool CollideTilemapEllipse(const float cell[4], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapLine(const float cell[4], float x1, float y1, float x2, float y2) const;
    // Called on the tile set's mask sprite; quad = world corners TL, TR, BR, BL (x0,y0..x3,y3); local = the tile-local corners.
    bool CollideTilemapRect(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapEllipseMask(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapLineMask(const uint8_t* mask, const float quad[8], const float local[8], float x1, float y1, float x2, float y2) const;
    bool CollideTilemapInstance(float frame, const float box[4], float x, float y, float scaleX, float scaleY, float angle, const float quad[8], const float local[8], const uint8_t* tileMask, const CSprite* tileSprite) const;
};

// The answers of the precise tests while the sprite module has no masks
// (tests install fixed answers). A null hook answers true; the nine-slice
// box without a hook is the plain box from the origin, scaled.
struct SpriteCollisionHooks {
    bool (*point)(const CSprite* sprite, bool inclusive) = nullptr;
    bool (*rect)(const CSprite* sprite, bool inclusive) = nullptr;
    bool (*line)(const CSprite* sprite, bool inclusive) = nullptr;
    bool (*ellipse)(const CSprite* sprite) = nullptr;
    bool (*sprite)(const CSprite* sprite, const CSprite* other, bool inclusive) = nullptr;
    void (*nineSliceBox)(const CSprite* sprite, float scaleX, float scaleY, float box[4]) = nullptr;
};
// Returns the previous hooks; null restores the defaults.
const SpriteCollisionHooks* Sprite_SetCollisionHooks(const SpriteCollisionHooks* hooks);

class CSkeletonInstance;

// The skeleton runtime's calls that instances make. No runtime installed:
// no skeleton is ever made.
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
    bool (*collidePoint)(CSkeletonInstance* skeleton, float frame, float px, float py);
    bool (*collideRect)(CSkeletonInstance* skeleton, float frame, float x1, float y1, float x2, float y2);
    bool (*collideLine)(CSkeletonInstance* skeleton, float frame, float x1, float y1, float x2, float y2);
    bool (*collideEllipse)(CSkeletonInstance* skeleton, float frame, float x1, float y1, float x2, float y2);
    bool (*collideSkeleton)(CSkeletonInstance* skeleton, float frame, CSkeletonInstance* other, float otherFrame);
    bool (*collideSpriteMask)(CSkeletonInstance* skeleton, float frame, const CSprite* sprite, float spriteFrame,
                              const float box[4], float x, float y, float scaleX, float scaleY, float angle);
};
// Returns the previous services; null uninstalls.
const SkeletonServices* Skeleton_SetServices(const SkeletonServices* services);
const SkeletonServices* Skeleton_GetServices();

// Appends a slot holding an empty sprite named by a copy of name, or
// "__newsprite" and the id when name is null; returns the id (-1 only when
// the table cannot grow).
int32_t Sprite_AddEmpty(const char* name);
// Null outside the table or for an empty slot.
CSprite* Sprite_Get(int32_t id);
bool Sprite_Exists(int32_t id);
// "<undefined>" outside the table or for an empty slot.
const char* Sprite_GetName(int32_t id);
int32_t Sprite_GetCount();
// Frees every name and sprite and the table itself; the table is empty after.
void Sprite_FreeTable();
