// The view camera on fake camera built-ins, a fake window and a fake world.
#include "GameFixture.h"

#include "utilities/QuesselSimpleCamera.h"

#include "Files/Code/Code_Object.h"

#include <cmath>

namespace gametest {
namespace {

using namespace qfl;

// Drives the game's camera struct through its own methods and checks both its members and what it
// hands to the engine. The replaced built-ins are plain functions, so they meet the tests in one
// shared record: the window size goes in through it, and the view size, position, angle and shake
// amplitudes come back out. SetUp resets that record and runs the constructor again; a test then
// sets the time step, changes a target through a method and calls update to move towards it.
struct CameraFake {
    double windowW = 1280, windowH = 720;
    double viewW = 0, viewH = 0, viewX = 0, viewY = 0, angle = 0;
    int sizeCalls = 0, angleCalls = 0;
    std::vector<double> shakes;  // the amplitude of each random_range pair
    bool exists = true;
};
// A function-local static, because the built-ins below carry no context pointer through which they
// could reach the fixture.
CameraFake& Cam()
{
    static CameraFake fake;
    return fake;
}

void Undefined(RValue& result) { result = RValue::Undefined(); }
void WindowW(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Cam().windowW); }
void WindowH(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Cam().windowH); }
void NotFull(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(false); }
void Ignore(RValue& r, CInstance*, CInstance*, int, RValue*) { Undefined(r); }
void SetSize(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Cam().viewW = a[1].AsReal();
    Cam().viewH = a[2].AsReal();
    ++Cam().sizeCalls;
    Undefined(r);
}
void SetPos(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Cam().viewX = a[1].AsReal();
    Cam().viewY = a[2].AsReal();
    Undefined(r);
}
// The count tells an angle that was never sent from one that was sent with an unchanged value.
void SetAngle(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    Cam().angle = a[1].AsReal();
    ++Cam().angleCalls;
    Undefined(r);
}
// Answers with the last size set, so camera code that reads its view back sees its own write, and
// 0 before the first one.
void GetW(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Cam().viewW); }
void GetH(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(Cam().viewH); }
void Exists(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(Cam().exists); }
// No displacement: the amplitude asked for is recorded, once per pair.
void RandomRange(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The flag outlives a test and SetUp leaves it alone, so calls have to come in pairs to keep
    // the first of a pair the recorded one.
    static bool second = false;
    if (!second)
        Cam().shakes.push_back(a[1].AsReal());
    second = !second;
    r = RValue::Real(0);
}

class Camera : public GameTest {
protected:
    // The routines are replaced once for the suite and stay in place between its tests; what they
    // recorded is cleared per test in SetUp.
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        Function_Replace("window_get_width", WindowW);
        Function_Replace("window_get_height", WindowH);
        Function_Replace("window_get_fullscreen", NotFull);
        Function_Replace("camera_set_view_size", SetSize);
        Function_Replace("camera_set_view_pos", SetPos);
        Function_Replace("camera_set_view_angle", SetAngle);
        Function_Replace("camera_get_view_width", GetW);
        Function_Replace("camera_get_view_height", GetH);
        Function_Replace("instance_exists", Exists);
        Function_Replace("random_range", RandomRange);
        Function_Replace("view_set_wport", Ignore);
        Function_Replace("view_set_hport", Ignore);
        Function_Replace("surface_resize", Ignore);
        Function_Replace("display_set_gui_size", Ignore);
    }
    // Also called inside the loops of two tests to give a table row a new camera, so it has to
    // work repeatedly within one test.
    void SetUp() override
    {
        GameTest::SetUp();
        Cam() = CameraFake{};
        World() = FakeWorld{};
        // The tests pass 7 to init as the instance to follow. It stays at the origin, which the
        // expected positions of the follow test rely on.
        World().instances.push_back({7, {0, 0}});
        camera = Run(getQuessCamera, {});
        ASSERT_EQ(camera.Kind(), VALUE_OBJECT);
        // The singleton lives for the run: every test starts from a new one.
        RValue result = RValue::Undefined();
        // Belongs directly before the constructor call, which is made by hand here and not through
        // New. The constructor runs on the existing object, so camera.obj stays the one that
        // getQuessCamera returns.
        Struct_BeginNewForTest();
        QuessCamera(reinterpret_cast<CInstance*>(camera.obj), nullptr, result, 0, nullptr);
    }
    // Only declared here: the body needs Code_Struct.h, which is included further down.
    static void Struct_BeginNewForTest();
    // Looks the method up at call time and calls it with the camera as self and no other. The kind
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    RValue Method(const NameSlot& slot, std::vector<RValue> args = {})
    {
        const RValue method = MemberGet(camera.obj, slot);
        EXPECT_EQ(method.Kind(), VALUE_OBJECT) << slot.name;
        RValue result = RValue::Undefined();
        Method_CallBound(reinterpret_cast<CInstance*>(camera.obj), nullptr, result, method, int(args.size()),
                         args.data());
        return result;
    }
    double Get(const NameSlot& slot) { return MemberGet(camera.obj, slot).AsReal(); }
    void Set(const NameSlot& slot, RValue v) { Member(camera.obj, slot) = v; }
    RValue camera;
};

}  // namespace
}  // namespace gametest

