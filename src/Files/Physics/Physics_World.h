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
    // Copies the definition; the caller deletes its own.
    void BindFixture(const CInstance* instance, const CPhysicsFixture& fixture, float offsetX, float offsetY);

    float pixelToMetreScale;
    std::vector<PhysicsBinding> bindings;
};
