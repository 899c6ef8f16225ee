// The game directory, the "@" names and their moves, the save-area prefix
// and the dump file names.
#include "Entry_Fixture.h"

#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Header.h"
#include "Shim/Process/Process.h"
#include "Win32/QuillforgeM.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the path and dump helpers of the entry code, mostly through tables of inputs and expected
// results. Short buffers pin down what happens when a result does not fit. EntryUnflatten works on
// real files in a scratch directory, because there the moves themselves matter. SavePrePend
// changes environment variables and save settings of the whole process, so its order of calls
// counts. The last test hands the minidump callback one request at a time and compares its answer,
// its flags and its printed text.
TEST(EntryPaths, GameDirectoryTable)
{
    struct Case {
        const char* gameFile;
        const char* directory;
    };
    // The result keeps its closing separator. A name without one, the empty name included, gives a
    // lone backslash.
    const Case cases[] = {
        {"/home/me/games/data.win", "/home/me/games/"},
        {"/data.win", "/"},
        {"C:\\Games\\Quill\\data.win", "C:\\Games\\Quill\\"},
        {"mixed\\part/data.win", "mixed\\part/"},  // the last "/" wins over a later-looking "\"
        {"a/b\\c.win", "a/"},                       // "/" is looked for first
        {"data.win", "\\"},
        {"", "\\"},
        {"/games/", "/games/"},
    };
    for (const Case& c : cases) {
        char out[256];
        ASSERT_TRUE(Win_ComputeGameDirectory(c.gameFile, out, sizeof(out))) << c.gameFile;
        EXPECT_STREQ(out, c.directory) << c.gameFile;
    }
    // "/long/path/" needs 12 bytes with its terminator. The failure must leave an empty string,
    // not a cut path.
    char tiny[4];
    EXPECT_FALSE(Win_ComputeGameDirectory("/long/path/data.win", tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "");
}

TEST(EntryPaths, AtNameTable)
{
    struct Case {
        const char* name;
        const char* target;  // null: refused or nothing to do
    };
    // An accepted name has its "@" signs turned into "/". One bad segment refuses the whole name,
    // wherever it stands.
    const Case cases[] = {
        {"a@b@c.txt", "a/b/c.txt"},
        {"fonts@main.ttf", "fonts/main.ttf"},
        {"plain.txt", nullptr},
        {"..@..@x", nullptr},       // would climb out of the working directory
        {"a@..@x", nullptr},
        {"a@.@x", nullptr},
        {".@x", nullptr},
        {"a@@x", nullptr},          // empty segment
        {"@x", nullptr},            // leading "@": an absolute path
        {"x@", nullptr},            // trailing "@": the file would be a folder
        {"C:@x", nullptr},          // a drive
        {"a\\b@c", nullptr},        // a separator already in the name
        {"...@x", ".../x"},  // three dots are a name
    };
    for (const Case& c : cases) {
        char out[2048];
        bool ok = Win_UnflattenTarget(c.name, out, sizeof(out));
        EXPECT_EQ(ok, c.target != nullptr) << c.name;
        // After a refusal the buffer is not looked at; the check above has already compared
        // success with the table.
        if (ok && c.target) {
            EXPECT_STREQ(out, c.target) << c.name;
        }
    }
    // The name has one well-placed "@" and its 2048 characters would fit the 4096-byte buffer, so
    // the refusal must come from a limit inside the function.
    std::string huge(2048, 'a');
    huge[10] = '@';
    char out[4096];
    EXPECT_FALSE(Win_UnflattenTarget(huge.c_str(), out, sizeof(out)));
}

class EntryUnflatten : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_old = cwd;
        char pattern[] = "/tmp/qf_unflat_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The moves run one level below the scratch root, so a file carried out through the link
        // would turn up in the root, where the test looks for it.
        ASSERT_EQ(mkdir((m_root + "/work").c_str(), 0755), 0);
        ASSERT_EQ(chdir((m_root + "/work").c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_old.c_str()), 0);
        // A directory without write permission would stop rm, so the permission is given back
        // first.
        std::system(("chmod -R u+w '" + m_root + "'; rm -rf '" + m_root + "'").c_str());
    }
    static void Write(const std::string& path, const char* text) { std::ofstream(path) << text; }
    // Gives the first line without its newline, or an empty string if the file cannot be opened.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::string s;
        std::getline(in, s);
        return s;
    }
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    std::string m_root, m_old;
};

// Six names contain "@" and one is moved, which is the count returned. The other five stay: a
// hidden name, a read-only file, a path that climbs out, a target that exists and a path through a
// symbolic link.
TEST_F(EntryUnflatten, MovesSafeNamesOnly)
{
    Write("a@b@c.txt", "moved");
    Write(".hid@x", "hidden");
    Write("ro@x", "read-only");
    chmod("ro@x", 0444);
    Write("..@..@escape", "escape");
    Write("keep@taken", "new");
    mkdir("keep", 0755);
    Write("keep/taken", "old");
    // A link planted on the way would carry the file out.
    symlink((m_root).c_str(), "link");
    Write("link@out", "through a link");

    EXPECT_EQ(Win_UnflattenAtFiles(), 1);
    EXPECT_EQ(Read("a/b/c.txt"), "moved");
    EXPECT_FALSE(Exists("a@b@c.txt"));
    EXPECT_TRUE(Exists(".hid@x"));
    EXPECT_TRUE(Exists("ro@x"));
    EXPECT_FALSE(Exists("ro"));
    EXPECT_TRUE(Exists("..@..@escape"));
    // Seen from work, "../../escape" lies beside the scratch root, so the check looks one level
    // above it.
    EXPECT_FALSE(Exists(m_root + "/../escape"));
    // An existing target keeps its text, and the source stays under its flat name.
    EXPECT_EQ(Read("keep/taken"), "old");
    EXPECT_TRUE(Exists("keep@taken"));
    EXPECT_TRUE(Exists("link@out"));
    EXPECT_FALSE(Exists(m_root + "/out"));
}

