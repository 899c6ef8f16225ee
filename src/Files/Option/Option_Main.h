// Runtime options that code execution reads: the game's option flags and the
// switches the command line sets. Main thread only.
#pragma once

#include <cstdint>

struct tagIConsole;

// The game's 64-bit option flags (header chunk); 0 until the game data is read.
extern uint64_t g_GameOptionFlags;
// Bit 32: a method value bound to an object runs with the caller's other as
// its other, instead of the caller's self.
constexpr uint64_t GAME_OPTION_METHOD_KEEPS_OTHER = 1ull << 32;

// Code objects run only while this is on; "-oldexec" turns it off.
extern bool g_CodeExecutionEnabled;

// The start-up console: the discarding console unless "-debugoutput" is given.
extern tagIConsole* g_pStartupConsole;

// Bit 21: every error ends the game (the error box offers no continue).
constexpr uint64_t GAME_OPTION_ERRORS_ABORT = 1ull << 21;

// No window, no error box: errors are logged ("-headless" runs, servers, tests).
extern bool g_Headless;
// The error box is shown; the option reset at the start of loading enables
// it, "-noerrors" turns it off and the debugger may switch it.
extern bool g_ErrorBoxesEnabled;
// "-jsonErrors": an uncaught exception goes to standard error as JSON.
extern bool g_JsonErrors;
// Reports throw script exceptions: set once the variable name tables exist
// (the start of loading).
extern bool g_ScriptExceptionsOn;
// The debug switch "ErrorOnWarning": warnings are reported as errors.
extern bool g_ErrorOnWarning;

// ---- Settings of the command line, options.ini and the option chunk ----
// Parsed by Runner_ParseCommandLine (Option_CommandLine.h) once per pass of
// the entry routine's restart loop; options.ini and the OPTN chunk follow.

// Option flag bits of the OPTN chunk (g_GameOptionFlags).
constexpr uint64_t GAME_OPTION_FULLSCREEN = 1ull << 0;
constexpr uint64_t GAME_OPTION_SHOW_CURSOR = 1ull << 4;
constexpr uint64_t GAME_OPTION_WINDOW_BIT9 = 1ull << 9;
constexpr uint64_t GAME_OPTION_FREEZE_INACTIVE = 1ull << 15;
constexpr uint64_t GAME_OPTION_INTEGER_BOXES = 1ull << 27;  // whole-pixel boxes, inclusive edges
constexpr uint64_t GAME_OPTION_SAVE_AREA_MAPPING = 1ull << 28;
// Bit 30: JSON texts may be followed by other characters (strict parsing off).
constexpr uint64_t GAME_OPTION_JSON_LAX = 1ull << 30;
// Bit 33: audio errors stay warnings instead of becoming script errors.
constexpr uint64_t GAME_OPTION_AUDIO_NO_THROW = 1ull << 33;
// Bit 34: instance_change and position_change still work (else they only report).
constexpr uint64_t GAME_OPTION_DEPRECATED_FUNCTIONS = 1ull << 34;
constexpr uint64_t GAME_OPTION_PRIMITIVE_OFFSETS = 1ull << 35;

// Flags of the command line (false until given).
extern bool g_DebugMode;           // "-debug", options.ini "Debug"
extern bool g_ScriptTrace;         // "-trace", options.ini "Trace"
extern bool g_VMTrace;             // "-vmtrace"
// debug_event "VMBadRefsIgnore": an unset variable reads as undefined and a
// call on an invalid target is skipped instead of reported.
extern bool g_VMBadRefsIgnore;
extern bool g_ExtensionDebug;      // "-ext"
extern bool g_NoAudio;             // "-noaudio": every audio entry point does nothing
extern bool g_InAWindow;           // "-inawindow": full-screen bits are cleared
extern bool g_MiniDumps;           // "-minidump", "-fullminidump", "-headless"
extern bool g_FullMiniDump;        // "-fullminidump"
extern bool g_RecordInput;         // "-record"
extern bool g_PlaybackInput;       // "-playback"
extern bool g_NetworkDebug;        // "-networkdebug"
extern bool g_VertexBufferMethodSet;  // "-multivb", "-novb"
extern bool g_SyncMethodSet;          // "-manualvsync"
extern bool g_SleepMarginSet;         // "-sleepmargin"
extern bool g_NoDirectInput;          // "-nodirectinput"
extern bool g_Wallpaper;              // "-wallpaper"
extern bool g_NormalProcessPriority;  // "-normalprocesspriority"
// The show-errors flag is g_ErrorBoxesEnabled; headless is g_Headless.

// Texts of the command line: memory-manager blocks, null until given.
extern char* g_pGameFileName;    // "-game" (or "data.win" found beside the runner)
extern char* g_pMinidumpDir;     // "-minidumpdir"
extern char* g_pExitGameFile;    // "-exit": the game to run next
extern char* g_pWorkingDir;      // "-dir"
extern char* g_pDebugFilePath;   // "-zrdebugpath"
extern char* g_pInputFile;       // "-record" / "-playback" share it
extern char* g_pProfileDumpFile; // "-profiledump"
extern int32_t g_ProfileDumpFrames;

// "-monitor": which monitor the window opens on.
enum MonitorMode : int32_t {
    MONITOR_MAIN = 0,
    MONITOR_NUMBER = 1,
    MONITOR_SPAN = 2,
};
extern int32_t g_MonitorMode;
extern int32_t g_MonitorNumber;  // with MONITOR_NUMBER

// The debug overlay's window flags and its second flag word.
extern uint32_t g_DebugOverlayWindowFlags;
extern uint32_t g_DebugOverlayFlags2;
constexpr uint32_t DEBUG_OVERLAY_DEBUG_FLAGS = 0x40000002u;
// Bits of both words: the overlay open, its frame-rate and log windows.
constexpr uint32_t DEBUG_OVERLAY_OPEN = 0x40000000u;
constexpr uint32_t DEBUG_OVERLAY_FPS_WINDOW = 0x2u;
constexpr uint32_t DEBUG_OVERLAY_LOG_WINDOW = 0x4u;
// Overlay scale (0.5 to 4), window background alpha (0 to 1), and whether a
// gamepad drives the overlay, with its index (-1: any).
extern float g_DebugOverlayScale;
extern float g_DebugOverlayAlpha;
extern bool g_DebugOverlayGamepad;
extern int32_t g_DebugOverlayGamepadIndex;
constexpr uint32_t DEBUG_OVERLAY_AUDIO_FLAGS = 0x40000010u;

// options.ini settings kept for their readers.
extern bool g_OrientLandscape;
extern bool g_OrientLandscapeFlipped;
extern bool g_OrientPortrait;
extern bool g_OrientPortraitFlipped;
extern int32_t g_VertexBufferMethod;  // 0..2
extern bool g_AlternateSyncMethod;

// Option chunk settings.
extern uint32_t g_WindowColour;        // 0xBBGGRR
extern uint32_t g_DefaultDrawColour;   // "@@DrawColour"
extern int32_t g_GameVersion[4];       // major, minor, build, revision
// Constants other than the "@@" ones: parallel arrays, g_OptionConstantCount long.
extern char** g_pOptionConstantNames;
extern char** g_pOptionConstantValues;
extern int32_t g_OptionConstantCount;

// The defaults of the option chunk, set at the start of every chunk loop.
void Option_Reset();
// The OPTN body (length bytes inside the image; string offsets count from
// the image's first byte). False for another layout or version, and for a
// body or text that lies outside the image (reported). Nothing of a body
// that fails its checks is applied.
bool Option_LoadOPTNChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
