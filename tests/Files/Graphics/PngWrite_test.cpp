// The PNG writer: files in the save area and appends into script buffers,
// each result decoded back with libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Graphics/Graphics_PngSave.h"
#include "Files/IO/IO_LoadSave.h"

namespace fs = std::filesystem;

namespace {

// RGBA pixels of a PNG held in memory; empty when libpng refuses it.
std::vector<uint8_t> DecodeRgba(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h)
{
    // Zero initialisation matters: libpng requires the opaque pointer to be null and the version
    // to be set before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return {};
    // The format must be chosen between the two calls, because PNG_IMAGE_SIZE depends on it. A 5
    // by 3 RGBA image needs 5 * 3 * 4 = 60 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, matching the layout of the source arrays. On
    // failure w and h keep the caller's values.
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
        return {};
    *w = image.width;
    *h = image.height;
    return px;
}

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    // Binary mode keeps the bytes untranslated. A file that cannot be opened yields an empty
    // vector, which then fails to decode.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives a test its own save directory under the system temp folder and collects error reports
// through a hook, both undone in TearDown.
class PngWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("qf-pngwrite-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root);
        LoadSave_SetSaveDirectory(m_root.string().c_str());
        s_reports.clear();
        // A lambda used as a plain function pointer cannot capture the fixture, so the reports go
        // to a static list, which is cleared first.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
    }
    void TearDown() override
    {
        // The previous hook goes back so that later tests do not report into this list.
        Error_SetHook(m_hook);
        fs::remove_all(m_root);
    }
    fs::path m_root;
    ErrorHook m_hook = nullptr;
    // Reported, not shown: a shown error would leave the run aborting.
    static inline std::vector<std::string> s_reports;
};

TEST_F(PngWriteTest, OnePixelFileDecodesBackInANewFolder)
{
    const uint8_t pixel[4] = {0x12, 0x34, 0x56, 0x78};
    // A buffer index of -1 selects the file path, and the two missing folders have to be created
    // by the write.
    ASSERT_TRUE(write_png_file("shots/new/one.png", pixel, 1, 1, -1));
    const std::vector<uint8_t> bytes = ReadAll(m_root / "shots" / "new" / "one.png");
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = DecodeRgba(bytes.data(), bytes.size(), &w, &h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(px, std::vector<uint8_t>(pixel, pixel + 4));
}

TEST_F(PngWriteTest, RowsKeepTheirOrderAndBytes)
{
    const uint32_t W = 5, H = 3;
    std::vector<uint8_t> pixels(W * H * 4);
    // The step of 7 wraps modulo 256 without repeating within 60 bytes (the last is 59 * 7 + 1 =
    // 414, stored as 158), so a swapped row or channel changes the result.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(write_png_file("rows.png", pixels.data(), W, H, -1));
    const std::vector<uint8_t> bytes = ReadAll(m_root / "rows.png");
    uint32_t w = 0, h = 0;
    EXPECT_EQ(DecodeRgba(bytes.data(), bytes.size(), &w, &h), pixels);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
}

TEST_F(PngWriteTest, BufferReceivesTheImageAtItsPosition)
{
    // Four bytes cannot hold the image, so the write has to grow the buffer.
    const int32_t id = Buffer_Create(4, BUFFER_GROW, 1);
    ASSERT_GE(id, 0);
    IBuffer* b = Buffer_Get(id);
    const uint8_t head[3] = {'a', 'b', 'c'};
    // Moves the position to 3, where the image must begin.
    ASSERT_EQ(Buffer_WriteArray(id, head, 3), 0);
    const uint8_t pixels[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    ASSERT_TRUE(write_png_file(nullptr, pixels, 2, 1, id));
    // A PNG signature alone takes 8 bytes, so anything valid is longer than the 3-byte head plus
    // 8.
    ASSERT_GT(b->usedSize, 3 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), 3), "abc");
    uint32_t w = 0, h = 0;
    // The data pointer is read again after the write, since growing may have moved the storage.
    EXPECT_EQ(DecodeRgba(b->data + 3, size_t(b->usedSize) - 3, &w, &h), std::vector<uint8_t>(pixels, pixels + 8));
    // The position ends just past the image, so a following write would append.
    EXPECT_EQ(b->position, b->usedSize);
    Buffer_Free(id);
}

TEST_F(PngWriteTest, FailuresGiveFalse)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // The file opens (it lives in memory) but the close cannot write it.
    fs::create_directories(m_root / "taken.png");
    EXPECT_FALSE(write_png_file("taken.png", pixel, 1, 1, -1));
    // A name that climbs out of the save directory fails, and nothing appears beside the root.
    EXPECT_FALSE(write_png_file("../outside.png", pixel, 1, 1, -1));
    EXPECT_FALSE(fs::exists(m_root.parent_path() / "outside.png"));
    // No such buffer: the first block cannot be written.
    EXPECT_FALSE(write_png_file(nullptr, pixel, 1, 1, 9999));
    // One report for three failures: the two file cases return false silently, and the bad buffer
    // index is what gets reported.
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_NE(s_reports[0].find("Illegal Buffer Index 9999"), std::string::npos) << s_reports[0];
}

}  // namespace
