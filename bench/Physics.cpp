// The physics world against Box2D alone: a frame of 500 boxes piling up on
// a floor (the stand-in's filter, contact recording, instance placement and
// event dispatch against a bare Box2D step of the same scene), recording
// 1,000 touching pairs against a std::unordered_map keyed by fixture pair,
// and the category assignment against a plain scan of the pair table.
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_polygon_shape.h>
#include <benchmark/benchmark.h>

#include <deque>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kBoxes = 500;
// Ten seconds at 60 frames a second.
constexpr int kFrames = 600;  // each run: the pile from its drop to rest
// Metres per pixel: the floor at (400, 560) pixels lies at (40, 56) metres.
constexpr float kScale = 0.1f;

// Instances as plain records the host reads and writes.
struct Instance {
    int32_t object = 0;
    float x = 0, y = 0, angle = 0;
    CPhysicsObject* physics = nullptr;
};

struct Scene {
    // A deque because the world is given the addresses of its elements, and push_back on a deque
    // leaves those where they are. A vector would move them as it grew.
    std::deque<Instance> instances;
    // Two object indices per pair, one after the other, so the host reports half the size as the
    // count.
    std::vector<int32_t> pairs;
    CPhysicsWorld* world = nullptr;
    int64_t events = 0;
};
// The host functions are lambdas without captures, so they reach the scene through this pointer.
// It has to be set before the world calls any of them.
Scene* s_scene = nullptr;

// The CInstance pointers given to the world really point at Instance records, so they may only be
// cast back here and never used as a CInstance.
Instance* Of(const CInstance* i) { return reinterpret_cast<Instance*>(const_cast<CInstance*>(i)); }

void InstallHost()
{
    // Starts from the default host and replaces the functions that look inside an instance, the
    // pair table and the current world; the rest keep their defaults.
    PhysicsHost h = Physics_DefaultHost();
    h.objectIndex = [](const CInstance* i) { return Of(i)->object; };
    h.placement = [](const CInstance* i, float* x, float* y, float* a) {
        *x = Of(i)->x;
        *y = Of(i)->y;
        *a = Of(i)->angle;
    };
    h.place = [](CInstance* i, float x, float y, float a) {
        Of(i)->x = x;
        Of(i)->y = y;
        Of(i)->angle = a;
    };
    h.physics = [](const CInstance* i) { return Of(i)->physics; };
    h.setPhysics = [](CInstance* i, CPhysicsObject* o) { Of(i)->physics = o; };
    h.performCollision = [](CInstance*, CInstance*) { ++s_scene->events; };
    h.collisionPairs = [](int32_t* n) -> const int32_t* {
        *n = int32_t(s_scene->pairs.size() / 2);
        return s_scene->pairs.data();
    };
    h.currentWorld = []() { return s_scene->world; };
    Physics_SetHost(h);
}

// The floor and a staggered column grid of 0.5 m boxes, in pixels.
float BoxX(int i) { return 100.0f + float(i % 25) * 12.0f + float((i / 25) % 2) * 5.0f; }
// Rows of 25 going upwards, as y grows downwards, with odd rows shifted by 5 pixels. Box 30 is in
// row 1 at x = 100 + 60 + 5 = 165, y = 488. The spacing of 1.2 m leaves the 0.5 m boxes apart at
// the start.
float BoxY(int i) { return 500.0f - float(i / 25) * 12.0f; }

