#include "Files/Debug/Debug_Link.h"

#include "Files/Base/Base_CallLog.h"

void ProcessDebugPacket(DbgSocket*, const uint8_t*, int32_t) { CallLog_Record("ProcessDebugPacket"); }
void VM_ClearBreakpointsForServer() { CallLog_Record("VM_ClearBreakpointsForServer"); }
void Debug_SetPaused(bool) { CallLog_Record("Debug_SetPaused"); }
void DebuggerDestroyIPSocket() { CallLog_Record("DebuggerDestroyIPSocket"); }
