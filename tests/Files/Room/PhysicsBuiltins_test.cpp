// The physics built-ins through the function table, in writer-built rooms on
// the engine's host: registration, the world built-ins, fixture definitions
// and binding, the body built-ins' checks, overlap tests and ray casts.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_Fixture.h"
#include "Files/Physics/Physics_Functions.h"
#include "Files/Physics/Physics_Host.h"
#include "Files/Physics/Physics_Joint.h"
#include "Files/Physics/Physics_Object.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Physics.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/LiquidFun/LiquidFun_Joint.h"
#include "Shim/LiquidFun/LiquidFun_Particle.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using W = DataWriter;

// The values double as object indices: Load sizes its table with kObjects and fills it by these
// names, and the joint tests pass kBox where an instance is expected. Reordering them changes
// which object such a call names.
enum : int32_t { kFloor, kBox, kPlain, kObjects };

// Each test starts from emptied global tables, a freshly written two-room image and no room
// entered. A test picks its room with Enter, runs built-ins by name through Call or CallReal, then
// compares the whole of s_errors with the texts it expects. Because the list is compared whole, a
// test clears it after each checked step, and an unexpected report fails the next comparison.
class PhysicsBuiltinsTest : public ::testing::Test {
protected:
    // The tables are emptied before they are filled, because the engine keeps them in globals that
    // earlier tests have used. Object names its sprite as index 0, so spr_box has to be the first
    // sprite added after the sprite table is freed. Load comes last, once the functions, the host
    // and the sprite are in place.
    void SetUp() override
    {
        Console_SetSink([](unsigned char, const char*) {});
        // The lambda captures nothing and can reach the error list only because s_errors is
        // static.
        Error_SetHook([](const char* text) { s_errors.emplace_back(text); });
        s_errors.clear();
        Function_Free();
        Physics_RegisterFunctions();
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
        Load();
    }
    // The room is detached from the current-room pointer before the room array is freed, and the
    // tables go before m_image, which is destroyed with the fixture after this returns. The error
    // hook is taken off near the end, so errors raised while tearing down still land in s_errors,
    // where the next SetUp clears them.
    void TearDown() override
    {
        // Some tests turn check reporting on through physics_debug and leave it on. The tests that
        // expect a failed check to stay silent depend on this reset.
        Physics_SetAssertHandler(false);
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        CCameraManager::Reset();
        ObjectLists_Free();
        Object_FreeAll();
        Sprite_FreeTable();
        PhysicsFixture_DeleteAll();
        WAD_SetImage(nullptr, 0);
        // Also undoes InstallRecordingHost, so later tests do not draw into its static vectors.
        Physics_SetHost(Physics_DefaultHost());
        Code_SetGCReleaseInstancePhysics(nullptr);
        Function_Free();
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }

    // The outline is a 16 pixel square with its origin at the top left corner, so a box placed at
    // (40, 100) covers 40 to 56 by 100 to 116 and has its centre at (48, 108). The anchors and ray
    // hits in the tests are worked out from this.
    static W::ObjectEntry Object(const char* name, int32_t physics, float density)
    {
        W::ObjectEntry o;
        o.name = name;
        o.sprite = 0;
        o.physics = physics;
        o.density = density;
        o.restitution = 0.0f;
        o.vertices = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        return o;
    }
    // Builds a room with a single layer. Every instance id has to appear three times: in the
    // instance list, in the layer's ids and in the creation order.
    static W::RoomEntry Room(const char* name, int32_t physics, std::vector<W::RoomInstance> instances)
    {
        W::RoomEntry e;
        e.name = name;
        e.caption = name;
        e.physics = physics;
        // At 0.1 metres a pixel, ten pixels are one metre. Tests that read positions straight from
        // the physics buffers multiply by 10 to get back to pixels.
        e.pixelsToMetres = 0.1f;
        W::RoomLayer layer;
        layer.name = "Instances";
        layer.id = 1;
        for (const W::RoomInstance& r : instances) {
            layer.instanceIds.push_back(r.id);
            e.creationOrder.push_back(r.id);
        }
        // The move comes after the loop because the loop still reads the ids out of the parameter.
        e.instances = std::move(instances);
        e.layers = {layer};
        return e;
    }

    // Room 0: a physics room with a floor at y 200 (100001) and boxes at
    // x 40 (100002) and x 100 (100003), a plain instance (100004). Room 1: no physics, three plain
    // instances (100011 to 100013).
    void Load()
    {
        std::vector<W::ObjectEntry> objects(kObjects);
        objects[kFloor] = Object("obj_floor", 1, 0.0f);
        // Replaces the square with a slab 320 pixels wide, so the floor spans x 0 to 320, or 0 to
        // 32 metres. The particle test uses that range to tell which particles are over the floor.
        objects[kFloor].vertices = {{0, 0}, {320, 0}, {320, 16}, {0, 16}};
        objects[kBox] = Object("obj_box", 1, 0.5f);
        objects[kPlain] = Object("obj_plain", 0, 0.0f);
        std::vector<W::RoomEntry> rooms = {
            Room("rm_physics", 1,
                 {{0, 200, kFloor, 100001},
                  {40, 100, kBox, 100002},
                  {100, 100, kBox, 100003},
                  {200, 20, kPlain, 100004}}),
            Room("rm_plain", 0, {{10, 10, kPlain, 100011}, {60, 10, kPlain, 100012}, {110, 10, kPlain, 100013}}),
        };
        W w;
        w.WriteOBJT(objects, 15);
        w.WriteROOM(rooms);
        // Kept in a member so the bytes that the loaders are given stay valid for the whole test,
        // not just while this function runs.
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        // A failed ASSERT returns from Load only. Since Load is the last step of SetUp, nothing
        // else runs on half-loaded tables, and the test framework skips the test body after a
        // fatal failure in SetUp.
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "OBJT", &body, &length));
        ASSERT_TRUE(Object_Load(body, length, m_image.data(), m_image.size(), 15, ~0ull));
        ObjectLists_Build();
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length));
        ASSERT_TRUE(Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f));
        const int32_t order[] = {0, 1};
        RoomOrder_Load(order, 2);
    }
    // Ends whatever room is current and then starts the given one. It also works as the first call
    // of a test, when no room is current. Entering room 0 again gives a new world with its boxes
    // back at their starting places, while ids handed out earlier, such as joint ids, are not
    // reset.
    static void Enter(int32_t index)
    {
        Run_RoomEnd(false);
        Run_RoomStart(index, true);
    }
    // Null both when there is no room and when the room has no physics world, so a null answer
    // alone does not tell the two apart.
    static CPhysicsWorld* World() { return g_pCurrentRoom ? g_pCurrentRoom->physicsWorld : nullptr; }

    // Calls a built-in by name; the result starts undefined unless given.
    static RValue Call(const char* name, CInstance* self, std::vector<RValue> args,
                       RValue result = RValue::Undefined())
    {
        // EXPECT_GE records a failure but does not stop, hence the second test of the index below:
        // an unknown name must not be used to fetch a table entry.
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        if (index >= 0)
            Code_FunctionGetBuiltin(index)->routine(result, self, self, int(args.size()), args.data());
        // The arguments are freed here, arrays included, so a caller frees only the result it gets
        // back. The raycast test relies on this for its array of targets.
        for (RValue& a : args)
            a.FreeValue();
        return result;
    }
    // An undefined result becomes NaN. That keeps "nothing was written" apart from the 0 and -1
    // that built-ins answer with, and NaN equals nothing, so an EXPECT_EQ on such a result fails.
    // The number is read before the value is freed.
    static double CallReal(const char* name, CInstance* self, std::vector<RValue> args)
    {
        RValue r = Call(name, self, std::move(args));
        const double value = r.Kind() == VALUE_UNDEFINED ? NAN : r.AsReal();
        r.FreeValue();
        return value;
    }
    static RValue R(double d) { return RValue::Real(d); }

