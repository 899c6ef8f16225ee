// The world's debug draw through the engine's own line, triangle and
// ellipse primitives, in room pixels (world lengths divided by the scale).
// Each call saves the draw colour, draws in its own and restores it.
#pragma once

#include <box2d/b2_draw.h>

#include <cstdint>

class CPhysicsWorld;

// A Box2D colour as the engine's colour word: each channel
// min(255, trunc(c x 256)), red in the low byte.
uint32_t PhysicsDebug_Colour(const b2Color& colour);
// The engine's debug flags as Box2D's draw flags: 1 shapes, 2 joints,
// 8 bounding boxes, 64 pairs, 4 centres of mass; other bits are dropped.
uint32_t PhysicsDebug_Flags(uint32_t engineFlags);

class CPhysicsDebugRender final : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    // LiquidFun's particles slot: never requested.
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;

private:
    CPhysicsWorld* m_world;
};
