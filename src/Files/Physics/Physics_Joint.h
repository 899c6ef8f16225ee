// Joints between the bodies of two instances: a process-wide table of
// records by id (from 1, never reused), each naming its world and its
// LiquidFun joint, and the numbered parameter table the joint built-ins
// read and write. A record never outlives its joint: deleting the joint,
// freeing either body or tearing the world down deletes it. Main thread
// only.
#pragma once

#include <cstdint>

class b2Body;
class b2Joint;
class CInstance;
class CPhysicsWorld;

class CPhysicsJoint {
public:
    // Revolute, prismatic and wheel joints: wakes both bodies and switches
    // the motor; other kinds: nothing.
    void EnableMotor(bool on);
    // Fields 0 to 24 (pixels where the field is a length or a position);
    // a field the kind lacks, or any other number, reads 0 and ignores
    // writes.
    float GetValue(int32_t field) const;
    void SetValue(int32_t field, float value);

    CPhysicsWorld* m_world;
    b2Joint* m_pJoint;
    int32_t m_id;
};

CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// Scans every bucket in order.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// The records of the body's joints (before the body goes), of the world's
// joints (before the world goes); the LiquidFun joints are left to Box2D.
void PhysicsJoint_DeleteRecordsOfBody(b2Body* body);
void PhysicsJoint_DeleteRecordsOfWorld(const CPhysicsWorld* world);
// The stand-in's goodbye for joints it destroys on its own.
void PhysicsJoint_InstallGoodbye();

// -1 self, -2 other, an id below 100000 the first instance of that object's
// list, any other an instance id; null when there is none.
CInstance* Physics_FindInstance(int32_t id, CInstance* self, CInstance* other);