public:
    // A public way in to the protected CallReal for the free function Distance, which is not a
    // member of the fixture.
    static double CallRealFor(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallReal(name, self, std::move(args));
    }

protected:

    static std::vector<std::string> s_errors;
    std::vector<uint8_t> m_image;
};
std::vector<std::string> PhysicsBuiltinsTest::s_errors;

// Called W1 in the comments below. Some built-ins report it as it stands and others put their own
// name and "() " in front, so tests build the longer text from this constant.
const std::string kW1 = "The current room does not have a physics world representation";

TEST_F(PhysicsBuiltinsTest, RegistersTheHundredNamesInOneRun)
{
    const int32_t first = Code_FunctionFindBuiltin("physics_world_create");
    ASSERT_GE(first, 0);
    // A hundred names from first on end at first + 99. The run has no gaps because SetUp empties
    // the function table before registering.
    EXPECT_EQ(Code_FunctionFindBuiltin("physics_debug"), first + 99);
    EXPECT_EQ(Code_FunctionFindBuiltin("physics_raycast"), first + 98);
    // The rows that register one more than they read, and the ray cast
    // that takes five to seven.
    const std::pair<const char*, int32_t> counts[] = {
        {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
        {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
        {"physics_raycast", 5}, {"physics_joint_prismatic_create", 13}, {"physics_fixture_create", 0},
        {"physics_particle_draw_ext", 9},
    };
    // This reads the count stored in the table. Call passes as many arguments as it is given,
    // whatever the table says, which is how the ray cast test can call with only four.
    for (const auto& [name, argc] : counts)
        EXPECT_EQ(Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->argc, argc) << name;
}

// Takes the world built-ins through three states: no room, a room without a world, and a room that
// has one. The same call behaves differently in each, so the order of the blocks matters.
TEST_F(PhysicsBuiltinsTest, WorldBuiltinsCreateUpdateAndPause)
{
    // No room at all.
    Call("physics_world_create", nullptr, {R(0.1)});
    Call("physics_world_gravity", nullptr, {R(0), R(5)});
    // Setting gravity without a room reports the text about creating a world, so two equal entries
    // are expected rather than two different ones.
    EXPECT_EQ(s_errors, (std::vector<std::string>{"No room is available to create a physics world for",
                                                  "No room is available to create a physics world for"}));
    s_errors.clear();

    // A room without a world: one with gravity (0, 10).
    Enter(1);
    ASSERT_EQ(World(), nullptr);
    Call("physics_world_gravity", nullptr, {R(0), R(5)});
    Call("physics_pause_enable", nullptr, {R(1)});
    EXPECT_EQ(s_errors,
              (std::vector<std::string>{
                  kW1, "physics_pause_enable() The current room does not have a physics world representation"}));
    Call("physics_world_create", nullptr, {R(0.05)});
    ASSERT_NE(World(), nullptr);
    EXPECT_FLOAT_EQ(World()->pixelToMetreScale, 0.05f);
    // The gravity call made just before had no world to act on, so the (0, 5) it asked for is lost
    // and the new world starts with its own default.
    EXPECT_EQ(World()->m_pWorld->GetGravity().y, 10.0f);

    // A room with one: only scale and update speed change.
    Call("physics_world_gravity", nullptr, {R(1), R(2)});
    Call("physics_world_update_iterations", nullptr, {R(7)});
    Call("physics_world_update_speed", nullptr, {R(120)});
    CPhysicsWorld* world = World();
    Call("physics_world_create", nullptr, {R(0.2)});
    // Creating a world where one exists keeps the same object, so pointers to it stay valid.
    // Iterations and gravity survive, while the speed of 120 set just above is replaced. The test
    // only checks that it is no longer 120.
    EXPECT_EQ(World(), world);
    EXPECT_FLOAT_EQ(world->pixelToMetreScale, 0.2f);
    EXPECT_EQ(world->iterations, 7);
    EXPECT_NE(world->updateSpeed, 120);
    EXPECT_EQ(world->m_pWorld->GetGravity().x, 1.0f);

    // Paused: the step leaves the bodies where they are.
    Enter(0);
    CInstance* box = InstanceMap_Find(100002);
    Call("physics_pause_enable", nullptr, {R(1)});
    // The same ten steps run again after the pause ends and do move the box. Without that second
    // half, a box that never fell would pass too.
    for (int i = 0; i < 10; ++i)
        World()->Step(60, false);
    EXPECT_FLOAT_EQ(box->i_y, 100.0f);
    Call("physics_pause_enable", nullptr, {R(0)});
    for (int i = 0; i < 10; ++i)
        World()->Step(60, false);
    EXPECT_GT(box->i_y, 100.0f);
}

// A fixture definition has an id of its own and can be made without a world, but giving it a shape
// or binding it needs one. The test goes through both sides in that order.
TEST_F(PhysicsBuiltinsTest, FixtureDefinitionsStoreAndBind)
{
    Enter(1);
    const double id = CallReal("physics_fixture_create", nullptr, {});
    CPhysicsFixture* f = PhysicsFixture_Find(int32_t(id));
    ASSERT_NE(f, nullptr);
    Call("physics_fixture_set_friction", nullptr, {R(id), R(-1)});
    // Negative friction is stored as 0 instead of being refused.
    EXPECT_EQ(f->def.friction, 0.0f);
    Call("physics_fixture_set_collision_group", nullptr, {R(id), R(70000)});
    // The group is cut to 16 bits: 70000 - 65536 = 4464, so large groups wrap round to another
    // value without an error.
    EXPECT_EQ(f->def.filter.groupIndex, int16_t(70000 & 0xFFFF));
    Call("physics_fixture_set_density", nullptr, {R(9999), R(1)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"The physics fixture does not exist"});
    s_errors.clear();

    // No world yet: B1, and the shape built-ins W1.
    CInstance* plain = InstanceMap_Find(100011);
    // NaN here means the bind returned before writing a result. With a world but no matching
    // instance it answers -1 instead, as checked further down.
    EXPECT_TRUE(std::isnan(CallReal("physics_fixture_bind", plain, {R(id), R(-3)})));
    Call("physics_fixture_set_box_shape", nullptr, {R(id), R(8), R(8)});
    EXPECT_EQ(s_errors, (std::vector<std::string>{
                            "Cannot bind a fixture if no physics world exists for the current room", kW1}));
    s_errors.clear();

    // All three instances: the answer is the id bound to the last one.
    Call("physics_world_create", nullptr, {R(0.1)});
    // The shape has to be set again, because the earlier attempt stopped at the missing world.
    Call("physics_fixture_set_box_shape", nullptr, {R(id), R(8), R(8)});
    Call("physics_fixture_set_density", nullptr, {R(id), R(1)});
    // Gives 100013 fixture 0 in advance. The bind to all instances then makes its second fixture,
    // with id 1, and the answer of 1 shows that the last instance bound decides the result.
    Call("physics_fixture_bind", plain, {R(id), R(100013)});
    EXPECT_EQ(CallReal("physics_fixture_bind", plain, {R(id), R(-3)}), 1.0) << "the second fixture of 100013";
    // Four binds make three bodies: the second fixture of 100013 joins the body it already has.
    EXPECT_EQ(World()->m_pWorld->GetBodyCount(), 3);
    EXPECT_EQ(CallReal("physics_fixture_bind", plain, {R(id), R(12345)}), -1.0) << "no instance";
    EXPECT_EQ(s_errors, std::vector<std::string>{});

    // A fifth point that makes the polygon concave.
    const double poly = CallReal("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_polygon_shape", nullptr, {R(poly)});
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}})
        Call("physics_fixture_add_point", nullptr, {R(poly), R(x), R(y)});
    // The first four points form a clockwise square and report nothing. The fifth, (5, 5), lies
    // inside it and bends the outline inwards, and that single call reports both texts.
    EXPECT_EQ(s_errors,
              (std::vector<std::string>{
                  "ERROR: The polygon shape for fixture " + std::to_string(int(poly)) +
                      " is concave or ordered anti-clockwise",
                  "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"}));
}

