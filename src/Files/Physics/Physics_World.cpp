/*
 * Runs a physics world from creation to teardown and ties its bodies to game instances.
 * BindFixture gives an instance a body, or adds to the one it has, with collision bits from
 * AssignCollisionCategory, and RefreshFilters spreads changed bits to existing fixtures. Step
 * moves path followers, drops bodies of destroyed instances, simulates, places instances where
 * their bodies ended up, and then plays the recorded contacts as collision events. Body and
 * instance find each other through the body's user data and the host's physics pointer, so both
 * ends must be cleared together. Init must come before use; Release may be repeated.
 */
#include "Files/Physics/Physics_World.h"

#include "Files/Base/Base_Error.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Physics/Physics_Debug.h"
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Joint.h"
#include "Files/Physics/Physics_Object.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;
// Instance flags the step reads: destroyed, and destroyed at a set time.
constexpr uint32_t kFlagDestroyed = 0x1;
constexpr uint32_t kFlagTimedDestroy = 0x100000;

// The pointer is the one BindFixture stores in the body definition. Callers test for null, as a
// body may have no instance.
CInstance* InstanceOf(b2Body* body) { return reinterpret_cast<CInstance*>(body->GetUserData().pointer); }

void ForgetGoodbye(void* world, b2Fixture* fixture)
{
    // Contacts are recorded while the world steps and played afterwards, so a fixture that goes
    // away in between must not stay in the records.
    static_cast<CPhysicsWorld*>(world)->ForgetFixtureContacts(fixture);
}

// Clears the dispatched record also when a script error unwinds an event.
struct CurrentContact {
    CurrentContact(CPhysicsWorld* w, PhysicsContactRecord* r) : world(w) { world->currentContact = r; }
    ~CurrentContact() { world->currentContact = nullptr; }
    CPhysicsWorld* world;
};

// Partners of an object in the pair table, in table order; the scratch
// list keeps its memory from call to call.
std::vector<int32_t>& Scratch()
{
    static std::vector<int32_t> partners;
    return partners;
}

// Pair i occupies entries 2i and 2i + 1. In {3, 5, 5, 7} object 5 has the partners 3 and 7, giving
// 2. An object paired with itself counts once, and a repeated pair counts each time.
int32_t CountPartners(const int32_t* pairs, int32_t pairCount, int32_t object)
{
    int32_t n = 0;
    for (int32_t i = 0; i < pairCount; ++i) {
        const int32_t p = pairs[2 * i], q = pairs[2 * i + 1];
        const int32_t partner = p == object ? q : (q == object ? p : -1);
        n += partner != -1;
    }
    return n;
}

}  // namespace

CPhysicsWorld::~CPhysicsWorld() { Release(); }

void CPhysicsWorld::Release()
{
    // Comes first because destroying the groups' particles needs the world that is torn down
    // below.
    FreeParticleGroupSlots();
    if (m_pWorld) {
        // Instances that outlive the world (the collector frees them later)
        // keep physics objects without a body.
        const PhysicsHost& host = Physics_Host();
        for (b2Body* body = m_pWorld->GetBodyList(); body; body = body->GetNext()) {
            CInstance* instance = InstanceOf(body);
            CPhysicsObject* object = instance ? host.physics(instance) : nullptr;
            // The instance may by now have an object with a body in another world; that one is
            // left alone.
            if (object && object->m_pBody == body) {
                object->m_pBody = nullptr;
                object->m_world = nullptr;
                object->m_fixtures.clear();
            }
        }
        // Unhooked before the world goes, so that tearing down the bodies reports no contacts.
        // Listener and debug drawer are deleted after the world that points at them.
        m_pWorld->SetContactListener(nullptr);
        LiquidFun_DestroyWorld(m_pWorld);
        m_pWorld = nullptr;
    }
    delete contactListener;
    contactListener = nullptr;
    delete debugRender;
    debugRender = nullptr;
    contacts.Release();
    currentContact = nullptr;
}

