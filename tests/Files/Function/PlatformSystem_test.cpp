/*
 * Tests the built-ins that ask the operating system for something: opening URLs, network state,
 * the system info map, DPI, version and locale. The shim layer lets the fixture replace the real
 * sources, so a launcher records URLs and overrides supply the connection, release text, DPI and
 * machine id. Every test gets its own temporary save and game directories. TearDown takes the
 * overrides back, because they are process-wide and would leak into later tests.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_Platform.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Platform.h"
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Input/Input_Url.h"
#include "Files/Networking/Networking_ConnectedState.h"
#include "Function_TestSupport.h"
#include "MapLookup.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Shell.h"
#include "Shim/WinINet/WinINet.h"

namespace fs = std::filesystem;

namespace {

// Collects launched URLs in order. It sits at namespace scope because the launcher is a plain
// function with no access to the fixture.
std::vector<std::string> s_opened;
// The answer the launcher gives; setting it to false plays a failing opener.
bool s_launchOk = true;

bool Launcher(const char* url)
{
    s_opened.emplace_back(url);
    return s_launchOk;
}

// Owns the temporary directories and installs the recording launcher, so no test opens a real
// browser.
class PlatformSystemTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("url_open") < 0)
            PlatformMisc_RegisterFunctions();
        s_opened.clear();
        s_launchOk = true;
        ShimShell_SetUrlLauncher(Launcher);
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        // The random suffix keeps test processes running side by side out of each other's files.
        m_root = fs::temp_directory_path() / ("qf-url-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "save");
        fs::create_directories(m_root / "game");
        LoadSave_SetSaveDirectory((m_root / "save").string().c_str());
        LoadSave_SetBundleDirectory((m_root / "game").string().c_str());
    }
    void TearDown() override
    {
        // Null, or -1 for the connection, takes an override away. The save and bundle directories
        // are unset before the tree they point into is deleted.
        ShimShell_SetUrlLauncher(nullptr);
        ShimShell_ResetDisplayDpi();
        Shim_SetOsRelease(nullptr);
        WinINet_SetConnectedOverride(-1);
        Shim_SetMachineIdPath(nullptr);
        Platform_SetWallpaper(false);
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    // Turns a returned value into a std::string and releases it, so the value must not be used
    // afterwards. A value of another kind gives a marker text that makes the comparison fail
    // readably.
    static std::string Text(RValue v)
    {
        std::string s = v.kind == VALUE_STRING ? Value_StringText(&v) : "<not a string>";
        v.FreeValue();
        return s;
    }
    static inline std::string s_console;
    fs::path m_root;
};

TEST_F(PlatformSystemTest, GameFilesOpenAsFileUrlsAndMissingOnesRaise)
{
    // One file in each directory shows that both are searched.
    std::ofstream(m_root / "game" / "help.html") << "x";
    std::ofstream(m_root / "save" / "saved.html") << "x";
    EXPECT_EQ(CallReal("url_open", {Str("help.html")}), 0.0);
    EXPECT_EQ(CallReal("url_open", {Str("saved.html")}), 0.0);
    ASSERT_EQ(s_opened.size(), 2u);
    // The temporary directory may itself be reached through a symbolic link, so the expected path
    // is resolved before comparing.
    const std::string game = fs::weakly_canonical(m_root / "game" / "help.html").string();
    const std::string save = fs::weakly_canonical(m_root / "save" / "saved.html").string();
    // An absolute path keeps one slash after "file:".
    EXPECT_EQ(s_opened[0], "file:" + game);
    EXPECT_EQ(s_opened[1], "file:" + save);
    EXPECT_TRUE(Reports().empty());

    EXPECT_EQ(CallReal("url_open", {Str("missing.html")}), 0.0);
    // A drive-like prefix does not count as a protocol: it raises a report just like the plain
    // missing name.
    EXPECT_EQ(CallReal("url_open", {Str("C:missing.html")}), 0.0);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0],
              "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
              "file.");
    EXPECT_EQ(s_opened.size(), 2u);
}

TEST_F(PlatformSystemTest, RefusedSchemesAndWhatOpens)
{
    // The scheme is matched without regard to case. An explicit file: is refused although game
    // files are opened as file: URLs, so that form comes only from a file that was found.
    for (const char* refused : {"JavaScript:alert(1)", "javascript:x", "FILE:/etc/passwd", "file:/x"}) {
        ClearReports();
        EXPECT_EQ(CallReal("url_open", {Str(refused)}), 0.0) << refused;
        ASSERT_EQ(Reports().size(), 1u) << refused;
        EXPECT_EQ(Reports()[0], "Requested URI protocol is not supported.");
    }
    EXPECT_TRUE(s_opened.empty());
    ClearReports();
    EXPECT_EQ(CallReal("url_open", {Str("mailto:someone@example.org")}), 0.0);
    // The backslash becomes a slash and the doubled slash shrinks to one, but the pair after
    // "https:" stays.
    EXPECT_EQ(CallReal("url_open_ext", {Str("https://example.org\\a//b"), Str("_blank")}), 0.0);
    EXPECT_EQ(CallReal("url_open_full", {Str("http://x.org///c"), Str("_self"), Str("")}), 0.0);
    // Spaces and quotes are no switches: the URL is one argument, unchanged.
    const char* hostile = "https://example.org/a b\" --new-window 'c";
    EXPECT_EQ(CallReal("url_open", {Str(hostile)}), 0.0);
    ASSERT_EQ(s_opened.size(), 4u);
    EXPECT_EQ(s_opened[0], "mailto:someone@example.org");
    EXPECT_EQ(s_opened[1], "https://example.org/a/b");
    EXPECT_EQ(s_opened[2], "http://x.org/c");
    EXPECT_EQ(s_opened[3], hostile);
    EXPECT_TRUE(Reports().empty());

    // The opener failing: logged, answer 1.
    s_launchOk = false;
    // The answer is 0 when the URL was handed on and also when it was refused with a report; 1
    // means the opener itself failed.
    EXPECT_EQ(CallReal("url_open", {Str("https://example.org")}), 1.0);
    EXPECT_EQ(s_console, "OpenURL: ShellExecute failed\n");
    EXPECT_EQ(Text(Call("url_get_domain", {Str("")})), "localhost");
}

TEST_F(PlatformSystemTest, ArgumentChecksAndWallpaperMode)
{
    EXPECT_EQ(CallReal("url_open", {RValue::Real(3)}), 0.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Illegal argument type");
    ClearReports();
    Platform_SetWallpaper(true);
    Call("url_open_ext", {Str("https://example.org"), Str("")});
    // Only the first report is pinned down, since the call may go on and add more after the
    // collected report returns.
    ASSERT_GE(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error :: url_open_ext invalid in a Live Wallpaper\n");
    ClearReports();
    Call("url_open", {Str("https://example.org")});
    ASSERT_GE(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Error :: url_open invalid in a Live Wallpaper\n");
}

TEST_F(PlatformSystemTest, Normalising)
{
    // Input and expected output of one normalising step.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://a.b/c", "http://a.b/c"},     {"http:\\\\a.b\\c", "http://a.b/c"}, {"a//b///c", "a/b/c"},
        {"https:////x", "https://x"},         {"", ""},                            {"x:/y", "x:/y"},
    };
    for (const Case& c : cases) {
        char out[64];
        OpenURL_Normalise(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST_F(PlatformSystemTest, NetworkState)
{
    // 1 forces the connected state and 0 the disconnected one, so the result does not depend on
    // the machine running the test.
    WinINet_SetConnectedOverride(1);
    EXPECT_TRUE(OS_IsNetworkConnected());
    EXPECT_EQ(Network_ConnectedState(), 2);
    EXPECT_EQ(Network_ConnectedStateAttempt(), 2);
    EXPECT_EQ(Network_ConnectedStateCheck(1), 2);
    // All four accepted modes give a boolean, and with a forced connection they agree.
    for (double mode : {0.0, 1.0, 2.0, 3.0}) {
        RValue r = Call("os_is_network_connected", {RValue::Real(mode)});
        EXPECT_EQ(r.kind, uint32_t(VALUE_BOOL));
        EXPECT_EQ(r.real, 1.0) << mode;
    }
    EXPECT_EQ(Call("os_is_network_connected", {}).real, 1.0);
    WinINet_SetConnectedOverride(0);
    EXPECT_EQ(Network_ConnectedStateCheck(0), 0);
    EXPECT_EQ(Call("os_is_network_connected", {}).real, 0.0);
    WinINet_SetConnectedOverride(1);
    // The connection is forced on, so the 0 comes from the rejected mode 4 and not from the
    // network.
    RValue bad = Call("os_is_network_connected", {RValue::Real(4)});
    EXPECT_EQ(bad.real, 0.0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
}

TEST_F(PlatformSystemTest, InfoMapKeys)
{
    const fs::path id = m_root / "machine-id";
    // The file holds 32 hex digits and a line end. The udid shows them in groups of 8, 4, 4, 4 and
    // 12, without the line end.
    std::ofstream(id) << "0123456789abcdef0123456789abcdef\n";
    Shim_SetMachineIdPath(id.string().c_str());
    RValue info = Call("os_get_info", {});
    ASSERT_EQ(info.kind, uint32_t(VALUE_REF));
    // The upper half of the reference is the map tag, the lower half the map's index.
    ASSERT_EQ(uint32_t(uint64_t(info.v64) >> 32), DS_TAG_MAP);
    const int32_t map = int32_t(info.v64 & 0xFFFFFFFF);
    for (const char* key :
         {"video_adapter_description", "video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
          "video_adapter_revision", "video_adapter_dedicatedvideomemory", "video_adapter_dedicatedsystemmemory",
          "video_adapter_sharedsystemmemory", "video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain",
          "udid", "is64bit"})
        EXPECT_NE(MapFind(map, key), nullptr) << key;
    // Thirteen keys were looked up above, so an equal size proves there are no others.
    EXPECT_EQ(GetDsMap(map)->Size(), 13);
    EXPECT_EQ(MapText(map, "udid"), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(MapReal(map, "is64bit"), 1.0);
    EXPECT_EQ(MapFind(map, "video_d3d11_device")->value.kind, uint32_t(VALUE_PTR));

    // Without a readable id the key is left out entirely rather than stored empty, which leaves 12
    // entries.
    Shim_SetMachineIdPath((m_root / "none").string().c_str());
    RValue without = Call("os_get_info", {});
    const int32_t second = int32_t(without.v64 & 0xFFFFFFFF);
    EXPECT_EQ(MapFind(second, "udid"), nullptr);
    EXPECT_EQ(GetDsMap(second)->Size(), 12);
    // Each call makes a new map that the caller must destroy.
    DestroyDsMap(map, true);
    DestroyDsMap(second, true);
}

TEST_F(PlatformSystemTest, SystemFacts)
{
    ShimShell_SetDisplayDpi(144.0f, 120.0f);
    EXPECT_EQ(CallReal("display_get_dpi_x", {}), 144.0);
    EXPECT_EQ(CallReal("display_get_dpi_y", {}), 120.0);
    // A DPI of 0 is treated as unknown and answered as 96.
    ShimShell_SetDisplayDpi(0.0f, 0.0f);
    EXPECT_EQ(OS_GetDpiX(), 96.0f);
    EXPECT_EQ(OS_GetDpiY(), 96.0f);

    struct Release {
        const char* text;
        // The major number sits above bit 16 and the minor below: 6.1 is 6 * 65536 + 1 = 393217. A
        // missing minor counts as 0, and text without a leading number gives -1.
        int32_t version;
    } releases[] = {{"6.1.0-18-amd64", 393217}, {"10.0", 655360}, {"5", 327680}, {"", -1}, {"linux", -1}};
    for (const Release& r : releases) {
        Shim_SetOsRelease(r.text);
        EXPECT_EQ(OS_GetVersion(), r.version) << r.text;
    }

    const char* saved[3];
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Copies are needed because a pointer from getenv may go stale once the environment is
    // changed.
    std::string keep[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(names[i]);
        if (saved[i])
            keep[i] = saved[i];
        unsetenv(names[i]);
    }
    // One environment and its expected answer; a null variable is unset. LC_ALL wins over
    // LC_MESSAGES, which wins over LANG. Anything after "." or "@" is cut, and C, POSIX or no
    // setting at all gives en and US.
    struct Locale {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        const char* region;
    } locales[] = {
        {nullptr, nullptr, "de_AT.UTF-8", "de", "AT"}, {nullptr, "fr_CA", "de_AT.UTF-8", "fr", "CA"},
        {"pt_BR@euro", "fr_CA", "de_AT", "pt", "BR"},  {nullptr, nullptr, nullptr, "en", "US"},
        {nullptr, nullptr, "C", "en", "US"},           {"POSIX", nullptr, nullptr, "en", "US"},
        {"C.UTF-8", nullptr, nullptr, "en", "US"},
    };
    for (const Locale& l : locales) {
        for (int i = 0; i < 3; ++i) {
            const char* v = i == 0 ? l.all : i == 1 ? l.messages : l.lang;
            if (v)
                setenv(names[i], v, 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(Text(Call("os_get_language", {})), l.language) << l.lang;
        EXPECT_EQ(Text(Call("os_get_region", {})), l.region) << l.lang;
    }
    // The checks in the loop are EXPECT, which does not leave the test, so the environment is
    // restored even after a mismatch.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
    EXPECT_EQ(OS_GetType(), 0);
    // The length limits the comparison: "hello world" matches on its first 5 characters, and "abc"
    // equals "abd" when only 2 are compared.
    EXPECT_EQ(Str_CompareNoCaseN("HeLLo", "hello world", 5), 0);
    EXPECT_NE(Str_CompareNoCaseN("abc", "abd", 3), 0);
    EXPECT_EQ(Str_CompareNoCaseN("abc", "abd", 2), 0);
}

}  // namespace
