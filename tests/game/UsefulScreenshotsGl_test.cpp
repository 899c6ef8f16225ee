// The screenshots on the OpenGL device, with a 64 x 64 application
// surface: MakeScreenshot's opaque sprite copy and the state it leaves,
// and the PNG that SaveScreenshot writes of a frame that shows the surface.
#include "GameFixture.h"

#include "utilities/QuesselUsefulFunctions.h"

#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace gametest {
namespace {

namespace fs = std::filesystem;
using namespace qfl;

constexpr int kSize = 64;

// A googletest fixture stays abstract until TestBody is defined. The empty body lets this one live
// as a member of another fixture, which then has to open it and tear it down by hand.
struct GlHost : OffscreenGl {
    void TestBody() override {}
};

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Reads the whole file and decodes it to 8-bit RGBA. A missing or unreadable file gives width and
// height 0; if only the pixel decoding fails, the size is set but rgba is empty. The test
// therefore checks both before it indexes a pixel.
Png ReadPng(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    png_image image{};
    // libpng refuses the image struct unless its version is filled in first.
    image.version = PNG_IMAGE_VERSION;
    Png out;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return out;
    // The format is chosen after the header is read and before the buffer is sized, since
    // PNG_IMAGE_SIZE depends on it. libpng converts whatever the file holds to this layout.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, which is what the index in the
    // save test assumes.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        out.rgba.clear();
    out.width = image.width;
    out.height = image.height;
    return out;
}

class UsefulScreenshotsGl : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The device has to be open before the surface can be created on it.
        gl.Open(kSize, true);
        app = GR_Surface_Create(kSize, kSize, -1, 6);
        ASSERT_GE(app, 0);
        Graphics_SetApplicationSurfaceId(app);
        Graphics_SetApplicationSurfaceSize(kSize, kSize);
        // The surface id is kept in two places, the graphics code and the world; both must name
        // the same surface, and TearDown clears both.
        World().applicationSurface = app;
        Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        World().applicationSurface = -1;
        // A test that stopped at an assertion may have left render targets pushed. They are popped
        // before the surface state is reset, and the device goes last.
        while (GR_Surface_StackCount() > 0)
            GR_Surface_ResetTarget();
        GR_Surface_ResetState();
        ApplicationSurface_Reset();
        Draw_SetColour(0xFFFFFF);
        gl.TearDown();
        // Only the save test sets root; an empty path means there is no folder to remove.
        if (!root.empty())
            fs::remove_all(root);
    }
    // The application surface cleared to the colour at the alpha, with an
    // optional band of another colour over its top rows.
    void Fill(double colour, double alpha, int topRows = 0, double topColour = 0)
    {
        CallBuiltin("surface_set_target", {R(app)});
        CallBuiltin("draw_clear_alpha", {R(colour), R(alpha)});
        if (topRows > 0) {
            CallBuiltin("draw_set_colour", {R(topColour)});
            // The rectangle includes its last row, hence topRows - 1: eight rows are 0..7, and row
            // 8 keeps the clear colour.
            CallBuiltin("draw_rectangle", {R(0), R(0), R(kSize), R(topRows - 1), R(0)});
        }
        CallBuiltin("surface_reset_target", {});
    }
    static uint32_t SpritePixel(const RValue& sprite, int x, int y)
    {
        // The sprite's index is the low 32 bits of the reference value.
        const CSprite* s = Sprite_Get(int32_t(uint32_t(sprite.v64)));
        // The odd constant stands for a missing sprite, frame or pixel buffer, so the comparison
        // fails instead of reading through a null pointer.
        if (!s || !s->frameBitmaps || !s->frameBitmaps[0])
            return 0xDEADBEEF;
        int32_t bytes = 0;
        // The buffer is read as rows of kSize pixels, which holds because the sprite's width is
        // checked against kSize first.
        const uint32_t* pixels = s->frameBitmaps[0]->GetPixelBuffer(&bytes);
        return pixels ? pixels[size_t(y) * kSize + size_t(x)] : 0xDEADBEEF;
    }
    GlHost gl;
    int32_t app = -1;
    fs::path root;
};

