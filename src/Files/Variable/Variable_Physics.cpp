// Physics variables: the instance's rigid body and the contacts of the
// collision being handled. Lengths convert between the body's metres and the
// room's pixels with the world's scale (metres per pixel), speeds per step
// with the game clock's rate, angles between radians and degrees; all in
// single precision, as the body keeps them. Getters answer undefined while
// what they read is missing; setters report what is missing.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Main.h"
#include "Files/Variable/Variable_Instance.h"
#include "Platform/Platform_Timing.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

float ToDegrees(float radians) { return radians * 180.0f / kPi; }

// Steps per second, as room_speed reads it.
float StepsPerSecond() { return static_cast<float>(g_MainFrameClock.GetFps()); }

// The length of a velocity in pixels per step.
float PixelsPerStep(const b2Vec2& velocity, float scale)
{
    const float f = StepsPerSecond();
    const float x = velocity.x / scale / f;
    const float y = velocity.y / scale / f;
    return std::sqrt(x * x + y * y);
}

// The body, or null without one.
b2Body* Body(const CInstance* self) { return self->pPhysicsObject ? self->pPhysicsObject->m_pBody : nullptr; }

// The current room's world, or null without a room or a world.
const CPhysicsWorld* World()
{
    return g_pCurrentRoom ? g_pCurrentRoom->physicsWorld : nullptr;
}

bool NoObject(CInstance* self)
{
    Error_Report("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 Object_GetName(self->i_objectindex));
    return false;
}

// Setters that need only the body: the body, or null once reported.
b2Body* BodyToSet(CInstance* self)
{
    b2Body* body = Body(self);
    if (!body)
        NoObject(self);
    return body;
}

// Setters that need a room with a world and the body. Without a room they
// do nothing and succeed (*done set); otherwise a missing world or body is
// reported.
CPhysicsObject* ObjectInWorld(CInstance* self, float* scale, bool* done)
{
    *done = true;
    if (g_pCurrentRoom == nullptr)
        return nullptr;
    *done = false;
    if (g_pCurrentRoom->physicsWorld == nullptr) {
        Error_Report("Can not set any physics properties as physics has not been in this room.");
        return nullptr;
    }
    if (self->pPhysicsObject == nullptr || self->pPhysicsObject->m_pBody == nullptr) {
        NoObject(self);
        return nullptr;
    }
    *scale = g_pCurrentRoom->physicsWorld->pixelToMetreScale;
    return self->pPhysicsObject;
}

// A contact getter: undefined without a room; a negative index reported;
// undefined without a world; past the contacts the result stays unset.
enum ContactPart { CONTACT_POINT_X, CONTACT_POINT_Y, CONTACT_NORMAL_X, CONTACT_NORMAL_Y };

bool ContactGetter(const char* name, ContactPart part, CInstance* self, int32_t arrayIndex, RValue* out)
{
    if (g_pCurrentRoom == nullptr)
        return Code_VariableOutUndefined(out);
    if (arrayIndex < 0) {
        Error_Report("Invalid index passed to %s %d", name, arrayIndex);
        return false;
    }
    const CPhysicsWorld* world = g_pCurrentRoom->physicsWorld;
    if (world == nullptr)
        return Code_VariableOutUndefined(out);
    float x = 0.0f, y = 0.0f;
    const bool found = part == CONTACT_POINT_X || part == CONTACT_POINT_Y
                           ? PhysicsCollision_GetPoint(world, self, arrayIndex, &x, &y)
                           : PhysicsCollision_GetNormal(world, self, arrayIndex, &x, &y);
    if (found)
        Code_VariableOutReal(out, part == CONTACT_POINT_X || part == CONTACT_NORMAL_X ? x : y);
    return true;
}

}  // namespace

// ---- Getters that need only the body ----

#define BODY_GET(name, expr)                                          \
    bool Variable_Get_##name(CInstance* self, int32_t, RValue* out)   \
    {                                                                 \
        const b2Body* body = Body(self);                              \
        if (!body)                                                    \
            return Code_VariableOutUndefined(out);                        \
        return Code_VariableOutReal(out, (expr));                         \
    }

BODY_GET(phy_active, LiquidFun_IsActive(body) ? 1.0 : 0.0)
BODY_GET(phy_rotation, ToDegrees(body->GetAngle()))
BODY_GET(phy_angular_velocity, ToDegrees(body->GetAngularVelocity()))
BODY_GET(phy_angular_damping, body->GetAngularDamping())
BODY_GET(phy_linear_damping, body->GetLinearDamping())
BODY_GET(phy_mass, body->GetMass())
// The body's inertia is about its origin already (the centre's inertia plus
// mass times the centre's squared distance).
BODY_GET(phy_inertia, body->GetInertia())
BODY_GET(phy_dynamic, body->GetType() == b2_dynamicBody ? 1.0 : 0.0)
BODY_GET(phy_kinematic, body->GetType() == b2_kinematicBody ? 1.0 : 0.0)
BODY_GET(phy_sleeping, body->IsAwake() ? 0.0 : 1.0)
BODY_GET(phy_bullet, body->IsBullet() ? 1.0 : 0.0)
BODY_GET(phy_fixed_rotation, body->IsFixedRotation() ? 1.0 : 0.0)

