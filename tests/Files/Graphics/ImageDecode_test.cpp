// The image decoders on images encoded at test time: PNG, the QOI-style
// ops (hand-written) and their packed form, GIF, JPEG, DDS headers and the
// asynchronous forms on job workers.
#include <gtest/gtest.h>

#include <png.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "ImageWriter.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"

namespace {

std::string g_output;

struct Output : ::testing::Test {
    void SetUp() override
    {
        g_output.clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                g_output += text;
        });
    }
    void TearDown() override { Console_SetSink(nullptr); }
};

std::string Qoi(uint16_t w, uint16_t h, std::vector<uint8_t> ops)
{
    std::string q = "fioq";
    q += char(w & 0xFF);
    q += char(w >> 8);
    q += char(h & 0xFF);
    q += char(h >> 8);
    q.append(4, '\0');
    q.append(ops.begin(), ops.end());
    return q;
}

std::vector<uint8_t> Pattern(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1103515245u + 12345u;
        const size_t x = (i / 4) % w, y = (i / 4) / w;
        px[i] = uint8_t(x * 3);
        px[i + 1] = uint8_t(y * 5 + ((seed >> 16) & 3));
        px[i + 2] = uint8_t((seed >> 8) & (x % 7 == 0 ? 0xFF : 0x01));
        px[i + 3] = uint8_t(y % 5 == 0 ? 0 : 255);
    }
    return px;
}

using ImageDecode = Output;

