// The physics world as far as instances reach it: the pixels-to-metres
// factor, fixture definitions and their binding to an instance. Until the
// simulation exists the world records what it was given (tests read the
// bound fixtures). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

enum PhysicsShapeKind : int32_t {
    PHYSICS_SHAPE_NONE = -1,
    PHYSICS_SHAPE_CIRCLE = 0,
    PHYSICS_SHAPE_POLYGON = 1,
};

struct PhysicsPoint {
    float x;
    float y;
};

// A fixture definition: shape in metres and material settings.
class CPhysicsFixture {
public:
    void SetCircleShape(float radius);
    void SetPolygonShape();
    void AddPolygonPoint(float x, float y);

    int32_t shape = PHYSICS_SHAPE_NONE;
    float radius = 0.0f;
    std::vector<PhysicsPoint> points;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool sensor = false;
    int32_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    bool awake = false;
    bool kinematic = false;
};

CPhysicsFixture* PhysicsFixture_Create();
void PhysicsFixture_Delete(CPhysicsFixture* fixture);

// A fixture bound to an instance, as the world keeps it.
struct PhysicsBinding {
    const CInstance* instance;
    CPhysicsFixture fixture;  // a copy
    float offsetX;
    float offsetY;
};

class CPhysicsWorld {
public:
    explicit CPhysicsWorld(float pixelsToMetres) : pixelToMetreScale(pixelsToMetres) {}
    // A room's world: its scale and the game speed it steps at.
    void Init(float pixelsToMetres, float speed)
    {
        pixelToMetreScale = pixelsToMetres;
        gameSpeed = speed;
    }
    void SetGravity(float x, float y)
    {
        gravityX = x;
        gravityY = y;
    }
    void InitFrom(const CPhysicsWorld& other)
    {
        Init(other.pixelToMetreScale, other.gameSpeed);
        SetGravity(other.gravityX, other.gravityY);
    }
    // Every body and joint gone.
    void DestroyAll() { bindings.clear(); }
    // Copies the definition; the caller deletes its own.
    void BindFixture(const CInstance* instance, const CPhysicsFixture& fixture, float offsetX, float offsetY);

    float pixelToMetreScale;
    float gameSpeed = 30.0f;
    float gravityX = 0.0f, gravityY = 0.0f;
    std::vector<PhysicsBinding> bindings;
};
