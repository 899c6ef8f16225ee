// Layers drawn in view space: a UI layer of kind 2 draws in the coordinates
// of the view port being drawn, and the viewport and the camera come back
// after it; the camera's begin and end scripts run around it with or
// without views; other kinds pass through unchanged.
#include <gtest/gtest.h>

#include "Files/Code/Code_Object.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

namespace {

// Both counters are globals because OnBegin and OnEnd are plain functions with no way to reach the
// fixture. SetUp zeroes them, so a test reads only its own calls.
int g_begins = 0, g_ends = 0;

void OnBegin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_begins;
    result = RValue::Undefined();
}
void OnEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_ends;
    result = RValue::Undefined();
}

struct ViewSpaceLayer : NullDevice {
    CRoom room;
    CLayer layer;
    CCamera* camera = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        g_begins = g_ends = 0;
        camera = CCameraManager::CreateCamera();
        camera->SetViewX(30);
        camera->SetViewY(40);
        camera->SetViewWidth(640);
        camera->SetViewHeight(480);
        RValue begin, end;
        begin.FromObject(Function_CreateNative(OnBegin, 0, false));
        end.FromObject(Function_CreateNative(OnEnd, 0, false));
        camera->SetBeginScript(begin);
        camera->SetEndScript(end);
        CCameraManager::SetActiveCamera(camera->id);
        // With the application surface scale of 2 set below, this port becomes the viewport the
        // first test expects: 100 * 2 = 200, 50 * 2 = 100, 320 * 2 = 640 and 240 * 2 = 480.
        room.views[1].portX = 100;
        room.views[1].portY = 50;
        room.views[1].portWidth = 320;
        room.views[1].portHeight = 240;
        Room_SetCurrentPointer(&room);
        GR_SetViewCurrent(1);
        ApplicationSurface_SetScale(2.0f, 2.0f);
        // A viewport that matches no port, scaled or not, so a missing restore shows at once.
        GR_SetViewport(1, 2, 3, 4);
        layer.kind = LAYER_KIND_UI;
    }
    void TearDown() override
    {
        ApplicationSurface_SetScale(1.0f, 1.0f);
        GR_SetViewCurrent(0);
        // The room is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        Room_SetCurrentPointer(nullptr);
        CCameraManager::Reset();
        NullDevice::TearDown();
    }
    void ExpectViewport(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        const GRRect v = GR_GetViewport();
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.width, w);
        EXPECT_EQ(v.height, h);
    }
    void ExpectView(float x, float y, float w, float h)
    {
        EXPECT_EQ(camera->GetViewX(), x);
        EXPECT_EQ(camera->GetViewY(), y);
        EXPECT_EQ(camera->GetViewWidth(), w);
        EXPECT_EQ(camera->GetViewHeight(), h);
    }
};

TEST_F(ViewSpaceLayer, AViewSpaceLayerDrawsInItsPortAndRestoresBoth)
{
    room.viewsEnabled = true;
    layer.PreDraw();
    ExpectViewport(200, 100, 640, 480);
    // While the layer draws, the camera's origin (30, 40) gives way to (0, 0), which makes layer
    // coordinates relative to the port.
    ExpectView(0, 0, 640, 480);
    // Counted before PostDraw, so the begin script must have run inside PreDraw.
    EXPECT_EQ(g_begins, 1);
    layer.PostDraw();
    ExpectViewport(1, 2, 3, 4);
    ExpectView(30, 40, 640, 480);
    EXPECT_EQ(g_ends, 1);
}

TEST_F(ViewSpaceLayer, WithoutViewsOnlyTheCameraScriptsRun)
{
    layer.PreDraw();
    ExpectViewport(1, 2, 3, 4);
    ExpectView(30, 40, 640, 480);
    layer.PostDraw();
    ExpectViewport(1, 2, 3, 4);
    ExpectView(30, 40, 640, 480);
    EXPECT_EQ(g_begins, 1);
    EXPECT_EQ(g_ends, 1);
}

TEST_F(ViewSpaceLayer, RoomAndGuiLayersPassUnchanged)
{
    room.viewsEnabled = true;
    for (int32_t kind : {LAYER_KIND_ROOM, LAYER_KIND_UI_GUI}) {
        // Both kinds share one layer, so the second round starts from whatever state the first one
        // left.
        layer.kind = kind;
        layer.PreDraw();
        ExpectViewport(1, 2, 3, 4);
        ExpectView(30, 40, 640, 480);
        layer.PostDraw();
    }
    // Neither count can be negative, so a sum of 0 means that neither script ran.
    EXPECT_EQ(g_begins + g_ends, 0);
}

}  // namespace
