// Device textures on OpenGL (offscreen SDL window, Mesa's llvmpipe): reads
// past the edges, depth written and read back, multisampled targets,
// block-compressed uploads, render targets drawn as textures keeping their
// top row on top, and reads that wait for the draws before them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int kSize = 16;

struct GlReadback : OffscreenGl {
    void SetUp() override { Open(kSize, true); }

    // A clip-space rectangle (y up) of one colour into the current target.
    static void Fill(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
        v[0] = {x0, y0, 0.5f, colour};
        v[1] = {x0, y1, 0.5f, colour};
        v[2] = {x1, y0, 0.5f, colour};
        v[3] = {x1, y1, 0.5f, colour};
        VertexBuilder_Flush();
    }
    static uint32_t At(const void* block, int width, int x, int y)
    {
        uint32_t p;
        std::memcpy(&p, static_cast<const uint8_t*>(block) + (size_t(y) * width + x) * 4, 4);
        return p;
    }
};

TEST_F(GlReadback, ReadsPastTheEdgesKeepTheRequestedSizeWithZeros)
{
    std::vector<uint32_t> pixels(16);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = 0xFF000000u | (i + 1);
    DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), 64, 4, 4, nullptr, 6, 0);
    // Three rows of three from (-1, -1): the first row and column are outside.
    void* block = DeviceTexture_ReadRect(t, -1, -1, 3, 3);
    ASSERT_NE(block, nullptr);
    const uint32_t want[9] = {0, 0, 0, 0, pixels[0], pixels[1], 0, pixels[4], pixels[5]};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(At(block, 3, i % 3, i / 3), want[i]) << i;
    MEM_FREE(block);
    // Past the right and bottom edges.
    block = DeviceTexture_ReadRect(t, 3, 2, 2, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(At(block, 2, 0, 0), pixels[11]);
    EXPECT_EQ(At(block, 2, 0, 1), pixels[15]);
    EXPECT_EQ(At(block, 2, 1, 0), 0u);
    EXPECT_EQ(At(block, 2, 0, 2), 0u);
    MEM_FREE(block);
    // Wholly outside: nothing.
    EXPECT_EQ(DeviceTexture_ReadRect(t, 4, 0, 2, 2), nullptr);
    EXPECT_EQ(DeviceTexture_ReadRect(t, -2, 1, 2, 2), nullptr);
    EXPECT_EQ(DeviceTexture_ReadRect(t, 0, -5, 2, 5), nullptr);

    // A write past the edges lands its inside part only.
    const uint32_t patch[4] = {0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 0xFF0000DDu};
    GR_D3D_WriteSurface(patch, t, -1, 3, 2, 2);
    block = DeviceTexture_ReadRect(t, 0, 0, 4, 4);
    EXPECT_EQ(At(block, 4, 0, 3), 0xFF0000BBu);
    EXPECT_EQ(At(block, 4, 1, 3), pixels[13]);
    EXPECT_EQ(At(block, 4, 0, 2), pixels[8]);
    MEM_FREE(block);
    DeviceTexture_Free(t);
}

