// Cameras: matrices, the follow step, the manager's table and saved-game
// form, and the camera and view built-ins called as compiled code calls
// them.
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Nursery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Global because the error hook is a plain function pointer: its lambda can capture nothing, so it
// needs a place outside the fixture to put the texts.
std::vector<std::string> g_Reports;

// Gives each test a 1000 x 1000 current room, a freshly reset camera manager and a hook that
// gathers error texts in g_Reports. Camera manager, current room and hook are process-wide, so
// TearDown has to put each of them back.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Reports.clear();
        // The previous hook is kept so that TearDown can restore it for tests outside this
        // fixture.
        m_hook = Error_SetHook([](const char* t) { g_Reports.emplace_back(t); });
        if (Code_FunctionFindBuiltin("camera_create") < 0)
            Camera_RegisterBuiltins();
        // The camera scripts' runner comes from the room layer.
        Room_InstallServices();
        // After the reset the default camera is id 0, and the next one created gets id 1; several
        // tests count on these numbers.
        CameraManager_Reset();
        m_room.width = 1000;
        m_room.height = 1000;
        // The view built-ins read and write the views of the current room, so one has to be set
        // before they are called.
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        // m_room dies with the fixture, so the current-room pointer must be withdrawn first or it
        // would dangle.
        Room_SetCurrent(nullptr, -1);
        CCameraManager::Reset();
        CCameraManager_SetDefaultId(-1);
        Error_SetHook(m_hook);
        Nursery_Reset();
    }
    // Straight to the routine with exactly the arguments given, so that a
    // read past them is a heap overflow.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        // Calls a built-in's routine with no self or other instance and returns what it wrote to
        // the result.
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        const BuiltinFunction* record = Code_FunctionGetBuiltin(index);
        // The block is allocated at exactly the argument count, and is null when there are no
        // arguments, so a routine must check the count before it touches the first one.
        std::unique_ptr<RValue[]> block(args.empty() ? nullptr : new RValue[args.size()]);
        for (size_t i = 0; i < args.size(); ++i)
            block[i] = args[i];
        // The result starts as undefined, so a routine that writes nothing does not look as if it
        // had returned 0.
        RValue result = RValue::Undefined();
        record->routine(result, nullptr, nullptr, static_cast<int>(args.size()), block.get());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Reads the real member without checking the kind, so it suits results known to be numbers.
    static double Num(const RValue& v) { return v.real; }
    // Narrows the array's double to the float the matrices are made of. Neither the kind nor the
    // index is checked.
    static float Element(const RValue& array, int i) { return static_cast<float>(array.arr->items[i].real); }

    CRoom m_room;
    ErrorHook m_hook = nullptr;
};

// ---- Matrices ----

TEST_F(CameraTest, CreateViewBuildsTheOrthographicPairAndFlipsTheAppliedProjection)
{
    // The four arguments are x, y, width and height; angle, target, speed and border are left at
    // their defaults.
    const int32_t id = int32_t(Num(Call("camera_create_view", {R(0), R(0), R(640), R(360)})));
    CCamera* camera = CCameraManager::GetCamera(id);
    ASSERT_NE(camera, nullptr);
    // A camera made this way starts with speed -1, which jumps to its target, while camera_create
    // starts with 0 and does not follow.
    EXPECT_FLOAT_EQ(camera->speedX, -1.0f);
    EXPECT_FLOAT_EQ(camera->borderX, 0.0f);

    RValue proj = Call("camera_get_proj_mat", {R(id)});
    ASSERT_EQ(proj.arr->length, 16);
    // The vertical scale is negative and the horizontal one positive, so the y axis is turned
    // over: -2 / 360 against 2 / 640.
    EXPECT_FLOAT_EQ(Element(proj, 5), -2.0f / 360.0f);
    EXPECT_FLOAT_EQ(Element(proj, 0), 2.0f / 640.0f);

    Matrix44 expected;
    // The camera looks at the middle of its view, (0 + 640 / 2, 0 + 360 / 2) = (320, 180), from
    // 16000 units back along z.
    Matrix_BuildLookAt(&expected, {320, 180, -16000}, {320, 180, 0}, {0, 1, 0});
    RValue view = Call("camera_get_view_mat", {R(id)});
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(Element(view, i), expected.m[i]) << i;
    EXPECT_TRUE(camera->Is2D());

    // A move is seen by the next matrix query.
    Call("camera_set_view_pos", {R(id), R(100), R(50)});
    // Setting the position marks the camera as out of date and leaves the matrices alone. The
    // query rebuilds them and clears the mark, now around the centre (100 + 320, 50 + 180) = (420,
    // 230).
    EXPECT_TRUE(camera->IsAutoUpdate());
    view = Call("camera_get_view_mat", {R(id)});
    Matrix_BuildLookAt(&expected, {420, 230, -16000}, {420, 230, 0}, {0, 1, 0});
    EXPECT_FLOAT_EQ(Element(view, 12), expected.m[12]);
    EXPECT_FLOAT_EQ(Element(view, 13), expected.m[13]);
    EXPECT_FALSE(camera->IsAutoUpdate());
}

