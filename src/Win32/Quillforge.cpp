// Early initialisation, start-up, end of run and shutdown. Each sequence
// runs its steps in a fixed order (later steps rely on earlier ones: the
// window needs the header's size, the chunk readers the function table, the
// first room everything) through the step table, inside a handler for the
// script exception: an exception escaping a step goes to the unhandled-
// exception path and ends the sequence.
#include "Win32/Quillforge.h"

#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Window.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Debug/Debug_Lifecycle.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/DebugLink/Debug_LinkMain.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Function/Function_Files.h"
#include "Files/Function/Function_GameChange.h"
#include "Files/Function/Function_Sound.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_Directory.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Platform.h"
#include "Files/Input/Input_ErrorDialog.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_Lifecycle.h"
#include "Files/Run/Run_Gesture.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "Files/Input/Input_State.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Networking/Networking_Lifecycle.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lifecycle.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Path/Path_Main.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Lifecycle.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Room/Room_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sequence/Sequence_Lifecycle.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Crc32.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <new>

bool g_DebuggerWaitRequested = false;
bool g_DebuggerWaiting = false;

namespace {

// ---- Early initialisation ----

void EarlyInit_Clock()
{
    Timing_Init();
    // The array code's owner tokens start from the clock, so that a token
    // kept across a restart is never taken for a fresh one.
    CurrentArrayOwner = static_cast<uint32_t>(Timing_GetMicroseconds());
}

void EarlyInit_Locale()
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "");
}

void EarlyInit_CreateTempDirectory() { LoadSave_CreateTempDirectory(); }

void ProcessMessages() { Win_ProcessMessages(); }

// The images built into the runner, and the skeletal runtime's hooks that
// sprite loading needs from the first game file on.
void EarlyInit_Images()
{
    uint32_t size = 0;
    const uint8_t* table = RunnerImages_BuiltInTable(&size);
    RunnerImages_Register(table, size);
    Animation_Init();
}

// The built-ins' platform hooks, the display end hook, the code and
// variable modules' finalisers and the interpreter's are empty on this
// platform and not listed; so is the GDI+ shutdown, as nothing starts it.
constexpr RunnerStep kEarlyInitSteps[] = {
    {"RunnerImages_Register", EarlyInit_Images},
    {"Timing_Init", EarlyInit_Clock},
    {"Crc32_InitTable", Crc32_InitTable},
    {"Win_InitPlatform", Win_InitPlatform},
    {"LoadSave_CreateTempDirectory", EarlyInit_CreateTempDirectory},
    {"Draw_InitCircleTable", Draw_InitCircleTable},
    {"setlocale", EarlyInit_Locale},
    {"GR_ViewPort_Init", GR_ViewPort_Init},
    {"Particle_ResetAll", Particle_ResetAll},
    {"Runner_ResetGameGlobals", Runner_ResetGameGlobals},
    {"TimeSource_CreateRoots", TimeSource_Init},
    {"Variable_BuiltIn_Init", Variable_BuiltIn_Init},
    {"Path_InitTable", Path_InitTable},
    {"Highscore_Init", Highscore_Init},
    {"Run_ClearDeferredLists", Run_ClearDeferredLists},
    {"Camera_RegisterBuiltins", Camera_RegisterBuiltins},
    {"Win_ProcessMessages", ProcessMessages},
};

// ---- Shutdown ----

// Destroying the window forgets it (the handle becomes null).
void Shutdown_MainWindow()
{
    if (HWND window = Win_GetMainWindow())
        Win_DestroyMainWindow(window);
}

// The surfaces' pages go with the textures: the surface table goes with them.
void Shutdown_FreeTextures()
{
    Texture_FreeAll();
    GR_Surface_ClearTable();
}

