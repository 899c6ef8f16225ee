// The physics built-ins: worlds, fixture definitions and binding, forces and
// mass, joints, particles and ray casts. Room units (pixels, degrees) are
// turned into world units here or by the operations they call. Every
// message goes through the error reporter; results are reals.
#include "Files/Physics/Physics_Functions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Physics/Physics_Debug.h"
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Joint.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <iterator>

namespace {

constexpr char kNoWorld[] = "The current room does not have a physics world representation";
constexpr char kNoRoom[] = "No room is available to create a physics world for";
constexpr char kNoFixture[] = "The physics fixture does not exist";
constexpr char kNoRepresentation[] = "The instance does not have an associated physics representation";
constexpr char kNoBindWorld[] = "Cannot bind a fixture if no physics world exists for the current room";
constexpr char kBadPolygon[] =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

constexpr double kPi = 3.14159265358979323846;
// Destroyed, deactivated and marked for destruction: targets skip them.
constexpr uint32_t kSkippedInstanceFlags = 0x100003u;
// Destroyed together with marked for destruction: ray casts skip them.
constexpr uint32_t kRayCastSkipFlags = 0x100001u;
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

const PhysicsHost& Host() { return Physics_Host(); }
CPhysicsWorld* World() { return Host().currentWorld(); }

void SetReal(RValue& result, double value) { result.AssignReal(value); }

// The instance's physics object while its body lives, else null.
CPhysicsObject* PhysicsOf(const CInstance* instance)
{
    CPhysicsObject* object = instance ? Host().physics(instance) : nullptr;
    return object && object->m_pBody ? object : nullptr;
}

// The named built-in's own missing-world text.
void ReportNoWorld(const char* builtin) { Error_Report("%s() %s", builtin, kNoWorld); }

// The current world, or null after reporting W1.
CPhysicsWorld* WorldOrReport()
{
    CPhysicsWorld* world = World();
    if (!world)
        Error_ReportText(kNoWorld);
    return world;
}

// The current world, or null after reporting the built-in's own W text.
CPhysicsWorld* WorldOrReportOwn(const char* builtin)
{
    CPhysicsWorld* world = World();
    if (!world)
        ReportNoWorld(builtin);
    return world;
}

// The definition of the first argument, or null after reporting F1.
CPhysicsFixture* FixtureOrReport(RValue* args)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(Arg_GetInt32(args, 0));
    if (!fixture)
        Error_ReportText(kNoFixture);
    return fixture;
}

// The calling instance's physics object, or null after reporting I1.
CPhysicsObject* SelfOrReport(CInstance* self)
{
    CPhysicsObject* object = PhysicsOf(self);
    if (!object)
        Error_ReportText(kNoRepresentation);
    return object;
}

// Each live target instance in the iterator's order until visit answers
// false.
template <class Visit>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, Visit visit)
{
    Host().forEachTarget(
        target, self, other,
        [](CInstance* instance, void* context) {
            if (Host().flags(instance) & kSkippedInstanceFlags)
                return true;
            return (*static_cast<Visit*>(context))(instance);
        },
        &visit);
}

// ---- World and debugging ----

void physics_world_create(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (!Host().hasRoom()) {
        Error_ReportText(kNoRoom);
        return;
    }
    const float scale = Arg_GetFloat(args, 0);
    const int32_t speed = Host().gameSpeed();
    if (CPhysicsWorld* world = World()) {
        world->pixelToMetreScale = scale;
        world->updateSpeed = speed;
        return;
    }
    auto* world = new CPhysicsWorld();
    world->Init(scale, speed);
    Host().adoptWorld(world);
}

// No room: W2; no world: W1.
CPhysicsWorld* RoomWorldOrReport()
{
    if (!Host().hasRoom()) {
        Error_ReportText(kNoRoom);
        return nullptr;
    }
    return WorldOrReport();
}

