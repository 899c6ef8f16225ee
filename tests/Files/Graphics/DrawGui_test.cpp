// The GUI transform and its inverse, the GUI rectangle, the target-camera
// cache and the GUI view that the last target reset of the GUI pass gives
// back.
#include "DeviceFixture.h"

#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Platform/Platform_Timing.h"

#include <cmath>

namespace {

// The window size and the aspect flag are globals that outlast a test, so they are saved first and
// put back afterwards. The transform state and the application surface are reset on both sides, so
// a test starts without a surface or a GUI setting from the one before.
struct GuiTransform : testing::Test {
    int32_t savedW = 0, savedH = 0;
    bool savedKeep = false;
    void SetUp() override
    {
        savedW = g_BackBufferWidth;
        savedH = g_BackBufferHeight;
        savedKeep = g_KeepAspectRatio;
        Graphics_ResetTransformState();
        ApplicationSurface_Reset();
    }
    void TearDown() override
    {
        GR_SetBackBufferSize(savedW, savedH);
        GR_Display_SetKeepAspectRatio(savedKeep);
        Graphics_ResetTransformState();
        ApplicationSurface_Reset();
    }
    static void Window(int32_t w, int32_t h)
    {
        GR_SetBackBufferSize(w, h);
    }
    // GUI units to window pixels (top-left origin) and back.
    static Vector3 ToWindow(float x, float y)
    {
        Matrix44 view, inverse;
        float sx, sy, ox, oy;
        Draw_ComputeGuiTransform(&view, &inverse, &sx, &sy, &ox, &oy);
        const Vector3 p = Matrix_TransformPoint(view, {x, y, 0.0f});
        // The view puts its origin in the middle of the window, so half the window is added to
        // reach top-left pixels. In the first letterboxed row GUI (0, 0) becomes (-960, -540), and
        // adding (960, 600) gives (0, 60).
        return {p.x + float(g_BackBufferWidth) * 0.5f, p.y + float(g_BackBufferHeight) * 0.5f, p.z};
    }
    // The inverse takes top-left window pixels as they are, with no half window taken off first.
    // It is therefore not the plain matrix inverse of the view.
    static Vector3 ToGui(float x, float y)
    {
        Matrix44 view, inverse;
        float sx, sy, ox, oy;
        Draw_ComputeGuiTransform(&view, &inverse, &sx, &sy, &ox, &oy);
        return Matrix_TransformPoint(inverse, {x, y, 0.0f});
    }
};

TEST_F(GuiTransform, MapsPointsBothWays)
{
    struct Case {
        const char* what;
        int32_t windowW, windowH;
        int32_t surfaceW, surfaceH;  // 0: no application surface
        bool keepAspect;
        bool maximise;
        float guiX, guiY, windowX, windowY;
    };
    // With the aspect kept, the smaller of the two ratios scales both axes. 1920/1280 is 1.5 and
    // 1200/720 is 1.67, so the picture is 720 * 1.5 = 1080 high and the bars are (1200 - 1080) / 2
    // = 60. The pillarbox scales by 1 and leaves (1200 - 640) / 2 = 280 at the sides. Without the
    // aspect, the two ratios apply separately.
    const Case cases[] = {
        {"letterboxed top-left", 1920, 1200, 1280, 720, true, false, 0, 0, 0, 60},
        {"letterboxed bottom-right", 1920, 1200, 1280, 720, true, false, 1280, 720, 1920, 1140},
        {"letterboxed centre", 1920, 1200, 1280, 720, true, false, 640, 360, 960, 600},
        {"pillarboxed top-left", 1200, 480, 640, 480, true, false, 0, 0, 280, 0},
        {"stretched without aspect", 1920, 1200, 1280, 720, false, false, 1280, 720, 1920, 1200},
        {"no surface: window size", 800, 600, 0, 0, true, false, 800, 600, 800, 600},
        {"maximise, no arguments", 1920, 1200, 1280, 720, true, true, 0, 0, 0, 0},
        {"maximise, one to one", 1920, 1200, 1280, 720, true, true, 100, 50, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window(c.windowW, c.windowH);
        GR_Display_SetKeepAspectRatio(c.keepAspect);
        // Clears the surface of the row before; otherwise the row without a surface would still be
        // measured against 1280 x 720.
        ApplicationSurface_Reset();
        if (c.surfaceW) {
            Graphics_SetApplicationSurfaceId(1);
            Graphics_SetApplicationSurfaceSize(c.surfaceW, c.surfaceH);
            Graphics_SetApplicationSurfaceInUse(true);
        }
        Graphics_SetGuiMaximise(c.maximise);
        const Vector3 w = ToWindow(c.guiX, c.guiY);
        EXPECT_NEAR(w.x, c.windowX, 1e-3);
        EXPECT_NEAR(w.y, c.windowY, 1e-3);
        // The inverse is fed the expected window point, not the computed one, so an error in the
        // forward mapping cannot cancel out here.
        const Vector3 g = ToGui(c.windowX, c.windowY);
        EXPECT_NEAR(g.x, c.guiX, 1e-3);
        EXPECT_NEAR(g.y, c.guiY, 1e-3);
    }
}

// Third row: left is (0 - 1) / 3 = -0.33, down to -1, and top is (0 - 2) / 3 = -0.67, also -1.
// Right is (64 - 1) / 3 = 21 exactly, and bottom is (64 - 2) / 3 = 20.67, up to 21. Rounding
// outwards keeps partly covered GUI units inside the rectangle. An unset offset counts as zero in
// these rows.
TEST_F(GuiTransform, TheGuiRectangleRoundsOutwards)
{
    struct Case {
        float scale, offsetX, offsetY;
        int32_t left, top, right, bottom;
    };
    // 64 x 64 window in maximise mode: (-32 - offset) / scale, floor and ceil.
    const Case cases[] = {
        {1.0f, GUI_OFFSET_UNSET, GUI_OFFSET_UNSET, 0, 0, 64, 64},
        {3.0f, GUI_OFFSET_UNSET, GUI_OFFSET_UNSET, 0, 0, 22, 22},
        {3.0f, 1.0f, 2.0f, -1, -1, 21, 21},
        {0.5f, -3.0f, 0.0f, 6, 0, 134, 128},
    };
    Window(64, 64);
    for (const Case& c : cases) {
        Graphics_SetGuiMaximise(true);
        Graphics_SetGuiScale(c.scale, c.scale);
        Graphics_SetGuiOffset(c.offsetX, c.offsetY);
        int32_t rect[4];
        Draw_GetGuiRect(rect);
        EXPECT_EQ(rect[0], c.left);
        EXPECT_EQ(rect[1], c.top);
        EXPECT_EQ(rect[2], c.right);
        EXPECT_EQ(rect[3], c.bottom);
    }
}

// A 32 x 16 GUI on a 64 x 32 window scales by 2 on both axes, and the inverse by 0.5. The
// translation sits in m[12] to m[14] and moves the origin by half the window, -32 and -16. The
// cull rectangle is in GUI units, so its right edge is 32 and not 64.
TEST_F(GuiTransform, ApplyingTheGuiSizeSetsViewInverseAndCullRectangle)
{
    Window(64, 32);
    Graphics_SetGuiSize(32, 16);
    Draw_ApplyGuiSize();
    const Matrix44& view = GR_GetMatrix(GR_MATRIX_VIEW);
    EXPECT_FLOAT_EQ(view.m[0], 2.0f);
    EXPECT_FLOAT_EQ(view.m[5], 2.0f);
    EXPECT_FLOAT_EQ(view.m[12], -32.0f);
    EXPECT_FLOAT_EQ(view.m[13], -16.0f);
    EXPECT_FLOAT_EQ(view.m[14], 16000.0f);
    EXPECT_FLOAT_EQ(g_GuiState.guiInverse.m[0], 0.5f);
    EXPECT_FLOAT_EQ(g_ViewCullRect.left, 0.0f);
    EXPECT_FLOAT_EQ(g_ViewCullRect.right, 32.0f);
    EXPECT_FLOAT_EQ(g_ViewCullRect.bottom, 16.0f);
    // The view matrix is shared state, so the GUI view is taken out again before another test
    // draws.
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrix(GR_MATRIX_VIEW, identity);
}

// Cache slots are stamped with the drawn-frame count, which the tests set by hand; the real count
// is saved and put back. The reset before a test matters because the tests expect exact hit and
// miss counts and fixed slot numbers.
struct TargetCameras : testing::Test {
    int64_t savedFrames = 0;
    void SetUp() override
    {
        savedFrames = g_FrameTiming.drawnFrames;
        Graphics_ResetTransformState();
        CameraManager_Reset();
    }
    void TearDown() override
    {
        Timing_SetDrawnFrames(savedFrames);
        Graphics_ResetTransformState();
        CCameraManager::Reset();
    }
};

TEST_F(TargetCameras, TheSameRectangleHitsTheCache)
{
    CCamera* camera = CCameraManager::CreateCamera();
    ASSERT_NE(camera, nullptr);
    Draw_SetupTargetCamera(0, 0, 64, 32, 0, camera);
    // A copy, since the next setup writes into the same camera.
    const Matrix44 first = camera->viewMat;
    Draw_SetupTargetCamera(0, 0, 64, 32, 0, camera);
    EXPECT_EQ(Graphics_GetTargetCameraStats().misses, 1);
    EXPECT_EQ(Graphics_GetTargetCameraStats().hits, 1);
    // Compared byte by byte: a hit has to give back the very matrix that the miss produced, not
    // one that is merely close.
    EXPECT_EQ(std::memcmp(&first, &camera->viewMat, sizeof first), 0);
    // Within the tolerance still hits; a changed angle does not.
    Draw_SetupTargetCamera(0.000005f, 0, 64, 32, 0, camera);
    EXPECT_EQ(Graphics_GetTargetCameraStats().hits, 2);
    Draw_SetupTargetCamera(0, 0, 64, 32, 1.0f, camera);
    EXPECT_EQ(Graphics_GetTargetCameraStats().misses, 2);
    // The camera shows the rectangle: its corners land on clip-space corners.
    Draw_SetupTargetCamera(10, 20, 64, 32, 0, camera);
    Matrix44 vp;
    const Matrix44 projection = camera->AppliedProjection();
    // View first, then projection: points are row vectors, so the other order would give a
    // different mapping.
    Matrix_Multiply(&vp, camera->viewMat, projection);
    // The far corner is (10 + 64, 20 + 32) = (74, 52). Clip space has y pointing up, so the top of
    // the rectangle lands on +1 and the bottom on -1.
    const Vector3 topLeft = Matrix_TransformPoint(vp, {10, 20, 0});
    const Vector3 bottomRight = Matrix_TransformPoint(vp, {74, 52, 0});
    EXPECT_NEAR(topLeft.x, -1.0f, 1e-5);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-5);
    EXPECT_NEAR(bottomRight.x, 1.0f, 1e-5);
    EXPECT_NEAR(bottomRight.y, -1.0f, 1e-5);
    Draw_SetupTargetCamera(0, 0, 1, 1, 0, nullptr);  // nothing
}

TEST_F(TargetCameras, TheSeventeenthRectangleReplacesTheOldestStamp)
{
    CCamera* camera = CCameraManager::CreateCamera();
    // Sixteen widths, 100 to 115, lie far beyond the tolerance of one another, so they fill slots
    // 0 to 15 with the stamps 10 to 25.
    for (int32_t i = 0; i < 16; ++i) {
        Timing_SetDrawnFrames(10 + i);
        Draw_SetupTargetCamera(0, 0, float(100 + i), 50, 0, camera);
    }
    // Slot 0 is used again later, so slot 1 is now the oldest.
    Timing_SetDrawnFrames(40);
    // A hit that renews the stamp of slot 0 from 10 to 40, leaving 11 in slot 1 as the lowest.
    Draw_SetupTargetCamera(0, 0, 100, 50, 0, camera);
    Timing_SetDrawnFrames(41);
    Draw_SetupTargetCamera(0, 0, 500, 50, 0, camera);
    float rect[5];
    EXPECT_EQ(Graphics_GetTargetCameraSlot(0, rect), 40);
    EXPECT_EQ(Graphics_GetTargetCameraSlot(1, rect), 41);
    EXPECT_FLOAT_EQ(rect[2], 500.0f);
    EXPECT_EQ(Graphics_GetTargetCameraSlot(2, rect), 12);
    // Sixteen fills and the width of 500; the second use of width 100 was a hit and does not
    // count.
    EXPECT_EQ(Graphics_GetTargetCameraStats().misses, 17);
}

TEST_F(TargetCameras, TheSurfaceCameraBecomesActive)
{
    ASSERT_GE(Draw_InitSurfaceCamera(), 0);
    CCamera* before = CCameraManager::GetActiveCamera();
    // The call hands back the camera that was active before it, which lets a caller restore that
    // one later.
    EXPECT_EQ(Draw_ApplySurfaceCamera(0, 0, 32, 32, 0), before);
    ASSERT_NE(CCameraManager::GetActiveCamera(), nullptr);
    EXPECT_EQ(CCameraManager::GetActiveCamera()->GetID(), g_SurfaceCameraId);
    // An unknown surface camera id falls back to the default camera.
    Graphics_SetSurfaceCameraId(9999);
    Draw_ApplySurfaceCamera(0, 0, 32, 32, 0);
    EXPECT_EQ(CCameraManager::GetActiveCamera(), CCameraManager::GetDefaultCamera());
    Graphics_SetSurfaceCameraId(-1);
}

// The device comes up before anything else and goes down last, as the surfaces freed in between
// belong to it.
struct GuiReset : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        Graphics_ResetTransformState();
        CameraManager_Reset();
        Draw_InitSurfaceCamera();
    }
    void TearDown() override
    {
        // Switched off before the targets are popped, or the last pop would set up the GUI view
        // again during the teardown.
        Graphics_SetGuiPassActive(false);
        // Targets are popped before the surfaces are freed, so that no freed surface is still set
        // as a target.
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        GR_Surface_FreeAll();
        GR_Surface_ResetState();
        Graphics_ResetTransformState();
        CCameraManager::Reset();
        NullDevice::TearDown();
    }
};

TEST_F(GuiReset, TheLastResetInTheGuiPassGivesTheGuiViewBack)
{
    Graphics_SetGuiSize(32, 32);
    Graphics_SetGuiPassActive(true);
    Draw_SetupGuiView();
    const Matrix44 guiView = GR_GetMatrix(GR_MATRIX_VIEW);
    // The two sizes differ from each other and from the 64 wide window, so the viewport width
    // tells which target is current.
    const int32_t a = GR_Surface_Create(16, 16, -1, 6);
    const int32_t b = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, a, -1));
    ASSERT_TRUE(GR_Surface_SetTarget(0, b, -1));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // One target still set: the surface view of a comes back, not the GUI's.
    EXPECT_EQ(GR_GetViewport().width, 16);
    EXPECT_NE(std::memcmp(&guiView, &GR_GetMatrix(GR_MATRIX_VIEW), sizeof guiView), 0);
    // This pop empties the stack while the GUI pass is active, which is the one case where the
    // saved GUI view has to return unchanged.
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_GetViewport().width, 64);
    EXPECT_EQ(std::memcmp(&guiView, &GR_GetMatrix(GR_MATRIX_VIEW), sizeof guiView), 0);
}

}  // namespace