TEST_F(UsefulScreenshotsGl, MakeScreenshotCopiesTheSurfaceOpaqueAndLeavesTheState)
{
    // The colour drawn over black with the normal blend: scaled by the
    // surface's alpha; the alpha itself comes from the black rectangle.
    const struct {
        // Worked for 0.2: blue 0x33 is 51 and becomes 10 (0x0A), green 0x66 is 102 and becomes 20
        // (0x14), red 0xCC is 204 and becomes 41 (0x29). The sprite's alpha is 0xFF in both cases.
        double alpha;
        uint32_t pixel;  // 0xAABBGGRR
    } cases[] = {{1.0, 0xFF3366CCu}, {0.2, 0xFF0A1429u}};
    for (const auto& [alpha, pixel] : cases) {
        Fill(0x3366CC, alpha);
        // Green writes are switched off on purpose. The sprite must still show the right green, so
        // the copy cannot run under this mask, and the mask must be back afterwards: red 1 + blue
        // 4 + alpha 8 = 13.
        CallBuiltin("gpu_set_colorwriteenable", {R(1), R(0), R(1), R(1)});
        const int32_t depth = GR_Surface_StackCount();
        const RValue sprite = Run(MakeScreenshot, {});
        ASSERT_EQ(sprite.Kind(), VALUE_REF) << alpha;
        EXPECT_EQ(CallBuiltin("sprite_get_width", {sprite}).AsReal(), kSize);
        EXPECT_EQ(CallBuiltin("sprite_get_height", {sprite}).AsReal(), kSize);
        EXPECT_EQ(CallBuiltin("sprite_get_xoffset", {sprite}).AsReal(), 0);
        EXPECT_EQ(CallBuiltin("sprite_get_yoffset", {sprite}).AsReal(), 0);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{31, 40}, std::pair{63, 63}})
            OffscreenGl::ExpectNear(SpritePixel(sprite, x, y), pixel, "sprite pixel");
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_COLORWRITEENABLE), 13u);
        EXPECT_EQ(GR_Surface_StackCount(), depth);
        CallBuiltin("sprite_delete", {sprite});
    }
    // The write mask is global state, so it is opened again for the tests that follow.
    CallBuiltin("gpu_set_colorwriteenable", {R(1), R(1), R(1), R(1)});
}

TEST_F(UsefulScreenshotsGl, SaveScreenshotWritesTheShownSurfaceTopRowFirst)
{
    // The random suffix keeps runs at the same time out of each other's folder. Assigning root
    // also tells TearDown what to remove.
    root = fs::temp_directory_path() / ("qf-shots-gl-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    // Save area and working directory both point at the temporary folder, so the screenshot lands
    // under it.
    LoadSave_SetSaveDirectory(root.string().c_str());
    World().workingDirectory = root.string() + "/";
    Fill(0xFF0000, 1, 8, 0x0000FF);  // blue, its top eight rows red
    // The frame shows the surface: drawn over the back buffer in pixels.
    Matrix44 view, projection;
    // Centring the view on 32, 32 with a 64 by 64 projection puts surface pixel 0, 0 at a corner
    // of the frame and maps one unit to one pixel. The eye is 16000 from the plane z = 0, well
    // inside the 1..32000 depth range.
    const float h = float(kSize) / 2.0f;
    Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
    Matrix_BuildOrtho(&projection, float(kSize), -float(kSize), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    CallBuiltin("draw_clear_alpha", {R(0), R(0)});
    CallBuiltin("draw_surface", {R(app), R(0), R(0)});
    EXPECT_EQ(Run(SaveScreenshot, {S("shot")}).AsReal(), 1);
    const Png png = ReadPng(root / "Screenshots" / "shot_0.png");
    // Both directories are reset before the assertions, since a failed ASSERT leaves the test at
    // once and would leave them set.
    World().workingDirectory.clear();
    LoadSave_SetSaveDirectory(nullptr);
    ASSERT_EQ(png.width, uint32_t(kSize));
    ASSERT_EQ(png.height, uint32_t(kSize));
    ASSERT_EQ(png.rgba.size(), size_t(kSize) * kSize * 4);
    // Rows 7 and 8 are the two sides of the colour edge, so an image that is upside down or off by
    // one row fails here.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 7}, std::pair{0, 8}, std::pair{63, 63}}) {
        const uint8_t* p = &png.rgba[(size_t(y) * kSize + size_t(x)) * 4];
        const bool top = y < 8;
        EXPECT_EQ(p[0], top ? 255 : 0) << x << "," << y;
        EXPECT_EQ(p[1], 0) << x << "," << y;
        EXPECT_EQ(p[2], top ? 0 : 255) << x << "," << y;
        EXPECT_EQ(p[3], 255) << x << "," << y;
    }
}

}  // namespace
}  // namespace gametest
