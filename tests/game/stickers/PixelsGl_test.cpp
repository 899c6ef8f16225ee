// Decals on the OpenGL device, a 64 x 64 surface read back: the colour word's
// byte order reaches the shader as red, and a mirrored decal (its winding
// reversed) is drawn, not culled. Identity matrices: a 64 x 64 sprite with
// its origin at its centre, scaled by 1/32 at (0, 0), covers the view.
#include "game/GameFixture.h"

#include "stickers/Stickers.h"
#include "stickers/Stickers_Internal.h"

#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"

#include <utility>
#include <vector>

namespace {

using namespace qfl;

// The empty TestBody makes the offscreen surface fixture a concrete type, so a test built on
// another fixture can hold it as a member and drive its Open and TearDown by hand.
struct GlHost : OffscreenGl {
    void TestBody() override {}
};

// Holds a region constructed over a hand-made layer struct, so the first two tests reach the
// region's scripts without a full decal layer; the last test builds a real one.
class StickersGl : public gametest::GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The device comes up before the page textures, which are created on it.
        gl.Open(kSize, true);
        Texture_FreeAll();
        Sprite_FreeTable();
        // The page: left half red, right half green (bytes R, G, B, A).
        std::vector<uint32_t> pixels(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                pixels[size_t(y * kSize + x)] = x < kSize / 2 ? 0xFF0000FFu : 0xFF00FF00u;
        const int32_t split = Texture_CreateFromPixels(kSize, kSize, pixels.data(), kSize * kSize * 4, 6, 0);
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        const int32_t white = Texture_CreateFromPixels(kSize, kSize, pixels.data(), kSize * kSize * 4, 6, 0);
        ASSERT_GE(white, 0);
        // Source rectangle, placement inside the sprite, untrimmed size, then texture page: each
        // entry is a whole page with nothing trimmed.
        entries[0] = {0, 0, kSize, kSize, 0, 0, kSize, kSize, kSize, kSize, int16_t(split)};
        entries[1] = {0, 0, kSize, kSize, 0, 0, kSize, kSize, kSize, kSize, int16_t(white)};
        for (int i = 0; i < 2; ++i) {
            frames[i] = &entries[i];
            Texture_RegisterEntry(&entries[i]);
            const int32_t id = Sprite_AddEmpty(i ? "sprWhite" : "sprSplit");
            CSprite* s = Sprite_Get(id);
            s->width = s->height = kSize;
            s->xOrigin = s->yOrigin = kSize / 2;
            s->frameCount = s->frameEntryCount = 1;
            // The sprite points into this fixture's own arrays, so TearDown has to detach it
            // before the sprite table is freed.
            s->frameEntries = &frames[i];
            sprites[i] = RValue::Ref(0x1000001, id);
        }
        Value_MakeStruct(&layer);
        // Rooted because only this C++ member refers to the struct between calls.
        GC_AddToRootContainer(layer.obj);
        SetMember(layer.obj, var___regionWidth, RValue::Real(1024));
        SetMember(layer.obj, var___regionHeight, RValue::Real(1024));
        SetMember(layer.obj, var___frozen, RValue::Bool(false));
        SetMember(layer.obj, var___size, RValue::Real(8));
        SetMember(layer.obj, var___debug, RValue::Bool(false));
        SetMember(layer.obj, var___hasImageData, RValue::Bool(false));
        SetMember(layer.obj, var___regions, stickers::NewArray());
        // With a region size of 1024 this corner makes the region span -512 to 512, which holds
        // the -1 to 1 square the decals cover.
        const RValue x = RValue::Real(-512), y = RValue::Real(-512);
        region = New(MethodValue(__StickersRegionClass, nullptr, true), nullptr, nullptr, {&x, &y, &layer});
        GC_AddToRootContainer(region.obj);
        // The library's cache outlives a test, and sprite ids start over once the table is freed,
        // so an entry left by an earlier test could answer for the wrong sprite.
        Run(StickersClearCache, {});
    }
    void TearDown() override
    {
        // The sprite id is the low 32 bits of the reference made in SetUp.
        for (int i = 0; i < 2; ++i)
            if (CSprite* s = Sprite_Get(int32_t(uint32_t(sprites[i].v64)))) {
                s->frameEntries = nullptr;
                s->frameEntryCount = 0;
            }
        gl.TearDown();
        Sprite_FreeTable();
        Texture_FreeAll();
    }
    // A full-form decal covering the view, then the region drawn.
    void Decal(int sprite, double xscale, double colour)
    {
        // Sprite, image, position, the two scales, angle and colour come first. An xscale of -1
        // gives -1/32, which puts the sprite's left edge at +1 and its right edge at -1.
        RValue args[10] = {sprites[sprite], R(0), R(0),      R(0), R(xscale / 32),
                           R(1.0 / 32),     R(0), R(colour), R(1), R(0)};
        RValue* pointers[10];
        for (int i = 0; i < 10; ++i)
            pointers[i] = &args[i];
        RValue result = RValue::Undefined();
        region::__AddFull(reinterpret_cast<CInstance*>(region.obj), nullptr, result, 10, pointers);
        region::__Draw(reinterpret_cast<CInstance*>(region.obj), nullptr, result, 0, nullptr);
        // Pending vertices must be submitted before a pixel is read back.
        VertexBuilder_Flush();
    }
    static constexpr int kSize = 64;
    GlHost gl;
    TexturePageEntry entries[2];
    TexturePageEntry* frames[2];
    RValue sprites[2], layer, region;
};

