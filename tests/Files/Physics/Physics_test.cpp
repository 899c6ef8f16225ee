// The physics world over a scripted host: instances are small records the
// host reads and writes, events and drawing calls are logged. The engine's
// own host is exercised by the object, room and update tests.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Physics/Physics_Debug.h"
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <box2d/b2_circle_shape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Host functions receive a Fake's address cast to CInstance*, so the physics code can hold and
// pass it on but must read and change it only through those functions. The cast says nothing of a
// real instance's layout.
struct Fake {
    int32_t object = 0;
    uint32_t flags = 0;
    float x = 0, y = 0, angle = 0;
    CPhysicsObject* physics = nullptr;
    bool path = false;
    bool pathEnds = false;
};

// The state behind the scripted host functions. Instances sit in a deque because push_back there
// leaves the addresses of earlier elements valid, and tests keep Fake pointers across later Add
// calls; a vector could move them.
struct Host {
    std::deque<Fake> instances;
    std::vector<int32_t> pairs;         // (p, q) flattened
    std::vector<int32_t> parents;       // by object
    std::vector<std::string> log;       // events and drawing
    std::vector<float> steps;           // world time steps
    CPhysicsWorld* world = nullptr;
    uint32_t colour = 0xABCDEF;
    // Runs inside the collision event, after the event is logged, and may be empty. Tests use it
    // to look at the current contact or to remove fixtures and bodies in the middle of dispatch.
    std::function<void(Fake*, Fake*)> onCollision;
};
// The host, error and step callbacks are lambdas without captures, so they reach the running
// test's Host through this pointer. It is valid only between SetUp and TearDown.
Host* s_host = nullptr;
std::vector<std::string> s_reports;

// Drops const so that one helper serves both the reading and the writing host functions. This is
// sound because the Fakes themselves are not const objects.
Fake* F(const CInstance* i) { return reinterpret_cast<Fake*>(const_cast<CInstance*>(i)); }
CInstance* I(Fake* f) { return reinterpret_cast<CInstance*>(f); }
// Finds an instance by address. The result is its place in the order of Add calls, which is the
// number shown in log lines, or -1 when the address is not in the deque.
int32_t IndexOf(const Fake* f)
{
    for (size_t k = 0; k < s_host->instances.size(); ++k)
        if (&s_host->instances[k] == f)
            return int32_t(k);
    return -1;
}

PhysicsHost MakeHost()
{
    // Starts from the default host so that an entry not replaced below keeps its default function.
    PhysicsHost h = Physics_DefaultHost();
    h.objectIndex = [](const CInstance* i) { return F(i)->object; };
    h.flags = [](const CInstance* i) { return F(i)->flags; };
    h.placement = [](const CInstance* i, float* x, float* y, float* a) {
        *x = F(i)->x;
        *y = F(i)->y;
        *a = F(i)->angle;
    };
    h.place = [](CInstance* i, float x, float y, float a) {
        F(i)->x = x;
        F(i)->y = y;
        F(i)->angle = a;
    };
    h.physics = [](const CInstance* i) { return F(i)->physics; };
    h.setPhysics = [](CInstance* i, CPhysicsObject* o) { F(i)->physics = o; };
    // The line is logged before the callback runs, so the event is counted even when the callback
    // destroys one of the bodies. The "collide" prefix is what Events() looks for.
    h.performCollision = [](CInstance* self, CInstance* other) {
        s_host->log.push_back("collide " + std::to_string(IndexOf(F(self))) + " " + std::to_string(IndexOf(F(other))));
        if (s_host->onCollision)
            s_host->onCollision(F(self), F(other));
    };
    h.firstActive = []() -> CInstance* { return s_host->instances.empty() ? nullptr : I(&s_host->instances[0]); };
    // Walks the instances in the order they were added. Those flagged as destroyed are still
    // visited, so leaving them out is up to the caller.
    h.nextActive = [](CInstance* i) -> CInstance* {
        const size_t k = size_t(IndexOf(F(i))) + 1;
        return k < s_host->instances.size() ? I(&s_host->instances[k]) : nullptr;
    };
    h.hasPath = [](const CInstance* i) { return F(i)->path; };
    // A path here is a move of one pixel to the right per call. The return value reports the
    // path's end, so an instance with pathEnds set ends its path on each call.
    h.advancePath = [](CInstance* i) {
        F(i)->x += 1.0f;
        return F(i)->pathEnds;
    };
    h.performPathEnd = [](CInstance* i) { s_host->log.push_back("path end " + std::to_string(IndexOf(F(i)))); };
    // An object outside the table has no parent, so tests that never fill parents run with -1
    // throughout.
    h.objectParent = [](int32_t o) { return o >= 0 && o < int32_t(s_host->parents.size()) ? s_host->parents[o] : -1; };
    // The name lives in a static string: the returned pointer holds only until the next call, and
    // a caller that needs two names must copy the first.
    h.objectName = [](int32_t o) {
        static std::string name;
        name = "obj" + std::to_string(o);
        return name.c_str();
    };
    // The count is in pairs, half the number of stored integers. The pointer leads into the vector
    // itself, so a later Pair call may invalidate it.
    h.collisionPairs = [](int32_t* n) -> const int32_t* {
        *n = int32_t(s_host->pairs.size() / 2);
        return s_host->pairs.data();
    };
    h.currentWorld = []() { return s_host->world; };
    h.getColour = []() { return s_host->colour; };
    h.setColour = [](uint32_t c) { s_host->colour = c; };
    // Records the colour in force at the moment of the call, as six hex digits, which lets a test
    // check both the geometry and the colour set before it.
    h.line = [](float x1, float y1, float x2, float y2) {
        char text[128];
        std::snprintf(text, sizeof text, "line %06X %.1f,%.1f %.1f,%.1f", s_host->colour, x1, y1, x2, y2);
        s_host->log.push_back(text);
    };
    h.triangle = [](float, float, float, float, float, float) {
        char text[64];
        std::snprintf(text, sizeof text, "triangle %06X", s_host->colour);
        s_host->log.push_back(text);
    };
    h.ellipse = [](float, float, float, float, bool outline) {
        s_host->log.push_back(outline ? "ellipse outline" : "ellipse");
    };
    return h;
}

