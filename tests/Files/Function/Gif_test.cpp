// GIF recording on the headless device: slots, the surface format check,
// the fixed palette and the quantiser, and the written file decoded again
// with giflib.
#include "Files/Graphics/DeviceFixture.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Functions.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Gif.h"
#include "Files/Function/Function_GifQuantizer.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/IO/IO_LoadSave.h"

#include <gif_lib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives the GIF built-ins from surface to finished file and checks the result with an independent
// decoder. A test opens a GIF slot, adds surfaces as frames and saves, which yields the encoded
// bytes and frees the slot. Decode then turns the bytes back into palette indices, colour maps,
// delays and loop flags for comparison. Two further tests call the quantiser directly on pixel
// arrays. The fixture starts and stops the device around each test, and surfaces have to go before
// the device does.
constexpr uint32_t kSurfaceRef = 0x08000004;

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Red is the lowest byte and alpha is full: Rgba(1, 2, 3) is 0xFF030201.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (b << 16) | (g << 8) | r; }

// Owns the giflib handle and closes it on destruction. The colour maps point into that handle, so
// they are valid only while this object lives; a copy would close the handle twice, so it is
// passed by reference.
struct Decoded {
    int width = 0, height = 0, images = 0;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<ColorMapObject*> maps;  // the local map of each frame (owned by gif)
    std::vector<int> delays;
    std::vector<bool> loops;
    GifFileType* gif = nullptr;
    ~Decoded()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }
};

struct Reader {
    const uint8_t* bytes;
    size_t size, at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    // Clamps the request to the bytes left, so a cut-off file gives giflib a short count rather
    // than a read past the end. The subtraction cannot wrap because at grows by no more than what
    // remains.
    const size_t n = std::min(size_t(length), r->size - r->at);
    std::memcpy(out, r->bytes + r->at, n);
    r->at += n;
    return int(n);
}

// A failed ASSERT leaves just this helper, with images still 0, and the caller goes on. The local
// reader is enough because DGifSlurp reads the whole stream before it returns.
void Decode(const uint8_t* bytes, size_t size, Decoded& d)
{
    Reader reader{bytes, size, 0};
    int error = 0;
    d.gif = DGifOpen(&reader, ReadFromMemory, &error);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(DGifSlurp(d.gif), GIF_OK);
    d.width = d.gif->SWidth;
    d.height = d.gif->SHeight;
    d.images = d.gif->ImageCount;
    for (int i = 0; i < d.images; ++i) {
        const SavedImage& image = d.gif->SavedImages[i];
        d.pixels.emplace_back(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
        // A frame without a map of its own uses the global one, so maps has an entry for each
        // frame.
        d.maps.push_back(image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : d.gif->SColorMap);
        // Zeroed first, so a frame with no graphics control block gets a delay of 0 instead of a
        // leftover value.
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(d.gif, i, &control);
        d.delays.push_back(control.DelayTime);
        bool loop = false;
        // giflib keeps the loop extension as two blocks in a row, the application name and then
        // its data, so neighbours are checked in pairs. Data of 1, 0, 0 is a repeat count of zero,
        // which means loop forever.
        for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
            const ExtensionBlock& app = image.ExtensionBlocks[b];
            const ExtensionBlock& sub = image.ExtensionBlocks[b + 1];
            loop = loop || (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount == 3 &&
                            sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0);
        }
        d.loops.push_back(loop);
    }
}

class Gif : public NullDevice {
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        Reports().clear();
        m_hook = Error_SetHook([](const char* t) { Reports().emplace_back(t); });
        // Built-ins stay registered from one test to the next, so the lookup keeps the buffer
        // functions from being registered again.
        if (Code_FunctionFindBuiltin("buffer_save") < 0)
            Buffer_RegisterFunctions();
    }
    void TearDown() override
    {
        Error_SetHook(m_hook);
        // Surfaces hold textures of the device, so they are released before the base class takes
        // the device down.
        GR_Surface_FreeAll();
        NullDevice::TearDown();
    }
    static RValue Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args)
    {
        RValue result;
        routine(result, nullptr, nullptr, int(args.size()), args.empty() ? nullptr : args.data());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    // A surface of w x h with the given pixels (rows top first).
    static int32_t Surface(int32_t w, int32_t h, const std::vector<uint32_t>& pixels, int32_t format = 6)
    {
        const int32_t id = GR_Surface_Create(w, h, -1, format);
        if (id >= 0 && !pixels.empty())
            GR_D3D_WriteSurface(pixels.data(), GR_Surface_GetDeviceTexture(id), 0, 0, w, h);
        return id;
    }
    // Saving also closes the GIF slot. Decoding stops at usedSize, the written length, and the
    // buffer can be freed right after because Decode has copied what it needs.
    static void Buffered(int32_t gif, Decoded& d)
    {
        const RValue b = Call(F_gif_save_buffer, {R(gif)});
        ASSERT_GE(b.real, 0);
        IBuffer* buffer = Buffer_Get(int32_t(b.real));
        ASSERT_NE(buffer, nullptr);
        Decode(buffer->data, buffer->usedSize, d);
        Buffer_Free(int32_t(b.real));
    }

    ErrorHook m_hook = nullptr;
};

