#include "Files/Code/Code_GlobalState.h"
#include "Win32/Quillforge.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Window.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/User/null/User_WindowNull.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the results of a run together with the one input that steers it, failing. Assigning a
// fresh Record{} wipes both, so a test has to set failing after the reset, not before.
struct Record {
    std::string startup;  // the start-up console
    std::string output;   // the "-output" console
    std::string debug;    // the "-debugoutput" console
    // Step names in call order, appended by Step(). Message pumping, sleeps, message boxes and the
    // skeleton queries are not entered here.
    std::vector<std::string> calls;
    std::vector<int32_t> sleeps;
    std::vector<std::string> boxes;
    // Which step fails (empty: none).
    std::string failing;
};

Record& R()
{
    // A function-local static is built on first use and can be reached from lambdas that capture
    // nothing.
    static Record record;
    return record;
}

// Appends the formatted text as it comes, adding no line break, so the newlines in the expected
// strings are the ones the runner itself writes.
struct CaptureConsole : tagIConsole {
    // The implicit object counts as argument 1 of a member function, so the format is argument 2
    // and the variable arguments start at 3.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        // Text beyond 4095 characters is cut off here, and the buffer still ends with a
        // terminator.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        R().startup += text;
    }
};
CaptureConsole s_startupConsole;

bool Step(const char* name)
{
    R().calls.emplace_back(name);
    return R().failing != name;
}

// Every step of the start-up as a recording stand-in.
void InstallFakes(RunnerSteps& s)
{
    s.createErrorForm = [] { Step("createErrorForm"); };
    s.createJobManager = [] { return Step("createJobManager"); };
    s.initTextureLoading = [] { Step("initTextureLoading"); };
    s.initMemoryManagerMutex = [] { Step("initMemoryManagerMutex"); };
    s.checkWindow = [] { return Step("checkWindow"); };
    s.loadGame = [] { return Step("loadGame"); };
    s.scanHeader = [] { return Step("scanHeader"); };
    // A real window of the headless back end: the splash fits its client area.
    s.createMainWindow = [](int32_t w, int32_t h) {
        Step("createMainWindow");
        return Win_CreateMainWindow(w, h);
    };
    // The && keeps GR_Init from running when this step is the one to fail, so a failed device step
    // leaves no device behind.
    s.initDevice = [](int32_t w, int32_t h, uint64_t flags) {
        return Step("initDevice") && GR_Init(nullptr, w, h, flags);
    };
    s.initTilesetTextures = [] { Step("initTilesetTextures"); };
    s.refreshSpriteTextures = [] { Step("refreshSpriteTextures"); };
    s.initInput = [] { Step("initInput"); };
    // Not recorded, so the expected call list does not depend on how often messages are pumped.
    s.processMessages = [] {};
    s.createParticleTextures = [] { Step("createParticleTextures"); };
    s.clearBreakpoints = [] { Step("clearBreakpoints"); };
    s.createWallpaperNetwork = [] { Step("createWallpaperNetwork"); };
    s.loadGameData = [] { return Step("loadGameData"); };
    s.initGlobalVariables = [] { Step("initGlobalVariables"); };
    s.initAudio = [] { Step("initAudio"); };
    s.initXInput = [] { Step("initXInput"); };
    s.prepareScripts = [] { return Step("prepareScripts"); };
    s.prepareTimelines = [] { return Step("prepareTimelines"); };
    s.prepareObjects = [] { return Step("prepareObjects"); };
    s.prepareRooms = [] { return Step("prepareRooms"); };
    s.bindSequenceEvents = [] { return Step("bindSequenceEvents"); };
    // Keeps the text for comparison and returns immediately, so a failing preparation does not
    // block the test on a dialog.
    s.messageBox = [](const char* text) {
        R().boxes.emplace_back(text);
        return 1;
    };
    s.startGame = [](bool) { return Step("startGame"); };
    s.postAudioAvailable = [] { Step("postAudioAvailable"); };
    s.startProfiler = [](const char*, int32_t) { Step("startProfiler"); };
    s.shutdownInput = [] { Step("shutdownInput"); };
    s.dumpProfile = [] { Step("dumpProfile"); };
    s.sleepMilliseconds = [](int32_t ms) { R().sleeps.push_back(ms); };
    // No skeleton errors by default; FailedStepsStopTheSequence replaces this and the next entry
    // to see the report.
    s.skeletonErrorCount = [] { return int32_t(0); };
    s.skeletonLastError = [] { return ""; };
}

