// The entry routine: process set-up, the restart loop around one game's
// start-up, main loop and shutdown, and the services beside it (message
// pump, paths, scheduler resolution, quit request).
//
// Pass of the restart loop, as its states:
//   default game file -> command line -> crash hooks -> full game path
//   -> early init (false: return 0) -> scheduler resolution -> priorities
//   -> start-up -> main loop (not headless) -> game end (when the loop
//   ended) -> end of run, audio quit, WM_QUIT, shutdown, restart decision.
#include "Win32/QuillforgeM.h"

#include "Files/IO/IO_Directory.h"
#include "Win32/Quillforge.h"
#include "Win32/QuillforgeM_Steps.h"
#include "Win32/QuillforgeM_Text.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/VM_Call.h"
#include "Files/Function/Function_Game.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Input/Input_Dialog.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Option/Option_Main.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Desktop.h"
#include "Shim/User/User_Window.h"
#include "Files/Run/Run_Main.h"
#include "Files/Runner/Runner_Form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint32_t g_MainThreadId = 0;
void* g_hModule = nullptr;
char* g_pCommandLineUTF8 = nullptr;
int32_t g_ExitCode = 0;
bool g_RestartRequested = false;
bool g_QuitRequested = false;
void* g_hFrameTimer = nullptr;

namespace {

// The executable path is asked for in 1,024 wide characters; an "@" name's
// path is built in 2,048 bytes.
constexpr DWORD kModulePathChars = 1024;
constexpr size_t kUnflattenPathBytes = 2048;

bool s_unflattened = false;
bool s_commandLineConverted = false;

char* s_gameDirectory = nullptr;

// The multimedia timer period held, and whether one is.
int32_t s_schedulerPeriod = -1;
bool s_schedulerSet = false;

int32_t s_quitAfterFrames = 0;

WinMainSteps s_steps{};

char* CopyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void ReplaceText(char** slot, const char* text)
{
    if (*slot != nullptr)
        MEM_FREE(*slot);
    *slot = text != nullptr ? CopyText(text) : nullptr;
}


bool IsMainThread() { return GetCurrentThreadId() == g_MainThreadId; }

// ---- Scheduler resolution ----

void EndSchedulerResolution()
{
    if (!s_schedulerSet)
        return;
    timeEndPeriod(UINT(s_schedulerPeriod));
    g_DebugOutputConsole.Output("Unsetting previous scheduler resolution of %d\n", s_schedulerPeriod);
    s_schedulerSet = false;
    Timing_OnTimerPeriod(0);
}

// ---- Priorities ----

void RaisePriorities()
{
    tagIConsole& log = g_DebugOutputConsole;
    log.Output("Attempting to use high process priority settings\n");
    if (SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS)) {
        log.Output("Set process priority to HIGH_PRIORITY_CLASS\n");
    } else {
        log.Output("!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x%08x), trying "
                   "ABOVE_NORMAL_PRIORITY_CLASS\n",
                   GetLastError());
        if (SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS))
            log.Output("Set process priority to ABOVE_NORMAL_PRIORITY_CLASS\n");
        else
            log.Output("!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS (error: 0x%08x)\n",
                       GetLastError());
    }

    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        log.Output("Set main thread priority to HIGHEST\n");
    else
        log.Output("!!! Couldn't set thread priority to HIGHEST (error: 0x%08x)\n", GetLastError());

    // Ignoring timer resolution under power throttling keeps our timer
    // period in force while the window is in the background.
    PROCESS_POWER_THROTTLING_STATE power{PROCESS_POWER_THROTTLING_CURRENT_VERSION,
                                         PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    if (!SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &power, sizeof(power)))
        log.Output("!!! Couldn't set process power settings\n");

    DWORD taskIndex = 0;
    HANDLE task = AvSetMmThreadCharacteristicsA("Games", &taskIndex);
    if (task != nullptr) {
        log.Output("Registered with MMCSS 'Games' task\n");
        if (AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL))
            log.Output("Set MMCSS thread priority to CRITICAL\n");
        else
            log.Output("!!! Couldn't set MMCSS thread priority to CRITICAL (error: 0x%08x)\n", GetLastError());
    } else {
        log.Output("Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - error: 0x%08x\n",
                   GetLastError());
    }
}