// Gives each test a new host record and a new world with 0.1 metres to a pixel, and an update
// speed of 60. Global hooks are installed in SetUp and undone in TearDown, so nothing carries over
// to the next test.
class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the callbacks are installed, because they dereference s_host without a check.
        s_host = &m_host;
        s_reports.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Physics_SetHost(MakeHost());
        LiquidFun_SetStepHook([](float dt) { s_host->steps.push_back(dt); });
        m_world.Init(0.1f, 60);
        m_host.world = &m_world;
    }
    void TearDown() override
    {
        // The world is emptied while the scripted host is still installed and s_host still points
        // to it. Clearing s_host earlier would leave any host call made during the teardown with a
        // null pointer.
        m_world.DestroyAll();
        LiquidFun_SetStepHook(nullptr);
        Physics_SetAssertHandler(false);
        Physics_SetHost(Physics_DefaultHost());
        Error_SetHook(m_hook);
        s_host = nullptr;
    }
    // The returned pointer stays good for the rest of the test. No body exists until a fixture is
    // bound to the instance.
    Fake* Add(int32_t object, float x, float y)
    {
        m_host.instances.push_back(Fake{});
        Fake* f = &m_host.instances.back();
        f->object = object;
        f->x = x;
        f->y = y;
        return f;
    }
    // One entry is enough for both directions: a contact between the two objects raises an event
    // for either side.
    void Pair(int32_t p, int32_t q)
    {
        m_host.pairs.push_back(p);
        m_host.pairs.push_back(q);
    }
    // A box definition of half extents in pixels, density as given.
    int32_t Box(Fake* f, float hw, float hh, float density, float ox = 0, float oy = 0, bool kinematic = false)
    {
        // The definition is only a template for the bind and is deleted straight after it; the
        // fixture made from it lives on with the body. The result is the fixture's index on this
        // instance, counted from 0.
        CPhysicsFixture* def = PhysicsFixture_New();
        def->SetBoxShape(hw * 0.1f, hh * 0.1f);
        // Density picks the body type on an instance's first bind: above zero gives a dynamic body
        // even with kinematic set, while zero gives a kinematic body if that flag is set and a
        // static one otherwise.
        def->def.density = density;
        def->kinematic = kinematic;
        const int32_t id = m_world.BindFixture(def, I(f), ox, oy, false);
        PhysicsFixture_Delete(def->id);
        return id;
    }
    int32_t Events() const
    {
        int32_t n = 0;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // A contact between two instances adds two such lines, one per side.
        for (const std::string& line : m_host.log)
            n += line.rfind("collide", 0) == 0;
        return n;
    }

    // Declared before m_world so that it is destroyed after it.
    Host m_host;
    CPhysicsWorld m_world;
    ErrorHook m_hook = nullptr;
};

// Checks how a frame is cut into world steps, and that the path and placement passes depend on the
// game speed, not on whether any step was taken.
TEST_F(PhysicsTest, SubStepsFollowUpdateAndGameSpeed)
{
    // A frame lasts 1/game seconds and is filled with steps of 1/update. At 60 and 30 that makes
    // two whole steps; at 90 and 60 it is 1.5 steps, so one of 1/90 and a remainder of 0.5/90. A
    // zero on either side gives no steps.
    const struct {
        int32_t update, game;
        std::vector<float> steps;
    } cases[] = {
        {60, 60, {1.0f / 60}}, {60, 30, {1.0f / 60, 1.0f / 60}}, {90, 60, {1.0f / 90, 0.5f / 90}},
        {60, 0, {}},           {0, 60, {}},
    };
    for (const auto& c : cases) {
        m_host.steps.clear();
        m_host.log.clear();
        m_world.updateSpeed = c.update;
        Fake* f = Add(0, 10, 20);
        f->path = true;
        f->pathEnds = true;
        Box(f, 4, 4, 1.0f);
        f->x = 999.0f;  // the instance pass puts it back at its body
        m_world.Step(c.game, true);
        ASSERT_EQ(m_host.steps.size(), c.steps.size()) << c.update << "/" << c.game;
        for (size_t k = 0; k < c.steps.size(); ++k)
            EXPECT_FLOAT_EQ(m_host.steps[k], c.steps[k]);
        // Only a game speed of zero skips the passes. With an update speed of zero no time passes,
        // yet the path end is still raised and the instance still goes back to its body at x 10.
        if (c.game == 0) {
            EXPECT_TRUE(m_host.log.empty()) << "no path pass";
            EXPECT_EQ(f->x, 999.0f);
        } else {
            EXPECT_EQ(m_host.log, std::vector<std::string>{"path end " + std::to_string(IndexOf(f))});
            EXPECT_NEAR(f->x, 10.0f, 0.01f) << "placed at its body";
        }
        f->flags = 1;  // destroyed: gone at the next step
        f->path = false;
        m_world.Step(60, false);
        EXPECT_EQ(f->physics, nullptr);
    }
}

TEST_F(PhysicsTest, PausedWorldRunsOnlyThePathPass)
{
    // Pairs object 0 with itself, so that the two overlapping boxes below would raise collision
    // events if the world were stepped.
    Pair(0, 0);
    Fake* mover = Add(0, 10, 10);
    mover->path = true;
    mover->pathEnds = true;
    Box(mover, 4, 4, 0.0f, 0, 0, true);  // kinematic
    Fake* gone = Add(0, 50, 50);
    Box(gone, 4, 4, 1.0f);
    Fake* touching = Add(0, 51, 50);  // overlaps gone: a contact once stepped
    Box(touching, 4, 4, 1.0f);
    gone->flags = 1;
    m_world.paused = true;
    m_world.Step(60, true);
    EXPECT_TRUE(m_host.steps.empty());
    EXPECT_EQ(m_host.log, std::vector<std::string>{"path end 0"}) << "path events only";
    EXPECT_NE(gone->physics, nullptr) << "nothing freed";
    // The path moved the instance from 10 to 11 pixels, which is 1.1 metres. The kinematic body
    // followed although no world step ran.
    EXPECT_FLOAT_EQ(mover->physics->m_pBody->GetPosition().x, 1.1f) << "moved to its instance";
    m_world.paused = false;
    m_world.Step(60, false);
    EXPECT_EQ(gone->physics, nullptr) << "freed before the world steps";
    EXPECT_EQ(m_host.steps.size(), 1u);
}