TEST_F(Gif, SlotsAreReusedAndDimensionsAreRequired)
{
    EXPECT_EQ(Call(F_gif_open, {R(64)}).real, -1.0);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"gif_open: must specify dimensions for gif"}));
    EXPECT_EQ(Call(F_gif_open, {R(64), R(64)}).real, 0.0);
    EXPECT_EQ(Call(F_gif_open, {R(64), R(64)}).real, 1.0);
    // A GIF without frames can still be saved, and saving frees slot 0. The next open takes 0
    // rather than 2, so the lowest free slot is used first.
    const RValue b = Call(F_gif_save_buffer, {R(0)});
    EXPECT_GE(b.real, 0.0);
    EXPECT_EQ(Call(F_gif_open, {R(8), R(8)}).real, 0.0) << "the saved slot is free again";
    EXPECT_EQ(Call(F_gif_save_buffer, {R(5)}).real, -1.0);
    EXPECT_EQ(Call(F_gif_save, {R(-1), R(0)}).real, -1.0);
    for (int32_t i : {0, 1})
        Buffer_Free(int32_t(Call(F_gif_save_buffer, {R(i)}).real));
    Buffer_Free(int32_t(b.real));
    // A count of zero shows that saving closed both slots, so later tests can rely on slot 0
    // again.
    EXPECT_EQ(Gif_OpenCount(), 0);
}

TEST_F(Gif, AddingChecksTheGifTheSurfaceAndItsFormat)
{
    const int32_t gif = int32_t(Call(F_gif_open, {R(4), R(4)}).real);
    const int32_t wrong = Surface(4, 4, {}, 9);
    ASSERT_GE(wrong, 0);
    // Emptied after the surface is made, so that the comparison sees nothing but the text of the
    // rejected add.
    DeviceDebugText().clear();
    EXPECT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, wrong), R(5)}).real, -1.0);
    EXPECT_EQ(DeviceDebugText(), std::string("gif_add_surface - can't add surface with format ") +
                                     GR_Surface_FormatName(9) + ", must be surface_rgba8unorm\n");
    const int32_t good = Surface(4, 4, std::vector<uint32_t>(16, Rgba(1, 2, 3)));
    EXPECT_EQ(Call(F_gif_add_surface, {R(7), RValue::Ref(kSurfaceRef, good), R(5)}).real, -1.0);
    EXPECT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, 99), R(5)}).real, -1.0);
    // The rejected adds leave the GIF open, so it is saved here to give its slot back.
    Buffer_Free(int32_t(Call(F_gif_save_buffer, {R(gif)}).real));
}

TEST_F(Gif, FixedPaletteMapsCornersAndBackground)
{
    // The index packs three bits of red, three of green and two of blue: full red is 7 * 32 = 224
    // and full blue is 3.
    EXPECT_EQ(Gif_FixedPaletteIndex(255, 0, 0), 224);
    EXPECT_EQ(Gif_FixedPaletteIndex(255, 255, 255), 255);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 0, 0), 0);
    EXPECT_EQ(Gif_FixedPaletteIndex(0, 0, 255), 3);

    // A 16 x 16 surface red on the left, white on the right, framed at
    // (10, 10) of a 16 x 16 GIF with a blue background.
    std::vector<uint32_t> pixels(256);
    for (int i = 0; i < 256; ++i)
        pixels[size_t(i)] = (i % 16) < 8 ? Rgba(255, 0, 0) : Rgba(255, 255, 255);
    const int32_t surface = Surface(16, 16, pixels);
    // The background colour has blue in its high byte, the same order as Rgba, so 0xFF0000 is
    // blue.
    const int32_t gif = int32_t(Call(F_gif_open, {R(16), R(16), R(0xFF0000)}).real);
    // The last argument, 0, selects the fixed palette; the gradient test leaves it out and gets
    // the quantiser.
    ASSERT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, surface), R(7), R(0), R(0), R(0)}).real, 0.0);
    ASSERT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, surface), R(9), R(10), R(10), R(0)}).real,
              0.0);
    Decoded d;
    Buffered(gif, d);
    ASSERT_EQ(d.images, 2);
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 16);
    EXPECT_EQ(d.delays, (std::vector<int>{7, 9}));
    EXPECT_EQ(d.loops, (std::vector<bool>{true, true}));
    EXPECT_EQ(d.pixels[0][0], 224);
    EXPECT_EQ(d.pixels[0][15], 255);
    // Frame 2: (i, j) shows surface (10 + i, 10 + j): white for i < 6 and
    // j < 6, the background colour (blue, 3) elsewhere.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(d.pixels[1][size_t(j * 16 + i)], (i < 6 && j < 6) ? 255 : 3) << i << "," << j;
    const GifColorType red = d.maps[0]->Colors[224];
    // A palette entry is the middle of its range. Red's top step starts at 224 and is 32 wide,
    // giving 224 + 15 = 239; green's lowest gives 15, and blue's steps are 64 wide, giving 31.
    EXPECT_EQ(red.Red, 239);
    EXPECT_EQ(red.Green, 15);
    EXPECT_EQ(red.Blue, 31);
}