// The rebuild after a move must keep the kind of projection: element 11 of the projection matrix
// is not zero for a perspective camera, and that has to hold both before and after.
TEST_F(CameraTest, APerspectiveCameraStaysPerspectiveWhenItMoves)
{
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewWidth = 200;
    camera->viewHeight = 100;
    camera->LookAtPerspective(100, 50);
    // An ASSERT, because the check after the move would mean nothing if the camera had not been
    // perspective to begin with.
    ASSERT_NE(camera->projMat.m[11], 0.0f);
    EXPECT_FALSE(camera->Is2D());
    Call("camera_set_view_pos", {R(camera->id), R(40), R(0)});
    RValue view = Call("camera_get_view_mat", {R(camera->id)});
    EXPECT_NE(camera->projMat.m[11], 0.0f);
    Matrix44 expected;
    // Moving to x = 40 puts the centre at 40 + 200 / 2 = 140 and leaves y at 100 / 2 = 50. The eye
    // stands at -200, not at the -16000 of an orthographic camera.
    Matrix_BuildLookAt(&expected, {140, 50, -200}, {140, 50, 0}, {0, 1, 0});
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(Element(view, i), expected.m[i]) << i;
}

// ---- Following ----

TEST_F(CameraTest, FollowStepTable)
{
    CObject* object = Object_Add("obj_followed");
    ASSERT_NE(object, nullptr);
    // The test owns this instance and must delete it. The cameras find it through the object index
    // set as their target.
    auto* instance = new CInstance(0, 0, 100001, object->m_index, true);
    // One horizontal follow step: where the view starts, how it may move, where the target stands,
    // and the left edge expected afterwards. With border 0 a target at 150 needs 150 - 100 = 50,
    // and one at 120 left of the view pulls it back to 120.
    struct Case {
        const char* what;
        float viewX, width, border, speed, targetX;
        int32_t roomWidth;
        // A border of 50 on a width of 100 leaves no free zone, so the view centres: floor(300.7)
        // - 50 = 250. A view of 800 in a room of 640 gives 640 - 800 = -160. For a target at 500
        // the goal is 500 - 100 = 400, and speed decides how much of the way is covered: all of
        // it, nothing, or 2.
        float expected;
    } cases[] = {
        {"border 0 keeps the target on the right edge", 0, 100, 0, -1, 150, 1000, 50},
        {"border 0 keeps the target on the left edge", 300, 100, 0, -1, 120, 1000, 120},
        {"no wider than twice the border: centred on floor(x)", 0, 100, 50, -1, 300.7f, 1000, 250},
        {"wider than the room: room width - view width", 0, 800, 0, -1, 10, 640, -160},
        {"speed -1 jumps", 0, 100, 0, -1, 500, 1000, 400},
        {"speed 0 never moves", 0, 100, 0, 0, 500, 1000, 0},
        {"speed 2 moves at most 2", 0, 100, 0, 2, 500, 1000, 2},
    };
    for (const Case& c : cases) {
        m_room.width = c.roomWidth;
        // A new camera for each row, so no position or speed carries over from the one before.
        CCamera* camera = CCameraManager::CreateCamera();
        camera->viewX = c.viewX;
        camera->viewWidth = c.width;
        camera->viewHeight = 100;
        camera->borderX = c.border;
        camera->speedX = c.speed;
        camera->speedY = -1;
        camera->target = object->m_index;
        instance->i_x = c.targetX;
        // The camera is handed the function that finds its target, so following can run here
        // without a running room.
        camera->Update(&Instance_FindFollowed);
        EXPECT_FLOAT_EQ(camera->viewX, c.expected) << c.what;
        // Element 12 is minus the view's centre x, for the first row -(50 + 50) = -100. It matches
        // only if Update rebuilt the matrices after moving the view.
        EXPECT_FLOAT_EQ(camera->viewMat.m[12], -(c.expected + c.width / 2)) << c.what << ": matrices rebuilt";
    }
    // camera_create has speeds 0: it never follows.
    const int32_t plain = int32_t(Num(Call("camera_create", {})));
    Call("camera_set_view_target", {R(plain), R(object->m_index)});
    Call("camera_set_view_size", {R(plain), R(100), R(100)});
    // With a speed of -1 this target would pull the view to 700 - 100 = 600, so the 0 read below
    // comes from the speed alone.
    instance->i_x = 700;
    CCameraManager::GetCamera(plain)->Update(&Instance_FindFollowed);
    EXPECT_FLOAT_EQ(Num(Call("camera_get_view_x", {R(plain)})), 0.0f);

    // An update script replaces following; -1 restores it.
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewWidth = camera->viewHeight = 100;
    camera->speedX = camera->speedY = -1;
    camera->target = object->m_index;
    // While a script value is set, Update leaves the position at 0 even though a target is set as
    // well.
    camera->SetUpdateScript(R(3));
    camera->Update(&Instance_FindFollowed);
    EXPECT_FLOAT_EQ(camera->viewX, 0.0f);
    // The same camera then jumps to 700 - 100 = 600, so the target was kept while the script was
    // in place.
    camera->SetUpdateScript(R(-1));
    camera->Update(&Instance_FindFollowed);
    EXPECT_FLOAT_EQ(camera->viewX, 600.0f);
    EXPECT_TRUE(g_Reports.empty());
    // The instance goes before Object_FreeAll, which frees the object it was built from.
    delete instance;
    Object_FreeAll();
}

