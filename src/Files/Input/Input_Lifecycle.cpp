/*
 * Starts and stops the input layer by calling its modules in a fixed order; at start-up the old
 * input state is cleared before the recording file opens and the virtual-key slots are made.
 */
#include "Files/Input/Input_Lifecycle.h"

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Input/Input_Functions.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_Record.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"

void IO_Init()
{
    CallLog_Record("IO_Init");
    std::memset(&g_IOPointerSnapshot, 0, sizeof g_IOPointerSnapshot);
    IO_Clear();
    Input_ResetKeyMap();
    Input_RecordFile_Open();
    VirtualKey_CreateSlots();
}

void IO_Shutdown()
{
    CallLog_Record("IO_Shutdown");
    Input_RecordFile_Close();
    VirtualKey_FreeSlots();
    Input_ReleaseHeldKeys();
    Gamepad_Shutdown();
}

void IO_ReadOptions(IniFile*) {}
