#include "Files/Option/Option_Main.h"

#include "Files/Base/Base_Console.h"

uint64_t g_GameOptionFlags = 0;
bool g_CodeExecutionEnabled = true;
tagIConsole* g_pStartupConsole = &g_DummyConsole;
bool g_Headless = false;
bool g_ErrorBoxesEnabled = true;
bool g_JsonErrors = false;
bool g_ScriptExceptionsOn = false;
bool g_ErrorOnWarning = false;