// The output means two different things. Below the epsilon the four input numbers are copied as
// they are; otherwise they are the left, top, right and bottom of the box around the turned
// rectangle.
TEST_F(CameraTest, RotatePointBelowTheEpsilonAndAtNinety)
{
    const float rect[4] = {5, 6, 10, 20};
    float out[4];
    Camera_RotatePoint(out, rect, 0, 0, 0.000005f);
    EXPECT_EQ(std::memcmp(out, rect, sizeof rect), 0);
    // The corners (0, 0), (10, 0), (0, 20) and (10, 20) turn about (0, 0), and the extremes of the
    // results are -20 to 0 in x and 0 to 10 in y. The position 5, 6 plays no part. The tolerance
    // is there because the sine and cosine of 90 degrees are not exact in floating point.
    Camera_RotatePoint(out, rect, 0, 0, 90);
    // (10, 0) -> (0, 10); (0, 20) -> (-20, 0); (10, 20) -> (-20, 10).
    EXPECT_NEAR(out[0], -20, 1e-5);
    EXPECT_NEAR(out[1], 0, 1e-5);
    EXPECT_NEAR(out[2], 0, 1e-5);
    EXPECT_NEAR(out[3], 10, 1e-5);
}

TEST_F(CameraTest, ColourHelpers)
{
    EXPECT_EQ(Colour_AlphaToByte(2.0f), 255u);
    EXPECT_EQ(Colour_AlphaToByte(-1.0f), 0u);
    // Alpha is clamped to 0 to 1 and then cut, not rounded: 0.5 * 255 = 127.5 becomes 127. The
    // merge below does round.
    EXPECT_EQ(Colour_AlphaToByte(0.5f), 127u);
    EXPECT_EQ(Colour_MergeRounded(0xFF000000u, 0x00000003u, 0.5f), 0x000002u) << "1.5 goes to 2, top byte 0";
    EXPECT_EQ(Colour_MergeRounded(0x000001u, 0x000002u, 0.5f), 0x000002u);
    // The old top byte 0xAA is replaced, not mixed with the new one.
    EXPECT_EQ(Colour_CombineAlpha(0xAA123456u, 0x80), 0x80123456u);
    EXPECT_EQ(Colour_PackAlpha(0x123456u, 0xFF), 0xFF123456u);
}

// ---- The manager ----

