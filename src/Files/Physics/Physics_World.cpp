#include "Files/Physics/Physics_World.h"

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
