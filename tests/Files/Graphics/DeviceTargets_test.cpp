// Device textures on the recording device: CPU mips, the copy into pixel
// memory, creation sizes and formats, the render-target stack, stage
// binding of targets and freeing targets.
#include "DeviceFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Shim/User/null/User_Null.h"

namespace {

// Checks device textures and render targets by the Direct3D calls they cause. A test on the
// fixture typically drains the recorder with Take(), performs one step, then counts the recorded
// lines by their prefix, so calls of earlier steps must be drained first. Console text and error
// reports collect in two shared strings that outlive a test, which is why they are cleared before
// the step that is checked. The mip arithmetic and the format table are tested without the
// fixture, as they need no device. A texture that is still a current target cannot be freed, so
// tests pop or replace targets before they free them.
std::string& Reports()
{
    // Created on first use and kept for the whole run, so what one test reports would still be
    // there in the next if SetUp did not clear it.
    static std::string text;
    return text;
}

// Adds two things to the base fixture: a sink that keeps text of either console, and a hook that
// gathers error reports apart from it. Its teardown also unwinds the render-target stack while the
// device still exists.
struct DeviceTargets : NullDevice {
    void SetUp() override
    {
        // Has to come first, since the base installs a sink of its own that keeps text with flag 1
        // only; the sink set after it replaces that one.
        NullDevice::SetUp();
        // The output console too: the bail-out lines go there.
        Console_SetSink([](unsigned char, const char* text) { DeviceDebugText() += text; });
        Reports().clear();
        Error_SetHook([](const char* text) { Reports() += text; });
    }
    void TearDown() override
    {
        // The hook goes before the unwinding, so that reports made during the clean-up are not
        // gathered.
        Error_SetHook(nullptr);
        // A test that stops at a failed ASSERT can leave levels pushed. The loop asks for the
        // level, because a pop at the base also returns true and could not end it.
        while (GR_RenderTargetLevel() > 0)
            GR_PopRenderTarget();
        // Popping does not clear the base level: a target set there would stay current into the
        // shutdown. Null puts the back buffer in its place.
        GR_SetRenderTarget(0, nullptr, nullptr);
        NullDevice::TearDown();
    }
};

// Makes one level from a tightly packed four-channel image. Each side is halved but is at least 1,
// so 4 x 1 gives 2 x 1 and 8 bytes. The 0xEE fill makes a byte that was not written stand out in
// the comparison.
std::vector<uint8_t> Mip(const std::vector<uint8_t>& pixels, int32_t w, int32_t h)
{
    std::vector<uint8_t> out(size_t(std::max(1, w / 2)) * size_t(std::max(1, h / 2)) * 4, 0xEE);
    DeviceTexture_MakeMipLevel(pixels.data(), w, h, out.data());
    return out;
}

TEST(DeviceMips, BoxAveragesTruncateAndThinLevelsAveragePairs)
{
    // 4 x 4: each output channel is the truncated mean of its 2 x 2 block.
    std::vector<uint8_t> square(4 * 4 * 4);
    // The ramp passes 255 at i = 37 (260 becomes 4), so the blocks mix high and low bytes.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = uint8_t(i * 7 + 1);
    const std::vector<uint8_t> level1 = Mip(square, 4, 4);
    ASSERT_EQ(level1.size(), 16u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) {
                // Widened to int, as four bytes can add up to 1,020.
                auto at = [&](int px, int py) { return int(square[size_t((py * 4 + px) * 4 + c)]); };
                const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // For the first block and channel 0 the bytes are 1, 29, 113 and 141: the sum 284
                // gives 71.
                EXPECT_EQ(level1[size_t((y * 2 + x) * 4 + c)], sum / 4) << x << "," << y << " channel " << c;
            }
    // Exact bytes where truncation shows: 1+2+2+2 = 7 gives 1, 255+254+254+254 gives 254.
    const std::vector<uint8_t> block = {1, 255, 0, 9, 2, 254, 0, 9, 2, 254, 1, 9, 2, 254, 1, 10};
    // The other two channels truncate as well: 0 + 0 + 1 + 1 = 2 gives 0, and 9 + 9 + 9 + 10 = 37
    // gives 9.
    EXPECT_EQ(Mip(block, 2, 2), (std::vector<uint8_t>{1, 254, 0, 9}));

    // 1 x N and N x 1: pairs along the longer side, never four.
    const std::vector<uint8_t> column = {10, 0, 0, 0, 13, 0, 0, 0, 200, 100, 1, 255, 201, 101, 2, 254};
    // The first pair gives (10 + 13) / 2 = 11 and the second (200 + 201) / 2 = 200, both cut down
    // from a half.
    EXPECT_EQ(Mip(column, 1, 4), (std::vector<uint8_t>{11, 0, 0, 0, 200, 100, 1, 254}));
    // The same bytes laid out as a row must give the same result, so the pairing follows the
    // longer side whichever it is.
    EXPECT_EQ(Mip(column, 4, 1), (std::vector<uint8_t>{11, 0, 0, 0, 200, 100, 1, 254}));
    // An odd side drops its last row or column.
    const std::vector<uint8_t> three = {0, 0, 0, 0, 4, 4, 4, 4, 99, 99, 99, 99};
    // Pixels 0 and 1 average to 2; the 99s of the third pixel would show up if it were read.
    EXPECT_EQ(Mip(three, 3, 1), (std::vector<uint8_t>{2, 2, 2, 2}));
}

// The third argument of DeviceTexture_EnsureCreated selects the mips: 1 makes them, 0 turns them
// off. A change that alters the level count has the texture made again, while a call that matches
// what is already built makes no device call at all.
TEST_F(DeviceTargets, MipLevelsAreMadeWhenTheStageAsksAndRemadeWhenItStops)
{
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x40);
    DeviceTexture* t = DeviceTexture_CreateFromPixels(pixels.data(), uint32_t(pixels.size()), 4, 4, nullptr, 6, 0);
    ASSERT_NE(t, nullptr);
    Take();
    ASSERT_TRUE(DeviceTexture_EnsureCreated(t, true, 1));
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    // Sides of 4, 2 and 1 make three levels, and each of them is uploaded on its own.
    EXPECT_EQ(Count(calls, "CreateTexture2D 4x4 28 levels 3 "), 1);
    EXPECT_EQ(Count(calls, "UpdateSubresource texture "), 3);
    EXPECT_TRUE(t->flags & DEVICE_TEXTURE_MIPS_MADE);
    ASSERT_TRUE(DeviceTexture_EnsureCreated(t, true, 1));  // as built: nothing
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
    ASSERT_TRUE(DeviceTexture_EnsureCreated(t, true, 0));  // mips off: made again with one level
    calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateTexture2D 4x4 28 levels 1 "), 1);
    EXPECT_FALSE(t->flags & DEVICE_TEXTURE_MIPS_MADE);
    // Mode 2 only for textures that asked.
    ASSERT_TRUE(DeviceTexture_EnsureCreated(t, true, 2));
    // This texture did not ask for mips, so the one-level texture from the step before already
    // fits and is kept.
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
    DeviceTexture_Free(t);
}