TEST_F(CameraTest, LookupsDestroyAndTheViewEntries)
{
    // Id 0 belongs to the default camera that the reset leaves in place, so the first two created
    // here get 1 and 2.
    EXPECT_EQ(g_DefaultCameraId, 0);
    EXPECT_EQ(CCameraManager::GetCamera(-1), nullptr);
    CCamera* a = CCameraManager::CreateCamera();
    CCamera* b = CCameraManager::CreateCamera();
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    CCameraManager::SetActiveCamera(a->id);
    EXPECT_EQ(CCameraManager::GetActiveCamera(), a);
    // Destroying the active camera must also clear the active entry, or GetActiveCamera would
    // return a freed object.
    CCameraManager::DestroyCamera(1);
    EXPECT_EQ(CCameraManager::GetActiveCamera(), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(1), nullptr);

    // View entries pointing at a camera are cleared with or without a
    // current room (the lookup scans them first: ASan sees a stale one).
    m_room.views[0].cameraId = b->id;
    // The view entries are filled from the current room, so this has to run while one is set. View
    // 0 of the room lands in entry 1, one place up.
    CCameraManager::RefreshViewCameras();
    ASSERT_EQ(CCameraManager::ViewCamera(1), b);
    // The room is taken away first, so DestroyCamera has to clear its own entry without going
    // through the room's views.
    Room_SetCurrent(nullptr, -1);
    CCameraManager::DestroyCamera(2);
    EXPECT_EQ(CCameraManager::ViewCamera(1), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(2), nullptr);
    const int32_t c = CCameraManager::CreateCamera()->id;
    Room_SetCurrent(&m_room, 0);
    m_room.views[1].cameraId = c;
    CCameraManager::RefreshViewCameras();
    Room_SetCurrent(nullptr, -1);
    CCameraManager::Reset();
    // Entries 0 to 8 take in the two used above and the rest, so Reset must not leave a pointer in
    // any of them.
    for (int32_t e = 0; e < 9; ++e)
        EXPECT_EQ(CCameraManager::ViewCamera(e), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(c), nullptr);
}

// Whether a camera outlives the room depends on three things together: its id against the first
// free one, its ownership by the room, and its keep flag.
TEST_F(CameraTest, RoomOwnedClonesDieAtRoomEndUnlessKept)
{
    CCamera* source = CCameraManager::CreateCamera();
    source->viewWidth = 320;
    source->LookAt2D(160, 0);
    // Cameras with an id below this boundary are spared at room end, so it is set just above the
    // source and the clones fall on the other side.
    CCameraManager::SetFirstFree(source->id + 1);
    CCamera* clone = CCameraManager::CloneCamera(source->id);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->roomOwned);
    EXPECT_EQ(std::memcmp(&clone->viewMat, &source->viewMat, sizeof(Matrix44)), 0);
    CCamera* kept = CCameraManager::CloneCamera(source->id);
    kept->keepWithRoom = true;
    // The ids are saved now because the clone is destroyed at room end, and its pointer must not
    // be read after that.
    const int32_t cloneId = clone->id, keptId = kept->id;
    EXPECT_EQ(CCameraManager::CloneCamera(77), nullptr);
    // The script runner exists between room start and room end: the first call puts it in place
    // and the second removes it.
    CCameraManager::OnRoomStart();
    EXPECT_NE(CCameraManager::ScriptRunner(), nullptr);
    CCameraManager::OnRoomEnd();
    EXPECT_EQ(CCameraManager::ScriptRunner(), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(cloneId), nullptr);
    EXPECT_NE(CCameraManager::GetCamera(keptId), nullptr);
    EXPECT_NE(CCameraManager::GetCamera(source->id), nullptr) << "below firstFree";
}

