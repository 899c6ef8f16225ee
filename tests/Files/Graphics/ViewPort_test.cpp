// Window points through the view ports into the room, the letterbox of a
// kept aspect ratio, the cursor table and the size requests. Headless.
#include <gtest/gtest.h>

#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Room/Room_Main.h"

namespace {

struct Ports : testing::Test {
    CRoom room;
    CRoom* previous = nullptr;

    void SetUp() override
    {
        GR_Window_ResetState();
        GR_ViewPort_Init();
        ApplicationSurface_Reset();
        Graphics_SetApplicationSurfaceSize(640, 480);
        SharedRunnerBlock_SetBackBufferSize(640, 480);
        GR_SetBackBufferSize(640, 480);
        GR_Display_SetKeepAspectRatio(false);
        room.width = 1280;
        room.height = 960;
        previous = g_pCurrentRoom;
        Room_SetCurrentPointer(&room);
        CCameraManager::Reset();
    }
    void TearDown() override
    {
        Room_SetCurrentPointer(previous);
        GR_Display_SetKeepAspectRatio(false);
        GR_ViewPort_Init();
        CCameraManager::Reset();
        GR_Window_ResetState();
        GR_SetBackBufferSize(640, 480);
    }
    void View(int32_t i, float px, float py, float pw, float ph, int32_t surface = -1, int32_t camera = -1)
    {
        room.views[i].visible = true;
        room.views[i].surfaceId = surface;
        GR_ViewPort_Set(i, px, py, pw, ph, 0, 0, pw, ph, 0, surface, camera);
    }
};

TEST_F(Ports, LetterboxOffsetsRoundHalvesToEven)
{
    GR_Display_SetKeepAspectRatio(true);
    struct Case {
        int32_t appW, appH, W, H, ox, oy;
    };
    const Case cases[] = {
        {640, 480, 640, 480, 0, 0},
        {640, 480, 643, 480, 2, 0},   // (643 - 640) / 2 = 1.5 -> 2
        {640, 480, 645, 480, 2, 0},   // 2.5 -> 2
        {640, 480, 640, 485, 0, 2},   // 2.5 -> 2
        {640, 480, 640, 487, 0, 4},   // 3.5 -> 4
    };
    for (const Case& c : cases) {
        Graphics_SetApplicationSurfaceSize(c.appW, c.appH);
        GR_SetBackBufferSize(c.W, c.H);
        int32_t ox = -1, oy = -1;
        GR_Window_LetterboxOffsets(&ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.W << "x" << c.H;
        EXPECT_EQ(oy, c.oy) << c.W << "x" << c.H;
    }
    // Wider window: the picture starts right of the edge and a point left
    // of it maps to a negative room x.
    Graphics_SetApplicationSurfaceSize(640, 480);
    GR_SetBackBufferSize(800, 480);
    SharedRunnerBlock_SetBackBufferSize(800, g_pSharedRunnerBlock->backBufferHeight);
    int32_t l, t, r, b;
    GR_GetApplicationSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 80);
    EXPECT_EQ(r, 720);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 480);
    int32_t rx = 0, ry = 0;
    Room_SetCurrentPointer(nullptr);
    GR_Window_ToRoomCoords(40, 10, &rx, &ry, true);
    EXPECT_LT(rx, 0);
}

TEST_F(Ports, MappingThroughPortsCamerasAndTheHighestIndex)
{
    // No qualifying port: scaled by the room over the display.
    int32_t rx = 0, ry = 0;
    GR_Window_ToRoomCoords(100, 50, &rx, &ry, true);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 100);

    // One port at (100, 100) 200 x 200: port-local coordinates.
    View(0, 100, 100, 200, 200);
    GR_Window_ToRoomCoords(150, 120, &rx, &ry, true);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 20);
    EXPECT_EQ(GR_Window_FindViewAt(150, 120), 0);
    EXPECT_EQ(GR_Window_FindViewAt(10, 10), -1);

    // A second, overlapping port wins; a point outside both maps through
    // the lowest one.
    View(1, 140, 110, 100, 100);
    GR_Window_ToRoomCoords(150, 120, &rx, &ry, true);
    EXPECT_EQ(rx, 10);
    EXPECT_EQ(ry, 10);
    EXPECT_EQ(GR_Window_FindViewAt(150, 120), 1);
    GR_Window_ToRoomCoords(10, 10, &rx, &ry, true);
    EXPECT_EQ(rx, -90);
    EXPECT_EQ(ry, -90);

    // A view into a surface is never used.
    View(2, 0, 0, 640, 480, 5);
    EXPECT_EQ(GR_Window_FindViewAt(10, 10), -1);
    GR_ViewPort_Clear(2);

    // With a camera (translate by 1000, 2000 after the port's -1..1 range
    // scaled by 100): the camera's inverse view-projection maps it.
    const int32_t id = CCameraManager::CreateCamera()->id;
    CCamera* camera = CCameraManager::GetCamera(id);
    Matrix_BuildIdentity(&camera->invViewProjMat);
    camera->invViewProjMat.m[0] = 100;
    camera->invViewProjMat.m[5] = 100;
    camera->invViewProjMat.m[12] = 1000;
    camera->invViewProjMat.m[13] = 2000;
    View(1, 140, 110, 100, 100, -1, id);
    GR_Window_ToRoomCoords(190, 160, &rx, &ry, true);  // the port's centre
    EXPECT_EQ(rx, 1000);
    EXPECT_EQ(ry, 2000);
    GR_Window_ToRoomCoords(190, 160, &rx, &ry, false);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 50);
}

TEST_F(Ports, PixelMappingRoundsOnAnInactiveSlot)
{
    int32_t px = 0, py = 0;
    GR_Window_ViewToRoomPixel(3, 2.5f, 3.5f, &px, &py);
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, 4);
    GR_Window_ViewToRoomPixel(40, 1.4f, -1.6f, &px, &py);
    EXPECT_EQ(px, 1);
    EXPECT_EQ(py, -2);
}

TEST_F(Ports, TheCursorTableAndSizeRequests)
{
    const int32_t entries[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, -1, 10, 14};
    for (int32_t kind = 0; kind >= -22; --kind)
        EXPECT_EQ(GR_Window_CursorEntry(kind), entries[-kind]) << kind;
    EXPECT_EQ(GR_Window_CursorEntry(-23), -1);
    EXPECT_EQ(GR_Window_CursorEntry(1), -1);

    // Without a window the client size is 0 x 0: 0 x 0 is the current size,
    // and a negative size is ignored.
    GR_Display_SetResetPending(0);
    GR_Window_SetSize(0, 0);
    GR_Window_SetSize(-5, 100);
    EXPECT_EQ(g_DisplayResetPending, 0);
    EXPECT_EQ(g_PendingWidth, -1);
    GR_Window_SetSize(320, 200);
    EXPECT_EQ(g_DisplayResetPending, 1);
    EXPECT_EQ(g_PendingWidth, 320);
    EXPECT_TRUE(g_SizeSetByScript);
    GR_Display_ResetState();
}

}  // namespace