TEST_F(DeviceTargets, CopySurfaceReplicatesEdgesAndRefusesMismatches)
{
    DeviceTexture* t = DeviceTexture_Create(4, 3, 0, 0, 6);
    ASSERT_NE(t, nullptr);
    // New pixel memory is zeroed here so that the untouched fourth column has a known value to
    // compare with.
    std::memset(t->pixels, 0, 4 * 3 * 4);
    // A 2 x 2 source: column 2 repeats column 1, row 2 repeats row 1, and
    // (2, 2) the last pixel; column 3 is not touched.
    const uint32_t source[4] = {0x11, 0x22, 0x33, 0x44};
    // The source is 2 x 2 pixels of 4 bytes, so 16 bytes are the least it may have, and its format
    // 6 has to equal the texture's.
    ASSERT_TRUE(Graphics_API_CopySurface(t, 2, 2, source, sizeof source, 6));
    uint32_t got[12];
    std::memcpy(got, t->pixels, sizeof got);
    // Read as three rows of four: 11 22 22 0, then 33 44 44 0, then that second row again. The
    // copied area thus grows by one column and one row where the texture has room.
    const uint32_t want[12] = {0x11, 0x22, 0x22, 0, 0x33, 0x44, 0x44, 0, 0x33, 0x44, 0x44, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], want[i]) << i;

    // Emptied so that the comparison below sees just the two refusals, in the order of the calls.
    DeviceDebugText().clear();
    EXPECT_FALSE(Graphics_API_CopySurface(t, 2, 2, source, sizeof source, 11));
    // One byte short: 15 bytes for an area that needs 16.
    EXPECT_FALSE(Graphics_API_CopySurface(t, 2, 2, source, sizeof source - 1, 6));
    EXPECT_EQ(DeviceDebugText(),
              "Graphics::CopySurface - source buffer does not match format of destination texture\n"
              "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
    // The zero width is looked at before the format and the data, as both the null source and the
    // differing format 11 would otherwise be refused.
    EXPECT_TRUE(Graphics_API_CopySurface(t, 0, 2, nullptr, 0, 11));  // nothing to copy: true
    DeviceTexture_Free(t);
}