// A PNG's signature and IHDR record: all the null device reads.
// A whole PNG of opaque white pixels.
std::string PngHeader(uint32_t width, uint32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // RGBA takes four bytes a pixel, so a 100 x 100 image needs 40000 bytes. The cast to size_t
    // comes first, which keeps the product from being computed in 32 bits.
    const std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xFF);
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only stores the needed size, which the string
    // below is then allocated with. The row stride of 0 means the rows are packed without gaps.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    // The second write stores the number of bytes it produced in size; trimming to it keeps
    // padding out of the file.
    bytes.resize(size);
    return bytes;
}

// Gives a test a clean Record, recording steps, a private bundle directory and known global flags.
// The state it sets up belongs to the process, so TearDown has to undo it or the next test starts
// from leftovers.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        R() = Record{};
        // The test's name and a random number keep test processes running at the same time out of
        // each other's directories.
        m_bundle = fs::temp_directory_path() /
                   (std::string("qf-startup-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                    std::to_string(std::random_device{}()));
        fs::remove_all(m_bundle);
        fs::create_directories(m_bundle);
        LoadSave_SetBundleDirectory(m_bundle.string().c_str());
        // Flag 0 is collected as output and any other flag as debug text, so both streams can be
        // checked apart.
        Console_SetSink([](unsigned char flag, const char* text) { (flag == 0 ? R().output : R().debug) += text; });
        // Kept so that TearDown can put the previous console back.
        m_startup = g_pStartupConsole;
        Console_SetStartupConsole(&s_startupConsole);
        // The reset comes first because InstallFakes does not set every entry: the earlyInit and
        // shutdown tables, for example, keep their defaults.
        Win32_RunnerResetSteps();
        InstallFakes(Win32_RunnerSteps());
        Win_ResetSplashFramesDrawn();
        // The corner positions expected by the splash tests are worked out for this 200 x 100
        // window.
        Option_SetHeaderWindowSize(200, 100);
        // With debug off set, Run_Start leaves the profiler alone, which is why startProfiler is
        // missing from the expected call list.
        Option_SetHeaderDebugOff(1);
        // Run_Start does not start a game that is already flagged as running, so a true left over
        // from an earlier test would make the startGame step disappear.
        Run_SetMainLoopRunning(false);
        Platform_SetHeadless(false);
        Platform_SetWallpaper(false);
        CallLog_Enable(true);
    }
    void TearDown() override
    {
        CallLog_Enable(false);
        Win32_RunnerResetSteps();
        Console_SetSink(nullptr);
        Console_SetStartupConsole(m_startup);
        LoadSave_SetBundleDirectory(nullptr);
        Run_SetMainLoopRunning(false);
        Platform_SetHeadless(false);
        Platform_SetWallpaper(false);
        // The device is shut down before its window is destroyed.
        GR_Shutdown();
        // Some tests, such as EndRunAndRunStart, create no main window, so there may be nothing to
        // destroy.
        if (HWND window = Win_GetMainWindow())
            Win_DestroyMainWindow(window);
        // Windows a repeated start-up made and the class they hold.
        ShimWindow_ResetAll();
        fs::remove_all(m_bundle);
    }
    // Puts splash.png into the bundle directory handed to LoadSave, where the runner looks for it.
    // An existing file is overwritten, so a test can call this again with another size. The ASSERT
    // inside leaves only this function when the file cannot be opened; the calling test goes on.
    void WriteSplash(uint32_t width, uint32_t height)
    {
        const std::string png = PngHeader(width, height);
        std::FILE* f = std::fopen((m_bundle / "splash.png").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    // Compares whole entries, so an argument that is part of the logged text, as in
    // "GR_EndFrame(present)", has to be part of the name.
    int32_t CallLogCount(const char* name) const
    {
        int32_t n = 0;
        for (size_t i = 0; i < CallLog_Count(); ++i)
            n += std::string(CallLog_Get(i)) == name;
        return n;
    }
    fs::path m_bundle;
    tagIConsole* m_startup = nullptr;
};

// The reference run, in which no step fails. The two consoles are compared in full, so an added,
// missing or reordered line shows up as well as a changed one.
TEST_F(StartupTest, StepNamesReachTheConsolesInOrder)
{
    Runner_StartUp();
    EXPECT_EQ(R().startup, "Create Error Form\nGet Resolution\nCreate Window\nInit Graphics\nGR_D3D_Init()\n"
                           "Tileset_InitTextures()\nSprite_InitTextures()\nIO Init\nProcess Messages\nSplash!\n"
                           "Start Frame\nPart Create Textures\nDebug Init Remote Interface\nVM Init\n"
                           "Create Load Form\nDo The Work\nRun_Start\n");
    EXPECT_EQ(R().output, "DirectX11: Using hardware device\nVariable_Global_Init()\nPrepareGame()\nAudio_Init()\nGame_Prepare()\nScript_Prepare() \n"
                          "TimeLine_Prepare() \nObject_Prepare() \nRoom_Prepare() \nFinished PrepareGame() \n"
                          "**********************************.\nEntering main loop.\n"
                          "**********************************.\n");
    const std::vector<std::string> expected = {
        "createErrorForm",  "createJobManager",    "initTextureLoading", "initMemoryManagerMutex",
        "checkWindow",      "loadGame",         "scanHeader",          "createMainWindow",   "initDevice",
        "initTilesetTextures", "refreshSpriteTextures", "initInput", "createParticleTextures",
        "clearBreakpoints", "loadGameData",        "initGlobalVariables", "initAudio",
        "initXInput",       "prepareScripts",      "prepareTimelines",   "prepareObjects",
        "prepareRooms",     "bindSequenceEvents",  "startGame",          "postAudioAvailable",
    };
    // createWallpaperNetwork is absent because the fixture turned wallpaper mode off; the second
    // run below turns it on.
    EXPECT_EQ(R().calls, expected);
    EXPECT_TRUE(g_MainLoopRunning);
    EXPECT_TRUE(Thread_IsMain());
    EXPECT_EQ(CallLogCount("GR_BeginFrame"), 1);  // "Start Frame" only: no splash.png

    // Live-wallpaper mode adds its step after the breakpoints.
    R() = Record{};
    Platform_SetWallpaper(true);
    // The first run left the flag true; without clearing it the second start-up would find a game
    // already running.
    Run_SetMainLoopRunning(false);
    Runner_StartUp();
    EXPECT_NE(R().startup.find("VM Init\nWallpaper Network\nCreate Load Form\n"), std::string::npos);
}

// Makes one step fail per case and checks how far the start-up got, what it reported and that the
// process is asked to end with status 1.
TEST_F(StartupTest, FailedStepsStopTheSequence)
{
    struct Case {
        const char* failing;
        const char* lastStartupLine;  // the start-up console ends with it
        const char* box;              // the preparation's message box, if any
        // False in each row: a failure on the way through the preparation must not be followed by
        // its closing line.
        bool prepared;                // "Finished PrepareGame()" was logged
        bool skeletonReport;          // the last step still reports
    };
    // Every one of them ends the process with status 1.
    const Case cases[] = {
        {"checkWindow", "Create Error Form\n", nullptr, false, false},
        {"loadGame", "Create Error Form\n", nullptr, false, false},
        {"scanHeader", "Get Resolution\n", nullptr, false, false},
        {"initDevice", "Init Graphics\nGR_D3D_Init()\n", nullptr, false, false},
        {"loadGameData", "Do The Work\n", nullptr, false, true},
        {"prepareScripts", "Do The Work\n", "Failed to compile the scripts.", false, true},
        {"prepareTimelines", "Do The Work\n", "Failed to compile the actions in the time lines.", false, true},
        {"prepareRooms", "Do The Work\n", "Failed to compile the actions in the objects.", false, true},
        {"bindSequenceEvents", "Do The Work\n", "Failed to prepare Sequences", false, true},
    };
    // Static, so the hook can use it without a capture. It is cleared for each case.
    static std::vector<std::string> s_reports;
    const ErrorHook oldHook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
    // Overrides the fixture's count of zero; the 2 and "bad bone" must both turn up in the
    // expected report text.
    Win32_RunnerSteps().skeletonErrorCount = [] { return int32_t(2); };
    Win32_RunnerSteps().skeletonLastError = [] { return "bad bone"; };
    for (const Case& c : cases) {
        R() = Record{};
        R().failing = c.failing;
        s_reports.clear();
        Run_SetMainLoopRunning(false);
        // Set back to 0 so that the 1 checked below comes from this case and not from the one
        // before.
        Win32_SetExitCode(0);
        Runner_StartUp();
        EXPECT_EQ(g_ExitCode, 1) << c.failing;
        if (c.skeletonReport)
            EXPECT_EQ(s_reports, std::vector<std::string>{"Spine Errors Detected: 2 errors found - last error:\nbad "
                                                          "bone\n see console output for further errors"})
                << c.failing;
        else
            EXPECT_TRUE(s_reports.empty()) << c.failing;
        const std::string& log = R().startup;
        const std::string tail = c.lastStartupLine;
        // Guards the subtraction in the next line: with a log shorter than the tail the unsigned
        // difference would wrap round and substr would throw.
        ASSERT_GE(log.size(), tail.size()) << c.failing;
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << c.failing;
        EXPECT_FALSE(g_MainLoopRunning) << c.failing;
        for (const std::string& call : R().calls)
            EXPECT_NE(call, "startGame") << c.failing;
        // No window to be had: the game file is not even read.
        if (std::string(c.failing) == "checkWindow") {
            EXPECT_EQ(R().calls.back(), "checkWindow");
        }
        if (c.box)
            EXPECT_EQ(R().boxes, std::vector<std::string>{c.box}) << c.failing;
        else
            EXPECT_TRUE(R().boxes.empty()) << c.failing;
        EXPECT_EQ(R().output.find("Finished PrepareGame()") != std::string::npos, c.prepared) << c.failing;
        // Both sides are booleans, so this also checks that the message stays away in the other
        // cases.
        EXPECT_EQ(R().debug.find("Failed to load the game\n") != std::string::npos,
                  std::string(c.failing) == "loadGameData")
            << c.failing;
    }
    // Undone by hand, since TearDown knows nothing of this hook.
    Error_SetHook(oldHook);

    // Extensions that fail to start: the game never runs.
    R() = Record{};
    // This step comes after the main-loop banner, so the banner is expected in the output even
    // though the running flag stays false.
    R().failing = "startGame";
    Run_SetMainLoopRunning(false);
    Win32_SetExitCode(0);
    Runner_StartUp();
    EXPECT_FALSE(g_MainLoopRunning);
    EXPECT_EQ(g_ExitCode, 1);
    EXPECT_NE(R().output.find("Entering main loop.\n"), std::string::npos);
    Win32_SetExitCode(0);
}

TEST_F(StartupTest, SplashFramesAreHeldHalfASecondAfterTheFirst)
{
    WriteSplash(100, 100);
    // Switched off beforehand, so a splash that changed the setting and did not put it back would
    // be noticed below.
    GR_SetTextureInterpolation(false);
    Runner_StartUp();
    // Five frames are drawn. The first is not held, which leaves four sleeps in this run against
    // five after the restart further down.
    EXPECT_EQ(Win_SplashFramesDrawn(), SPLASH_FRAMES);
    EXPECT_EQ(R().sleeps, std::vector<int32_t>(4, SPLASH_HOLD_MS));  // the first is presented at once
    EXPECT_EQ(CallLogCount("GR_EndFrame(present)"), SPLASH_FRAMES);
    EXPECT_EQ(CallLogCount("GR_BeginFrame"), SPLASH_FRAMES + 1);  // and "Start Frame"
    // Opaque black, which is what shows in the parts of the window the image does not cover.
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0xff000000u);
    EXPECT_EQ(GR_GetDeviceCounters().ringAdvances, SPLASH_FRAMES);
    EXPECT_FALSE(GR_GetTextureInterpolation());     // filtering restored
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, 2);  // freed with frame -1: the white and frame textures stay

    // A square image in a 200 x 100 window is narrowed to the middle half.
    int32_t count = 0;
    auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_TRIANGLEFAN);
    // Coordinates have their origin in the window's centre, so 200 x 100 spans -100 to 100 and -50
    // to 50. The 100 x 100 image fills the height of 100 and, with an aspect of 1, is 100 wide,
    // giving x from -50 to 50.
    EXPECT_FLOAT_EQ(v[0].x, -50.0f);
    EXPECT_FLOAT_EQ(v[1].x, 50.0f);
    EXPECT_FLOAT_EQ(v[0].y, -50.0f);
    EXPECT_FLOAT_EQ(v[2].y, 50.0f);
    EXPECT_FLOAT_EQ(v[2].u, 1.0f);
    // White at full alpha leaves the image's own colours unchanged.
    EXPECT_EQ(v[3].colour, 0xffffffffu);

    // After a restart in the same process every frame is held.
    R().sleeps.clear();
    Run_SetMainLoopRunning(false);
    Runner_StartUp();
    EXPECT_EQ(R().sleeps, std::vector<int32_t>(5, SPLASH_HOLD_MS));
}