// Checks the conversions between pixels and metres and between degrees and radians, and the two
// ways a fixture's offset can be applied at a bind.
TEST_F(PhysicsTest, UnitsAndOrigins)
{
    Fake* f = Add(0, 100, 50);
    Box(f, 4, 4, 1.0f);
    b2Body* body = f->physics->m_pBody;
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 5.0f);
    m_world.SetGravity(0, 0);
    body->SetTransform(body->GetPosition(), 0.5f);
    m_world.Step(60, false);
    // The body's 0.5 radians are 28.648 degrees. The sign flips because instance angles run the
    // opposite way to body angles.
    EXPECT_NEAR(f->angle, -28.648f, 0.001f);

    // Origin mode: the body on the offset point, the instance where it was.
    Fake* c = Add(0, 40, 40);
    CPhysicsFixture* circle = PhysicsFixture_New();
    circle->SetCircleShape(1.0f);
    EXPECT_EQ(m_world.BindFixture(circle, I(c), -5, -10, true), 0);
    // The offset is subtracted from the instance's position: 40 - (-5) = 45 and 40 - (-10) = 50
    // pixels, so the body sits at (4.5, 5.0) metres.
    EXPECT_FLOAT_EQ(c->physics->m_pBody->GetPosition().x, 4.5f);
    EXPECT_FLOAT_EQ(c->physics->m_pBody->GetPosition().y, 5.0f);
    m_world.Step(60, false);
    EXPECT_NEAR(c->x, 40.0f, 1e-3f);
    // The added term is about 0.014 pixels, the fall of one step under a gravity of 10. It is
    // smaller than the tolerance of 0.05, so an instance that did not move at all passes too.
    EXPECT_NEAR(c->y, 40.0f + 0.5f * 10.0f / 3600.0f / 0.1f, 0.05f);
    PhysicsFixture_Delete(circle->id);

    // Outside origin mode an offset is along the body's rotated x axis.
    Fake* r = Add(0, 200, 200);
    r->angle = 90;
    Box(r, 2, 2, 0.0f, 16, 0);
    const b2Body* rb = r->physics->m_pBody;
    EXPECT_FLOAT_EQ(rb->GetPosition().x, 20.0f);
    // The offset turned by the body's angle (-90 degrees) in body terms.
    const b2Vec2 local = LiquidFun_GetShape(r->physics->m_pBody->GetFixtureList())->centre;
    // The body stays at the instance and the shape carries the offset: 16 pixels are 1.6 metres
    // along x, and turning (1.6, 0) by -90 degrees gives (0, -1.6).
    EXPECT_NEAR(local.x, 0.0f, 1e-4f);
    EXPECT_NEAR(local.y, -1.6f, 1e-4f);
    EXPECT_FLOAT_EQ(rb->GetAngle(), -1.5707964f);
}

// Checks how objects get their category slots: sharing with a parent, running out of slots, and
// updating the masks of fixtures that already exist.
TEST_F(PhysicsTest, CollisionCategories)
{
    // Objects 0..34 pair with object 40; 1 has no partner; 2 is 3's parent.
    Pair(0, 40);
    Pair(3, 40);
    Pair(2, 40);
    m_host.parents.assign(64, -1);
    m_host.parents[3] = 2;
    EXPECT_EQ(m_world.AssignCollisionCategory(1), -1);
    const int32_t parent = m_world.AssignCollisionCategory(2);
    // Both objects have a single partner, 40, so the child can use its parent's slot. The extra
    // pair with 41 below breaks that, and the next call gives a different answer for the same
    // object.
    EXPECT_EQ(m_world.AssignCollisionCategory(3), parent) << "as many partners as its parent";
    Pair(3, 41);
    EXPECT_NE(m_world.AssignCollisionCategory(3), parent) << "one more: its own";

    CPhysicsWorld fresh;
    // A second world is used so that slot numbers start from 0 and can be compared with the object
    // numbers.
    fresh.Init(0.1f, 60);
    m_host.pairs.clear();
    m_host.parents.clear();
    for (int32_t o = 0; o < 33; ++o)
        Pair(o, 40 + (o % 2));
    // With no parents to share with, each object takes the next free slot. There are 32, one for
    // each bit of a 32-bit category mask, so the 33rd object fails and is reported.
    for (int32_t o = 0; o < 32; ++o)
        EXPECT_EQ(fresh.AssignCollisionCategory(o), o);
    s_reports.clear();
    EXPECT_EQ(fresh.AssignCollisionCategory(32), -1);
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_EQ(s_reports[0], "Unable to assign a collision category for object obj32.\nConsider using parenting to "
                            "reduce collision overheads where possible.");
    fresh.DestroyAll();

    // Bound with every slot taken: a fixture that touches nothing.
    m_host.world = &fresh;
    fresh.Init(0.1f, 60);
    for (int32_t o = 0; o < 32; ++o)
        fresh.AssignCollisionCategory(o);
    Fake* late = Add(32, 0, 0);
    CPhysicsFixture* def = PhysicsFixture_New();
    def->SetBoxShape(1, 1);
    EXPECT_EQ(fresh.BindFixture(def, I(late), 0, 0, false), 0) << "still made";
    const LiquidFunFilter none = LiquidFun_GetFilter(late->physics->m_pBody->GetFixtureList());
    // Zero category and mask bits make the filter refuse contacts by the bits, while the bind
    // itself still succeeds and returns index 0.
    EXPECT_EQ(none.categoryBits, 0u);
    EXPECT_EQ(none.maskBits, 0u);
    fresh.DestroyAll();
    m_host.world = &m_world;

    // A partner whose slot comes later widens the masks of fixtures bound
    // before it.
    m_host.pairs.clear();
    Pair(50, 51);
    Fake* early = Add(50, 0, 0);
    m_world.BindFixture(def, I(early), 0, 0, false);
    const b2Fixture* earlyFixture = early->physics->m_pBody->GetFixtureList();
    // Object 51 has no slot yet, so there is no bit to put in the mask. Binding 51 supplies it and
    // must go back to the fixture already made.
    EXPECT_EQ(LiquidFun_GetFilter(const_cast<b2Fixture*>(earlyFixture)).maskBits, 0u);
    Fake* partner = Add(51, 0, 0);
    m_world.BindFixture(def, I(partner), 0, 0, false);
    const uint32_t partnerBit = m_world.categories[partner->physics->m_categorySlot].categoryBits;
    EXPECT_EQ(LiquidFun_GetFilter(const_cast<b2Fixture*>(earlyFixture)).maskBits, partnerBit);
    PhysicsFixture_Delete(def->id);
}

