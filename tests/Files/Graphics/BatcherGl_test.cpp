// The built-in shaders and Direct3D's conventions on the OpenGL device: a
// 16 x 16 offscreen window, drawn through the batch and read back; channels
// within 1/255.
#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Platform/MemoryManager.h"

namespace {

// A pixel is 1/8 of clip space wide, so the centre of pixel 8 lies at 8.5 / 8 - 1 = 0.0625, just
// right of and below the middle.
constexpr int kSize = 16;
// Colours are packed alpha, blue, green, red from the top byte down: 0xFF0000FF is opaque red and
// 0xFFFF0000 opaque blue.
constexpr uint32_t kBlack = 0xFF000000u;

// Opens the offscreen window for a test and owns the textures made through Texture() until
// TearDown. A texture made any other way must be freed by its test.
struct GlConventions : OffscreenGl {
    std::vector<DeviceTexture*> textures;

    void SetUp() override
    {
        Open(kSize, true);
        Clear();
    }
    void TearDown() override
    {
        // Reserved vertices may still refer to one of the textures, so the batch is submitted
        // before they are freed.
        VertexBuilder_Flush();
        for (DeviceTexture* t : textures)
            DeviceTexture_Free(t);
        OffscreenGl::TearDown();
    }

    // Depth is cleared to 1, the far end of the 0 to 1 range.
    static void Clear() { GR_D3D_Clear(kBlack, 1.0f, 0, 1); }
    // The value is the raw 32 bits of the state; a float setting such as the fog distances must be
    // passed through std::bit_cast.
    static void State(int32_t state, uint32_t value) { RenderStateManager::SetRenderState(state, value); }

    // A square from (x0, y0) to (x1, y1) in clip space (y up), two
    // triangles turning clockwise on screen (or counter-clockwise).
    static void Quad16(float x0, float y0, float x1, float y1, float z, uint32_t colour, bool clockwise = true)
    {
        // The stride of 16 is three floats and a packed colour. The returned memory is the batch's
        // own, so all six vertices have to be filled in.
        auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
        const VertexPositionColour tl{x0, y1, z, colour}, tr{x1, y1, z, colour}, br{x1, y0, z, colour},
            bl{x0, y0, z, colour};
        // With y up, tl, tr, br turns clockwise. The other list swaps the last two corners of each
        // triangle, which covers the same square with the opposite winding.
        const VertexPositionColour cw[6] = {tl, tr, br, br, bl, tl};
        const VertexPositionColour ccw[6] = {tl, br, tr, br, tl, bl};
        for (int i = 0; i < 6; ++i)
            v[i] = clockwise ? cw[i] : ccw[i];
    }

    // A texture of one colour, as a batch texture.
    DeviceTexture& Texture(uint32_t colour, int size = 2)
    {
        std::vector<uint32_t> pixels(size_t(size) * size, colour);
        // The data size is in bytes: a 2 x 2 texture has 4 pixels, hence 16.
        DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), uint32_t(pixels.size() * 4), size, size,
                                                          nullptr, 6, 0);
        textures.push_back(t);
        return *t;
    }
};

TEST_F(GlConventions, ColourAndTexturedLayouts)
{
    // The triangle covers the half above the diagonal from top right to bottom left, so pixel (1,
    // 1) is inside and (14, 14) outside.
    auto* t = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3));
    t[0] = {-1, 1, 0, 0xFF0000FFu};
    t[1] = {1, 1, 0, 0xFF0000FFu};
    t[2] = {-1, -1, 0, 0xFF0000FFu};
    ExpectNear(Pixel(1, 1), 0xFF0000FFu, "inside the red triangle");
    ExpectNear(Pixel(14, 14), kBlack, "outside it");

    // Texture times vertex colour.
    DeviceTexture& texture = Texture(0xFF3366CCu);
    // The stride of 24 is u, v, the colour, then x, y, z. Unlike the untextured layout, the
    // position comes last.
    auto* q = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, &texture, 24, 4));
    const uint32_t half = 0xFFFF80FFu;  // green halved
    q[0] = {0, 1, half, -1, -1, 0};
    q[1] = {0, 0, half, -1, 1, 0};
    q[2] = {1, 1, half, 1, -1, 0};
    q[3] = {1, 0, half, 1, 1, 0};
    // Green is 0x66 x 0x80 / 0xFF = 102 x 128 / 255, about 51 or 0x33; the other channels are
    // multiplied by one.
    ExpectNear(Pixel(8, 8), 0xFF3333CCu, "texture x colour");
}