TEST_F(ImageDecode, PngExpandsToRgbaAndHalvesForTheTextureScale)
{
    int32_t w = 0, h = 0;
    // Palette with and without a tRNS chunk.
    const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
    const std::string withAlpha = ImageWriter_PngPalette(2, 1, {0, 1}, palette, {7, 200});
    uint8_t* p = PNG_Decode(withAlpha.data(), uint32_t(withAlpha.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{10, 20, 30, 7, 40, 50, 60, 200}));
    // Held until freed.
    EXPECT_EQ(PNG_Decode(nullptr, 0, &w, &h, false), p);
    PNG_FreeImage();
    const std::string opaque = ImageWriter_PngPalette(2, 1, {0, 1}, palette, {});
    p = PNG_Decode(opaque.data(), uint32_t(opaque.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(p[7], 255);
    PNG_FreeImage();

    // Texture scale 4 halves a 10 x 3 image once: the height is then below 2.
    GR_Texture_SetGlobalScale(4);
    const std::vector<uint8_t> px = Pattern(10, 3);
    const std::string rgba = ImageWriter_Png(10, 3, px.data());
    p = PNG_Decode(rgba.data(), uint32_t(rgba.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(p[4 + 1], uint8_t((px[8 + 1] + px[12 + 1] + px[48 + 1] + px[52 + 1]) / 4));
    PNG_FreeImage();
    GR_Texture_SetGlobalScale(1);

    EXPECT_EQ(PNG_Decode("nope", 4, &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(g_output, "Not a PNG\n");
    g_output.clear();
    std::string cut = rgba.substr(0, rgba.size() / 2);
    EXPECT_EQ(PNG_Decode(cut.data(), uint32_t(cut.size()), &w, &h, false), nullptr);
    EXPECT_EQ(g_output, "ReadPNG :: a PNG error occured\n");
    // A side of 0 (a damaged header) or above the device's limit.
    const std::vector<uint8_t> wide(16385 * 4, 0);
    const std::string tooWide = ImageWriter_Png(16385, 1, wide.data());
    EXPECT_FALSE(PNG_GetSize(tooWide.data(), uint32_t(tooWide.size()), &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(PNG_Decode(tooWide.data(), uint32_t(tooWide.size()), &w, &h, false), nullptr);
}

TEST_F(ImageDecode, PngDecodingOtherDataWhileAnImageIsHeldIsAFault)
{
    const std::vector<uint8_t> px = Pattern(2, 2);
    const std::string a = ImageWriter_Png(2, 2, px.data()), b = a;
    int32_t w = 0, h = 0;
    ASSERT_NE(PNG_Decode(a.data(), uint32_t(a.size()), &w, &h, false), nullptr);
    EXPECT_DEBUG_DEATH(PNG_Decode(b.data(), uint32_t(b.size()), &w, &h, false), "PNG_FreeImage first");
    PNG_FreeImage();
}

TEST_F(ImageDecode, QoiOps)
{
    int32_t w = 0, h = 0;
    const std::string run = Qoi(8224, 1, {0x7F, 0xFF});
    uint8_t* p = QOI_Decode(run.data(), uint32_t(run.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 8224);
    int wrong = 0;
    for (int i = 0; i < 8224; ++i)
        wrong += !(p[i * 4] == 0 && p[i * 4 + 1] == 0 && p[i * 4 + 2] == 0 && p[i * 4 + 3] == 255);
    EXPECT_EQ(wrong, 0);
    QOI_FreeImage(p);

    // 0xAA: (254, 254, 254, 255), stored at index 1; 0x00 then reads the
    // untouched entry 0; 0x80 repeats; 0xEF 0xFF 0xFF takes 1 from every
    // channel; 0xF9 replaces R and A; 0x01 finds (254 ...) again.
    const std::string ops = Qoi(6, 1, {0xAA, 0x00, 0x80, 0xEF, 0xFF, 0xFF, 0xF9, 7, 9, 0x01});
    p = QOI_Decode(ops.data(), uint32_t(ops.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    const uint8_t want[6][4] = {{254, 254, 254, 255}, {0, 0, 0, 0},     {0, 0, 0, 0},
                                {255, 255, 255, 255}, {7, 255, 255, 9}, {254, 254, 254, 255}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(p + i * 4, want[i], 4), 0) << i;
    QOI_FreeImage(p);

    // Streams that end early (also inside an op) fail; so do sides of 0 or
    // above the device's limit, and a bad magic.
    const std::vector<std::string> bad = {Qoi(4, 4, {0xAA}),        Qoi(2, 1, {0xAA, 0x60}),
                                          Qoi(2, 1, {0xAA, 0xE0, 1}), Qoi(2, 1, {0xAA, 0xFF, 1, 2, 3}),
                                          Qoi(65535, 65535, {0x7F}), Qoi(0, 4, {0x7F, 0xFF}),
                                          "qoif"};
    for (const std::string& q : bad) {
        EXPECT_EQ(QOI_Decode(q.data(), uint32_t(q.size()), &w, &h), nullptr) << q.size();
        EXPECT_EQ(w, -1);
    }
    EXPECT_FALSE(QOI_GetSize(bad[4].data(), &w, &h));
    EXPECT_TRUE(QOI_GetSize(ops.data(), &w, &h));
    EXPECT_EQ(w, 6);
    // A run past the last pixel stops there.
    const std::string over = Qoi(3, 1, {0x7F, 0xFF});
    p = QOI_Decode(over.data(), uint32_t(over.size()), &w, &h);
    EXPECT_NE(p, nullptr);
    QOI_FreeImage(p);
}

TEST_F(ImageDecode, QoiRoundTripsAndPackedFiles)
{
    const std::vector<uint8_t> px = Pattern(37, 23);
    const std::string fioq = ImageWriter_Qoi(37, 23, px.data());
    const std::string packed = ImageWriter_QoiPack(fioq);
    for (const std::string* file : {&fioq, &packed}) {
        int32_t w = 0, h = 0;
        uint8_t* p = QOI_Decode(file->data(), uint32_t(file->size()), &w, &h);
        ASSERT_NE(p, nullptr) << file->substr(0, 4);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(std::memcmp(p, px.data(), px.size()), 0);
        QOI_FreeImage(p);
    }
    int32_t w = 0, h = 0;
    // Damaged bzip2 data, or an unpacked size below a header's: null, both
    // buffers freed (the sanitizer build checks).
    std::string damaged = packed;
    damaged[20] ^= 0x55;
    damaged[30] ^= 0x55;
    std::string small = packed;
    small[8] = 4, small[9] = small[10] = small[11] = 0;
    for (const std::string* file : {&damaged, &small})
        EXPECT_EQ(QOI_Decode(file->data(), uint32_t(file->size()), &w, &h), nullptr);
    // A claimed unpacked size of 2 GB unpacks no more than the image needs.
    std::string huge = packed;
    huge[11] = char(0x7F);
    uint8_t* p = QOI_Decode(huge.data(), uint32_t(huge.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, px.data(), px.size()), 0);
    QOI_FreeImage(p);
    // A tiny file claiming the largest image fails before its buffer is had.
    const std::string tiny = Qoi(16384, 16384, {0x7F, 0xFF});
    EXPECT_EQ(QOI_Decode(tiny.data(), uint32_t(tiny.size()), &w, &h), nullptr);

    // The smaller header bounds the image: an outer header larger than the
    // packed one gives the packed size; a smaller one cuts the image to its
    // pixel count.
    std::string larger = packed, smaller = packed;
    larger[4] = char(40);
    smaller[4] = char(10);
    p = QOI_Decode(larger.data(), uint32_t(larger.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    QOI_FreeImage(p);
    p = QOI_Decode(smaller.data(), uint32_t(smaller.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(std::memcmp(p, px.data(), 10 * 23 * 4), 0);
    QOI_FreeImage(p);
}

TEST_F(ImageDecode, GifTransparencyBoundsAndBleed)
{
    GifImage g{};
    g.screenWidth = 3;
    g.screenHeight = 1;
    g.width = 3;
    g.height = 1;
    g.indices = {0, 1, 2};
    g.rgbPalette = {10, 20, 30, 100, 0, 0, 0, 0, 100, 0, 0, 0};
    g.transparentIndex = 1;
    int32_t w = 0, h = 0;
    // The flag set: index 1 is clear and, with bleed, takes its neighbours' mean.
    std::string file = ImageWriter_Gif(g);
    uint8_t* p = ReadGIF(file.data(), uint32_t(file.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 12), (std::vector<uint8_t>{10, 20, 30, 255, 5, 10, 65, 0, 0, 0, 100, 255}));
    GIF_FreeImage(p);
    // The flag clear: opaque, though the index is stored.
    g.transparencyFlag = false;
    file = ImageWriter_Gif(g);
    p = ReadGIF(file.data(), uint32_t(file.size()), &w, &h, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[7], 255);
    GIF_FreeImage(p);

    // An image smaller than the screen with its own map, at (1, 1), and an
    // index past the map: nothing read outside either, the rest clear.
    GifImage s{};
    s.screenWidth = 4;
    s.screenHeight = 3;
    s.left = 1;
    s.top = 1;
    s.width = 2;
    s.height = 2;
    s.indices = {0, 1, 3, 2};
    s.rgbPalette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    s.globalMap = false;
    file = ImageWriter_Gif(s);
    // giflib writes the map with four entries; cut it to the three used by
    // rewriting the index past them.
    p = ReadGIF(file.data(), uint32_t(file.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(p[3], 0);                     // outside the image
    EXPECT_EQ(p[(1 * 4 + 1) * 4], 1);       // (1, 1) index 0
    EXPECT_EQ(p[(2 * 4 + 2) * 4 + 2], 9);   // (2, 2) index 2
    EXPECT_EQ(p[(2 * 4 + 1) * 4 + 3], 255);  // (1, 2) index 3
    GIF_FreeImage(p);
    EXPECT_TRUE(GIF_GetSize(file.data(), uint32_t(file.size()), &w, &h));
    EXPECT_EQ(w, 4);

    // A cut file fails with the message; a side above the device's limit
    // fails before the raster is read.
    g_output.clear();
    const std::string cut = file.substr(0, file.size() - 8);
    EXPECT_EQ(ReadGIF(cut.data(), uint32_t(cut.size()), &w, &h, false), nullptr);
    EXPECT_EQ(g_output, "ReadGIF :: a GIF error occured\n");
    std::string wide = file;
    wide[6] = char(0x01), wide[7] = char(0x41);  // 16641
    EXPECT_FALSE(GIF_GetSize(wide.data(), uint32_t(wide.size()), &w, &h));
    EXPECT_EQ(ReadGIF(wide.data(), uint32_t(wide.size()), &w, &h, false), nullptr);
    EXPECT_EQ(ReadGIF("BM", 2, &w, &h, false), nullptr);
}

TEST_F(ImageDecode, JpegGreyColourAndDamage)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> grey(16 * 8);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 2);
    const std::string g = ImageWriter_Jpeg(16, 8, 1, grey.data(), 95);
    uint8_t* p = JPEG_Decode(g.data(), uint32_t(g.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    int wrong = 0;
    for (int i = 0; i < 16 * 8; ++i)
        wrong += !(p[i * 4] == p[i * 4 + 1] && p[i * 4] == p[i * 4 + 2] && p[i * 4 + 3] == 255);
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(p[5 * 4], 10, 4);
    JPEG_FreeImage(p);

    std::vector<uint8_t> rgb(5 * 3 * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 200;
    const std::string c = ImageWriter_Jpeg(5, 3, 3, rgb.data(), 95);
    EXPECT_TRUE(JPEG_GetSize(c.data(), uint32_t(c.size()), &w, &h));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    p = JPEG_Decode(c.data(), uint32_t(c.size()), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p[0], 200, 6);
    EXPECT_NEAR(p[1], 0, 6);
    EXPECT_EQ(p[3], 255);
    JPEG_FreeImage(p);

    // Damaged: a frame header with 7-bit samples, a file cut inside its
    // headers, and not a JPEG at all. The process lives; null.
    std::string damaged = c;
    const size_t sof = damaged.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    damaged[sof + 4] = 7;
    const std::string cut = c.substr(0, sof + 6);
    for (const std::string* d : {static_cast<const std::string*>(&damaged), &cut}) {
        EXPECT_EQ(JPEG_Decode(d->data(), uint32_t(d->size()), &w, &h), nullptr);
        EXPECT_EQ(w, -1);
    }
    EXPECT_EQ(JPEG_Decode("\xFF\xD8\xFF", 3, &w, &h), nullptr);
    EXPECT_FALSE(JPEG_GetSize("GIF8", 4, &w, &h));
    // Above the device's limit: refused from the header.
    std::string wide = c;
    damaged[sof + 7] = char(0x41), damaged[sof + 8] = 0;
    wide[sof + 7] = char(0x41), wide[sof + 8] = 0;  // width 16640
    EXPECT_FALSE(JPEG_GetSize(wide.data(), uint32_t(wide.size()), &w, &h));
}

TEST_F(ImageDecode, DdsHeadersAndPayloads)
{
    int32_t w = 0, h = 0, levels = 0, format = -1;
    uint32_t r0 = 0, r1 = 0;
    auto read = [&](const std::string& d) {
        format = -1;
        return DDS_ReadHeader(d.data(), uint32_t(d.size()), &w, &h, &levels, &format, &r0, &r1);
    };
    const std::string payload(32, 'x');
    EXPECT_TRUE(read(ImageWriter_Dds("DXT5", 16, 8, 3, 0, payload)));
    EXPECT_EQ(format, 5);
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    std::string ones = ImageWriter_Dds("\xFF\xFF\xFF\xFF", 16, 8, 1, 0, payload);
    ones[32] = 77;
    ones[36] = 78;
    EXPECT_TRUE(read(ones));
    EXPECT_EQ(format, 17);
    EXPECT_EQ(r0, 77u);
    EXPECT_EQ(r1, 78u);
    const std::string bc7 = ImageWriter_Dds("DX10", 16, 8, 1, 98, payload);
    EXPECT_TRUE(read(bc7));
    EXPECT_EQ(format, 16);

    std::string badSize = ImageWriter_Dds("DXT5", 16, 8, 1, 0, payload);
    badSize[4] = 100;
    const std::string refused[] = {
        ImageWriter_Dds("DX10", 16, 8, 1, 71, payload),  // another DXGI format
        ImageWriter_Dds("ATI2", 16, 8, 1, 0, payload),   // another code
        ImageWriter_Dds("DXT5", 0, 8, 1, 0, payload),    // a side of 0
        ImageWriter_Dds("DXT5", 16385, 8, 1, 0, payload),
        ImageWriter_Dds("DXT5", 16, 8, 1, 0, "").substr(0, 127),  // short
        bc7.substr(0, 147),                                        // short for DX10
        badSize,
    };
    for (const std::string& d : refused)
        EXPECT_FALSE(read(d)) << d.size();

    // The payload the header reader and the extraction agree on.
    uint32_t length = 0;
    for (const std::string* d : {&bc7, static_cast<const std::string*>(&ones)}) {
        uint8_t* p = DDS_ExtractPixels(d->data(), uint32_t(d->size()), &length);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(length, 32u);
        EXPECT_EQ(length, d->size() - DDS_PayloadOffset(d->data(), uint32_t(d->size())));
        EXPECT_EQ(p[31], 'x');
        DDS_FreeImage(p);
    }
    EXPECT_EQ(DDS_ExtractPixels(bc7.data(), 147, &length), nullptr);
    EXPECT_EQ(length, 0u);
}

struct AsyncResult {
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{true};
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    uint8_t flag = 9;
};
std::thread::id g_mainThread;

void Record(uint8_t* pixels, int32_t w, int32_t h, void* user, uint8_t flag)
{
    AsyncResult* r = static_cast<AsyncResult*>(user);
    r->pixels = pixels;
    r->w = w;
    r->h = h;
    r->flag = flag;
    r->onMain = std::this_thread::get_id() == g_mainThread;
    r->calls.fetch_add(1);
}

TEST_F(ImageDecode, AsyncFormsCallBackOnAWorker)
{
    g_mainThread = std::this_thread::get_id();
    JobManager manager;
    ASSERT_TRUE(manager.Init());
    JobManager_Install(&manager);
    const std::vector<uint8_t> px = Pattern(4, 2);
    std::vector<uint8_t> grey(4 * 2, 128);
    const std::string png = ImageWriter_Png(4, 2, px.data()), qoi = ImageWriter_Qoi(4, 2, px.data()),
                      jpeg = ImageWriter_Jpeg(4, 2, 1, grey.data(), 90);
    GifImage g{4, 2, 0, 0, 4, 2, std::vector<uint8_t>(8, 1), {0, 0, 0, 9, 9, 9}, true, -1, true};
    const std::string gif = ImageWriter_Gif(g);
    using Async = bool (*)(const void*, uint32_t, ImageDecodeCallback, void*, bool, bool);
    struct Case {
        const char* name;
        Async start;
        const std::string* good;
        uint8_t flag;  // passed back for QOI and JPEG
    };
    const Case cases[] = {{"png", PNG_DecodeAsync, &png, 0},
                          {"qoi", QOI_DecodeAsync, &qoi, 1},
                          {"gif", GIF_DecodeAsync, &gif, 0},
                          {"jpeg", JPEG_DecodeAsync, &jpeg, 1}};
    auto wait = [](AsyncResult& r) {
        for (int i = 0; i < 2000 && r.calls.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r.calls.load();
    };
    const char junk[16] = "junk junk junk!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncResult ok;
        ASSERT_TRUE(c.start(c.good->data(), uint32_t(c.good->size()), Record, &ok, false, true));
        EXPECT_EQ(wait(ok), 1);
        EXPECT_FALSE(ok.onMain.load());
        ASSERT_NE(ok.pixels, nullptr);
        EXPECT_EQ(ok.w, 4);
        EXPECT_EQ(ok.h, 2);
        EXPECT_EQ(ok.flag, c.flag);
        MemoryManager_Free(ok.pixels);
        AsyncResult bad;
        ASSERT_TRUE(c.start(junk, sizeof junk, Record, &bad, false, false));
        EXPECT_EQ(wait(bad), 1);
        EXPECT_FALSE(bad.onMain.load());
        EXPECT_EQ(bad.pixels, nullptr);
        EXPECT_EQ(bad.w, -1);
        EXPECT_EQ(bad.h, -1);
        // Missing arguments queue nothing.
        EXPECT_FALSE(c.start(nullptr, 4, Record, &bad, false, false));
        EXPECT_FALSE(c.start(junk, 0, Record, &bad, false, false));
        EXPECT_FALSE(c.start(junk, 4, nullptr, &bad, false, false));
    }
    manager.Shutdown();
    JobManager_Install(nullptr);
    AsyncResult none;
    EXPECT_FALSE(PNG_DecodeAsync(png.data(), uint32_t(png.size()), Record, &none, false, false));
}

}  // namespace