void CPhysicsWorld::Init(float scale, int32_t speed)
{
    // Makes a repeated Init start from nothing, and frees what the assignments below and in
    // InitTail overwrite.
    Release();
    contacts.Reset();
    // Replaces the shape pointer without freeing it, which works because Release has already
    // deleted the shape.
    pendingGroup = PhysicsParticleGroupDef();
    updateSpeed = speed;
    iterations = 10;
    pixelToMetreScale = scale;
    // Gravity is in metres and points down the room, as y grows downwards.
    m_pWorld = LiquidFun_CreateWorld(b2Vec2(0.0f, 10.0f));
    InitTail();
}

void CPhysicsWorld::InitFrom(const CPhysicsWorld& source)
{
    // Everything is read from the source before Init, whose Release would wipe it if the source
    // were this same world. Settings are copied, bodies are not.
    const b2Vec2 gravity = source.m_pWorld ? source.m_pWorld->GetGravity() : b2Vec2(0.0f, 10.0f);
    const int32_t speed = source.updateSpeed, sourceIterations = source.iterations;
    const float scale = source.pixelToMetreScale;
    Init(scale, speed);
    // Set after Init, which puts the iterations back to 10 and creates the world that takes the
    // gravity.
    iterations = sourceIterations;
    m_pWorld->SetGravity(gravity);
}

void CPhysicsWorld::InitTail()
{
    paused = false;
    currentContact = nullptr;
    // Overwritten without a delete: Release has to have run before.
    particleGroups = nullptr;
    particleGroupCount = 0;
    contactListener = new CRunnerContactListener(this);
    m_pWorld->SetContactListener(contactListener);
    LiquidFun_SetFixtureGoodbye(m_pWorld, ForgetGoodbye, this);
    // An object index of -1 marks a slot as free.
    for (CollisionCategorySlot& slot : categories)
        slot = {-1, 0, 0};
    debugRender = new CPhysicsDebugRender(this);
    m_pWorld->SetDebugDraw(debugRender);
    PhysicsJoint_InstallGoodbye();
}

void CPhysicsWorld::DestroyAll()
{
    // The particles of every group still in a slot go with the slots.
    FreeParticleGroupSlots();
    if (m_pWorld)
        m_pWorld->SetContactListener(nullptr);
    delete contactListener;
    contactListener = nullptr;
    const PhysicsHost& host = Physics_Host();
    // The active list is that of the current room, so it is walked only for that room's world.
    // Objects elsewhere are merely detached by Release.
    if (m_pWorld && host.currentWorld() == this) {
        for (CInstance* instance = host.firstActive(); instance; instance = host.nextActive(instance)) {
            CPhysicsObject* object = host.physics(instance);
            if (!object || !object->m_pBody || object->m_world != this)
                continue;
            // Free needs the living world for joints and body, so it precedes the delete, and the
            // instance's pointer is cleared last.
            object->Free();
            delete object;
            host.setPhysics(instance, nullptr);
        }
    }
    // Done while the world still exists, since destroying it takes its joints along and would
    // leave the records pointing at nothing.
    PhysicsJoint_DeleteRecordsOfWorld(this);
    Release();
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    if (!m_pWorld)
        return;
    m_pWorld->SetGravity(b2Vec2(x, y));
    // Sleeping bodies would not feel a new pull until something else woke them. Without gravity
    // there is nothing to wake them for.
    if (x == 0.0f && y == 0.0f)
        return;
    for (b2Body* body = m_pWorld->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody)
            body->SetAwake(true);
}