// Draws splash frames directly instead of going through the start-up, so one window and one device
// serve all three image shapes.
TEST_F(StartupTest, SplashFitsTallAndEqualImages)
{
    struct Case {
        uint32_t width, height;
        // Opposite corners, found as vertices 0 and 2 of the fan. The 400 x 100 image has an
        // aspect of 4: at the full width of 200 it is 200 / 4 = 50 high, so y runs from -25 to 25.
        // The 50 x 100 image has 0.5: at the full height of 100 it is 50 wide, so x runs from -25
        // to 25.
        float x0, y0, x1, y1;
    };
    // Window 200 x 100.
    const Case cases[] = {
        {400, 100, -100.0f, -25.0f, 100.0f, 25.0f},   // wider: narrowed vertically
        {200, 100, -100.0f, -50.0f, 100.0f, 50.0f},   // same aspect: the whole window
        {50, 100, -25.0f, -50.0f, 25.0f, 50.0f},      // taller: narrowed horizontally
    };
    // No start-up runs in this test, so the window and the device have to be made by hand, the
    // window first because the device takes its handle.
    Win_CreateMainWindow(200, 100);
    ASSERT_TRUE(GR_Init(Win_GetMainWindow(), 200, 100, 0));
    for (const Case& c : cases) {
        WriteSplash(c.width, c.height);
        Win_DrawSplash(0);
        int32_t count = 0;
        auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
        ASSERT_EQ(count, 4);
        EXPECT_FLOAT_EQ(v[0].x, c.x0) << c.width;
        EXPECT_FLOAT_EQ(v[0].y, c.y0) << c.width;
        EXPECT_FLOAT_EQ(v[2].x, c.x1) << c.width;
        EXPECT_FLOAT_EQ(v[2].y, c.y1) << c.width;
        // Frame -1 frees the splash texture, so the next case starts from the file it has just
        // written.
        Win_DrawSplash(-1);
    }
}

