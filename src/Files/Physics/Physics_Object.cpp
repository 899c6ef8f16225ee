/*
 * Wraps one Box2D body for an instance: it numbers the body's fixtures, changes its motion and
 * mass, casts rays against it and draws its outline. Scripts hold fixture ids, which the methods
 * turn into pointers through FindFixture, so an unknown id has no effect or reads 0. Setters work
 * in the body's own units with angles in degrees, and wake the body where a sleeping one would
 * miss the change. After Free the body pointer is null, and the methods that use it must no longer
 * be called.
 */
#include "Files/Physics/Physics_Object.h"

#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_pulley_joint.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

void Wake(b2Body* body)
{
    // Box2D's SetAwake(true) also resets an awake body's sleep time; an
    // awake body keeps it.
    if (!body->IsAwake())
        body->SetAwake(true);
}

// Applies the rotation without the translation, which suits forces and impulses: on a body turned
// 90 degrees, (1, 0) becomes (0, 1).
b2Vec2 Rotate(const b2Body* body, float x, float y) { return b2Mul(body->GetTransform().q, b2Vec2(x, y)); }

}  // namespace

// The body must not be null, since its position is read here to seed the previous position.
CPhysicsObject::CPhysicsObject(b2Body* body, CPhysicsWorld* world)
    : m_pBody(body), m_world(world), m_prevX(body->GetPosition().x), m_prevY(body->GetPosition().y)
{
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // An id is consumed even when the fixture is null or belongs to another body; later lookups of
    // that id simply find nothing. Ids only grow, so appending keeps the list sorted for
    // FindFixture.
    const int32_t id = m_nextFixtureId++;
    if (fixture && OwnsFixture(fixture))
        m_fixtures.emplace_back(id, fixture);
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    // Binary search for the first entry not below id. With ids 3 and 5 stored, a search for 4
    // stops at 5, and the equality test turns that into null.
    const auto it = std::lower_bound(m_fixtures.begin(), m_fixtures.end(), id,
                                     [](const std::pair<int32_t, b2Fixture*>& e, int32_t key) { return e.first < key; });
    return it != m_fixtures.end() && it->first == id ? it->second : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    b2Fixture* fixture = FindFixture(id);
    if (!fixture)
        return false;
    // The world must drop its contacts while the fixture still exists; once destroyed, they would
    // point at freed memory.
    if (m_world)
        m_world->ForgetFixtureContacts(fixture);
    LiquidFun_DestroyFixture(fixture);
    // Searches by id because the fixture pointer is dead by now. FindFixture succeeded above, so
    // the entry is there, and erasing it keeps the order.
    m_fixtures.erase(std::find_if(m_fixtures.begin(), m_fixtures.end(),
                                  [id](const std::pair<int32_t, b2Fixture*>& e) { return e.first == id; }));
    return true;
}

// Compares addresses without dereferencing the argument.
bool CPhysicsObject::OwnsFixture(const b2Fixture* fixture) const
{
    for (const b2Fixture* f = m_pBody->GetFixtureList(); f; f = f->GetNext())
        if (f == fixture)
            return true;
    return false;
}

float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id)) {
        LiquidFun_SetDensity(f, value);
        // Box2D does not recompute the body's mass when a density changes, so it is asked to here.
        // This also replaces any values set earlier through SetMassProperties.
        m_pBody->ResetMassData();
    }
}

void CPhysicsObject::SetFixtureFriction(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id))
        LiquidFun_SetFriction(f, value);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id))
        LiquidFun_SetRestitution(f, value);
}

// Moves the body at once, keeping its angle. No pixel scale is applied, so x and y are in world
// units.
void CPhysicsObject::SetPosition(float x, float y)
{
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    Wake(m_pBody);
}

