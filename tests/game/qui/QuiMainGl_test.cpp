// The root's cached surface on the OpenGL device: cleared rectangles, the
// alpha kept by the max equation, the redraw scissor and the surface drawn
// upright on the back buffer; a nine-slice panel sprite and bound bars'
// fills in it.
#include "QuiHost.h"

#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <memory>
#include <vector>

namespace quitest {
namespace {

using R = gametest::GameTest;

// The root, its surface and the back buffer share this one size, so a GUI coordinate is also the
// pixel read back.
constexpr int kSize = 64;
// 0xAABBGGRR
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kClear = 0u;

// The empty test body makes the GL fixture a concrete class, so that it can be held as a member
// instead of being a base.
struct GlHost : OffscreenGl {
    void TestBody() override {}
};

// Real GL drawing under the script host. A test adds elements to the root, runs Frame() and reads
// pixels back, either from the cached surface or from the back buffer.
class QuiMainGl : public QuiHostTest {
protected:
    void SetUp() override
    {
        QuiHostTest::SetUp();
        gl.Open(kSize, true);
        // Set before MainUi(), because the root takes its width and height from the GUI size while
        // it is built.
        Gui() = GuiSize{kSize, kSize};
        Draw_SetAlpha(1.0f);
        GR_Surface_SetDepthEnabled(false);
        root = MainUi();
    }
    void TearDown() override
    {
        // The frame arrays belong to the fixture's unique_ptrs, so the sprites let go of them
        // before the sprite table is freed.
        for (CSprite* sprite : made) {
            sprite->frameEntries = nullptr;
            sprite->frameEntryCount = 0;
        }
        if (!made.empty()) {
            Sprite_FreeTable();
            Texture_FreeAll();
        }
        // A test that stops early can leave targets pushed. They are popped, and the draw state
        // put back, while the GL device is still open; the host goes last, in the reverse order of
        // SetUp.
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        GR_Surface_ResetState();
        Draw_SetColour(0xFFFFFF);
        gl.TearDown();
        QuiHostTest::TearDown();
    }
    // Colours are 0xBBGGRR without alpha: 255 reads back as kRed and 16711680 (0xFF0000) as kBlue.
    // Leaving the flow makes x and y hold as given.
    RValue AddBox(double x, double y, double w, double h, double colour, double alpha)
    {
        const RValue box = New("QuiBox", {Params({{"x", R::R(x)}, {"y", R::R(y)}, {"width", R::R(w)},
                                                  {"height", R::R(h)}, {"color", R::R(colour)}, {"alpha", R::R(alpha)}})});
        CallM(box, "setPositionAbsolute");
        CallM(root, "addContent", {box});
        return box;
    }
    // The step comes first, as it does the layout that the render then draws from.
    void Frame()
    {
        StepWith(root, {});
        CallM(root, "render");
    }
    // Reads the cached surface's own texture, not the back buffer. Needs a rendered frame first:
    // until then the root's surface id is -1.
    uint32_t SurfacePixel(int x, int y)
    {
        const int32_t surface = int32_t(Num(Get(root, "ui_screen_surface")));
        return OffscreenGl::Pixel(x, y, GR_Surface_GetDeviceTexture(surface)->d3d->texture);
    }

    // A one-frame sprite of the pixels (0xAABBGGRR), nine-sliced with 8-px
    // borders when asked.
    RValue Sprite(int size, const std::vector<uint32_t>& pixels, bool nineSlice)
    {
        // Just the first sprite of a test empties the tables; doing so again would drop the pages
        // and ids of the sprites made before it.
        if (made.empty()) {
            Texture_FreeAll();
            Sprite_FreeTable();
        }
        const int32_t page = Texture_CreateFromPixels(size, size, pixels.data(), uint32_t(size * size * 4), 6, 0);
        EXPECT_GE(page, 0);
        // The entry spans the entire page. It lives on the heap because its raw address is handed
        // out, and that address must hold while the vector grows.
        entries.push_back(std::make_unique<TexturePageEntry>(
            TexturePageEntry{0, 0, int16_t(size), int16_t(size), 0, 0, int16_t(size), int16_t(size), int16_t(size),
                             int16_t(size), int16_t(page)}));
        // One heap-held pointer serves as the sprite's frame array of length one.
        frames.push_back(std::make_unique<TexturePageEntry*>(entries.back().get()));
        Texture_RegisterEntry(entries.back().get());
        const int32_t id = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(id);
        s->width = s->height = size;
        s->frameCount = s->frameEntryCount = 1;
        s->frameEntries = frames.back().get();
        if (nineSlice) {
            CNineSliceData* n = new CNineSliceData();
            n->left = n->top = n->right = n->bottom = 8;
            n->enabled = true;
            s->SetNineSlice(n);
        }
        made.push_back(s);
        return RValue::Ref(0x1000001, id);
    }