#include "Files/Code/Code_Struct.h"

namespace gametest {
namespace {

void Camera::Struct_BeginNewForTest() { Struct_BeginNew(); }

TEST_F(Camera, ConstructionAndInitSizeTheView)
{
    EXPECT_EQ(Get(var_width), 1920);
    EXPECT_EQ(Get(var_height), 1080);
    EXPECT_EQ(Get(var_x1), -960);
    EXPECT_EQ(Get(var_x2), 960);
    EXPECT_EQ(Get(var_camera_view), 3);  // view_camera[0]
    // init returns the camera itself, so calls can be chained.
    EXPECT_EQ(Method(var_init, {R(7)}).obj, camera.obj);
    EXPECT_EQ(Get(var_width), 1280);
    EXPECT_EQ(Get(var_height), 720);
    EXPECT_EQ(Get(var_width_half), 640);
    EXPECT_EQ(Get(var_height_half), 360);
    EXPECT_EQ(Cam().viewW, 1280);
    EXPECT_EQ(Cam().viewH, 720);
    // An odd width: the debug rectangle keeps the exact size.
    Cam().windowW = 1281;
    Method(var_update);
    // Half of 1281 is 640.5 and is kept as 640, so the edges lie 2 x 640 = 1280 apart until debug
    // mode is switched on.
    EXPECT_EQ(Get(var_width_half), 640);
    EXPECT_EQ(Get(var_x2) - Get(var_x1), 1280);
    Method(var_toggleDebugMode);
    Method(var_update);
    EXPECT_EQ(Get(var_x2) - Get(var_x1), 1281);
    Method(var_toggleDebugMode);
    EXPECT_FALSE(MemberGet(camera.obj, var_debug_enabled).AsBool());
}

TEST_F(Camera, ZoomEasesAndLandsOnTheTarget)
{
    SetDt(0.1);
    Method(var_init, {R(7)});
    Method(var_setViewSize, {R(2)});
    std::vector<double> zooms;
    // A step of 0.1 halves the distance left: 1, 1.5, 1.75 and so on. The remainder falls below
    // 0.0001 after about 14 updates; the limit of 40 ends the loop if the zoom never lands.
    for (int i = 0; i < 40 && Get(var_camera_zoom) != 2; ++i) {
        Method(var_update);
        zooms.push_back(Get(var_camera_zoom));
    }
    // Fatal, because the lines after it index the list.
    ASSERT_GE(zooms.size(), 3u);
    EXPECT_DOUBLE_EQ(zooms[0], 1.5);
    EXPECT_DOUBLE_EQ(zooms[1], 1.75);
    EXPECT_EQ(zooms.back(), 2);  // exactly, once within 0.0001
    // The view shrinks as the zoom grows: 1280 / 2 = 640 and 720 / 2 = 360.
    EXPECT_EQ(Cam().viewW, 640);
    EXPECT_EQ(Cam().viewH, 360);
    Method(var_setViewSize, {R(5)});
    EXPECT_EQ(Get(var_camera_zoom_target), 2);
    Method(var_setViewSize, {R(0)});
    EXPECT_DOUBLE_EQ(Get(var_camera_zoom_target), 0.1);
    // With smoothness 0 a single update covers the whole way, here from 2 to 1.
    Method(var_setZoomSmoothness, {R(0)});
    Method(var_setViewSize, {R(1)});
    Method(var_update);
    EXPECT_EQ(Get(var_camera_zoom), 1);
}

TEST_F(Camera, FollowIsHeldWithinTheMaximumDistanceAndOffsetAfterwards)
{
    struct Case {
        double smoothness, startX, offsetX, expectedX;
        int steps;
    };
    // The target is at 0. Row 1 halves 1000 to 500, inside the limit; row 2 hardly eases and is
    // pulled in to 512; row 3 jumps to 0 and then adds the offset 10. Row 4 adds its offset after
    // each easing step, so x becomes x / 2 + 10: 10, 15, 17.5, settling at 20.
    const Case cases[] = {
        {0.1, 1000, 0, 500, 1},
        {10, 1000, 0, 512, 1},
        {0, 1000, 10, 10, 1},
        {0.1, 0, 10, 20, 200},
    };
    for (const Case& c : cases) {
        SetUp();
        SetDt(0.1);
        Method(var_init, {R(7)});
        Method(var_setSmoothness, {R(c.smoothness)});
        Method(var_setPosition, {R(c.startX), R(0)});
        Method(var_setOffset, {R(c.offsetX), R(0)});
        for (int i = 0; i < c.steps; ++i)
            Method(var_update);
        EXPECT_NEAR(Get(var_x), c.expectedX, 1e-6) << c.smoothness << " " << c.startX;
        EXPECT_NEAR(Get(var_y), 0, 1e-6);
        // x is the centre of the view while the engine is given its left edge, half of 1280
        // further left.
        EXPECT_NEAR(Cam().viewX, Get(var_x) - 640, 1e-6);
    }
}

TEST_F(Camera, ShakeDecaysLinearlyAndOnlyAStrongerOneRestarts)
{
    SetDt(1.0 / 60.0);
    Method(var_applyShake, {R(6), R(0.1)});
    for (int i = 0; i < 10; ++i)
        Method(var_update);
    // The shake loses 6 / 0.1 / 60 = 1 per update after two frames at full strength. Ten updates
    // are run so that the last three show that nothing more is asked for.
    const double expected[] = {6, 6, 5, 4, 3, 2, 1};
    ASSERT_EQ(Cam().shakes.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(Cam().shakes[i], expected[i], 1e-9) << i;

    Cam().shakes.clear();
    Method(var_applyShake, {R(6), R(0.1)});
    Method(var_update);
    // Weaker but longer: neither its magnitude nor its length may replace the running shake.
    Method(var_applyShake, {R(3), R(1)});
    EXPECT_EQ(Get(var_shake_magnitude), 6);
    Method(var_applyShake, {R(8), R(1)});
    EXPECT_EQ(Get(var_shake_magnitude), 8);
    EXPECT_EQ(Get(var_shake_length), 1);
}

TEST_F(Camera, AShakeWithoutLengthChangesNothing)
{
    for (double length : {0.0, -1.0}) {
        SetUp();
        SetDt(1.0 / 60.0);
        EXPECT_EQ(Method(var_applyShake, {R(6), R(length)}).obj, camera.obj);
        EXPECT_EQ(Get(var_shake), 0);
        Method(var_update);
        EXPECT_TRUE(Cam().shakes.empty());
        // A normal shake afterwards gives the same seven amplitudes as in the test above, so the
        // refused call left nothing behind.
        Method(var_applyShake, {R(6), R(0.1)});
        for (int i = 0; i < 10; ++i)
            Method(var_update);
        EXPECT_EQ(Cam().shakes.size(), 7u) << length;
    }
}

TEST_F(Camera, AngleEasesAlongTheNumberLine)
{
    SetDt(0.1);
    // Current angle and target are set equal, so there is nothing to ease and the engine must not
    // be called.
    Set(var_camera_angle, R(350));
    Set(var_camera_angle_target, R(350));
    Method(var_update);
    EXPECT_EQ(Cam().angleCalls, 0);
    Method(var_setAngle, {R(10)});
    Method(var_update);
    // Halfway from 350 to 10 by plain arithmetic is 180; the short way round through 360 would
    // give 0.
    EXPECT_DOUBLE_EQ(Cam().angle, 180);
    EXPECT_EQ(Cam().angleCalls, 1);
}

TEST_F(Camera, InViewTests)
{
    // The edges are written directly, so update must not run in this test: it would compute them
    // anew.
    Set(var_x1, R(0));
    Set(var_y1, R(0));
    Set(var_x2, R(1280));
    Set(var_y2, R(720));
    struct Case {
        std::vector<RValue> args;
        bool expected;
    };
    // The right edge is 1280, so a box starting at 1300 is outside, while a margin of 30 moves the
    // edge to 1310 and takes it in.
    const Case cases[] = {
        {{R(100), R(100), R(200), R(200)}, true},
        {{R(1300), R(0), R(1400), R(50)}, false},
        {{R(1300), R(0), R(1400), R(50), R(30)}, true},
    };
    for (const Case& c : cases) {
        const RValue r = Run(CheckInView, c.args);
        EXPECT_EQ(r.Kind(), VALUE_BOOL);
        EXPECT_EQ(r.AsBool(), c.expected);
    }
    World().bboxLeft = 1300;
    World().bboxRight = 1340;
    World().bboxTop = 100;
    World().bboxBottom = 140;
    // The box starts 20 past the edge: the default margin reaches it, a margin of 10 ends at 1290
    // and does not.
    EXPECT_TRUE(Run(ObjectInView, {}).AsBool());
    EXPECT_FALSE(Run(ObjectInView, {R(10)}).AsBool());
    EXPECT_EQ(Run(getQuessCamera, {}).obj, camera.obj);
}

}  // namespace
}  // namespace gametest