void CPhysicsObject::SetRotation(float degrees)
{
    m_pBody->SetTransform(m_pBody->GetPosition(), degrees * kPi / 180.0f);
    Wake(m_pBody);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    const bool moving = vx != 0.0f || vy != 0.0f;
    // Box2D ignores a velocity on a static body, so a non-zero one turns the body kinematic first.
    // It stays kinematic afterwards, even if the velocity is later set to zero; a zero velocity
    // leaves a static body static.
    if (moving && m_pBody->GetType() == b2_staticBody)
        m_pBody->SetType(b2_kinematicBody);
    if (m_pBody->GetType() != b2_staticBody) {
        if (moving)
            Wake(m_pBody);
        m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    }
    Wake(m_pBody);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    // Unlike the linear setter, this does not change a static body's type, so the spin is dropped.
    if (m_pBody->GetType() != b2_staticBody) {
        const float radians = degreesPerSecond * kPi / 180.0f;
        if (radians != 0.0f)
            Wake(m_pBody);
        m_pBody->SetAngularVelocity(radians);
    }
    Wake(m_pBody);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia)
{
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    // Box2D ignores this for bodies that are not dynamic, and takes a mass of zero or less as 1.
    // The inertia is about the body's origin, not its centre of mass.
    m_pBody->SetMassData(&data);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    // The point and the force are both in world space. A force off the centre of mass also turns
    // the body.
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    // The force is only rotated, but the point is rotated and translated, because one is a
    // direction and the other a place on the body.
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyForce(Rotate(m_pBody, fx, fy), m_pBody->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyLinearImpulse(Rotate(m_pBody, ix, iy), m_pBody->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (m_pBody->GetType() == b2_dynamicBody)
        m_pBody->ApplyAngularImpulse(impulse, true);
}

// Finds the nearest hit among the body's primary fixtures. The outputs are written on a hit and
// left untouched on a miss, so check the result before reading them. The fraction is measured
// along the segment from the first point to the second.
bool CPhysicsObject::RayCast(float x1, float y1, float x2, float y2, float maxFraction, double* normalX,
                             double* normalY, double* fraction) const
{
    const CPhysicsWorld* world = m_world ? m_world : Physics_Host().currentWorld();
    const float s = world ? world->pixelToMetreScale : 1.0f;
    b2RayCastInput input;
    input.p1.Set(x1 * s, y1 * s);
    input.p2.Set(x2 * s, y2 * s);
    input.maxFraction = maxFraction;
    bool hit = false;
    b2RayCastOutput best{};
    for (b2Fixture* f = m_pBody->GetFixtureList(); f; f = f->GetNext()) {
        if (!LiquidFun_IsPrimary(f))
            continue;
        b2RayCastOutput out;
        // The !hit test lets the first hit in, as best starts with a fraction of 0. Hits at 0.6
        // and then 0.3 leave 0.3.
        if (LiquidFun_RayCast(f, &out, input) && (!hit || out.fraction < best.fraction)) {
            best = out;
            hit = true;
        }
    }
    if (hit) {
        *normalX = best.normal.x;
        *normalY = best.normal.y;
        *fraction = best.fraction;
    }
    return hit;
}

// The factor k turns world units into the room pixels that the host draws in.
void CPhysicsObject::DrawDebug(float k) const
{
    const PhysicsHost& host = Physics_Host();
    const b2Transform& xf = m_pBody->GetTransform();
    // Box2D keeps the newest fixture first; the body's order is creation
    // order, so walk the list from its end.
    std::vector<b2Fixture*> order;
    for (b2Fixture* f = m_pBody->GetFixtureList(); f; f = f->GetNext())
        if (LiquidFun_IsPrimary(f))
            order.push_back(f);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const LiquidFunShape* shape = LiquidFun_GetShape(*it);
        if (!shape)
            continue;
        if (shape->type == LIQUIDFUN_SHAPE_CIRCLE) {
            const b2Vec2 c = b2Mul(xf, shape->centre);
            const float r = shape->radius;
            // The ellipse is given by its bounding box: centre (2, 3), radius 0.5 and k = 10 give
            // (15, 25) to (25, 35).
            host.ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
        } else if (shape->type == LIQUIDFUN_SHAPE_POLYGON) {
            for (int32_t i = 0; i < shape->count; ++i) {
                const b2Vec2 a = b2Mul(xf, shape->vertices[i]);
                // The modulo closes the outline: with 4 vertices, the last edge runs from 3 back
                // to 0.
                const b2Vec2 b = b2Mul(xf, shape->vertices[(i + 1) % shape->count]);
                host.line(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    // A joint is in the edge lists of both its bodies, so it is drawn once for each body that is
    // drawn.
    for (const b2JointEdge* edge = m_pBody->GetJointList(); edge; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const b2Vec2 a = joint->GetAnchorA();
        switch (joint->GetType()) {
        case e_revoluteJoint:
            // The offsets are added after scaling, so the cross stays 4 pixels wide whatever k is.
            host.line(a.x * k - 2, a.y * k - 2, a.x * k + 2, a.y * k + 2);
            host.line(a.x * k - 2, a.y * k + 2, a.x * k + 2, a.y * k - 2);
            break;
        case e_prismaticJoint: {
            const b2Vec2 p = m_pBody->GetPosition();
            host.line(a.x * k, a.y * k, p.x * k, p.y * k);
            break;
        }
        case e_distanceJoint: {
            const b2Vec2 b = joint->GetAnchorB();
            host.line(a.x * k, a.y * k, b.x * k, b.y * k);
            break;
        }
        case e_pulleyJoint: {
            auto* pulley = static_cast<b2PulleyJoint*>(joint);
            // Each body draws its own side of the rope, then the line between the two ground
            // anchors.
            const bool isA = joint->GetBodyA() == m_pBody;
            const b2Vec2 anchor = isA ? pulley->GetAnchorA() : pulley->GetAnchorB();
            const b2Vec2 ground = isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB();
            const b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
            host.line(anchor.x * k, anchor.y * k, ground.x * k, ground.y * k);
            host.line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
            break;
        }
        default:
            break;
        }
    }
}

void CPhysicsObject::Free()
{
    // The records of the body's joints go with it (Box2D destroys the
    // joints). The body's own world, not the current room's: an instance
    // the collector frees after its room ended has none left.
    if (m_world)
        m_world->DestroyBody(this);
    // Clearing both pointers makes a second Free skip the world, and lets Physics_TestOverlap
    // recognise an object without a body.
    m_pBody = nullptr;
    m_world = nullptr;
    m_fixtures.clear();
    m_fixtures.shrink_to_fit();
}

bool Physics_TestOverlap(const CInstance* a, const CInstance* b, float x, float y, float angle)
{
    const PhysicsHost& host = Physics_Host();
    const CPhysicsObject* pa = a ? host.physics(a) : nullptr;
    const CPhysicsObject* pb = b ? host.physics(b) : nullptr;
    if (!pa || !pb || !pa->m_pBody || !pb->m_pBody)
        return false;
    // Tests a as if it stood at x, y with the angle in radians, without moving its body; b is
    // taken where it is. Position is in world units.
    const b2Transform xfA(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& xfB = pb->m_pBody->GetTransform();
    for (b2Fixture* fa = pa->m_pBody->GetFixtureList(); fa; fa = fa->GetNext()) {
        if (!LiquidFun_IsPrimary(fa))
            continue;
        // Each primary fixture of a is tried against each of b, stopping at the first overlap.
        for (b2Fixture* fb = pb->m_pBody->GetFixtureList(); fb; fb = fb->GetNext())
            if (LiquidFun_IsPrimary(fb) && LiquidFun_TestOverlap(fa, xfA, fb, xfB))
                return true;
    }
    return false;
}