constexpr RunnerStep kShutdownSteps[] = {
    {"Gesture_FreeAll", Gesture_FreeAll},
    {"Network_FreeAllSockets", Network_FreeAllSockets},
    {"AnimCurveManager::FreeAll", AnimCurveManager_FreeAll},
    {"Highscore_Save", Highscore_Save},
    {"Function_Free", Function_Free},
    {"MPGrid_FreeAll", MPGrid_FreeAll},
    {"Room_FreeTable", Room_FreeTable},
    {"InstanceMap_FreeAll", InstanceMap_FreeAll},
    {"Run_FreePersistentInstances", Room_FreePersistentInstances},
    {"ObjectLists_Free", ObjectLists_Free},
    {"Particle_Shutdown", Particle_Shutdown},
    {"Sprite_ShutdownClass", Sprite_ShutdownClass},
    {"Sprite_FreeTable", Sprite_FreeTable},
    {"LoadSave_DeleteTempDirectory", LoadSave_DeleteTempDirectory},
    {"VertexFormat_FreeAll", VertexFormat_FreeAll},
    {"Background_FreeTable", Background_FreeTable},
    {"Texture_FreeAll", Shutdown_FreeTextures},
    {"Script_Free", Script_Free},
    {"Variable_BuiltinFreeAll", Variable_BuiltinFreeAll},
    {"Font_Reset", Font_Reset},
    {"Text_FreeDebugFont", Text_FreeDebugFont},
    {"File_CloseAll", File_CloseAll},
    {"Timeline_FreeTable", Timeline_ClearTable},
    {"TimeSource_FreeRoots", TimeSource_Shutdown},
    {"Game_FreeData", Game_FreeData},
    {"FlexPanel_FreeConfig", FlexPanel_FreeConfig},
    {"Profiler_Shutdown", Profiler_Shutdown},
    {"Audio_Quit", Audio_Quit},
    {"GR_Shutdown", GR_Shutdown},
    {"Win_DestroyMainWindow", Shutdown_MainWindow},
    {"Buffer_FreeAll", Buffer_FreeAll},
    {"DS_FreeAll", DS_FreeAll},
    {"GC_Reset", GC_Reset},
    {"GC_CollectFull", GC_CollectFull},
    {"Object_FreeAll", Object_FreeAll},
    {"GC_CollectFull", GC_CollectFull},
    {"GC_ClearGenerations", GC_ClearGenerations},
    // The loader starts the sweep thread for each run; it ends with the run.
    {"GC_StopThread", GC_StopThread},
};

// ---- Start-up steps ----

void CreateErrorForm()
{
    if (!g_pErrorForm) {
        ErrorForm_Install(new (std::nothrow) ErrorForm());
        if (g_pErrorForm)
            ErrorForm_Init(g_pErrorForm);
    }
}

bool CreateJobManager()
{
    if (!g_pJobManager) {
        JobManager* manager = new (std::nothrow) JobManager();
        if (!manager || !manager->Init()) {
            delete manager;
            return false;
        }
        JobManager_Install(manager);
    }
    JobManager::StartupHook();
    return true;
}

// The profiler sits below the tables its report names; start-up lends it
// their readers.
void StartProfiler(const char* file, int32_t intervalSeconds)
{
    ProfilerServices services{};
    services.gameFilePath = [] { return static_cast<const char*>(g_pGameFileName); };
    services.osType = [] { return OS_GetType(); };
    services.codeObjectCount = [] { return g_CodeObjectCount; };
    services.forEachCodeObject = [](void (*visit)(int32_t, const char*)) {
        for (CCode* c = g_pFirstCode; c; c = c->next)
            visit(c->index, c->name);
    };
    services.builtinCount = [] { return Code_FunctionBuiltinCount(); };
    services.builtinName = [](int32_t i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(i);
        return f ? f->name : nullptr;
    };
    services.saveFileName = [](char* out, int32_t size, const char* name) { LoadSave_SaveFileName(out, size, name); };
    services.openFile = [](const char* path, const char* mode) { return static_cast<void*>(File_OpenUTF8(path, mode)); };
    Profiler_SetServices(services);
    Profiler_Start(file, intervalSeconds);
}

void InitMemoryManagerMutex()
{
    MemoryManager_EnableThreadSafety();
    MemoryManager_InitMutex();
}

bool LoadGame() { return RunnerLoadGame(g_pGameFileName); }
bool ScanHeader() { return Game_ScanHeader(g_GameDataImage.data, g_GameDataImage.size); }

bool InitDevice(int32_t width, int32_t height, uint64_t optionFlags)
{
    return GR_Init(Win_GetMainWindow(), width, height, optionFlags);
}

