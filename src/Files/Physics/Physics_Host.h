// What the physics layer needs of instances, objects, the room and the
// drawing primitives, all of which sit on higher layers. The start-up
// sequence installs the engine's host (Run_InstallPhysicsHost); until then
// the defaults answer as if there were no instances, objects or room: no
// flags, no path, no event, no partners, no drawing.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;
struct RValue;

// A sprite frame as particle drawing needs it.
struct PhysicsSpriteFrame {
    void* texture;
    float u0, v0, u1, v1;   // texture coordinates
    float left, top;        // frame offset less the sprite's origin, pixels
    float width, height;    // cropped size, at least 1
    int32_t frameCount;
};

struct PhysicsHost {
    // ---- Instances ----
    int32_t (*objectIndex)(const CInstance* instance);
    uint32_t (*flags)(const CInstance* instance);  // the instance flag word
    // Position in pixels, image angle in degrees.
    void (*placement)(const CInstance* instance, float* x, float* y, float* imageAngle);
    // Moves the instance to a body: x, y, the image angle through its
    // setter, the bounds flag and the collision trees' dirty mark.
    void (*place)(CInstance* instance, float x, float y, float imageAngle);
    CPhysicsObject* (*physics)(const CInstance* instance);
    void (*setPhysics)(CInstance* instance, CPhysicsObject* object);
    // ---- Events ----
    // The collision event of self for other's object, other as other.
    void (*performCollision)(CInstance* self, CInstance* other);
    // The current room's active instances in list order.
    CInstance* (*firstActive)();
    CInstance* (*nextActive)(CInstance* instance);
    bool (*hasPath)(const CInstance* instance);
    // True when the path's end was reached (the caller raises its event).
    bool (*advancePath)(CInstance* instance);
    void (*performPathEnd)(CInstance* instance);
    // ---- Objects ----
    // The parent index when it names an existing object, else -1.
    int32_t (*objectParent)(int32_t object);
    const char* (*objectName)(int32_t object);
    // The collision pair table as (p, q) index pairs, front to back.
    const int32_t* (*collisionPairs)(int32_t* pairCount);
    // ---- Rooms ----
    CPhysicsWorld* (*currentWorld)();
    bool (*hasRoom)();
    // The current room takes the world and frees it at its end.
    void (*adoptWorld)(CPhysicsWorld* world);
    int32_t (*gameSpeed)();  // frames per second
    // ---- Built-ins ----
    int32_t (*instanceId)(const CInstance* instance);
    // The instance iterator over a target (-1 self, -2 other, -3 all, an
    // object with its descendants, an instance id); stops when visit
    // answers false.
    void (*forEachTarget)(int32_t target, CInstance* self, CInstance* other, bool (*visit)(CInstance*, void*),
                          void* context);
    // The first instance of an object's list, or null.
    CInstance* (*firstOfObject)(int32_t object);
    // The live instance of an id, or null.
    CInstance* (*findInstance)(int32_t id);
    // ---- Buffers (the particle data) ----
    void* (*findBuffer)(int32_t index);  // null: no such buffer
    void (*bufferWrite)(void* buffer, int32_t type, double value);
    uint32_t (*bufferTell)(void* buffer);
    void (*bufferSeek)(void* buffer, uint32_t position);  // from the start
    // A run of 4-byte fields: the first as a typed write (its alignment and
    // growth), the rest as bytes after it. False, with nothing written,
    // where that would differ from typed writes (wrap or fixed buffers,
    // alignment over 4): the caller then writes field by field.
    bool (*bufferWriteRun)(void* buffer, int32_t firstType, double firstValue, const uint32_t* rest,
                           int32_t restCount);
    // ---- Sprites on texture pages (particle drawing) ----
    // The sprite argument read as a sprite reference, its own messages; -1
    // for none.
    int32_t (*spriteArg)(RValue* args, int index);
    // Frame subimage (already wrapped) of a sprite: false when the sprite or
    // the frame's page is missing. Corners relative to the instance point.
    bool (*spriteFrame)(int32_t sprite, int32_t* subimage, PhysicsSpriteFrame* out);
    // Room for count vertices {u, v, colour, x, y, z} in a triangle-list
    // batch on the texture; null on failure.
    void* (*allocVertices)(void* texture, int32_t count);
    int32_t (*maxBatchVertices)();
    float (*drawDepth)();
    bool (*cornerIdentification)();
    void (*cornerColours)(uint32_t colour, float alpha, uint32_t out[4]);
    // ---- Drawing (room pixels, the engine's colour word) ----
    uint32_t (*getColour)();
    void (*setColour)(uint32_t colour);
    void (*line)(float x1, float y1, float x2, float y2);
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3);
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline);
};

// The table in force; Physics_SetHost replaces it whole.
const PhysicsHost& Physics_Host();
void Physics_SetHost(const PhysicsHost& host);
// The defaults above (tests put them back).
PhysicsHost Physics_DefaultHost();
