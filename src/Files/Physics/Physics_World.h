// The physics world as far as instances reach it: the pixels-to-metres
// factor, the body world, fixture definitions and their binding to an
// instance, and the collision being handled. Nothing steps the world yet;
// bound fixtures are recorded as given (tests read them). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class b2World;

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

// The contact of the collision being handled: its two instances, its
// points in world metres and its normal (from A to B, shared by the points).
struct PhysicsContact {
    static constexpr int32_t kMaxPoints = 2;
    const CInstance* instanceA = nullptr;
    const CInstance* instanceB = nullptr;
    int32_t pointCount = 0;  // 0: no collision being handled
    PhysicsPoint points[kMaxPoints] = {};
    PhysicsPoint normal = {};
};

class CPhysicsWorld {
public:
    explicit CPhysicsWorld(float pixelsToMetres);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    // A room's world: its scale and the game speed it steps at.
    void Init(float pixelsToMetres, float speed)
    {
        pixelToMetreScale = pixelsToMetres;
        gameSpeed = speed;
    }
    void SetGravity(float x, float y);
    void InitFrom(const CPhysicsWorld& other)
    {
        Init(other.pixelToMetreScale, other.gameSpeed);
        SetGravity(other.gravityX, other.gravityY);
    }
    // Every body and joint gone.
    void DestroyAll() { bindings.clear(); }
    // Copies the definition; the caller deletes its own.
    void BindFixture(const CInstance* instance, const CPhysicsFixture& fixture, float offsetX, float offsetY);

    float pixelToMetreScale;  // metres per pixel
    float gameSpeed = 30.0f;
    float gravityX = 0.0f, gravityY = 0.0f;
    b2World* m_pWorld;  // owned; its bodies go with it
    std::vector<PhysicsBinding> bindings;
    PhysicsContact collision;
};

// The contact's answers for one instance: 0 points, or false, unless it
// takes part in the collision being handled. Points are in pixels (divided
// by the world's scale).
int32_t PhysicsCollision_GetPointCount(const CPhysicsWorld* world, const CInstance* instance);
bool PhysicsCollision_GetPoint(const CPhysicsWorld* world, const CInstance* instance, int32_t i, float* x, float* y);
bool PhysicsCollision_GetNormal(const CPhysicsWorld* world, const CInstance* instance, int32_t i, float* x,
                                float* y);