void physics_world_gravity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = RoomWorldOrReport())
        world->SetGravity(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void physics_world_update_speed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = RoomWorldOrReport())
        world->updateSpeed = Arg_GetInt32(args, 0);
}

void physics_world_update_iterations(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = RoomWorldOrReport())
        world->iterations = Arg_GetInt32(args, 0);
}

void physics_world_draw_debug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = WorldOrReport())
        world->DrawDebug(Arg_GetUInt32(args, 0));
}

void physics_pause_enable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = WorldOrReportOwn("physics_pause_enable"))
        world->paused = Arg_GetBool(args, 0);
}

void physics_draw_debug(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    CPhysicsWorld* world = WorldOrReport();
    if (!world)
        return;
    if (const CPhysicsObject* object = PhysicsOf(self))
        object->DrawDebug(1.0f / world->pixelToMetreScale);
}

void physics_debug(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Physics_SetAssertHandler(Arg_GetBool(args, 0));
}

// ---- Fixture definitions ----

void physics_fixture_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, PhysicsFixture_New()->id);
}

void physics_fixture_set_kinematic(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->kinematic = true;
}

void physics_fixture_set_awake(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->awake = Arg_GetBool(args, 1);
}

void physics_fixture_set_density(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->def.density = Arg_GetFloat(args, 1);
}

void physics_fixture_set_restitution(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->def.restitution = Arg_GetFloat(args, 1);
}

void physics_fixture_set_friction(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->def.friction = std::max(0.0f, Arg_GetFloat(args, 1));
}

void physics_fixture_set_collision_group(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->def.filter.groupIndex = static_cast<int16_t>(static_cast<uint16_t>(Arg_GetInt32(args, 1)));
}

void physics_fixture_set_sensor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->def.isSensor = Arg_GetBool(args, 1);
}

void physics_fixture_set_linear_damping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->linearDamping = Arg_GetFloat(args, 1);
}

void physics_fixture_set_angular_damping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->angularDamping = Arg_GetFloat(args, 1);
}

void physics_fixture_set_circle_shape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = FixtureOrReport(args);
    CPhysicsWorld* world = f ? WorldOrReport() : nullptr;
    if (world)
        f->SetCircleShape(Arg_GetFloat(args, 1) * world->pixelToMetreScale);
}

void physics_fixture_set_box_shape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = FixtureOrReport(args);
    CPhysicsWorld* world = f ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float s = world->pixelToMetreScale;
    f->SetBoxShape(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s);
}

void physics_fixture_set_edge_shape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = FixtureOrReport(args);
    CPhysicsWorld* world = f ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float s = world->pixelToMetreScale;
    f->SetEdgeShape(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s, Arg_GetFloat(args, 3) * s,
                    Arg_GetFloat(args, 4) * s);
}

void physics_fixture_set_polygon_shape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->SetPolygonShape();
}

void physics_fixture_set_chain_shape(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsFixture* f = FixtureOrReport(args))
        f->SetChainShape(Arg_GetBool(args, 1));
}

void physics_fixture_add_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsFixture* f = FixtureOrReport(args);
    CPhysicsWorld* world = f ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float s = world->pixelToMetreScale;
    if (!f->AddPoint(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s))
        Error_ReportText(kBadPolygon);
}

// The id of the last bind to the target's instances, -1 when none ran.
void BindTargets(RValue& result, CInstance* self, RValue* args, float offsetX, float offsetY)
{
    CPhysicsWorld* world = World();
    if (!world) {
        Error_ReportText(kNoBindWorld);
        return;
    }
    CPhysicsFixture* fixture = FixtureOrReport(args);
    if (!fixture)
        return;
    int32_t last = -1;
    // The calling instance is both self and other here.
    ForEachTarget(Arg_GetInt32(args, 1), self, self, [&](CInstance* instance) {
        last = world->BindFixture(fixture, instance, offsetX, offsetY, false);
        return true;
    });
    SetReal(result, last);
}

