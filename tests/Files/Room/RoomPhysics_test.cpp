// Physics rooms of the data writer on the engine's own host: objects whose
// physics settings make their bodies at room start, collision events with
// the contact variables, instance_change, destroys, the collector's release,
// persistent instances carried to another physics room and a room of 100
// bodies ending (the sanitizer build checks that nothing leaks).
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Physics.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/LiquidFun/LiquidFun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using W = DataWriter;

enum : int32_t { kFloor, kBox, kBall, kKeeper, kObjects };

struct Hit {
    int32_t self, other;
    int32_t points;
    float nx, ny;            // self's normal
    float otherNx, otherNy;  // the other's, read in the same event
    float px, py;
};
std::vector<Hit> s_hits;

void OnCollision(CInstance* self, CInstance* other)
{
    CPhysicsWorld* world = g_pCurrentRoom->physicsWorld;
    Hit hit{self->i_id, other->i_id, PhysicsCollision_GetPointCount(world, self), 0, 0, 0, 0, 0, 0};
    PhysicsCollision_GetNormal(world, self, 0, &hit.nx, &hit.ny);
    PhysicsCollision_GetNormal(world, other, 0, &hit.otherNx, &hit.otherNy);
    PhysicsCollision_GetPoint(world, self, 0, &hit.px, &hit.py);
    s_hits.push_back(hit);
}

class RoomPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Console_SetSink([](unsigned char, const char*) {});
        Error_SetHook([](const char* text) { s_errors.emplace_back(text); });
        s_errors.clear();
        s_hits.clear();
        Object_FreeAll();
        Sprite_FreeTable();
        Room_FreeDefinitionTable();
        Room_ClearTable();
        CameraManager_Reset();
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        Run_InstallPhysicsHost();
        const int32_t sprite = Sprite_AddEmpty("spr_box");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->bboxRight = s->bboxBottom = 15;
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        CCameraManager::Reset();
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        Sprite_FreeTable();
        WAD_SetImage(nullptr, 0);
        Physics_SetHost(Physics_DefaultHost());
        Code_SetGCReleaseInstancePhysics(nullptr);
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }

    static W::ObjectEntry Physical(const char* name, float density, std::vector<std::pair<float, float>> vertices)
    {
        W::ObjectEntry o;
        o.name = name;
        o.sprite = 0;
        o.physics = 1;
        o.density = density;
        o.restitution = 0.0f;
        o.vertices = std::move(vertices);
        return o;
    }
    static std::vector<std::pair<float, float>> Rect(float w, float h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

    // The four objects, with collision events among the boxes and the
    // floor, and the rooms; the room order is the rooms' order.
    void Load(const std::vector<W::RoomEntry>& rooms)
    {
        std::vector<W::ObjectEntry> objects(kObjects);
        objects[kFloor] = Physical("obj_floor", 0.0f, Rect(320, 16));
        objects[kBox] = Physical("obj_box", 0.5f, Rect(16, 16));
        objects[kBall] = Physical("obj_ball", 0.5f, {{8, 8}, {8, 0}});
        objects[kBall].shape = 0;  // circle: centre, then the radius
        objects[kKeeper] = Physical("obj_keeper", 0.5f, Rect(16, 16));
        objects[kKeeper].persistent = 1;
        W w;
        w.WriteOBJT(objects, 15);
        w.WriteROOM(rooms);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "OBJT", &body, &length));
        ASSERT_TRUE(Object_Load(body, length, m_image.data(), m_image.size(), 15, ~0ull));
        // The floor itself has no events: it is everyone's partner. The
        // store owns these events, not the loaded objects.
        for (int32_t o = 0; o < kObjects; ++o)
            Object_Lookup(o)->m_ownsEvents = false;
        for (int32_t o : {kBox, kBall, kKeeper})
            for (int32_t other : {kFloor, kBox})
                m_events.Add(Object_Lookup(o), EVENT_COLLISION, other, OnCollision, o, "collision");
        ObjectLists_Build();
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length));
        ASSERT_TRUE(Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f));
        std::vector<int32_t> order;
        for (size_t i = 0; i < rooms.size(); ++i)
            order.push_back(int32_t(i));
        RoomOrder_Load(order.data(), int32_t(order.size()));
    }
    // A physics room 320 x 240 with its floor at y 200 (id 100001).
    static W::RoomEntry PhysicsRoom(const char* name, std::vector<W::RoomInstance> instances)
    {
        W::RoomEntry e;
        e.name = name;
        e.caption = name;
        e.physics = 1;
        e.gravityY = 10.0f;
        e.pixelsToMetres = 0.1f;
        instances.insert(instances.begin(), W::RoomInstance{0, 200, kFloor, 100001});
        W::RoomLayer layer;
        layer.name = "Instances";
        layer.id = 1;
        for (const W::RoomInstance& r : instances) {
            layer.instanceIds.push_back(r.id);
            e.creationOrder.push_back(r.id);
        }
        e.instances = std::move(instances);
        e.layers = {layer};
        return e;
    }
    static void Enter(int32_t index, bool first = false)
    {
        Run_RoomEnd(false);
        Run_RoomStart(index, first);
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            g_pCurrentRoom->physicsWorld->Step(60, false);
    }
    static b2World* World() { return g_pCurrentRoom->physicsWorld->m_pWorld; }

    static std::vector<std::string> s_errors;
    NativeEventStore m_events;
    std::vector<uint8_t> m_image;
};
std::vector<std::string> RoomPhysicsTest::s_errors;

