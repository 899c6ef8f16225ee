/*
 * Holds the storage of the debugger's pause flag, which starts unpaused.
 */
#include "Files/Debug/Debug_Frame.h"

bool g_DebugPaused = false;