// Room 1 has neither a world nor physics objects, so the text that comes back shows which check
// runs first. Room 0 then covers the answers when both exist.
TEST_F(PhysicsBuiltinsTest, BodyBuiltinsCheckTheInstanceThenTheWorld)
{
    Enter(1);
    CInstance* plain = InstanceMap_Find(100011);
    EXPECT_EQ(CallReal("physics_remove_fixture", plain, {R(-3), R(0)}), -1.0);
    EXPECT_EQ(CallReal("physics_get_friction", plain, {R(0)}), -1.0);
    EXPECT_EQ(CallReal("physics_set_friction", plain, {R(0), R(1)}), 0.0);
    Call("physics_apply_torque", plain, {R(1)});
    EXPECT_EQ(CallReal("physics_test_overlap", plain, {R(0), R(0), R(0), R(-3)}), 0.0);
    const std::string i1 = "The instance does not have an associated physics representation";
    // physics_remove_fixture looks at the world and reuses the text about binding. The other four
    // calls stop at the instance, although the world is missing as well.
    EXPECT_EQ(s_errors, (std::vector<std::string>{
                            "Cannot bind a fixture if no physics world exists for the current room", i1, i1, i1, i1}));
    s_errors.clear();

    Enter(0);
    CInstance* box = InstanceMap_Find(100002);
    CInstance* other = InstanceMap_Find(100003);
    Call("physics_set_friction", box, {R(0), R(-2)});
    // The -2 was stored as 0, the same lower limit as for a fixture definition.
    EXPECT_EQ(CallReal("physics_get_friction", box, {R(0)}), 0.0);
    Call("physics_set_density", box, {R(0), R(2)});
    EXPECT_FLOAT_EQ(CallReal("physics_get_density", box, {R(0)}), 2.0f);
    EXPECT_EQ(CallReal("physics_get_restitution", box, {R(7)}), 0.0) << "unknown fixture id";
    // Overlap with -1: the instance against its own fixtures, here or far
    // away.
    EXPECT_EQ(CallReal("physics_test_overlap", box, {R(40), R(100), R(0), R(-1)}), 1.0);
    EXPECT_EQ(CallReal("physics_test_overlap", box, {R(500), R(500), R(0), R(-1)}), 0.0);
    // The position given is where the instance is tried, not where it is: the box really stands at
    // x 40 and is tested at x 100, on top of 100003.
    EXPECT_EQ(CallReal("physics_test_overlap", box, {R(100), R(100), R(0), R(100003)}), 1.0);
    // However it is turned, a 16 pixel square placed at y 100 reaches no lower than about y 123,
    // well short of the floor at 200.
    EXPECT_EQ(CallReal("physics_test_overlap", box, {R(100), R(100), R(45), R(100001)}), 0.0);
    // Removing: the last instance with a physics object decides.
    EXPECT_EQ(CallReal("physics_remove_fixture", box, {R(100002), R(0)}), 1.0);
    // Fixture 0 went with the call before, so the same request now finds nothing. The box keeps
    // its physics object, so this is an answer of 0 and not an error.
    EXPECT_EQ(CallReal("physics_remove_fixture", box, {R(100002), R(0)}), 0.0);
    // Uses the other box because the first has just lost its only fixture.
    Call("physics_apply_impulse", other, {R(100), R(100), R(5), R(0)});
    EXPECT_GT(other->pPhysicsObject->m_pBody->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// The member names of the first struct of an array, in their order.
// The first struct's member names, sorted: their order in the struct
// follows the name ids, which depend on the names made before.
std::string Keys(RValue& array)
{
    json_object* tree = Struct_ToJsonObject(array.arr->ItemAt(0)->obj);
    std::vector<std::string> names;
    json_object_object_foreach(tree, key, value)
    {
        (void)value;
        names.emplace_back(key);
    }
    // The keys belong to the tree, so they are copied into strings before it is released.
    json_object_put(tree);
    std::sort(names.begin(), names.end());
    std::string keys;
    for (const std::string& name : names)
        keys += keys.empty() ? name : " " + name;
    return keys;
}

// Checks the errors first, then casts one ray leftwards at y 108 with different options, so the
// results differ only by the option being tested.
TEST_F(PhysicsBuiltinsTest, RayCastsAnswerArraysOfHitStructs)
{
    Enter(1);
    Call("physics_raycast", nullptr, {R(0), R(0), R(1), R(1), R(-3)});
    EXPECT_EQ(s_errors, std::vector<std::string>{
                            "physics_raycast() The current room does not have a physics world representation"});
    s_errors.clear();
    Enter(0);
    // Four arguments are passed in a room that does have a world, so the only thing left to
    // complain about is the count.
    Call("physics_raycast", nullptr, {R(0), R(0), R(1), R(1)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"physics_raycast() :: must have at least 5 parameters"});
    s_errors.clear();

    // From the right through both boxes (x 40 and 100, y 100 to 116).
    RValue nearest = Call("physics_raycast", nullptr, {R(300), R(108), R(0), R(108), R(-3)});
    ASSERT_EQ(nearest.Kind(), VALUE_ARRAY);
    ASSERT_EQ(nearest.arr->Length(), 1);
    EXPECT_EQ(Keys(nearest), "fraction hitpointX hitpointY instance normalX normalY");
    ZRObjectBase* hit = nearest.arr->ItemAt(0)->obj;
    EXPECT_EQ(hit->FindSlotByName("instance")->AsReal(), 100003.0) << "the nearer box";
    // The normal points back towards the start of the ray, which travels left and meets a
    // right-hand side.
    EXPECT_EQ(hit->FindSlotByName("normalX")->AsReal(), 1.0);
    EXPECT_NEAR(hit->FindSlotByName("hitpointX")->AsReal(), 116.0, 1e-4);
    EXPECT_EQ(hit->FindSlotByName("hitpointY")->AsReal(), 108.0);
    // The ray is 300 pixels long and meets the box's right side at 100 + 16 = 116, so it has
    // covered 300 - 116 = 184 of them, about 0.613.
    EXPECT_NEAR(hit->FindSlotByName("fraction")->AsReal(), 184.0 / 300.0, 1e-6);
    nearest.FreeValue();

    // Every hit, in the walk's order (the room's list: 100002 first).
    RValue all = Call("physics_raycast", nullptr, {R(300), R(108), R(0), R(108), R(-3), R(1)});
    ASSERT_EQ(all.Kind(), VALUE_ARRAY);
    ASSERT_EQ(all.arr->Length(), 2);
    // 100002 is the farther box, yet it comes first: with all hits requested the array is not
    // sorted by distance. A reader who wants the nearest has to compare the fractions.
    EXPECT_EQ(all.arr->ItemAt(0)->obj->FindSlotByName("instance")->AsReal(), 100002.0);
    EXPECT_EQ(all.arr->ItemAt(1)->obj->FindSlotByName("instance")->AsReal(), 100003.0);
    all.FreeValue();

    // An array of targets, a maximum fraction that stops short, a miss.
    RValue targets = RValue::Undefined();
    Value_MakeArray(&targets);
    RValue t = R(100002);
    Value_SetElement(&targets, &t, nullptr, 0);
    RValue some = Call("physics_raycast", nullptr, {R(300), R(108), R(0), R(108), targets});
    ASSERT_EQ(some.Kind(), VALUE_ARRAY);
    // Only 100002 was named, so the ray passes through the nearer box without recording it.
    EXPECT_EQ(some.arr->ItemAt(0)->obj->FindSlotByName("instance")->AsReal(), 100002.0);
    some.FreeValue();
    RValue shortOf = Call("physics_raycast", nullptr, {R(300), R(108), R(0), R(108), R(-3), R(0), R(0.5)});
    // Half of the ray ends at x 150, before the first side at 116, which needs a fraction of
    // 0.613. With no hit the result stays as Call set it, undefined.
    EXPECT_EQ(shortOf.Kind(), VALUE_UNDEFINED);
    RValue miss = Call("physics_raycast", nullptr, {R(0), R(0), R(300), R(0), R(-3)}, R(42));
    EXPECT_EQ(miss.AsReal(), 42.0) << "no hit leaves the result unwritten";
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// A distance joint between the two boxes' centres (60 px apart).
double Distance(CInstance* self)
{
    // The anchors are room positions at the two centres, 40 + 8 = 48 and 100 + 8 = 108, both at y
    // 108. The answer is the new joint's id, or -1 when the joint was not made.
    return PhysicsBuiltinsTest::CallRealFor("physics_joint_distance_create", self,
                                            {RValue::Real(100002), RValue::Real(100003), RValue::Real(48),
                                             RValue::Real(108), RValue::Real(108), RValue::Real(108),
                                             RValue::Real(0)});
}

// Follows joint ids through creation, deletion, room changes and the death of a body. Scripts hold
// only the number, so an old id must find nothing rather than some newer joint.
TEST_F(PhysicsBuiltinsTest, JointsAreNumberedOnAndGoWithTheirBodiesAndWorlds)
{
    Enter(0);
    const double first = Distance(nullptr);
    ASSERT_GT(first, 0.0);
    Enter(1);
    EXPECT_EQ(PhysicsJoint_Find(int32_t(first)), nullptr) << "gone with its world";
    Enter(0);
    const double second = Distance(nullptr);
    EXPECT_EQ(second, first + 1.0) << "consecutive across rooms";
    EXPECT_TRUE(World()->DeleteJoint(int32_t(second)));
    // Deleting the same id twice is harmless: the second call finds no joint and answers false.
    EXPECT_FALSE(World()->DeleteJoint(int32_t(second)));
    const double third = Distance(nullptr);
    EXPECT_EQ(third, second + 1.0) << "never reused";
    Call("physics_joint_get_value", nullptr, {R(second), R(0)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"A joint does not exist"});
    s_errors.clear();

    // A gear needs revolute or prismatic joints.
    const double distance2 = Distance(nullptr);
    EXPECT_EQ(CallReal("physics_joint_gear_create", nullptr, {R(100002), R(100003), R(third), R(distance2), R(1)}),
              -1.0);
    // The gear needs one joint on each of its bodies. The floor is the first body of both, this
    // one holding 100002 and the prismatic one holding 100003.
    const double revolute = CallReal("physics_joint_revolute_create", nullptr,
                                     {R(100001), R(100002), R(48), R(108), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
    const double prismatic =
        CallReal("physics_joint_prismatic_create", nullptr,
                 {R(100001), R(100003), R(108), R(108), R(0), R(1), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
    const double gear =
        CallReal("physics_joint_gear_create", nullptr, {R(100002), R(100003), R(revolute), R(prismatic), R(2)});
    EXPECT_GT(gear, prismatic);
    // Destroying an instance deletes its joints; the gear over its revolute
    // joint goes too rather than dangle.
    Command_Destroy(InstanceMap_Find(100002));
    World()->Step(60, false);
    // The two distance joints and the revolute joint all hold the destroyed box. Only the
    // prismatic joint, between the floor and the other box, is left, which is why the world's own
    // count must be 1.
    for (double id : {third, distance2, revolute, gear})
        EXPECT_EQ(PhysicsJoint_Find(int32_t(id)), nullptr) << id;
    EXPECT_NE(PhysicsJoint_Find(int32_t(prismatic)), nullptr);
    EXPECT_EQ(World()->m_pWorld->GetJointCount(), 1);
    // More steps with the surviving joint let the solver run over the joint list after the
    // removals, where a leftover link to a deleted joint would be followed.
    for (int i = 0; i < 5; ++i)
        World()->Step(60, false);
    Call("physics_joint_delete", nullptr, {R(prismatic)});
    EXPECT_EQ(World()->m_pWorld->GetJointCount(), 0);
    // The refused gear over two distance joints reported nothing either; its -1 is the only sign.
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// Each call breaks one more condition than the one after it, so the text shows where checking
// stops: first instance, second instance, then the physics representation.
TEST_F(PhysicsBuiltinsTest, JointCreationChecksInOrder)
{
    Enter(0);
    // Fills a call with zeros apart from argument 4. For a distance joint that is the x of the
    // second anchor, so the anchors are (0, 0) and (1, 0) and do not coincide.
    auto create = [&](const char* name, double a, double b, int argc) {
        std::vector<RValue> args = {R(a), R(b)};
        for (int i = 2; i < argc; ++i)
            args.push_back(R(i == 4 ? 1 : 0));
        return CallReal(name, nullptr, args);
    };
    // Both ids are unknown, but only 5555 is reported: the first failure ends the call.
    EXPECT_EQ(create("physics_joint_distance_create", 5555, 6666, 7), -1.0);
    EXPECT_EQ(create("physics_joint_distance_create", 100002, 6666, 7), -1.0);
    // The second column is what stands before the shared text. It is not always the built-in's
    // name: the rope joint reports as physics_rope_distance_create, and wheel, weld and friction
    // add nothing.
    const char* const rows[][2] = {
        {"physics_joint_distance_create", "physics_joint_distance_create: "},
        {"physics_joint_rope_create", "physics_rope_distance_create: "},
        {"physics_joint_revolute_create", "physics_joint_revolute_create: "},
        {"physics_joint_prismatic_create", "physics_joint_prismatic_create: "},
        {"physics_joint_pulley_create", "physics_joint_pulley_create: "},
        {"physics_joint_wheel_create", ""},
        {"physics_joint_gear_create", "physics_joint_gear_create: "},
        {"physics_joint_weld_create", ""},
        {"physics_joint_friction_create", ""},
    };
    std::vector<std::string> expected = {"Unable to find instance: 5555", "Unable to find instance: 6666"};
    for (const auto& row : rows) {
        // The argument count comes from the function table, so each built-in gets as many values
        // as it registered.
        const int argc = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(row[0]))->argc;
        EXPECT_EQ(create(row[0], 100002, 100004, argc), -1.0) << row[0];
        expected.push_back(std::string(row[1]) + "An instance does not have an associated physics representation");
    }
    EXPECT_EQ(s_errors, expected);
    s_errors.clear();
    // An object index names its first instance; -1 the caller.
    const double byObject = create("physics_joint_distance_create", kBox, 100003, 7);
    ASSERT_GT(byObject, 0.0);
    // kBox is an object index, and 100002 is the first of its two instances in the room.
    EXPECT_EQ(PhysicsJoint_Find(int32_t(byObject))->m_pJoint->GetBodyA(),
              InstanceMap_Find(100002)->pPhysicsObject->m_pBody);
    // -1 stands for the calling instance, but create passes a null one, so the lookup fails as for
    // an unknown id.
    EXPECT_EQ(create("physics_joint_distance_create", -1, 100003, 7), -1.0);
    EXPECT_EQ(s_errors, std::vector<std::string>{"Unable to find instance: -1"}) << "no calling instance";
    s_errors.clear();
    // Without a world the missing representation is W1.
    Enter(1);
    EXPECT_EQ(create("physics_joint_rope_create", 100011, 100012, 8), -1.0);
    // Both instances exist, so the lookup passes. Without a world the rope built-in reports the
    // plain text, without the prefix it uses in room 0.
    EXPECT_EQ(s_errors, std::vector<std::string>{kW1});
}

// Reads and writes joint values by field number. Units differ between fields, and between creating
// and setting, so the expected numbers are worth following one by one.
TEST_F(PhysicsBuiltinsTest, JointParameterTable)
{
    Enter(0);
    const double distance = Distance(nullptr);
    const double revolute =
        CallReal("physics_joint_revolute_create", nullptr,
                 {R(100001), R(100002), R(48), R(108), R(-45), R(45), R(1), R(10), R(2), R(1), R(0)});
    const double weld = CallReal("physics_joint_weld_create", nullptr,
                                 {R(100002), R(100003), R(100), R(100), R(30), R(4), R(0.5), R(0)});
    const double wheel =
        CallReal("physics_joint_wheel_create", nullptr,
                 {R(100001), R(100003), R(108), R(108), R(0), R(1), R(0), R(5), R(1), R(3), R(0.25), R(0)});
    ASSERT_TRUE(distance > 0 && revolute > 0 && weld > 0 && wheel > 0);
    auto get = [&](double joint, int field) {
        return CallReal("physics_joint_get_value", nullptr, {R(joint), R(field)});
    };
    auto set = [&](double joint, int field, double v) {
        Call("physics_joint_set_value", nullptr, {R(joint), R(field), R(v)});
    };

    struct Case {
        double joint;
        int field;
        double expected;
    };
    // The weld's 30 degrees come back from field 8 as -0.5236, in radians with the sign turned,
    // while the revolute limits in fields 19 and 20 come back in degrees as given. A field the
    // joint's kind does not have, such as 19 on a distance joint, reads as 0, and so does -1.
    const Case reads[] = {
        {distance, 0, 48}, {distance, 1, 108}, {distance, 2, 108}, {distance, 15, 60}, {distance, 7, 0},
        {distance, 25, 0}, {distance, -1, 0}, {revolute, 19, -45}, {revolute, 20, 45}, {revolute, 21, 1},
        {revolute, 7, 2},  {revolute, 10, 10}, {weld, 8, -0.5236}, {weld, 18, 4}, {weld, 17, 0.5},
        {wheel, 18, 3},    {wheel, 17, 0.25}, {wheel, 10, 5}, {distance, 19, 0},
    };
    for (const Case& c : reads)
        EXPECT_NEAR(get(c.joint, c.field), c.expected, 1e-3) << c.joint << " field " << c.field;

    // Writes: a field the kind lacks is ignored; lengths are stored as given.
    set(distance, 7, 5);
    EXPECT_EQ(get(distance, 7), 0.0);
    set(distance, 15, 3);
    // Creation takes pixels, but a length that is set is stored as metres without conversion.
    // Reading divides by the scale: 3 / 0.1 = 30 pixels. Writing back a length that was just read
    // therefore changes it.
    EXPECT_NEAR(get(distance, 15), 30.0, 1e-4) << "3 read back divided by the scale";
    set(revolute, 20, 60);
    EXPECT_NEAR(get(revolute, 20), 60.0, 1e-4);
    // Lower above upper: the check, a script error with reporting on,
    // silently skipped with it off.
    set(revolute, 19, 90);
    // The upper limit was raised to 60 just above, so a lower limit of 90 fails the check and the
    // old -45 stays.
    EXPECT_NEAR(get(revolute, 19), -45.0, 1e-4);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
    Call("physics_debug", nullptr, {R(1)});
    set(revolute, 19, 90);
    // The same call with reporting on: the check's text appears, and the value is still left
    // alone.
    EXPECT_EQ(s_errors, std::vector<std::string>{"lower <= upper"});
    EXPECT_NEAR(get(revolute, 19), -45.0, 1e-4);
    // Springs keep frequency and damping ratio across a mass change.
    CInstance* box = InstanceMap_Find(100003);
    // Raises the density from 0.5 to 5, so the box becomes heavier. The steps that follow let the
    // springs be solved with the new mass before they are read back.
    Call("physics_set_density", box, {R(0), R(5)});
    for (int i = 0; i < 3; ++i)
        World()->Step(60, false);
    EXPECT_NEAR(get(wheel, 18), 3.0, 1e-6);
    EXPECT_NEAR(get(weld, 17), 0.5, 1e-6);
}

TEST_F(PhysicsBuiltinsTest, ARopeHoldsItsLength)
{
    Enter(0);
    // 60 px apart on a rope of 70 px; the right box is pushed away.
    const double rope = CallReal("physics_joint_rope_create", nullptr,
                                 {R(100002), R(100003), R(48), R(108), R(108), R(108), R(70), R(0)});
    ASSERT_GT(rope, 0.0);
    EXPECT_NEAR(CallReal("physics_joint_get_value", nullptr, {R(rope), R(22)}), 70.0, 1e-3);
    Call("physics_apply_impulse", InstanceMap_Find(100003), {R(108), R(108), R(20), R(0)});
    double farthest = 0.0;
    for (int frame = 0; frame < 120; ++frame) {
        World()->Step(60, false);
        // Fields 2 and 0 are the x of the second and first anchors, and fields 3 and 1 their y,
        // all in pixels. Their differences give the current length of the rope.
        const double dx = CallReal("physics_joint_get_value", nullptr, {R(rope), R(2)}) -
                          CallReal("physics_joint_get_value", nullptr, {R(rope), R(0)});
        const double dy = CallReal("physics_joint_get_value", nullptr, {R(rope), R(3)}) -
                          CallReal("physics_joint_get_value", nullptr, {R(rope), R(1)});
        // Keeps the greatest length over all 120 frames, since the rope may be overstretched in
        // one frame and slack by the last.
        farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy));
    }
    // Without this lower limit, two boxes that never moved apart would pass the next check as
    // well.
    EXPECT_GT(farthest, 69.0) << "the rope went taut";
    // The linear slop of Box2D is 0.005 metres, which is 0.005 / 0.1 = 0.05 pixels here. The
    // remaining 0.001 is for rounding.
    EXPECT_LE(farthest, 70.0 + 0.05 + 1e-3) << "at most the linear slop over";
}

// Room 1 has no world, so each call ends at its first check and its arguments hardly matter. A
// built-in added to the table belongs in one of the two lists, by whether its text carries a name.
TEST_F(PhysicsBuiltinsTest, EveryMissingWorldTextNamesItsBuiltIn)
{
    Enter(1);
    // Own texts: the row's name (or the one it reports under); plain: W1.
    const char* const own[][2] = {
        {"physics_particle_create", nullptr}, {"physics_particle_delete", nullptr},
        {"physics_particle_delete_region_circle", nullptr}, {"physics_particle_delete_region_box", nullptr},
        {"physics_particle_delete_region_poly", nullptr}, {"physics_particle_draw_ext", "physics_particles_draw"},
        {"physics_particle_count", nullptr}, {"physics_particle_get_data_particle", nullptr},
        {"physics_particle_group_begin", nullptr}, {"physics_particle_group_circle", nullptr},
        {"physics_particle_group_box", nullptr}, {"physics_particle_group_polygon", nullptr},
        {"physics_particle_group_add_point", nullptr}, {"physics_particle_group_end", nullptr},
        {"physics_particle_group_join", nullptr}, {"physics_particle_group_delete", nullptr},
        {"physics_particle_group_count", nullptr}, {"physics_particle_group_get_data", nullptr},
        {"physics_particle_group_get_mass", nullptr}, {"physics_particle_group_get_inertia", nullptr},
        {"physics_particle_group_get_centre_x", nullptr}, {"physics_particle_group_get_centre_y", nullptr},
        {"physics_particle_group_get_vel_x", nullptr}, {"physics_particle_group_get_vel_y", nullptr},
        {"physics_particle_group_get_x", nullptr}, {"physics_particle_group_get_y", nullptr},
        {"physics_particle_group_get_angle", nullptr}, {"physics_particle_get_max_count", "physics_particle_max_count"},
        {"physics_particle_get_radius", "physics_particle_radius"},
        {"physics_particle_get_density", "physics_particle_density"},
        {"physics_particle_get_damping", "physics_particle_damping"},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale"},
        {"physics_particle_set_max_count", nullptr}, {"physics_particle_set_radius", nullptr},
        {"physics_particle_set_damping", nullptr}, {"physics_particle_set_gravity_scale", nullptr},
        {"physics_pause_enable", nullptr},
    };
    const char* const plain[] = {
        "physics_particle_set_flags", "physics_particle_set_category_flags", "physics_particle_group_get_ang_vel",
        "physics_particle_set_group_flags", "physics_particle_get_group_flags", "physics_particle_set_density",
        "physics_world_draw_debug", "physics_draw_debug", "physics_joint_delete",
    };
    // One list of zeros serves all rows. Call works on a copy and frees that, and plain numbers
    // own nothing, so the list can be passed again and again.
    std::vector<RValue> args(13, RValue::Real(0));
    for (const auto& row : own) {
        s_errors.clear();
        Call(row[0], nullptr, args);
        EXPECT_EQ(s_errors, std::vector<std::string>{std::string(row[1] ? row[1] : row[0]) + "() " + kW1}) << row[0];
    }
    for (const char* name : plain) {
        s_errors.clear();
        Call(name, nullptr, args);
        EXPECT_EQ(s_errors, std::vector<std::string>{kW1}) << name;
    }
    // Presets: -1 stays on the early exit.
    EXPECT_EQ(CallReal("physics_particle_group_get_x", nullptr, {R(0)}), -1.0);
    EXPECT_EQ(CallReal("physics_particle_get_group_flags", nullptr, {R(0)}), -1.0);
}

TEST_F(PhysicsBuiltinsTest, RegionDeletesTakeAListOfPoints)
{
    Enter(0);
    for (int i = 0; i < 3; ++i)
        CallReal("physics_particle_create", nullptr, {R(0), R(100 + 10 * i), R(50), R(0), R(0), R(0), R(1), R(0)});
    // The test owns this list. The slot only makes it reachable by number, so it has to be undone
    // by hand at the end.
    auto* list = new CDS_List();
    const int32_t id = DsList_AllocSlot(list);
    Call("physics_particle_delete_region_poly", nullptr, {R(id)});
    // A triangle round the first two particles, and an odd item left over.
    for (double v : {95.0, 40.0, 118.0, 40.0, 118.0, 60.0, 95.0, 60.0, 7.0})
        list->Add(RValue::Real(v));
    // The pairs give corners between (95, 40) and (118, 60), which takes in the particles at x 100
    // and 110 and leaves the one at 120. The ninth number has no partner and forms no point.
    Call("physics_particle_delete_region_poly", nullptr, {R(id)});
    // Deleted particles are counted until the next step, so the count is read after one.
    World()->Step(60, false);
    EXPECT_EQ(CallReal("physics_particle_count", nullptr, {}), 1.0);
    Call("physics_particle_delete_region_poly", nullptr, {R(id + 40)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"Data structure with index does not exist."});
    s_errors.clear();
    // The slot is forgotten before the list is deleted, so the pool does not keep a pointer to
    // freed memory.
    Code_ForgetDsSlot(DsListPool, id);
    delete list;
    // The stand-in's checks: a friction joint's maximum force.
    Call("physics_debug", nullptr, {R(1)});
    EXPECT_EQ(CallReal("physics_joint_friction_create", nullptr,
                       {R(100002), R(100003), R(50), R(50), R(-1), R(1), R(0)}),
              -1.0);
    EXPECT_EQ(s_errors, std::vector<std::string>{"b2IsValid(force) && force >= 0.0f"});
}

// ---- Particles ----

// The engine's host with particle drawing recorded: a sprite frame of 4 x 2
// pixels at offset (1, 1) less origin (0, 0) on texture 0x10, corners as
// given; every reservation's vertices kept.
struct DrawnVertex {
    // The drawing code writes vertices straight into an array of this struct, so the order and
    // size of the fields must match what it writes: two floats, a colour and three floats, 24
    // bytes in all.
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// Holds the vertices of finished reservations. Those of the latest one are still in s_scratch
// until the next reservation or a call to Drawn collects them.
std::vector<DrawnVertex> s_drawn;
std::vector<int32_t> s_reservations;
std::vector<DrawnVertex> s_scratch;
bool s_frameless = false;

// Starts from the engine's own host and replaces only the four calls that drawing needs, so
// everything else in the test behaves as before. TearDown puts the default host back.
void InstallRecordingHost()
{
    Run_InstallPhysicsHost();
    PhysicsHost h = Physics_Host();
    h.spriteFrame = [](int32_t, int32_t* subimage, PhysicsSpriteFrame* out) {
        if (s_frameless)
            return false;
        *subimage = 0;
        *out = {reinterpret_cast<void*>(0x10), 0.0f, 0.0f, 0.5f, 0.25f, 1.0f, 1.0f, 4.0f, 2.0f, 1};
        return true;
    };
    // The pointer handed out is good only until the next call, because assign may move or
    // overwrite the storage. That is why the old contents are copied out first.
    h.allocVertices = [](void*, int32_t count) -> void* {
        // The previous reservation is complete once the next is asked for.
        s_drawn.insert(s_drawn.end(), s_scratch.begin(), s_scratch.end());
        s_reservations.push_back(count);
        s_scratch.assign(size_t(count), DrawnVertex{});
        return s_scratch.data();
    };
    // A quad takes six vertices and 1000 is not a multiple of six, so a batch holds 166 whole
    // quads, or 996 vertices.
    h.maxBatchVertices = []() { return 1000; };
    // Four different values, so a vertex shows which corner it was coloured for.
    h.cornerColours = [](uint32_t, float, uint32_t out[4]) {
        out[0] = 0xA0;
        out[1] = 0xA1;
        out[2] = 0xA2;
        out[3] = 0xA3;
    };
    Physics_SetHost(h);
}

// Call it once after drawing: it adds the last reservation, which no later one has collected, and
// leaves both stores empty for the next draw.
std::vector<DrawnVertex> Drawn()
{
    s_drawn.insert(s_drawn.end(), s_scratch.begin(), s_scratch.end());
    s_scratch.clear();
    std::vector<DrawnVertex> out;
    out.swap(s_drawn);
    return out;
}

TEST_F(PhysicsBuiltinsTest, ParticleGroupsTakeSlotsAndGrowTheirArray)
{
    Enter(0);
    CPhysicsWorld* world = World();
    Call("physics_particle_set_radius", nullptr, {R(1)});
    EXPECT_NEAR(CallReal("physics_particle_get_radius", nullptr, {}), 1.0, 1e-5);
    // A group is made in three calls that share the world's pending group: begin sets where and
    // how, circle gives the shape, and end builds it and answers the slot. The order cannot be
    // changed.
    auto group = [&](double x) {
        Call("physics_particle_group_begin", nullptr,
             {R(0), R(0), R(x), R(50), R(0), R(0), R(0), R(0), R(0xFFFFFF), R(1), R(1), R(0)});
        Call("physics_particle_group_circle", nullptr, {R(3)});
        return CallReal("physics_particle_group_end", nullptr, {});
    };
    std::vector<int32_t> sizes;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(group(20 + 10 * i), double(i));
        // particleGroupCount is the length of the slot array, not the number of groups: it is 3
        // while only two groups exist.
        sizes.push_back(world->particleGroupCount);
    }
    Call("physics_particle_group_delete", nullptr, {R(1)});
    EXPECT_EQ(CallReal("physics_particle_group_count", nullptr, {R(1)}), 0.0);
    EXPECT_EQ(group(80), 1.0) << "the lowest empty slot";
    // The comma makes the group first and reads the array length afterwards. The four groups take
    // slots 3 to 6. The array grows when slot 3 and slot 6 are needed, to half as much again as
    // the slots required, rounded down: 4 gives 6 and 7 gives 10.
    for (int i = 0; i < 4; ++i)
        sizes.push_back((group(100 + 10 * i), world->particleGroupCount));
    EXPECT_EQ(sizes, (std::vector<int32_t>{1, 3, 3, 6, 6, 6, 10}));
    EXPECT_GT(CallReal("physics_particle_group_count", nullptr, {R(0)}), 0.0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_x", nullptr, {R(0)}), 20.0, 1e-4);
    EXPECT_NEAR(CallReal("physics_particle_group_get_centre_y", nullptr, {R(0)}), 50.0, 0.5);
    EXPECT_EQ(CallReal("physics_particle_group_get_mass", nullptr, {R(42)}), 0.0) << "no such slot";

    // Half width 0 is 1 pixel: one column of particles on the centre line.
    Call("physics_particle_group_begin", nullptr,
         {R(0), R(0), R(200), R(50), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0)});
    Call("physics_particle_group_box", nullptr, {R(0), R(6)});
    const int32_t box = int32_t(CallReal("physics_particle_group_end", nullptr, {}));
    ASSERT_GE(box, 0);
    LiquidFunParticleGroup* g = world->ParticleGroup(box);
    // Positions are in metres, one entry per particle of the whole system. A group's particles are
    // the run that starts at its buffer index.
    const b2Vec2* p = world->Particles()->GetPositionBuffer();
    for (int32_t i = g->GetBufferIndex(); i < g->GetBufferIndex() + g->GetParticleCount(); ++i)
        EXPECT_NEAR(p[i].x * 10.0f, 200.0f, 1.0f);
    EXPECT_GT(g->GetParticleCount(), 4);

    // A polygon keeps 32 points; with fewer than 3 it makes no group.
    Call("physics_particle_group_polygon", nullptr, {});
    for (int i = 0; i < 33; ++i)
        Call("physics_particle_group_add_point", nullptr,
             {R(10 * std::cos(i * 0.19)), R(10 * std::sin(i * 0.19))});
    // Thirty-three points 0.19 radians apart go once round the circle without overlapping, and the
    // last is dropped without an error.
    EXPECT_EQ(world->pendingGroup.shape->count, 32);
    Call("physics_particle_group_polygon", nullptr, {});
    Call("physics_particle_group_add_point", nullptr, {R(0), R(0)});
    Call("physics_particle_group_add_point", nullptr, {R(5), R(0)});
    // Starting the polygon again emptied its points. Had the 32 from before remained, two more
    // would not have led to -1.
    EXPECT_EQ(CallReal("physics_particle_group_end", nullptr, {}), -1.0);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// Deleting a particle only marks it. Counts, indices and group slots change at the next step, and
// the test checks both sides of that step.
TEST_F(PhysicsBuiltinsTest, ParticlesGoAtTheNextStepAndEmptyTheirGroupsSlot)
{
    Enter(0);
    CPhysicsWorld* world = World();
    Call("physics_particle_set_radius", nullptr, {R(1)});
    const double a = CallReal("physics_particle_create", nullptr, {R(0), R(50), R(50), R(0), R(0), R(0), R(1), R(0)});
    CallReal("physics_particle_create", nullptr, {R(0), R(60), R(50), R(0), R(0), R(0), R(1), R(0)});
    Call("physics_particle_delete", nullptr, {R(a)});
    EXPECT_EQ(CallReal("physics_particle_count", nullptr, {}), 2.0) << "counted until the step";
    world->Step(60, false);
    EXPECT_EQ(CallReal("physics_particle_count", nullptr, {}), 1.0);
    // Out of range: the check, reported only with reporting on.
    Call("physics_particle_delete", nullptr, {R(7)});
    EXPECT_EQ(s_errors, std::vector<std::string>{});
    Call("physics_debug", nullptr, {R(1)});
    Call("physics_particle_delete", nullptr, {R(7)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"index<m_count && index>=0"});
    s_errors.clear();

    // A group emptied by index deletes: the slot is freed at the step.
    Call("physics_particle_group_begin", nullptr,
         {R(0), R(0), R(150), R(50), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0)});
    Call("physics_particle_group_circle", nullptr, {R(2)});
    const double slot = CallReal("physics_particle_group_end", nullptr, {});
    ASSERT_GE(slot, 0.0);
    const LiquidFunParticleGroup* g = world->ParticleGroup(int32_t(slot));
    // The range is read once, before the deletes. Since nothing is moved until the step, the
    // indices stay right while the loop runs.
    const int32_t first = g->GetBufferIndex(), count = g->GetParticleCount();
    for (int32_t i = first; i < first + count; ++i)
        Call("physics_particle_delete", nullptr, {R(i)});
    world->Step(60, false);
    EXPECT_EQ(world->ParticleGroup(int32_t(slot)), nullptr);
    EXPECT_EQ(CallReal("physics_particle_group_get_inertia", nullptr, {R(slot)}), 0.0);
    // Joining an empty slot with itself is ignored; the check at the end of the test shows that it
    // reported nothing.
    Call("physics_particle_group_join", nullptr, {R(slot), R(slot)});

    // Region deletes count what they take.
    for (int i = 0; i < 4; ++i)
        CallReal("physics_particle_create", nullptr, {R(0), R(200 + i), R(20), R(0), R(0), R(0), R(1), R(0)});
    // The particles stand at x 200 to 203. Those at 201 and 202 are half a pixel from the centre
    // and inside the radius of 1; the others are 1.5 away.
    EXPECT_EQ(world->DeleteParticlesInCircle(201.5f, 20.0f, 1.0f), 2);
    const float triangle[] = {190, 10, 210, 10, 190, 30};
    EXPECT_EQ(world->DeleteParticlesInPolygon(triangle, 2), 0) << "two points make no shape";
    // All four lie in the box, but two were already taken by the circle and still await the step,
    // so only the other two are counted.
    EXPECT_EQ(world->DeleteParticlesInBox(200.0f, 20.0f, 10.0f, 10.0f), 2);
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

TEST_F(PhysicsBuiltinsTest, ParticleDataIsWrittenFromTheBufferPosition)
{
    Enter(1);
    Call("physics_particle_draw", nullptr, {R(0), R(0), R(0), R(0)});
    EXPECT_EQ(CallReal("physics_particle_get_data", nullptr, {R(0), R(2)}), -1.0);
    EXPECT_EQ(s_errors,
              (std::vector<std::string>{
                  "physics_particles_draw() The current room does not have a physics world representation",
                  "physics_particle_data() The current room does not have a physics world representation"}));
    s_errors.clear();
    Enter(0);
    CallReal("physics_particle_create", nullptr, {R(4), R(10), R(20), R(0), R(0), R(0xFF), R(1), R(3)});
    CallReal("physics_particle_create", nullptr, {R(0), R(30), R(40), R(0), R(0), R(0xFF), R(1), R(7)});
    const int32_t index = Buffer_Create(64, 1, 1);
    IBuffer* buffer = Buffer_Get(index);
    buffer->position = 4;
    // The mask picks the fields: 2 gives x and y, and 16 gives the category, so each particle
    // takes 12 bytes. The answer is -1 even though the data is written, so a script cannot use it
    // to detect failure.
    EXPECT_EQ(CallReal("physics_particle_get_data", nullptr, {R(index), R(2 | 16)}), -1.0) << "stays -1";
    // Writing starts at the buffer's position but does not move it, so the next call writes over
    // the same bytes.
    EXPECT_EQ(buffer->position, 4u);
    struct {
        float x;
        float y;
        int32_t category;
    } rows[2];
    std::memcpy(rows, buffer->data + 4, sizeof rows);
    EXPECT_FLOAT_EQ(rows[0].x, 10.0f);
    EXPECT_FLOAT_EQ(rows[0].y, 20.0f);
    EXPECT_EQ(rows[0].category, 3);
    EXPECT_FLOAT_EQ(rows[1].x, 30.0f);
    EXPECT_EQ(rows[1].category, 7);
    // A fixed buffer takes the fields one by one: the same bytes.
    const int32_t fixed = Buffer_Create(64, 0, 1);
    Buffer_Get(fixed)->position = 4;
    Call("physics_particle_get_data", nullptr, {R(fixed), R(2 | 16)});
    EXPECT_EQ(std::memcmp(Buffer_Get(fixed)->data + 4, buffer->data + 4, sizeof rows), 0);
    EXPECT_EQ(Buffer_Get(fixed)->position, 4u);
    Buffer_Free(fixed);
    // The colour as alpha, red, green, blue; flags first.
    Call("physics_particle_get_data_particle", nullptr, {R(0), R(index), R(1 | 8)});
    uint32_t words[2];
    std::memcpy(words, buffer->data + 4, sizeof words);
    EXPECT_EQ(words[0], 4u);
    // The particle was made with colour 0x0000FF and alpha 1. Its low byte is red, so the packed
    // word is alpha FF, red FF, and zero for green and blue.
    EXPECT_EQ(words[1], 0xFFFF0000u);
    // Out of range writes nothing.
    std::memset(buffer->data, 0xEE, 64);
    Call("physics_particle_get_data_particle", nullptr, {R(2), R(index), R(31)});
    Call("physics_particle_get_data_particle", nullptr, {R(-1), R(index), R(31)});
    // With two particles, index 2 is just past the end and -1 just before the start. The filler
    // byte at the write position shows that neither wrote anything.
    EXPECT_EQ(buffer->data[4], 0xEE);
    Call("physics_particle_get_data", nullptr, {R(index + 5), R(2)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"Illegal Buffer Index"});
    Buffer_Free(index);
}

TEST_F(PhysicsBuiltinsTest, ParticlesDrawWithASpriteFrame)
{
    Enter(0);
    InstallRecordingHost();
    // These stores are static and outlive a test, so they are emptied before drawing begins.
    s_drawn.clear();
    s_scratch.clear();
    s_reservations.clear();
    s_frameless = false;
    CallReal("physics_particle_create", nullptr, {R(0), R(10), R(20), R(0), R(0), R(0x0000FF), R(1), R(3)});
    CallReal("physics_particle_create", nullptr, {R(4), R(30), R(40), R(0), R(0), R(0), R(1), R(3)});
    CallReal("physics_particle_create", nullptr, {R(4), R(50), R(60), R(0), R(0), R(0), R(1), R(5)});
    struct Case {
        double typeMask, category;
        size_t quads;
    };
    // The particle without flags is drawn with mask 0 as well as with mask 4. Category 0 accepts
    // every category. Category 3 does not accept the particle of category 5 although the two
    // numbers share a bit, so a shared bit is not enough. Each drawn particle gives six vertices,
    // two triangles.
    for (const Case& c : {Case{0, 0, 1}, Case{4, 0, 3}, Case{4, 3, 2}, Case{4, 5, 1}, Case{8, 5, 0}}) {
        Call("physics_particle_draw", nullptr, {R(c.typeMask), R(c.category), R(0), R(0)});
        EXPECT_EQ(Drawn().size(), c.quads * 6) << c.typeMask << " " << c.category;
    }
    // The first particle's quad: (11, 21) to (15, 23), its own colour.
    Call("physics_particle_draw", nullptr, {R(0), R(0), R(0), R(0)});
    std::vector<DrawnVertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 11.0f);
    EXPECT_FLOAT_EQ(v[0].y, 21.0f);
    EXPECT_FLOAT_EQ(v[2].x, 15.0f);
    EXPECT_FLOAT_EQ(v[2].y, 23.0f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);

    // Ext at 90 degrees: the top-left corner (1, 1) turns to (1, -1), and
    // the shared corner colours replace the particle's.
    Call("physics_particle_draw_ext", nullptr, {R(0), R(0), R(0), R(0), R(1), R(1), R(90), R(0xFFFFFF), R(1)});
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 11.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 19.0f, 1e-4f);
    EXPECT_NEAR(v[1].x, 11.0f, 1e-4f) << "top-right (5, 1) turns to (1, -5)";
    EXPECT_NEAR(v[1].y, 15.0f, 1e-4f);
    EXPECT_EQ(v[0].colour, 0xA0u);
    EXPECT_EQ(v[1].colour, 0xA1u);
    EXPECT_EQ(v[2].colour, 0xA2u);
    // The fourth corner's colour is looked up at index 4, since the six vertices of a quad repeat
    // two of its corners.
    EXPECT_EQ(v[4].colour, 0xA3u);

    // More than one batch (996 vertices each): every particle once.
    for (int i = 0; i < 400; ++i)
        CallReal("physics_particle_create", nullptr, {R(0), R(i), R(5), R(0), R(0), R(0), R(1), R(9)});
    s_reservations.clear();
    Call("physics_particle_draw", nullptr, {R(0), R(9), R(0), R(0)});
    v = Drawn();
    ASSERT_EQ(v.size(), 2400u);
    // 400 quads need 2400 vertices, split as 996 + 996 + 408. Category 9 keeps the three particles
    // made earlier out of the count.
    EXPECT_EQ(s_reservations, (std::vector<int32_t>{996, 996, 408}));
    for (int i = 0; i < 400; ++i)
        EXPECT_FLOAT_EQ(v[size_t(i) * 6].x, float(i) + 1.0f) << i;
    // No frames: nothing.
    s_frameless = true;
    Call("physics_particle_draw", nullptr, {R(0), R(0), R(0), R(0)});
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(s_errors, std::vector<std::string>{});
}

// Runs the particle solver for long enough to settle and checks limits, not exact places: first a
// loose row of 20, then a dense block added on top of it.
TEST_F(PhysicsBuiltinsTest, ParticlesFallAndRestOnTheFloor)
{
    Enter(0);
    Call("physics_particle_set_radius", nullptr, {R(2)});
    for (int i = 0; i < 20; ++i)
        CallReal("physics_particle_create", nullptr, {R(0), R(150 + 3 * i), R(150), R(0), R(0), R(0), R(1), R(0)});
    for (int frame = 0; frame < 120; ++frame)
        World()->Step(60, false);
    const b2Vec2* p = World()->Particles()->GetPositionBuffer();
    for (int i = 0; i < 20; ++i) {
        // The buffer is in metres, so 20 metres is the floor's top at y 200. The lower limit of
        // 185 leaves room for particles that come to rest on one another.
        EXPECT_LE(p[i].y * 10.0f, 200.0f) << "above the floor's top";
        EXPECT_GT(p[i].y * 10.0f, 185.0f) << "fallen";
    }
    // A block of a few hundred lands and spreads (some flow off the floor's
    // ends) keeping its spacing; none passes through the floor.
    Call("physics_particle_group_begin", nullptr,
         {R(0), R(0), R(100), R(120), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0)});
    Call("physics_particle_group_box", nullptr, {R(30), R(30)});
    const double slot = CallReal("physics_particle_group_end", nullptr, {});
    ASSERT_GE(slot, 0.0);
    const int32_t count = int32_t(CallReal("physics_particle_group_count", nullptr, {R(slot)}));
    EXPECT_GT(count, 200);
    for (int frame = 0; frame < 180; ++frame)
        World()->Step(60, false);
    LiquidFunParticleSystem* system = World()->Particles();
    // The buffer is fetched again because adding a few hundred particles may have made it grow and
    // move.
    p = system->GetPositionBuffer();
    int32_t close = 0;
    for (int32_t i = 0; i < system->GetParticleCount(); ++i) {
        // Checked before the range test below: a position that is not a number fails every
        // comparison, so it would skip the floor check unnoticed.
        ASSERT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y));
        // Only particles over the floor, 0 to 32 metres, are held to its height. Those that flowed
        // off an end may fall further.
        if (p[i].x >= 0.0f && p[i].x <= 32.0f) {
            EXPECT_LE(p[i].y * 10.0f, 200.5f) << i << " x " << p[i].x * 10.0f;
        }
        // Starting at i + 1 counts each pair once. The radius is 2 pixels, so the diameter is 4
        // and half of it is 2 pixels, or 0.2 metres.
        for (int32_t j = i + 1; j < system->GetParticleCount(); ++j)
            close += (p[i] - p[j]).Length() < 0.2f;  // half a diameter
    }
    // Not collapsed: a pile gone to a point would have n^2 / 2 such pairs.
    EXPECT_LT(close, system->GetParticleCount()) << "pairs closer than half a diameter";
}

}  // namespace