void SleepMilliseconds(int32_t milliseconds) { Timing_Sleep(int64_t(milliseconds) * 1000, false); }

// The front end's events need the maps, which sit above it.
void StartAudio()
{
    FunctionSound_InstallEventPoster();
    Audio_Init();
}

// Text tracks and UI-layer texts measure with the drawing's measure, which
// sits above them; UI layers name their instances from the debug data.
bool PrepareSequences()
{
    SequenceEval_SetTextMeasure(Text_Measure);
    UILayer_SetTextMeasure(Text_Measure, Text_MeasureWrapped);
    UILayer_SetInstanceNameLookup(Runner_GetInstanceName);
    return Sequence_BindEventFunctions();
}

// The mouse's window position through the views of the current room.
bool DebugMouseInRoom(float* x, float* y)
{
    if (!g_pCurrentRoom)
        return false;
    int32_t rx = 0, ry = 0;
    GR_Window_ToRoomCoords(g_IOInput.deviceX[0], g_IOInput.deviceY[0], &rx, &ry, true);
    *x = float(rx);
    *y = float(ry);
    return true;
}

// The debugger link, only when the switch asks for it.
void InitDebugServer()
{
    if (g_DebugServerPort <= 0)
        return;
    DebugLinkHost host{};
    host.pumpMessages = Win_ProcessMessages;
    host.bringToFront = Win_BringToFront;
    host.setFramePacing = [](bool on) { Run_SetFrameWait(on); };
    host.leftMouseDown = [] { return IO_MouseButtonDown(1, 0); };
    host.restartGame = Command_GameRestart;
    host.instanceCodeName = Runner_GetInstanceName;
    host.mouseInRoom = DebugMouseInRoom;
    host.debugFile = Runner_GetDebugFile;
    DebugLink_SetHost(host);
    DebugLink_Start(g_DebugServerPort, g_DebugServerIdePort);
}

RunnerSteps MakeDefaultSteps()
{
    RunnerSteps s{};
    s.earlyInit = kEarlyInitSteps;
    s.earlyInitCount = int32_t(std::size(kEarlyInitSteps));
    s.shutdown = kShutdownSteps;
    s.shutdownCount = int32_t(std::size(kShutdownSteps));
    s.createErrorForm = CreateErrorForm;
    s.createJobManager = CreateJobManager;
    s.initTextureLoading = TextureLoadManager_Init;
    s.initMemoryManagerMutex = InitMemoryManagerMutex;
    s.checkWindow = Win_CanCreateMainWindow;
    s.loadGame = LoadGame;
    s.scanHeader = ScanHeader;
    s.createMainWindow = Win_CreateMainWindow;
    s.initDevice = InitDevice;
    s.initTilesetTextures = Tileset_InitTextures;
    s.refreshSpriteTextures = Sprite_InitTextures;
    s.initInput = IO_Init;
    s.processMessages = ProcessMessages;
    s.createParticleTextures = Particle_CreateShapeTextures;
    s.clearBreakpoints = VMBreakpoint_ClearAll;
    s.initDebugServer = InitDebugServer;
    s.createWallpaperNetwork = Wallpaper_CreateNetworkManager;
    s.loadGameData = LoadGameData;
    s.initGlobalVariables = Variable_Global_Init;
    s.initAudio = StartAudio;
    s.initXInput = XInput_Init;
    s.prepareScripts = Script_Prepare;
    s.prepareTimelines = Timeline_ResolveAfterLoad;
    s.prepareObjects = Object_Prepare;
    s.prepareRooms = Room_ResolveAfterLoad;
    s.bindSequenceEvents = PrepareSequences;
    s.messageBox = GR_MessageBoxUTF8;
    s.startGame = Run_StartGame;
    s.postAudioAvailable = Audio_PostSystemStatusEvent;
    s.startProfiler = StartProfiler;
    s.shutdownInput = IO_Shutdown;
    s.dumpProfile = Profiler_DumpIfRequested;
    s.sleepMilliseconds = SleepMilliseconds;
    s.skeletonErrorCount = Skeleton_LoadErrorCount;
    s.skeletonLastError = Skeleton_LastLoadError;
    return s;
}

