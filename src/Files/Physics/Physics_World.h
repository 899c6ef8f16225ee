// A room's physics world: the only place where room units (pixels, degrees)
// meet world units (metres, radians). Once a frame the update's motion phase
// steps it instead of the built-in motion; the step places every instance
// at its body and turns the contacts recorded during the step into
// collision events. The world also hands out the 32 collision categories.
// Every body's user data is its instance, which owns the body's
// CPhysicsObject. Main thread only.
#pragma once

#include "Files/Physics/Physics_Contact.h"

#include <cstdint>

class CInstance;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsDebugRender;
class CRunnerContactListener;
class b2World;
struct LiquidFunJointDef;
struct LiquidFunShape;
class LiquidFunParticleGroup;
class LiquidFunParticleSystem;

constexpr int32_t PHYSICS_CATEGORY_SLOTS = 32;

struct CollisionCategorySlot {
    int32_t objectIndex;  // -1: free
    uint32_t categoryBits;  // 1 << slot number
    uint32_t maskBits;
};

// What physics_particle_group_begin starts (metres, radians).
struct PhysicsParticleGroupDef {
    uint32_t particleFlags = 0;
    uint32_t groupFlags = 0;
    float x = 0.0f, y = 0.0f;
    float angle = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float angularVelocity = 0.0f;
    uint8_t colour[4] = {0, 0, 0, 0};
    float strength = 1.0f;
    LiquidFunShape* shape = nullptr;  // owned; kept after end until the next shape call
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld() = default;
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // A world of gravity (0, 10), 10 iterations, the given scale (metres
    // per pixel) and update speed (steps per second).
    void Init(float scale, int32_t updateSpeed);
    // As Init with the source's update speed, iterations, scale and gravity.
    void InitFrom(const CPhysicsWorld& source);
    // Room end: every body of the room's instances, the world, the listener,
    // the renderer and the contact memory.
    void DestroyAll();
    // Metres per second squared; a non-zero gravity wakes dynamic bodies.
    void SetGravity(float x, float y);
    // One frame at the game's frames per second; runPaths when an active
    // instance follows a path.
    void Step(int32_t gameSpeed, bool runPaths);
    // The object's category slot, or -1 without partners or a free slot.
    int32_t AssignCollisionCategory(int32_t objectIndex);

    // The new fixture's id for the instance, or -1. Offsets in pixels;
    // origin mode puts the body at the shape's origin and keeps the
    // instance's place through the body-origin offset.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY,
                        bool originMode);
    // The object's body, out of the world it lives in (its fixtures
    // forgotten); nothing when that world is gone.
    void DestroyBody(CPhysicsObject* object);

    // ---- Joints (Physics_Joint.cpp) ----
    // Positions in room pixels, angles in degrees; each wakes both bodies
    // and answers the new joint's id, or -1 when the stand-in refused it
    // (a gear over joints other than revolute or prismatic ones).
    CPhysicsJoint* CreateJoint(const LiquidFunJointDef& def);
    bool DeleteJoint(int32_t id);
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxMotorTorque, float motorSpeed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxMotorForce, float motorSpeed,
                                 bool motor, bool collide);
    // Local anchors in the bodies' own metres, unscaled.
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1, float groundX2,
                              float groundY2, float localX1, float localY1, float localX2, float localY2,
                              float ratio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                             bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);

    // ---- Particles (Physics_Particle.cpp) ----
    // Room pixels and degrees; colours are engine colours with an alpha
    // 0..1; a slot outside the array or empty reads 0 and is ignored.
    LiquidFunParticleSystem* Particles();  // made on first use
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's slot, or -1 when the shape holds no particle.
    int32_t EndParticleGroup();
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticleGroup(int32_t slot);
    void JoinParticleGroups(int32_t slotA, int32_t slotB);
    int32_t DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    int32_t DeleteParticlesInCircle(float x, float y, float radius);
    // Absolute points x, y in pairs; at most 32 are used.
    int32_t DeleteParticlesInPolygon(const float* points, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    // Category 0: every particle.
    void SetCategoryParticleFlags(int32_t category, uint32_t flags);
    void SetParticleGroupFlags(int32_t slot, uint32_t flags);
    uint32_t GetParticleGroupFlags(int32_t slot);
    LiquidFunParticleGroup* ParticleGroup(int32_t slot) const;
    float GetParticleGroupX(int32_t slot);
    float GetParticleGroupY(int32_t slot);
    float GetParticleGroupCentreX(int32_t slot);
    float GetParticleGroupCentreY(int32_t slot);
    float GetParticleGroupVelocityX(int32_t slot);
    float GetParticleGroupVelocityY(int32_t slot);
    float GetParticleGroupAngle(int32_t slot);
    float GetParticleGroupAngularVelocity(int32_t slot);
    float GetParticleGroupMass(int32_t slot);
    float GetParticleGroupInertia(int32_t slot);
    int32_t GetParticleGroupCount(int32_t slot);
    int32_t GetParticleCount();
    // Drawn with the sprite's frame on its page; Ext's angle in radians.
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, float xScale,
                          float yScale, float angle, int32_t colour, float alpha);
    // Particles first .. end - 1 into the buffer (a host buffer) from its
    // position, which is kept; nothing for a range out of order.
    void WriteParticleData(void* buffer, uint32_t flags, int32_t first, int32_t end);
    void WriteAllParticleData(void* buffer, uint32_t flags);
    void WriteGroupParticleData(int32_t slot, void* buffer, uint32_t flags);
    void WriteOneParticleData(int32_t index, void* buffer, uint32_t flags);

    // ---- Contacts (Physics_Contact.cpp) ----
    void RecordContact(b2Contact* contact);
    void ForgetFixtureContacts(const b2Fixture* fixture);

    // ---- Debug drawing (Physics_Debug.cpp) ----
    void DrawDebug(uint32_t flags);

    PhysicsContactStack contacts;
    PhysicsContactRecord* currentContact = nullptr;  // set while its events run
    b2World* m_pWorld = nullptr;                     // owned
    PhysicsParticleGroupDef pendingGroup;
    LiquidFunParticleGroup** particleGroups = nullptr;  // slots; null: empty
    int32_t particleGroupCount = 0;
    CPhysicsDebugRender* debugRender = nullptr;
    CRunnerContactListener* contactListener = nullptr;
    int32_t updateSpeed = 0;
    int32_t iterations = 10;
    float pixelToMetreScale = 0.1f;  // metres per pixel
    bool paused = false;
    CollisionCategorySlot categories[PHYSICS_CATEGORY_SLOTS] = {};

private:
    void DrawParticleQuads(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, float xScale,
                           float yScale, float angle, const uint32_t* shared);
    void FreeParticleGroupSlots();
    void InitTail();
    void Release();
    void RefreshFilters();
};

// The collision variables: they answer for the record whose events run
// (0 points, false) unless the instance owns one of its live fixtures.
// Points in pixels; the normal points from the asking instance to the other.
int32_t PhysicsCollision_GetPointCount(const CPhysicsWorld* world, const CInstance* instance);
bool PhysicsCollision_GetPoint(const CPhysicsWorld* world, const CInstance* instance, int32_t index, float* x,
                               float* y);
bool PhysicsCollision_GetNormal(const CPhysicsWorld* world, const CInstance* instance, int32_t index, float* x,
                                float* y);

// With report on, LiquidFun's failed checks are script errors; off (the
// state at start) they are ignored and the checked call skipped.
void Physics_SetAssertHandler(bool report);
