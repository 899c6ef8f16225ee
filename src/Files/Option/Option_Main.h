// Runtime options: the switches the command line sets, the options.ini
// settings and the option chunk's. What code execution reads of them lives
// in Code_Settings.h, the run modes in Platform_RunMode.h; this module
// writes those. Main thread only.
#pragma once

#include "Files/Code/Code_Settings.h"

#include <cstdint>

// ---- Settings of the command line, options.ini and the option chunk ----
// Parsed by Runner_ParseCommandLine (Option_CommandLine.h) once per pass of
// the entry routine's restart loop; options.ini and the OPTN chunk follow.

// Flags of the command line (false until given).
// Owner Option; written there, and by tests through the setters beside them.
extern bool g_DebugMode;           // "-debug", options.ini "Debug"
inline void Option_SetDebugMode(bool on) { g_DebugMode = on; }
extern bool g_ExtensionDebug;      // "-ext"
inline void Option_SetExtensionDebug(bool on) { g_ExtensionDebug = on; }
extern bool g_NoAudio;             // "-noaudio": every audio entry point does nothing
inline void Option_SetNoAudio(bool on) { g_NoAudio = on; }
extern bool g_InAWindow;           // "-inawindow": full-screen bits are cleared
inline void Option_SetInAWindow(bool on) { g_InAWindow = on; }
extern bool g_MiniDumps;           // "-minidump", "-fullminidump", "-headless"
inline void Option_SetMiniDumps(bool on) { g_MiniDumps = on; }
extern bool g_FullMiniDump;        // "-fullminidump"
extern bool g_RecordInput;         // "-record"
inline void Option_SetRecordInput(bool on) { g_RecordInput = on; }
extern bool g_PlaybackInput;       // "-playback"
inline void Option_SetPlaybackInput(bool on) { g_PlaybackInput = on; }
extern bool g_NetworkDebug;        // "-networkdebug"
inline void Option_SetNetworkDebug(bool on) { g_NetworkDebug = on; }
// Set when the command line chose what options.ini would (options.ini then
// leaves it).
extern bool g_VertexBufferMethodSet;  // "-multivb", "-novb"
inline void Option_SetVertexBufferMethodSet(bool on) { g_VertexBufferMethodSet = on; }
extern bool g_SyncMethodSet;          // "-manualvsync"
inline void Option_SetSyncMethodSet(bool on) { g_SyncMethodSet = on; }
extern bool g_SleepMarginSet;         // "-sleepmargin"
inline void Option_SetSleepMarginSet(bool on) { g_SleepMarginSet = on; }
extern bool g_NoDirectInput;          // "-nodirectinput"
inline void Option_SetNoDirectInput(bool on) { g_NoDirectInput = on; }
extern bool g_NormalProcessPriority;  // "-normalprocesspriority"
inline void Option_SetNormalProcessPriority(bool on) { g_NormalProcessPriority = on; }
// "-debugserver port[:ideport]": the debugger link's loopback port (-1 off) and
// the loopback port announcements go to (-1 none).
extern int32_t g_DebugServerPort;
inline void Option_SetDebugServerPort(int32_t port) { g_DebugServerPort = port; }
extern int32_t g_DebugServerIdePort;
// The show-errors flag is g_ErrorBoxesEnabled (Code_Settings.h); headless and
// wallpaper are g_Headless and g_Wallpaper (Platform_RunMode.h).

// Texts of the command line: memory-manager blocks, null until given. Their
// setters keep a copy of path (null: none) and free the value before.
// Owner Option; other modules write it only through Option_SetGameFileName
// (the entry routine's game file search and full path, the game release).
extern char* g_pGameFileName;    // "-game" (or "data.win" found beside the runner)
void Option_SetGameFileName(const char* path);
// Owner Option; written there, and by tests through Option_SetMinidumpDir.
extern char* g_pMinidumpDir;     // "-minidumpdir"
void Option_SetMinidumpDir(const char* path);
// Owner Option; other modules write it only through Option_SetExitGameFile
// (the game restart).
extern char* g_pExitGameFile;    // "-exit": the game to run next
void Option_SetExitGameFile(const char* path);
// Owner Option; other modules write it only through Option_SetWorkingDir
// (the game release).
extern char* g_pWorkingDir;      // "-dir"
void Option_SetWorkingDir(const char* path);
// Owner Option; written only there (g_pInputFile by tests through
// Option_SetInputFile).
extern char* g_pDebugFilePath;   // "-zrdebugpath"
extern char* g_pInputFile;       // "-record" / "-playback" share it
void Option_SetInputFile(const char* path);
extern char* g_pProfileDumpFile; // "-profiledump"
extern int32_t g_ProfileDumpInterval;  // its seconds between periodic dumps

// "-monitor": which monitor the window opens on.
enum MonitorMode : int32_t {
    MONITOR_MAIN = 0,
    MONITOR_NUMBER = 1,
    MONITOR_SPAN = 2,
};
// Owner Option; written there, and by tests through the setters beside them.
extern int32_t g_MonitorMode;
inline void Option_SetMonitorMode(int32_t mode) { g_MonitorMode = mode; }
extern int32_t g_MonitorNumber;  // with MONITOR_NUMBER
inline void Option_SetMonitorNumber(int32_t number) { g_MonitorNumber = number; }

// The debug overlay's state words, scale, alpha and gamepad choice are the
// overlay's own (DebugOverlay_Flags and the rest); the readers here write
// them.
#include "debug_overlay/DebugOverlay.h"

// options.ini settings kept for their readers.
// Owner Option; written only there.
extern bool g_OrientLandscape;
extern bool g_OrientLandscapeFlipped;
extern bool g_OrientPortrait;
extern bool g_OrientPortraitFlipped;
extern int32_t g_VertexBufferMethod;  // 0..2
extern bool g_AlternateSyncMethod;

// Option chunk settings.
// Owner Option; written there (g_DefaultDrawColour by tests through its
// setter).
extern uint32_t g_WindowColour;        // 0xBBGGRR
extern uint32_t g_DefaultDrawColour;   // "@@DrawColour"
inline void Option_SetDefaultDrawColour(uint32_t colour) { g_DefaultDrawColour = colour; }
extern int32_t g_GameVersion[4];       // major, minor, build, revision
// Constants other than the "@@" ones: parallel arrays, g_OptionConstantCount long.
extern char** g_pOptionConstantNames;
extern char** g_pOptionConstantValues;
extern int32_t g_OptionConstantCount;

// The defaults of the option chunk, set at the start of every chunk loop.
void Option_Reset();
// Where the option chunk hands its settings to the modules that apply them
// (drawing, audio, the window), all at the moment the chunk is read. The
// runner installs them before its chunk loop; a null entry (the default)
// applies nothing.
struct OptionChunkAppliers {
    void (*primitiveOffsets)(float x, float y);  // (0, 0) without the offsets bit
    void (*audioThrowOnError)(bool on);
    void (*windowColour)(uint32_t colour);       // 0xBBGGRR
    void (*drawColour)(uint32_t colour);         // "@@DrawColour"
};
void Option_SetChunkAppliers(const OptionChunkAppliers& appliers);
// The OPTN body (length bytes inside the image; string offsets count from
// the image's first byte). False for another layout or version, and for a
// body or text that lies outside the image (reported). Nothing of a body
// that fails its checks is applied.
bool Option_LoadOPTNChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