void physics_fixture_bind(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BindTargets(result, self, args, 0.0f, 0.0f);
}

void physics_fixture_bind_ext(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BindTargets(result, self, args, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void physics_fixture_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PhysicsFixture_Delete(Arg_GetInt32(args, 0));
}

// ---- Bodies and fixtures of instances ----

// I1, then W1: the calling instance's object and the world, or null.
CPhysicsObject* SelfInWorld(CInstance* self, CPhysicsWorld** world)
{
    CPhysicsObject* object = SelfOrReport(self);
    if (!object)
        return nullptr;
    *world = WorldOrReport();
    return *world ? object : nullptr;
}

template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void ApplyAtPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* object = SelfInWorld(self, &world)) {
        const float s = world->pixelToMetreScale;
        (object->*Apply)(Arg_GetFloat(args, 0) * s, Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2),
                         Arg_GetFloat(args, 3));
    }
}

constexpr BuiltinRoutine physics_apply_force = ApplyAtPoint<&CPhysicsObject::ApplyForce>;
constexpr BuiltinRoutine physics_apply_impulse = ApplyAtPoint<&CPhysicsObject::ApplyImpulse>;
constexpr BuiltinRoutine physics_apply_local_force = ApplyAtPoint<&CPhysicsObject::ApplyLocalForce>;
constexpr BuiltinRoutine physics_apply_local_impulse = ApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>;

void physics_apply_angular_impulse(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* object = SelfInWorld(self, &world))
        object->ApplyAngularImpulse(Arg_GetFloat(args, 0));
}

void physics_apply_torque(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (CPhysicsObject* object = SelfOrReport(self))
        object->ApplyTorque(Arg_GetFloat(args, 0));
}

void physics_mass_properties(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* object = SelfInWorld(self, &world)) {
        const float s = world->pixelToMetreScale;
        object->SetMassProperties(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s,
                                  Arg_GetFloat(args, 3));
    }
}

void physics_test_overlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(result, 0.0);
    if (!SelfOrReport(self))
        return;
    int32_t target = Arg_GetInt32(args, 3);
    if (target == -1)
        target = Host().instanceId(self);
    CPhysicsWorld* world = WorldOrReport();
    if (!world)
        return;
    const float s = world->pixelToMetreScale;
    const float x = Arg_GetFloat(args, 0) * s, y = Arg_GetFloat(args, 1) * s;
    const float angle = static_cast<float>(Arg_GetFloat(args, 2) * kPi / 180.0);
    bool overlap = false;
    ForEachTarget(target, self, other, [&](CInstance* instance) {
        overlap = Physics_TestOverlap(self, instance, x, y, angle);
        return !overlap;
    });
    if (overlap)
        SetReal(result, 1.0);
}

void physics_remove_fixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetReal(result, -1.0);
    if (!World()) {
        Error_ReportText(kNoBindWorld);
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    ForEachTarget(Arg_GetInt32(args, 0), self, other, [&](CInstance* instance) {
        if (CPhysicsObject* object = PhysicsOf(instance))
            SetReal(result, object->RemoveFixture(id) ? 1.0 : 0.0);
        return true;
    });
}

template <float (CPhysicsObject::*Get)(int32_t) const>
void GetMaterial(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    if (const CPhysicsObject* object = SelfOrReport(self))
        SetReal(result, (object->*Get)(Arg_GetInt32(args, 0)));
}

constexpr BuiltinRoutine physics_get_friction = GetMaterial<&CPhysicsObject::GetFixtureFriction>;
constexpr BuiltinRoutine physics_get_density = GetMaterial<&CPhysicsObject::GetFixtureDensity>;
constexpr BuiltinRoutine physics_get_restitution = GetMaterial<&CPhysicsObject::GetFixtureRestitution>;

