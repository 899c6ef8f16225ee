// An instance's rigid body: its body in the room's world and where the body
// was at the previous step. Lengths in metres, angles in degrees on this
// interface (radians in the body). Main thread only, never while the world
// steps.
#pragma once

class b2Body;

class CPhysicsObject {
public:
    // The body belongs to its world; the previous position starts at the
    // body's position.
    explicit CPhysicsObject(b2Body* body);

    // Each keeps what it does not set and wakes the body.
    void SetRotation(float degrees);
    // Static bodies keep no angular velocity.
    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);
    // A non-zero velocity turns a static body kinematic first, so that the
    // body can carry it.
    void SetLinearVelocity(float vx, float vy);

    b2Body* m_pBody;
    float m_prevX, m_prevY;
};
