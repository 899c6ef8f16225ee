// The contacts a world reports while it steps, kept as value records until
// the step's collision events run. One record per fixture pair and frame,
// with one manifold per report (at most 8). Records are found by fixture
// pair through an index beside the array, so recording stays linear in the
// number of contacts. Main thread only.
#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>

class b2Contact;
class b2Fixture;
class CPhysicsWorld;

constexpr int32_t PHYSICS_MAX_MANIFOLDS = 8;

struct PhysicsWorldManifold {
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];
};

struct PhysicsContactRecord {
    int32_t manifoldCount;  // 1..8
    b2Fixture* fixtureA;    // logical fixtures; null once forgotten
    b2Fixture* fixtureB;
    b2Manifold manifolds[PHYSICS_MAX_MANIFOLDS];
    PhysicsWorldManifold worldManifolds[PHYSICS_MAX_MANIFOLDS];
};

class PhysicsContactStack {
public:
    PhysicsContactStack() = default;
    ~PhysicsContactStack();
    PhysicsContactStack(const PhysicsContactStack&) = delete;
    PhysicsContactStack& operator=(const PhysicsContactStack&) = delete;

    void Reset();  // capacity 10, count 0
    void Release();
    // The last record (count decremented first), or null when empty; valid
    // until the next record is added.
    PhysicsContactRecord* Pop();
    // The record of the pair in either order, or null.
    PhysicsContactRecord* Find(const b2Fixture* a, const b2Fixture* b);
    // A new record entered for its pair, growing the array by 10.
    PhysicsContactRecord* Push(b2Fixture* a, b2Fixture* b);

    PhysicsContactRecord* records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

private:
    struct IndexSlot {
        const b2Fixture* a;
        const b2Fixture* b;
        int32_t record;
        uint32_t generation;
    };
    void GrowIndex();
    IndexSlot* m_index = nullptr;  // open addressing, power-of-two size
    uint32_t m_indexMask = 0;
    uint32_t m_generation = 1;  // slots of older generations are empty
};

class CRunnerContactListener final : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_world;
};
