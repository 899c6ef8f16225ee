// The entry routine and the small Windows services it offers the rest of
// the runner: the message pump, paths (executable, game directory, save
// area), the scheduler resolution, the refresh rate, the quit request and
// crash handling. Main thread unless said otherwise.
//
// The game's running flag is g_MainLoopRunning (Run_Main.h); the game file
// name and the command-line switches read here live in Option_Main.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct EXCEPTION_POINTERS;
struct MINIDUMP_CALLBACK_INPUT;
struct MINIDUMP_CALLBACK_OUTPUT;

// The process entry: prepares the process, then runs games until no
// restart is asked for. Answers the exit code.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);
// The world's and the frame's hooks into lower modules (QuillforgeM_Hooks.cpp);
// WinMain calls it first.
void Win_InstallWorldHooks();

// ---- State of the entry routine ----
// Owner Win32; written only there.
extern uint32_t g_MainThreadId;
extern void* g_hModule;
// The UTF-8 command line that the next pass parses (a memory-manager block;
// the restart replaces it through Win_SetCommandLine).
extern char* g_pCommandLineUTF8;
extern int32_t g_ExitCode;
// Cleared at the top of every pass; set by the restart into a new game.
extern bool g_RestartRequested;
// Set when the pump met WM_QUIT.
extern bool g_QuitRequested;
// For tests that stand in for the steps that set them.
inline void Win32_SetExitCode(int32_t code) { g_ExitCode = code; }
inline void Win32_SetRestartRequested(bool on) { g_RestartRequested = on; }
inline void Win32_SetQuitRequested(bool on) { g_QuitRequested = on; }
// The entry routine's own state back to its start: the wallpaper mode, the
// quit and restart requests, the exit code.
void Win32_ResetState();
// Owner Win32; written there, and by tests through its setter.
extern void* g_hFrameTimer;
inline void Win32_SetFrameTimer(void* timer) { g_hFrameTimer = timer; }

// Replaces the command line the next pass parses (copied).
void Win_SetCommandLine(const char* text);

// ---- Services ----
// Pumps every pending message; on another thread it returns at once.
void Win_ProcessMessages();
// The game file's folder with a separator at its end, cached.
const char* Win_GetGameDirectory();
// Forgets the cached folder so the next game's file sets it again.
void Win_ClearGameDirectory();
// The folder part of a game file name, followed by the separator that ended
// it ("/" or "\"); "\" alone when the name has none. out holds size bytes;
// answers false (out empty) when it does not fit.
bool Win_ComputeGameDirectory(const char* gameFile, char* out, size_t size);
// Sets (ms > 0, clamped to the timer's range) or ends (ms <= 0) the
// multimedia timer period; the sleep margin follows it.
void Win_SetSchedulerResolution(int32_t ms);
// The period set, -1 when none.
int32_t Win_GetSchedulerResolution();
// The display's refresh rate, 0 when unknown.
float Win_GetRefreshRate();
// Quits audio and posts WM_QUIT to the main window.
void Win_PostQuit();

// After a game's shutdown: when "-exit" named a game, the next pass runs it
// ("-game" and the name in quotes), else nothing (the process ends).
void Runner_RestartCommandLine();

// The frame timer of the desktop-mouse wallpaper mode (g_hFrameTimer):
// nothing without one; else one shot a frame period ahead whose completion
// routine runs a frame and arms it again.
void Win_ArmFrameTimer();
void Win_FrameTimerApc(void* argument, uint32_t lowTime, uint32_t highTime);

// ---- "@" names ----
// Files of the working directory whose names spell a path with "@" in place
// of the separator are moved into that path, once per process. A name is
// refused when a segment is empty, "." or "..", when it is absolute (a
// leading "/" or "\", or a drive letter) or holds a separator already, when
// the target would leave the working directory, and when the target exists.
// Answers the number of files moved.
int32_t Win_UnflattenAtFiles();
// The target of one name: false when the name has no "@" or is refused.
// out holds size bytes and receives the "/"-separated relative path.
bool Win_UnflattenTarget(const char* name, char* out, size_t size);

// ---- Crash handling ----
void Win_WriteMiniDump(EXCEPTION_POINTERS* exception);
int32_t Win_HeadlessCrashFilter(EXCEPTION_POINTERS* exception);
// The process's filter: the interpreter's guard-page overflow, then the
// headless crash report when minidumps are on.
int32_t Win_CrashFilter(EXCEPTION_POINTERS* exception);
void Win_FatalErrorHandler(int kind, const char* file, int line, const char* text);
int Win_MiniDumpCallback(void* param, const MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT* output);
// The dump file name for a folder and a UUID text: "%s%s.dmp" when the
// folder ends with "\" or "/", else "%s\%s.dmp". Answers false when it does
// not fit in size bytes.
bool Win_MiniDumpPath(const char* folder, const char* uuid, char* out, size_t size);

// ---- Test seams (not in the shipped flow) ----
// Frames after which the main loop quits as if the window had been closed
// (status 0): read from the environment variable QF_QUIT_AFTER_FRAMES at
// each pass; 0 means never.
int32_t Win_QuitAfterFrames();