RunnerSteps s_steps = MakeDefaultSteps();

// ---- Splash ----

struct SplashState {
    void* bytes = nullptr;  // "splash.png", read once
    uint32_t size = 0;
    DeviceTexture* texture = nullptr;
};
SplashState s_splash;
int32_t s_splashFramesDrawn = 0;

void FreeSplash()
{
    // The texture owns its image once made: freeing it frees the bytes.
    if (s_splash.texture)
        DeviceTexture_Free(s_splash.texture);
    else if (s_splash.bytes)
        MEM_FREE(s_splash.bytes);
    s_splash = SplashState{};
}

// Runs the table's steps in order.
void RunTable(const RunnerStep* steps, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (steps[i].routine)
            steps[i].routine();
}

void DrawSplashFrames()
{
    RunnerSteps& s = s_steps;
    GR_Display_SetSwapInterval(g_GRDisplay.vsync ? 1 : 0);
    const bool oldFiltering = GR_GetTextureInterpolation();
    GR_SetTextureInterpolation(true);
    for (int32_t i = 0; i < SPLASH_FRAMES; ++i) {
        GR_BeginFrame();
        GR_D3D_Clear(0xff000000u, 1.0f, 0, 7);
        Win_DrawSplash(i);
        GR_EndFrame(true);
        s.processMessages();
        DynamicVertexBuffer_Advance();
    }
    GR_SetTextureInterpolation(oldFiltering);
    Win_DrawSplash(-1);
}

// The start-up sequence up to the game's preparation. False where a step
// before the chunk loop failed: the sequence stops there. A failed load or
// preparation still ends with the skeleton error report, the last step.
bool StartUpSteps()
{
    RunnerSteps& s = s_steps;
    tagIConsole& log = *g_pStartupConsole;

    Thread_SetMain();
    log.Output("Create Error Form\n");
    s.createErrorForm();
    if (!s.createJobManager())
        g_DebugOutputConsole.Output("Failed to start the job manager\n");
    s.initTextureLoading();
    HTTP_Init();
    s.initMemoryManagerMutex();
    // Without a display a windowed run stops at once, before it reads the
    // game file.
    if (!g_Headless && !s.checkWindow()) {
        g_ExitCode = 1;
        return false;
    }
    if (!s.loadGame()) {
        g_ExitCode = 1;
        return false;
    }

    log.Output("Get Resolution\n");
    if (!s.scanHeader()) {
        g_ExitCode = 1;
        return false;
    }
    const int32_t width = int32_t(g_GameHeader.windowWidth);
    const int32_t height = int32_t(g_GameHeader.windowHeight);

    log.Output("Create Window\n");
    // A windowed run that cannot get a window stops before loading the game.
    if (!s.createMainWindow(width, height) && !g_Headless) {
        g_ExitCode = 1;
        return false;
    }

    log.Output("Init Graphics\n");
    if (!Runner_InitGraphics()) {
        g_ExitCode = 1;
        return false;
    }

    log.Output("IO Init\n");
    s.initInput();
    log.Output("Process Messages\n");
    s.processMessages();

    log.Output("Splash!\n");
    if (!g_Headless && Win_SplashAvailable())
        DrawSplashFrames();

    log.Output("Start Frame\n");
    GR_BeginFrame();
    log.Output("Part Create Textures\n");
    s.createParticleTextures();
    log.Output("Debug Init Remote Interface\n");
    if (s.initDebugServer)
        s.initDebugServer();
    log.Output("VM Init\n");
    s.clearBreakpoints();
    if (g_Wallpaper) {
        log.Output("Wallpaper Network\n");
        s.createWallpaperNetwork();
    }

    log.Output("Create Load Form\n");
    log.Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Crc32_InitTable();
    if (!s.loadGameData()) {
        g_DebugOutputConsole.Output("Failed to load the game\n");
        g_ExitCode = 1;
        return true;
    }

    g_OutputConsole.Output("Variable_Global_Init()\n");
    s.initGlobalVariables();
    g_OutputConsole.Output("PrepareGame()\n");
    if (!PrepareGame()) {
        g_ExitCode = 1;
        return true;
    }

    log.Output("Run_Start\n");
    Run_Start();
    s.postAudioAvailable();
    return true;
}

