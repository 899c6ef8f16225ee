// The save-area sandbox, the allow lists, LoadSaveFile, and the folders:
// recursive deletion, the temporary and cache folders and their root.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Buffer/Buffer_FileStream.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/IO/IO_Path.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Checks where game code may write, delete and create files, using real folders, links and threads
// under a throwaway root. Each fixture test points the save, bundle and temporary roots at that
// tree, calls the library, then compares returned names, disk contents and console text. The
// library keeps its roots, allow lists, option flags and folder names between calls, so SetUp and
// TearDown put them back around each test. Console output collects in this one string, which a
// test clears before a step whose messages it wants to examine alone.
std::string g_Console;

// Goes straight to the disk without the library, so a test can also plant files outside the save
// area. Binary mode keeps line ends and byte-order marks exact. ASSERT_NE returns from the helper
// only, which is why it must return void; the calling test carries on.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A file that can't be opened yields "<missing>", which keeps it distinct from an empty file in a
// comparison. Binary mode leaves CR LF pairs visible.
std::string ReadFile(const fs::path& path)
{
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Roots in a temporary folder: root/game (the current and game directory),
// root/save (the save prefix), root/tmp (the temporary root).
class SandboxTest : public ::testing::Test {
protected:
    // The folder "tmp" is named as the temporary root but not created here: some tests need the
    // library to make it, and another puts a link in its place first.
    void SetUp() override
    {
        // The path is made canonical because tests compare whole strings: a link in the system's
        // temporary path would otherwise make expected and resolved names differ. The weak form is
        // needed as the folder doesn't exist yet. The random suffix keeps parallel runs apart.
        m_root = fs::weakly_canonical(fs::temp_directory_path() /
                                      ("qf-sandbox-" + std::to_string(std::random_device{}())));
        fs::create_directories(m_root / "game");
        fs::create_directories(m_root / "save");
        // Remembered before the change, since TearDown has to step out of the tree before deleting
        // it.
        m_oldCurrent = fs::current_path();
        fs::current_path(m_root / "game");
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        Shim_SetTempRoot((m_root / "tmp").string().c_str());
        FileAllowList_Clear();
        LoadSave_ResetFolders();
        g_Console.clear();
        Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
    }
    // Undoes every global setting made by SetUp and by tests that switch the option flags,
    // wallpaper mode, project name or clock. Otherwise a test that ends early at a failed ASSERT
    // would pass its settings on to the next one.
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Code_SetGameOptionFlags(0);
        Platform_SetWallpaper(false);
        LoadSave_SetProjectNameForTests(nullptr);
        LoadSave_SetClockForTests(nullptr);
        LoadSave_ResetFolders();
        FileAllowList_Clear();
        Shim_SetTempRoot(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        fs::current_path(m_oldCurrent);
        // The error_code overloads keep a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, ec);
        fs::remove_all(m_root, ec);
    }
    // Returns the mapped name, or an empty string when the name is refused; the status code goes
    // to result if the caller wants it.
    std::string Save(const char* name, int32_t* result = nullptr)
    {
        char out[2048];
        const int32_t r = LoadSave_SaveFileName(out, sizeof out, name);
        if (result)
            *result = r;
        return out;
    }
    // The argument must not start with a slash, because joining an absolute path would replace
    // m_root instead of extending it.
    std::string S(const char* relative) const { return (m_root / relative).string(); }
    fs::path m_root;
    fs::path m_oldCurrent;
};

TEST_F(SandboxTest, SaveNames)
{
    struct Case {
        std::string name;
        std::string expected;  // "" refused
        const char* console;   // a line the console must show, or null for none
    };
    const std::string save = S("save");
    // The third row shows the redirection: a full path in the game directory keeps its part below
    // that directory, so game/sub/x.sav becomes save/sub/x.sav, with a warning. The two plain
    // relative names go to the save area silently. The empty and the overlong name are refused
    // without a console line, unlike names that lead outside.
    const Case cases[] = {
        {"x.sav", save + "/x.sav", nullptr},
        {"sub\\x.sav", save + "/sub/x.sav", nullptr},
        {S("game/sub/x.sav"), save + "/sub/x.sav", "Warning! Save location - redirected to: '"},
        {"../x.sav", "", "Error! not allowing file operation with filename '"},
        // A byte prefix of the current directory is not inside it.
        {S("gamex/f"), "", "Error! not allowing file operation with filename '"},
        {S("savex/f"), "", "Error! not allowing file operation with filename '"},
        {"", "", nullptr},
        {std::string(600, 'a'), "", nullptr},  // too long for the system: refused, not cut
    };
    for (const Case& c : cases) {
        g_Console.clear();
        int32_t result = 0;
        EXPECT_EQ(Save(c.name.c_str(), &result), c.expected) << c.name;
        EXPECT_EQ(result, c.expected.empty() ? -1 : 0) << c.name;
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // console text begins with the expected words.
        if (c.console)
            EXPECT_EQ(g_Console.rfind(c.console, 0), 0u) << c.name << ": " << g_Console;
        else
            EXPECT_EQ(g_Console, "") << c.name;
    }
    g_Console.clear();
    // The message shows the resolved full path, not the name as given: one step up from either
    // game or save is the test root, hence root/x.sav.
    Save("../x.sav");
    EXPECT_EQ(g_Console, "Error! not allowing file operation with filename '" + S("x.sav") + "'.\n");
}

TEST_F(SandboxTest, SandboxOffAndWallpaper)
{
    const std::string outside = S("other/x.sav");
    EXPECT_EQ(Save(outside.c_str()), "");
    // With this flag set, the path that was just refused comes back unchanged.
    Code_SetGameOptionFlags(GAME_OPTION_SAVE_AREA_MAPPING);
    EXPECT_EQ(Save(outside.c_str()), outside);
    Platform_SetWallpaper(true);  // wallpaper mode keeps the sandbox whatever the option says
    EXPECT_EQ(Save(outside.c_str()), "");
}

TEST_F(SandboxTest, BundleNames)
{
    // The mixed-case spelling on disk matters: the lookups below ask in lower case and must get
    // the real spelling back.
    WriteFile(m_root / "game" / "Data" / "X.txt", "x");
    char out[2048];
    EXPECT_EQ(LoadSave_BundleFileName(out, sizeof out, "data/x.txt"), 0);
    EXPECT_EQ(std::string(out), S("game/Data/X.txt"));  // any case
    // "gamex" shares its first letters with "game" but is a sibling folder. A refusal also leaves
    // the output buffer as an empty string.
    EXPECT_EQ(LoadSave_BundleFileName(out, sizeof out, S("gamex/x.txt").c_str()), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LoadSave_BundleFileName(out, sizeof out, "../save/x"), -1);
    // The working directory maps onto the game directory too.
    LoadSave_SetWorkingDirectory(S("work").c_str());
    EXPECT_EQ(LoadSave_BundleFileName(out, sizeof out, S("work/data/x.txt").c_str()), 0);
    EXPECT_EQ(std::string(out), S("game/Data/X.txt"));
    // Reset here because TearDown doesn't restore the working directory setting.
    LoadSave_SetWorkingDirectory(nullptr);
}

TEST_F(SandboxTest, TemporaryFolderIsOpenedSilently)
{
    LoadSave_SetProjectNameForTests("");
    ASSERT_TRUE(LoadSave_CreateTempDirectory());
    // The returned name ends in a slash, so file names can be appended directly.
    const std::string temp = LoadSave_GetTempDirectory();
    g_Console.clear();
    EXPECT_EQ(Save((temp + "a.txt").c_str()), temp + "a.txt");
    EXPECT_EQ(g_Console, "");
    EXPECT_TRUE(FileAllowList_Match(FILE_ALLOW_BUNDLE, (temp + "b/c").c_str()));
    // Dropping the final slash and adding "x" gives a sibling whose name merely starts like the
    // temporary folder's. The allow list has to compare whole path components to reject it.
    EXPECT_FALSE(FileAllowList_Match(FILE_ALLOW_BUNDLE, (temp.substr(0, temp.size() - 1) + "x/c").c_str()));
    // The folder "deep" doesn't exist yet, so the write must create it as well.
    EXPECT_TRUE(LoadSave_WriteSaveFile((temp + "deep/f.bin").c_str(), "ab", 2));
    EXPECT_EQ(ReadFile(temp + "deep/f.bin"), "ab");
}

TEST_F(SandboxTest, AllowListsAreReadWhileTheyGrow)
{
    // One thread matches without pause while the main thread adds 200 entries. How many matches
    // succeed depends on timing, so the hit count gets only a lower bound; the exact answers are
    // checked after the join.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int64_t hits = 0;
        while (!done)
            hits += FileAllowList_Match(FILE_ALLOW_SAVE, "/allowed/0/x") ? 1 : 0;
        EXPECT_GE(hits, 0);
    });
    // Even entries are added with true and cover what lies below them; odd ones are added with
    // false and cover only their own path. So "/allowed/0/x" matches, while "/allowed/1" matches
    // but "/allowed/1/x" doesn't.
    for (int i = 0; i < 200; ++i)
        FileAllowList_Add(FILE_ALLOW_SAVE, ("/allowed/" + std::to_string(i)).c_str(), i % 2 == 0);
    done = true;
    reader.join();
    EXPECT_TRUE(FileAllowList_Match(FILE_ALLOW_SAVE, "/allowed/0/x"));
    EXPECT_FALSE(FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, "/allowed/1/x"));
    EXPECT_TRUE(FileAllowList_Match(FILE_ALLOW_SAVE, "/allowed/1"));
    EXPECT_FALSE(FileAllowList_Match(FILE_ALLOW_SAVE, "/Allowed/0/x"));  // case counts
}

