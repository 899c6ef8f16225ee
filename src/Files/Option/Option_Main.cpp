/*
 * Defines the option globals with their start values and restores the flags and numbers among them
 * between runs. The reset assigns values only; it frees no memory and leaves the text pointers and
 * the constant arrays as they are.
 */
#include "Files/Option/Option_Main.h"

#include "Files/Base/Base_Console.h"
#include "Files/Option/Option_CommandLine.h"

#include <initializer_list>

bool g_DebugMode = false;
bool g_ExtensionDebug = false;
bool g_NoAudio = false;
bool g_InAWindow = false;
bool g_MiniDumps = false;
bool g_FullMiniDump = false;
bool g_RecordInput = false;
bool g_PlaybackInput = false;
bool g_NetworkDebug = false;
bool g_VertexBufferMethodSet = false;
bool g_SyncMethodSet = false;
bool g_SleepMarginSet = false;
bool g_NoDirectInput = false;
bool g_NormalProcessPriority = false;
int32_t g_DebugServerPort = -1;
int32_t g_DebugServerIdePort = -1;

char* g_pGameFileName = nullptr;
char* g_pMinidumpDir = nullptr;
char* g_pExitGameFile = nullptr;
char* g_pWorkingDir = nullptr;
char* g_pDebugFilePath = nullptr;
char* g_pInputFile = nullptr;
char* g_pProfileDumpFile = nullptr;
int32_t g_ProfileDumpInterval = 0;

// Held as a plain integer, so the enum's values are stored without a cast.
int32_t g_MonitorMode = MONITOR_MAIN;
int32_t g_MonitorNumber = 0;


bool g_OrientLandscape = false;
bool g_OrientLandscapeFlipped = false;
bool g_OrientPortrait = false;
bool g_OrientPortraitFlipped = false;
int32_t g_VertexBufferMethod = 0;
bool g_AlternateSyncMethod = false;

uint32_t g_WindowColour = 0xffffff;
// All four bytes are set here, while the window colour above uses only the lower three.
uint32_t g_DefaultDrawColour = 0xFFFFFFFFu;
int32_t g_GameVersion[4] = {0, 0, 0, 0};
char** g_pOptionConstantNames = nullptr;
char** g_pOptionConstantValues = nullptr;
int32_t g_OptionConstantCount = 0;

void Option_ResetState()
{
    // Clearing the three Set flags matters for the next pass: one left true would make the
    // options.ini reader skip its key. A new flag has to be added to this list by hand to be
    // reset.
    for (bool* flag : {&g_DebugMode, &g_ExtensionDebug, &g_NoAudio, &g_InAWindow, &g_MiniDumps, &g_FullMiniDump,
                       &g_RecordInput, &g_PlaybackInput, &g_NetworkDebug, &g_VertexBufferMethodSet, &g_SyncMethodSet,
                       &g_SleepMarginSet, &g_NoDirectInput, &g_NormalProcessPriority, &g_OrientLandscape,
                       &g_OrientLandscapeFlipped, &g_OrientPortrait, &g_OrientPortraitFlipped, &g_AlternateSyncMethod})
        *flag = false;
    // Only the interval goes back to 0; the dump file's name stays.
    g_ProfileDumpInterval = 0;
    g_MonitorMode = MONITOR_MAIN;
    g_MonitorNumber = 0;
    g_VertexBufferMethod = 0;
    g_WindowColour = 0xffffff;
    g_DefaultDrawColour = 0xFFFFFFFFu;
    for (int32_t& part : g_GameVersion)
        part = 0;
}