TEST(EntryPaths, SavePrePend)
{
    const char* oldProject = IO_GetProjectName();
    // Fixed folders make the expected paths independent of the account that runs the test.
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    setenv("appdata", "/roaming", 1);
    unsetenv("localappdata");

    // The prefix is cached once built, so it must be cleared before a new name or folder can show
    // in it.
    IO_ClearSavePrePend();
    IO_SetProjectName("");
    EXPECT_STREQ(IO_GetSavePrePend(), "");  // no project name yet
    LoadSave_SetSaveDirectory(nullptr);
    // Without a project name the save directory falls back to a fixed last part.
    EXPECT_STREQ(LoadSave_GetSaveDirectory(), "/srv/data/quillforge");
    IO_SetProjectName("Quill Game");
    IO_SetSaveAreaRoaming(false);
    // The file layer's save area follows once the project is named.
    EXPECT_STREQ(LoadSave_GetSaveDirectory(), "/srv/data/Quill Game");
    // No clear came after the empty answer above, so this also shows that an empty prefix does not
    // block a later one.
    EXPECT_STREQ(IO_GetSavePrePend(), "/srv/data/Quill Game/");
    IO_SetProjectName("Other");
    EXPECT_STREQ(IO_GetSavePrePend(), "/srv/data/Quill Game/");  // cached
    IO_ClearSavePrePend();
    IO_SetSaveAreaRoaming(true);  // the roaming folder, from its variable
    EXPECT_STREQ(IO_GetSavePrePend(), "/roaming/Other/");

    // Cached prefix, save directory and variables belong to the process; left set, they would
    // reach later tests.
    IO_ClearSavePrePend();
    LoadSave_SetSaveDirectory(nullptr);
    unsetenv("appdata");
    unsetenv("XDG_DATA_HOME");
    IO_SetProjectName(oldProject);
    IO_SetSaveAreaRoaming(false);
}

TEST(EntryPaths, DumpPathWithOrWithoutSeparator)
{
    struct Case {
        const char* folder;
        const char* path;
    };
    // A slash is added unless the folder ends in a slash or a backslash; an empty folder gets one
    // too.
    const Case cases[] = {
        {"/tmp/dumps", "/tmp/dumps/u.dmp"},
        {"/tmp/dumps/", "/tmp/dumps/u.dmp"},
        {"C:\\dumps\\", "C:\\dumps\\u.dmp"},
        {"", "/u.dmp"},
    };
    for (const Case& c : cases) {
        char out[256];
        ASSERT_TRUE(Win_MiniDumpPath(c.folder, "u", out, sizeof(out)));
        EXPECT_STREQ(out, c.path) << c.folder;
    }
    // "/tmp/dumps/u.dmp" needs 17 bytes with its terminator, and 8 are offered.
    char tiny[8];
    EXPECT_FALSE(Win_MiniDumpPath("/tmp/dumps", "u", tiny, sizeof(tiny)));
}

TEST(EntryCrash, DumpCallbackKeepsTheRunnersDataSections)
{
    struct Case {
        ULONG kind;
        const char16_t* module;
        int answer;
        bool keepsData;
    };
    // For ModuleCallback the data flag is cleared for the SDL library but kept for the runner and
    // ntdll, whatever the folder or the case of the name. The libz row keeps its data because the
    // request is of another kind. MemoryCallback is the one row answered with FALSE.
    const Case cases[] = {
        {ModuleCallback, u"/opt/game/Runner.exe", TRUE, true},
        {ModuleCallback, u"C:\\Windows\\System32\\NTDLL.DLL", TRUE, true},
        {ModuleCallback, u"/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0", TRUE, false},
        {IncludeModuleCallback, u"/usr/lib/libz.so", TRUE, true},
        {ThreadCallback, nullptr, TRUE, true},
        {IncludeThreadCallback, nullptr, TRUE, true},
        {MemoryCallback, nullptr, FALSE, true},
    };
    for (const Case& c : cases) {
        MINIDUMP_CALLBACK_INPUT input{0, c.kind, {c.module, 0, 0}};
        // Both flags start set, so a missing data flag afterwards is the callback's doing.
        MINIDUMP_CALLBACK_OUTPUT output{ModuleWriteModule | ModuleWriteDataSeg};
        testing::internal::CaptureStdout();
        EXPECT_EQ(Win_MiniDumpCallback(nullptr, &input, &output), c.answer);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ((output.ModuleWriteFlags & ModuleWriteDataSeg) != 0, c.keepsData);
        // find gives 0 when the notice opens the output. With nothing printed it gives npos, which
        // must go with kept data.
        EXPECT_EQ(printed.find("Excluding module data sections: ") == 0, !c.keepsData) << printed;
    }
}

}  // namespace