void physics_set_friction(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    if (CPhysicsObject* object = SelfOrReport(self))
        object->SetFixtureFriction(Arg_GetInt32(args, 0), std::max(0.0f, Arg_GetFloat(args, 1)));
}

void physics_set_density(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    if (CPhysicsObject* object = SelfOrReport(self))
        object->SetFixtureDensity(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void physics_set_restitution(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    if (CPhysicsObject* object = SelfOrReport(self))
        object->SetFixtureRestitution(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

// ---- Joints ----

constexpr char kNoJoint[] = "A joint does not exist";
constexpr char kNoJointRepresentation[] = "An instance does not have an associated physics representation";

// The creation checks in order; the two physics objects and the world, or
// false after the first failing check's message. missing: the creator's
// text for an instance without a physics object.
bool JointBodies(RValue* args, CInstance* self, CInstance* other, const char* missing, CPhysicsObject** a,
                 CPhysicsObject** b, CPhysicsWorld** world)
{
    const int32_t id1 = Arg_GetInt32(args, 0), id2 = Arg_GetInt32(args, 1);
    CInstance* i1 = Physics_FindInstance(id1, self, other);
    if (!i1) {
        Error_Report("Unable to find instance: %d", id1);
        return false;
    }
    CInstance* i2 = Physics_FindInstance(id2, self, other);
    if (!i2) {
        Error_Report("Unable to find instance: %d", id2);
        return false;
    }
    *world = World();
    *a = PhysicsOf(i1);
    *b = PhysicsOf(i2);
    if (!*a || !*b) {
        Error_ReportText(*world ? missing : kNoWorld);
        return false;
    }
    if (!*world) {
        Error_ReportText(kNoWorld);
        return false;
    }
    return true;
}

// A creator: preset -1, the checks, then the world's operation.
template <const char* Missing, class Create>
void CreateJoint(RValue& result, CInstance* self, CInstance* other, RValue* args, Create create)
{
    SetReal(result, -1.0);
    CPhysicsObject *a = nullptr, *b = nullptr;
    CPhysicsWorld* world = nullptr;
    if (JointBodies(args, self, other, Missing, &a, &b, &world))
        SetReal(result, create(world, a, b));
}

constexpr char kDistanceMissing[] =
    "physics_joint_distance_create: An instance does not have an associated physics representation";
constexpr char kRopeMissing[] =
    "physics_rope_distance_create: An instance does not have an associated physics representation";
constexpr char kRevoluteMissing[] =
    "physics_joint_revolute_create: An instance does not have an associated physics representation";
constexpr char kPrismaticMissing[] =
    "physics_joint_prismatic_create: An instance does not have an associated physics representation";
constexpr char kPulleyMissing[] =
    "physics_joint_pulley_create: An instance does not have an associated physics representation";
constexpr char kGearMissing[] =
    "physics_joint_gear_create: An instance does not have an associated physics representation";

float F(RValue* args, int i) { return Arg_GetFloat(args, i); }
bool B(RValue* args, int i) { return Arg_GetBool(args, i); }

void physics_joint_distance_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kDistanceMissing>(
        result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
            return w->CreateDistanceJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6));
        });
}

void physics_joint_rope_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kRopeMissing>(result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        return w->CreateRopeJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), B(args, 7));
    });
}

void physics_joint_revolute_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kRevoluteMissing>(
        result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
            return w->CreateRevoluteJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6), F(args, 7),
                                          F(args, 8), B(args, 9), B(args, 10));
        });
}

void physics_joint_prismatic_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kPrismaticMissing>(
        result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
            return w->CreatePrismaticJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                                           B(args, 8), F(args, 9), F(args, 10), B(args, 11), B(args, 12));
        });
}

void physics_joint_pulley_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kPulleyMissing>(result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        return w->CreatePulleyJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                                    F(args, 8), F(args, 9), F(args, 10), B(args, 11));
    });
}

