// An instance's physics representation: its body in the room's world, its
// fixtures by per-instance id (from 0), the offset between body origin and
// instance, and where the body was at the start of the step. Lengths are
// metres on this interface unless named pixels; angles degrees (radians in
// the body, not negated). Main thread only, never while the world steps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class b2Body;
class b2Fixture;
class CInstance;
class CPhysicsWorld;

class CPhysicsObject {
public:
    // The body belongs to the world; the last position starts at the
    // body's position.
    CPhysicsObject(b2Body* body, CPhysicsWorld* world);

    // The next id, taken whether or not the fixture is the body's; only
    // one of the body's own is entered in the map.
    int32_t AddFixture(b2Fixture* fixture);
    // Forgets the fixture's pending contacts, then destroys it.
    bool RemoveFixture(int32_t id);
    bool OwnsFixture(const b2Fixture* fixture) const;
    b2Fixture* FindFixture(int32_t id) const;
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    // The mass follows at once.
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);

    // Each keeps what it does not set and wakes the body.
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    // A non-zero velocity turns a static body kinematic first, so that the
    // body can carry it.
    void SetLinearVelocity(float vx, float vy);
    // Static bodies keep no angular velocity.
    void SetAngularVelocity(float degreesPerSecond);
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);
    // Dynamic bodies only; points and forces in world terms, or in the
    // body's own for the local forms.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // The segment in room pixels against every fixture and chain child;
    // the smallest fraction wins.
    bool RayCast(float x1, float y1, float x2, float y2, float maxFraction, double* normalX, double* normalY,
                 double* fraction) const;
    // Fixture outlines and attached joints in the current draw colour.
    void DrawDebug(float scaleReciprocal) const;
    // Joints, then the body, in the world it lives in (nothing once that
    // world is gone); the map emptied. The caller deletes the object and
    // clears the instance's pointer.
    void Free();

    b2Body* m_pBody;
    // Null once the body is gone, with it or before it.
    CPhysicsWorld* m_world;
    float m_originX = 0.0f, m_originY = 0.0f;  // room pixels, not rotated
    float m_prevX, m_prevY;                      // last position, metres
    int32_t m_categorySlot = -1;
    int32_t m_nextFixtureId = 0;
    std::vector<std::pair<int32_t, b2Fixture*>> m_fixtures;  // by ascending id
};

// Any fixture of A placed at (x, y, angle) in metres and radians overlapping
// any fixture of B where B is; false without a physics object on either.
bool Physics_TestOverlap(const CInstance* a, const CInstance* b, float x, float y, float angle);