// Writes the table to a buffer, empties the manager and reads it back, so that whatever is found
// afterwards came from the bytes.
TEST_F(CameraTest, SaveAndLoadRestoreEveryCameraBitForBit)
{
    // The optional fifth and sixth arguments are the angle, 30, and the target, 100004.
    const int32_t a = int32_t(Num(Call("camera_create_view", {R(10), R(20), R(300), R(200), R(30), R(100004)})));
    CCamera* camera = CCameraManager::GetCamera(a);
    RValue method;
    Value_MakeMethod(&method);
    camera->SetBeginScript(method);
    camera->SetEndScript(R(7));
    // Destroying the middle one of three cameras leaves an empty slot in the table, which the
    // saved form must carry so that later ids do not shift.
    const int32_t hole = int32_t(Num(Call("camera_create", {})));
    const int32_t c = int32_t(Num(Call("camera_create", {})));
    Call("camera_destroy", {R(hole)});
    Matrix44 matrices[6];
    // Copies six matrices in one go starting at projMat, so it relies on the camera holding them
    // side by side with projMat first. A matrix added or moved in the class would break this test.
    std::memcpy(matrices, &camera->projMat, sizeof matrices);

    IBuffer buffer(16, BUFFER_GROW, 1);
    CCameraManager::Serialise(&buffer);
    CCameraManager::Reset();
    // Writing leaves the position at the end, so the buffer is rewound before it is read.
    buffer.Seek(0, 0);
    ASSERT_TRUE(CCameraManager::Deserialise(&buffer));
    EXPECT_TRUE(g_Reports.empty());
    // Reset has destroyed the first camera object, so it is looked up again by id; the old pointer
    // must not be used.
    CCamera* loaded = CCameraManager::GetCamera(a);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::memcmp(&loaded->projMat, matrices, sizeof matrices), 0);
    EXPECT_FLOAT_EQ(loaded->angle, 30.0f);
    EXPECT_EQ(loaded->target, 100004);
    EXPECT_EQ(loaded->beginScript.kind, VALUE_REAL);
    EXPECT_EQ(loaded->beginScript.real, -1.0) << "a method value comes back as -1";
    EXPECT_EQ(loaded->endScript.real, 7.0);
    EXPECT_NE(CCameraManager::GetCamera(0), nullptr);
    EXPECT_NE(CCameraManager::GetCamera(c), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(hole), nullptr) << "the hole stays empty";
}

// Each refusal has to come before the table is changed. Three damaged saves are tried against a
// table with cameras 0 and 1, and both must still be there at the end.
TEST_F(CameraTest, ABadSaveIsRefusedAndTheTableKept)
{
    // Writes one 32-bit integer, which Write takes through a real value. A save begins with the
    // slot count, and each slot with a flag that says whether a camera follows.
    auto s32 = [](IBuffer& b, int32_t n) {
        RValue v = RValue::Real(n);
        b.Write(BUFFER_S32, &v);
    };
    CCamera* other = CCameraManager::CreateCamera();
    // Taken before the first attempt, so that a table grown for a refused count would show at the
    // end.
    const int32_t capacity = CCameraManager::Capacity();
    // A slot count the bytes cannot hold (it would grow the table).
    IBuffer tooMany(16, BUFFER_GROW, 1);
    s32(tooMany, 0x7FFFFFF0);
    s32(tooMany, 0);
    tooMany.Seek(0, 0);
    EXPECT_FALSE(CCameraManager::Deserialise(&tooMany));
    // A present slot whose id is not its slot.
    other->id = 1000000;
    IBuffer wrongId(16, BUFFER_GROW, 1);
    s32(wrongId, 1);
    s32(wrongId, 1);
    // The id is false just long enough to be written, and is put back to 1 so that the live table
    // stays consistent for the lookups below.
    other->WriteToBuffer(&wrongId);
    other->id = 1;
    wrongId.Seek(0, 0);
    EXPECT_FALSE(CCameraManager::Deserialise(&wrongId));
    // Data that ends inside a camera.
    IBuffer shortData(16, BUFFER_GROW, 1);
    // One slot, marked as present, but followed by a single integer and then nothing, so reading
    // the camera runs out of data.
    s32(shortData, 1);
    s32(shortData, 1);
    s32(shortData, 0);
    shortData.Seek(0, 0);
    EXPECT_FALSE(CCameraManager::Deserialise(&shortData));
    // One report for each of the three refusals, so none of them fails silently or reports twice.
    EXPECT_EQ(g_Reports.size(), 3u);
    EXPECT_NE(CCameraManager::GetCamera(0), nullptr) << "the table is kept";
    EXPECT_EQ(CCameraManager::GetCamera(1), other);
    EXPECT_EQ(CCameraManager::Capacity(), capacity);
}

// ---- Built-ins ----