void physics_joint_wheel_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kNoJointRepresentation>(result, self, other, args,
                                        [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        return w->CreateWheelJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6), F(args, 7),
                                   F(args, 8), F(args, 9), F(args, 10), B(args, 11));
    });
}

void physics_joint_gear_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kGearMissing>(result, self, other, args, [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_GetInt32(args, 2));
        CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_GetInt32(args, 3));
        if (!j1 || !j2) {
            Error_ReportText(kNoJoint);
            return -1;
        }
        return w->CreateGearJoint(a, b, j1, j2, F(args, 4));
    });
}

void physics_joint_weld_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kNoJointRepresentation>(result, self, other, args,
                                        [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        return w->CreateWeldJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), B(args, 7));
    });
}

void physics_joint_friction_create(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    CreateJoint<kNoJointRepresentation>(result, self, other, args,
                                        [&](CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b) {
        return w->CreateFrictionJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6));
    });
}

CPhysicsJoint* JointOrReport(RValue* args)
{
    CPhysicsJoint* joint = PhysicsJoint_Find(Arg_GetInt32(args, 0));
    if (!joint)
        Error_ReportText(kNoJoint);
    return joint;
}

void physics_joint_enable_motor(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* joint = JointOrReport(args))
        joint->EnableMotor(Arg_GetBool(args, 1));
}

void physics_joint_get_value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (const CPhysicsJoint* joint = JointOrReport(args))
        SetReal(result, joint->GetValue(Arg_GetInt32(args, 1)));
}

void physics_joint_set_value(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsJoint* joint = JointOrReport(args))
        joint->SetValue(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}

void physics_joint_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = WorldOrReport())
        world->DeleteJoint(Arg_GetInt32(args, 0));
}

// ---- Particles ----

// Each row's own missing-world text names it; the "plain" rows report W1.
#define PHYSICS_OWN_W(name)                                        \
    CPhysicsWorld* world = WorldOrReportOwn(name);                 \
    if (!world)                                                    \
        return
#define PHYSICS_PLAIN_W()                                          \
    CPhysicsWorld* world = WorldOrReport();                        \
    if (!world)                                                    \
        return

int32_t I(RValue* args, int i) { return Arg_GetInt32(args, i); }
uint32_t U(RValue* args, int i) { return Arg_GetUInt32(args, i); }

void physics_particle_create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_create");
    SetReal(result, world->CreateParticle(U(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5),
                                          F(args, 6), I(args, 7)));
}

void physics_particle_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_delete");
    world->DeleteParticle(I(args, 0));
}

void physics_particle_delete_region_circle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_delete_region_circle");
    world->DeleteParticlesInCircle(F(args, 0), F(args, 1), F(args, 2));
}

void physics_particle_delete_region_box(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_delete_region_box");
    world->DeleteParticlesInBox(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void physics_particle_delete_region_poly(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_delete_region_poly");
    CDS_List* list = DsListPool.Get(I(args, 0));
    if (!list) {
        Error_ReportText("Data structure with index does not exist.");
        return;
    }
    // Pairs x, y; an odd last item is ignored, past 32 points unused.
    float points[2 * LIQUIDFUN_MAX_POLYGON_VERTICES];
    int32_t count = 0;
    for (int32_t i = 0; i + 1 < list->Size() && count < LIQUIDFUN_MAX_POLYGON_VERTICES; i += 2, ++count) {
        points[2 * count] = Arg_GetFloat(list->GetItem(i), 0);
        points[2 * count + 1] = Arg_GetFloat(list->GetItem(i + 1), 0);
    }
    if (count > 0)
        world->DeleteParticlesInPolygon(points, count);
}

void physics_particle_set_flags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_PLAIN_W();
    world->SetParticleFlags(I(args, 0), U(args, 1));
}

void physics_particle_set_category_flags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_PLAIN_W();
    world->SetCategoryParticleFlags(I(args, 0), U(args, 1));
}

