#include "Files/Physics/Physics_Contact.h"

#include "Files/Base/Base_Console.h"
#include "Files/Physics/Physics_World.h"
#include "Platform/MemoryManager.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <cstring>

namespace {

constexpr int32_t kGrowBy = 10;

uint32_t PairHash(const b2Fixture* a, const b2Fixture* b)
{
    const uint64_t lo = reinterpret_cast<uintptr_t>(a < b ? a : b);
    const uint64_t hi = reinterpret_cast<uintptr_t>(a < b ? b : a);
    const uint64_t h = (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full);
    return static_cast<uint32_t>(h >> 32);
}

bool SamePair(const b2Fixture* a, const b2Fixture* b, const b2Fixture* x, const b2Fixture* y)
{
    return (a == x && b == y) || (a == y && b == x);
}

CInstance* InstanceOf(const b2Fixture* fixture)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Fixture*>(fixture)->GetBody()->GetUserData().pointer);
}

// The record being dispatched and whether the instance takes part in it
// (its fixtures may have gone during the pair's first event).
const PhysicsContactRecord* RecordFor(const CPhysicsWorld* world, const CInstance* instance)
{
    const PhysicsContactRecord* record = world ? world->currentContact : nullptr;
    if (!record || !instance || !record->fixtureA || !record->fixtureB)
        return nullptr;
    if (InstanceOf(record->fixtureA) != instance && InstanceOf(record->fixtureB) != instance)
        return nullptr;
    return record;
}

// The manifold of point index k and its point within it, or false.
bool Locate(const PhysicsContactRecord* record, int32_t k, int32_t* manifold, int32_t* point)
{
    if (k < 0)
        return false;
    int32_t before = 0;
    for (int32_t i = 0; i < record->manifoldCount; ++i) {
        const int32_t points = record->manifolds[i].pointCount;
        if (before + points > k) {
            *manifold = i;
            *point = k - before;
            return true;
        }
        before += points;
    }
    return false;
}

}  // namespace

// ---- The stack ----

PhysicsContactStack::~PhysicsContactStack() { Release(); }

void PhysicsContactStack::Reset()
{
    Release();
    records = static_cast<PhysicsContactRecord*>(MEM_ALLOC(sizeof(PhysicsContactRecord) * kGrowBy));
    capacity = records ? kGrowBy : 0;
    count = 0;
}

void PhysicsContactStack::Release()
{
    if (records)
        MEM_FREE(records);
    records = nullptr;
    count = capacity = 0;
    delete[] m_index;
    m_index = nullptr;
    m_indexMask = 0;
    m_generation = 1;
}

PhysicsContactRecord* PhysicsContactStack::Pop()
{
    if (count <= 0)
        return nullptr;
    PhysicsContactRecord* record = &records[--count];
    if (count == 0)
        ++m_generation;  // the index empties with the stack
    return record;
}

PhysicsContactRecord* PhysicsContactStack::Find(const b2Fixture* a, const b2Fixture* b)
{
    if (!m_index || count == 0)
        return nullptr;
    for (uint32_t i = PairHash(a, b) & m_indexMask;; i = (i + 1) & m_indexMask) {
        const IndexSlot& slot = m_index[i];
        if (slot.generation != m_generation)
            return nullptr;
        if (SamePair(slot.a, slot.b, a, b) && slot.record < count) {
            PhysicsContactRecord* record = &records[slot.record];
            if (SamePair(record->fixtureA, record->fixtureB, a, b))
                return record;
        }
    }
}

void PhysicsContactStack::GrowIndex()
{
    const uint32_t size = m_index ? (m_indexMask + 1) * 2 : 64;
    delete[] m_index;
    m_index = new IndexSlot[size]();
    m_indexMask = size - 1;
    ++m_generation;
    for (int32_t r = 0; r < count; ++r) {
        const PhysicsContactRecord& record = records[r];
        uint32_t i = PairHash(record.fixtureA, record.fixtureB) & m_indexMask;
        while (m_index[i].generation == m_generation)
            i = (i + 1) & m_indexMask;
        m_index[i] = {record.fixtureA, record.fixtureB, r, m_generation};
    }
}