TEST_F(StickersGl, ColourWordReachesTheShaderAsRed)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    // 255 is 0x0000FF, red in the low byte. On a white sprite the pixel is the decal's colour
    // alone; swapped bytes would read back as 0xFFFF0000.
    Decal(1, 1, 255);
    OffscreenGl::ExpectNear(OffscreenGl::Pixel(32, 32), 0xFF0000FFu, "red, not blue");
}

TEST_F(StickersGl, MirroredDecalIsDrawnNotCulled)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    // White leaves the texture's colours as they are, and columns 8 and 56 lie well clear of the
    // seam at 32.
    Decal(0, 1, 0xFFFFFF);
    OffscreenGl::ExpectNear(OffscreenGl::Pixel(8, 32), 0xFF0000FFu, "unmirrored: red on the left");
    OffscreenGl::ExpectNear(OffscreenGl::Pixel(56, 32), 0xFF00FF00u, "unmirrored: green on the right");
    // Cleared again so that a culled decal reads black instead of showing the first drawing.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    Decal(0, -1, 0xFFFFFF);
    OffscreenGl::ExpectNear(OffscreenGl::Pixel(8, 32), 0xFF00FF00u, "mirrored: green on the left");
    OffscreenGl::ExpectNear(OffscreenGl::Pixel(56, 32), 0xFF0000FFu, "mirrored: red on the right");
}

TEST_F(StickersGl, LayerDecalThroughACameraCoversItsFrameOnly)
{
    // The camera on (0, 0, 64, 64): its view and projection.
    Matrix44 view, projection;
    // The eye sits 16000 in front of the z = 0 plane, about midway through the projection's depth
    // range of 1 to 32000.
    Matrix_BuildLookAt(&view, {32, 32, -16000}, {32, 32, 0}, {0, 1, 0});
    Matrix_BuildOrtho(&projection, float(kSize), -float(kSize), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    // The same rectangle as the matrices above, so one room unit is one surface pixel.
    const RValue camera = gametest::CallBuiltin("camera_create_view", {R(0), R(0), R(64), R(64)});
    const RValue size = R(8);
    RValue decals = New(MethodValue(Stickers, nullptr, true), nullptr, nullptr, {&size});
    GC_AddToRootContainer(decals.obj);
    // The white 64 x 64 frame at a quarter: (24, 24) to (40, 40).
    RValue args[8] = {sprites[1], R(0), R(32), R(32), R(0.25), R(0.25), R(0), R(0xFFFFFF)};
    RValue* pointers[8];
    for (int i = 0; i < 8; ++i)
        pointers[i] = &args[i];
    RValue result = RValue::Undefined();
    CInstance* self = reinterpret_cast<CInstance*>(decals.obj);
    // The scaled origin is 32 * 0.25 = 8, so the frame starts at 32 - 8 = 24 and ends at 24 + 16 =
    // 40.
    layer::Add(self, nullptr, result, 8, pointers);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, 1);
    RValue* cam[1] = {const_cast<RValue*>(&camera)};
    layer::DrawCamera(self, nullptr, result, 1, cam);
    VertexBuilder_Flush();
    for (auto [x, y] : {std::pair{32, 32}, {25, 25}, {38, 38}, {25, 38}})
        OffscreenGl::ExpectNear(OffscreenGl::Pixel(x, y), 0xFFFFFFFFu, "inside the frame");
    // The first four points lie just beyond each edge, at 22 and 42 against 24 and 40, so a quad a
    // few pixels too large or shifted fails here.
    for (auto [x, y] : {std::pair{22, 32}, {42, 32}, {32, 22}, {32, 42}, {0, 0}, {63, 63}})
        OffscreenGl::ExpectNear(OffscreenGl::Pixel(x, y), 0xFF000000u, "outside the frame");
}

}  // namespace