// Checks the two conditions separately: first the image exists but the run is headless, then the
// run has a window but the image is gone.
TEST_F(StartupTest, NoSplashWhenHeadlessOrMissing)
{
    WriteSplash(64, 64);
    Platform_SetHeadless(true);
    GR_SetTextureInterpolation(false);
    Runner_StartUp();
    EXPECT_EQ(Win_SplashFramesDrawn(), 0);
    EXPECT_TRUE(R().sleeps.empty());
    // The step is still announced on the console; it just draws and waits for nothing.
    EXPECT_NE(R().startup.find("Splash!\nStart Frame\n"), std::string::npos);

    Platform_SetHeadless(false);
    Run_SetMainLoopRunning(false);
    // Removes the image the first half used, leaving the missing file as the only reason to skip
    // the splash.
    fs::remove(m_bundle / "splash.png");
    Runner_StartUp();
    EXPECT_EQ(Win_SplashFramesDrawn(), 0);
    EXPECT_FALSE(GR_GetTextureInterpolation());
}

TEST_F(StartupTest, EndRunAndRunStart)
{
    Runner_EndRun();
    // Input is shut down before the profile is dumped.
    EXPECT_EQ(R().calls, (std::vector<std::string>{"shutdownInput", "dumpProfile"}));

    // A running game is not started again; the profiler is set up only when
    // the header's debug-off byte is 0; a requested debugger wait is logged.
    R() = Record{};
    // With the flag already set, neither startGame nor postAudioAvailable is expected in the call
    // list.
    Run_SetMainLoopRunning(true);
    Option_SetHeaderDebugOff(0);
    Win32_SetDebuggerWaitRequested(true);
    Run_Start();
    // The request outlives the call, so it is withdrawn here to leave the link's own request as
    // the only one in the second half.
    Win32_SetDebuggerWaitRequested(false);
    EXPECT_EQ(R().calls, std::vector<std::string>{"startProfiler"});
    EXPECT_TRUE(g_DebuggerWaiting);
    EXPECT_NE(R().output.find("Entering main loop.\n**********************************.\n"
                              "...Waiting for debugger to connect...\n"),
              std::string::npos);
    // Cleared so that the second check of the flag cannot pass on the value left by the first.
    Win32_SetDebuggerWaiting(false);

    // The link's wait request still set: the game starts paused.
    static bool s_paused = false;
    // Empty braces leave the remaining handlers null; only the pause handler is needed.
    DebugLinkHandlers handlers{};
    handlers.setPaused = [](bool paused) { s_paused = paused; };
    Debug_InstallLinkHandlers(&handlers);
    Debug_SetWaitRequest(true);
    Option_SetHeaderDebugOff(1);
    Run_Start();
    EXPECT_TRUE(s_paused);
    EXPECT_TRUE(g_DebuggerWaiting);
    Debug_SetWaitRequest(false);
    // The handlers are taken out again before the local table goes out of scope.
    Debug_InstallLinkHandlers(nullptr);
    Win32_SetDebuggerWaiting(false);
}