void ReportSkeletonErrors()
{
    const int32_t errors = s_steps.skeletonErrorCount();
    if (errors > 0)
        Error_Report("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                     errors, s_steps.skeletonLastError());
}

}  // namespace

RunnerSteps& Win32_RunnerSteps() { return s_steps; }
void Win32_RunnerResetSteps() { s_steps = MakeDefaultSteps(); }

const RunnerStep* Win32_RunnerDefaultEarlyInitSteps(int32_t* count)
{
    *count = int32_t(std::size(kEarlyInitSteps));
    return kEarlyInitSteps;
}

const RunnerStep* Win32_RunnerDefaultShutdownSteps(int32_t* count)
{
    *count = int32_t(std::size(kShutdownSteps));
    return kShutdownSteps;
}

void Win_InitPlatform()
{
    // Common controls and GDI+ have nothing to start on this platform: the
    // dialogs come with the window layer.
    Input_ResetLiveInput();
    MemoryManager_EnableThreadSafety();
    if (!SharedRunnerBlock_Init())
        ExitProcess(1);
}

bool Runner_EarlyInit()
{
    try {
        RunTable(s_steps.earlyInit, s_steps.earlyInitCount);
    } catch (const ZRQFLException& e) {
        Exception_Unhandled(e.value);
    }
    return true;
}

void Runner_StartUp()
{
    try {
        if (StartUpSteps())
            ReportSkeletonErrors();
    } catch (const ZRQFLException& e) {
        Exception_Unhandled(e.value);
    }
}

void Runner_EndRun()
{
    try {
        Zip_EndAll();  // before the requests go unanswered
        s_steps.shutdownInput();
        s_steps.dumpProfile();
    } catch (const ZRQFLException& e) {
        Exception_Unhandled(e.value);
    }
}

void Runner_Shutdown()
{
    try {
        RunTable(s_steps.shutdown, s_steps.shutdownCount);
    } catch (const ZRQFLException& e) {
        Exception_Unhandled(e.value);
    }
}

bool Runner_InitGraphics()
{
    tagIConsole& log = *g_pStartupConsole;
    log.Output("GR_D3D_Init()\n");
    if (!s_steps.initDevice(int32_t(g_GameHeader.windowWidth), int32_t(g_GameHeader.windowHeight),
                            g_GameHeader.optionFlags))
        return false;
    log.Output("Tileset_InitTextures()\n");
    s_steps.initTilesetTextures();
    log.Output("Sprite_InitTextures()\n");
    s_steps.refreshSpriteTextures();
    // The textures-initialised hook is empty here.
    return true;
}

bool Win_SplashAvailable() { return LoadSave_BundleFileExists("splash.png"); }

int32_t Win_SplashFramesDrawn() { return s_splashFramesDrawn; }
void Win_ResetSplashFramesDrawn() { s_splashFramesDrawn = 0; }

void Win_DrawSplash(int32_t frame)
{
    if (frame < 0) {
        FreeSplash();
        return;
    }
    if (!s_splash.bytes) {
        s_splash.bytes = LoadSave_ReadBundleFile("splash.png", &s_splash.size);
        if (!s_splash.bytes)
            return;
    }
    if (!s_splash.texture) {
        s_splash.texture = DeviceTexture_CreateFromImage(s_splash.bytes, s_splash.size, nullptr, false);
        if (!s_splash.texture)
            return;
    }

    // Fit the image into the window keeping its aspect: the wider of the
    // two is narrowed to the other's shape, centred.
    const float W = float(GR_Window_GetWidth());
    const float H = float(GR_Window_GetHeight());
    const float w = float(s_splash.texture->width);
    const float h = float(s_splash.texture->height);
    float left = 0.0f, right = 1.0f, top = 0.0f, bottom = 1.0f;
    if (H != 0.0f && h != 0.0f) {
        const float windowAspect = W / H;
        const float imageAspect = w / h;
        if (windowAspect > imageAspect) {
            left = (1.0f - imageAspect / windowAspect) * 0.5f;
            right = 1.0f - left;
        } else if (windowAspect < imageAspect) {
            top = (1.0f - windowAspect / imageAspect) * 0.5f;
            bottom = 1.0f - top;
        }
    }

    Matrix44 projection;
    Matrix_BuildOrtho(&projection, W, -H, 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLEFAN, s_splash.texture, 24, 4));
    if (v) {
        // The projection centres the window on the origin, y down; the
        // corners go round the rectangle, as a fan wants them.
        const float x0 = left * W - W * 0.5f, x1 = right * W - W * 0.5f;
        const float y0 = top * H - H * 0.5f, y1 = bottom * H - H * 0.5f;
        const uint32_t white = 0xffffffffu;
        v[0] = {0.0f, 0.0f, white, x0, y0, 0.0f};
        v[1] = {1.0f, 0.0f, white, x1, y0, 0.0f};
        v[2] = {1.0f, 1.0f, white, x1, y1, 0.0f};
        v[3] = {0.0f, 1.0f, white, x0, y1, 0.0f};
    }
    // Every frame after the very first of the process is held half a
    // second before it is presented.
    if (s_splashFramesDrawn > 0)
        s_steps.sleepMilliseconds(SPLASH_HOLD_MS);
    ++s_splashFramesDrawn;
}

