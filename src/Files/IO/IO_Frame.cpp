/*
 * The frame steps here only record their own names in the call log; no input is read and no event
 * is run.
 */
#include "Files/IO/IO_Frame.h"

#include "Files/Base/Base_CallLog.h"

void IO_Update() { CallLog_Record("IO_Update"); }

void IO_UpdatePauseEvent() { CallLog_Record("IO_UpdatePauseEvent"); }

void IO_PerformKeyboardEvents() { CallLog_Record("IO_PerformKeyboardEvents"); }

void IO_PerformMouseEvents() { CallLog_Record("IO_PerformMouseEvents"); }

void VirtualKey_Process() { CallLog_Record("VirtualKey_Process"); }

void Video_Update() { CallLog_Record("Video_Update"); }

void NetworkManager::Process() { CallLog_Record("NetworkManager::Process"); }

// Callers have to test for null before they use the result.
NetworkManager* Wallpaper_GetNetworkManager() { return nullptr; }
