/*
 * Starts a game run and tidies up when a room ends. The start goes from effects and render states
 * through object lists and extensions to held instances and the first room, and stops early if the
 * extensions fail. The room to enter comes from RoomChangeCode, which is read again afterwards to
 * catch a change requested during the start.
 */
#include "Files/Run/Run_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "ui/UILayer.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_RoomChange.h"
#include "Platform/MemoryManager.h"
#include "Platform/cArray.h"

#include <cstring>

void Run_CollectPersistentInstances(bool keepPersistent)
{
    Room_CollectPersistentInstances(keepPersistent);
    // Without a current room only the collection takes place.
    if (CRoom* room = g_pCurrentRoom) {
        Run_FlushDeferred();
        room->ProcessTimedDestroys(1);
    }
}

bool Run_StartGame(bool restart)
{
    EffectsManager::RoomStart();
    g_OutputConsole.Output("Done g_EffectsManager.Init()\n");
    RenderStateManager::RestoreStates();
    RenderStateManager::SaveStates();
    g_OutputConsole.Output("Done RenderStateManager\n");
    ObjectLists_Build();
    g_OutputConsole.Output("Done ObjectLists\n");
    if (!Extension_Initialize())
        return false;
    g_OutputConsole.Output("Done Extension_Initialize\n");

    if (restart)
        UILayer_CreateAll();
    RoomArray_SetLength(Room_GetCount());

    Room_ReleaseHeldInstances(restart);

    // While a debugger wait is requested no room is started here, yet the result is still true.
    if (!Debug_WaitRequested()) {
        int32_t code = RoomChangeCode;
        // True is returned here as well: callers learn from the main loop flag, not the result,
        // that the game is over.
        if (code == ROOM_CHANGE_END_GAME || code == ROOM_CHANGE_ABORT) {
            g_DebugOutputConsole.Output("Game ended before loading first room\n");
            Run_SetMainLoopRunning(false);
            return true;
        }
        // Any other code is passed on as the room to start.
        if (code == ROOM_CHANGE_RESTART || code == ROOM_CHANGE_NONE)
            code = RoomOrder_First();
        g_OutputConsole.Output("About to startroom\n");
        Run_RoomStart(code, true);
        // A room start can itself ask for another room, and that switch is made before returning.
        if (RoomChangeCode >= 0)
            Run_RoomSwitch(RoomChangeCode);
    }
    MemoryManager_ReportStats(nullptr, nullptr, false);
    return true;
}

void Run_ClearDeferredLists()
{
    CallLog_Record("Run_ClearDeferredLists");
    Object_ClearChangeLists();
}
