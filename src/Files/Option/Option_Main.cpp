#include "Files/Option/Option_Main.h"

#include "Files/Base/Base_Console.h"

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

int32_t g_MonitorMode = MONITOR_MAIN;
int32_t g_MonitorNumber = 0;


bool g_OrientLandscape = false;
bool g_OrientLandscapeFlipped = false;
bool g_OrientPortrait = false;
bool g_OrientPortraitFlipped = false;
int32_t g_VertexBufferMethod = 0;
bool g_AlternateSyncMethod = false;

uint32_t g_WindowColour = 0xffffff;
uint32_t g_DefaultDrawColour = 0xFFFFFFFFu;
int32_t g_GameVersion[4] = {0, 0, 0, 0};
char** g_pOptionConstantNames = nullptr;
char** g_pOptionConstantValues = nullptr;
int32_t g_OptionConstantCount = 0;
