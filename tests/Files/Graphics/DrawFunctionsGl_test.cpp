// The read-back built-ins on the OpenGL device: a rectangle drawn through
// draw_rectangle read with draw_getpixel(_ext), and screenshots decoded
// back with libpng.
#include "Files/Graphics/GlFixture.h"

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/Nursery.h"

namespace fs = std::filesystem;

namespace {

// Dimensions and pixels fail separately: when the header parses but the pixels do not decode,
// width and height are still set and only rgba is empty.
struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // empty when the file is missing or does not decode
};
Png ReadPng(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that could not be opened yields no bytes, so a missing file and an empty one take the
    // same early return, with 0 x 0 left in the result.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png out;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return out;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so RGBA has to be set first. A 16 x 16 image then
    // needs 16 * 16 * 4 = 1024 bytes, whatever channels the file stores.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        out.rgba.clear();
    out.width = image.width;
    out.height = image.height;
    return out;
}

RValue R(double d) { return RValue::Real(d); }
RValue S(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

// A pixel-space view of a square frame, as the room draw sets one up.
struct ReadbackBuiltins : OffscreenGl {
    fs::path root;
    ErrorHook oldHook = nullptr;

    void OpenPixels(int size)
    {
        Open(size, true);
        GR_Window_SetMainWindow(window);  // the client size screen_save_part clips to
        Matrix44 view, projection;
        // The eye sits over the middle of the frame, (8, 8) for size 16, and the negative height
        // turns y over so that it grows downwards. The plane z = 0 is 16000 from the eye, halfway
        // into the 1 to 32000 depth range.
        const float h = float(size) / 2.0f;
        Matrix_BuildLookAt(&view, {h, h, -16000}, {h, h, 0}, {0, 1, 0});
        Matrix_BuildOrtho(&projection, float(size), -float(size), 1.0f, 32000.0f);
        GR_SetMatrix(GR_MATRIX_VIEW, view);
        GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
        Draw_SetAlpha(1.0f);
        Graphics_API_SetPrimitiveOffsets(1.0f, 1.0f);
        if (Code_FunctionFindBuiltin("draw_getpixel") < 0)
            Graphics_InitFunctions();
        root = fs::temp_directory_path() / ("qf-screensave-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        LoadSave_SetSaveDirectory(root.string().c_str());
        // Any message reported during a test fails it, so the tests need no check of their own for
        // silence.
        oldHook = Error_SetHook([](const char* text) { ADD_FAILURE() << "reported: " << text; });
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        Draw_SetColour(0xFFFFFF);
        Nursery_Reset();
        OffscreenGl::TearDown();
        // root stays empty when a test stops before OpenPixels has set it; there is no directory
        // to remove then.
        if (!root.empty())
            fs::remove_all(root);
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        // Taken by reference: the pointers must name the elements of args, which live until the
        // call returns.
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.data());
        return result;
    }
    static double Real(const RValue& v)
    {
        EXPECT_EQ(v.kind, uint32_t(VALUE_REAL));
        return v.real;
    }
    // Pixels 4..10 of a cleared frame red, the rest transparent black.
    static void RedSquare()
    {
        // The background has alpha 0 so that the alpha of a pixel, too, tells the square from its
        // surroundings.
        Draw_ClearAlpha(0x000000, 0.0f);
        Call("draw_set_colour", {R(0x0000FF)});
        Call("draw_rectangle", {R(4), R(4), R(10), R(10), R(0)});
    }
};

TEST_F(ReadbackBuiltins, FilledRectangleReadsBackWithAndWithoutAlpha)
{
    OpenPixels(16);
    RedSquare();
    struct Case {
        int x, y;
        double ext, plain;
    };
    // The extended form carries alpha in the top byte, so opaque red is 0xFF0000FF, while the
    // plain form gives 0x0000FF = 255. The points (4,4) and (10,10) are the square's own corners;
    // (3,4) and (11,10) lie one pixel outside.
    const Case cases[] = {
        {4, 4, double(0xFF0000FFu), 255.0}, {10, 10, double(0xFF0000FFu), 255.0}, {7, 5, double(0xFF0000FFu), 255.0},
        {3, 4, 0.0, 0.0},                   {11, 10, 0.0, 0.0},                   {15, 15, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real(Call("draw_getpixel_ext", {R(c.x), R(c.y)})), c.ext) << c.x << "," << c.y;
        EXPECT_EQ(Real(Call("draw_getpixel", {R(c.x), R(c.y)})), c.plain) << c.x << "," << c.y;
    }
}

TEST_F(ReadbackBuiltins, ScreenSaveWritesTheFrameOpaque)
{
    OpenPixels(16);
    RedSquare();
    Call("screen_save", {S("shot.png")});
    const Png png = ReadPng(root / "shot.png");
    ASSERT_EQ(png.width, 16u);
    ASSERT_EQ(png.height, 16u);
    // Asserted, not expected, since the loop indexes the pixels directly: (4,4) starts at byte (4
    // * 16 + 4) * 4 = 272.
    ASSERT_EQ(png.rgba.size(), 16u * 16u * 4u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = &png.rgba[size_t(y * 16 + x) * 4];
            const bool inside = x >= 4 && x <= 10 && y >= 4 && y <= 10;
            EXPECT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[1] | p[2], 0) << x << "," << y;
            // The frame holds alpha 0 outside the square, yet the file must be opaque there as
            // well.
            EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
        }
    // Outside the save area nothing is written.
    Call("screen_save", {S("../escape.png")});
    // The name climbs one level above root. OpenPixels' hook is still set, so the refusal must
    // also be silent.
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape.png"));
}

TEST_F(ReadbackBuiltins, ScreenSavePartClipsToTheWindow)
{
    OpenPixels(128);
    Draw_ClearAlpha(0x000000, 0.0f);
    Call("draw_set_colour", {R(0x00FF00)});
    Call("draw_rectangle", {R(0), R(0), R(0), R(127), R(0)});  // column 0 green
    struct Case {
        const char* file;
        int x, y, w, h;
        uint32_t width, height;  // 0: no file
    };
    // a.png loses the 10 columns left of the window: 100 - 10 = 90. b.png keeps 128 - 120 = 8
    // columns and 128 - 126 = 2 rows. c.png ends at column 0, so nothing is left, and d.png has no
    // height. In e.png x + w does not fit 32 bits, and this must not wrap round into a valid size.
    const Case cases[] = {
        {"a.png", -10, 0, 100, 4, 90, 4},
        {"b.png", 120, 126, 100, 100, 8, 2},
        {"c.png", -100, 0, 100, 4, 0, 0},
        {"d.png", 0, 0, 4, 0, 0, 0},
        {"e.png", -2147483647, -2147483647, -2147483647, 5, 0, 0},
    };
    for (const Case& c : cases) {
        Call("screen_save_part", {S(c.file), R(c.x), R(c.y), R(c.w), R(c.h)});
        const Png png = ReadPng(root / c.file);
        EXPECT_EQ(png.width, c.width) << c.file;
        EXPECT_EQ(png.height, c.height) << c.file;
    }
    // a.png starts at column 0.
    const Png a = ReadPng(root / "a.png");
    ASSERT_FALSE(a.rgba.empty());
    // Byte 1 is the green of pixel 0, byte 5 that of pixel 1. Had the cut columns been kept as
    // padding, the green column would sit at pixel 10.
    EXPECT_EQ(a.rgba[1], 255);
    EXPECT_EQ(a.rgba[4 + 1], 0);
}

}  // namespace