// Fills the first twenty slots so that the objects under test get slots from 20 up. All four boxes
// overlap, being 8 pixels wide and at most 5 apart on either axis, so only the filter can keep
// them from touching.
TEST_F(PhysicsTest, CategoriesAboveSixteenBitsDecideContacts)
{
    // Objects 20 and 25 collide, 26 collides with nobody it meets; slots
    // 20 and more are past Box2D's own 16-bit filter.
    for (int32_t o = 0; o < 20; ++o)
        Pair(o, 50 + o);
    Pair(20, 25);
    Pair(26, 70);
    for (int32_t o = 0; o < 20; ++o)
        m_world.AssignCollisionCategory(o);
    m_world.SetGravity(0, 0);
    Fake* a = Add(20, 0, 0);
    Fake* b = Add(25, 5, 0);
    Fake* c = Add(26, 0, 5);
    Fake* lonely = Add(30, 5, 5);  // no partners: touches nothing
    Box(a, 4, 4, 1.0f);
    Box(b, 4, 4, 1.0f);
    Box(c, 4, 4, 1.0f);
    Box(lonely, 4, 4, 1.0f);
    EXPECT_EQ(a->physics->m_categorySlot, 20);
    EXPECT_EQ(LiquidFun_GetFilter(lonely->physics->m_pBody->GetFixtureList()).maskBits, 0u);
    m_world.Step(60, false);
    m_world.Step(60, false);
    std::vector<std::string> pairs;
    for (const std::string& line : m_host.log)
        pairs.push_back(line);
    const std::string ab = "collide " + std::to_string(IndexOf(a)) + " " + std::to_string(IndexOf(b));
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), ab), pairs.end());
    // Two frames with one touching pair give two lines each, four in all. Any contact let through
    // with the third or fourth box would raise the count.
    EXPECT_EQ(Events(), 4) << "only 20 with 25, one pair a frame";
}