TEST_F(Gif, QuantisedGradientMapsEveryPixelNearItsColour)
{
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[size_t(y * 64 + x)] = Rgba(uint32_t(x * 4), uint32_t(y * 4), uint32_t(255 - x * 2));
    const int32_t surface = Surface(64, 64, pixels);
    const int32_t gif = int32_t(Call(F_gif_open, {R(64), R(64)}).real);
    ASSERT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, surface), R(4)}).real, 0.0);
    Decoded d;
    Buffered(gif, d);
    ASSERT_EQ(d.images, 1);
    int worst = 0;
    long total = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const GifColorType c = d.maps[0]->Colors[d.pixels[0][i]];
        const uint32_t p = pixels[i];
        // The distance is the sum of the three channel differences, so it runs from 0 to 765.
        const int distance = std::abs(int(c.Red) - int(p & 0xFF)) + std::abs(int(c.Green) - int((p >> 8) & 0xFF)) +
                             std::abs(int(c.Blue) - int((p >> 16) & 0xFF));
        worst = std::max(worst, distance);
        total += distance;
    }
    // 136 samples learn a 64 x 64 frame: coarse, but every pixel lands near
    // its colour (a wrong index would be hundreds away).
    EXPECT_LE(worst, 100);
    // The mean catches a palette that is off over the whole image while no single pixel passes the
    // limit of 100.
    EXPECT_LE(double(total) / double(pixels.size()), 32.0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Gif, SmallFramesQuantiseWithoutAFault)
{
    // 40 x 40: 53 samples, fewer than 100, so the decay interval is at least 1.
    std::vector<uint32_t> pixels(1600);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Rgba(uint32_t(i % 256), uint32_t((i / 7) % 256), 128);
    std::vector<uint8_t> out(pixels.size());
    GifColorType map[256];
    // The sample counts fit one pixel in 30: 1600 / 30 is 53. An interval of 53 / 100 would be 0
    // in whole numbers, and a remainder by 0 is undefined.
    Gif_Quantise(pixels.data(), int32_t(pixels.size()), map, out.data());
    EXPECT_TRUE(Reports().empty());
    // Below 503 pixels: reported, quantised all the same.
    Gif_Quantise(pixels.data(), 400, map, out.data());
    // A single entry also shows that the 1600 pixel run added no report of its own.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Gif too small"}));
}

TEST_F(Gif, QuantiserKeepsBlackAndWhiteAndSortsByGreen)
{
    std::vector<uint32_t> pixels(4096);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 2 ? 0xFFFFFFu : Rgba(0, uint32_t(i % 200), 50);
    GifQuantizer q(pixels.data(), int32_t(pixels.size()));
    q.Run();
    for (int i = 1; i < 256; ++i)
        ASSERT_LE(q.Entry(i - 1)[1], q.Entry(i)[1]) << i;
    // Search gives the index of the entry nearest to a colour and needs the finished palette, so
    // it comes after Run.
    const int32_t white = q.Search(255, 255, 255);
    const int32_t black = q.Search(0, 0, 0);
    // A channel is at most 255, so a sum of 765 is possible only for pure white.
    EXPECT_EQ(q.Entry(white)[0] + q.Entry(white)[1] + q.Entry(white)[2], 765);
    EXPECT_EQ(q.Entry(black)[0] + q.Entry(black)[1] + q.Entry(black)[2], 0);
}

TEST_F(Gif, SaveWritesTheFileToTheSaveArea)
{
    // The process id keeps test runs at the same time from sharing a directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qf_gif_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    LoadSave_SetSaveDirectory(dir.c_str());
    const int32_t surface = Surface(8, 8, std::vector<uint32_t>(64, Rgba(0, 255, 0)));
    const int32_t gif = int32_t(Call(F_gif_open, {R(8), R(8)}).real);
    ASSERT_EQ(Call(F_gif_add_surface, {R(gif), RValue::Ref(kSurfaceRef, surface), R(3), R(0), R(0), R(0)}).real, 0.0);
    RValue name;
    Value_InitString(&name, "clip.gif");
    EXPECT_EQ(Call(F_gif_save, {R(gif), name}).real, 0.0);
    name.FreeValue();
    int32_t live = 0;
    EXPECT_EQ(Buffer_CountLive(&live, nullptr), 0) << "the buffer is deleted after the save";
    std::ifstream file(dir / "clip.gif", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Decoded d;
    Decode(bytes.data(), bytes.size(), d);
    EXPECT_EQ(d.images, 1);
    EXPECT_EQ(d.pixels[0][0], Gif_FixedPaletteIndex(0, 255, 0));
    // The save directory is reset before the folder is deleted, so no later save is aimed at a
    // path that is gone.
    LoadSave_SetSaveDirectory(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
