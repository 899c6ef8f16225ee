/*
 * Tears a running game down in order: UI layers and the room end while the rooms still exist, then
 * the rooms themselves, then the engine state they used. A script error in one step skips the
 * remaining steps and goes to the unhandled-exception report.
 */
#include "Files/Run/Run_GameEnd.h"

#include "Files/Buffer/Buffer_Zip.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "ui/UILayer.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Sound/Sound_Interface.h"

void Run_GameEnd()
{
    try {
        Zip_EndAll();
        UILayer_FreeAll();
        Run_RoomEnd(true);
        RoomArray_Free();
        Room_SetCurrent(nullptr, -1);
        // A false result ends the teardown here: the resets and the collection below are not run.
        if (!Extension_Finalize())
            return;
        GR_Window_SetCursor(0);
        Audio_SoundStopAll(true);
        Text_InitState();
        RenderStateManager::Init();
        Collision_ClearTrees();
        EffectsManager::ClearRoomEffects();
        TimeSource_DestroyCallLaterSources();
        GC_Collect(4);
    } catch (const ZRQFLException& e) {
        Exception_Unhandled(e.value);
    }
}