TEST_F(DeviceTargets, RawPixelsAreClampedToTheLargestSide)
{
    EXPECT_EQ(g_MaxTextureSize, 16384);  // the recording device is feature level 11.0
    // A single row keeps the memory small while its width is one pixel over the limit.
    std::vector<uint8_t> row(16385 * 4, 0x7F);
    DeviceTextureInfo info{};
    DeviceTexture* t = DeviceTexture_CreateFromPixels(row.data(), uint32_t(row.size()), 16385, 1, &info, 6, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 16384);
    EXPECT_EQ(info.width, 16384);
    EXPECT_EQ(info.bitsPerPixel, 32);
    // Byte 65,532 starts the last pixel that is kept, so the copy reaches the clamped width and
    // drops just the pixel after it.
    EXPECT_EQ(t->pixels[16383 * 4], 0x7F);
    // Older message boxes are thrown away first. A texture over the limit is reported through one,
    // so an empty list after the creation shows that the clamped size was accepted.
    ShimUser_TakeMessageBoxCalls();
    EXPECT_TRUE(DeviceTexture_EnsureCreated(t));
    EXPECT_TRUE(ShimUser_TakeMessageBoxCalls().empty());
    DeviceTexture_Free(t);

    // Targets keep their size; an empty size has no pixel memory.
    DeviceTexture* target = DeviceTexture_Create(20000, 2, 5, DEVICE_CREATE_TARGET, 6);
    EXPECT_EQ(target->width, 20000);
    // The 5 passed as the third argument does not show up here: a target has no levels of its own.
    EXPECT_EQ(target->mipLevels, 0);
    EXPECT_EQ(target->pixels, nullptr);
    DeviceTexture_Free(target);
    DeviceTexture* empty = DeviceTexture_Create(0, 5, 0, 0, 9);
    EXPECT_EQ(empty->pixels, nullptr);
    // The requested format is kept even though the texture has no pixels.
    EXPECT_EQ(empty->format, 9);
    DeviceTexture_Free(empty);
}

TEST_F(DeviceTargets, EachFormatMakesItsDirectFormatAndBlockFormatsUploadBlockRows)
{
    // Block formats answer 1 byte per pixel here, although BC1 really packs 16 pixels into 8
    // bytes; the size of their uploads is checked through the block rows further down.
    struct Case {
        int32_t format;
        DXGI_FORMAT direct;
        int32_t bytesPerPixel;
    };
    const Case cases[] = {{1, DXGI_FORMAT_BC1_UNORM, 1},       {3, DXGI_FORMAT_BC2_UNORM, 1},
                          {5, DXGI_FORMAT_BC3_UNORM, 1},       {6, DXGI_FORMAT_R8G8B8A8_UNORM, 4},
                          {9, DXGI_FORMAT_R16_FLOAT, 2},       {10, DXGI_FORMAT_R32_FLOAT, 4},
                          {11, DXGI_FORMAT_B4G4R4A4_UNORM, 2}, {12, DXGI_FORMAT_R8_UNORM, 1},
                          {13, DXGI_FORMAT_R8G8_UNORM, 2},     {14, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
                          {15, DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {16, DXGI_FORMAT_BC7_UNORM, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceTexture_DirectFormat(c.format), c.direct) << c.format;
        EXPECT_EQ(DeviceTexture_BytesPerPixel(c.format), c.bytesPerPixel) << c.format;
        DeviceTexture* t = DeviceTexture_Create(8, 8, 0, 0, c.format);
        Take();
        EXPECT_TRUE(DeviceTexture_EnsureCreated(t)) << c.format;
        // The closing space matters: DXGI_FORMAT_R32G32B32A32_FLOAT is 2, and without the space
        // that prefix would also match a line with format 28.
        const std::string line = "CreateTexture2D 8x8 " + std::to_string(int(c.direct)) + " ";
        EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), line.c_str()), 1) << c.format;
        DeviceTexture_Free(t);
    }
    // BC1 has 8-byte blocks, the others 16; a short side still has a block row.
    EXPECT_EQ(DeviceTexture_BlockRowBytes(1, 8), 16);
    // A width of 8 has two blocks, hence 2 x 16 bytes.
    EXPECT_EQ(DeviceTexture_BlockRowBytes(5, 8), 32);
    DeviceTexture* thin = DeviceTexture_Create(8, 2, 0, 0, 5);
    // Two rows of pixels still take one full block row of 32 bytes, which is all the pixel memory
    // this test fills.
    std::memset(thin->pixels, 0, 32);
    EXPECT_TRUE(DeviceTexture_EnsureCreated(thin));
    DeviceTexture_Free(thin);
    // Depth 7 and unknown codes make no Direct3D texture.
    for (int32_t format : {7, 17, 0}) {
        DeviceTexture* t = DeviceTexture_Create(4, 4, 0, 0, format);
        Take();
        EXPECT_FALSE(DeviceTexture_EnsureCreated(t)) << format;
        // A count of 0 shows that the refusal comes before the device is asked, not from a device
        // call that failed.
        EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateTexture2D"), 0) << format;
        DeviceTexture_Free(t);
    }
}

