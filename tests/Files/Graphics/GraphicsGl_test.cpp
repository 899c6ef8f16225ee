// The device on OpenGL: an offscreen SDL window (EGL on Mesa's llvmpipe, no
// X server) of 64 x 64 pixels, frames cleared and presented, pixels read
// back and compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"

namespace {

constexpr int kSize = 64;

struct GlDevice : OffscreenGl {
    void SetUp() override
    {
        Open(kSize, false);
        ASSERT_NE(g_BackBuffer, nullptr);
    }

    // The texture's pixels (w x h from the top left), top row first, as
    // 0xAABBGGRR.
    static std::vector<uint32_t> Read(ID3D11Texture2D* texture, int w = kSize, int h = kSize)
    {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        EXPECT_EQ(GR_D3D_Device->ShimReadPixels(texture, 0, 0, UINT(w), UINT(h), bytes.data(), UINT(w) * 4), S_OK);
        std::vector<uint32_t> out(size_t(w) * h);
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

// Frames drawn straight into the window's buffer against frames drawn into
// the frame texture and copied onto it: one scene that reads the
// destination's alpha and turns on depth and stencil tests shows the same
// pixels. The frame texture has neither depth nor stencil, and neither has
// the window's target: the tests pass everywhere on both.
TEST_F(GlDevice, DirectFramesShowWhatTheCopiedFrameTextureShows)
{
    using RSM = RenderStateManager;
    auto quad = [](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        auto* q = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, g_WhiteTexture, 24, 4));
        q[0] = {0, 1, colour, x0, y0, z};
        q[1] = {0, 0, colour, x0, y1, z};
        q[2] = {1, 1, colour, x1, y0, z};
        q[3] = {1, 0, colour, x1, y1, z};
        VertexBuilder_Flush();
    };
    auto scene = [&](bool direct) {
        GR_Display_WantDirectFrames(direct);
        EXPECT_TRUE(GR_BeginFrame());
        EXPECT_EQ(GR_Display_DirectFrame(), direct);
        Identity();
        GR_D3D_SetViewport(0, 0, kSize, kSize);
        GR_D3D_Clear(0x20406080u, 1.0f, 0, 7);
        // The left half at depth 0.25, alpha 0x80, writing stencil 1.
        RSM::SetRenderState(RS_ALPHABLENDENABLE, 0);
        RSM::SetRenderState(RS_ZENABLE, 1);
        RSM::SetRenderState(RS_ZWRITEENABLE, 1);
        RSM::SetRenderState(RS_ZFUNC, 2);
        RSM::SetRenderState(RS_STENCILENABLE, 1);
        RSM::SetRenderState(RS_STENCILFUNC, 8);
        RSM::SetRenderState(RS_STENCILREF, 1);
        RSM::SetRenderState(RS_STENCILPASS, 3);
        quad(-1.0f, -1.0f, 0.0f, 1.0f, 0.25f, 0x800000FFu);
        // The top half in front of everything where the stencil is still 0.
        RSM::SetRenderState(RS_STENCILFUNC, 3);
        RSM::SetRenderState(RS_STENCILREF, 0);
        RSM::SetRenderState(RS_STENCILPASS, 1);
        quad(-1.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0xC000FF00u);
        // The lower three quarters at depth 0.5: only where nothing nearer is.
        RSM::SetRenderState(RS_STENCILENABLE, 0);
        quad(-0.5f, -1.0f, 1.0f, 0.5f, 0.5f, 0x40FF0000u);
        // All of it again, weighted by the alpha already there.
        RSM::SetRenderState(RS_ZENABLE, 0);
        RSM::SetRenderState(RS_ALPHABLENDENABLE, 1);
        RSM::SetRenderState(RS_SRCBLEND, 7);
        RSM::SetRenderState(RS_DESTBLEND, 8);
        quad(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu);
        RSM::SetRenderState(RS_SRCBLEND, 5);
        RSM::SetRenderState(RS_DESTBLEND, 6);
        RSM::SetRenderState(RS_ZWRITEENABLE, 0);
        EXPECT_TRUE(GR_EndFrame(true));
        return Read(g_BackBuffer);
    };
    const std::vector<uint32_t> copied = scene(false);
    const std::vector<uint32_t> direct = scene(true);
    EXPECT_EQ(direct, copied);
    // Where the destination's alpha was 0x80 the white went half over red;
    // each quad shows somewhere.
    EXPECT_EQ(copied[size_t(kSize) * (kSize - 4) + 4], 0xFF8080FFu);
    std::vector<uint32_t> colours = copied;
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()) - colours.begin(), 3);
    // Back to the frame texture: a frame drawn there after a direct one.
    EXPECT_EQ(scene(false), copied);

    // A direct frame left unpresented (as at a room change): a frame drawn
    // into the frame texture next starts from it, as if it had been drawn
    // there.
    GR_Display_WantDirectFrames(true);
    ASSERT_TRUE(GR_BeginFrame());
    GR_D3D_Clear(0xFF112233u, 1.0f, 0, 7);
    ASSERT_TRUE(GR_EndFrame(false));
    GR_Display_WantDirectFrames(false);
    ASSERT_TRUE(GR_BeginFrame());
    EXPECT_FALSE(GR_Display_DirectFrame());
    ExpectEvery(Read(g_FrameTexture->d3d->texture), 0xFF112233u);
    ASSERT_TRUE(GR_EndFrame(true));
}

