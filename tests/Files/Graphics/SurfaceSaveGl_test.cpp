// The surface built-ins that read pixels back, on OpenGL (offscreen SDL
// window, Mesa's llvmpipe): PNG saves into files and buffers decoded back
// with libpng, parts reaching past the edges, the float formats of the
// pixel readers, and the debugger's surface outputs.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Header.h"
#include "Platform/MemoryManager.h"

namespace fs = std::filesystem;

namespace {

// The error hook is a lambda without captures, so it can't reach the fixture object; a
// function-local static gives it a place to write to.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Returns tightly packed RGBA rows, or an empty vector if the data is no readable PNG, in which
// case w and h keep their old values.
std::vector<uint8_t> DecodeRgba(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return {};
    // Reading the header filled in the file's own format; overwriting it asks libpng to convert to
    // four 8-bit channels. This has to come before PNG_IMAGE_SIZE, which works out the buffer size
    // from the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
        return {};
    *w = image.width;
    *h = image.height;
    return px;
}

struct SurfaceSaveGl : OffscreenGl {
    // The parent of the save area. A file that escapes the area by one level lands here, where the
    // test can see it, and removing this folder removes everything.
    fs::path root;
    void SetUp() override
    {
        Open(16, true);
        // The random part keeps runs at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("qf-surfsave-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "area");
        LoadSave_SetSaveDirectory((root / "area").string().c_str());
        Reports().clear();
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        Debug_ClearQueuedOutput();
        GR_Surface_SetDepthEnabled(false);
        Function_Free();  // only these families, whatever a test before left
        Graphics_InitFunctions();
        Surface_InitFunctions();
    }
    void TearDown() override
    {
        Function_Free();
        Error_SetHook(nullptr);
        Debug_ClearQueuedOutput();
        Option_SetHeaderDebugOff(0);
        // The surfaces are reset before the base class closes the window they were made with.
        GR_Surface_ResetState();
        fs::remove_all(root);
        OffscreenGl::TearDown();
    }
    // Runs a built-in by name through the function table, the way a script call reaches it. An
    // unknown name fails the test and yields undefined, so the remaining checks can still run.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        RValue result = RValue::Undefined();
        if (index >= 0)
            Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    static RValue R(double v) { return RValue::Real(v); }
    // The value returned owns its string; the tests hand it back with Value_Release once they are
    // done.
    static RValue Text(const char* text)
    {
        RValue v;
        v.MakeUnset();
        Value_MakeString(&v, text);
        return v;
    }
    // A surface of the format cleared to colour (0xAABBGGRR).
    static RValue Cleared(int32_t w, int32_t h, int32_t format, uint32_t colour)
    {
        const RValue s = Call("surface_create", {R(w), R(h), R(format)});
        EXPECT_EQ(s.kind, VALUE_REF);
        // A surface reference keeps its id in the low 32 bits, which the cast picks out. The -1
        // means no depth surface, and the target is reset again right after the clear so the
        // target stack stays balanced.
        EXPECT_TRUE(GR_Surface_SetTarget(0, int32_t(s.v64), -1));
        GR_D3D_Clear(colour, 1.0f, 0, 1);
        EXPECT_TRUE(GR_Surface_ResetTarget());
        return s;
    }
    static std::vector<uint8_t> Pixels(const RValue& s, int32_t w, int32_t h)
    {
        // The block belongs to the caller and goes back through MEM_FREE, so it is copied first.
        // Four bytes per pixel are assumed, which limits this helper to the 8-bit RGBA format.
        void* block = DeviceTexture_ReadRect(GR_Surface_GetDeviceTexture(int32_t(s.v64)), 0, 0, w, h);
        std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size_t(w) * h * 4);
        MEM_FREE(block);
        return out;
    }
    // Takes over the array and releases it. A value of another kind gives an empty vector, so the
    // callers' size checks catch a built-in that answered a plain number.
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        if ((v.kind & KIND_MASK) == VALUE_ARRAY && v.arr)
            for (int32_t i = 0; i < v.arr->length; ++i)
                out.push_back(v.arr->items[i].AsReal());
        Value_Release(&v);
        return out;
    }
};

