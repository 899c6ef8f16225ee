#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_FileStream.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_IniFile.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

class LoadSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 (std::string("qf-loadsave-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                  std::to_string(std::random_device{}()));
        fs::remove_all(m_root);
        WriteFile(m_root / "bundle" / "Data" / "Splash.PNG", "png!");
        WriteFile(m_root / "bundle" / "options.ini", "[Windows]\nSleepMargin=4\n");
        fs::create_directories(m_root / "bundle" / "folder");
        WriteFile(m_root / "save" / "game.sav", "saved");
        LoadSave_SetBundleDirectory((m_root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
    }
    void TearDown() override
    {
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
    }
    fs::path m_root;
};

TEST_F(LoadSaveTest, BundleLookupTriesExactThenAnyCase)
{
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"Data/Splash.PNG", true}, {"data/splash.png", true}, {"DATA\\SPLASH.png", true}, {"options.ini", true},
        {"folder", false},  // a folder is not a file
        {"missing.txt", false}, {"../bundle/options.ini", false}, {"/etc/passwd", false}, {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadSave_BundleFileExists(c.name), c.exists) << (c.name ? c.name : "(null)");

    uint32_t size = 0;
    void* bytes = LoadSave_ReadBundleFile("data/SPLASH.png", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), size), "png!");
    MEM_FREE(bytes);
    EXPECT_EQ(LoadSave_ReadBundleFile("nothing", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(LoadSaveTest, AsyncBundleReadsCallBackOnAWorker)
{
    struct Result {
        std::atomic<int> calls{0};
        std::string bytes[2];
        bool onWorker[2] = {};
        bool null[2] = {};
    };
    static Result r;
    r.calls = 0;  // the test may run again in one process
    for (int i = 0; i < 2; ++i) {
        r.bytes[i].clear();
        r.onWorker[i] = r.null[i] = false;
    }
    static std::thread::id main;
    main = std::this_thread::get_id();
    auto routine = [](void* block, uint32_t size, int64_t user) {
        r.null[user] = block == nullptr;
        r.onWorker[user] = std::this_thread::get_id() != main;
        if (block)
            r.bytes[user].assign(static_cast<const char*>(block), size);
        MEM_FREE(block);
        r.calls.fetch_add(1);
    };
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("data/splash.png", routine, 0));  // no job manager yet

    JobManager jobs;
    ASSERT_TRUE(jobs.Init());
    JobManager_Install(&jobs);
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, routine, 0));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("data/splash.png", nullptr, 0));
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("data/splash.png", routine, 0));
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("../outside.txt", routine, 1));  // refused: nothing read
    for (int spin = 0; spin < 2000 && r.calls.load() < 2; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    jobs.Shutdown();
    JobManager_Install(nullptr);
    ASSERT_EQ(r.calls.load(), 2);
    EXPECT_EQ(r.bytes[0], "png!");
    EXPECT_TRUE(r.onWorker[0]);
    EXPECT_TRUE(r.null[1]);
}

