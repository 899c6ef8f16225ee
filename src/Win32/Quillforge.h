// The runner's fixed sequences around a game run: the early initialisation
// before the process priorities are raised, the start-up sequence that loads
// the game and starts its first room, the end-of-run step and the ordered
// shutdown; with the graphics-initialisation step, the splash frames, the
// game preparation and Run_Start. Main thread only.
//
// Every step reaches its subsystem through RunnerSteps, one table of
// routines, so that tests can run the sequences with recording stand-ins.
#pragma once

#include <cstdint>

// ---- The sequences ----
// False makes the entry routine return 0 at once.
bool Runner_EarlyInit();
// A failed step leaves the game not running (g_MainLoopRunning false).
void Runner_StartUp();
void Runner_EndRun();
void Runner_Shutdown();

// ---- Steps of the start-up owned here ----
bool Runner_InitGraphics();
bool PrepareGame();
void Game_Prepare();
void Run_Start();
// The bundle holds "splash.png".
bool Win_SplashAvailable();
// Draws splash frame `frame` (0..4); a negative frame frees the image.
void Win_DrawSplash(int32_t frame);
// Platform set-up of the early initialisation.
void Win_InitPlatform();

// Splash frames drawn in this process (a restart keeps counting).
int32_t Win_SplashFramesDrawn();
void Win_ResetSplashFramesDrawn();
constexpr int32_t SPLASH_FRAMES = 5;
constexpr int32_t SPLASH_HOLD_MS = 500;

// ---- Start-up state read by the frame loop ----
// Set by the script preparation when a debugger is to be waited for.
// Owner Win32; written there, and by tests through the setters.
extern bool g_DebuggerWaitRequested;
inline void Win32_SetDebuggerWaitRequested(bool on) { g_DebuggerWaitRequested = on; }
// While set the frame loop only polls the debugger until it connects.
extern bool g_DebuggerWaiting;
inline void Win32_SetDebuggerWaiting(bool on) { g_DebuggerWaiting = on; }

// ---- The step table ----
struct RunnerStep {
    const char* name;
    void (*routine)();
};

struct RunnerSteps {
    // Early initialisation and shutdown: run in table order.
    const RunnerStep* earlyInit;
    int32_t earlyInitCount;
    const RunnerStep* shutdown;
    int32_t shutdownCount;

    // Start-up, in the order the sequence calls them.
    void (*createErrorForm)();
    bool (*createJobManager)();
    void (*initTextureLoading)();
    void (*initMemoryManagerMutex)();
    // A windowed run can get a window (false: said on standard error).
    bool (*checkWindow)();
    bool (*loadGame)();    // the game file named by the options
    bool (*scanHeader)();  // over the whole image
    bool (*createMainWindow)(int32_t width, int32_t height);  // false: no window
    bool (*initDevice)(int32_t width, int32_t height, uint64_t optionFlags);
    void (*initTilesetTextures)();
    void (*refreshSpriteTextures)();
    void (*initInput)();
    void (*processMessages)();
    void (*createParticleTextures)();
    void (*clearBreakpoints)();
    // Starts the debugger link when "-debugserver" asked for it.
    void (*initDebugServer)();
    void (*createWallpaperNetwork)();
    bool (*loadGameData)();
    void (*initGlobalVariables)();

    // PrepareGame.
    void (*initAudio)();
    void (*initXInput)();
    bool (*prepareScripts)();
    bool (*prepareTimelines)();
    bool (*prepareObjects)();
    bool (*prepareRooms)();
    bool (*bindSequenceEvents)();
    int (*messageBox)(const char* text);

    // Run_Start.
    bool (*startGame)(bool restart);
    void (*postAudioAvailable)();
    // The "-profiledump" file (null: none) and its seconds between dumps.
    void (*startProfiler)(const char* file, int32_t intervalSeconds);

    // Runner_EndRun.
    void (*shutdownInput)();
    void (*dumpProfile)();

    // The splash's hold between frames.
    void (*sleepMilliseconds)(int32_t milliseconds);
    // Errors the skeletal-animation runtime counted while loading.
    int32_t (*skeletonErrorCount)();
    const char* (*skeletonLastError)();
};

// The table the sequences use; tests overwrite entries and restore it with
// Win32_RunnerResetSteps.
RunnerSteps& Win32_RunnerSteps();
void Win32_RunnerResetSteps();

// The shipped tables (their golden tests read them).
const RunnerStep* Win32_RunnerDefaultEarlyInitSteps(int32_t* count);
const RunnerStep* Win32_RunnerDefaultShutdownSteps(int32_t* count);