TEST_F(SandboxTest, LoadSaveFile)
{
    // The file holds six bytes: three of byte-order mark, then "hi" and a line feed. Text mode
    // starts at offset 3, past the mark, while binary mode starts at 0.
    WriteFile(m_root / "save" / "bom.txt", "\xEF\xBB\xBFhi\n");
    LoadSaveFile* text = LoadSaveFile_Open("bom.txt", "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(LoadSaveFile_Tell(text), 3);
    EXPECT_EQ(LoadSaveFile_ReadChar(text), 'h');
    EXPECT_FALSE(LoadSaveFile_Close(text));  // read only: nothing saved
    LoadSaveFile* binary = LoadSaveFile_Open("bom.txt", "rb");
    EXPECT_EQ(LoadSaveFile_Tell(binary), 0);
    // Seeking to the end gives offset 6. A read there returns 0xFF, the same value a real 0xFF
    // byte would give, and still advances to 7, so callers need Eof to tell the two apart.
    LoadSaveFile_Seek(binary, 0, 2);
    EXPECT_TRUE(LoadSaveFile_Eof(binary));
    EXPECT_EQ(LoadSaveFile_ReadChar(binary), 0xFF);
    EXPECT_EQ(LoadSaveFile_Tell(binary), 7);  // moved past the end
    EXPECT_TRUE(LoadSaveFile_Eof(binary));
    LoadSaveFile_Close(binary);

    EXPECT_EQ(LoadSaveFile_Open("missing.txt", "r"), nullptr);
    EXPECT_EQ(LoadSaveFile_Open("missing.txt", "x"), nullptr);
    LoadSaveFile* appended = LoadSaveFile_Open("new/out.txt", "a");
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(LoadSaveFile_Tell(appended), 0);
    // The result counts bytes after line-end conversion. A lone line feed becomes CR LF, while an
    // existing CR LF is left alone: 1+2+1+2+1 = 7. The next write adds 3, which gives the position
    // 10 seen when the file is reopened.
    EXPECT_EQ(LoadSaveFile_WriteText(appended, "a\nb\r\nc"), 7);
    EXPECT_EQ(LoadSaveFile_WriteText(appended, "\nd"), 3);  // a line feed at the start counts
    EXPECT_FALSE(fs::exists(m_root / "save" / "new" / "out.txt"));  // nothing before close
    EXPECT_TRUE(LoadSaveFile_Close(appended));
    EXPECT_EQ(ReadFile(m_root / "save" / "new" / "out.txt"), "a\r\nb\r\nc\r\nd");

    LoadSaveFile* more = LoadSaveFile_Open("new/out.txt", "a");
    EXPECT_EQ(LoadSaveFile_Tell(more), 10);
    LoadSaveFile_Write("!", 1, 1, more);
    LoadSaveFile_Close(more);
    EXPECT_EQ(ReadFile(m_root / "save" / "new" / "out.txt"), "a\r\nb\r\nc\r\nd!");

    // The two leading blanks are skipped but not counted: "2.5e1" is 5 characters and reads as 25.
    // Reading stops before "xyz", so Eol is false there. The line feed sits at offset 2+5+3 = 10,
    // where the later seek goes.
    WriteFile(m_root / "save" / "n.txt", "  2.5e1xyz\n");
    LoadSaveFile* numbers = LoadSaveFile_Open("n.txt", "r");
    double value = 0;
    EXPECT_EQ(LoadSaveFile_ReadReal(numbers, &value), 5);
    EXPECT_EQ(value, 25);
    EXPECT_FALSE(LoadSaveFile_Eol(numbers));
    LoadSaveFile_Seek(numbers, 10, 0);
    EXPECT_TRUE(LoadSaveFile_Eol(numbers));
    LoadSaveFile_Close(numbers);
}

TEST(Paths, Join)
{
    EXPECT_EQ(IO_PathJoin("/games", "sub"), "/games/sub");
    EXPECT_EQ(IO_PathJoin("/games/", "sub"), "/games/sub");
    EXPECT_EQ(IO_PathJoin("/games", "/sub"), "/games/sub");
    EXPECT_EQ(IO_PathJoin("/games/", "/sub"), "/games/sub");
    // The single dot and the doubled slash vanish, ".." cancels "b", and the backslash counts as a
    // separator, leaving /a/c/d. In the next check ".." at the root stays at the root.
    EXPECT_EQ(IO_PathNormalise("/a/./b//../c\\d"), "/a/c/d");
    EXPECT_EQ(IO_PathNormalise("/../x"), "/x");
    EXPECT_TRUE(IO_PathIsInside("/g/game/f", "/g/game"));
    EXPECT_FALSE(IO_PathIsInside("/g/gamex/f", "/g/game"));
    EXPECT_FALSE(IO_PathIsInside("/g/GAME/f", "/g/game"));
}

TEST_F(SandboxTest, FolderNames)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* name;
    };
    // The extension runs from the last dot even if that dot belongs to a folder, so
    // "dir.old\readme" gives ".old\readme". The name starts after the last separator of either
    // kind. Without a dot the extension is an empty string, not null.
    const Case cases[] = {{"dir.old\\readme", ".old\\readme", "readme"}, {"readme", "", "readme"},
                          {"a/b\\c.txt", ".txt", "c.txt"}};
    for (const Case& c : cases) {
        char* extension = Filename_GetExtension(c.path);
        char* name = Filename_GetName(c.path);
        EXPECT_STREQ(extension, c.extension);
        EXPECT_STREQ(name, c.name);
        // Both results are allocated for the caller, who must release them through MemoryManager.
        MemoryManager_Free(extension);
        MemoryManager_Free(name);
    }
    EXPECT_TRUE(Directory_Create(S("a").c_str()));
    // Missing parents are created too, and the already existing "a" is no obstacle.
    EXPECT_TRUE(Directory_Create(S("a\\b/c").c_str()));
    EXPECT_TRUE(Directory_Exists(S("a/b/c").c_str()));
    EXPECT_FALSE(Directory_Create(""));
}