void physics_particle_draw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particles_draw");
    const int32_t sprite = Host().spriteArg(args, 2);
    if (sprite >= 0)
        world->DrawParticles(U(args, 0), I(args, 1), sprite, I(args, 3));
}

void physics_particle_draw_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particles_draw");
    const int32_t sprite = Host().spriteArg(args, 2);
    if (sprite >= 0)
        world->DrawParticlesExt(U(args, 0), I(args, 1), sprite, I(args, 3), F(args, 4), F(args, 5),
                                static_cast<float>(Arg_GetReal(args, 6) * kPi / 180.0), I(args, 7), F(args, 8));
}

void physics_particle_count(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_count");
    SetReal(result, world->GetParticleCount());
}

// The buffer of an argument, or null after "Illegal Buffer Index".
void* BufferOrReport(RValue* args, int i)
{
    void* buffer = Host().findBuffer(I(args, i));
    if (!buffer)
        Error_ReportText("Illegal Buffer Index");
    return buffer;
}

void physics_particle_get_data(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_data");
    if (void* buffer = BufferOrReport(args, 0))
        world->WriteAllParticleData(buffer, U(args, 1));
}

void physics_particle_get_data_particle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_get_data_particle");
    if (void* buffer = BufferOrReport(args, 1))
        world->WriteOneParticleData(I(args, 0), buffer, U(args, 2));
}

void physics_particle_group_begin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_begin");
    world->BeginParticleGroup(U(args, 0), U(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                              F(args, 7), I(args, 8), F(args, 9), F(args, 10), I(args, 11));
}

void physics_particle_group_circle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_circle");
    world->SetParticleGroupCircle(F(args, 0));
}

void physics_particle_group_box(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_box");
    world->SetParticleGroupBox(F(args, 0), F(args, 1));
}

void physics_particle_group_polygon(RValue&, CInstance*, CInstance*, int, RValue*)
{
    PHYSICS_OWN_W("physics_particle_group_polygon");
    world->SetParticleGroupPolygon();
}

void physics_particle_group_add_point(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_add_point");
    world->AddParticleGroupPoint(F(args, 0), F(args, 1));
}

void physics_particle_group_end(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_group_end");
    SetReal(result, world->EndParticleGroup());
}

void physics_particle_group_join(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_join");
    world->JoinParticleGroups(I(args, 0), I(args, 1));
}

void physics_particle_group_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_group_delete");
    world->DeleteParticleGroup(I(args, 0));
}

void physics_particle_group_count(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_group_count");
    SetReal(result, world->GetParticleGroupCount(I(args, 0)));
}

void physics_particle_group_get_data(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_group_get_data");
    if (void* buffer = BufferOrReport(args, 1))
        world->WriteGroupParticleData(I(args, 0), buffer, U(args, 2));
}

// A group statistic: preset -1, the world check (own text unless null),
// then the getter.
template <const char* Name, float (CPhysicsWorld::*Get)(int32_t)>
void GroupStatistic(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    CPhysicsWorld* world = Name[0] ? WorldOrReportOwn(Name) : WorldOrReport();
    if (world)
        SetReal(result, (world->*Get)(I(args, 0)));
}

constexpr char kGroupMass[] = "physics_particle_group_get_mass";
constexpr char kGroupInertia[] = "physics_particle_group_get_inertia";
constexpr char kGroupCentreX[] = "physics_particle_group_get_centre_x";
constexpr char kGroupCentreY[] = "physics_particle_group_get_centre_y";
constexpr char kGroupVelX[] = "physics_particle_group_get_vel_x";
constexpr char kGroupVelY[] = "physics_particle_group_get_vel_y";
constexpr char kPlain[] = "";
constexpr char kGroupX[] = "physics_particle_group_get_x";
constexpr char kGroupY[] = "physics_particle_group_get_y";
constexpr char kGroupAngle[] = "physics_particle_group_get_angle";