bool PrepareGame()
{
    RunnerSteps& s = s_steps;
    const char* failure = nullptr;
    g_OutputConsole.Output("Audio_Init()\n");
    s.initAudio();
    s.initXInput();
    g_OutputConsole.Output("Game_Prepare()\n");
    Game_Prepare();
    g_OutputConsole.Output("Script_Prepare() \n");
    if (!s.prepareScripts()) {
        failure = "Failed to compile the scripts.";
    } else {
        g_OutputConsole.Output("TimeLine_Prepare() \n");
        if (!s.prepareTimelines()) {
            failure = "Failed to compile the actions in the time lines.";
        } else {
            g_OutputConsole.Output("Object_Prepare() \n");
            if (!s.prepareObjects()) {
                failure = "Failed to compile the actions in the objects.";
            } else {
                g_OutputConsole.Output("Room_Prepare() \n");
                if (!s.prepareRooms())
                    failure = "Failed to compile the actions in the objects.";
                else if (!s.bindSequenceEvents())
                    failure = "Failed to prepare Sequences";
            }
        }
    }
    if (failure) {
        s.messageBox(failure);
        return false;
    }
    RenderStateManager::SaveStates();
    g_OutputConsole.Output("Finished PrepareGame() \n");
    return true;
}

void Game_Prepare()
{
    Graphics_API_SetColourWord(g_DefaultDrawColour);
    g_MainFrameClock.SetFps(g_GameHeader.gameSpeed);
    GameState_SetLives(-1);
    GameState_SetScore(0);
    GameState_SetTransitionKind(0);
    GameState_SetCursorSprite(-1);
    Timing_SetDrawnFrames(0);
    GR_Window_SetCursor((g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR) ? 0 : -1);
    GR_SetTextureInterpolation(GR_GetTextureInterpolation());
}

void Run_Start()
{
    RunnerSteps& s = s_steps;
    if (!g_MainLoopRunning) {
        Run_SetMainLoopRunning(true);
        // Extensions that fail to start leave the game unplayable.
        if (!s.startGame(false)) {
            Run_SetMainLoopRunning(false);
            g_ExitCode = 1;
        }
    }
    g_DebuggerWaiting = false;
    Run_StartTiming();
    s.processMessages();
    g_OutputConsole.Output("**********************************.\n");
    g_OutputConsole.Output("Entering main loop.\n");
    g_OutputConsole.Output("**********************************.\n");
    Timing_SetPreviousFrameEnd(Timing_GetMicroseconds());
    if (g_GameHeader.debugOff == 0)
        s.startProfiler(g_pProfileDumpFile, g_pProfileDumpFile ? g_ProfileDumpInterval : 0);
    // Still waiting (script preparation had no link to poll, or it left
    // the request set): the game starts paused until the debugger runs it.
    if (g_DebuggerWaitRequested || Debug_WaitRequested()) {
        g_DebuggerWaiting = true;
        Debug_SetPaused(true);
        g_OutputConsole.Output("...Waiting for debugger to connect...\n");
    }
}
