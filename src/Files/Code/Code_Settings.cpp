/*
 * Gives the execution switches their starting values; compiled event code starts out held until a
 * room's instances are current.
 */
#include "Files/Code/Code_Settings.h"

uint64_t g_GameOptionFlags = 0;
bool g_CodeExecutionEnabled = true;
uint8_t g_CodeHeld = CODE_HELD_NO_INSTANCES;
bool g_ErrorBoxesEnabled = true;
bool g_JsonErrors = false;
bool g_ScriptExceptionsOn = false;
bool g_ErrorOnWarning = false;
bool g_ScriptTrace = false;
bool g_VMTrace = false;
bool g_VMBadRefsIgnore = false;