// Whole frames of an empty room through the application surface on GL,
// with linear filtering on: the surface reaches the window's buffer pixel
// for pixel, and where the kept aspect leaves bars they show the window's
// colour.
struct GlFrame : GlDevice {
    CRoom room;
    DeviceTexture* noise = nullptr;

    void SetUp() override
    {
        GlDevice::SetUp();
        LayerPools_Init();
        Object_FreeAll();
        CameraManager_Reset();
        Graphics_ResetTransformState();
        Draw_InitSurfaceCamera();
        ApplicationSurface_Reset();
        room.width = room.height = kSize;
        room.clearDisplayBuffer = true;
        Room_SetCurrent(&room, 0);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        GR_Window_SetColour(0x3060C0);
        std::vector<uint32_t> pixels(size_t(kSize) * kSize);
        uint32_t seed = 12345;
        for (uint32_t& p : pixels) {
            seed = seed * 1103515245u + 12345u;
            p = seed ^ (seed >> 13);
        }
        noise = DeviceTexture_CreateFromPixels(pixels.data(), uint32_t(pixels.size() * 4), kSize, kSize, nullptr, 6, 0);
        ASSERT_NE(noise, nullptr);
    }
    void TearDown() override
    {
        GR_Display_SetKeepAspectRatio(false);
        Room_SetCurrent(nullptr, -1);
        room.ClearLayers();
        GR_Surface_FreeAll();
        GR_Surface_ResetState();
        ApplicationSurface_Reset();
        Graphics_ResetTransformState();
        CCameraManager::Reset();
        DeviceTexture_Free(noise);
        GlDevice::TearDown();
    }

    // One frame; the application surface is then filled with noise (drawn
    // unscaled into it under whatever states are current) and its pixels
    // returned.
    std::vector<uint32_t> FrameThenFill()
    {
        EXPECT_TRUE(GR_BeginFrame());
        GR_SetTextureInterpolation(true);
        Draw_Frame();
        const int32_t id = g_ApplicationSurface.id;
        const int w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id);
        EXPECT_TRUE(GR_Surface_SetTarget(0, id, -1));
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        GR_SetViewport(0, 0, w, h);
        const uint32_t white = 0xffffffffu;
        auto* q = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, noise, 24, 4));
        q[0] = {0, 1, white, -1, -1, 0};
        q[1] = {0, 0, white, -1, 1, 0};
        q[2] = {1, 1, white, 1, -1, 0};
        q[3] = {1, 0, white, 1, 1, 0};
        GR_Surface_ResetTarget();
        EXPECT_TRUE(GR_EndFrame(false));
        return Read(GR_Surface_GetDeviceTexture(id)->d3d->texture, w, h);
    }

    // The pixels with alpha 255: the window's buffer keeps no alpha.
    static std::vector<uint32_t> Opaque(std::vector<uint32_t> pixels)
    {
        for (uint32_t& p : pixels)
            p |= 0xFF000000u;
        return pixels;
    }

    // The next frame, in the frame texture and in the window's buffer.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> Frame()
    {
        EXPECT_TRUE(GR_BeginFrame());
        GR_SetTextureInterpolation(true);
        Draw_Frame();
        VertexBuilder_Flush();
        std::vector<uint32_t> frame = Read(g_FrameTexture->d3d->texture);
        EXPECT_TRUE(GR_EndFrame(true));
        return {frame, Read(g_BackBuffer)};
    }
};