// Two fixtures in the same non-zero group are decided by its sign alone: positive collides,
// negative does not. Otherwise each side's mask must contain the other's category. This needs no
// world, so it runs without the fixture class.
TEST(PhysicsFilter, GroupsDecideBeforeTheBits)
{
    const struct {
        LiquidFunFilter a, b;
        bool collide;
    } cases[] = {
        {{1u << 20, 1u << 25, 0}, {1u << 25, 1u << 20, 0}, true},
        {{1u << 20, 1u << 25, 0}, {1u << 25, 1u << 21, 0}, false},  // one side refuses
        {{0, 0, 3}, {0, 0, 3}, true},                               // same positive group
        {{1, 1, -3}, {1, 1, -3}, false},                            // same negative group
        {{1, 1, -3}, {1, 1, -4}, true},                             // different groups: the bits
        {{1, 1, 3}, {1, 0, 3 + 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiquidFun_ShouldCollide(c.a, c.b), c.collide)
            << c.a.categoryBits << "/" << c.a.maskBits << "/" << c.a.groupIndex;
}

// Covers a fixture definition on its own: point order and convexity, ids, the point limits, and
// what happens before a shape is set.
TEST_F(PhysicsTest, FixtureDefinitionsAndPoints)
{
    // With y pointing down, the accepted order turns from +x towards +y. The first two points
    // cannot be judged and are accepted. In the last case (8, 2) turns the right way at (10, 10),
    // but the corner at (8, 2) itself has a cross product of 4 - 64 = -60 on the way back to the
    // start, so the outline is concave.
    const struct {
        std::vector<PhysicsPoint> points;
        std::vector<bool> answers;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, {true, true, true}},
        {{{0, 0}, {10, 10}, {10, 0}}, {true, true, false}},
        {{{0, 0}, {10, 0}, {10, 10}, {8, 2}}, {true, true, true, false}},
    };
    for (const auto& c : cases) {
        CPhysicsFixture* def = PhysicsFixture_New();
        def->SetPolygonShape();
        s_reports.clear();
        for (size_t k = 0; k < c.points.size(); ++k)
            EXPECT_EQ(def->AddPoint(c.points[k].x, c.points[k].y), c.answers[k]) << k;
        if (!c.answers.back()) {
            ASSERT_EQ(s_reports.size(), 1u);
            EXPECT_EQ(s_reports[0], "ERROR: The polygon shape for fixture " + std::to_string(def->id) +
                                        " is concave or ordered anti-clockwise");
            EXPECT_EQ(def->pointCount, int32_t(c.points.size())) << "kept";
        }
        PhysicsFixture_Delete(def->id);
    }
    // Ids run on and are never reused.
    CPhysicsFixture* a = PhysicsFixture_New();
    const int32_t first = a->id;
    PhysicsFixture_Delete(first);
    CPhysicsFixture* b = PhysicsFixture_New();
    EXPECT_EQ(b->id, first + 1);
    EXPECT_EQ(PhysicsFixture_Find(first), nullptr);
    EXPECT_FALSE(PhysicsFixture_Delete(first));

    // 32 polygon points at most, silently; chains grow by half.
    b->SetPolygonShape();
    s_reports.clear();
    // The points lie in order on a circle and stay convex, so the only ground for refusing the
    // 33rd is the limit of 32.
    for (int32_t k = 0; k < 33; ++k) {
        const float t = float(k) / 33.0f * 6.2831853f;
        EXPECT_EQ(b->AddPoint(std::cos(t), std::sin(t)), k < 32) << k;
    }
    EXPECT_TRUE(s_reports.empty());
    // Changing the shape starts the point list again. The first chain point is therefore seen at
    // capacity 32, the 33rd raises it to 48 and the 49th to 72, which is why the loop adds 49.
    b->SetChainShape(false);
    std::vector<int32_t> capacities;
    for (int32_t k = 0; k < 49; ++k) {
        b->AddPoint(float(k), 0);
        if (capacities.empty() || capacities.back() != b->pointCapacity)
            capacities.push_back(b->pointCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{32, 48, 72}));
    // Made directly rather than through PhysicsFixture_New and given no shape, so AddPoint refuses
    // the point and reports it.
    CPhysicsFixture none;
    EXPECT_FALSE(none.AddPoint(1, 1));
    EXPECT_EQ(s_reports.back(), "physics_fixture_add_point called without shape having been set");
    PhysicsFixture_Delete(b->id);
}

// Follows instances through binds, body types, forces, ray casts and overlap tests. The world is
// never stepped here, so bodies stay at their starting positions.
TEST_F(PhysicsTest, BindingAndBodies)
{
    Fake* f = Add(0, 0, 0);
    Fake* g = Add(0, 100, 0);
    CPhysicsFixture* def = PhysicsFixture_New();
    def->SetBoxShape(1, 1);
    // The result is an index per instance: the first instance gets 0 and then 1, and the second
    // starts at 0 again. One definition can be bound many times.
    EXPECT_EQ(m_world.BindFixture(def, I(f), 0, 0, false), 0);
    EXPECT_EQ(m_world.BindFixture(def, I(f), 0, 0, false), 1);
    EXPECT_EQ(m_world.BindFixture(def, I(g), 0, 0, false), 0);
    // A dynamic bind to a static body that has a fixture leaves it static.
    def->def.density = 0.5f;
    m_world.BindFixture(def, I(f), 0, 0, false);
    EXPECT_EQ(f->physics->m_pBody->GetType(), b2_staticBody);
    PhysicsFixture_Delete(def->id);

    Fake* k = Add(0, 0, 100);
    Box(k, 4, 4, 0.0f, 0, 0, true);
    EXPECT_EQ(k->physics->m_pBody->GetType(), b2_kinematicBody);
    Fake* d = Add(0, 0, 200);
    Box(d, 4, 4, 0.5f, 0, 0, true);
    EXPECT_EQ(d->physics->m_pBody->GetType(), b2_dynamicBody);

    // Velocity on a static body makes it kinematic; density recomputes mass.
    g->physics->SetLinearVelocity(1, 0);
    EXPECT_EQ(g->physics->m_pBody->GetType(), b2_kinematicBody);
    const float mass = d->physics->m_pBody->GetMass();
    d->physics->SetFixtureDensity(0, 1.0f);
    // Density goes from 0.5 to 1.0 over the same area, so the mass doubles. It shows that the
    // body's mass is refreshed at once, without a step.
    EXPECT_FLOAT_EQ(d->physics->m_pBody->GetMass(), 2.0f * mass);

    // Forces, impulses and torques move dynamic bodies only.
    m_world.SetGravity(0, 0);
    k->physics->ApplyImpulse(0, 10, 5, 0);
    k->physics->ApplyTorque(5);
    EXPECT_EQ(k->physics->m_pBody->GetLinearVelocity().x, 0.0f);
    d->physics->ApplyImpulse(0, 20, 5, 0);
    EXPECT_GT(d->physics->m_pBody->GetLinearVelocity().x, 0.0f);
    d->physics->ApplyAngularImpulse(1);
    EXPECT_GT(d->physics->m_pBody->GetAngularVelocity(), 0.0f);

    // Ray casts take the smallest fraction; the overlap test needs bodies.
    double nx = 0, ny = 0, fraction = 0;
    ASSERT_TRUE(d->physics->RayCast(-100, 200, 100, 200, 1.0f, &nx, &ny, &fraction));
    // The ray runs 200 pixels from x -100 and meets the box's left face at x -4, so the fraction
    // is 96 / 200 = 0.48. The normal points back towards the ray's start.
    EXPECT_NEAR(fraction, 0.48, 1e-4);
    EXPECT_EQ(nx, -1.0);
    EXPECT_FALSE(Physics_TestOverlap(I(d), nullptr, 0, 20, 0));
    // The position is in metres. The first body is tried 0.2 metres from the second one's centre
    // at y 10, and with half extents of 0.4 metres they overlap; at y 20 they are far apart.
    EXPECT_TRUE(Physics_TestOverlap(I(d), I(k), 0, 10.2f, 0));
    EXPECT_FALSE(Physics_TestOverlap(I(d), I(k), 0, 20, 0));

    // The messages of a bind without shape and of too few points.
    CPhysicsFixture* empty = PhysicsFixture_New();
    EXPECT_EQ(m_world.BindFixture(empty, I(f), 0, 0, false), -1);
    EXPECT_EQ(s_reports.back(), "No fixture shape data present for obj0\n");
    empty->SetPolygonShape();
    empty->AddPoint(0, 0);
    empty->AddPoint(1, 0);
    m_world.BindFixture(empty, I(f), 0, 0, false);
    EXPECT_EQ(s_reports[s_reports.size() - 1], "Too few vertices in polygon shape fixture for obj0");
    PhysicsFixture_Delete(empty->id);
}

// Shows that the sub-steps of a frame gather in one record per fixture pair, and that removing a
// fixture during dispatch does away with records still to come.
TEST_F(PhysicsTest, ContactRecordsAndEvents)
{
    Pair(0, 1);
    // Two boxes resting on a floor over two sub-steps.
    m_world.updateSpeed = 120;
    Fake* floor = Add(0, 0, 100);
    Box(floor, 200, 10, 0.0f);
    // The floor's top is at 100 - 10 = 90 pixels and the box's bottom at 85.5 + 5 = 90.5, so the
    // boxes start slightly inside the floor and touch it from the first step.
    Fake* a = Add(1, -50, 85.5f);
    Fake* b = Add(1, 50, 85.5f);
    Box(a, 5, 5, 1.0f);
    Box(b, 5, 5, 1.0f);
    for (int i = 0; i < 30; ++i)
        m_world.Step(60, false);
    m_host.log.clear();
    std::vector<int32_t> manifolds;
    m_host.onCollision = [&](Fake* self, Fake*) {
        // The callback runs for both sides of a pair, so looking only from the floor's side counts
        // each record once.
        if (self == floor)
            manifolds.push_back(m_world.currentContact->manifoldCount);
    };
    m_world.Step(60, false);
    // An update speed of 120 at game speed 60 gives two sub-steps a frame, and each adds one
    // manifold to the pair's record.
    EXPECT_EQ(manifolds, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(Events(), 4) << "one event pair per fixture pair";

    // Removing a fixture in the first event skips its later records.
    // The first event removes the other box's fixture, whichever comes first.
    m_host.onCollision = [&](Fake* self, Fake* other) {
        Fake* rest = other == a ? b : a;
        // The lookup of fixture 0 guards against a second removal should the floor's event run
        // again. The callback must not assume which box is reported first.
        if (self == floor && rest->physics->FindFixture(0))
            rest->physics->RemoveFixture(0);
    };
    m_host.log.clear();
    m_world.Step(60, false);
    EXPECT_EQ(Events(), 2) << "the other record: one pair";
    EXPECT_EQ(PhysicsCollision_GetPointCount(&m_world, I(floor)), 0) << "outside an event";
}

// Destroys a body in the first of a pair's two events and checks that the second event still
// arrives but finds no contact points.
TEST_F(PhysicsTest, DestroyingABodyInsideAnEventIsClean)
{
    Pair(0, 1);
    Fake* floor = Add(0, 0, 100);
    Box(floor, 200, 10, 0.0f);
    Fake* box = Add(1, 0, 85.5f);
    Box(box, 5, 5, 1.0f);
    for (int i = 0; i < 10; ++i)
        m_world.Step(60, false);
    std::vector<int32_t> points;
    m_host.onCollision = [&](Fake* self, Fake*) {
        points.push_back(PhysicsCollision_GetPointCount(&m_world, I(self)));
        if (self == floor && box->physics) {
            // As instance_change does: the body goes at once.
            m_world.DestroyBody(box->physics);
            delete box->physics;
            box->physics = nullptr;
        }
    };
    m_world.Step(60, false);
    ASSERT_EQ(points.size(), 2u);
    // The box lies flat on the floor, so its single manifold has two points, one near each lower
    // corner.
    EXPECT_EQ(points[0], 2);
    EXPECT_EQ(points[1], 0) << "the second event reads no freed fixture";
}

// A polygon with more vertices than one Box2D polygon holds is made of several pieces, yet events,
// shape data and debug boxes must treat it as one fixture.
TEST_F(PhysicsTest, ManyPointPolygonIsOneFixture)
{
    Pair(0, 1);
    Fake* floor = Add(0, 0, 100);
    Box(floor, 200, 10, 0.0f);
    // The wheel has a radius of 1 metre, or 10 pixels, so its lowest point starts at 80 + 10 = 90,
    // exactly the floor's top.
    Fake* wheel = Add(1, 0, 80);
    CPhysicsFixture* def = PhysicsFixture_New();
    def->SetPolygonShape();
    for (int32_t k = 0; k < 12; ++k) {
        const float t = float(k) / 12.0f * 6.2831853f;
        ASSERT_TRUE(def->AddPoint(std::cos(t), std::sin(t)));
    }
    def->def.density = 1.0f;
    EXPECT_EQ(m_world.BindFixture(def, I(wheel), 0, 0, false), 0);
    PhysicsFixture_Delete(def->id);
    // Box2D polygons hold 8 vertices by default, so the 12 points need two. The stored shape
    // checked next still has all 12.
    EXPECT_EQ(wheel->physics->m_pBody->GetFixtureList()->GetNext()->GetNext(), nullptr) << "two pieces";
    EXPECT_EQ(LiquidFun_GetShape(wheel->physics->m_fixtures[0].second)->count, 12);
    // Resting (before it falls asleep): one event pair a frame.
    for (int i = 0; i < 25; ++i) {
        m_host.log.clear();
        m_world.Step(60, false);
        EXPECT_LE(Events(), 2) << "frame " << i;
    }
    // The loop allows frames without contact, so this makes sure the last frame really had one and
    // the limit above was not met by silence.
    EXPECT_EQ(Events(), 2);
    // Bounding boxes: one per logical fixture, the floor's and the wheel's.
    m_host.log.clear();
    m_world.DrawDebug(8);
    // Two boxes of four lines each. Drawing a box per piece would give 12.
    EXPECT_EQ(m_host.log.size(), 8u);
    EXPECT_EQ(m_host.log.front().rfind("line E64CE6", 0), 0u) << m_host.log.front();
}

// Drives the contact stack directly with fixtures of a plain Box2D body. All pairs share the last
// fixture, which makes eleven different pairs out of twelve fixtures.
TEST_F(PhysicsTest, ContactStackGrowsAndWarnsOfAManifoldTooMany)
{
    PhysicsContactStack& stack = m_world.contacts;
    EXPECT_EQ(stack.capacity, 10);
    std::vector<b2Fixture*> fixtures;
    b2BodyDef bd;
    b2Body* body = m_world.m_pWorld->CreateBody(&bd);
    b2CircleShape circle;
    circle.m_radius = 1;
    for (int i = 0; i < 12; ++i)
        fixtures.push_back(body->CreateFixture(&circle, 0));
    for (int i = 0; i < 11; ++i)
        stack.Push(fixtures[size_t(i)], fixtures[11]);
    // The eleventh record does not fit in 10, so the capacity doubles.
    EXPECT_EQ(stack.capacity, 20);
    // The pair was pushed in the opposite order, so the lookup does not depend on which fixture
    // comes first. The address is compared after the growth, so the lookup must lead into the
    // current storage.
    EXPECT_EQ(stack.Find(fixtures[11], fixtures[3]), &stack.records[3]);
    // Both fixtures are on the stack, but never together in one record.
    EXPECT_EQ(stack.Find(fixtures[3], fixtures[4]), nullptr);
    while (stack.Pop()) {
    }
    EXPECT_EQ(stack.Find(fixtures[11], fixtures[3]), nullptr) << "emptied with the stack";
    EXPECT_EQ(stack.capacity, 20) << "never shrinks";
}

// Checks which flags draw something, in which colours, and that the caller's colour is put back
// afterwards.
TEST_F(PhysicsTest, DebugDrawing)
{
    Fake* f = Add(0, 10, 10);
    Box(f, 4, 4, 1.0f);
    for (uint32_t flags : {16u, 32u}) {
        m_host.log.clear();
        m_world.DrawDebug(flags);
        EXPECT_TRUE(m_host.log.empty()) << flags;
    }
    m_host.log.clear();
    m_world.DrawDebug(1);
    ASSERT_FALSE(m_host.log.empty());
    EXPECT_EQ(m_host.log.front().rfind("triangle", 0), 0u);
    EXPECT_EQ(m_host.colour, 0xABCDEFu) << "restored";
    m_host.log.clear();
    m_world.DrawDebug(4);  // centres of mass: the transform's two lines
    // The axes are 4 pixels long, 0.4 metres at this scale, and start at the body's centre at (10,
    // 10).
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"line 0000FF 10.0,10.0 14.0,10.0", "line FF0000 10.0,10.0 10.0,14.0"}));
    // Red goes in the lowest byte and blue in the highest: 1.0 becomes FF, 0.5 rounds up from
    // 127.5 to 80 hex, and 0.0 stays 00.
    EXPECT_EQ(PhysicsDebug_Colour(b2Color(1.0f, 0.5f, 0.0f)), 0x0080FFu) << "1.0 is 255";

    // The instance's own outline in the current colour.
    m_host.log.clear();
    f->physics->DrawDebug(10.0f);
    // The argument is the number of pixels in a metre, and a box outline is one line per side.
    EXPECT_EQ(m_host.log.size(), 4u);
}