TEST_F(GlConventions, AlphaTestAndFog)
{
    // Without blending the kept pixel holds the source alpha and colour unmixed, so 0x81FFFFFF can
    // be compared directly.
    State(RS_ALPHABLENDENABLE, 0);
    State(RS_ALPHATESTENABLE, 1);
    // The comparison is strictly greater: alpha equal to the reference is dropped.
    State(RS_ALPHAREF, 128);
    Quad16(-1, -1, 0, 1, 0.5f, 0x80FFFFFFu);  // alpha 128: discarded
    Quad16(0, -1, 1, 1, 0.5f, 0x81FFFFFFu);   // 129: kept
    ExpectNear(Pixel(3, 8), kBlack, "alpha at the reference");
    ExpectNear(Pixel(12, 8), 0x81FFFFFFu, "alpha above it");
    State(RS_ALPHATESTENABLE, 0);

    // Fog from 0 to 1 in view z: at z 0.25 a quarter of the way to blue.
    State(RS_FOGENABLE, 1);
    // In this byte order 0xFF0000 is blue.
    State(RS_FOGCOLOR, 0xFF0000);
    State(RS_FOGSTART, std::bit_cast<uint32_t>(0.0f));
    State(RS_FOGEND, std::bit_cast<uint32_t>(1.0f));
    Quad16(-1, -1, 1, 1, 0.25f, 0xFF0000FFu);
    // The fog factor is (1 - 0.25) / (1 - 0) = 0.75, which leaves red at 191 (0xBF) and brings
    // blue to 64 (0x40).
    ExpectNear(Pixel(8, 8), 0xFF4000BFu, "fogged red");
    State(RS_FOGENABLE, 0);
}

TEST_F(GlConventions, DirectionalAndPointLights)
{
    State(RS_ALPHABLENDENABLE, 0);
    GR_SetLighting(true);
    // White leaves the product with the vertex colour unchanged, so the pixel shows the lighting
    // result itself.
    DeviceTexture& white = Texture(0xFFFFFFFFu);
    auto lit = [&](uint32_t colour) {
        // The stride of 36 is position and normal (six floats), the colour, and u, v. The corners
        // are in strip order: bottom left, top left, bottom right, top right.
        auto* v = static_cast<VertexLit*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, &white, 36, 4));
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 0.5f, 0, 0, -1, colour, 0, 0};
    };
    // Facing the viewer (normal -z), lit along +z.
    Light_DefineDirection(0, 0, 0, 1, 0x0000FF);
    Light_Enable(0, true);
    lit(0xFFFFFFFFu);
    ExpectNear(Pixel(8, 8), 0xFF0000FFu, "directional red light");
    // Each light is judged alone: this one goes off before the ambient check, and ambient returns
    // to zero before the point light.
    Light_Enable(0, false);
    Light_SetAmbient(0x202020);
    lit(0xFFFFFFFFu);
    ExpectNear(Pixel(8, 8), 0xFF202020u, "ambient only");
    Light_SetAmbient(0);

    // A point light far in front: full inside its range, nothing outside.
    Light_DefinePoint(1, 0, 0, -100, 200, 0x00FF00);
    Light_Enable(1, true);
    lit(0xFFFFFFFFu);
    ExpectNear(Pixel(8, 8), 0xFF00FF00u, "inside the range");
    // Just the range changes. The quad at z 0.5 is 100.5 from the light at z -100: within 200,
    // beyond 50.
    Light_DefinePoint(1, 0, 0, -100, 50, 0x00FF00);
    lit(0xFFFFFFFFu);
    ExpectNear(Pixel(8, 8), kBlack, "outside the range");

    // Without lighting the same vertices show their own colour.
    GR_SetLighting(false);
    // Light 1 is still enabled and out of range, so this would come out black if lighting were
    // still applied.
    lit(0xFF123456u);
    ExpectNear(Pixel(8, 8), 0xFF123456u, "unlit");
}

