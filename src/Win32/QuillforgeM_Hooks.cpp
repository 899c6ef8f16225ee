// The hooks through which lower modules reach the world and the frame.
// The entry routine installs them with one explicit call before the
// start-up steps; none is installed by a static constructor, which the
// linker may drop from a static library.
#include "Win32/QuillforgeM.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Function/Function_GameCollision.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Input/Input_ErrorDialog.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_Main.h"
#include "Files/Support/Support_Utf.h"
#include "Files/Run/Run_Physics.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Particle/Particle_Lifecycle.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Win32/QuillforgeM_Wallpaper.h"
#include "multiplayer/Rollback_Context.h"
#include "multiplayer/Rollback_Input.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User.h"

namespace {

// The sockets' view of the script buffers.
bool FindNetworkBuffer(int32_t id, uint8_t** data, uint32_t* usedSize)
{
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer)
        return false;
    *data = buffer->data;
    *usedSize = buffer->usedSize;
    return true;
}

int32_t CreateNetworkBuffer(int32_t size, bool fixed, uint8_t** data)
{
    const int32_t id = Buffer_Create(size, fixed ? BUFFER_FIXED : BUFFER_FAST, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer)
        return -1;
    buffer->usedSize = 0;
    *data = buffer->data;
    return id;
}

void SetNetworkBufferUsedSize(int32_t id, uint32_t size)
{
    if (IBuffer* buffer = Buffer_Get(id))
        buffer->usedSize = size < uint32_t(buffer->size) ? size : uint32_t(buffer->size);
}

const NetworkBufferHooks kNetworkBufferHooks = {FindNetworkBuffer, CreateNetworkBuffer, SetNetworkBufferUsedSize, Buffer_Free};

// A disconnected player's object goes with its events.
void DestroyRollbackInstance(CInstance* instance) { Instance_Destroy(instance, instance, -1, true, false); }

const RollbackRunnerHooks kRollbackRunner = {Run_SetFrameHook, Run_GetFrameContext, Run_FrameGC,
                                             Run_FrameIO,      Run_FrameUpdate,     Run_FrameDraw,
                                             Run_FrameCollect, Run_FrameRoomChange, Run_RoomSwitch,
                                             DestroyRollbackInstance};

}  // namespace

void Win_InstallWorldHooks()
{
    // The names that error reports, value texts and JSON give objects,
    // rooms, events and assets.
    Asset_InstallNameProvider();
    // The draw's event passes apply what their events queued.
    Draw_SetDeferredFlush(Run_FlushDeferred);
    // Long waits (the frame pacing's, keyboard_wait, io_handle) take the
    // window messages through the entry routine's pump.
    GR_Display_SetPumpMessages(Win_ProcessMessages);
    // The error reporter's box and the display's preparation for it.
    Input_InstallErrorDialog();
    // The interpreter's stack overflow names the running code in a box.
    VM_SetOverflowBox([](const char* name) {
        char16_t* text = Utf8_ToUtf16Alloc(name);
        MessageBoxW(nullptr, text, u"Stack overflow...", MB_OK);
        MEM_FREE(text);
    });
    // The frame body applies a queued saved-game load.
    Run_SetSavedGameLoader(GameSave_ApplyPendingLoad);
    // The room change's load code queues a saved game by name.
    Run_SetSavedGameFileQueue(GameSave_LoadFile);
    // move_and_collide's tests of each step.
    Motion_SetPlaceQuery(Collision_PlaceQuery);
    // The physics world's instances, objects, room and drawing, and the
    // collector's release of a body.
    Run_InstallPhysicsHost();
    // The rollback encoder's room mouse, the rollback frame hook's phases
    // and the checks of writes into managed instances.
    RollbackInput_SetRoomMapper(GR_Window_ToRoomCoords);
    Rollback_SetRunnerHooks(&kRollbackRunner);
    Rollback_InstallVariableServices();
    // The sockets' event buffers, reliable datagrams and script buffers.
    Network_SetBufferHooks(&kNetworkBufferHooks);
    // The wallpaper's desktop_mouse subscription hooks the desktop mouse.
    Wallpaper_SetMouseHook(Win_HookMouseInput);
    // Playing sequences' voices, emitters and buses, and the particle
    // systems of their particle tracks.
    Sound_InstallSequenceService();
    Particle_InstallSequenceService();
    // Texture groups' pages read from script buffers and let go of them.
    Draw_InstallTextureGroupBufferHooks();
}