// Three points on one line enclose no area, so the polygon is refused and stays empty either way.
// The handler only decides whether the failed condition is reported as text.
TEST_F(PhysicsTest, AssertionsAreReportedOnlyWhenAsked)
{
    LiquidFunShape shape;
    const b2Vec2 line[] = {{0, 0}, {1, 0}, {2, 0}};
    LiquidFun_SetPolygon(&shape, line, 3);
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(shape.count, 0) << "skipped";
    Physics_SetAssertHandler(true);
    LiquidFun_SetPolygon(&shape, line, 3);
    EXPECT_EQ(s_reports, std::vector<std::string>{"area > b2_epsilon"});
}

// First checks that an overlapping sensor raises its event pair only in the frame where the
// overlap begins, then that contact point numbers run on from one manifold to the next.
TEST_F(PhysicsTest, SensorsRecordOnceAndPointsCountAcrossManifolds)
{
    Pair(0, 1);
    m_world.SetGravity(0, 0);
    // A sensor placed over a box: one record as the overlap begins.
    Fake* box = Add(0, 0, 0);
    Box(box, 5, 5, 0.0f);
    Fake* sensor = Add(1, 3, 0);
    CPhysicsFixture* def = PhysicsFixture_New();
    def->SetBoxShape(0.5f, 0.5f);
    def->def.isSensor = true;
    def->def.density = 1.0f;
    m_world.BindFixture(def, I(sensor), 0, 0, false);
    PhysicsFixture_Delete(def->id);
    std::vector<int32_t> events;
    for (int frame = 0; frame < 4; ++frame) {
        m_host.log.clear();
        m_world.Step(60, false);
        events.push_back(Events());
    }
    EXPECT_EQ(events, (std::vector<int32_t>{2, 0, 0, 0}));

    // Two sub-steps of a resting box: point k = the first manifold's count
    // is the second manifold's first point.
    m_world.SetGravity(0, 10);
    m_world.updateSpeed = 120;
    Fake* floor = Add(0, 0, 100);
    Box(floor, 200, 10, 0.0f);
    Fake* rest = Add(1, 100, 85.5f);
    Box(rest, 5, 5, 1.0f);
    for (int i = 0; i < 20; ++i)
        m_world.Step(60, false);
    // An assertion that fails in the callback leaves only the callback, and a callback that
    // returns early fails nothing. The flag proves that the checks were reached to the end.
    bool checked = false;
    m_host.onCollision = [&](Fake* self, Fake* other) {
        const PhysicsContactRecord* record = m_world.currentContact;
        if (self != rest || other != floor || record->manifoldCount != 2)
            return;
        // With two points in each manifold, numbers 0 and 1 belong to the first and number 2 is
        // point 0 of the second, so the count of the first is the number to ask for.
        const int32_t first = record->manifolds[0].pointCount;
        ASSERT_GT(first, 0);
        EXPECT_EQ(PhysicsCollision_GetPointCount(&m_world, I(self)), first + record->manifolds[1].pointCount);
        float x = 0, y = 0;
        ASSERT_TRUE(PhysicsCollision_GetPoint(&m_world, I(self), first, &x, &y));
        // The record holds points in metres, and the query returns pixels, hence the division by
        // 0.1.
        EXPECT_FLOAT_EQ(x, record->worldManifolds[1].points[0].x / 0.1f);
        EXPECT_FLOAT_EQ(y, record->worldManifolds[1].points[0].y / 0.1f);
        // With two points per manifold this asks for number 8, well past the last one. Numbers too
        // high, negative numbers and instances outside the current contact are refused by
        // returning false.
        EXPECT_FALSE(PhysicsCollision_GetPoint(&m_world, I(self), 2 * first + 4, &x, &y));
        EXPECT_FALSE(PhysicsCollision_GetPoint(&m_world, I(self), -1, &x, &y));
        EXPECT_FALSE(PhysicsCollision_GetPoint(&m_world, I(sensor), 0, &x, &y)) << "not in this contact";
        checked = true;
    };
    m_world.Step(60, false);
    EXPECT_TRUE(checked);
}