TEST_F(GlFrame, TheSurfaceReachesTheWindowPixelForPixelAndBarsShowTheWindowColour)
{
    const std::vector<uint32_t> surface = FrameThenFill();
    ASSERT_EQ(surface.size(), size_t(kSize) * kSize);
    auto [frame, window] = Frame();
    EXPECT_EQ(frame, surface);
    EXPECT_EQ(window, Opaque(surface));
    // The filters the game asked for are back after the copies.
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), 1u);
    EXPECT_EQ(g_DeviceStateBlock.magFilter[0], 1u);
    EXPECT_EQ(g_DeviceStateBlock.minFilter[0], 1u);

    // Half as high, aspect kept: a quarter of the window above and below.
    GR_Display_SetKeepAspectRatio(true);
    ApplicationSurfaceRecord& a = g_ApplicationSurface;
    a.resizePending = true;
    a.pendingWidth = kSize;
    a.pendingHeight = kSize / 2;
    const std::vector<uint32_t> half = FrameThenFill();
    ASSERT_EQ(half.size(), size_t(kSize) * kSize / 2);
    std::tie(frame, window) = Frame();
    std::vector<uint32_t> want(size_t(kSize) * kSize, 0xFF3060C0u);
    std::copy(half.begin(), half.end(), want.begin() + kSize * kSize / 4);
    EXPECT_EQ(frame, want);
    EXPECT_EQ(window, Opaque(want));
}

// Direct frames only for a game whose code names none of the built-ins
// that read the finished frame, in a room that clears the window: with one
// of them named the frame goes to the frame texture again.
TEST_F(GlFrame, NamingAFrameReaderKeepsTheFrameTexture)
{
    Function_Free();
    Graphics_InitFunctions();
    EXPECT_TRUE(Draw_FrameMayDrawDirect());
    room.clearDisplayBuffer = false;
    EXPECT_FALSE(Draw_FrameMayDrawDirect());
    room.clearDisplayBuffer = true;
    // Without the application surface the frame is the window's colour.
    ApplicationSurface_Enable(false);
    GR_Display_WantDirectFrames(Draw_FrameMayDrawDirect());
    GR_Window_SetColour(0x102030);
    auto [frame, window] = Frame();
    EXPECT_TRUE(GR_Display_DirectFrame());
    ExpectEvery(window, 0xFF102030u);
    uint32_t colour = 0x405060;
    for (const char* name : {"screen_save", "screen_save_part", "draw_getpixel", "draw_getpixel_ext"}) {
        Function_Free();
        Graphics_InitFunctions();
        Code_FunctionMarkBound(Code_FunctionFindBuiltin(name));
        EXPECT_FALSE(Draw_FrameMayDrawDirect()) << name;
        GR_Display_WantDirectFrames(Draw_FrameMayDrawDirect());
        GR_Window_SetColour(++colour);
        std::tie(frame, window) = Frame();
        EXPECT_FALSE(GR_Display_DirectFrame()) << name;
        ExpectEvery(frame, 0xFF000000u | colour);
        ExpectEvery(window, 0xFF000000u | colour);
    }
    Function_Free();
}