TEST_F(CameraTest, RegistersTheFortyEightRowsInTableOrder)
{
    // The count given for camera_create_view is 4 although it takes optional arguments as well:
    // the table holds its minimum.
    const struct {
        const char* name;
        int32_t argc;
    } golden[] = {
        {"camera_create", 0}, {"camera_create_view", 4}, {"camera_destroy", 1}, {"camera_apply", 1},
        {"camera_copy_transforms", 2}, {"camera_get_active", 0}, {"camera_get_default", 0},
        {"camera_set_default", 1}, {"camera_set_view_mat", 2}, {"camera_set_proj_mat", 2},
        {"camera_set_update_script", 2}, {"camera_set_begin_script", 2}, {"camera_set_end_script", 2},
        {"camera_set_view_pos", 3}, {"camera_set_view_size", 3}, {"camera_set_view_speed", 3},
        {"camera_set_view_border", 3}, {"camera_set_view_angle", 2}, {"camera_set_view_target", 2},
        {"camera_get_view_mat", 1}, {"camera_get_proj_mat", 1}, {"camera_get_update_script", 1},
        {"camera_get_begin_script", 1}, {"camera_get_end_script", 1}, {"camera_get_view_x", 1},
        {"camera_get_view_y", 1}, {"camera_get_view_width", 1}, {"camera_get_view_height", 1},
        {"camera_get_view_speed_x", 1}, {"camera_get_view_speed_y", 1}, {"camera_get_view_border_x", 1},
        {"camera_get_view_border_y", 1}, {"camera_get_view_angle", 1}, {"camera_get_view_target", 1},
        {"view_get_camera", 1}, {"view_get_visible", 1}, {"view_get_xport", 1}, {"view_get_yport", 1},
        {"view_get_wport", 1}, {"view_get_hport", 1}, {"view_get_surface_id", 1}, {"view_set_camera", 2},
        {"view_set_visible", 2}, {"view_set_xport", 2}, {"view_set_yport", 2}, {"view_set_wport", 2},
        {"view_set_hport", 2}, {"view_set_surface_id", 2},
    };
    ASSERT_EQ(Camera_FunctionCount(), 48);
    // Built-in indices are handed out in order of registration, so row i is expected at the first
    // index plus i. This fails if a row is moved or another function is registered in between.
    const int32_t first = Code_FunctionFindBuiltin("camera_create");
    for (int32_t i = 0; i < 48; ++i) {
        const char* name;
        int32_t argc;
        ASSERT_TRUE(Camera_FunctionInfo(i, &name, &argc));
        EXPECT_STREQ(name, golden[i].name);
        EXPECT_EQ(argc, golden[i].argc) << name;
        EXPECT_EQ(Code_FunctionFindBuiltin(golden[i].name), first + i) << name;
    }
}

// A wrong argument count must stop a routine before it does anything, give exactly one report, and
// return -1.
TEST_F(CameraTest, WrongCountMessages)
{
    const int32_t id = int32_t(Num(Call("camera_create", {})));
    CCamera* camera = CCameraManager::GetCamera(id);
    // A value no filler argument would set, so that any setter that ran in spite of the wrong
    // count would show at the end.
    camera->viewX = 5;
    // Every counted row, called with one argument too many (the camera
    // first, then fillers) except where the row's own rule is the floor.
    const char* counted[] = {
        "camera_destroy", "camera_apply", "camera_copy_transforms", "camera_set_view_mat", "camera_set_proj_mat",
        "camera_set_update_script", "camera_set_begin_script", "camera_set_end_script", "camera_set_view_pos",
        "camera_set_view_size", "camera_set_view_speed", "camera_set_view_border", "camera_set_view_angle",
        "camera_set_view_target", "camera_get_view_mat", "camera_get_proj_mat", "camera_get_update_script",
        "camera_get_begin_script", "camera_get_end_script", "camera_get_view_x", "camera_get_view_y",
        "camera_get_view_width", "camera_get_view_height", "camera_get_view_speed_x", "camera_get_view_speed_y",
        "camera_get_view_border_x", "camera_get_view_border_y", "camera_get_view_angle", "camera_get_view_target",
    };
    for (const char* name : counted) {
        const char* rowName;
        int32_t argc = 0;
        for (int32_t r = 0; r < Camera_FunctionCount(); ++r)
            if (Camera_FunctionInfo(r, &rowName, &argc) && std::string(rowName) == name)
                break;
        // Every argument is the id of a real camera, so a routine that skipped the count check
        // would find something to change. For camera_destroy that is the camera checked after the
        // loop.
        std::vector<RValue> args(size_t(argc) + 1, R(id));
        g_Reports.clear();
        RValue result = Call(name, args);
        ASSERT_EQ(g_Reports.size(), 1u) << name;
        EXPECT_EQ(g_Reports[0], std::string(name) + "() - wrong number of arguments");
        EXPECT_EQ(Num(result), -1.0) << name;
    }
    EXPECT_NE(CCameraManager::GetCamera(id), nullptr);
    EXPECT_FLOAT_EQ(camera->viewX, 5.0f);
    g_Reports.clear();
    // These two have rules of their own: the first accepts no argument at all, and the second sets
    // a floor of 4, so three are too few.
    Call("camera_create", {R(1)});
    Call("camera_create_view", {R(0), R(0), R(1)});
    ASSERT_EQ(g_Reports.size(), 2u);
    EXPECT_EQ(g_Reports[0], "camera_create() - doesn't take any arguments");
    EXPECT_EQ(g_Reports[1], "camera_create_view() - must have at least 4 arguments");
    // Rows that accept any count.
    g_Reports.clear();
    // With no active camera the answer is -1, and the surplus arguments are ignored.
    EXPECT_EQ(Num(Call("camera_get_active", {R(1), R(2)})), -1.0);
    EXPECT_EQ(Num(Call("camera_get_default", {R(9)})), 0.0);
    EXPECT_TRUE(g_Reports.empty());
}