    GlHost gl;
    RValue root;
    // The sprites stay in the sprite table; this list lets TearDown detach their frames, and being
    // empty it tells that no table needs clearing.
    std::vector<CSprite*> made;
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
    std::vector<std::unique_ptr<TexturePageEntry*>> frames;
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
    // The last pixel of the destroyed box, 8 + 16 - 1 = 23, so the clear has to reach the far
    // corner too.
    EXPECT_EQ(SurfacePixel(23, 23), kClear);
    EXPECT_EQ(SurfacePixel(40, 40), kBlue);
    // The streamed part is evaluated on failure alone, so index 0 is not touched while the list is
    // empty.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiMainGl, HalfAlphaOverOpaqueKeepsFullAlpha)
{
    AddBox(0, 0, 32, 32, 255, 1);
    AddBox(0, 0, 16, 16, 16711680, 0.5);
    Frame();
    // Plain alpha blending would store 0.5 * 0.5 + 1 * 0.5 = 0.75, about 191. The larger of 1 and
    // 0.5 keeps 255, and the back buffer does not shine through.
    const uint32_t mixed = SurfacePixel(4, 4);
    EXPECT_EQ(mixed >> 24, 255u);
    EXPECT_GT((mixed >> 16) & 0xFF, 100u);  // blue mixed in
    EXPECT_EQ(SurfacePixel(20, 20), kRed);
    // Half alpha over nothing stays half.
    // Laid out where its parameters put it, it asks for no redraw itself.
    const RValue late = AddBox(40, 40, 8, 8, 255, 0.5);
    // Lays the box out first, so that the redraw it asks for next covers its real rectangle.
    StepWith(root, {});
    CallM(late, "updateMainUiSurface");
    CallM(root, "render");
    // 0.5 * 255 is 127.5; the tolerance takes in the rounding of the device.
    EXPECT_NEAR(double(SurfacePixel(44, 44) >> 24), 128, 2);
}

TEST_F(QuiMainGl, ARedrawIsScissoredToItsRectangle)
{
    const RValue box = AddBox(0, 0, 64, 64, 255, 1);
    Frame();
    EXPECT_EQ(SurfacePixel(30, 30), kRed);
    CallM(box, "setColor", {R::R(16711680)});
    // The box covers the surface and is now blue, so without the scissor its redraw would turn
    // every pixel blue. The far edge is exclusive: pixels 0 to 7 change, 8 does not.
    CallM(root, "_addRedrawRect", {R::R(0), R::R(0), R::R(8), R::R(8)});
    CallM(root, "render");
    EXPECT_EQ(SurfacePixel(0, 0), kBlue);
    EXPECT_EQ(SurfacePixel(7, 7), kBlue);
    EXPECT_EQ(SurfacePixel(8, 8), kRed);
    EXPECT_EQ(SurfacePixel(30, 2), kRed);
}

TEST_F(QuiMainGl, TheSurfaceIsUprightOnTheBackBuffer)
{
    // A red strip over a taller blue part: drawn upside down, row 2 would come from row 61 and
    // read blue.
    AddBox(0, 0, 64, 8, 255, 1);
    AddBox(0, 8, 64, 56, 16711680, 1);
    Matrix44 view, projection;
    const float h = float(kSize) / 2.0f;
    // The eye sits over the centre (32, 32), and the negative height makes y grow downwards. Both
    // matrices are set before Frame(), whose render draws to the back buffer.
    Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
    Matrix_BuildOrtho(&projection, float(kSize), -float(kSize), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    Frame();
    EXPECT_EQ(OffscreenGl::Pixel(4, 2), kRed);
    EXPECT_EQ(OffscreenGl::Pixel(4, 40), kBlue);
}

TEST_F(QuiMainGl, ANineSlicePanelKeepsItsBordersUnscaled)
{
    // 24 x 24: an 8-px red frame round a blue centre.
    std::vector<uint32_t> pixels(24 * 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            pixels[size_t(y * 24 + x)] = x < 8 || x >= 16 || y < 8 || y >= 16 ? kRed : kBlue;
    CallM(root, "setStyle", {Params({{"sprite_panel", Sprite(24, pixels, true)}})});
    const RValue panel = New("QuiPanel", {Params({{"width", R::R(64)}, {"height", R::R(32)}})});
    CallM(panel, "setPositionAbsolute");
    CallM(root, "addContent", {panel});
    Frame();
    // The panel is 64 x 32 at the origin, so red is expected for x below 8 or from 56, and y below
    // 8 or from 24. The last probe lies below the panel.
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // Stretched plainly, the frame would be 21 px wide and 11 px high.
    for (const Probe p : {Probe{4, 4, kRed}, Probe{7, 16, kRed}, Probe{8, 16, kBlue}, Probe{12, 16, kBlue},
                          Probe{52, 16, kBlue}, Probe{55, 16, kBlue}, Probe{56, 16, kRed}, Probe{32, 7, kRed},
                          Probe{32, 9, kBlue}, Probe{32, 23, kBlue}, Probe{32, 24, kRed}, Probe{32, 40, kClear}})
        EXPECT_EQ(SurfacePixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(QuiMainGl, BoundBarsFillTheirShareOfTheWidth)
{
    // White, so that the accent colour 255 comes out as pure red.
    const RValue white = Sprite(4, std::vector<uint32_t>(16, 0xFFFFFFFFu), false);
    CallM(root, "setStyle", {Params({{"sprite_progress_bar_value", white}, {"color_accent", R::R(255)}})});
    const RValue source = Params({{"half", R::R(50)}, {"over", R::R(150)}});
    RValue bars[2];
    // The bars take rows 8 to 23 and 32 to 47, so the probes at rows 16 and 40 run through their
    // middles.
    for (int i = 0; i < 2; ++i) {
        bars[i] = New("QuiProgressBar", {Params({{"x", R::R(0)}, {"y", R::R(8 + 24 * i)}, {"width", R::R(40)},
                                                 {"height", R::R(16)}, {"display_value", RValue::Bool(false)}})});
        CallM(bars[i], "setPositionAbsolute");
        CallM(root, "addContent", {bars[i]});
        CallM(bars[i], "bindVariable", {source, R::S(i ? "over" : "half")});
    }
    for (int i = 0; i < 10; ++i)
        Frame();
    // The value is the plain ratio and is not clamped: 150 of 100 gives 1.5. The limit shows in
    // the drawn fill.
    EXPECT_EQ(Num(Get(bars[0], "bar_value")), 0.5);
    EXPECT_EQ(Num(Get(bars[1], "bar_value")), 1.5);
    // Half of 40 for 50 of 100; 150 fills the bar and stops at its end.
    EXPECT_EQ(SurfacePixel(0, 16), kRed);
    EXPECT_EQ(SurfacePixel(19, 16), kRed);
    EXPECT_EQ(SurfacePixel(20, 16), kClear);
    EXPECT_EQ(SurfacePixel(39, 40), kRed);
    EXPECT_EQ(SurfacePixel(40, 40), kClear);
    EXPECT_EQ(SurfacePixel(50, 40), kClear);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// The composite draws only the tiles its elements reach; over a patterned
// target the result is the same, pixel for pixel, as drawing the whole
// surface, half-transparent box included.
TEST_F(QuiMainGl, TheTiledCompositeMatchesDrawingTheWholeSurface)
{
    // Neither box lines up with the 16-pixel tiles: the blue one spans rows 44 to 50 and so
    // crosses the tile edge at 48.
    AddBox(2, 3, 10, 6, 255, 1);
    AddBox(41, 44, 6, 7, 16711680, 0.5);
    Frame();
    // Each composite over the same patterned target, the state set alike.
    auto over = [&](auto composite) {
        Matrix44 view, projection;
        const float h = float(kSize) / 2.0f;
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, float(kSize), -float(kSize), 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        // Normal blending, which the composite needs to leave clear tiles out.
        CallBuiltin("gpu_set_blendenable", {RValue::Bool(true)});
        CallBuiltin("gpu_set_blendmode", {R::R(0)});
        CallBuiltin("gpu_set_blendequation", {R::R(1)});
        CallBuiltin("shader_reset", {});
        // Four different corner colours give a gradient, so that a tile drawn at the wrong place
        // changes the result.
        Draw_RectangleColour(0, 0, kSize, kSize, 0x3080C0, 0xC04010, 0x10A060, 0x905020, false);
        // Batched drawing must reach the target before the composite, and again before the pixels
        // are read.
        CallBuiltin("draw_flush", {});
        composite();
        CallBuiltin("draw_flush", {});
        std::vector<uint32_t> out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                out.push_back(OffscreenGl::Pixel(x, y));
        return out;
    };
    // Frame() has emptied the redraw queue and no step runs in between, so both passes composite
    // the same surface.
    const std::vector<uint32_t> tiled = over([&] { CallM(root, "render"); });
    const std::vector<uint32_t> whole = over([&] {
        CallBuiltin("draw_surface_ext", {Get(root, "ui_screen_surface"), R::R(0), R::R(0), R::R(1), R::R(1), R::R(0),
                                         R::R(16777215), R::R(1)});
    });
    EXPECT_EQ(tiled, whole);
    // Pixel (5, 5) lies in the red box. It rules out two pictures that agree because neither drew
    // the surface.
    EXPECT_EQ(tiled[size_t(5 * kSize + 5)], kRed);
}
}  // namespace
}  // namespace quitest
