// Listing and attributes over both file areas, and the environment reader.
#include "Files/IO/IO_FileQuery.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Env.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// save: a.txt, .hidden, both.txt, sub/ ; bundle: both.txt, b.dat, readonly.txt, dir/
class FileQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("qf-filequery-" + std::to_string(std::random_device{}()));
        fs::remove_all(m_root);
        Touch(m_root / "save" / "a.txt");
        Touch(m_root / "save" / ".hidden");
        Touch(m_root / "save" / "both.txt");
        fs::create_directories(m_root / "save" / "sub");
        Touch(m_root / "bundle" / "both.txt");
        Touch(m_root / "bundle" / "b.dat");
        Touch(m_root / "bundle" / "readonly.txt");
        fs::permissions(m_root / "bundle" / "readonly.txt", fs::perms::owner_read);
        fs::create_directories(m_root / "bundle" / "dir");
        LoadSave_SetBundleDirectory((m_root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
    }
    void TearDown() override
    {
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
    }

    static std::vector<std::string> Find(const char* pattern, int32_t mask, bool sorted = true)
    {
        FileFindList list;
        File_FindFiles(&list, pattern, mask);
        std::vector<std::string> names(list.names, list.names + list.count);
        FileFindList_Clear(&list);
        if (sorted)
            std::sort(names.begin(), names.end());
        return names;
    }
    fs::path m_root;
};

using Names = std::vector<std::string>;

TEST_F(FileQueryTest, MasksAndBothAreas)
{
    EXPECT_EQ(Find("*.*", 0), (Names{".hidden", "a.txt", "b.dat", "both.txt", "readonly.txt"}));
    EXPECT_EQ(Find("*", 0x10), (Names{".hidden", "a.txt", "b.dat", "both.txt", "dir", "readonly.txt", "sub"}));
    EXPECT_EQ(Find("*", 0x2), Names{".hidden"});
    EXPECT_EQ(Find("*", 0x1), Names{"readonly.txt"});
    EXPECT_EQ(Find("*", 0x4), Names{});
    // The save area's names come first; a name in both is listed once.
    const Names inOrder = Find("b*", 0, false);
    ASSERT_EQ(inOrder.size(), 2u);
    EXPECT_EQ(inOrder[0], "both.txt");
    EXPECT_EQ(Find("../*", 0), Names{});
    EXPECT_EQ(Find("/etc/*", 0), Names{});
    EXPECT_EQ(Find("", 0), Names{});
}

TEST_F(FileQueryTest, AttributesFromEitherArea)
{
    EXPECT_EQ(Win_GetFileAttributes("a.txt"), 0x20);
    EXPECT_EQ(Win_GetFileAttributes("readonly.txt"), 0x21);  // bundle only
    EXPECT_EQ(Win_GetFileAttributes(".hidden"), 0x22);
    EXPECT_EQ(Win_GetFileAttributes("dir"), 0x10);
    EXPECT_EQ(Win_GetFileAttributes("missing.txt"), 0);
    // ".." that stays inside the save area is the area's own file; one that
    // leaves it is refused even though the file exists.
    EXPECT_EQ(Win_GetFileAttributes("../save/a.txt"), 0x20);
    Touch(m_root / "outside.txt");
    EXPECT_EQ(Win_GetFileAttributes("../outside.txt"), 0);
}

TEST(PlatformEnv, UnsetIsNullAndEmptyIsEmpty)
{
    ::unsetenv("QF_TEST_UNSET");
    EXPECT_EQ(Platform_GetEnvUTF8("QF_TEST_UNSET"), nullptr);
    ::setenv("QF_TEST_EMPTY", "", 1);
    char* empty = Platform_GetEnvUTF8("QF_TEST_EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    MEM_FREE(empty);
    ::setenv("QF_TEST_TEXT", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", 1);
    char* text = Platform_GetEnvUTF8("QF_TEST_TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    MEM_FREE(text);
    EXPECT_EQ(Platform_GetEnvUTF8(nullptr), nullptr);
}

}  // namespace
