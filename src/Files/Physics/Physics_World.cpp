#include "Files/Physics/Physics_World.h"

#include "Shim/LiquidFun/LiquidFun.h"

void CPhysicsFixture::SetCircleShape(float circleRadius)
{
    shape = PHYSICS_SHAPE_CIRCLE;
    radius = circleRadius;
    points.clear();
}

void CPhysicsFixture::SetPolygonShape()
{
    shape = PHYSICS_SHAPE_POLYGON;
    points.clear();
}

void CPhysicsFixture::AddPolygonPoint(float x, float y) { points.push_back({x, y}); }

CPhysicsFixture* PhysicsFixture_Create() { return new CPhysicsFixture(); }

void PhysicsFixture_Delete(CPhysicsFixture* fixture) { delete fixture; }

void CPhysicsWorld::BindFixture(const CInstance* instance, const CPhysicsFixture& fixture, float offsetX,
                                float offsetY)
{
    bindings.push_back({instance, fixture, offsetX, offsetY});
}

CPhysicsWorld::CPhysicsWorld(float pixelsToMetres)
    : pixelToMetreScale(pixelsToMetres), m_pWorld(new b2World(b2Vec2(0.0f, 0.0f)))
{
}

CPhysicsWorld::~CPhysicsWorld() { delete m_pWorld; }

void CPhysicsWorld::SetGravity(float x, float y)
{
    gravityX = x;
    gravityY = y;
    m_pWorld->SetGravity(b2Vec2(x, y));
}

namespace {

bool TakesPart(const PhysicsContact& contact, const CInstance* instance)
{
    return instance != nullptr && (contact.instanceA == instance || contact.instanceB == instance);
}

}  // namespace

int32_t PhysicsCollision_GetPointCount(const CPhysicsWorld* world, const CInstance* instance)
{
    if (!TakesPart(world->collision, instance))
        return 0;
    const int32_t count = world->collision.pointCount;
    return count < 0 ? 0 : (count > PhysicsContact::kMaxPoints ? PhysicsContact::kMaxPoints : count);
}

bool PhysicsCollision_GetPoint(const CPhysicsWorld* world, const CInstance* instance, int32_t i, float* x, float* y)
{
    const PhysicsContact& contact = world->collision;
    if (i < 0 || i >= PhysicsCollision_GetPointCount(world, instance))
        return false;
    *x = contact.points[i].x / world->pixelToMetreScale;
    *y = contact.points[i].y / world->pixelToMetreScale;
    return true;
}

bool PhysicsCollision_GetNormal(const CPhysicsWorld* world, const CInstance* instance, int32_t i, float* x, float* y)
{
    const PhysicsContact& contact = world->collision;
    if (i < 0 || i >= PhysicsCollision_GetPointCount(world, instance))
        return false;
    *x = contact.normal.x;
    *y = contact.normal.y;
    return true;
}