constexpr BuiltinRoutine physics_particle_group_get_mass =
    GroupStatistic<kGroupMass, &CPhysicsWorld::GetParticleGroupMass>;
constexpr BuiltinRoutine physics_particle_group_get_inertia =
    GroupStatistic<kGroupInertia, &CPhysicsWorld::GetParticleGroupInertia>;
constexpr BuiltinRoutine physics_particle_group_get_centre_x =
    GroupStatistic<kGroupCentreX, &CPhysicsWorld::GetParticleGroupCentreX>;
constexpr BuiltinRoutine physics_particle_group_get_centre_y =
    GroupStatistic<kGroupCentreY, &CPhysicsWorld::GetParticleGroupCentreY>;
constexpr BuiltinRoutine physics_particle_group_get_vel_x =
    GroupStatistic<kGroupVelX, &CPhysicsWorld::GetParticleGroupVelocityX>;
constexpr BuiltinRoutine physics_particle_group_get_vel_y =
    GroupStatistic<kGroupVelY, &CPhysicsWorld::GetParticleGroupVelocityY>;
constexpr BuiltinRoutine physics_particle_group_get_ang_vel =
    GroupStatistic<kPlain, &CPhysicsWorld::GetParticleGroupAngularVelocity>;
constexpr BuiltinRoutine physics_particle_group_get_x = GroupStatistic<kGroupX, &CPhysicsWorld::GetParticleGroupX>;
constexpr BuiltinRoutine physics_particle_group_get_y = GroupStatistic<kGroupY, &CPhysicsWorld::GetParticleGroupY>;
constexpr BuiltinRoutine physics_particle_group_get_angle =
    GroupStatistic<kGroupAngle, &CPhysicsWorld::GetParticleGroupAngle>;

void physics_particle_set_group_flags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_PLAIN_W();
    world->SetParticleGroupFlags(I(args, 0), U(args, 1));
}

void physics_particle_get_group_flags(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    PHYSICS_PLAIN_W();
    SetReal(result, world->GetParticleGroupFlags(I(args, 0)));
}

// ---- Particle-system settings ----

void physics_particle_get_max_count(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_max_count");
    SetReal(result, world->Particles()->GetMaxParticleCount());
}

void physics_particle_get_radius(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_radius");
    SetReal(result, world->Particles()->GetRadius() / world->pixelToMetreScale);
}

void physics_particle_get_density(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_density");
    SetReal(result, world->Particles()->GetDensity());
}

void physics_particle_get_damping(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_damping");
    SetReal(result, world->Particles()->GetDamping());
}

void physics_particle_get_gravity_scale(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    PHYSICS_OWN_W("physics_particle_gravity_scale");
    SetReal(result, world->Particles()->GetGravityScale());
}

void physics_particle_set_max_count(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_set_max_count");
    world->Particles()->SetMaxParticleCount(I(args, 0));
}

void physics_particle_set_radius(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_set_radius");
    world->Particles()->SetRadius(F(args, 0) * world->pixelToMetreScale);
}

void physics_particle_set_density(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_PLAIN_W();
    world->Particles()->SetDensity(F(args, 0));
}

void physics_particle_set_damping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_set_damping");
    world->Particles()->SetDamping(F(args, 0));
}

void physics_particle_set_gravity_scale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PHYSICS_OWN_W("physics_particle_set_gravity_scale");
    world->Particles()->SetGravityScale(F(args, 0));
}

#undef PHYSICS_OWN_W
#undef PHYSICS_PLAIN_W

// ---- Ray cast ----

struct RayHit {
    double normalX, normalY, fraction;
    int32_t instance;
};

