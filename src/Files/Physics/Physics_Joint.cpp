/*
 * Makes, finds, reads, writes and deletes the joints that scripts know by number. Each
 * CPhysicsWorld::Create...Joint method turns script units into a LiquidFunJointDef and hands it to
 * Made, which wakes the bodies and goes through CreateJoint, where the record gets its id and
 * enters the hash table. Records and Box2D joints are separate objects: the delete functions drop
 * a record, while the joint itself is destroyed by DeleteJoint or by Box2D. For joints that go on
 * their own, the goodbye callback must have been installed, or their records would keep dangling
 * pointers. The table and the id counter are shared by all worlds.
 */
#include "Files/Physics/Physics_Joint.h"

#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun_Joint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_joint.h>

#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// Must stay a power of two, because the bucket is picked with id & (kBuckets - 1): id 513 lands in
// bucket 1. A negative id also masks to a valid bucket, so a lookup with -1 just finds nothing.
constexpr int32_t kBuckets = 512;
constexpr int32_t kFirstInstanceId = 100000;

// Chained by id & 511, appended at the chain's tail.
struct JointNode {
    CPhysicsJoint* joint;
    JointNode* next;
};
JointNode* s_buckets[kBuckets] = {};
int32_t s_lastId = 0;  // incremented before each new joint takes it

// Walks the links themselves rather than the nodes, so an empty bucket and the end of a chain are
// the same case: the null link found is the one overwritten.
void Insert(CPhysicsJoint* joint)
{
    JointNode** link = &s_buckets[joint->m_id & (kBuckets - 1)];
    while (*link)
        link = &(*link)->next;
    *link = new JointNode{joint, nullptr};
}

// Holding the address of the link that leads to the node lets the head of a bucket be unlinked
// like any other node. A record that is not in the table is left alone.
void Remove(const CPhysicsJoint* joint)
{
    for (JointNode** link = &s_buckets[joint->m_id & (kBuckets - 1)]; *link; link = &(*link)->next)
        if ((*link)->joint == joint) {
            JointNode* node = *link;
            *link = node->next;
            delete node;
            return;
        }
}

// Frees the record but not its Box2D joint. Null is accepted because callers pass the result of
// PhysicsJoint_FindByJoint straight in. The unlinking comes first, since Remove reads the id from
// the record.
void DeleteRecord(CPhysicsJoint* joint)
{
    if (!joint)
        return;
    Remove(joint);
    delete joint;
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace

// ---- The table ----

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    for (JointNode* n = s_buckets[id & (kBuckets - 1)]; n; n = n->next)
        if (n->joint->m_id == id)
            return n->joint;
    return nullptr;
}

// The buckets are keyed by id, not by joint, so this costs a walk over all records. A joint
// without a record gives null.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint)
{
    for (JointNode* bucket : s_buckets)
        for (JointNode* n = bucket; n; n = n->next)
            if (n->joint->m_pJoint == joint)
                return n->joint;
    return nullptr;
}

void PhysicsJoint_DeleteRecordsOfBody(b2Body* body)
{
    if (!body)
        return;
    // Deleting a record leaves the Box2D joint and its edges in place, so e->next is still valid
    // after the call.
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
        DeleteRecord(PhysicsJoint_FindByJoint(e->joint));
}

void PhysicsJoint_DeleteRecordsOfWorld(const CPhysicsWorld* world)
{
    // Collected first and deleted afterwards: DeleteRecord frees the chain node, and the scan
    // would otherwise step on through freed memory.
    std::vector<CPhysicsJoint*> doomed;
    for (JointNode* bucket : s_buckets)
        for (JointNode* n = bucket; n; n = n->next)
            if (n->joint->m_world == world)
                doomed.push_back(n->joint);
    for (CPhysicsJoint* joint : doomed)
        DeleteRecord(joint);
}

void PhysicsJoint_InstallGoodbye()
{
    // A joint whose record has already gone, as in DeleteJoint, finds null here and nothing more
    // happens.
    LiquidFun_SetJointGoodbye([](b2Joint* joint) { DeleteRecord(PhysicsJoint_FindByJoint(joint)); });
}

CInstance* Physics_FindInstance(int32_t id, CInstance* self, CInstance* other)
{
    if (id == -1)
        return self;
    if (id == -2)
        return other;
    const PhysicsHost& host = Physics_Host();
    return id < kFirstInstanceId ? host.firstOfObject(id) : host.findInstance(id);
}

// ---- Creation ----

CPhysicsJoint* CPhysicsWorld::CreateJoint(const LiquidFunJointDef& def)
{
    // A refused joint returns before the counter moves, so no id is used up.
    b2Joint* made = LiquidFun_CreateJoint(m_pWorld, def);
    if (!made)
        return nullptr;
    // The counter is raised before it is read, so the first joint gets id 1.
    auto* joint = new CPhysicsJoint{this, made, ++s_lastId};
    Insert(joint);
    return joint;
}

bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    CPhysicsJoint* joint = PhysicsJoint_Find(id);
    if (!joint)
        return false;
    // Copied out because DeleteRecord frees the record that holds them.
    CPhysicsWorld* owner = joint->m_world;
    b2Joint* made = joint->m_pJoint;
    // With the record gone before the joint is destroyed, a goodbye for this same joint cannot
    // delete it a second time.
    DeleteRecord(joint);
    // The gears over it go first, their records through the goodbye.
    if (owner && owner->m_pWorld)
        LiquidFun_DestroyJoint(owner->m_pWorld, made);
    return true;
}

namespace {

// Wakes both bodies, then makes the joint; its id or -1.
int32_t Made(CPhysicsWorld* world, const LiquidFunJointDef& def)
{
    // Box2D does not wake bodies when a joint is created, so two sleeping bodies would not react
    // to it until something else disturbed them. Both body pointers must be set in the definition.
    def.bodyA->SetAwake(true);
    def.bodyB->SetAwake(true);
    const CPhysicsJoint* joint = world->CreateJoint(def);
    return joint ? joint->m_id : -1;
}

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    // Anchors arrive in room pixels and are scaled to metres: with a scale of 0.1, x1 = 50 becomes
    // 5.
    LiquidFun_InitDistance(&def, a->m_pBody, b->m_pBody, b2Vec2(x1 * s, y1 * s), b2Vec2(x2 * s, y2 * s));
    // No spring at creation; SetValue fields 18 and 17 change these two later.
    def.frequencyHz = 0.0f;
    def.dampingRatio = 0.0f;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    LiquidFun_InitRope(&def, a->m_pBody, b->m_pBody);
    // Each room point is converted to the frame of its own body using the body's present
    // transform, so place the bodies before making the joint.
    def.localAnchorA = a->m_pBody->GetLocalPoint(b2Vec2(x1 * s, y1 * s));
    def.localAnchorB = b->m_pBody->GetLocalPoint(b2Vec2(x2 * s, y2 * s));
    def.maxLength = maxLength * s;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxMotorTorque, float motorSpeed,
                                           bool motor, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    LiquidFun_InitRevolute(&def, a->m_pBody, b->m_pBody, b2Vec2(x * s, y * s));
    // Limits come in degrees, so 90 is stored as about 1.5708. Torque and motor speed are passed
    // on unchanged.
    def.lower = Radians(lower);
    def.upper = Radians(upper);
    def.enableLimit = limit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    LiquidFun_InitPrismatic(&def, a->m_pBody, b->m_pBody, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    // These limits are distances along the axis and take the pixel scale, unlike the angles of a
    // revolute joint. The axis is a direction and is left unscaled.
    def.lower = lower * s;
    def.upper = upper * s;
    def.enableLimit = limit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1,
                                         float groundX2, float groundY2, float localX1, float localY1, float localX2,
                                         float localY2, float ratio, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    // The local points are rotated and moved into world space by each body's current transform,
    // while the ground points are room positions.
    const b2Vec2 anchorA = b2Mul(a->m_pBody->GetTransform(), b2Vec2(localX1, localY1));
    const b2Vec2 anchorB = b2Mul(b->m_pBody->GetTransform(), b2Vec2(localX2, localY2));
    LiquidFun_InitPulley(&def, a->m_pBody, b->m_pBody, b2Vec2(groundX1 * s, groundY1 * s),
                         b2Vec2(groundX2 * s, groundY2 * s), anchorA, anchorB, ratio);
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                        float frequency, float dampingRatio, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    // Scale applies to the anchor alone; the axis is a direction, and the motor and spring values
    // go through as given.
    LiquidFun_InitWheel(&def, a->m_pBody, b->m_pBody, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.frequencyHz = frequency;
    def.dampingRatio = dampingRatio;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio)
{
    auto gearable = [](const CPhysicsJoint* j) {
        const LiquidFunJointType t = LiquidFun_GetJointType(j->m_pJoint);
        return t == LIQUIDFUN_JOINT_REVOLUTE || t == LIQUIDFUN_JOINT_PRISMATIC;
    };
    // The null tests must come before gearable, which dereferences its argument. A gear couples
    // two revolute or prismatic joints in any mix; anything else returns -1 before a body is
    // woken.
    if (!joint1 || !joint2 || !gearable(joint1) || !gearable(joint2))
        return -1;
    LiquidFunJointDef def;
    def.type = LIQUIDFUN_JOINT_GEAR;
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    // The gear refers to these two joints, so it cannot outlive either of them; DeleteJoint relies
    // on its gears being destroyed first.
    def.joint1 = joint1->m_pJoint;
    def.joint2 = joint2->m_pJoint;
    def.ratio = ratio;
    def.collideConnected = false;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    LiquidFun_InitWeld(&def, a->m_pBody, b->m_pBody, b2Vec2(x * s, y * s));
    // Set after the init helper so that the argument is what counts. The sign is flipped on the
    // way in: 90 degrees is stored as about -1.5708.
    def.referenceAngle = -Radians(referenceAngle);
    def.frequencyHz = frequency;
    def.dampingRatio = dampingRatio;
    def.collideConnected = collide;
    return Made(this, def);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    const float s = pixelToMetreScale;
    LiquidFunJointDef def;
    LiquidFun_InitFriction(&def, a->m_pBody, b->m_pBody, b2Vec2(x * s, y * s));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return Made(this, def);
}

// ---- Motor and parameters ----

void CPhysicsJoint::EnableMotor(bool on) { LiquidFun_EnableMotor(m_pJoint, on); }

float CPhysicsJoint::GetValue(int32_t field) const
{
    const b2Joint* j = m_pJoint;
    // Positions and lengths are divided by this to return to pixels: an anchor at 2 metres with a
    // scale of 0.1 reads 20. A record without a world reads unscaled.
    const float scale = m_world ? m_world->pixelToMetreScale : 1.0f;
    const float invDt = m_world && m_world->updateSpeed > 0 ? 1.0f / float(m_world->updateSpeed) : 0.0f;
    const LiquidFunJointType type = LiquidFun_GetJointType(j);
    switch (field) {
    case 0: return LiquidFun_GetAnchorA(j).x / scale;
    case 1: return LiquidFun_GetAnchorA(j).y / scale;
    case 2: return LiquidFun_GetAnchorB(j).x / scale;
    case 3: return LiquidFun_GetAnchorB(j).y / scale;
    case 4: return LiquidFun_GetReactionForce(j, invDt).x;
    case 5: return LiquidFun_GetReactionForce(j, invDt).y;
    case 6: return LiquidFun_GetReactionTorque(j, invDt);
    case 7: return LiquidFun_GetMotorSpeed(j);
    // One field serves two kinds: the current angle of a revolute joint, or the reference angle of
    // a weld. It has no case in SetValue, so it cannot be written.
    case 8:
        if (type == LIQUIDFUN_JOINT_REVOLUTE)
            return LiquidFun_GetJointAngle(j);
        return type == LIQUIDFUN_JOINT_WELD ? LiquidFun_GetReferenceAngle(j) : 0.0f;
    case 9: return LiquidFun_GetMotorTorque(j, invDt);
    case 10: return LiquidFun_GetMaxMotorTorque(j);
    case 11: return LiquidFun_GetJointTranslation(j) / scale;
    case 12: return LiquidFun_GetJointSpeed(j);
    case 13: return LiquidFun_GetMotorForce(j, invDt);
    case 14: return LiquidFun_GetMaxMotorForce(j);
    // A pulley has two lengths, read as fields 15 and 16; for other kinds field 15 is the single
    // length.
    case 15:
        if (type == LIQUIDFUN_JOINT_PULLEY)
            return LiquidFun_GetLengthA(j) / scale;
        return LiquidFun_GetLength(j) / scale;
    case 16: return LiquidFun_GetLengthB(j) / scale;
    case 17: return LiquidFun_GetDampingRatio(j);
    case 18: return LiquidFun_GetFrequency(j);
    case 19: return LiquidFun_GetLowerLimit(j) * 180.0f / kPi;
    case 20: return LiquidFun_GetUpperLimit(j) * 180.0f / kPi;
    case 21: return type == LIQUIDFUN_JOINT_REVOLUTE && LiquidFun_IsLimitEnabled(j) ? 1.0f : 0.0f;
    case 22: return LiquidFun_GetMaxLength(j) / scale;
    case 23: return LiquidFun_GetMaxTorque(j);
    case 24: return LiquidFun_GetMaxForce(j);
    default: return 0.0f;
    }
}

// Fields 0 to 6, 8, 9, 11 to 13 and 16 have no case here, so writes to them do nothing.
void CPhysicsJoint::SetValue(int32_t field, float value)
{
    b2Joint* j = m_pJoint;
    const LiquidFunJointType type = LiquidFun_GetJointType(j);
    switch (field) {
    case 7: LiquidFun_SetMotorSpeed(j, value); break;
    case 10: LiquidFun_SetMaxMotorTorque(j, value); break;
    case 14: LiquidFun_SetMaxMotorForce(j, value); break;
    // Lengths are stored as given, without the scale, as scripts expect.
    case 15: LiquidFun_SetLength(j, value); break;
    case 17: LiquidFun_SetDampingRatio(j, value); break;
    case 18: LiquidFun_SetFrequency(j, value); break;
    // The setter takes both limits together, so the one not being written is read back and passed
    // along in radians. The kind is checked because the value is treated as degrees, which would
    // make no sense for a prismatic joint's distances.
    case 19:
        if (type == LIQUIDFUN_JOINT_REVOLUTE)
            LiquidFun_SetLimits(j, Radians(value), LiquidFun_GetUpperLimit(j));
        break;
    case 20:
        if (type == LIQUIDFUN_JOINT_REVOLUTE)
            LiquidFun_SetLimits(j, LiquidFun_GetLowerLimit(j), Radians(value));
        break;
    // Flags travel as floats: 1 switches the limit on, while 0 and 0.5 switch it off.
    case 21: LiquidFun_EnableLimit(j, value > 0.5f); break;
    case 22: LiquidFun_SetMaxLength(j, value); break;
    case 23: LiquidFun_SetMaxTorque(j, value); break;
    case 24: LiquidFun_SetMaxForce(j, value); break;
    default: break;
    }
}
