// The device on OpenGL: an offscreen SDL window (EGL on Mesa's llvmpipe, no
// X server) of 64 x 64 pixels, frames cleared and presented, pixels read
// back and compared exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Window.h"

namespace {

constexpr int kSize = 64;

struct GlDevice : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, false);
        ASSERT_NE(g_BackBuffer, nullptr);
    }

    // The texture's pixels, top row first, as 0xAABBGGRR.
    static std::vector<uint32_t> Read(ID3D11Texture2D* texture)
    {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(texture, 0, 0, kSize, kSize, bytes.data(), kSize * 4), S_OK);
        std::vector<uint32_t> out(size_t(kSize) * kSize);
        const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Rgba(&bytes[i * 4], bgra);
        return out;
    }

    static void ExpectEvery(const std::vector<uint32_t>& pixels, uint32_t colour)
    {
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != colour && wrong++ < 4)
                ADD_FAILURE() << "pixel " << i % kSize << "," << i / kSize << " is " << std::hex << pixels[i];
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GlDevice, ClearAndPresentShowTheColourEverywhere)
{
    ASSERT_TRUE(GR_BeginFrame());
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
    ExpectEvery(Read(g_FrameTexture->d3d->texture), 0xFF0000FFu);
    ASSERT_TRUE(GR_EndFrame(true));
    // The present drew the frame texture over the window's buffer.
    ExpectEvery(Read(g_BackBuffer), 0xFF0000FFu);
    uint32_t pixel = 0;
    EXPECT_TRUE(GR_D3D_ReadPixel(5, 7, kSize, kSize, &pixel));
    EXPECT_EQ(pixel, 0xFF0000FFu);
}

TEST_F(GlDevice, TheFrameShowsTheWindowColourRedInTheLowByte)
{
    GR_Window_SetColour(0x3060C0);
    ASSERT_TRUE(GR_BeginFrame());
    Draw_Frame();
    ASSERT_TRUE(GR_EndFrame(true));
    D3D11_TEXTURE2D_DESC desc{};
    g_BackBuffer->GetDesc(&desc);
    std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
    ASSERT_EQ(GR_D3D_Device->ShimReadPixels(g_BackBuffer, 0, 0, kSize, kSize, bytes.data(), kSize * 4), S_OK);
    ASSERT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i + 2], 0xC0) << i / 4;  // red
        ASSERT_EQ(bytes[i + 1], 0x60) << i / 4;  // green
        ASSERT_EQ(bytes[i + 0], 0x30) << i / 4;  // blue
    }
}

TEST_F(GlDevice, TexturesAndTargetsKeepTheTopRowFirst)
{
    // A texture whose top row is red and the rest blue, drawn over the
    // window's buffer and over a frame texture: row 0 stays on top in both.
    std::vector<uint32_t> pixels(size_t(kSize) * kSize, 0xFFFF0000u);
    for (int x = 0; x < kSize; ++x)
        pixels[size_t(x)] = 0xFF0000FFu;
    DeviceTexture* source =
        DeviceTexture_CreateFromPixels(pixels.data(), uint32_t(pixels.size() * 4), kSize, kSize, nullptr, 6, 0);
    ASSERT_NE(source, nullptr);
    const uint32_t white = 0xffffffffu;
    const VertexTextured strip[4] = {
        {0, 1, white, -1, -1, 0}, {0, 0, white, -1, 1, 0}, {1, 1, white, 1, -1, 0}, {1, 0, white, 1, 1, 0}};
    // The strip's corners are in clip space.
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    DeviceTexture* const targets[] = {nullptr, g_FrameTexture};
    for (DeviceTexture* target : targets) {
        GR_SetRenderTarget(0, target, nullptr);
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        GR_D3D_DrawTexturedStrip(*source, strip, 4);
        const std::vector<uint32_t> got = Read(target ? target->d3d->texture : g_BackBuffer);
        EXPECT_EQ(got[0], 0xFF0000FFu) << (target ? "frame texture" : "back buffer");
        EXPECT_EQ(got[kSize - 1], 0xFF0000FFu);
        EXPECT_EQ(got[size_t(kSize) * 1], 0xFFFF0000u);
        EXPECT_EQ(got[size_t(kSize) * (kSize - 1)], 0xFFFF0000u);
    }
    DeviceTexture_Free(source);
}

}  // namespace