TEST_F(SandboxTest, DestroyRemovesReadOnlyFilesAndNeverFollowsLinks)
{
    WriteFile(m_root / "victim" / "keep.txt", "keep");
    WriteFile(m_root / "doomed" / "sub" / "ro.txt", "x");
    fs::permissions(m_root / "doomed" / "sub" / "ro.txt", fs::perms::owner_read);
    // Both links point at the victim folder. Deletion must remove the links themselves; descending
    // through this one would delete keep.txt.
    fs::create_directory_symlink(m_root / "victim", m_root / "doomed" / "link");
    fs::create_symlink(m_root / "victim" / "keep.txt", m_root / "doomed" / "file-link");
    Directory_Destroy(S("doomed").c_str());
    EXPECT_FALSE(fs::exists(m_root / "doomed"));
    EXPECT_EQ(ReadFile(m_root / "victim" / "keep.txt"), "keep");
}

// Links planted in the save area: a folder link and a file link out of it,
// a dangling link to where a file would be made outside, and a link that
// stays inside. Every write, delete and folder call through the save map
// must stay in the save area.
TEST_F(SandboxTest, LinksPlantedInTheSaveAreaCannotLeaveIt)
{
    WriteFile(m_root / "outside" / "victim.txt", "keep");
    WriteFile(m_root / "save" / "inner" / "mine.txt", "mine");
    fs::create_directory_symlink(m_root / "outside", m_root / "save" / "out");
    fs::create_symlink(m_root / "outside" / "victim.txt", m_root / "save" / "victim-link.txt");
    // The target doesn't exist, so a check that looked only at existing files would miss it:
    // opening this link for writing would create made.txt outside.
    fs::create_symlink(m_root / "outside" / "made.txt", m_root / "save" / "dangling.txt");
    fs::create_symlink("../out", m_root / "save" / "inner" / "up");  // a chain of two links
    fs::create_directory_symlink(m_root / "save" / "inner", m_root / "save" / "in");

    const char* const refused[] = {"out/victim.txt", "out/new.txt", "victim-link.txt", "dangling.txt",
                                   "inner/up/victim.txt", "out", "out/sub/deeper.txt"};
    for (const char* name : refused) {
        g_Console.clear();
        int32_t result = 0;
        EXPECT_EQ(Save(name, &result), "") << name;
        EXPECT_EQ(result, -1) << name;
        EXPECT_EQ(g_Console.rfind("Error! not allowing file operation with filename '", 0), 0u) << name;
        EXPECT_FALSE(LoadSave_WriteSaveFile(name, "evil", 4)) << name;
        EXPECT_FALSE(LoadSave_DeleteSaveFile(name)) << name;
        // Opening for writing may fail at once or succeed, and both are accepted, since nothing
        // reaches the disk before the close. If it opens, the close must report that nothing was
        // saved.
        LoadSaveFile* text = LoadSaveFile_Open(name, "w");
        if (text) {
            LoadSaveFile_WriteText(text, "evil");
            EXPECT_FALSE(LoadSaveFile_Close(text)) << name;
        }
    }
    EXPECT_EQ(ReadFile(m_root / "outside" / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(m_root / "outside" / "new.txt"));
    EXPECT_FALSE(fs::exists(m_root / "outside" / "made.txt"));
    EXPECT_FALSE(fs::exists(m_root / "outside" / "sub"));

    // A link that stays inside is followed as the system would.
    EXPECT_EQ(Save("in/mine.txt"), S("save/in/mine.txt"));
    EXPECT_TRUE(LoadSave_WriteSaveFile("in/mine.txt", "new", 3));
    EXPECT_EQ(ReadFile(m_root / "save" / "inner" / "mine.txt"), "new");
    EXPECT_TRUE(LoadSave_DeleteSaveFile("in/mine.txt"));
    EXPECT_FALSE(fs::exists(m_root / "save" / "inner" / "mine.txt"));

    // An allowed folder is held to the same rule.
    fs::create_directories(m_root / "granted");
    // Granting a folder covers what is really inside it. The link leads from there to "outside",
    // so granted/x.txt is accepted and granted/out/victim.txt is refused.
    fs::create_directory_symlink(m_root / "outside", m_root / "granted" / "out");
    FileAllowList_Add(FILE_ALLOW_SAVE, S("granted").c_str(), true);
    EXPECT_EQ(Save(S("granted/x.txt").c_str()), S("granted/x.txt"));
    EXPECT_EQ(Save(S("granted/out/victim.txt").c_str()), "");
}

TEST(Paths, ResolveFollowsLinksAndKeepsTheMissingRest)
{
    // This test has no fixture, so it makes and removes its own tree. The root is canonical
    // because expected results are built from it as strings.
    const fs::path root = fs::weakly_canonical(fs::temp_directory_path() /
                                               ("qf-resolve-" + std::to_string(std::random_device{}())));
    fs::create_directories(root / "a" / "b");
    fs::create_directory_symlink(root / "a" / "b", root / "ab");
    // The link's text is relative to its own folder "a": a/b/../.. is the root. So a/up/a resolves
    // to root/a, which requires ".." to be applied after the link has been expanded.
    fs::create_symlink("b/../..", root / "a" / "up");
    // These two links point at each other, so resolving must give up and report failure rather
    // than run forever.
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    const std::string r = root.string();
    struct Case {
        std::string path;
        std::string expected;  // "" fails
    } cases[] = {
        {r + "/a/b", r + "/a/b"},
        {r + "/ab/new/more.txt", r + "/a/b/new/more.txt"},
        {r + "/a/up/a", r + "/a"},
        {r + "/loop1", ""},
        {"relative/x", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        const bool ok = IO_PathResolve(c.path, &out);
        EXPECT_EQ(ok ? out : "", c.expected) << c.path;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A clock that stands still makes the time stamp in the folder names predictable.
int64_t FixedClock() { return 1700000000; }

TEST_F(SandboxTest, TemporaryAndCacheFolders)
{
    LoadSave_SetClockForTests(FixedClock);
    LoadSave_SetProjectNameForTests("Game");
    ASSERT_TRUE(LoadSave_CreateTempDirectory());
    EXPECT_EQ(std::string(LoadSave_GetTempDirectory()), S("tmp/Game.1700000000/"));
    // The reset forgets the folder's name but leaves the folder on disk. With the clock fixed, the
    // next attempt finds Game.1700000000 taken and moves on to 1700000001.
    LoadSave_ResetFolders();  // a second run in the same second
    ASSERT_TRUE(LoadSave_CreateTempDirectory());
    EXPECT_EQ(std::string(LoadSave_GetTempDirectory()), S("tmp/Game.1700000001/"));
    ASSERT_NE(LoadSave_GetCacheDirectory(), nullptr);
    EXPECT_EQ(std::string(LoadSave_GetCacheDirectory()), S("tmp/Game/"));
    LoadSave_DeleteTempDirectory();
    EXPECT_FALSE(fs::exists(m_root / "tmp" / "Game.1700000001"));
    EXPECT_TRUE(fs::exists(m_root / "tmp" / "Game"));  // the cache stays

    LoadSave_ResetFolders();
    // An empty project name falls back to "Quillforge" for the temporary folder but gives no cache
    // folder at all.
    LoadSave_SetProjectNameForTests("");
    ASSERT_TRUE(LoadSave_CreateTempDirectory());
    EXPECT_EQ(std::string(LoadSave_GetTempDirectory()), S("tmp/Quillforge.1700000000/"));
    EXPECT_EQ(LoadSave_GetCacheDirectory(), nullptr);

    struct stat st;
    // lstat doesn't follow links, so this checks the root entry itself. The mask keeps the nine
    // permission bits, which must allow the owner only.
    ASSERT_EQ(lstat(S("tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SandboxTest, APlantedTemporaryRootIsRefused)
{
    fs::create_directories(m_root / "elsewhere");
    // The temporary root is a link to a perfectly usable folder. It has to be refused for being a
    // link, and "elsewhere" must stay empty.
    fs::create_directory_symlink(m_root / "elsewhere", m_root / "tmp");
    LoadSave_SetProjectNameForTests("Game");
    EXPECT_FALSE(LoadSave_CreateTempDirectory());
    EXPECT_EQ(LoadSave_GetTempDirectory(), nullptr);
    EXPECT_NE(g_Console.find("Unable to create temporary directory - GetTempPath() failed with error 5\n"),
              std::string::npos)
        << g_Console;
    EXPECT_EQ(LoadSave_GetCacheDirectory(), nullptr);
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));

    // A root others may enter is narrowed to the owner.
    fs::remove(m_root / "tmp");
    fs::create_directory(m_root / "tmp");
    // Set separately because the process's umask may trim the mode a new folder gets. The mode
    // must go from 0777 to 0700, and the earlier refusal must not block this second attempt.
    fs::permissions(m_root / "tmp", fs::perms::all);
    EXPECT_TRUE(LoadSave_CreateTempDirectory());
    struct stat st;
    ASSERT_EQ(lstat(S("tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