// Appends a hit struct at the result's current length.
void AppendHit(RValue& result, CInstance* self, CInstance* other, const RayHit& hit, double x1, double y1,
               double x2, double y2)
{
    RValue value = RValue::Undefined();
    ZRObjectBase* object = Value_MakeStruct(&value);
    if (!object)
        return;
    value.flags = 0;
    Struct_GenericConstructor(value, self, other, 0, nullptr);
    object->SetRealByName("normalX", hit.normalX, kMemberFlags);
    object->SetRealByName("normalY", hit.normalY, kMemberFlags);
    object->SetRealByName("hitpointX", x1 + (x2 - x1) * hit.fraction, kMemberFlags);
    object->SetRealByName("hitpointY", y1 + (y2 - y1) * hit.fraction, kMemberFlags);
    object->SetRealByName("fraction", hit.fraction, kMemberFlags);
    object->SetIntByName("instance", hit.instance, kMemberFlags);
    const int32_t index = result.Kind() == VALUE_ARRAY && result.arr ? result.arr->Length() : 0;
    Value_SetElement(&result, &value, self, index);
    value.FreeValue();
}

void physics_raycast(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!World()) {
        ReportNoWorld("physics_raycast");
        return;
    }
    if (argc < 5) {
        Error_ReportText("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    const double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    const double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    bool allHits = false;
    double maxFraction = 1.0;
    if (argc >= 6 && args[5].Kind() != VALUE_UNDEFINED)
        allHits = Arg_GetBool(args, 5);
    if (argc >= 7 && args[6].Kind() != VALUE_UNDEFINED)
        maxFraction = Arg_GetReal(args, 6);

    struct Context {
        RayHit best;
        bool found;
        bool allHits;
        RValue& result;
        CInstance* self;
        CInstance* other;
        double x1, y1, x2, y2, maxFraction;
    } context{{0.0, 0.0, DBL_MAX, -1}, false, allHits, result, self, other, x1, y1, x2, y2, maxFraction};
    auto walk = [&](int32_t target) {
        Host().forEachTarget(
            target, self, other,
            [](CInstance* instance, void* opaque) {
                auto& c = *static_cast<Context*>(opaque);
                if ((Host().flags(instance) & kRayCastSkipFlags) == kRayCastSkipFlags)
                    return true;
                const CPhysicsObject* object = PhysicsOf(instance);
                if (!object)
                    return true;
                RayHit hit{0.0, 0.0, 0.0, Host().instanceId(instance)};
                if (!object->RayCast(float(c.x1), float(c.y1), float(c.x2), float(c.y2), float(c.maxFraction),
                                     &hit.normalX, &hit.normalY, &hit.fraction) ||
                    !(hit.fraction < c.best.fraction))
                    return true;
                if (c.allHits) {
                    AppendHit(c.result, c.self, c.other, hit, c.x1, c.y1, c.x2, c.y2);
                } else {
                    c.best = hit;
                    c.found = true;
                }
                return true;
            },
            &context);
    };
    RValue* targets = &args[4];
    if (targets->Kind() == VALUE_ARRAY && targets->arr) {
        for (int32_t i = 0; i < targets->arr->Length(); ++i)
            walk(Arg_GetInt32(targets->arr->ItemAt(i), 0));
    } else {
        walk(Arg_GetInt32(args, 4));
    }
    if (context.found)
        AppendHit(result, self, other, context.best, x1, y1, x2, y2);
}

// ---- Registration ----

struct PhysicsFunctionEntry {
    const char* name;
    int32_t argc;
    BuiltinRoutine routine;
};

constexpr PhysicsFunctionEntry kPhysicsFunctions[] = {
#include "Files/Physics/Physics_Functions.inc"
};
constexpr int32_t kPhysicsFunctionCount = 100;
static_assert(std::size(kPhysicsFunctions) == kPhysicsFunctionCount);

}  // namespace

void Physics_RegisterFunctions()
{
    for (int32_t i = 0; i < kPhysicsFunctionCount; ++i) {
        const PhysicsFunctionEntry& e = kPhysicsFunctions[i];
        Function_Add(e.name, e.routine, e.argc, true);
    }
}