// Builds a DDS file in memory: the four-byte magic and a 124-byte header, then the given number of
// filler bytes. The payload size is up to the caller and need not fit the level count, which lets
// a test cut a file short.
std::string Dds(int32_t width, int32_t height, uint32_t levels, uint32_t code, size_t payload)
{
    std::string d(128, '\0');
    // Stores the value with its lowest byte first whatever the byte order of the host, so 124
    // becomes 7C 00 00 00.
    auto put = [&d](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    std::memcpy(d.data(), "DDS ", 4);
    put(4, 124);
    // The height comes before the width in this header.
    put(12, uint32_t(height));
    put(16, uint32_t(width));
    put(28, levels);
    put(76, 32);
    // Marks the pixel format as one named by the four-character code that follows it.
    put(80, 4);
    put(84, code);
    d.append(payload, '\x55');
    return d;
}

TEST_F(DeviceTargets, DdsLevelsUploadAsStoredAndTheRawContainerMakesNoTexture)
{
    // 8 x 8 DXT5 with 4 levels: 4, 1, 1 and 1 blocks of 16 bytes.
    const uint32_t dxt5 = 0x35545844u;
    // Levels of 8, 4, 2 and 1 pixels a side make 4 + 1 + 1 + 1 = 7 blocks, 112 bytes; a level
    // smaller than a block still takes a whole one.
    const std::string dds = Dds(8, 8, 4, dxt5, (4 + 1 + 1 + 1) * 16);
    DeviceTexture* t = DeviceTexture_CreateFromImage(OwnedCopy(dds.data(), dds.size()), uint32_t(dds.size()),
                                                     nullptr, true);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->flags & DEVICE_TEXTURE_OWN_MIPS);
    EXPECT_EQ(t->mipLevels, 4);
    Take();
    // Mode 0 turns off made mips, yet all four levels are expected: levels stored in the image are
    // uploaded regardless of the mode.
    EXPECT_TRUE(DeviceTexture_EnsureCreated(t, true, 0));
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateTexture2D 8x8 77 levels 4 "), 1);
    EXPECT_EQ(Count(calls, "UpdateSubresource texture "), 4);
    DeviceTexture_Free(t);

    // Levels the data does not hold are not read.
    const std::string cut = Dds(8, 8, 4, dxt5, 4 * 16 + 8);
    t = DeviceTexture_CreateFromImage(OwnedCopy(cut.data(), cut.size()), uint32_t(cut.size()), nullptr, true);
    Take();
    EXPECT_TRUE(DeviceTexture_EnsureCreated(t, true, 0));
    // The first level uses 64 bytes. The 8 left over are less than the 16-byte block of the second
    // level, so the uploads end there while the texture itself is still made.
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "UpdateSubresource texture "), 1);
    DeviceTexture_Free(t);

    // Format 17 (the raw container) is no format of the table.
    const std::string raw = Dds(8, 8, 1, 0xFFFFFFFFu, 256);
    DeviceTextureInfo info{};
    t = DeviceTexture_CreateFromImage(OwnedCopy(raw.data(), raw.size()), uint32_t(raw.size()), &info, true);
    ASSERT_NE(t, nullptr);
    // The size reader accepts the container and reports its format; it is the creation of the
    // Direct3D texture that refuses it.
    EXPECT_EQ(info.format, 17);
    Take();
    EXPECT_FALSE(DeviceTexture_EnsureCreated(t));
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateTexture2D"), 0);
    DeviceTexture_Free(t);
}