PhysicsContactRecord* PhysicsContactStack::Push(b2Fixture* a, b2Fixture* b)
{
    if (count >= capacity) {
        auto* grown = static_cast<PhysicsContactRecord*>(
            MEM_ALLOC(sizeof(PhysicsContactRecord) * size_t(capacity + kGrowBy)));
        if (!grown)
            return nullptr;  // reported by the memory manager
        if (records) {
            std::memcpy(grown, records, sizeof(PhysicsContactRecord) * size_t(count));
            MEM_FREE(records);
        }
        records = grown;
        capacity += kGrowBy;
    }
    if (!m_index || uint32_t(count + 1) * 2 > m_indexMask + 1)
        GrowIndex();
    PhysicsContactRecord* record = &records[count];
    record->manifoldCount = 0;
    record->fixtureA = a;
    record->fixtureB = b;
    uint32_t i = PairHash(a, b) & m_indexMask;
    while (m_index[i].generation == m_generation)
        i = (i + 1) & m_indexMask;
    m_index[i] = {a, b, count, m_generation};
    ++count;
    return record;
}

// ---- Recording ----

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Sensors are never solved: their contacts are recorded as they begin.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
        m_world->RecordContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    m_world->RecordContact(contact);
}

void CPhysicsWorld::RecordContact(b2Contact* contact)
{
    b2Fixture* a = LiquidFun_Primary(contact->GetFixtureA());
    b2Fixture* b = LiquidFun_Primary(contact->GetFixtureB());
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    PhysicsContactRecord* record = contacts.Find(a, b);
    if (record && record->manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
        g_OutputConsole.Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    if (!record)
        record = contacts.Push(a, b);
    if (!record)
        return;
    const int32_t i = record->manifoldCount++;
    record->manifolds[i] = *contact->GetManifold();
    PhysicsWorldManifold& entry = record->worldManifolds[i];
    // Pieces of one logical fixture may report the pair either way round;
    // the normal keeps pointing from the record's A to its B.
    const float sign = record->fixtureA == a ? 1.0f : -1.0f;
    entry.normal = sign * world.normal;
    for (int32_t p = 0; p < b2_maxManifoldPoints; ++p)
        entry.points[p] = world.points[p];
}

void CPhysicsWorld::ForgetFixtureContacts(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < contacts.count; ++i) {
        PhysicsContactRecord& record = contacts.records[i];
        if (record.fixtureA == fixture)
            record.fixtureA = nullptr;
        if (record.fixtureB == fixture)
            record.fixtureB = nullptr;
    }
    // The record being dispatched has left the stack; the collision
    // variables must not read a fixture that is gone.
    if (currentContact) {
        if (currentContact->fixtureA == fixture)
            currentContact->fixtureA = nullptr;
        if (currentContact->fixtureB == fixture)
            currentContact->fixtureB = nullptr;
    }
}

// ---- Collision variables ----

int32_t PhysicsCollision_GetPointCount(const CPhysicsWorld* world, const CInstance* instance)
{
    const PhysicsContactRecord* record = RecordFor(world, instance);
    if (!record)
        return 0;
    int32_t points = 0;
    for (int32_t i = 0; i < record->manifoldCount; ++i)
        points += record->manifolds[i].pointCount;
    return points;
}

bool PhysicsCollision_GetPoint(const CPhysicsWorld* world, const CInstance* instance, int32_t index, float* x,
                               float* y)
{
    const PhysicsContactRecord* record = RecordFor(world, instance);
    int32_t m = 0, p = 0;
    if (!record || !Locate(record, index, &m, &p))
        return false;
    *x = record->worldManifolds[m].points[p].x / world->pixelToMetreScale;
    *y = record->worldManifolds[m].points[p].y / world->pixelToMetreScale;
    return true;
}

bool PhysicsCollision_GetNormal(const CPhysicsWorld* world, const CInstance* instance, int32_t index, float* x,
                                float* y)
{
    const PhysicsContactRecord* record = RecordFor(world, instance);
    int32_t m = 0, p = 0;
    if (!record || !Locate(record, index, &m, &p))
        return false;
    const float sign = InstanceOf(record->fixtureB) == instance ? -1.0f : 1.0f;
    *x = sign * record->worldManifolds[m].normal.x;
    *y = sign * record->worldManifolds[m].normal.y;
    return true;
}