TEST_F(CameraTest, CopyTransformsSetDefaultAndScripts)
{
    const int32_t a = int32_t(Num(Call("camera_create_view", {R(1), R(2), R(30), R(40)})));
    CCamera* camera = CCameraManager::GetCamera(a);
    // A copy of the matrix to compare with, because the refused call must leave the camera as it
    // was.
    Matrix44 before = camera->viewMat;
    Call("camera_copy_transforms", {R(a), R(a)});
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "camera_copy_transforms() - source and destination cameras are the same");
    EXPECT_EQ(std::memcmp(&before, &camera->viewMat, sizeof before), 0);
    g_Reports.clear();
    // The destination comes first and the source second: 55 in first place is reported as the
    // camera to copy to, in second place as the one to copy from.
    Call("camera_copy_transforms", {R(55), R(a)});
    Call("camera_copy_transforms", {R(a), R(55)});
    ASSERT_EQ(g_Reports.size(), 2u);
    EXPECT_EQ(g_Reports[0], "camera_copy_transforms() - camera to copy to doesn't exist");
    EXPECT_EQ(g_Reports[1], "camera_copy_transforms() - camera to copy from doesn't exist");
    const int32_t b = int32_t(Num(Call("camera_create", {})));
    // Both the view size and the matrices are taken over, so the width of 30 goes along with an
    // identical view matrix.
    Call("camera_copy_transforms", {R(b), R(a)});
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(b)->viewWidth, 30.0f);
    EXPECT_EQ(std::memcmp(&CCameraManager::GetCamera(b)->viewMat, &camera->viewMat, sizeof before), 0);

    Call("camera_set_default", {R(99)});
    EXPECT_EQ(g_DefaultCameraId, 0) << "an unknown id keeps the default";
    Call("camera_set_default", {R(b)});
    EXPECT_EQ(g_DefaultCameraId, b);
    EXPECT_EQ(Num(Call("camera_get_default", {})), double(b));

    // A string is reported, then stored.
    g_Reports.clear();
    RValue text;
    Value_InitString(&text, "scr");
    // The report does not stop the setter, so the getter below returns the string.
    Call("camera_set_update_script", {R(a), text});
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "camera_set_update_script :: invalid script reference");
    // The kind is compared under the mask, so other bits held in the same field do not count.
    EXPECT_EQ(camera->updateScript.kind & KIND_MASK, uint32_t(VALUE_STRING));
    RValue got = Call("camera_get_update_script", {R(a)});
    EXPECT_EQ(got.kind & KIND_MASK, uint32_t(VALUE_STRING));
    g_Reports.clear();
    // A reference value is accepted as a script without a report, unlike the string above.
    Call("camera_set_begin_script", {R(a), RValue::Ref(0x1000005, 3)});
    EXPECT_TRUE(g_Reports.empty());

    // Without a target the getter returns a plain number. Once one is set it returns a reference,
    // with the instance tag in the upper 32 bits and the id, 100007, in the lower.
    RValue target = Call("camera_get_view_target", {R(a)});
    EXPECT_EQ(target.kind, uint32_t(VALUE_REAL));
    Call("camera_set_view_target", {R(a), R(100007)});
    target = Call("camera_get_view_target", {R(a)});
    EXPECT_EQ(target.kind, uint32_t(VALUE_REF));
    EXPECT_EQ(target.v64, int64_t((uint64_t(REF_TAG_INSTANCE) << 32) | 100007));
}