// A frame read while a direct frame is open (a reader named only while the
// game runs) goes on in the frame texture from the read: what the frame drew
// before it is read and kept, what it draws after it is added, and the
// window shows the whole.
// Steady frames through the application surface and two surfaces drawn
// into together (with the first one's depth) make no sampler names and
// attach nothing: the first frame's objects serve the rest. A clear of the
// pair lands on both and on no other surface.
TEST_F(GlFrame, SteadyFramesMakeNoSamplersAndAttachNothing)
{
    const int32_t a = GR_Surface_Create(16, 16, -1, 6), b = GR_Surface_Create(16, 16, -1, 6);
    const int32_t other = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(other, 0);
    auto frame = [&](uint32_t colour) {
        EXPECT_TRUE(GR_BeginFrame());
        GR_SetTextureInterpolation(true);
        Draw_Frame();
        EXPECT_TRUE(GR_Surface_SetTarget(0, other, -1));
        GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
        GR_Surface_ResetTarget();
        EXPECT_TRUE(GR_Surface_SetTarget(0, a, -1));
        EXPECT_TRUE(GR_Surface_SetTarget(1, b, -1));
        GR_D3D_Clear(colour, 1.0f, 0, 7);
        GR_Surface_ResetTarget();
        GR_Surface_Draw(a, 0, 0);
        GR_Surface_Draw(b, 16, 0);
        VertexBuilder_Flush();
        EXPECT_TRUE(GR_EndFrame(true));
    };
    frame(0xFF00FF00u);
    frame(0xFF00FF00u);
    const ShimD3D11Counters before = g_ShimD3D11Counters;
    for (int i = 0; i < 3; ++i)
        frame(0xFF102030u + uint32_t(i));
    EXPECT_EQ(g_ShimD3D11Counters.samplerMakes, before.samplerMakes);
    EXPECT_EQ(g_ShimD3D11Counters.attachments, before.attachments);
    EXPECT_GT(g_ShimD3D11Counters.draws, before.draws);
    for (int32_t id : {a, b})
        ExpectEvery(Read(GR_Surface_GetDeviceTexture(id)->d3d->texture, 16, 16), 0xFF102032u);
    ExpectEvery(Read(GR_Surface_GetDeviceTexture(other)->d3d->texture, 16, 16), 0xFF0000FFu);
}

TEST_F(GlFrame, AReadInADirectFrameCarriesTheFrameIntoTheFrameTexture)
{
    Function_Free();
    Graphics_InitFunctions();
    ApplicationSurface_Enable(false);
    GR_Display_WantDirectFrames(Draw_FrameMayDrawDirect());
    GR_Window_SetColour(0x102030);
    Frame();
    ASSERT_TRUE(GR_Display_DirectFrame());

    const uint32_t green = 0xFF00FF00u;
    DeviceTexture* fill = DeviceTexture_CreateFromPixels(&green, 4, 1, 1, nullptr, 6, 0);
    ASSERT_NE(fill, nullptr);
    GR_Window_SetColour(0x203040);
    ASSERT_TRUE(GR_BeginFrame());
    Draw_Frame();  // the window's colour over the whole frame
    ASSERT_TRUE(GR_Display_DirectFrame());
    void* read = GR_ReadBackbufferPixels(kSize - 2, 1, 1, 1, nullptr);
    ASSERT_NE(read, nullptr);
    uint32_t pixel;
    std::memcpy(&pixel, read, 4);
    MEM_FREE(read);
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x203040u);
    EXPECT_FALSE(GR_Display_DirectFrame());
    // The left half green after the read.
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    GR_SetViewport(0, 0, kSize, kSize);
    auto* q = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, fill, 24, 4));
    q[0] = {0, 1, 0xffffffffu, -1, -1, 0};
    q[1] = {0, 0, 0xffffffffu, -1, 1, 0};
    q[2] = {1, 1, 0xffffffffu, 0, -1, 0};
    q[3] = {1, 0, 0xffffffffu, 0, 1, 0};
    ASSERT_TRUE(GR_EndFrame(true));
    std::vector<uint32_t> want(size_t(kSize) * kSize, 0xFF203040u);
    for (size_t row = 0; row < size_t(kSize); ++row)
        std::fill_n(want.begin() + ptrdiff_t(row * kSize), kSize / 2, green);
    EXPECT_EQ(Read(g_BackBuffer), want);
    EXPECT_EQ(Opaque(Read(g_FrameTexture->d3d->texture)), want);
    DeviceTexture_Free(fill);
    Function_Free();
}

}  // namespace
