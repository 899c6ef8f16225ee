#include "Files/Physics/Physics_Object.h"

#include "Shim/LiquidFun/LiquidFun.h"

namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

CPhysicsObject::CPhysicsObject(b2Body* body)
    : m_pBody(body), m_prevX(body->GetPosition().x), m_prevY(body->GetPosition().y)
{
}

void CPhysicsObject::SetRotation(float degrees)
{
    m_pBody->SetTransform(m_pBody->GetPosition(), degrees * kPi / 180.0f);
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    // The body refuses a static body's velocity and wakes for a non-zero one.
    m_pBody->SetAngularVelocity(degreesPerSecond * kPi / 180.0f);
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y)
{
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if ((vx != 0.0f || vy != 0.0f) && m_pBody->GetType() == b2_staticBody)
        m_pBody->SetType(b2_kinematicBody);
    m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    m_pBody->SetAwake(true);
}