void CPhysicsWorld::Step(int32_t gameSpeed, bool runPaths)
{
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PHYSICS_WORLD_UPDATE);
    // The game speed is a divisor below.
    if (gameSpeed <= 0 || !m_pWorld)
        return;
    const PhysicsHost& host = Physics_Host();
    const float scale = pixelToMetreScale;

    // Path followers: non-dynamic bodies go where the path took them.
    if (runPaths) {
        for (CInstance* instance = host.firstActive(); instance;) {
            // Fetched before the path end event runs, as a script may change the list there.
            CInstance* next = host.nextActive(instance);
            if (host.hasPath(instance)) {
                if (host.advancePath(instance))
                    host.performPathEnd(instance);
                CPhysicsObject* object = host.physics(instance);
                // Dynamic bodies are left to the simulation even when their instance follows a
                // path.
                if (object && object->m_pBody && object->m_pBody->GetType() != b2_dynamicBody) {
                    float x = 0.0f, y = 0.0f, angle = 0.0f;
                    host.placement(instance, &x, &y, &angle);
                    object->SetPosition(x * scale, y * scale);
                }
            }
            instance = next;
        }
    }
    // Tested after the paths, so a paused world still lets path followers move.
    if (paused)
        return;

    // Bodies of destroyed instances go before the world steps; the others
    // remember where they were.
    for (b2Body* body = m_pWorld->GetBodyList(); body;) {
        // Read before Free can destroy the body and its link to the next.
        b2Body* next = body->GetNext();
        if (CInstance* instance = InstanceOf(body)) {
            CPhysicsObject* object = host.physics(instance);
            if (host.flags(instance) & kFlagDestroyed) {
                if (object) {
                    object->Free();
                    delete object;
                }
                host.setPhysics(instance, nullptr);
            } else if (object) {
                object->m_prevX = body->GetPosition().x;
                object->m_prevY = body->GetPosition().y;
            }
        }
        body = next;
    }

    if (updateSpeed > 0) {
        // Number of updates for this frame, the last possibly partial, so that the frame covers 1
        // / gameSpeed seconds. An update speed of 60 at game speed 40 gives 1.5: one step of 1/60
        // and one of 1/120, together 1/40.
        float remaining = float(updateSpeed) / float(gameSpeed);
        const float dt = 1.0f / float(updateSpeed);
        while (remaining > 0.0f) {
            LiquidFun_Step(m_pWorld, remaining > 1.0f ? dt : remaining * dt, iterations, iterations);
            remaining -= 1.0f;
        }
    }
    // Applied forces last one frame; they are cleared here even if updateSpeed is 0 and no step
    // ran.
    m_pWorld->ClearForces();

    for (b2Body* body = m_pWorld->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOf(body);
        const CPhysicsObject* object = instance ? host.physics(instance) : nullptr;
        if (!object)
            continue;
        const float angle = body->GetAngle();
        float ox = object->m_originX, oy = object->m_originY;
        // The offset is kept unrotated, so it is turned with the body before being added. An
        // offset of (10, 0) on a body at a quarter turn becomes (0, 10).
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(angle), s = std::sin(angle);
            const float rx = ox * c - oy * s;
            oy = ox * s + oy * c;
            ox = rx;
        }
        const b2Vec2& p = body->GetPosition();
        // Undoes the placing in BindFixture: metres back to pixels (3.2 at a scale of 0.1 is 32),
        // the offset added again, and the angle negated into degrees.
        host.place(instance, p.x / scale + ox, p.y / scale + oy, -(angle * 180.0f / kPi));
    }

    // Most recently recorded first.
    while (PhysicsContactRecord* record = contacts.Pop()) {
        // A record can lose a fixture before its turn comes, for example when an earlier event
        // removed it.
        if (!record->fixtureA || !record->fixtureB)
            continue;
        CInstance* a = InstanceOf(record->fixtureA->GetBody());
        CInstance* b = InstanceOf(record->fixtureB->GetBody());
        if (!a || !b)
            continue;
        CurrentContact current(this, record);
        // Tested once for the pair: if the first event destroys either instance, the second event
        // still runs.
        if (((host.flags(a) | host.flags(b)) & (kFlagDestroyed | kFlagTimedDestroy)) == 0) {
            host.performCollision(a, b);
            host.performCollision(b, a);
        }
    }
}

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    const PhysicsHost& host = Physics_Host();
    int32_t pairCount = 0;
    const int32_t* pairs = host.collisionPairs(&pairCount);
    std::vector<int32_t>& partners = Scratch();
    partners.clear();
    try {
        // A pair yields at most one partner, so the pair count is enough room.
        partners.reserve(size_t(pairCount));
    } catch (const std::bad_alloc&) {
        Error_Report("Unable to allocate collision set of size %d\n", pairCount);
        return -1;
    }
    for (int32_t i = 0; i < pairCount; ++i) {
        const int32_t p = pairs[2 * i], q = pairs[2 * i + 1];
        const int32_t partner = p == objectIndex ? q : (q == objectIndex ? p : -1);
        if (partner != -1)
            partners.push_back(partner);
    }
    const int32_t n = int32_t(partners.size());
    // An object that collides with nothing takes up no slot.
    if (n == 0)
        return -1;

    // Up the parents while they have as many partners (by count only).
    int32_t owner = objectIndex;
    // Lets related objects share one of the few slots. If an object has 2 partners, its parent 2
    // and its grandparent 3, the climb stops at the parent, and siblings with 2 partners end up
    // there too.
    for (int32_t parent = host.objectParent(owner); parent >= 0; parent = host.objectParent(owner)) {
        if (CountPartners(pairs, pairCount, parent) != n)
            break;
        owner = parent;
    }

    // An existing slot of the owner is looked for before a free one, so that no object takes two.
    int32_t k = -1;
    for (int32_t s = 0; s < PHYSICS_CATEGORY_SLOTS && k < 0; ++s)
        if (categories[s].objectIndex == owner)
            k = s;
    if (k < 0) {
        for (int32_t s = 0; s < PHYSICS_CATEGORY_SLOTS && k < 0; ++s)
            if (categories[s].objectIndex == -1)
                k = s;
        if (k < 0) {
            Error_Report("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                         "collision overheads where possible.",
                         host.objectName(owner));
            return -1;
        }
        // Each slot has a bit of its own, slot 3 having the value 8, so the slot count may not
        // exceed the bits of a category word.
        categories[k] = {owner, 1u << k, 0};
    }
    for (const int32_t partner : partners)
        for (CollisionCategorySlot& slot : categories)
            if (slot.objectIndex == partner) {
                // Both masks are widened because Box2D lets two fixtures collide only if each
                // accepts the other. Between slots 0 and 2, slot 0 gains mask bit 4 and slot 2
                // gains mask bit 1.
                categories[k].maskBits |= slot.categoryBits;
                slot.maskBits |= categories[k].categoryBits;
            }
    return k;
}

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY,
                                   bool originMode)
{
    if (!fixture || !instance || !m_pWorld)
        return -1;
    const PhysicsHost& host = Physics_Host();
    fixture->PrepareShape(instance);
    if (!fixture->HasShape()) {
        Error_Report("No fixture shape data present for %s\n", host.objectName(host.objectIndex(instance)));
        return -1;
    }
    const int32_t k = AssignCollisionCategory(host.objectIndex(instance));
    // Without a slot both words are 0 and the fixture collides with nothing.
    fixture->def.filter.categoryBits = k >= 0 ? categories[k].categoryBits : 0;
    fixture->def.filter.maskBits = k >= 0 ? categories[k].maskBits : 0;

    // Density decides first: a positive one makes the body dynamic even if the fixture is marked
    // kinematic.
    const b2BodyType type = fixture->def.density > 0.0f ? b2_dynamicBody
                            : fixture->kinematic        ? b2_kinematicBody
                                                        : b2_staticBody;
    float ix = 0.0f, iy = 0.0f, imageAngle = 0.0f;
    host.placement(instance, &ix, &iy, &imageAngle);
    const float a = -imageAngle * kPi / 180.0f;
    auto rotated = [a](float x, float y) {
        if (x == 0.0f && y == 0.0f)
            return b2Vec2(0.0f, 0.0f);
        const float c = std::cos(a), s = std::sin(a);
        return b2Vec2(x * c - y * s, x * s + y * c);
    };

    int32_t id = -1;
    // A physics object whose body went with another world makes way.
    if (CPhysicsObject* stale = host.physics(instance); stale && !stale->m_pBody) {
        delete stale;
        host.setPhysics(instance, nullptr);
    }
    if (CPhysicsObject* object = host.physics(instance); object && object->m_pBody) {
        b2Body* body = object->m_pBody;
        // The type is only chosen anew while the body has no fixtures; later ones join it as it
        // is.
        if (!body->GetFixtureList())
            body->SetType(type);
        const b2Vec2 offset = rotated(offsetX * pixelToMetreScale, offsetY * pixelToMetreScale);
        // The shape is moved for the creation and moved back afterwards, so the same fixture can
        // be bound again. This relies on Box2D cloning the shape.
        fixture->TranslateShape(offset.x, offset.y);
        id = object->AddFixture(LiquidFun_CreateFixture(body, fixture->def));
        fixture->TranslateShape(-offset.x, -offset.y);
    } else {
        b2BodyDef bodyDef;
        bodyDef.type = type;
        bodyDef.angle = a;
        bodyDef.linearDamping = fixture->linearDamping;
        bodyDef.angularDamping = fixture->angularDamping;
        bodyDef.allowSleep = true;
        bodyDef.awake = fixture->awake;
        bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        if (originMode) {
            // Here the body moves instead of the shape: it is placed back by the turned offset,
            // and Step adds that offset again when it places the instance.
            const b2Vec2 o = rotated(offsetX, offsetY);
            bodyDef.position.Set((ix - o.x) * pixelToMetreScale, (iy - o.y) * pixelToMetreScale);
        } else {
            bodyDef.position.Set(ix * pixelToMetreScale, iy * pixelToMetreScale);
        }
        // Box2D cannot create bodies while the world steps.
        if (!LiquidFun_Check(!m_pWorld->IsLocked(), u"IsLocked() == false"))
            return -1;
        b2Body* body = m_pWorld->CreateBody(&bodyDef);
        b2Vec2 shift(0.0f, 0.0f);
        if (!originMode)
            shift = rotated(offsetX * pixelToMetreScale, offsetY * pixelToMetreScale);
        fixture->TranslateShape(shift.x, shift.y);
        b2Fixture* created = LiquidFun_CreateFixture(body, fixture->def);
        auto* made = new CPhysicsObject(body, this);
        if (originMode) {
            made->m_originX = offsetX;
            made->m_originY = offsetY;
        }
        // Kept on the object so that RefreshFilters can find the bits later.
        made->m_categorySlot = k;
        host.setPhysics(instance, made);
        id = made->AddFixture(created);
        fixture->TranslateShape(-shift.x, -shift.y);
    }
    // Goes over all bodies, as assigning the category may have widened the masks of other slots
    // whose fixtures already exist.
    RefreshFilters();
    return id;
}

