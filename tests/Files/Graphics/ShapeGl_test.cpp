// A filled rectangle on the OpenGL device lights exactly its pixels.
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

namespace {

// Draws one filled rectangle into a 16 x 16 offscreen target, under an orthographic view of one
// unit per pixel, and samples pixels inside and outside its edges.
constexpr int kSize = 16;

struct ShapeGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        // The eye sits over (8, 8), the middle of the target, so the 16 units of the projection
        // run from 0 to 16.
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        Draw_SetAlpha(1.0f);
        Graphics_API_SetPrimitiveOffsets(1.0f, 1.0f);
    }
    void TearDown() override
    {
        Draw_SetColour(0xFFFFFF);
        OffscreenGl::TearDown();
    }
};

TEST_F(ShapeGl, FilledRectangleCoversItsPixelsOnly)
{
    // Clearing with alpha 0 makes an untouched pixel read back as exactly 0.
    Draw_ClearAlpha(0x000000, 0.0f);
    Draw_SetColour(0x0000FF);
    // With the offset, (4, 4)-(10, 10) covers pixels 4..10 inclusive.
    Draw_Rectangle(4, 4, 10, 10, false);
    for (auto [x, y] : {std::pair{4, 4}, {10, 10}, {7, 5}, {4, 10}})
        ExpectNear(Pixel(x, y), 0xFF0000FFu, "inside");
    for (auto [x, y] : {std::pair{3, 4}, {11, 10}, {7, 11}, {0, 0}, {15, 15}})
        EXPECT_EQ(Pixel(x, y), 0u) << x << "," << y;
}

}  // namespace