TEST_F(DeviceTargets, TheStackHoldsEightPushedLevelsAndPopStopsAtTheBase)
{
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    // At the base there is nothing to remove, but the pop still counts as a success.
    EXPECT_TRUE(GR_PopRenderTarget());
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    DeviceTexture* a = DeviceTexture_Create(8, 8, 0, DEVICE_CREATE_TARGET, 6);
    GR_SetRenderTarget(0, a, nullptr);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(GR_PushRenderTarget()) << i;
        EXPECT_EQ(GR_GetColourTarget(0), a) << "a push copies the level";
    }
    // With the base there are nine levels in all, so the ninth push is refused and leaves the
    // level at 8.
    EXPECT_FALSE(GR_PushRenderTarget());
    EXPECT_EQ(GR_RenderTargetLevel(), 8);
    // Slots run from 0 to 3, so 4 is one too many.
    EXPECT_FALSE(GR_SetRenderTarget(4, a, nullptr));
    // Two pops more than there were pushes, to show that the extra ones stop at the base.
    for (int i = 0; i < 10; ++i)
        GR_PopRenderTarget();
    EXPECT_EQ(GR_RenderTargetLevel(), 0);
    // Slot 0 without a depth: the colour is its own (view-less) depth.
    EXPECT_EQ(GR_GetDepthTarget(), a);
    Take();
    // Needed before the free as well: while the texture is in slot 0 it would be refused.
    GR_SetRenderTarget(0, nullptr, nullptr);
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "OMSetRenderTargets 1 0"), 1);  // the back buffer alone
    DeviceTexture_Free(a);
}

TEST_F(DeviceTargets, ACurrentTargetIsNotBoundAndNotFreed)
{
    DeviceTexture* colour = DeviceTexture_Create(8, 8, 0, DEVICE_CREATE_TARGET, 6);
    DeviceTexture* depth = DeviceTexture_Create(8, 8, 0, DEVICE_CREATE_DEPTH, 8);
    // The targets go on a pushed level so that one pop later removes colour and depth together.
    ASSERT_TRUE(GR_PushRenderTarget());
    Take();
    ASSERT_TRUE(GR_SetRenderTarget(0, colour, depth));
    // Four colour slots and a depth view go to the device although just slot 0 was given a
    // texture.
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "OMSetRenderTargets 4 1"), 1);
    // Setting the depth target already makes its device objects; no bind comes before this.
    ASSERT_NE(depth->d3d, nullptr);
    EXPECT_NE(depth->d3d->depthView, nullptr);

    DeviceDebugText().clear();
    GR_BindTexture(1, colour);
    GR_BindTexture(2, depth);
    EXPECT_EQ(DeviceDebugText(), "Trying to set texture that is also bound as surface - bailing...\n"
                                 "Trying to set texture that is also bound as depth buffer - bailing...\n");
    // The refused binds leave the stages as they were, so the device does not read from a surface
    // it is drawing to.
    EXPECT_EQ(GR_GetBoundStageTexture(1), nullptr);
    EXPECT_EQ(GR_GetBoundStageTexture(2), nullptr);

    // Refused with a report, and the object survives: the same pointer is bound and freed further
    // down.
    DeviceTexture_Free(colour);
    EXPECT_EQ(Reports(), "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    EXPECT_EQ(GR_GetColourTarget(0), colour);  // it stays

    // The level below never had these textures, so both stop being current targets here.
    GR_PopRenderTarget();
    GR_BindTexture(1, colour);  // no longer a target: bound, and made
    EXPECT_EQ(GR_GetBoundStageTexture(1), colour);
    // The refusal is still in the string and would hide whether the second free reports anything.
    Reports().clear();
    DeviceTexture_Free(colour);
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(GR_GetBoundStageTexture(1), nullptr);  // the stage forgot it
    DeviceTexture_Free(depth);
}