// Gives each setting a value different from the one expected afterwards, so a default that
// Game_Prepare fails to set cannot pass by chance.
TEST_F(StartupTest, GamePrepareSetsTheRunDefaults)
{
    struct Case {
        uint64_t flags;
        // With the show-cursor option the window cursor becomes 0, without it -1. The cursor is
        // set to 5 beforehand, so both results are real changes.
        int32_t cursor;
    };
    for (const Case c : {Case{GAME_OPTION_SHOW_CURSOR, 0}, Case{0, -1}}) {
        Code_SetGameOptionFlags(c.flags);
        Option_SetDefaultDrawColour(0x0000ff);
        Option_SetHeaderGameSpeed(45.0);
        Draw_SetColour(0xffffff);
        GameState_SetLives(3.0);
        GameState_SetScore(120.0);
        GameState_SetTransitionKind(4);
        GameState_SetCursorSprite(2);
        Timing_SetDrawnFrames(9);
        GR_Window_SetCursor(5);
        Game_Prepare();
        EXPECT_EQ(Draw_GetColour(), 0x0000ffu);
        // The frame clock takes its rate from the header's game speed of 45.
        EXPECT_DOUBLE_EQ(g_MainFrameClock.GetFps(), 45.0);
        EXPECT_DOUBLE_EQ(g_Lives, -1.0);
        EXPECT_DOUBLE_EQ(g_Score, 0.0);
        EXPECT_EQ(g_TransitionKind, 0);
        EXPECT_EQ(g_CursorSprite, -1);
        EXPECT_EQ(g_FrameTiming.drawnFrames, 0);
        EXPECT_EQ(GR_Window_GetCursor(), c.cursor) << c.flags;
    }
    // The fixture does not cover these settings, so they are put back here for later tests.
    Code_SetGameOptionFlags(0);
    Option_SetDefaultDrawColour(0xffffff);
    Draw_SetColour(0xffffff);
    Option_SetHeaderGameSpeed(0.0);
}