TEST_F(CameraTest, MatrixSettersCheckTheirArray)
{
    const int32_t a = int32_t(Num(Call("camera_create", {})));
    RValue list;
    Value_MakeArray(&list);
    // Filling from index 15 down gives the array its full length at the first put. The result is a
    // diagonal of 2 with zeros elsewhere.
    for (int32_t i = 15; i >= 0; --i) {
        RValue v = R(i == 0 || i == 5 || i == 10 || i == 15 ? 2 : 0);
        ValueArray_Put(&list, &v, nullptr, i);
    }
    Call("camera_set_view_mat", {R(a), list});
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(a)->viewMat.m[5], 2.0f);
    // The setter works out the inverse as well: 1 / 2 = 0.5 on the diagonal.
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(a)->invViewMat.m[5], 0.5f);
    EXPECT_TRUE(g_Reports.empty());
    RValue shorter;
    Value_MakeArray(&shorter);
    RValue one = R(1);
    ValueArray_Put(&shorter, &one, nullptr, 0);
    // Three refusals: too few entries, a number in place of an array, and too few entries for the
    // projection. The check below reads the projection's first element, still the 1 it had from
    // camera_create.
    Call("camera_set_view_mat", {R(a), shorter});
    Call("camera_set_view_mat", {R(a), R(4)});
    Call("camera_set_proj_mat", {R(a), shorter});
    ASSERT_EQ(g_Reports.size(), 3u);
    EXPECT_EQ(g_Reports[0], "camera_set_view_mat() - must be 16 entries in array");
    EXPECT_EQ(g_Reports[1], "camera_set_view_mat() - array invalid (has it been created properly?)");
    EXPECT_FLOAT_EQ(CCameraManager::GetCamera(a)->projMat.m[0], 1.0f) << "unchanged";
}

// Covers view numbers out of range, the rounding of values and calls without a current room; all
// of them must fall back on something defined and not read outside the views.
TEST_F(CameraTest, ViewRowsAddressViewZeroOutsideTheRangeAndRoundTies)
{
    // No cameras 4 or 6 have been created: the getter returns the id stored in the view without
    // looking it up. Views 9 and -1 give the 4 of view 0.
    m_room.views[0].cameraId = 4;
    m_room.views[3].cameraId = 6;
    EXPECT_EQ(Num(Call("view_get_camera", {R(9)})), 4.0);
    EXPECT_EQ(Num(Call("view_get_camera", {R(-1)})), 4.0);
    EXPECT_EQ(Num(Call("view_get_camera", {R(3)})), 6.0);
    const struct {
        // Values are rounded to the nearest whole number, with ties going to the even one, and
        // anything but 0 is visible: 0.5 goes to 0 and 1.5 to 2.
        double value;
        bool visible;
    } cases[] = {{0.6, true}, {0.5, false}, {0.4, false}, {1.5, true}};
    for (const auto& c : cases) {
        // The view starts with the opposite value, so the check passes only if the call wrote it.
        m_room.views[0].visible = !c.visible;
        Call("view_set_visible", {R(0), R(c.value)});
        EXPECT_EQ(m_room.views[0].visible, c.visible) << c.value;
    }
    // A tie again: 2.5 goes to the even 2, while 12.6 below goes up to 13.
    Call("view_set_camera", {R(2), R(2.5)});
    EXPECT_EQ(m_room.views[2].cameraId, 2);
    Call("view_set_xport", {R(1), R(12.6)});
    EXPECT_EQ(Num(Call("view_get_xport", {R(1)})), 13.0);
    RValue surface = Call("view_get_surface_id", {R(1)});
    EXPECT_EQ(surface.kind, uint32_t(VALUE_REF));
    EXPECT_TRUE(g_Reports.empty());

    // A missing argument reads as undefined: reported, nothing read past.
    Call("view_set_wport", {R(1)});
    Call("view_get_hport", {});
    // With no argument the default camera stays at 0, as it does for an unknown id.
    Call("camera_set_default", {});
    EXPECT_EQ(g_DefaultCameraId, 0);

    // Without a room the two getters answer differently: 0 for the camera and -1 for the visible
    // flag.
    Room_SetCurrent(nullptr, -1);
    EXPECT_EQ(Num(Call("view_get_camera", {R(0)})), 0.0);
    EXPECT_EQ(Num(Call("view_get_visible", {R(0)})), -1.0);
}

}  // namespace