TEST_F(SurfaceSaveGl, OnlyRgba8SavesAndNothingIsWrittenElse)
{
    const RValue f = Cleared(4, 4, 10, 0xFF000080u);
    RValue name = Text("float.png");
    Call("surface_save", {f, name});
    Call("surface_save_part", {f, name, R(0), R(0), R(2), R(2)});
    ASSERT_EQ(Reports().size(), 2u) << ::testing::PrintToString(Reports());
    EXPECT_EQ(Reports()[0], "F_SurfaceSave: surface format is surface_r32float but must be surface_rgba8unorm");
    EXPECT_EQ(Reports()[1], "F_SurfaceSavePart: surface format is surface_r32float but must be surface_rgba8unorm");
    EXPECT_FALSE(fs::exists(root / "area" / "float.png"));
    Call("surface_save", {R(77), name});
    EXPECT_EQ(Reports().back(), "Trying to use non-existing surface.");
    // A bad buffer is the reference reader's error.
    Reports().clear();
    // The surface also has the wrong format, yet a single report is expected: the buffer reference
    // is looked at first and ends the call.
    Call("surface_save", {f, RValue::Ref(BUFFER_REF_TAG, 999)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("invalid reference to"), std::string::npos) << Reports()[0];
    Value_Release(&name);
}

TEST_F(SurfaceSaveGl, SavesDecodeToTheSurfacesPixels)
{
    const RValue s = Cleared(4, 2, 6, 0xFF336699u);
    const std::vector<uint8_t> want = Pixels(s, 4, 2);
    // Red is the low byte of the clear colour and so the first byte of a pixel in memory.
    EXPECT_EQ(want[0], 0x99);
    // 16 bytes can't hold even the PNG signature and header, which take 33, so the save has to
    // make the buffer grow.
    const int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
    ASSERT_GE(id, 0);
    Call("surface_save", {s, RValue::Ref(BUFFER_REF_TAG, id)});
    IBuffer* b = Buffer_Get(id);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(DecodeRgba(b->data, size_t(b->usedSize), &w, &h), want);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);

    // The test never makes the shots folder; the save has to create it.
    RValue name = Text("shots/whole.png");
    Call("surface_save", {s, name});
    std::ifstream in(root / "area" / "shots" / "whole.png", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(DecodeRgba(file.data(), file.size(), &w, &h), want);
    Value_Release(&name);

    // A name leaving the save area writes nothing outside it.
    RValue escape = Text("../escaped.png");
    Call("surface_save", {s, escape});
    Call("surface_save_part", {s, escape, R(0), R(0), R(2), R(2)});
    EXPECT_FALSE(fs::exists(root / "escaped.png"));
    Value_Release(&escape);
    // The refused names raised no error either.
    EXPECT_TRUE(Reports().empty());
    Buffer_Free(id);
}

TEST_F(SurfaceSaveGl, PartsPastTheEdgesKeepTheirSizeWithZeros)
{
    const RValue s = Cleared(4, 2, 6, 0xFF336699u);
    const int32_t id = Buffer_Create(16, BUFFER_GROW, 1);
    // Half outside: columns 2 and 3 of the surface, then two of zeros.
    Call("surface_save_part", {s, RValue::Ref(BUFFER_REF_TAG, id), R(2), R(0), R(4), R(2)});
    IBuffer* b = Buffer_Get(id);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = DecodeRgba(b->data, size_t(b->usedSize), &w, &h);
    // The size asked for is kept: 4 x 2 pixels of four bytes, not the 2 x 2 that overlap the
    // surface.
    ASSERT_EQ(px.size(), 4u * 2 * 4);
    EXPECT_EQ(w, 4u);
    for (int x = 0; x < 4; ++x) {
        uint32_t p;
        std::memcpy(&p, &px[size_t(4 + x) * 4], 4);  // row 1
        // x 0 and 1 are the surface's columns 2 and 3; x 2 and 3 lie past its width of 4.
        EXPECT_EQ(p, x < 2 ? 0xFF336699u : 0u) << x;
    }
    // Fully outside: nothing written, and the pixel reader answers 0.
    const int32_t used = b->usedSize;
    // The part starts at (10, 10) on a 4 x 2 surface, so no pixel overlaps and not even an image
    // of zeros is stored.
    Call("surface_save_part", {s, RValue::Ref(BUFFER_REF_TAG, id), R(10), R(10), R(2), R(2)});
    EXPECT_EQ(Buffer_Get(id)->usedSize, used);
    const RValue outside = Call("surface_getpixel_ext", {s, R(10), R(10)});
    EXPECT_EQ(outside.kind, VALUE_REAL);
    EXPECT_EQ(outside.real, 0.0);
    Buffer_Free(id);
}

TEST_F(SurfaceSaveGl, FloatFormatsReadAsArrays)
{
    // Only red is stored in this format. The low byte 0x80 gives 128/255, and the reader fills the
    // three channels that do not exist with 0.
    const RValue r32 = Cleared(2, 2, 10, 0xFF000080u);
    const double r = 128.0 / 255.0;
    std::vector<double> ext = Reals(Call("surface_getpixel_ext", {r32, R(1), R(1)}));
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_NEAR(ext[0], r, 1e-6);
    EXPECT_EQ((std::vector<double>{ext[1], ext[2], ext[3]}), (std::vector<double>{0, 0, 0}));
    // The plain reader leaves alpha out, so it gives three values where the ext form gives four.
    std::vector<double> cut = Reals(Call("surface_getpixel", {r32, R(1), R(1)}));
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_NEAR(cut[0], r, 1e-6);

    // Half-precision channels widened: within a half's step.
    const RValue half = Cleared(2, 2, 14, 0x80402010u);
    ext = Reals(Call("surface_getpixel_ext", {half, R(0), R(0)}));
    ASSERT_EQ(ext.size(), 4u);
    // In byte order from the low end: red 0x10, green 0x20, blue 0x40, alpha 0x80. The largest,
    // 0x80/255, is just above 0.5, where neighbouring half values are about 0.0005 apart, so a
    // tolerance of 0.001 is enough.
    const double want[4] = {0x10 / 255.0, 0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ext[size_t(i)], want[i], 1e-3) << i;
    EXPECT_EQ(Reals(Call("surface_getpixel", {half, R(0), R(0)})).size(), 3u);
}

TEST_F(SurfaceSaveGl, CreateResizeAndFreeTellTheDebugger)
{
    const RValue s = Call("surface_create", {R(4), R(4)});
    const int32_t id = int32_t(s.v64);
    EXPECT_EQ(Call("surface_resize", {s, R(8), R(2)}).real, 1.0);
    Call("surface_free", {s});
    // The id is the same in all three texts, because a resize keeps it.
    const std::string texts[3] = {"Create 4x4 surface (id " + std::to_string(id) + ")",
                                  "Resize surface to 8x2 (id " + std::to_string(id) + ")",
                                  "Free surface (id " + std::to_string(id) + ")"};
    ASSERT_EQ(Debug_QueuedOutputCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Debug_QueuedOutput(i).kind, 4);
        EXPECT_EQ(std::string(Debug_QueuedOutput(i).text), texts[i]);
    }
    // The game's debug switch off: none of them.
    Debug_ClearQueuedOutput();
    // The switch is global; TearDown sets it back to 0.
    Option_SetHeaderDebugOff(1);
    const RValue quiet = Call("surface_create", {R(4), R(4)});
    Call("surface_resize", {quiet, R(8), R(8)});
    Call("surface_free", {quiet});
    EXPECT_EQ(Debug_QueuedOutputCount(), 0);
}

}  // namespace
