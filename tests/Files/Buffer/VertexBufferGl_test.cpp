// Vertex buffers on the OpenGL device: what a script submits, copied into
// the batch or drawn from its frozen device buffer, reaches the pixels.
#include "Files/Graphics/GlFixture.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Graphics/Graphics_VertexSubmit.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

struct VertexBufferGl : OffscreenGl {
    void TearDown() override
    {
        VertexBuilder_Flush();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        OffscreenGl::TearDown();
    }
    // One triangle of the colour (0xBBGGRR, opaque) in clip space (y up).
    static int32_t Triangle(int32_t format, const float (&xy)[6], uint32_t colour)
    {
        const int32_t b = VertexBuffer_Create(256);
        VertexBuffer_BeginFast(b, format);
        for (int i = 0; i < 3; ++i) {
            VertexBuffer_WriteFloat3Fast(b, xy[2 * i], xy[2 * i + 1], 0.0f);
            VertexBuffer_WriteColourFast(b, colour, 1.0);
        }
        VertexBuffer_EndFast(b);
        return b;
    }
};

TEST_F(VertexBufferGl, SubmittedAndFrozenTrianglesDraw)
{
    Open(16, true);
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    VertexFormat* f = VertexFormat_New();
    f->AddElement(3, 1, 1);
    f->AddElement(5, 2, 2);
    const int32_t format = VertexFormat_Insert(f);

    // Upper left half red through the batch, lower right half green from
    // the frozen buffer.
    const int32_t red = Triangle(format, {-1, 1, 1, 1, -1, -1}, 0x0000FF);
    const int32_t green = Triangle(format, {1, 1, 1, -1, -1, -1}, 0x00FF00);
    ASSERT_EQ(VertexBuffer_Freeze(VertexBuffer_Get(green)), 0);
    VertexBuffer_Submit(red, 4, -1, 0, -1);
    VertexBuffer_Submit(green, 4, -1, 0, -1);
    ExpectNear(Pixel(1, 1), 0xFF0000FFu, "inside the submitted triangle");
    ExpectNear(Pixel(14, 14), 0xFF00FF00u, "inside the frozen triangle");
}

// A large buffer drawn from its device copy: the pixels show its contents,
// and after the buffer is written again, the new ones.
TEST_F(VertexBufferGl, LargeBuffersDrawTheirCurrentContents)
{
    Open(16, true);
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    VertexFormat* f = VertexFormat_New();
    f->AddElement(3, 1, 1);
    f->AddElement(5, 2, 2);
    const int32_t format = VertexFormat_Insert(f);
    const int32_t b = VertexBuffer_Create(256);
    auto fill = [&](uint32_t colour) {
        // 2,000 copies of a full-view triangle pair's first triangle: 96,000 bytes.
        VertexBuffer_BeginFast(b, format);
        const float xy[6] = {-1, 1, 3, 1, -1, -3};
        for (int t = 0; t < 2000; ++t)
            for (int i = 0; i < 3; ++i) {
                VertexBuffer_WriteFloat3Fast(b, xy[2 * i], xy[2 * i + 1], 0.0f);
                VertexBuffer_WriteColourFast(b, colour, 1.0f);
            }
        VertexBuffer_EndFast(b);
    };
    fill(0x0000FF);
    VertexBuffer_Submit(b, 4, -1, 0, -1);
    VertexBuilder_Flush();
    ASSERT_NE(VertexBuffer_Get(b)->shadow, nullptr);
    ExpectNear(Pixel(8, 8), 0xFF0000FFu, "red from the device copy");
    VertexBuffer_Submit(b, 4, -1, 0, -1);
    ExpectNear(Pixel(8, 8), 0xFF0000FFu, "red again");
    fill(0x00FF00);
    VertexBuffer_Submit(b, 4, -1, 0, -1);
    ExpectNear(Pixel(8, 8), 0xFF00FF00u, "green after the change");
}

}  // namespace

namespace {

// A device reset takes every device buffer with it: a frozen buffer drawn
// after it is made again from the bytes it kept, and still shows its colour.
TEST_F(VertexBufferGl, AFrozenBufferDrawsAgainAfterADeviceReset)
{
    Open(16, true);
    VertexFormat* f = VertexFormat_New();
    f->AddElement(3, 1, 1);
    f->AddElement(5, 2, 2);
    const int32_t format = VertexFormat_Insert(f);
    const int32_t green = Triangle(format, {1, 1, 1, -1, -1, -1}, 0x00FF00);
    ASSERT_EQ(VertexBuffer_Freeze(VertexBuffer_Get(green)), 0);
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    VertexBuffer_Submit(green, 4, -1, 0, -1);
    ExpectNear(Pixel(14, 14), 0xFF00FF00u, "before the reset");

    // The reset as a present meets it, and the next frame.
    const uint32_t generation = GR_D3D_DeviceGeneration;
    GR_EndFrame(false);
    HandleDeviceLost(DXGI_ERROR_DEVICE_RESET);
    ASSERT_TRUE(GR_BeginFrame());
    Identity();
    ASSERT_NE(GR_D3D_Device, nullptr);
    ASSERT_NE(GR_D3D_DeviceGeneration, generation);
    EXPECT_FALSE(VertexBuffer_Get(green)->device->Live()) << "the reset took the device buffer";
    GR_D3D_Clear(kBlack, 1.0f, 0, 1);
    VertexBuffer_Submit(green, 4, -1, 0, -1);
    EXPECT_TRUE(VertexBuffer_Get(green)->device->Live());
    ExpectNear(Pixel(14, 14), 0xFF00FF00u, "after the reset");
    ExpectNear(Pixel(1, 1), kBlack, "outside the triangle");
}

}  // namespace