// A script exception escaping a step ends the process through the
// unhandled-exception path (exit status 1) before any later step runs
// (which would exit with 7).
[[noreturn]] void ThrowScriptException()
{
    // The value only fills the exception; the tests look at nothing but the exit status.
    RValue value;
    value.FromReal(1.0);
    throw ZRQFLException(value);
}

TEST_F(StartupTest, EscapingScriptExceptionEndsTheSequence)
{
    // In this style googletest starts the test binary afresh for each child process instead of
    // continuing from a plain fork, which matters once the process has had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case arranges a step that throws and a later step that exits with 7, then runs the
    // sequence. Status 1 is the expected end, 7 would mean a later step still ran, and 0 that the
    // exception was swallowed and the sequence returned.
    struct Case {
        const char* name;
        void (*arrange)(RunnerSteps&);
        void (*run)();
    };
    // Static, so the lambdas below can name it without a capture and the pointers they put in the
    // step table stay valid.
    static const RunnerStep kThrowThenExit[] = {
        {"throws", [] { ThrowScriptException(); }},
        {"after", [] { std::_Exit(7); }},
    };
    const Case cases[] = {
        {"start-up",
         [](RunnerSteps& s) {
             // The lambda needs no return statement because ThrowScriptException is declared not
             // to return.
             s.prepareScripts = []() -> bool { ThrowScriptException(); };
             s.startGame = [](bool) -> bool { std::_Exit(7); };
         },
         [] { Runner_StartUp(); }},
        {"end of run",
         [](RunnerSteps& s) {
             s.shutdownInput = [] { ThrowScriptException(); };
             s.dumpProfile = [] { std::_Exit(7); };
         },
         [] { Runner_EndRun(); }},
        {"early init",
         [](RunnerSteps& s) {
             s.earlyInit = kThrowThenExit;
             // The table is passed as a bare pointer, so the count has to match its two entries.
             s.earlyInitCount = 2;
         },
         [] { Runner_EarlyInit(); }},
        {"shutdown",
         [](RunnerSteps& s) {
             s.shutdown = kThrowThenExit;
             s.shutdownCount = 2;
         },
         [] { Runner_Shutdown(); }},
    };
    for (const Case& c : cases) {
        // The block runs in a child process, so the throwing steps and the headless flag set there
        // do not reach this process.
        EXPECT_EXIT(
            {
                Platform_SetHeadless(true);
                c.arrange(Win32_RunnerSteps());
                c.run();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "")
            << c.name;
    }
}

// Pins the default order, so moving a shutdown step requires a matching change here.
// GC_CollectFull stands on both sides of Object_FreeAll, and the graphics device goes before the
// main window.
TEST(StartupTables, ShutdownOrder)
{
    const char* const kGolden[] = {
        "Gesture_FreeAll", "Network_FreeAllSockets", "AnimCurveManager::FreeAll", "Highscore_Save",
        "Function_Free", "MPGrid_FreeAll", "Room_FreeTable", "InstanceMap_FreeAll", "Run_FreePersistentInstances",
        "ObjectLists_Free", "Particle_Shutdown", "Sprite_ShutdownClass", "Sprite_FreeTable", "LoadSave_DeleteTempDirectory",
        "VertexFormat_FreeAll", "Background_FreeTable", "Texture_FreeAll", "Script_Free",
        "Variable_BuiltinFreeAll", "Font_Reset", "Text_FreeDebugFont", "File_CloseAll", "Timeline_FreeTable",
        "TimeSource_FreeRoots", "Game_FreeData", "FlexPanel_FreeConfig", "Profiler_Shutdown", "Audio_Quit",
        "GR_Shutdown", "Win_DestroyMainWindow", "Buffer_FreeAll", "DS_FreeAll", "GC_Reset",
        "GC_CollectFull", "Object_FreeAll", "GC_CollectFull", "GC_ClearGenerations", "GC_StopThread",
    };
    int32_t count = 0;
    const RunnerStep* steps = Win32_RunnerDefaultShutdownSteps(&count);
    // An ASSERT, because the loop indexes kGolden up to count and would run past its end if the
    // table had grown.
    ASSERT_EQ(count, int32_t(std::size(kGolden)));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(steps[i].name, kGolden[i]);
        EXPECT_NE(steps[i].routine, nullptr) << kGolden[i];
    }
}

