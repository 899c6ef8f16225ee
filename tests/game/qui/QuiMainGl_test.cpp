// The root's cached surface on the OpenGL device: cleared rectangles, the
// alpha kept by the max equation, the redraw scissor and the surface drawn
// upright on the back buffer.
#include "QuiHost.h"

#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Surface.h"

namespace quitest {
namespace {

using R = gametest::GameTest;

constexpr int kSize = 64;
// 0xAABBGGRR
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kClear = 0u;

struct GlHost : OffscreenGl {
    void TestBody() override {}
};

class QuiMainGl : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        gl.Open(kSize, true);
        Gui() = GuiSize{kSize, kSize};
        Draw_SetAlpha(1.0f);
        GR_Surface_SetDepthEnabled(false);
        root = MainUi();
    }
    void TearDown() override
    {
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        GR_Surface_ResetState();
        Draw_SetColour(0xFFFFFF);
        gl.TearDown();
        QuiHostTest::TearDown();
    }
    RValue AddBox(double x, double y, double w, double h, double colour, double alpha)
    {
        const RValue box = New("QuiBox", {Params({{"x", R::R(x)}, {"y", R::R(y)}, {"width", R::R(w)},
                                                  {"height", R::R(h)}, {"color", R::R(colour)}, {"alpha", R::R(alpha)}})});
        CallM(box, "setPositionAbsolute");
        CallM(root, "addContent", {box});
        return box;
    }
    void Frame()
    {
        StepWith(root, {});
        CallM(root, "render");
    }
    uint32_t SurfacePixel(int x, int y)
    {
        const int32_t surface = int32_t(Num(Get(root, "ui_screen_surface")));
        return OffscreenGl::Pixel(x, y, GR_Surface_GetDeviceTexture(surface)->d3d->texture);
    }

    GlHost gl;
    RValue root;
};

TEST_F(QuiMainGl, ADestroyedBoxIsClearedAndTheRestKept)
{
    const RValue gone = AddBox(8, 8, 16, 16, 255, 1);
    AddBox(32, 32, 16, 16, 16711680, 1);
    Frame();
    EXPECT_EQ(SurfacePixel(10, 10), kRed);
    EXPECT_EQ(SurfacePixel(40, 40), kBlue);
    EXPECT_EQ(SurfacePixel(2, 2), kClear);
    CallM(gone, "destroy");
    Frame();
    EXPECT_EQ(SurfacePixel(10, 10), kClear);
    EXPECT_EQ(SurfacePixel(23, 23), kClear);
    EXPECT_EQ(SurfacePixel(40, 40), kBlue);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiMainGl, HalfAlphaOverOpaqueKeepsFullAlpha)
{
    AddBox(0, 0, 32, 32, 255, 1);
    AddBox(0, 0, 16, 16, 16711680, 0.5);
    Frame();
    const uint32_t mixed = SurfacePixel(4, 4);
    EXPECT_EQ(mixed >> 24, 255u);
    EXPECT_GT((mixed >> 16) & 0xFF, 100u);  // blue mixed in
    EXPECT_EQ(SurfacePixel(20, 20), kRed);
    // Half alpha over nothing stays half.
    // Laid out where its parameters put it, it asks for no redraw itself.
    const RValue late = AddBox(40, 40, 8, 8, 255, 0.5);
    StepWith(root, {});
    CallM(late, "updateMainUiSurface");
    CallM(root, "render");
    EXPECT_NEAR(double(SurfacePixel(44, 44) >> 24), 128, 2);
}

TEST_F(QuiMainGl, ARedrawIsScissoredToItsRectangle)
{
    const RValue box = AddBox(0, 0, 64, 64, 255, 1);
    Frame();
    EXPECT_EQ(SurfacePixel(30, 30), kRed);
    CallM(box, "setColor", {R::R(16711680)});
    CallM(root, "_addRedrawRect", {R::R(0), R::R(0), R::R(8), R::R(8)});
    CallM(root, "render");
    EXPECT_EQ(SurfacePixel(0, 0), kBlue);
    EXPECT_EQ(SurfacePixel(7, 7), kBlue);
    EXPECT_EQ(SurfacePixel(8, 8), kRed);
    EXPECT_EQ(SurfacePixel(30, 2), kRed);
}

TEST_F(QuiMainGl, TheSurfaceIsUprightOnTheBackBuffer)
{
    AddBox(0, 0, 64, 8, 255, 1);
    AddBox(0, 8, 64, 56, 16711680, 1);
    Matrix44 view, projection;
    const float h = float(kSize) / 2.0f;
    Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
    Matrix_BuildOrtho(&projection, float(kSize), -float(kSize), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    Frame();
    EXPECT_EQ(OffscreenGl::Pixel(4, 2), kRed);
    EXPECT_EQ(OffscreenGl::Pixel(4, 40), kBlue);
}

}  // namespace
}  // namespace quitest