TEST_F(GlConventions, TopLeftOriginAndDepthZeroNear)
{
    // A null target selects the back buffer. OpenGL puts a window's origin at the bottom left, so
    // the frame texture and the window must both be shown to follow the top-left convention.
    DeviceTexture* const targets[] = {g_FrameTexture, nullptr};
    for (DeviceTexture* target : targets) {
        GR_SetRenderTarget(0, target, nullptr);
        ID3D11Texture2D* texture = target ? target->d3d->texture : g_BackBuffer;
        const char* what = target ? "frame texture" : "back buffer";
        Clear();
        // Fills the top left quarter, pixels 0 to 7 both ways. A vertical flip would light (2, 13)
        // instead of (2, 2).
        Quad16(-1, 0, 0, 1, 0.5f, 0xFF00FF00u);
        ExpectNear(Pixel(2, 2, texture), 0xFF00FF00u, what);
        ExpectNear(Pixel(13, 2, texture), kBlack, what);
        ExpectNear(Pixel(2, 13, texture), kBlack, what);

        // Clip depth runs 0 (near) to 1 (far): outside it nothing is drawn.
        Clear();
        // OpenGL's default clip range starts at -1, so without a conversion this quad, just in
        // front of 0, would be visible.
        Quad16(-1, -1, 0, 1, -0.01f, 0xFFFFFFFFu);
        Quad16(0, -1, 1, 1, 0.01f, 0xFFFFFFFFu);
        ExpectNear(Pixel(3, 8, texture), kBlack, what);
        ExpectNear(Pixel(12, 8, texture), 0xFFFFFFFFu, what);
        Clear();
        Quad16(-1, -1, 1, 1, 1.01f, 0xFFFFFFFFu);
        ExpectNear(Pixel(8, 8, texture), kBlack, what);
    }
    GR_SetRenderTarget(0, g_FrameTexture, nullptr);
}

TEST_F(GlConventions, CullModesDropClockwiseOrCounterClockwise)
{
    DeviceTexture* const targets[] = {g_FrameTexture, nullptr};
    for (DeviceTexture* target : targets) {
        GR_SetRenderTarget(0, target, nullptr);
        ID3D11Texture2D* texture = target ? target->d3d->texture : g_BackBuffer;
        // Mode 0 keeps both windings, 1 drops clockwise and 2 drops counter-clockwise. Both
        // targets are tried because a vertical flip in one of them would reverse the winding
        // there.
        for (uint32_t mode : {0u, 1u, 2u}) {
            Clear();
            State(RS_CULLMODE, mode);
            // The left half turns clockwise and the right half counter-clockwise, so one draw of
            // each shows which winding survives.
            Quad16(-1, -1, 0, 1, 0.5f, 0xFFFFFFFFu, true);
            Quad16(0, -1, 1, 1, 0.5f, 0xFFFFFFFFu, false);
            const bool clockwise = mode != 1, counter = mode != 2;
            ExpectNear(Pixel(3, 8, texture), clockwise ? 0xFFFFFFFFu : kBlack, target ? "fbo cw" : "window cw");
            ExpectNear(Pixel(12, 8, texture), counter ? 0xFFFFFFFFu : kBlack, target ? "fbo ccw" : "window ccw");
        }
        State(RS_CULLMODE, 0);
    }
    GR_SetRenderTarget(0, g_FrameTexture, nullptr);
}