TEST_F(LoadSaveTest, FileNamesAreSandboxed)
{
    char out[512];
    EXPECT_EQ(LoadSave_SaveFileName(out, sizeof out, "sub\\game.sav"), 0);
    EXPECT_EQ(std::string(out), (m_root / "save" / "sub" / "game.sav").string());
    EXPECT_EQ(LoadSave_SaveFileName(out, sizeof out, "a/../../x"), -1);
    EXPECT_EQ(LoadSave_SaveFileName(out, sizeof out, "C:/x"), -1);
    EXPECT_EQ(LoadSave_SaveFileName(out, 4, "game.sav"), -1);  // does not fit
    EXPECT_EQ(LoadSave_BundleFileName(out, sizeof out, std::string(2000, 'a').c_str()), -1);
    EXPECT_TRUE(LoadSave_SaveFileExists("game.sav"));
    uint32_t size = 0;
    void* bytes = LoadSave_ReadSaveFile("game.sav", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(static_cast<const char*>(bytes), "saved");  // terminated in place
    MEM_FREE(bytes);
}

std::string ReadText(const fs::path& path)
{
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

// A full device, as a file size limit: SIGXFSZ ignored, so a write past the
// limit fails with EFBIG. Held only around the write, so nothing else of the
// process meets it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    bool Set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};

// Every writer of a script's files (a saved game or buffer save, a text
// file at its close, an ini write-back) replaces the file whole or not at
// all: on a full device the old file survives, the failure is the caller's
// result and a console line, and no partial file is left beside it.
TEST_F(LoadSaveTest, WritesReplaceTheFileWholeOrLeaveIt)
{
    static std::string s_console;
    s_console.clear();
    Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    const std::string big(16384, 'n');
    struct Writer {
        const char* what;
        const char* name;
        bool (*write)(const char* name, const std::string& bytes);  // the caller's result
    } writers[] = {
        {"whole save-area file", "slot.sav",
         [](const char* name, const std::string& b) { return LoadSave_WriteSaveFile(name, b.data(), uint32_t(b.size())); }},
        {"buffer save", "buffer.bin",
         [](const char* name, const std::string& b) {
             Buffer_Standard buffer(int32_t(b.size()), BUFFER_FIXED, 1);
             std::memcpy(buffer.data, b.data(), b.size());
             buffer.usedSize = uint32_t(b.size());
             return buffer.Save(name, 0, -1);
         }},
        {"text file", "notes.txt",
         [](const char* name, const std::string& b) {
             LoadSaveFile* file = LoadSaveFile_Open(name, "w");
             LoadSaveFile_WriteText(file, b.c_str());
             return LoadSaveFile_Close(file);
         }},
        {"ini write-back", "settings.ini",
         [](const char* name, const std::string& b) {
             IniFile ini(name, false, false);
             ini.Write("s", "k", b.c_str());
             MEM_FREE(ini.ToText(true));
             return ReadText(fs::path(LoadSave_GetSaveDirectory()) / name).size() > b.size();
         }},
    };
    for (const Writer& w : writers) {
        const fs::path file = m_root / "save" / w.name;
        WriteFile(file, "[s]\r\nk=old\r\n");
        s_console.clear();
        bool written = true;
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.Set());
            written = w.write(w.name, big);
        }
        EXPECT_FALSE(written) << w.what;
        EXPECT_TRUE(ReadText(file) == "[s]\r\nk=old\r\n") << w.what << ": " << ReadText(file).size() << " bytes";
        EXPECT_EQ(s_console.rfind("Error! unable to write file '" + file.string() + "' (", 0), 0u)
            << w.what << ": " << s_console;
        // With room, the new content replaces the old; either way no file is
        // left beside it.
        EXPECT_TRUE(w.write(w.name, big)) << w.what;
        EXPECT_GT(ReadText(file).size(), big.size() - 1) << w.what;
        size_t beside = 0;
        for (const auto& entry : fs::directory_iterator(m_root / "save"))
            beside += entry.path().filename().string().rfind(std::string(w.name) + ".", 0) == 0;
        EXPECT_EQ(beside, 0u) << w.what;
    }
    Console_SetSink(nullptr);
}

TEST(LoadSaveTemp, CreatedOnceAndDeletedWithItsContents)
{
    const fs::path root = fs::temp_directory_path() / ("qf-temproot-" + std::to_string(std::random_device{}()));
    Shim_SetTempRoot(root.string().c_str());
    ASSERT_TRUE(LoadSave_CreateTempDirectory());
    const std::string dir = LoadSave_GetTempDirectory();
    EXPECT_TRUE(LoadSave_CreateTempDirectory());
    EXPECT_EQ(dir, LoadSave_GetTempDirectory());
    WriteFile(fs::path(dir) / "inner" / "f.txt", "x");
    LoadSave_DeleteTempDirectory();
    EXPECT_EQ(LoadSave_GetTempDirectory(), nullptr);
    EXPECT_FALSE(fs::exists(dir));
    LoadSave_DeleteTempDirectory();  // not created: nothing
    Shim_SetTempRoot(nullptr);
    fs::remove_all(root);
}

TEST(IniFile, SectionsKeysAndValues)
{
    // The options.ini reader: names without regard to case, first key wins.
    const char kText[] = "\xEF\xBB\xBF"
                         "top=1\n"
                         "; comment\n"
                         "[DEFAULT]\r\n"
                         "  Debug =  True  \r\n"
                         "Name=\"quoted value\"\n"
                         "debug=second\n"
                         "[Windows]\n"
                         "SleepMargin=3\n"
                         "[default]\n"
                         "Extra=e\n";
    IniFile ini(kText, sizeof kText - 1);
    ASSERT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadOption("", "top"), nullptr);  // before the first header: ignored
    EXPECT_STREQ(ini.ReadOption("DEFAULT", "Debug"), "True");
    EXPECT_STREQ(ini.ReadOption("default", "DEBUG"), "True");  // first value wins
    EXPECT_STREQ(ini.ReadOption("DEFAULT", "Name"), "quoted value");
    EXPECT_STREQ(ini.ReadOption("DEFAULT", "Extra"), "e");  // a section given twice in other case
    EXPECT_EQ(ini.ReadOption("Missing", "Debug"), nullptr);
    EXPECT_EQ(ini.ReadOption(nullptr, "Debug"), nullptr);
    ASSERT_EQ(ini.SectionCount(), 3);
    EXPECT_STREQ(ini.SectionName(1), "Windows");
    EXPECT_STREQ(ini.ReadInSection(1, "sleepmargin"), "3");
    EXPECT_EQ(ini.SectionName(3), nullptr);

    IniFile missing("/nonexistent/options.ini", true, true);
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadOption("DEFAULT", "Debug"), nullptr);
}

}  // namespace