// Several entries have their counterpart in the shutdown table: the temporary directory created
// here is deleted there, and the time source roots are freed there.
TEST(StartupTables, EarlyInitOrder)
{
    const char* const kGolden[] = {
        "RunnerImages_Register", "Timing_Init", "Crc32_InitTable", "Win_InitPlatform",
        "LoadSave_CreateTempDirectory", "Draw_InitCircleTable", "setlocale", "GR_ViewPort_Init",
        "Particle_ResetAll", "Runner_ResetGameGlobals", "TimeSource_CreateRoots", "Variable_BuiltIn_Init",
        "Path_InitTable", "Highscore_Init", "Run_ClearDeferredLists", "Camera_RegisterBuiltins",
        "Win_ProcessMessages",
    };
    int32_t count = 0;
    const RunnerStep* steps = Win32_RunnerDefaultEarlyInitSteps(&count);
    ASSERT_EQ(count, int32_t(std::size(kGolden)));
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STREQ(steps[i].name, kGolden[i]);
}

// A log of its own for the table tests, which do not use the fixture and its Record.
std::vector<std::string>& Walked()
{
    static std::vector<std::string> walked;
    return walked;
}

TEST(StartupTables, SequencesWalkTheirTablesInOrder)
{
    static const RunnerStep kSteps[] = {
        {"a", [] { Walked().emplace_back("a"); }},
        {"b", [] { Walked().emplace_back("b"); }},
        {"c", [] { Walked().emplace_back("c"); }},
    };
    Walked().clear();
    RunnerSteps& s = Win32_RunnerSteps();
    s.shutdown = kSteps;
    s.shutdownCount = 3;
    // Starts at the second entry with a count of 2, so only b and c may run. This shows that the
    // walk follows the given pointer and count.
    s.earlyInit = kSteps + 1;
    s.earlyInitCount = 2;
    Runner_Shutdown();
    EXPECT_TRUE(Runner_EarlyInit());
    // Without a fixture the defaults have to be restored here, or later tests would walk these
    // three steps.
    Win32_RunnerResetSteps();
    EXPECT_EQ(Walked(), (std::vector<std::string>{"a", "b", "c", "b", "c"}));
}

TEST(ThreadCheck, OnlyOtherThreadsReport)
{
    std::string debug;
    // The sink captures nothing, so it reaches the local string through this pointer. The sink is
    // removed before the string goes out of scope.
    static std::string* s_debug = nullptr;
    s_debug = &debug;
    Console_SetSink([](unsigned char flag, const char* text) {
        if (flag == 1)
            *s_debug += text;
    });
    // Makes the calling thread the main one, so the first check has to stay silent and only the
    // worker's may report.
    Thread_SetMain();
    Thread_CheckMain("on main");
    std::thread worker([] { Thread_CheckMain("draw_sprite"); });
    // The worker writes to the string through the sink; joining it before the comparison avoids a
    // race.
    worker.join();
    Console_SetSink(nullptr);
    EXPECT_EQ(debug, "THREAD SAFETY ERROR, this code can only be executed on the main thread:\ndraw_sprite\n");
}

}  // namespace