TEST_F(GlConventions, TheSplashProjectionKeepsImagesUpright)
{
    // A PNG whose row 0 is red and the rest blue, made into a device
    // texture by its first bytes, as the splash's is.
    std::vector<uint32_t> pixels(16, 0xFFFF0000u);
    // Pixels 0 to 3 are row 0, the top row of the image.
    for (int x = 0; x < 4; ++x)
        pixels[size_t(x)] = 0xFF0000FFu;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 4;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no memory given, libpng just reports the size needed; the second call encodes into a
    // buffer of that size.
    png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> encoded(size);
    ASSERT_TRUE(png_image_write_to_memory(&png, encoded.data(), &size, 0, pixels.data(), 0, nullptr));
    // The texture takes the bytes: they come from the memory manager.
    void* owned = MEM_ALLOC(size);
    std::memcpy(owned, encoded.data(), size);
    DeviceTexture* texture = DeviceTexture_CreateFromImage(owned, uint32_t(size), nullptr, false);
    ASSERT_NE(texture, nullptr);
    DeviceTexture& image = *texture;

    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, {0, 0, -16000}, {0, 0, 0}, {0, 1, 0});
    // The negative height turns y downwards, so the vertices at y -8 with v 0 land at the top. The
    // quad at z 0 is 16000 from the eye, about halfway between the near and far planes.
    Matrix_BuildOrtho(&projection, kSize, -kSize, 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLEFAN, &image, 24, 4));
    const float h = kSize / 2.0f;
    v[0] = {0, 0, 0xFFFFFFFFu, -h, -h, 0};
    v[1] = {1, 0, 0xFFFFFFFFu, h, -h, 0};
    v[2] = {1, 1, 0xFFFFFFFFu, h, h, 0};
    v[3] = {0, 1, 0xFFFFFFFFu, -h, h, 0};
    // Four image rows stretch over 16 pixel rows, so row 0 fills pixel rows 0 to 3, and pixel row
    // 14 falls in image row 3.
    ExpectNear(Pixel(8, 1), 0xFF0000FFu, "the image's top row on top");
    ExpectNear(Pixel(8, 14), 0xFFFF0000u, "the rest below");
    // This texture is not in the fixture's list, so the test unbinds and frees it itself.
    GR_BindTexture(0, nullptr);
    DeviceTexture_Free(texture);
}

TEST_F(GlConventions, AnAppliedCameraKeepsTheRoomTopLeftAtTheTargetTopLeft)
{
    CameraManager_Reset();
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewWidth = camera->viewHeight = kSize;
    // Centring a 16 x 16 view on (8, 8) shows the room from (0, 0) to (16, 16), one room unit to a
    // pixel.
    camera->LookAt2D(kSize / 2.0f, kSize / 2.0f);
    camera->UpdateMatrices();
    // Room (0, 0)-(4, 4), y down as rooms are.
    auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
    const uint32_t red = 0xFF0000FFu;
    const VertexPositionColour tl{0, 0, 0, red}, tr{4, 0, 0, red}, br{4, 4, 0, red}, bl{0, 4, 0, red};
    const VertexPositionColour quad[6] = {tl, tr, br, br, bl, tl};
    for (int i = 0; i < 6; ++i)
        v[i] = quad[i];
    State(RS_CULLMODE, 0);
    // The quad covers pixels 0 to 3 both ways. A vertical flip would move it to the bottom left
    // and a horizontal one to the top right, which the next two checks rule out.
    ExpectNear(Pixel(1, 1), red, "top left");
    ExpectNear(Pixel(1, kSize - 2), kBlack, "bottom left");
    ExpectNear(Pixel(kSize - 2, 1), kBlack, "top right");
    // The camera and its matrices are dropped again, since the tests that give clip-space
    // positions rely on identity matrices.
    CCameraManager::Reset();
    Identity();
}

}  // namespace
