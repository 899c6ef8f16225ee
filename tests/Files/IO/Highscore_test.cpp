#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"
#include "FuzzSeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// With QF_SEED_DIR set, a seed for the save-data fuzz target: the reader's
// byte, then the bytes.
void Seed(char reader, const std::string& bytes) { FuzzSeed_Write("hiscore", reader, bytes); }

class HighscoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("qf-hiscore-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root);
        LoadSave_SetSaveDirectory(m_root.string().c_str());
        Highscore_Init();
        Highscore_ResetLoaded();
    }
    void TearDown() override
    {
        Highscore_Init();
        LoadSave_SetSaveDirectory(nullptr);
        fs::remove_all(m_root);
    }
    std::string ReadFile() const
    {
        uint32_t size = 0;
        void* bytes = LoadSave_ReadSaveFile("hiscore.dat", &size);
        std::string s = bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
        MEM_FREE(bytes);
        return s;
    }
    void WriteFile(const std::string& bytes) const
    {
        ASSERT_TRUE(LoadSave_WriteSaveFile("hiscore.dat", bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    static std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
    fs::path m_root;
};

TEST_F(HighscoreTest, InsertionKeepsDescendingOrderAndTiesGoBelow)
{
    Highscore_Add("zero", 0);  // every value is 0, none below it
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
    Highscore_Save();
    EXPECT_FALSE(fs::exists(m_root / "hiscore.dat")) << "an add that inserted nothing leaves the table unchanged";

    Highscore_Add("a", 100);
    Highscore_Add("b", 300);
    Highscore_Add("c", 200);
    Highscore_Add("d", 300);
    const char* names[] = {"b", "d", "c", "a", "<nobody>"};
    const int32_t values[] = {300, 300, 200, 100, 0};
    for (int32_t p = 1; p <= 5; ++p) {
        EXPECT_STREQ(Highscore_GetName(p), names[p - 1]) << p;
        EXPECT_EQ(Highscore_GetValue(p), values[p - 1]) << p;
    }
    EXPECT_STREQ(Highscore_GetName(10), "<nobody>");
    EXPECT_EQ(Highscore_GetName(0), nullptr);
    EXPECT_EQ(Highscore_GetName(11), nullptr);
    EXPECT_EQ(Highscore_GetValue(11), 0);
    for (int32_t v = 1; v <= 12; ++v)
        Highscore_Add("x", 1000 + v);  // the tenth place falls off each time
    EXPECT_EQ(Highscore_GetValue(1), 1012);
    EXPECT_EQ(Highscore_GetValue(10), 1003);
}

TEST_F(HighscoreTest, FileBytesAreExactAndLoadBack)
{
    Highscore_Add("abc", 5);
    Highscore_Save();
    std::string expected = "HISC" + U32(0) + U32(3) + "abc\xF0" + U32(5);
    for (int i = 0; i < 9; ++i)
        expected += U32(8) + "<nobody>" + U32(0);
    expected.replace(4, 4, U32(static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(ReadFile(), expected);
    Seed('h', expected);

    Highscore_Clear();
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "abc");
    EXPECT_EQ(Highscore_GetValue(1), 5);
    // Loading clears the changed flag: nothing is written afterwards.
    fs::remove(m_root / "hiscore.dat");
    Highscore_Save();
    EXPECT_FALSE(fs::exists(m_root / "hiscore.dat"));
}

TEST_F(HighscoreTest, ForeignOrCutFilesKeepTheTable)
{
    const std::string nameless = U32(0) + U32(0);
    struct Case {
        const char* what;
        std::string bytes;
        const char* first;  // name at place 1 afterwards
        int32_t firstValue;
        const char* second;
    };
    const Case cases[] = {
        {"wrong magic", "HISX" + U32(8), "<nobody>", 0, "<nobody>"},
        {"size field past the end", "HISC" + U32(1000) + U32(1) + "q\xF0\xF0\xF0" + U32(9), "<nobody>", 0, "<nobody>"},
        {"name longer than 256", "HISC" + U32(12) + U32(300), "<nobody>", 0, "<nobody>"},
        {"one whole entry", "HISC" + U32(16) + U32(1) + "q\xF0\xF0\xF0" + U32(9), "q", 9, "<nobody>"},
        {"second entry cut inside its name", "HISC" + U32(24) + U32(1) + "q\xF0\xF0\xF0" + U32(9) + U32(200),
         "q", 9, "<nobody>"},
        {"entry without a name", "HISC" + U32(16) + nameless + U32(2) + "zz\xF0\xF0" + U32(4), nullptr, 0, "zz"},
        {"too short for a size", "HIS", "<nobody>", 0, "<nobody>"},
    };
    for (const Case& c : cases) {
        Highscore_Init();
        WriteFile(c.bytes);
        Seed('h', c.bytes);
        Highscore_Load();
        if (c.first)
            EXPECT_STREQ(Highscore_GetName(1), c.first) << c.what;
        else
            EXPECT_EQ(Highscore_GetName(1), nullptr) << c.what;
        EXPECT_EQ(Highscore_GetValue(1), c.firstValue) << c.what;
        EXPECT_STREQ(Highscore_GetName(2), c.second) << c.what;
    }
}

TEST_F(HighscoreTest, ClearAloneWritesNothing)
{
    Highscore_Add("keep", 7);
    Highscore_Save();
    Highscore_Clear();
    fs::remove(m_root / "hiscore.dat");
    Highscore_Save();
    EXPECT_FALSE(fs::exists(m_root / "hiscore.dat"));
}

}  // namespace

namespace {

TEST_F(HighscoreTest, TheBuiltinsLoadTheFileOnce)
{
    Highscore_Add("first", 10);
    Highscore_Save();
    Highscore_Init();
    Highscore_EnsureLoaded();
    EXPECT_STREQ(Highscore_GetName(1), "first");
    Highscore_Add("second", 20);
    Highscore_Save();
    Highscore_Init();
    Highscore_EnsureLoaded();  // already loaded: the file is not read again
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
}

}  // namespace