TEST_F(RoomPhysicsTest, BoxesFallOntoTheFloorAndReportTheirContacts)
{
    Load({PhysicsRoom("rm_fall", {{40, 100, kBox, 100002}, {44, 60, kBox, 100003}, {200, 120, kBall, 100004}})});
    Enter(0, true);
    ASSERT_NE(g_pCurrentRoom->physicsWorld, nullptr);
    EXPECT_EQ(World()->GetBodyCount(), 4);
    CInstance* floor = InstanceMap_Find(100001);
    CInstance* low = InstanceMap_Find(100002);
    CInstance* high = InstanceMap_Find(100003);
    CInstance* ball = InstanceMap_Find(100004);
    ASSERT_TRUE(floor && low && high && ball);
    EXPECT_EQ(floor->pPhysicsObject->m_pBody->GetType(), b2_staticBody);
    EXPECT_EQ(low->pPhysicsObject->m_pBody->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(low->pPhysicsObject->m_pBody->GetPosition().x, 4.0f) << "pixels to metres";
    // The circle's body sits on its centre; the instance keeps its place.
    EXPECT_FLOAT_EQ(ball->pPhysicsObject->m_pBody->GetPosition().x, 20.8f);
    EXPECT_FLOAT_EQ(ball->pPhysicsObject->m_originX, -8.0f);
    EXPECT_EQ(PhysicsCollision_GetPointCount(g_pCurrentRoom->physicsWorld, low), 0) << "outside an event";

    // Each frame while the pairs touch and are solved (until they sleep):
    // one event pair per fixture pair.
    int framesOnFloor = 0, framesOnBox = 0;
    for (int frame = 0; frame < 150; ++frame) {
        s_hits.clear();
        Frames(1);
        int boxOnFloor = 0, boxOnBox = 0;
        for (const Hit& h : s_hits) {
            EXPECT_GT(h.points, 0);
            EXPECT_NEAR(h.nx, -h.otherNx, 1e-6f) << "the other's normal is the negation";
            EXPECT_NEAR(h.ny, -h.otherNy, 1e-6f);
            if (h.self == 100002 && h.other == 100001) {
                ++boxOnFloor;
                EXPECT_NEAR(h.ny, 1.0f, 1e-3f) << "from the box toward the floor";
                EXPECT_NEAR(h.py, 200.0f, 1.0f);
            }
            boxOnBox += h.self == 100003 && h.other == 100002;
        }
        EXPECT_LE(boxOnFloor, 1) << frame;
        EXPECT_LE(boxOnBox, 1) << frame;
        framesOnFloor += boxOnFloor;
        framesOnBox += boxOnBox;
    }
    EXPECT_GT(framesOnFloor, 10);
    EXPECT_GT(framesOnBox, 10);
    // At rest: the low box on the floor, the high one on the low one (the
    // polygon skin of 0.01 m each keeps them 0.2 pixels apart).
    EXPECT_NEAR(low->i_y, 184.0f, 0.5f);
    EXPECT_NEAR(high->i_y, 168.0f, 1.0f);
    EXPECT_NEAR(ball->i_y, 184.0f, 0.5f);
    EXPECT_NEAR(ball->i_x, 200.0f, 0.5f);
    EXPECT_NEAR(low->i_imageangle, 0.0f, 0.5f);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

TEST_F(RoomPhysicsTest, InstanceChangeDestroyAndTheCollectorReleaseBodies)
{
    Load({PhysicsRoom("rm_life", {{40, 100, kBox, 100002}, {100, 100, kBox, 100003}, {160, 100, kBox, 100004}})});
    Enter(0, true);
    CInstance* changed = InstanceMap_Find(100002);
    CInstance* destroyed = InstanceMap_Find(100003);
    CInstance* collected = InstanceMap_Find(100004);
    ASSERT_EQ(World()->GetBodyCount(), 4);

    // instance_change to another physics object: the old body goes at once
    // and the new object's shape makes the next.
    Command_InstanceChange(changed, kBall, false);
    ASSERT_NE(changed->pPhysicsObject, nullptr);
    EXPECT_EQ(changed->pPhysicsObject->m_pBody->GetFixtureList()->GetShape()->GetType(), b2Shape::e_circle);
    EXPECT_EQ(World()->GetBodyCount(), 4);

    // A destroyed instance keeps its body until the next step begins.
    Command_Destroy(destroyed);
    EXPECT_NE(destroyed->pPhysicsObject, nullptr);
    Frames(1);
    EXPECT_EQ(destroyed->pPhysicsObject, nullptr);
    EXPECT_EQ(World()->GetBodyCount(), 3);

    // The collector's release frees the body of the instance it collects.
    ASSERT_NE(g_GCReleaseInstancePhysics, nullptr);
    g_GCReleaseInstancePhysics(collected);
    EXPECT_EQ(collected->pPhysicsObject, nullptr);
    EXPECT_EQ(World()->GetBodyCount(), 2);
    Frames(2);
}

TEST_F(RoomPhysicsTest, PersistentInstancesAreResetInTheNextPhysicsRoom)
{
    Load({PhysicsRoom("rm_first", {{40, 100, kKeeper, 100002}}), PhysicsRoom("rm_second", {})});
    Enter(0, true);
    Frames(5);
    CInstance* keeper = InstanceMap_Find(100002);
    ASSERT_NE(keeper, nullptr);
    Enter(1);
    ASSERT_EQ(InstanceMap_Find(100002), keeper);
    ASSERT_NE(keeper->pPhysicsObject, nullptr);
    EXPECT_EQ(keeper->pPhysicsObject->m_pBody->GetWorld(), World()) << "a body in the new room's world";
    EXPECT_EQ(World()->GetBodyCount(), 2);
    EXPECT_FLOAT_EQ(keeper->pPhysicsObject->m_pBody->GetPosition().x, 4.0f);
    Frames(150);
    EXPECT_NEAR(keeper->i_y, 184.0f, 0.5f) << "it falls onto this room's floor";
}

TEST_F(RoomPhysicsTest, ARoomOfAHundredBodiesEndsWithNothingLeft)
{
    std::vector<W::RoomInstance> boxes;
    for (int32_t i = 0; i < 100; ++i)
        boxes.push_back({(i % 10) * 30, (i / 10) * 18, kBox, 100002 + i});
    Load({PhysicsRoom("rm_many", boxes), PhysicsRoom("rm_next", {})});
    Enter(0, true);
    EXPECT_EQ(World()->GetBodyCount(), 101);
    Frames(30);
    Command_Destroy(InstanceMap_Find(100050));
    Frames(1);
    EXPECT_EQ(World()->GetBodyCount(), 100);
    Enter(1);
    EXPECT_EQ(World()->GetBodyCount(), 1);
    Run_RoomEnd(false);
}

TEST_F(RoomPhysicsTest, InstancesLeftToTheCollectorLoseTheirBodiesAtRoomEnd)
{
    Load({PhysicsRoom("rm_first", {{40, 100, kBox, 100002}}), PhysicsRoom("rm_second", {})});
    Enter(0, true);
    CInstance* floor = InstanceMap_Find(100001);
    CInstance* box = InstanceMap_Find(100002);
    // With the collector running, room end leaves the instances to it:
    // their bodies go while their world still exists.
    const bool active = g_GCActive, enabled = g_GCSettings.enabled;
    GC_SetActive(true);
    GC_SetEnabled(true);
    Enter(1);
    GC_SetActive(active);
    GC_SetEnabled(enabled);
    EXPECT_EQ(box->pPhysicsObject, nullptr);
    EXPECT_EQ(floor->pPhysicsObject, nullptr);
    // Collected later, in a room with a world of its own.
    g_GCReleaseInstancePhysics(box);
    delete box;
    delete floor;
    EXPECT_EQ(World()->GetBodyCount(), 1);
}

}  // namespace
