/*
 * Start-up and shutdown entry points that do nothing but record their own names in the call log.
 */
#include "Files/IO/IO_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void IO_Init() { CallLog_Record("IO_Init"); }
void IO_Shutdown() { CallLog_Record("IO_Shutdown"); }
void XInput_Init() { CallLog_Record("XInput_Init"); }
void Wallpaper_CreateNetworkManager() { CallLog_Record("Wallpaper_CreateNetworkManager"); }
void Gesture_FreeAll() { CallLog_Record("Gesture_FreeAll"); }