TEST_F(DeviceTargets, MultisampledTargetsResolveWhenBound)
{
    GR_Display_SetMultisampleLevel(4);
    DeviceTexture* t = DeviceTexture_Create(8, 8, 0, DEVICE_CREATE_TARGET, 6);
    DeviceTexture* d = DeviceTexture_Create(8, 8, 0, DEVICE_CREATE_DEPTH, 8);
    Take();
    ASSERT_TRUE(GR_SetRenderTarget(0, t, d));
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    // Bind flag 0x20 is a render target without shader access. The multisampled surface cannot be
    // sampled directly, which is why binding it needs a resolve.
    EXPECT_EQ(Count(calls, "CreateTexture2D 8x8 28 levels 1 samples 4 bind 0x20 "), 1);
    // 0x48 joins depth stencil and shader resource, so the depth, unlike the colour, can be read
    // by shaders as it is.
    EXPECT_EQ(Count(calls, "CreateTexture2D 8x8 44 levels 1 samples 4 bind 0x48 "), 1);
    EXPECT_EQ(Count(calls, "CreateDepthStencilView 45 4"), 1);  // multisampled view
    EXPECT_EQ(t->sampleCount, 4);
    // Being set as a target is enough to mark the surface; no draw takes place in this test.
    EXPECT_TRUE(t->d3d->flags & D3D_TEXTURE_UNRESOLVED);
    // Has to leave the slot first, since binding a current target is refused and nothing would be
    // resolved.
    GR_SetRenderTarget(0, nullptr, nullptr);
    GR_BindTexture(0, t);
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "ResolveSubresource 28"), 1);
    // The resolve clears the mark that setting the target left.
    EXPECT_FALSE(t->d3d->flags & D3D_TEXTURE_UNRESOLVED);
    EXPECT_EQ(GR_D3D_ReadDepthSurface(d), nullptr);  // a multisampled depth reads nothing
    GR_BindTexture(0, nullptr);
    DeviceTexture_Free(t);
    DeviceTexture_Free(d);
    GR_Display_SetMultisampleLevel(0);
}

TEST_F(DeviceTargets, EmptyStagesSampleTheWhiteTexture)
{
    ASSERT_NE(g_WhiteTexture, nullptr);
    EXPECT_EQ(g_WhiteTexture->width, 16);
    // ASSERT ends the test at the first wrong byte, where EXPECT could report 1,024 of them.
    for (int i = 0; i < 16 * 16 * 4; ++i)
        ASSERT_EQ(g_WhiteTexture->pixels[i], 0xFF);
    const int32_t before = tswaps;
    GR_BindWhiteToAllStages();
    // One swap for each of the eight stages, compared with the earlier value because the counter
    // keeps running.
    EXPECT_EQ(tswaps, before + 8);
    // A stage that samples the white texture still answers null, so callers can tell it from one
    // with a texture of its own.
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(GR_GetBoundStageTexture(stage), nullptr);
    ASSERT_NE(g_FrameTexture, nullptr);
    EXPECT_TRUE(g_FrameTexture->flags & DEVICE_TEXTURE_RESIDENT);
    EXPECT_NE(g_FrameTexture->d3d, nullptr);  // made at once
}

TEST(DeviceFormats, WithoutADeviceTheTableAnswers)
{
    // The table is consulted only while there is no device, so one left over from an earlier test
    // would change the answers.
    ASSERT_EQ(GR_D3D_Device, nullptr);
    // Indexed by format code: 6, 9, 10 and 12 to 15 are supported. The block formats 1, 3, 5 and
    // 16 are not, although textures can be made from them.
    const bool want[17] = {false, false, false, false, false, false, true,  false, false,
                           true,  true,  false, true,  true,  true,  true,  false};
    for (int32_t format = 0; format <= 16; ++format)
        EXPECT_EQ(GR_D3D_IsFormatSupported(format), want[format]) << format;
}

TEST_F(DeviceTargets, TheDeviceAnswersFormatSupportWithAllFourBits)
{
    EXPECT_TRUE(GR_D3D_IsFormatSupported(6));
    // Sets three of the four needed bits and leaves out blending; one absent bit is enough for a
    // no.
    ShimD3D11Null_SetFormatSupport(DXGI_FORMAT_R32_FLOAT, D3D11_FORMAT_SUPPORT_TEXTURE2D |
                                                              D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                                                              D3D11_FORMAT_SUPPORT_RENDER_TARGET);
    EXPECT_FALSE(GR_D3D_IsFormatSupported(10));  // not blendable
    EXPECT_FALSE(GR_D3D_IsFormatSupported(7));
    // Format 6 was supported at the start of the test, so the no that follows comes from the
    // failed query alone: an error counts as unsupported.
    ShimD3D11Null_Fail("CheckFormatSupport", E_FAIL);
    EXPECT_FALSE(GR_D3D_IsFormatSupported(6));
}

}  // namespace
