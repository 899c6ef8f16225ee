#include "Files/Run/Run_RoomChange.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_GC.h"
#include "Files/Room/Room_Main.h"

void Run_ProcessRoomChange()
{
    switch (RoomChangeCode) {
    case ROOM_CHANGE_NONE:
        return;
    case ROOM_CHANGE_END_GAME:
    case ROOM_CHANGE_ABORT:
        CallLog_Record("Run_ProcessRoomChange(end)");
        g_MainLoopRunning = false;
        return;
    case ROOM_CHANGE_RESTART:
        CallLog_Record("Run_ProcessRoomChange(restart)");
        break;
    default:
        CallLog_Record("Run_ProcessRoomChange(room)");
        break;
    }
    RoomChangeCode = ROOM_CHANGE_NONE;
}