void CPhysicsWorld::RefreshFilters()
{
    const PhysicsHost& host = Physics_Host();
    for (b2Body* body = m_pWorld->GetBodyList(); body; body = body->GetNext()) {
        const CInstance* instance = InstanceOf(body);
        const CPhysicsObject* object = instance ? host.physics(instance) : nullptr;
        // Objects without a slot keep the zero bits they were bound with.
        if (!object || object->m_categorySlot < 0)
            continue;
        const CollisionCategorySlot& slot = categories[object->m_categorySlot];
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            if (!LiquidFun_IsPrimary(f))
                continue;
            // Read whole and written back with two members changed, so the rest of the filter is
            // kept.
            LiquidFunFilter filter = LiquidFun_GetFilter(f);
            // Refiltering touches the broad phase: only changed bits do.
            if (filter.categoryBits == slot.categoryBits && filter.maskBits == slot.maskBits)
                continue;
            filter.categoryBits = slot.categoryBits;
            filter.maskBits = slot.maskBits;
            LiquidFun_SetFilter(f, filter);
        }
    }
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (!object)
        return;
    // In the world the body lives in; the goodbye of every fixture forgets
    // its pending contacts.
    CPhysicsWorld* owner = object->m_world;
    if (object->m_pBody && owner && owner->m_pWorld) {
        // Must precede the body, because Box2D destroys the joints attached to a body along with
        // it.
        PhysicsJoint_DeleteRecordsOfBody(object->m_pBody);
        LiquidFun_DestroyBody(owner->m_pWorld, object->m_pBody);
    }
    // Cleared even if there was no body or world left to act on. The object itself is not deleted;
    // that is up to the caller.
    object->m_pBody = nullptr;
    object->m_world = nullptr;
    object->m_fixtures.clear();
}