// Kept at file scope because the console sink is a lambda without captures.
std::string s_console;

TEST_F(PhysicsTest, ANinthManifoldIsDroppedWithAWarning)
{
    s_console.clear();
    Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    Pair(0, 1);
    Fake* floor = Add(0, 0, 100);
    Box(floor, 200, 10, 0.0f);
    Fake* box = Add(1, 0, 85.5f);
    Box(box, 5, 5, 1.0f);
    // Lets the contact begin at the normal rate, after which both logs are cleared so that only
    // the frame with many sub-steps is measured.
    m_world.Step(60, false);
    s_console.clear();
    m_host.log.clear();
    m_world.updateSpeed = 600;  // ten sub-steps a frame
    std::vector<int32_t> manifolds;
    m_host.onCollision = [&](Fake*, Fake*) { manifolds.push_back(m_world.currentContact->manifoldCount); };
    m_world.Step(60, false);
    // Removed before the assertions below, since a failing ASSERT returns from the test and would
    // leave the sink installed.
    Console_SetSink(nullptr);
    // Ten solver reports and more (Box2D's time-of-impact pass adds its own).
    const std::string warning = "WARNING: Too many manifolds in collision\n";
    // A record holds 8 manifolds, so of at least ten reports two or more are dropped, each with
    // its own warning.
    ASSERT_GE(s_console.size(), 2 * warning.size());
    // Going through the text in pieces of the warning's length also proves that nothing else was
    // printed in between.
    for (size_t at = 0; at < s_console.size(); at += warning.size())
        EXPECT_EQ(s_console.substr(at, warning.size()), warning);
    EXPECT_EQ(manifolds, (std::vector<int32_t>{8, 8})) << "the pair fires once with the first 8";
}

