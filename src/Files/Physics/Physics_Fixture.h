// Fixture definitions: a shape in metres and its material, numbered from 1
// by a process-wide counter that never reuses an id, bindable to any number
// of instances (binding copies it into the world). Main thread only.
#pragma once

#include "Shim/LiquidFun/LiquidFun.h"

#include <cstdint>

class CInstance;

struct PhysicsPoint {
    float x;
    float y;
};

class CPhysicsFixture {
public:
    ~CPhysicsFixture();

    // Each drops the current shape and point list first.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();  // empty, room for 32 points
    void SetChainShape(bool loop);
    // Polygons take up to 32 points, each checked for convexity and
    // clockwise order on screen (a failing point is reported and kept);
    // chains grow by half. False when refused.
    bool AddPoint(float x, float y);
    // Turns the points into the shape before a bind; the instance names
    // the object in the message for too few points.
    void PrepareShape(const CInstance* instance);
    void TranslateShape(float dx, float dy);

    bool HasShape() const { return def.shape != nullptr; }
    LiquidFunShapeType ShapeType() const { return shape ? shape->type : LIQUIDFUN_SHAPE_POLYGON; }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    PhysicsPoint* points = nullptr;  // owned; polygon, chain and edge shapes
    bool kinematic = false;
    bool chainLoop = false;
    int32_t id = 0;
    // friction 0.2, filter {1, 0xFFFF, 0}; def.shape is `shape` or null.
    LiquidFunFixtureDef def;
    LiquidFunShape* shape = nullptr;  // owned

private:
    void ClearShape();
    void ReservePoints(int32_t capacity);
};

// A new definition with the next id, entered in the table.
CPhysicsFixture* PhysicsFixture_New();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// False when the id is unknown.
bool PhysicsFixture_Delete(int32_t id);
// Every definition (program exit).
void PhysicsFixture_DeleteAll();