TEST_F(GlReadback, DepthIsClampedToZeroAndOneAndKeepsItsStencil)
{
    if (GR_D3D_Device->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_1)
        GTEST_SKIP() << "depth writes need feature level 10.1 (GL 4.x)";
    DeviceTexture* depth = DeviceTexture_Create(4, 2, 0, DEVICE_CREATE_DEPTH, 8);
    const float values[8] = {-0.5f, 1.5f, 0.25f, 0.5f, 0.0f, 1.0f, 0.75f, 0.125f};
    ASSERT_TRUE(GR_D3D_WriteDepthSurface(values, depth));
    float* read = GR_D3D_ReadDepthSurface(depth);
    ASSERT_NE(read, nullptr);
    const float want[8] = {0.0f, 1.0f, 0.25f, 0.5f, 0.0f, 1.0f, 0.75f, 0.125f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(read[i], want[i], 1.0f / 16777215.0f) << i;
    MEM_FREE(read);
    DeviceTexture_Free(depth);

    // With multisampling the depth texture is multisampled: no read.
    GR_Display_SetMultisampleLevel(4);
    DeviceTexture* ms = DeviceTexture_Create(4, 4, 0, DEVICE_CREATE_DEPTH, 8);
    ASSERT_TRUE(DeviceTexture_EnsureCreated(ms));
    EXPECT_EQ(ms->sampleCount, 4);
    EXPECT_EQ(GR_D3D_ReadDepthSurface(ms), nullptr);
    EXPECT_FALSE(GR_D3D_WriteDepthSurface(values, ms));
    DeviceTexture_Free(ms);
}

TEST_F(GlReadback, ATargetDrawnAsATextureKeepsItsTopOnTop)
{
    for (int32_t samples : {0, 4}) {
        GR_Display_SetMultisampleLevel(samples);
        DeviceTexture* target = DeviceTexture_Create(kSize, kSize, 0, DEVICE_CREATE_TARGET, 6);
        ASSERT_TRUE(GR_PushRenderTarget());
        ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
        Fill(-1, 0, 1, 1, 0xFF0000FFu);  // the upper half red
        GR_PopRenderTarget();
        EXPECT_EQ(target->sampleCount, samples ? samples : 1);
        // Read back, the target's row 0 is its top (resolved first).
        void* rows = DeviceTexture_ReadRect(target, 0, 0, kSize, kSize);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(At(rows, kSize, 3, 0), 0xFF0000FFu) << samples;
        EXPECT_EQ(At(rows, kSize, 3, kSize - 1), 0xFF000000u) << samples;
        MEM_FREE(rows);

        // Drawn over the frame texture with v = 0 at the top.
        GR_SetRenderTarget(0, g_FrameTexture, nullptr);
        GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 1);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, target, 24, 4));
        v[0] = {0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = {1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = {1, 0, 0xFFFFFFFFu, 1, 1, 0};
        VertexBuilder_Flush();
        void* frame = GR_ReadBackbufferPixels(0, 0, kSize, kSize, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(At(frame, kSize, 8, 1), 0xFF0000FFu) << samples;
        EXPECT_EQ(At(frame, kSize, 8, kSize - 2), 0xFF000000u) << samples;
        MEM_FREE(frame);
        GR_BindTexture(0, nullptr);
        DeviceTexture_Free(target);
    }
}

// A read right after the draws into a target sees them all, also when the
// target was drawn from just before: the driver's read alone may not wait
// for the rasteriser's threads.
TEST_F(GlReadback, AReadRightAfterTheDrawsSeesThemAll)
{
    const uint32_t white = 0xFFFFFFFFu;
    const VertexTextured strip[4] = {
        {0, 1, white, -1, -1, 0}, {0, 0, white, -1, 1, 0}, {1, 1, white, 1, -1, 0}, {1, 0, white, 1, 1, 0}};
    for (uint32_t round = 0; round < 8; ++round) {
        DeviceTexture* target = DeviceTexture_Create(kSize, kSize, 0, DEVICE_CREATE_TARGET, 6);
        ASSERT_NE(target, nullptr);
        const uint32_t colour = 0xFF000000u | (0x10203u * (round + 1));
        for (int pass = 0; pass < 2; ++pass) {
            // Drawn into, then drawn from onto the frame texture.
            ASSERT_TRUE(GR_PushRenderTarget());
            ASSERT_TRUE(GR_SetRenderTarget(0, target, nullptr));
            GR_D3D_SetViewport(0, 0, kSize, kSize);
            Fill(-1, -1, 1, 1, pass == 0 ? 0xFF000000u : colour);
            GR_PopRenderTarget();
            if (pass == 0)
                GR_D3D_DrawTexturedStrip(*target, strip, 4);
        }
        if (round % 2 == 0) {
            EXPECT_EQ(Pixel(kSize - 1, kSize - 1, target->d3d->texture), colour) << round;
        } else {
            void* rows = DeviceTexture_ReadRect(target, 0, 0, kSize, kSize);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(At(rows, kSize, kSize - 1, kSize - 1), colour) << round;
            MEM_FREE(rows);
        }
        GR_BindTexture(0, nullptr);
        DeviceTexture_Free(target);
    }
}

TEST_F(GlReadback, BlockCompressedPixelsDrawTheirColours)
{
    // One BC1 block of pure red (565 0xF800 both ends, every index 0) and
    // one BC3 block of pure blue with alpha 255.
    const uint8_t bc1[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const uint8_t bc3[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    struct Case {
        int32_t format;
        const uint8_t* block;
        uint32_t size, want;
    };
    for (const Case& c : {Case{1, bc1, 8, 0xFF0000FFu}, Case{5, bc3, 16, 0xFFFF0000u}}) {
        DeviceTexture* t = DeviceTexture_CreateFromPixels(c.block, c.size, 4, 4, nullptr, c.format, DEVICE_CREATE_VERBATIM);
        GR_SetRenderTarget(0, g_FrameTexture, nullptr);
        GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, 1);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, t, 24, 4));
        v[0] = {0, 1, 0xFFFFFFFFu, -1, -1, 0};
        v[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
        v[2] = {1, 1, 0xFFFFFFFFu, 1, -1, 0};
        v[3] = {1, 0, 0xFFFFFFFFu, 1, 1, 0};
        VertexBuilder_Flush();
        void* frame = GR_ReadBackbufferPixels(4, 4, 1, 1, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(At(frame, 1, 0, 0), c.want) << c.format;
        MEM_FREE(frame);
        GR_BindTexture(0, nullptr);
        DeviceTexture_Free(t);
    }
}

TEST_F(GlReadback, ACopiedPartLandsUnscaledAtItsPlace)
{
    GR_Surface_SetDepthEnabled(false);
    const int32_t source = GR_Surface_Create(8, 8, -1, 6);
    const int32_t destination = GR_Surface_Create(8, 8, -1, 6);
    // The source: its top half red, the bottom half blue.
    ASSERT_TRUE(GR_Surface_SetTarget(0, source, -1));
    GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, 1);
    Matrix44 identity;  // the target's own view is in room units: Fill is in clip space
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    Fill(-1, 0, 1, 1, 0xFF0000FFu);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ASSERT_TRUE(GR_Surface_SetTarget(0, destination, -1));
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    RenderStateManager::SaveStates();
    RenderStateManager::SetRenderState(12, 0);
    RenderStateManager::SetRenderState(1, 0);
    // Rows 2..5 of the source's columns 0..3 (red over blue) to (4, 0).
    GR_SurfaceCopyPart(GR_Surface_GetDeviceTexture(destination), 4, 0, GR_Surface_GetDeviceTexture(source), 0, 2, 4, 4);
    RenderStateManager::RestoreStates();
    ASSERT_TRUE(GR_Surface_ResetTarget());
    void* rows = DeviceTexture_ReadRect(GR_Surface_GetDeviceTexture(destination), 0, 0, 8, 8);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(At(rows, 8, 5, 0), 0xFF0000FFu);
    EXPECT_EQ(At(rows, 8, 5, 1), 0xFF0000FFu);
    EXPECT_EQ(At(rows, 8, 5, 2), 0xFFFF0000u);
    EXPECT_EQ(At(rows, 8, 5, 3), 0xFFFF0000u);
    EXPECT_EQ(At(rows, 8, 5, 4), 0xFF000000u);  // below the part
    EXPECT_EQ(At(rows, 8, 3, 1), 0xFF000000u);  // left of it
    MEM_FREE(rows);
    GR_Surface_ResetState();
}

TEST_F(GlReadback, TheDeviceReportsFormatSupportFromGl)
{
    EXPECT_TRUE(GR_D3D_IsFormatSupported(6));
    EXPECT_TRUE(GR_D3D_IsFormatSupported(14));
    EXPECT_FALSE(GR_D3D_IsFormatSupported(7));
    EXPECT_FALSE(GR_D3D_IsFormatSupported(8));  // depth is no colour target
    EXPECT_FALSE(GR_D3D_IsFormatSupported(1));  // nor are block formats
    EXPECT_FALSE(GR_D3D_IsFormatSupported(99));
}

}  // namespace