void EngineFrames(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new scene and world for each iteration, so each one times the same fall from the same
        // start.
        Scene scene;
        s_scene = &scene;
        InstallHost();
        scene.pairs = {0, 1, 1, 1};  // floor with boxes, boxes with boxes
        CPhysicsWorld world;
        world.Init(kScale, 60);
        scene.world = &world;
        CPhysicsFixture* def = PhysicsFixture_New();
        scene.instances.push_back({0, 400, 560});
        def->SetBoxShape(40.0f, 1.0f);
        world.BindFixture(def, reinterpret_cast<CInstance*>(&scene.instances.back()), 0, 0, false);
        // The definition is used again for the boxes, so its shape and density change only after
        // the floor is bound. Half extents of 0.25 m make the 0.5 m boxes.
        def->SetBoxShape(0.25f, 0.25f);
        def->def.density = 1.0f;
        for (int i = 0; i < kBoxes; ++i) {
            scene.instances.push_back({1, BoxX(i), BoxY(i)});
            world.BindFixture(def, reinterpret_cast<CInstance*>(&scene.instances.back()), 0, 0, false);
        }
        PhysicsFixture_Delete(def->id);
        state.ResumeTiming();
        // Only these steps, with the events they raise, are meant to count; the setup ran with the
        // timer paused.
        for (int f = 0; f < kFrames; ++f)
            world.Step(60, false);
        state.PauseTiming();
        benchmark::DoNotOptimize(scene.events);
        state.counters["events"] = double(scene.events);
        // Comes before s_scene is cleared, so a host call during the teardown still finds its
        // scene.
        world.DestroyAll();
        s_scene = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
// A fixed count, since one iteration is already 600 frames: 3,000 frames in all.
BENCHMARK(EngineFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

void RawBox2DFrames(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Gravity is positive because y grows downwards, as in the pixel layout.
        auto* world = new b2World(b2Vec2(0.0f, 10.0f));
        b2BodyDef bd;
        bd.position.Set(400 * kScale, 560 * kScale);
        b2PolygonShape floor;
        floor.SetAsBox(40.0f, 1.0f);
        // The same polygon radius as the other side is set on both shapes, since it changes how
        // far apart resting boxes settle.
        floor.m_radius = LIQUIDFUN_POLYGON_RADIUS;
        world->CreateBody(&bd)->CreateFixture(&floor, 0.0f);
        b2PolygonShape box;
        box.SetAsBox(0.25f, 0.25f);
        box.m_radius = LIQUIDFUN_POLYGON_RADIUS;
        // The floor was made while the definition was still static, Box2D's default, so only the
        // boxes fall.
        bd.type = b2_dynamicBody;
        for (int i = 0; i < kBoxes; ++i) {
            // The same layout functions as the other scene, scaled to metres by hand because no
            // engine code does it here.
            bd.position.Set(BoxX(i) * kScale, BoxY(i) * kScale);
            b2FixtureDef fd;
            fd.shape = &box;
            fd.density = 1.0f;
            world->CreateBody(&bd)->CreateFixture(&fd);
        }
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            world->Step(1.0f / 60.0f, 10, 10);
            world->ClearForces();
        }
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(RawBox2DFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Recording ----

constexpr int kPairs = 1000;

// 1,000 pairs of overlapping boxes, apart from each other, with their
// contacts made by one step.
struct Touching {
    Scene scene;
    CPhysicsWorld world;
    // Borrowed from the Box2D world, which frees contacts as pairs part. They stay good because
    // the world isn't stepped again after they are collected.
    std::vector<b2Contact*> contacts;
    Touching()
    {
        s_scene = &scene;
        InstallHost();
        world.Init(kScale, 60);
        world.SetGravity(0, 0);
        scene.world = &world;
        LiquidFunShape shape;
        LiquidFun_SetBox(&shape, 0.5f, 0.5f);
        LiquidFunFixtureDef fd;
        fd.shape = &shape;
        fd.density = 1.0f;
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        for (int i = 0; i < kPairs; ++i) {
            // Boxes 1 m wide with centres 0.9 m apart overlap by 0.1 m. Pairs stand 4 m from each
            // other in rows of 40, so no box touches another pair.
            for (float dx : {0.0f, 0.9f}) {
                bd.position.Set(float(i % 40) * 4.0f + dx, float(i / 40) * 4.0f);
                LiquidFun_CreateFixture(world.m_pWorld->CreateBody(&bd), fd);
            }
        }
        // Contacts appear only through a step. Gravity is off, so the pairs stay where they were
        // put.
        LiquidFun_Step(world.m_pWorld, 1.0f / 60.0f, 10, 10);
        // Drops what the step itself recorded, so that the timed loop starts with no records.
        while (world.contacts.Pop()) {
        }
        for (b2Contact* c = world.m_pWorld->GetContactList(); c; c = c->GetNext())
            if (c->IsTouching())
                contacts.push_back(c);
    }
    ~Touching()
    {
        world.DestroyAll();
        s_scene = nullptr;
    }
};

// Reports per pair: 1 is a frame of one sub-step, 2 of two.
void RecordContacts(benchmark::State& state)
{
    Touching t;
    const int reports = int(state.range(0));
    for (auto _ : state) {
        // With two reports, the whole list is gone through twice, so a pair comes round again only
        // after all the others have been recorded.
        for (int r = 0; r < reports; ++r)
            for (b2Contact* c : t.contacts)
                t.world.RecordContact(c);
        benchmark::DoNotOptimize(t.world.contacts.count);
        // Emptying is timed as well, as map.clear() is in the map version, and it leaves each
        // iteration the same empty start.
        while (t.world.contacts.Pop()) {
        }
    }
    state.counters["pairs"] = double(t.contacts.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.contacts.size()) * reports);
}
BENCHMARK(RecordContacts)->Arg(1)->Arg(2);

// Equal whichever way round the two fixtures stand, so both orders lead to one record.
struct PairKey {
    const b2Fixture* a;
    const b2Fixture* b;
    bool operator==(const PairKey& o) const { return (a == o.a && b == o.b) || (a == o.b && b == o.a); }
};
// Puts the lower address first, so (a, b) and (b, a) hash alike. The equality above needs this:
// equal keys with different hashes would not find each other.
struct PairHash {
    size_t operator()(const PairKey& k) const
    {
        const auto lo = reinterpret_cast<uintptr_t>(k.a < k.b ? k.a : k.b);
        const auto hi = reinterpret_cast<uintptr_t>(k.a < k.b ? k.b : k.a);
        return std::hash<uintptr_t>()(lo) ^ (std::hash<uintptr_t>()(hi) * 31);
    }
};

// The same reports into a map of records, with the same world manifold.
void UnorderedMapContacts(benchmark::State& state)
{
    Touching t;
    const int reports = int(state.range(0));
    std::unordered_map<PairKey, PhysicsContactRecord, PairHash> map;
    // Room for twice the pairs, so no rehash falls into the timed loop; clear() frees the records.
    map.reserve(size_t(kPairs) * 2);
    for (auto _ : state) {
        for (int r = 0; r < reports; ++r)
            for (b2Contact* c : t.contacts) {
                b2WorldManifold wm;
                c->GetWorldManifold(&wm);
                // A pair seen for the first time gets a new record here, a later report finds the
                // same one.
                PhysicsContactRecord& record = map[{c->GetFixtureA(), c->GetFixtureB()}];
                // The mask wraps the slot like a remainder, provided PHYSICS_MAX_MANIFOLDS is a
                // power of two. The count itself keeps growing, and reports past the maximum
                // overwrite the earliest slots.
                const int32_t i = record.manifoldCount++ & (PHYSICS_MAX_MANIFOLDS - 1);
                record.manifolds[i] = *c->GetManifold();
                record.worldManifolds[i].normal = wm.normal;
                record.worldManifolds[i].points[0] = wm.points[0];
                record.worldManifolds[i].points[1] = wm.points[1];
            }
        benchmark::DoNotOptimize(map.size());
        map.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.contacts.size()) * reports);
}
BENCHMARK(UnorderedMapContacts)->Arg(1)->Arg(2);

// ---- Categories ----

constexpr int kTablePairs = 10000;

std::vector<int32_t> PairTable()
{
    // 200 objects, each pairing with 50 others; object 7 among them.
    std::vector<int32_t> pairs;
    // Both numbers depend only on i % 200, so 200 pairs come round 50 times. Object 7 is first
    // with 70 (7 * 37 + 11 = 270) and second with 108 (108 * 37 + 11 = 4007), so it is in 100 of
    // the 10,000 entries.
    for (int i = 0; i < kTablePairs; ++i) {
        pairs.push_back(i % 200);
        pairs.push_back((i * 37 + 11) % 200);
    }
    return pairs;
}

void AssignCategory(benchmark::State& state)
{
    Scene scene;
    // The category assignment gets the pair table through the host, which reads it from this
    // scene.
    s_scene = &scene;
    InstallHost();
    scene.pairs = PairTable();
    CPhysicsWorld world;
    world.Init(kScale, 60);
    scene.world = &world;
    // The world lives through all iterations, so calls after the first meet one that has already
    // answered for object 7.
    for (auto _ : state)
        benchmark::DoNotOptimize(world.AssignCollisionCategory(7));
    world.DestroyAll();
    s_scene = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * kTablePairs);
}
BENCHMARK(AssignCategory);

void PlainPairScan(benchmark::State& state)
{
    const std::vector<int32_t> pairs = PairTable();
    std::vector<int32_t> partners;
    for (auto _ : state) {
        // Keeps the capacity, so only the first iteration pays for growing the vector.
        partners.clear();
        for (size_t i = 0; i < pairs.size(); i += 2) {
            // An object may stand on either side of a pair, so both are tested; the else would add
            // a pair of 7 with itself only once. The scan finds 100 partners, repeats included.
            const int32_t p = pairs[i], q = pairs[i + 1];
            if (p == 7)
                partners.push_back(q);
            else if (q == 7)
                partners.push_back(p);
        }
        benchmark::DoNotOptimize(partners.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTablePairs);
}
BENCHMARK(PlainPairScan);

}  // namespace

BENCHMARK_MAIN();
