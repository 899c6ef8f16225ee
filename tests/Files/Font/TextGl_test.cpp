// Text on the OpenGL device: "Hi" in the default font and in a font file's
// font lights pixels inside its measured box only.
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"

#include <vector>

namespace {

constexpr int kSize = 64;

// Sets up a 64 by 64 target on which one unit is one pixel and y grows downwards, so positions and
// measured sizes can be compared with pixel coordinates directly.
struct TextGl : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, true);
        Font_Init();
        Font_SetSystemFontFolder("/usr/share/fonts/truetype/dejavu");
        Matrix44 view, projection;
        const float h = kSize / 2.0f;
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        Text_InitState();
        Draw_SetColour(0xFFFFFF);
    }
    void TearDown() override
    {
        Text_FreeDebugFont();
        Font_Reset();
        Font_SetSystemFontFolder(nullptr);
        OffscreenGl::TearDown();
    }
    // Draws "Hi" at (8, 8) on black; the lit pixels inside and outside the
    // measured box.
    void DrawHi(int* inside, int* outside)
    {
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
        Text_Draw(8, 8, "Hi", -1, -1);
        // Measured with the same string and the same two -1 arguments as the draw, so that box and
        // text are laid out alike.
        const int32_t w = Text_GetWidth("Hi", -1, -1, 0), h = Text_GetHeight("Hi", -1, -1);
        // A failure here leaves only this helper. The caller's counts then stay 0, and its check
        // for more than 10 lit pixels fails too.
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        // The text may still be waiting in the vertex builder and has to reach the target before
        // it is read.
        VertexBuilder_Flush();
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        ASSERT_EQ(GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, kSize, kSize, bytes.data(),
                                                kSize * 4),
                  S_OK);
        *inside = *outside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = &bytes[size_t(y * kSize + x) * 4];
                // Channels that add up to less than 48, an average below 16, count as background.
                if (p[0] + p[1] + p[2] < 3 * 16)
                    continue;
                // The box is half open: with a width of 10 it covers x from 8 to 17.
                const bool in = x >= 8 && x < 8 + w && y >= 8 && y < 8 + h;
                ++(in ? *inside : *outside);
            }
    }
};

TEST_F(TextGl, DefaultFontStaysInItsBox)
{
    int inside = 0, outside = 0;
    DrawHi(&inside, &outside);
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

TEST_F(TextGl, FontFileStaysInItsBox)
{
    const int32_t font = Font_AddFile("DejaVuSans", 12, false, false, 32, 127);
    ASSERT_GE(font, 0);
    // The measuring and drawing calls name no font, so the selected one decides both.
    Text_SetFont(font);
    int inside = 0, outside = 0;
    DrawHi(&inside, &outside);
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

}  // namespace