TEST_F(PhysicsTest, DebugFlagsAndRayCastsOverEveryFixture)
{
    // The engine's bits do not line up with Box2D's: 4, 8 and 64 stand for centre of mass,
    // bounding box and pair, which have other values there. The bits 16, 32 and 128 map to
    // nothing, so all eight together give just Box2D's five.
    const struct {
        uint32_t engine, box2d;
    } flags[] = {
        {1, b2Draw::e_shapeBit},       {2, b2Draw::e_jointBit}, {8, b2Draw::e_aabbBit},
        {64, b2Draw::e_pairBit},       {4, b2Draw::e_centerOfMassBit},
        {16 | 32 | 128, 0},            {0xFF, 0x1F},
    };
    for (const auto& f : flags)
        EXPECT_EQ(PhysicsDebug_Flags(f.engine), f.box2d) << f.engine;

    // A body of two boxes and a chain: the nearest hit wins, whichever
    // fixture or chain child it is, from either side.
    Fake* f = Add(0, 0, 0);
    Box(f, 5, 5, 0.0f, 100, 0);
    Box(f, 5, 5, 0.0f, 50, 0);
    double nx = 0, ny = 0, fraction = 0;
    // The boxes cover x 45 to 55 and 95 to 105, so a vertical ray at x 0 misses both.
    EXPECT_FALSE(f->physics->RayCast(0, -100, 0, 100, 1.0f, &nx, &ny, &fraction));
    ASSERT_TRUE(f->physics->RayCast(200, 0, 0, 0, 1.0f, &nx, &ny, &fraction));
    // Coming from the right, the ray first meets the outer box at x 105. In the cast from the left
    // it meets the inner box at x 45, so neither the first nor the last fixture bound is simply
    // taken.
    EXPECT_NEAR(fraction, (200.0 - 105.0) / 200.0, 1e-4);
    EXPECT_NEAR(nx, 1.0, 1e-6);
    ASSERT_TRUE(f->physics->RayCast(-200, 0, 200, 0, 1.0f, &nx, &ny, &fraction));
    EXPECT_NEAR(fraction, (200.0 + 45.0) / 400.0, 1e-4);
    EXPECT_NEAR(nx, -1.0, 1e-6);
    CPhysicsFixture* chain = PhysicsFixture_New();
    chain->SetChainShape(false);
    // The points are in metres, so the last edge stands at x 120 pixels from y 0 to 20. The ray at
    // y 3 crosses it and avoids running along the middle edge at y 0.
    for (const PhysicsPoint& p : {PhysicsPoint{8, -2}, PhysicsPoint{8, 0}, PhysicsPoint{12, 0}, PhysicsPoint{12, 2}})
        chain->AddPoint(p.x, p.y);
    EXPECT_EQ(m_world.BindFixture(chain, I(f), 0, 0, false), 2);
    EXPECT_EQ(m_world.BindFixture(chain, I(f), 0, 0, false), 3) << "rebuilt at every bind";
    PhysicsFixture_Delete(chain->id);
    // 3 pixels down: the chain's third edge (x 12 m) before the box.
    ASSERT_TRUE(f->physics->RayCast(200, 3, 0, 3, 1.0f, &nx, &ny, &fraction));
    // The chain is hit after 80 of 200 pixels, a fraction of 0.4, before the outer box at 95 / 200
    // = 0.475.
    EXPECT_NEAR(fraction, (200.0 - 120.0) / 200.0, 1e-4);
    EXPECT_NEAR(nx, 1.0, 1e-6);
}

TEST_F(PhysicsTest, AnInstanceThatOutlivesItsWorldKeepsNoBody)
{
    // As an instance the collector frees after its room ended: its world
    // goes first, and its release or next bind comes in another room.
    for (bool rebind : {false, true}) {
        // Allocated on the heap so that it can be deleted while the instance, and the physics
        // object attached to it, still exist.
        auto* gone = new CPhysicsWorld();
        gone->Init(0.1f, 60);
        Fake* f = Add(0, 0, 0);
        CPhysicsFixture* def = PhysicsFixture_New();
        def->SetBoxShape(1, 1);
        gone->BindFixture(def, I(f), 0, 0, false);
        gone->DestroyAll();  // not the current world
        delete gone;
        ASSERT_NE(f->physics, nullptr);
        // Tearing down a world leaves the physics object with its instance but clears the body
        // pointer. The release and rebind below rely on that null to tell that the old body is
        // gone.
        EXPECT_EQ(f->physics->m_pBody, nullptr);
        if (rebind) {
            EXPECT_EQ(m_world.BindFixture(def, I(f), 0, 0, false), 0) << "a fresh object";
            EXPECT_EQ(f->physics->m_pBody->GetWorld(), m_world.m_pWorld);
        } else {
            // With no body left, the release calls must cope with a null one, and the current
            // world must not be changed by an object it never held.
            f->physics->Free();  // touches nothing of the world that went
            m_world.DestroyBody(f->physics);
            delete f->physics;
            f->physics = nullptr;
        }
        PhysicsFixture_Delete(def->id);
    }
    // Only the pass that binds again adds a body to the current world; the pass that releases
    // leaves none.
    EXPECT_EQ(m_world.m_pWorld->GetBodyCount(), 1);
}

}  // namespace
