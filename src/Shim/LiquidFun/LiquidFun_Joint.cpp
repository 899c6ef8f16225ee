/*
 * Translates one general joint definition into the matching Box2D joint and keeps the kind and
 * spring settings in a heap record hung on the joint's user data. Creation attaches that record
 * first, and later calls read it back to decide which Box2D class the joint may be cast to.
 * Setters for springs write the record, then convert it into stiffness and damping for the bodies'
 * masses. A joint without a record counts as unknown, so typed queries answer zero for it.
 * Destruction removes dependent gears, then the record, then the joint, since the record can only
 * be reached through the joint.
 */
#include "Shim/LiquidFun/LiquidFun_Joint.h"

#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>

#include <cfloat>
#include <vector>

namespace {

// The stand-in's part of a joint, in the Box2D joint's user data.
struct JointRecord {
    // Kept here because Box2D's own type can't tell a rope from a distance joint: both are
    // b2DistanceJoint.
    LiquidFunJointType type;
    // In hertz, and the source value: Box2D holds only the derived stiffness, which must be
    // recomputed from this when a mass changes. Zero or less means no spring.
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

// One handler for all worlds, null until set, so callers test it first. It runs while the joint
// and its record still exist, so it can still ask for the joint's kind.
void (*s_goodbye)(b2Joint*) = nullptr;

// Gives null for a null joint and for one whose user data is 0. The user data must hold either 0
// or a JointRecord pointer, because the cast can't tell anything else apart.
JointRecord* Record(const b2Joint* joint)
{
    return joint ? reinterpret_cast<JointRecord*>(const_cast<b2Joint*>(joint)->GetUserData().pointer) : nullptr;
}

// A missing record gives LIQUIDFUN_JOINT_UNKNOWN, which matches none of the typed lookups below,
// so null joints need no test of their own there.
LiquidFunJointType TypeOf(const b2Joint* joint)
{
    const JointRecord* r = Record(joint);
    return r ? r->type : LIQUIDFUN_JOINT_UNKNOWN;
}

// The static_cast is unchecked, so the recorded kind is what makes it valid: T must be the class
// that creation uses for that kind. Dropping const lets getters and setters share one lookup.
template <class T>
T* As(const b2Joint* joint, LiquidFunJointType type)
{
    return TypeOf(joint) == type ? static_cast<T*>(const_cast<b2Joint*>(joint)) : nullptr;
}

b2RevoluteJoint* Revolute(const b2Joint* j) { return As<b2RevoluteJoint>(j, LIQUIDFUN_JOINT_REVOLUTE); }
b2PrismaticJoint* Prismatic(const b2Joint* j) { return As<b2PrismaticJoint>(j, LIQUIDFUN_JOINT_PRISMATIC); }
b2DistanceJoint* Distance(const b2Joint* j) { return As<b2DistanceJoint>(j, LIQUIDFUN_JOINT_DISTANCE); }
// Same class as Distance but another kind, so the two never both match. A rope therefore answers 0
// to LiquidFun_GetLength, and a distance joint answers 0 to LiquidFun_GetMaxLength.
b2DistanceJoint* Rope(const b2Joint* j) { return As<b2DistanceJoint>(j, LIQUIDFUN_JOINT_ROPE); }
b2PulleyJoint* Pulley(const b2Joint* j) { return As<b2PulleyJoint>(j, LIQUIDFUN_JOINT_PULLEY); }
b2WheelJoint* Wheel(const b2Joint* j) { return As<b2WheelJoint>(j, LIQUIDFUN_JOINT_WHEEL); }
b2WeldJoint* Weld(const b2Joint* j) { return As<b2WeldJoint>(j, LIQUIDFUN_JOINT_WELD); }
b2FrictionJoint* Friction(const b2Joint* j) { return As<b2FrictionJoint>(j, LIQUIDFUN_JOINT_FRICTION); }

// Box2D's motor setters wake the bodies only when the value changes. Calling this first wakes them
// even when the same value is set again.
void WakeBoth(b2Joint* joint)
{
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
}

// Frequency and damping ratio as Box2D's stiffness and damping for the
// bodies' current masses.
void ApplySpring(b2Joint* joint)
{
    const JointRecord* r = Record(joint);
    if (!r)
        return;
    // These zeros stand when the frequency is not positive, so switching a spring off also clears
    // the old stiffness and damping.
    float stiffness = 0.0f, damping = 0.0f;
    switch (r->type) {
    case LIQUIDFUN_JOINT_DISTANCE: {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        // Box2D takes w = 2 * pi * f and the bodies' combined mass m, then stiffness = m * w * w
        // and damping = 2 * m * ratio * w. For m = 1, 2 Hz and ratio 0.7, w is about 12.57,
        // stiffness about 158 and damping about 17.6.
        if (r->frequencyHz > 0.0f)
            b2LinearStiffness(stiffness, damping, r->frequencyHz, r->dampingRatio, joint->GetBodyA(),
                              joint->GetBodyB());
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // A spring is free between the limits; frequency 0 is rigid.
        d->SetMaxLength(FLT_MAX);
        if (r->frequencyHz > 0.0f) {
            // Box2D raises this to b2_linearSlop, so the spring can be pressed almost to a point
            // but not to zero length.
            d->SetMinLength(0.0f);
        } else {
            // Box2D clamps the minimum to the current maximum, which is why the maximum was
            // widened first. Going from a rigid 2 to 5, a minimum of 5 would otherwise be cut to
            // 2. Closing the maximum onto the same length then makes the joint rigid.
            d->SetMinLength(d->GetLength());
            d->SetMaxLength(d->GetLength());
        }
        break;
    }
    case LIQUIDFUN_JOINT_WHEEL:
        // Without a positive frequency the wheel gets stiffness 0 and so no suspension force along
        // its axis, unlike distance and weld joints, which turn rigid.
        if (r->frequencyHz > 0.0f)
            b2LinearStiffness(stiffness, damping, r->frequencyHz, r->dampingRatio, joint->GetBodyA(),
                              joint->GetBodyB());
        static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
        break;
    case LIQUIDFUN_JOINT_WELD:
        // A weld's spring acts on rotation, so the conversion uses the bodies' rotational inertia
        // rather than their mass. Stiffness 0 keeps the angle rigid.
        if (r->frequencyHz > 0.0f)
            b2AngularStiffness(stiffness, damping, r->frequencyHz, r->dampingRatio, joint->GetBodyA(),
                               joint->GetBodyB());
        static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
        break;
    default: break;
    }
}

// False for null and for joints without a record, as both come back as unknown. Gears are not
// gearable themselves, so no gear ever lies over another.
bool IsGearable(const b2Joint* joint)
{
    const LiquidFunJointType t = TypeOf(joint);
    return t == LIQUIDFUN_JOINT_REVOLUTE || t == LIQUIDFUN_JOINT_PRISMATIC;
}

// The gears of the world over the joint.
std::vector<b2Joint*> GearsOver(b2World* world, const b2Joint* joint)
{
    // Returned as a separate list so that callers can destroy the gears without walking the
    // world's joint list while it changes. The search visits every joint of the world.
    std::vector<b2Joint*> gears;
    for (b2Joint* j = world->GetJointList(); j; j = j->GetNext()) {
        if (TypeOf(j) != LIQUIDFUN_JOINT_GEAR)
            continue;
        auto* g = static_cast<b2GearJoint*>(j);
        if (g->GetJoint1() == joint || g->GetJoint2() == joint)
            gears.push_back(j);
    }
    return gears;
}

// The record goes first because its only pointer lives in the joint, which DestroyJoint frees. The
// joint pointer is dead afterwards. No goodbye is said here; callers that owe one say it before.
void DestroyWithRecord(b2World* world, b2Joint* joint)
{
    delete Record(joint);
    joint->GetUserData().pointer = 0;
    world->DestroyJoint(joint);
}

void DestroyGearsOver(b2World* world, const b2Joint* joint)
{
    for (b2Joint* gear : GearsOver(world, joint)) {
        if (s_goodbye)
            s_goodbye(gear);
        DestroyWithRecord(world, gear);
    }
}

}  // namespace

// ---- Initialisers ----

void LiquidFun_InitRevolute(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor)
{
    // A temporary Box2D definition does the conversion of world points into each body's local
    // frame and takes the current angle between the bodies as reference. Only the fields copied
    // below change; limits and motor settings in def stay as they were.
    b2RevoluteJointDef d;
    d.Initialize(a, b, anchor);
    def->type = LIQUIDFUN_JOINT_REVOLUTE;
    def->bodyA = a;
    def->bodyB = b;
    def->localAnchorA = d.localAnchorA;
    def->localAnchorB = d.localAnchorB;
    def->referenceAngle = d.referenceAngle;
}

void LiquidFun_InitPrismatic(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor, const b2Vec2& axis)
{
    b2PrismaticJointDef d;
    d.Initialize(a, b, anchor, axis);
    def->type = LIQUIDFUN_JOINT_PRISMATIC;
    def->bodyA = a;
    def->bodyB = b;
    def->localAnchorA = d.localAnchorA;
    def->localAnchorB = d.localAnchorB;
    def->localAxisA = d.localAxisA;
    def->referenceAngle = d.referenceAngle;
}

void LiquidFun_InitDistance(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchorA,
                            const b2Vec2& anchorB)
{
    def->type = LIQUIDFUN_JOINT_DISTANCE;
    def->bodyA = a;
    def->bodyB = b;
    // The anchors are stored in body coordinates, so the definition holds good if the bodies move
    // before the joint is created.
    def->localAnchorA = a->GetLocalPoint(anchorA);
    def->localAnchorB = b->GetLocalPoint(anchorB);
    // The present distance becomes the rest length: anchors at (0, 0) and (3, 4) give 5.
    def->length = (anchorB - anchorA).Length();
}

void LiquidFun_InitPulley(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& groundA, const b2Vec2& groundB,
                          const b2Vec2& anchorA, const b2Vec2& anchorB, float ratio)
{
    def->type = LIQUIDFUN_JOINT_PULLEY;
    def->bodyA = a;
    def->bodyB = b;
    // Ground anchors stay in world coordinates, while the body anchors below are made local.
    def->groundAnchorA = groundA;
    def->groundAnchorB = groundB;
    def->localAnchorA = a->GetLocalPoint(anchorA);
    def->localAnchorB = b->GetLocalPoint(anchorB);
    // Each rope segment runs from its ground anchor to its body anchor. With ground at (0, 10) and
    // anchor at (0, 4), lengthA is 6.
    def->lengthA = (anchorA - groundA).Length();
    def->lengthB = (anchorB - groundB).Length();
    def->ratio = ratio;
}

void LiquidFun_InitWheel(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor, const b2Vec2& axis)
{
    def->type = LIQUIDFUN_JOINT_WHEEL;
    def->bodyA = a;
    def->bodyB = b;
    def->localAnchorA = a->GetLocalPoint(anchor);
    def->localAnchorB = b->GetLocalPoint(anchor);
    // GetLocalVector only rotates, so the axis keeps its length; creation normalizes it.
    def->localAxisA = a->GetLocalVector(axis);
    def->frequencyHz = 2.0f;
    def->dampingRatio = 0.7f;
}

void LiquidFun_InitWeld(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor)
{
    def->type = LIQUIDFUN_JOINT_WELD;
    def->bodyA = a;
    def->bodyB = b;
    def->localAnchorA = a->GetLocalPoint(anchor);
    def->localAnchorB = b->GetLocalPoint(anchor);
    // The current relative angle is the one the weld holds: A at 0.2 and B at 0.5 radians give
    // 0.3.
    def->referenceAngle = b->GetAngle() - a->GetAngle();
}

void LiquidFun_InitFriction(LiquidFunJointDef* def, b2Body* a, b2Body* b, const b2Vec2& anchor)
{
    def->type = LIQUIDFUN_JOINT_FRICTION;
    def->bodyA = a;
    def->bodyB = b;
    def->localAnchorA = a->GetLocalPoint(anchor);
    def->localAnchorB = b->GetLocalPoint(anchor);
}

void LiquidFun_InitRope(LiquidFunJointDef* def, b2Body* a, b2Body* b)
{
    def->type = LIQUIDFUN_JOINT_ROPE;
    def->bodyA = a;
    def->bodyB = b;
    // These are fixed points in each body's own frame, not derived from where the bodies are.
    // maxLength is left alone, so the caller has to set it.
    def->localAnchorA.Set(-1.0f, 0.0f);
    def->localAnchorB.Set(1.0f, 0.0f);
}

// ---- Creation and destruction ----

b2Joint* LiquidFun_CreateJoint(b2World* world, const LiquidFunJointDef& def)
{
    // Null arguments fail quietly, before the lock check needs the world. Returning here, before
    // the record is allocated, leaves nothing to free.
    if (!world || !def.bodyA || !def.bodyB || !LiquidFun_Check(!world->IsLocked(), u"IsLocked() == false"))
        return nullptr;
    auto* record = new JointRecord{def.type, def.frequencyHz, def.dampingRatio};
    // Fills in what all kinds share and attaches the record before Box2D builds the joint, so the
    // joint never exists without its kind.
    auto create = [&](b2JointDef& d) {
        d.bodyA = def.bodyA;
        d.bodyB = def.bodyB;
        d.collideConnected = def.collideConnected;
        d.userData.pointer = reinterpret_cast<uintptr_t>(record);
        return world->CreateJoint(&d);
    };
    b2Joint* joint = nullptr;
    switch (def.type) {
    case LIQUIDFUN_JOINT_REVOLUTE: {
        // A failed check leaves joint null, and the shared exit after the switch frees the record.
        // Limits that are not enabled are not compared.
        if (def.enableLimit && !LiquidFun_Check(def.lower <= def.upper, u"lower <= upper"))
            break;
        b2RevoluteJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.referenceAngle = def.referenceAngle;
        d.enableLimit = def.enableLimit;
        d.lowerAngle = def.lower;
        d.upperAngle = def.upper;
        d.enableMotor = def.enableMotor;
        d.maxMotorTorque = def.maxMotorTorque;
        d.motorSpeed = def.motorSpeed;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_PRISMATIC: {
        if (def.enableLimit && !LiquidFun_Check(def.lower <= def.upper, u"lower <= upper"))
            break;
        b2PrismaticJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.localAxisA = def.localAxisA;
        // The axis must be of unit length for translations, speeds and limits to be in metres: (3,
        // 4) becomes (0.6, 0.8).
        d.localAxisA.Normalize();
        d.referenceAngle = def.referenceAngle;
        d.enableLimit = def.enableLimit;
        d.lowerTranslation = def.lower;
        d.upperTranslation = def.upper;
        d.enableMotor = def.enableMotor;
        d.maxMotorForce = def.maxMotorForce;
        d.motorSpeed = def.motorSpeed;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_DISTANCE:
    case LIQUIDFUN_JOINT_ROPE: {
        b2DistanceJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        const bool rope = def.type == LIQUIDFUN_JOINT_ROPE;
        // A rope takes its length from maxLength and may go slack down to Box2D's smallest length.
        // A distance joint starts rigid, with minimum and maximum equal, and ApplySpring opens it
        // if it has a frequency.
        d.length = rope ? def.maxLength : def.length;
        d.minLength = rope ? 0.0f : d.length;
        d.maxLength = d.length;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_PULLEY: {
        // Zero, negative and NaN ratios all fail this comparison.
        if (!LiquidFun_Check(def.ratio > b2_epsilon, u"def->ratio != 0.0f"))
            break;
        b2PulleyJointDef d;
        d.groundAnchorA = def.groundAnchorA;
        d.groundAnchorB = def.groundAnchorB;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.lengthA = def.lengthA;
        d.lengthB = def.lengthB;
        d.ratio = def.ratio;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_WHEEL: {
        // Stiffness and damping are left at Box2D's default of 0 here; ApplySpring sets them once
        // the joint exists.
        b2WheelJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.localAxisA = def.localAxisA;
        d.localAxisA.Normalize();
        d.enableMotor = def.enableMotor;
        d.maxMotorTorque = def.maxMotorTorque;
        d.motorSpeed = def.motorSpeed;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_WELD: {
        b2WeldJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.referenceAngle = def.referenceAngle;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_FRICTION: {
        if (!LiquidFun_Check(def.maxForce >= 0.0f && def.maxTorque >= 0.0f,
                             u"b2IsValid(force) && force >= 0.0f"))
            break;
        b2FrictionJointDef d;
        d.localAnchorA = def.localAnchorA;
        d.localAnchorB = def.localAnchorB;
        d.maxForce = def.maxForce;
        d.maxTorque = def.maxTorque;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_GEAR: {
        // Null joints are refused here too, since they read as unknown. This refusal is silent: no
        // assertion is reported.
        if (!IsGearable(def.joint1) || !IsGearable(def.joint2))
            break;
        b2GearJointDef d;
        d.joint1 = def.joint1;
        d.joint2 = def.joint2;
        d.ratio = def.ratio;
        joint = create(d);
        break;
    }
    case LIQUIDFUN_JOINT_UNKNOWN:
    case LIQUIDFUN_JOINT_MOUSE: break;
    }
    // Shared exit for refused definitions and kinds that can't be created. No joint has taken the
    // record, so it is freed here.
    if (!joint) {
        delete record;
        return nullptr;
    }
    // Needs the finished joint, as it goes through Box2D's setters and reads the bodies' masses.
    // Kinds without a spring pass through unchanged.
    ApplySpring(joint);
    return joint;
}

void LiquidFun_DestroyJoint(b2World* world, b2Joint* joint)
{
    if (!world || !joint || !LiquidFun_Check(!world->IsLocked(), u"IsLocked() == false"))
        return;
    // Must come before the joint goes, since a gear keeps pointers to both of its joints. For a
    // gear nothing is found, and only the gear itself is destroyed.
    DestroyGearsOver(world, joint);
    DestroyWithRecord(world, joint);
}

void LiquidFun_SetJointGoodbye(void (*goodbye)(b2Joint*)) { s_goodbye = goodbye; }

// Skips joints without a positive frequency: their stiffness is 0 whatever the masses are, so a
// mass change can't affect them.
void LiquidFunJoint_RefreshSprings(b2World* world)
{
    for (b2Joint* j = world->GetJointList(); j; j = j->GetNext()) {
        const JointRecord* r = Record(j);
        if (r && r->frequencyHz > 0.0f)
            ApplySpring(j);
    }
}

// Box2D links a gear to the second body of each of its two joints. When the body going away is a
// joint's first body, such as the ground under a revolute joint, the gear may be absent from that
// body's own list, so gears are looked up through the joints they lie over.
void LiquidFunJoint_BeforeBodyDestroyed(b2World* world, b2Body* body)
{
    // Collected first: destroying a gear changes the body's joint list.
    std::vector<b2Joint*> attached;
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
        attached.push_back(e->joint);
    for (b2Joint* joint : attached)
        if (TypeOf(joint) != LIQUIDFUN_JOINT_GEAR)
            for (b2Joint* gear : GearsOver(world, joint)) {
                if (s_goodbye)
                    s_goodbye(gear);
                // A gear attached to this body too is no longer in the list.
                DestroyWithRecord(world, gear);
            }
}

// The handler runs before the record goes, so it can still query the joint by kind. The joint
// itself is not destroyed here. Clearing the pointer makes later lookups answer unknown instead of
// reaching the freed record.
void LiquidFunJoint_Goodbye(b2Joint* joint)
{
    if (s_goodbye)
        s_goodbye(joint);
    delete Record(joint);
    joint->GetUserData().pointer = 0;
}

// Frees only the records: no goodbye is said, and the joints stay in the list, which keeps the
// walk valid. Afterwards every joint of the world reads as unknown.
void LiquidFunJoint_ReleaseWorld(b2World* world)
{
    for (b2Joint* j = world->GetJointList(); j; j = j->GetNext()) {
        delete Record(j);
        j->GetUserData().pointer = 0;
    }
}

// ---- Queries and settings ----

LiquidFunJointType LiquidFun_GetJointType(const b2Joint* joint) { return TypeOf(joint); }
// These four pass straight to Box2D without a kind lookup, so unlike the typed queries they need a
// non-null joint.
b2Vec2 LiquidFun_GetAnchorA(const b2Joint* joint) { return joint->GetAnchorA(); }
b2Vec2 LiquidFun_GetAnchorB(const b2Joint* joint) { return joint->GetAnchorB(); }
// Box2D stores the impulse of the last step and multiplies it by invDt: an impulse of 0.5 at 60
// steps per second reads as 30 newtons.
b2Vec2 LiquidFun_GetReactionForce(const b2Joint* joint, float invDt) { return joint->GetReactionForce(invDt); }
float LiquidFun_GetReactionTorque(const b2Joint* joint, float invDt) { return joint->GetReactionTorque(invDt); }

void LiquidFun_EnableMotor(b2Joint* joint, bool on)
{
    // A joint has one recorded kind, so at most one branch runs; other kinds fall through with no
    // effect and without waking anything.
    if (b2RevoluteJoint* r = Revolute(joint)) {
        WakeBoth(joint);
        r->EnableMotor(on);
    } else if (b2PrismaticJoint* p = Prismatic(joint)) {
        WakeBoth(joint);
        p->EnableMotor(on);
    } else if (b2WheelJoint* w = Wheel(joint)) {
        WakeBoth(joint);
        w->EnableMotor(on);
    }
}

float LiquidFun_GetMotorSpeed(const b2Joint* joint)
{
    if (const b2RevoluteJoint* r = Revolute(joint))
        return r->GetMotorSpeed();
    if (const b2PrismaticJoint* p = Prismatic(joint))
        return p->GetMotorSpeed();
    if (const b2WheelJoint* w = Wheel(joint))
        return w->GetMotorSpeed();
    return 0.0f;
}

void LiquidFun_SetMotorSpeed(b2Joint* joint, float speed)
{
    if (b2RevoluteJoint* r = Revolute(joint)) {
        WakeBoth(joint);
        r->SetMotorSpeed(speed);
    } else if (b2PrismaticJoint* p = Prismatic(joint)) {
        WakeBoth(joint);
        p->SetMotorSpeed(speed);
    } else if (b2WheelJoint* w = Wheel(joint)) {
        WakeBoth(joint);
        w->SetMotorSpeed(speed);
    }
}

// A prismatic motor pushes along a line, so it answers 0 here and has its own force functions.
float LiquidFun_GetMotorTorque(const b2Joint* joint, float invDt)
{
    if (const b2RevoluteJoint* r = Revolute(joint))
        return r->GetMotorTorque(invDt);
    if (const b2WheelJoint* w = Wheel(joint))
        return w->GetMotorTorque(invDt);
    return 0.0f;
}

float LiquidFun_GetMaxMotorTorque(const b2Joint* joint)
{
    if (const b2RevoluteJoint* r = Revolute(joint))
        return r->GetMaxMotorTorque();
    if (const b2WheelJoint* w = Wheel(joint))
        return w->GetMaxMotorTorque();
    return 0.0f;
}

void LiquidFun_SetMaxMotorTorque(b2Joint* joint, float torque)
{
    if (b2RevoluteJoint* r = Revolute(joint)) {
        WakeBoth(joint);
        r->SetMaxMotorTorque(torque);
    } else if (b2WheelJoint* w = Wheel(joint)) {
        WakeBoth(joint);
        w->SetMaxMotorTorque(torque);
    }
}

float LiquidFun_GetMotorForce(const b2Joint* joint, float invDt)
{
    const b2PrismaticJoint* p = Prismatic(joint);
    return p ? p->GetMotorForce(invDt) : 0.0f;
}

float LiquidFun_GetMaxMotorForce(const b2Joint* joint)
{
    const b2PrismaticJoint* p = Prismatic(joint);
    return p ? p->GetMaxMotorForce() : 0.0f;
}

void LiquidFun_SetMaxMotorForce(b2Joint* joint, float force)
{
    if (b2PrismaticJoint* p = Prismatic(joint)) {
        WakeBoth(joint);
        p->SetMaxMotorForce(force);
    }
}

float LiquidFun_GetJointAngle(const b2Joint* joint)
{
    const b2RevoluteJoint* r = Revolute(joint);
    // Measured from the reference angle: body B's angle minus body A's minus the reference.
    return r ? r->GetJointAngle() : 0.0f;
}

float LiquidFun_GetReferenceAngle(const b2Joint* joint)
{
    if (const b2RevoluteJoint* r = Revolute(joint))
        return r->GetReferenceAngle();
    if (const b2PrismaticJoint* p = Prismatic(joint))
        return p->GetReferenceAngle();
    if (const b2WeldJoint* w = Weld(joint))
        return w->GetReferenceAngle();
    return 0.0f;
}

float LiquidFun_GetJointTranslation(const b2Joint* joint)
{
    if (const b2PrismaticJoint* p = Prismatic(joint))
        return p->GetJointTranslation();
    if (const b2WheelJoint* w = Wheel(joint))
        return w->GetJointTranslation();
    return 0.0f;
}

float LiquidFun_GetJointSpeed(const b2Joint* joint)
{
    if (const b2PrismaticJoint* p = Prismatic(joint))
        return p->GetJointSpeed();
    // A wheel has both a slide and a spin; this is the slide along its axis, to match the
    // prismatic joint's speed.
    if (const b2WheelJoint* w = Wheel(joint))
        return w->GetJointLinearSpeed();
    return 0.0f;
}

float LiquidFun_GetLength(const b2Joint* joint)
{
    const b2DistanceJoint* d = Distance(joint);
    return d ? d->GetLength() : 0.0f;
}

void LiquidFun_SetLength(b2Joint* joint, float length)
{
    if (b2DistanceJoint* d = Distance(joint)) {
        d->SetLength(length);
        // Moves the limits along with the length. A rigid joint would otherwise keep its old
        // minimum and maximum and hold the old distance; for a spring only the rest length
        // changes.
        ApplySpring(joint);
    }
}

float LiquidFun_GetLengthA(const b2Joint* joint)
{
    const b2PulleyJoint* p = Pulley(joint);
    // The length fixed at creation, not the current distance to the ground anchor.
    return p ? p->GetLengthA() : 0.0f;
}

float LiquidFun_GetLengthB(const b2Joint* joint)
{
    const b2PulleyJoint* p = Pulley(joint);
    return p ? p->GetLengthB() : 0.0f;
}

namespace {

// Ropes are left out although they share the distance joint's class: a frequency set on one would
// have no effect, so it is neither stored nor reported.
JointRecord* SpringRecord(const b2Joint* joint)
{
    const LiquidFunJointType t = TypeOf(joint);
    return t == LIQUIDFUN_JOINT_DISTANCE || t == LIQUIDFUN_JOINT_WHEEL || t == LIQUIDFUN_JOINT_WELD ? Record(joint)
                                                                                                    : nullptr;
}

}  // namespace

float LiquidFun_GetFrequency(const b2Joint* joint)
{
    const JointRecord* r = SpringRecord(joint);
    return r ? r->frequencyHz : 0.0f;
}

void LiquidFun_SetFrequency(b2Joint* joint, float hz)
{
    if (JointRecord* r = SpringRecord(joint)) {
        // Stored first because ApplySpring reads the record. Setting 0 makes a distance or weld
        // joint rigid and leaves a wheel without suspension.
        r->frequencyHz = hz;
        ApplySpring(joint);
    }
}

float LiquidFun_GetDampingRatio(const b2Joint* joint)
{
    const JointRecord* r = SpringRecord(joint);
    return r ? r->dampingRatio : 0.0f;
}

void LiquidFun_SetDampingRatio(b2Joint* joint, float ratio)
{
    if (JointRecord* r = SpringRecord(joint)) {
        // With no positive frequency the ratio is stored but the damping stays 0; it takes effect
        // once a frequency is set.
        r->dampingRatio = ratio;
        ApplySpring(joint);
    }
}

float LiquidFun_GetLowerLimit(const b2Joint* joint)
{
    // Only revolute joints answer, so a prismatic joint created with limits reads 0 here.
    const b2RevoluteJoint* r = Revolute(joint);
    return r ? r->GetLowerLimit() : 0.0f;
}

float LiquidFun_GetUpperLimit(const b2Joint* joint)
{
    const b2RevoluteJoint* r = Revolute(joint);
    return r ? r->GetUpperLimit() : 0.0f;
}

bool LiquidFun_IsLimitEnabled(const b2Joint* joint)
{
    const b2RevoluteJoint* r = Revolute(joint);
    return r && r->IsLimitEnabled();
}

void LiquidFun_SetLimits(b2Joint* joint, float lower, float upper)
{
    // Box2D wakes both bodies and resets the limit impulses on a change.
    if (b2RevoluteJoint* r = Revolute(joint); r && LiquidFun_Check(lower <= upper, u"lower <= upper"))
        r->SetLimits(lower, upper);
}

void LiquidFun_EnableLimit(b2Joint* joint, bool on)
{
    // No WakeBoth is needed, as Box2D wakes the bodies itself when the flag changes.
    if (b2RevoluteJoint* r = Revolute(joint))
        r->EnableLimit(on);
}

float LiquidFun_GetMaxLength(const b2Joint* joint)
{
    const b2DistanceJoint* d = Rope(joint);
    return d ? d->GetMaxLength() : 0.0f;
}

void LiquidFun_SetMaxLength(b2Joint* joint, float length)
{
    if (b2DistanceJoint* d = Rope(joint)) {
        // Repeats the setup used at creation: length and maximum equal, minimum as low as Box2D
        // allows. The minimum is lowered before the maximum is set because Box2D won't let the
        // maximum fall below it.
        d->SetLength(length);
        d->SetMinLength(0.0f);
        d->SetMaxLength(length);
    }
}

float LiquidFun_GetMaxForce(const b2Joint* joint)
{
    const b2FrictionJoint* f = Friction(joint);
    return f ? f->GetMaxForce() : 0.0f;
}

void LiquidFun_SetMaxForce(b2Joint* joint, float force)
{
    // b2IsValid refuses NaN and infinity, and the second test refuses negative values. The kind is
    // tested first, so a joint of another kind raises no assertion.
    if (b2FrictionJoint* f = Friction(joint);
        f && LiquidFun_Check(b2IsValid(force) && force >= 0.0f, u"b2IsValid(force) && force >= 0.0f"))
        f->SetMaxForce(force);
}

float LiquidFun_GetMaxTorque(const b2Joint* joint)
{
    const b2FrictionJoint* f = Friction(joint);
    return f ? f->GetMaxTorque() : 0.0f;
}

void LiquidFun_SetMaxTorque(b2Joint* joint, float torque)
{
    if (b2FrictionJoint* f = Friction(joint);
        f && LiquidFun_Check(b2IsValid(torque) && torque >= 0.0f, u"b2IsValid(torque) && torque >= 0.0f"))
        f->SetMaxTorque(torque);
}