#undef BODY_GET

// ---- Getters that need the room's world and the body; s is the scale ----

#define WORLD_GET(name, expr)                                         \
    bool Variable_Get_##name(CInstance* self, int32_t, RValue* out)   \
    {                                                                 \
        const CPhysicsWorld* world = World();                         \
        const CPhysicsObject* object = self->pPhysicsObject;          \
        if (!world || !object || !object->m_pBody)                    \
            return Code_VariableOutUndefined(out);                        \
        [[maybe_unused]] const b2Body* body = object->m_pBody;        \
        const float s = world->pixelToMetreScale;                     \
        return Code_VariableOutReal(out, (expr));                         \
    }

WORLD_GET(phy_position_x, body->GetPosition().x / s)
WORLD_GET(phy_position_y, body->GetPosition().y / s)
WORLD_GET(phy_position_xprevious, object->m_prevX / s)
WORLD_GET(phy_position_yprevious, object->m_prevY / s)
WORLD_GET(phy_com_x, body->GetWorldCenter().x / s)
WORLD_GET(phy_com_y, body->GetWorldCenter().y / s)
WORLD_GET(phy_linear_velocity_x, body->GetLinearVelocity().x / s)
WORLD_GET(phy_linear_velocity_y, body->GetLinearVelocity().y / s)
WORLD_GET(phy_speed_x, body->GetLinearVelocity().x / s / StepsPerSecond())
WORLD_GET(phy_speed_y, body->GetLinearVelocity().y / s / StepsPerSecond())
WORLD_GET(phy_speed, PixelsPerStep(body->GetLinearVelocity(), s))

#undef WORLD_GET

// ---- Setters that need only the body ----

#define BODY_SET(name, statement)                                       \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                                   \
        b2Body* body = BodyToSet(self);                                 \
        if (!body)                                                      \
            return false;                                               \
        statement;                                                      \
        return true;                                                    \
    }

BODY_SET(phy_active, LiquidFun_SetActive(body, Code_VariableTestAboveHalf(value)))
BODY_SET(phy_rotation, self->pPhysicsObject->SetRotation(Code_VariableToSingle(value)))
BODY_SET(phy_angular_velocity, self->pPhysicsObject->SetAngularVelocity(Code_VariableToSingle(value)))
BODY_SET(phy_angular_damping, body->SetAngularDamping(Code_VariableToSingle(value)))
BODY_SET(phy_linear_damping, body->SetLinearDamping(Code_VariableToSingle(value)))
BODY_SET(phy_bullet, body->SetBullet(Code_VariableTestAboveHalf(value)))
BODY_SET(phy_fixed_rotation, body->SetFixedRotation(Code_VariableTestAboveHalf(value)))

#undef BODY_SET

// ---- Setters that need the room's world and the body ----

#define WORLD_SET(name, statement)                                      \
    bool Variable_Set_##name(CInstance* self, int32_t, RValue* value)   \
    {                                                                   \
        float s = 0.0f;                                                 \
        bool done = false;                                              \
        CPhysicsObject* object = ObjectInWorld(self, &s, &done);        \
        if (!object)                                                    \
            return done;                                                \
        const b2Body* body = object->m_pBody;                           \
        const float v = Code_VariableToSingle(value);                       \
        statement;                                                      \
        return true;                                                    \
    }

WORLD_SET(phy_position_x, object->SetPosition(v * s, body->GetPosition().y))
WORLD_SET(phy_position_y, object->SetPosition(body->GetPosition().x, v * s))
WORLD_SET(phy_linear_velocity_x, object->SetLinearVelocity(v * s, body->GetLinearVelocity().y))
WORLD_SET(phy_linear_velocity_y, object->SetLinearVelocity(body->GetLinearVelocity().x, v * s))
WORLD_SET(phy_speed_x, object->SetLinearVelocity(v * s * StepsPerSecond(), body->GetLinearVelocity().y))
WORLD_SET(phy_speed_y, object->SetLinearVelocity(body->GetLinearVelocity().x, v * s * StepsPerSecond()))

#undef WORLD_SET

// ---- Contacts of the collision being handled ----

bool Variable_Get_phy_collision_points(CInstance* self, int32_t, RValue* out)
{
    const CPhysicsWorld* world = World();
    if (!world)
        return Code_VariableOutUndefined(out);
    return Code_VariableOutReal(out, PhysicsCollision_GetPointCount(world, self));
}
bool Variable_Get_phy_collision_x(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_collision_x", CONTACT_POINT_X, self, arrayIndex, out);
}
bool Variable_Get_phy_collision_y(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_collision_y", CONTACT_POINT_Y, self, arrayIndex, out);
}
bool Variable_Get_phy_col_normal_x(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_col_normal_x", CONTACT_NORMAL_X, self, arrayIndex, out);
}
bool Variable_Get_phy_col_normal_y(CInstance* self, int32_t arrayIndex, RValue* out)
{
    return ContactGetter("phy_col_normal_y", CONTACT_NORMAL_Y, self, arrayIndex, out);
}