// ---- Game file ----

// data.win beside the executable, when it can be read.
void TakeDefaultGameFile()
{
    char16_t wide[kModulePathChars];
    DWORD n = GetModuleFileNameW(nullptr, wide, kModulePathChars);
    if (n == 0 || n >= kModulePathChars)
        return;
    std::string path = Win_Utf8Of(wide);
    size_t cut = path.find_last_of("/\\");
    path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "data.win";
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        Option_SetGameFileName(path.c_str());
    }
}

void MakeGameFileFullPath()
{
    Runner_SetGameFileAsGiven(g_pGameFileName);
    if (g_pGameFileName == nullptr)
        return;
    char16_t* wide = Utf8_ToUtf16Alloc(g_pGameFileName);
    if (wide == nullptr)
        return;
    DWORD need = GetFullPathNameW(wide, 0, nullptr, nullptr);
    if (need > 0) {
        std::vector<char16_t> full(need + 1);
        DWORD n = GetFullPathNameW(wide, DWORD(full.size()), full.data(), nullptr);
        if (n > 0 && n < full.size())
            Option_SetGameFileName(Win_Utf8Of(full.data()).c_str());
    }
    MEM_FREE(wide);
}

// ---- Messages ----

void PumpMessages()
{
    WinMainSteps& steps = Win_Steps();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The pump also runs from inside long script loops: a quit
            // there ends the loops, so the frame can end.
            if (g_MainLoopRunning)
                VM_SetStopRequested(true);
            Run_SetMainLoopRunning(false);
            g_QuitRequested = true;
            break;
        }
        if (message.hwnd != nullptr) {
            // The open asynchronous dialog takes its own keys.
            if (HWND dialog = Dialog_Current(); dialog && IsDialogMessageW(dialog, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else {
            steps.handleRunnerMessage(message.message, message.wParam, message.lParam);
        }
    }
}

// The scripted quit of the smoke tests: a close request, exactly as the
// window's close box would send it.
void RequestScriptedQuit(WinMainSteps& steps)
{
    HWND window = steps.mainWindow();
    if (window != nullptr)
        PostMessageW(window, WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

void RunMainLoop()
{
    WinMainSteps& steps = Win_Steps();
    int64_t frames = 0;
    // A quit asked for during start-up (a signal, the window closed) ends
    // the run before its first step.
    if (g_QuitRequested)
        Run_SetMainLoopRunning(false);
    while (g_MainLoopRunning) {
        steps.snapshotInput();
        if (g_WallpaperDesktopMouse) {
            // Frames run from the frame timer's completion routine, which the
            // alertable wait lets in; desktop input wakes it too. The timer is
            // not among the wait's objects: a timer that could not be armed
            // again stays signalled and would wake the wait at once, forever.
            MsgWaitForMultipleObjectsEx(0, nullptr, 33, QS_ALLINPUT, MWMO_ALERTABLE);
        } else {
            steps.mainLoopStep();
        }
        ++frames;
        if (s_quitAfterFrames > 0 && frames == s_quitAfterFrames)
            RequestScriptedQuit(steps);
        if (IsMainThread())
            PumpMessages();
    }
}

}  // namespace

std::string Win_Utf8Of(const char16_t* wide)
{
    char* text = Utf16_ToUtf8Alloc(wide);
    std::string out = text ? text : "";
    if (text != nullptr)
        MEM_FREE(text);
    return out;
}

// ---- "@" names ----

bool Win_UnflattenTarget(const char* name, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    out[0] = 0;
    if (name == nullptr || std::strchr(name, '@') == nullptr)
        return false;
    const size_t length = std::strlen(name);
    if (length + 1 > kUnflattenPathBytes || length + 1 > size)
        return false;
    // A separator or a drive in the name would make the target absolute or
    // let a segment climb: only plain segments are moved.
    if (std::strpbrk(name, "/\\:") != nullptr)
        return false;
    const char* segment = name;
    for (;;) {
        const char* end = std::strchr(segment, '@');
        const size_t n = end ? size_t(end - segment) : std::strlen(segment);
        if (n == 0 || (n == 1 && segment[0] == '.') || (n == 2 && segment[0] == '.' && segment[1] == '.'))
            return false;
        if (end == nullptr)
            break;
        segment = end + 1;
    }
    for (size_t i = 0; i <= length; ++i)
        out[i] = name[i] == '@' ? '/' : name[i];
    return true;
}

int32_t Win_UnflattenAtFiles()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("*.*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    constexpr DWORD kSkip =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
    do {
        if ((data.dwFileAttributes & kSkip) == 0 && std::strchr(data.cFileName, '@') != nullptr)
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);

    char cwd[kUnflattenPathBytes];
    const char* realCwd = Shim_GetFinalPathName(".", cwd, sizeof(cwd)) ? cwd : nullptr;
    int32_t moved = 0;
    for (const std::string& name : names) {
        char target[kUnflattenPathBytes];
        if (!Win_UnflattenTarget(name.c_str(), target, sizeof(target))) {
            g_DebugOutputConsole.Output("Not moving \"%s\": its name does not spell a path inside the working "
                                        "directory\n",
                                        name.c_str());
            continue;
        }
        // Each folder of the path, outermost first.
        for (char* p = target; *p; ++p) {
            if (*p != '/')
                continue;
            *p = 0;
            CreateDirectoryA(target, nullptr);
            *p = '/';
        }
        // A folder on the way may be a link planted to lead elsewhere.
        std::string folder(target, std::strrchr(target, '/') - target);
        char realFolder[kUnflattenPathBytes];
        const size_t cwdLength = realCwd ? std::strlen(realCwd) : 0;
        if (realCwd == nullptr || Shim_GetFinalPathName(folder.c_str(), realFolder, sizeof(realFolder)) == 0 ||
            std::strncmp(realFolder, realCwd, cwdLength) != 0 ||
            (realFolder[cwdLength] != '/' && !(cwdLength == 1 && realCwd[0] == '/'))) {
            g_DebugOutputConsole.Output("Not moving \"%s\": \"%s\" leaves the working directory\n", name.c_str(),
                                        folder.c_str());
            continue;
        }
        if (!MoveFileA(name.c_str(), target)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                g_DebugOutputConsole.Output("Not moving \"%s\": \"%s\" exists\n", name.c_str(), target);
            else
                g_DebugOutputConsole.Output("Not moving \"%s\" to \"%s\" (error: %u)\n", name.c_str(), target,
                                            GetLastError());
            continue;
        }
        ++moved;
    }
    return moved;
}

// ---- Services ----

WinMainSteps& Win_Steps() { return s_steps; }

void Win_SetCommandLine(const char* text) { ReplaceText(&g_pCommandLineUTF8, text ? text : ""); }

void Win_ProcessMessages()
{
    if (!IsMainThread())
        return;
    PumpMessages();
}

bool Win_ComputeGameDirectory(const char* gameFile, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    out[0] = 0;
    const char* name = gameFile ? gameFile : "";
    const char* cut = std::strrchr(name, '/');
    if (cut == nullptr)
        cut = std::strrchr(name, '\\');
    if (cut == nullptr) {
        if (size < 2)
            return false;
        std::strcpy(out, "\\");
        return true;
    }
    // The separator that ended the folder closes it again, so the result
    // stays a path of the same kind (a Linux path keeps its "/").
    const size_t n = size_t(cut - name) + 1;
    if (n + 1 > size)
        return false;
    std::memcpy(out, name, n);
    out[n] = 0;
    return true;
}

const char* Win_GetGameDirectory()
{
    if (s_gameDirectory == nullptr) {
        const char* name = g_pGameFileName ? g_pGameFileName : "";
        std::vector<char> dir(std::strlen(name) + 2);
        if (Win_ComputeGameDirectory(name, dir.data(), dir.size()))
            s_gameDirectory = CopyText(dir.data());
    }
    return s_gameDirectory ? s_gameDirectory : "";
}

void Win_ClearGameDirectory()
{
    if (s_gameDirectory != nullptr)
        MEM_FREE(s_gameDirectory);
    s_gameDirectory = nullptr;
}

void Win_SetSchedulerResolution(int32_t ms)
{
    EndSchedulerResolution();
    if (ms <= 0)
        return;
    TIMECAPS caps{1, 1000000};
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) {
        if (ms < int32_t(caps.wPeriodMin))
            ms = int32_t(caps.wPeriodMin);
        if (ms > int32_t(caps.wPeriodMax))
            ms = int32_t(caps.wPeriodMax);
    }
    if (timeBeginPeriod(UINT(ms)) == TIMERR_NOERROR) {
        s_schedulerPeriod = ms;
        s_schedulerSet = true;
        g_DebugOutputConsole.Output("Setting scheduler resolution to %d\n", ms);
        Timing_OnTimerPeriod(ms);
    }
}

int32_t Win_GetSchedulerResolution() { return s_schedulerSet ? s_schedulerPeriod : -1; }

int32_t Win_QuitAfterFrames() { return s_quitAfterFrames; }

// ---- The entry routine ----

int WinMain(void*, void*, char*, int)
{
    g_ExitCode = 0;
    g_MainThreadId = GetCurrentThreadId();
    g_hModule = GetModuleHandleW(nullptr);
    SetProcessDPIAware();
    Win_InstallWorldHooks();
    // The error dialog's abort quits through here.
    Error_Services().postQuit = Win_PostQuit;
    // An uncaught script exception shuts the runner down before it exits.
    Error_Services().shutdown = Runner_Shutdown;
    // game_end sets the process exit code; the scheduler built-ins reach the
    // timer period kept here.
    Function_GameBindRunner({&g_ExitCode, Win_GetSchedulerResolution, Win_SetSchedulerResolution});
    // A sleep-paced frame spends its spare time on the queued deletions.
    GR_SetFrameWaitWork(Run_DeleteQueuedObjects);

    // Ctrl+C and SIGTERM close the main window (or end start-up).
    ShimWindow_InstallQuitSignals();
    if (!s_commandLineConverted) {
        s_commandLineConverted = true;
        if (g_pCommandLineUTF8 == nullptr)
            ReplaceText(&g_pCommandLineUTF8, Win_Utf8Of(GetCommandLineW()).c_str());
    }
    if (!s_unflattened) {
        s_unflattened = true;
        Win_UnflattenAtFiles();
    }

    WinMainSteps& steps = Win_Steps();
    if (steps.parseCommandLine == nullptr) {
        std::fprintf(stderr, "WinMain: no start-up routines installed\n");
        return 1;
    }
    do {
        g_RestartRequested = false;
        TakeDefaultGameFile();
        steps.parseCommandLine(g_pCommandLineUTF8);
        // Only a headless run may fall back to the headless window.
        ShimWindow_AllowHeadlessFallback(g_Headless);
        const char* quitAfter = std::getenv("QF_QUIT_AFTER_FRAMES");
        s_quitAfterFrames = quitAfter ? std::atoi(quitAfter) : 0;

        SetUnhandledExceptionFilter(Win_CrashFilter);
        if (g_MiniDumps) {
            SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
            // Cached now, so a crash report need not build it.
            IO_GetExecutablePath();
            Shim_SetFatalErrorHook(Win_FatalErrorHandler);
        }
        MakeGameFileFullPath();

        if (!steps.earlyInit())
            return 0;

        TIMECAPS caps{1, 1000000};
        if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
            Win_SetSchedulerResolution(int32_t(caps.wPeriodMin));

        if (!g_NormalProcessPriority)
            RaisePriorities();

        steps.startUp();
        if (HWND window = steps.mainWindow())
            SetFocus(window);
        steps.armFrameTimer();

        if (!g_Headless)
            RunMainLoop();
        // The game end and the shutdown run their scripts whole.
        VM_SetStopRequested(false);

        if (!g_MainLoopRunning)
            steps.gameEnd();
        // The tests' hook for a slow shutdown (a second Ctrl+C must cut it short).
        if (const char* delay = std::getenv("QF_TEST_SHUTDOWN_DELAY_MS"))
            Sleep(DWORD(std::max(0, std::atoi(delay))));
        steps.endRun();
        steps.audioQuit();
        if (HWND window = steps.mainWindow())
            PostMessageW(window, WM_QUIT, 0, 0);
        steps.shutdown();
        steps.restartCommandLine();
        steps.releaseGameGlobals();
    } while (g_RestartRequested);

    EndSchedulerResolution();
    return g_ExitCode;
}
