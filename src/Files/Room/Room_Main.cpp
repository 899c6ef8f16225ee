/*
 * Keeps the table of room names, sets up, clears and tears down room records, and tracks which
 * room is current. A room's index is its slot in the name table, and an empty slot still uses up
 * an index. An instance sits in a room's active or deactivated list, and its list flag is changed
 * together with each move. Making a room current also points the object layer and the graphics at
 * it, so the pointer should change through the functions here. Room_InstallServices hands other
 * modules the callbacks by which they reach this state.
 */
#include "Files/Room/Room_Main.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameTable.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_SequencePlay.h"

#include <cassert>
#include <cstring>

CRoom* g_pCurrentRoom = nullptr;
int32_t g_CurrentRoomIndex = -1;

namespace {
NameTable s_names;

// These two give the pending room change a function address that Room_InstallServices can pass on.
void SetPendingRoom(int32_t room) { Object_RoomSetChangeCode(room); }
int32_t PendingRoom() { return RoomChangeCode; }
}  // namespace

const char* Room_GetName(int32_t index)
{
    const char* name = s_names.Get(index);
    return name ? name : "<undefined>";
}

int32_t Room_AddName(const char* name) { return s_names.Add(name, 32); }

// Adds an entry to claim the next index, then drops its text. The null is what makes Room_Exists
// answer false and Room_FindByName skip the slot, while Room_GetCount still counts it.
int32_t Room_AddEmptySlot()
{
    const int32_t index = s_names.Add("", 32);
    if (index >= 0) {
        MEM_FREE(s_names.names[index]);
        s_names.names[index] = nullptr;
    }
    return index;
}

int32_t Room_GetCount() { return s_names.count; }

bool Room_Exists(int32_t index) { return s_names.Get(index) != nullptr; }

int32_t Room_FindByName(const char* name)
{
    if (!name)
        return -1;
    // Goes by ascending index, so the lowest wins among equal names; case matters.
    for (int32_t i = 0; i < s_names.count; ++i)
        if (const char* n = s_names.Get(i); n && std::strcmp(n, name) == 0)
            return i;
    return -1;
}

void Room_ClearNames()
{
    s_names.Clear();
    Room_ClearDefinitions();
}

// Clear reads the views' surface ids and walks the layer list, which works here because the member
// initialisers have already run.
CRoom::CRoom() { Clear(); }

CRoom::~CRoom()
{
    // UI layers are detached for the next room here, not freed, as that is the default of
    // ClearLayers.
    ClearLayers();
    active.UnlinkAll();
    deactivated.UnlinkAll();
    ClearInstanceDefinitions();
    // A world the room does not own is left to its owner.
    if (ownsPhysicsWorld) {
        physicsWorld->DestroyAll();
        delete physicsWorld;
    }
    MEM_FREE(caption);
    MEM_FREE(creationCodeText);
    MEM_FREE(name);
    // Besides the current-room pointer, this replaces the graphics link, which holds addresses
    // inside this room.
    if (g_pCurrentRoom == this)
        Room_SetCurrent(nullptr, -1);
}

void CRoom::Clear()
{
    width = 640;
    height = 480;
    speed = 30;
    persistent = viewsEnabled = clearViewportBackground = clearDisplayBuffer = physics = false;
    // Forgotten, not freed: a definition's texts and records may lie in the
    // game data file.
    caption = nullptr;
    creationCodeText = nullptr;
    definitionEntry = nullptr;
    definitionBase = nullptr;
    instanceDefinitions = nullptr;
    for (CRoomView& view : views) {
        // The surface id is carried over the reset, so clearing a room does not lose a view's
        // surface.
        const int32_t surface = view.surfaceId;
        view = CRoomView{};
        view.surfaceId = surface;
    }
    creationOrder.clear();
    creationOrder.shrink_to_fit();
    ClearLayers();
    fxLayers.clear();
}

void CRoom::AddInstance(CInstance* instance)
{
    // Taken off its old list before the flag changes, so flag and list still agree during the
    // removal. The instance must not be null.
    RemoveInstance(instance);
    instance->m_Instflags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    active.Append(instance);
}

// Each call puts its instance first, so adding A, B, C this way leaves C, B, A; to keep an order,
// add from the last to the first.
void CRoom::AddInstanceAtHead(CInstance* instance, bool deactivated)
{
    RemoveInstance(instance);
    if (deactivated) {
        instance->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        this->deactivated.Prepend(instance);
    } else {
        instance->m_Instflags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
        active.Prepend(instance);
    }
}

void CRoom::DeactivateInstance(CInstance* instance)
{
    // A repeated call must not move the instance to the end of the list.
    if (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST)
        return;
    RemoveInstance(instance);
    instance->m_Instflags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    deactivated.Append(instance);
}

void CRoom::ActivateInstance(CInstance* instance)
{
    if (!(instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST))
        return;
    RemoveInstance(instance);
    instance->m_Instflags &= ~INSTANCE_FLAG_IN_DEACTIVATED_LIST;
    // The old place is not restored: in A, B, C, deactivating and reactivating A gives B, C, A.
    active.Append(instance);
}

namespace {
int32_t s_layerTargetRoom = -1;
}  // namespace

void Layer_SetTargetRoom(int32_t index) { s_layerTargetRoom = index; }
int32_t Layer_GetTargetRoomIndex() { return s_layerTargetRoom; }

// -1: the current room; else a running persistent room of that index; else
// that room's definition, or the current room when there is none.
CRoom* Layer_GetTargetRoom()
{
    const int32_t index = s_layerTargetRoom;
    if (index == -1)
        return g_pCurrentRoom;
    // The range is checked before the array is read. A running room that is not persistent is
    // passed over in favour of its definition, even if it is the current one.
    if (index >= 0 && index < RoomArray_Length())
        if (CRoom* running = RoomArray_Get(index); running && running->persistent)
            return running;
    if (CRoom* definition = Room_Get(index))
        return definition;
    return g_pCurrentRoom;
}

void Room_SetCurrentPointer(CRoom* room)
{
    g_pCurrentRoom = room;
    Object_SetCurrentInstances(room);
    GRRoomLink link;
    if (room) {
        // The link takes addresses, not values, so later changes to size or cameras show through
        // it and the room must outlive it.
        link.width = &room->width;
        link.height = &room->height;
        for (int32_t i = 0; i < 8; ++i)
            link.viewCameraIds[i] = &room->views[i].cameraId;
    }
    GR_SetRoomLink(link);
}

void Room_ResetState()
{
    Room_SetCurrentPointer(nullptr);
    g_CurrentRoomIndex = -1;
    g_InstancesMarkedDestroyed = g_InstancesPendingDestroy = 0;
    g_ActiveListDirty = g_DeactivatedListDirty = false;
    g_LayerForceDrawDepth = false;
    g_LayerForcedDepth = 0.0f;
    g_DebuggerRestartPending = false;
}

void Room_SetCurrent(CRoom* room, int32_t index)
{
    Instance_BumpChangeStamp();
    Room_SetCurrentPointer(room);
    // Without a room the index is -1, whatever the caller passed.
    g_CurrentRoomIndex = room ? index : -1;
    if (room)
        room->index = index;
}

namespace {

CInstance* MakeCameraRunner() { return new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false); }

void ReleaseCameraRunner(CInstance* runner)
{
    // While the collector is active and enabled, the runner is left for it to reclaim; deleting it
    // here as well would free it twice.
    if (!(g_GCActive && g_GCSettings.enabled))
        delete runner;
}

// The instance extension initialisers and finalisers run as.
CInstance* MakeExtensionInstance(int32_t objectIndex)
{
    // A negative index falls back to the internal object.
    return new CInstance(0.0f, 0.0f, 0, objectIndex < 0 ? g_InternalObjectIndex : objectIndex, false);
}

// Instances the engine holds outside every room list: roots while a room
// exists.
void PushEngineRoots(GCGeneration& record)
{
    if (!g_pCurrentRoom)
        return;
    // No room list holds these runners, so without a root the collector could reclaim them while
    // still in use.
    record.PushRoot(Layer_ScriptRunner(), true);
    record.PushRoot(CCameraManager::ScriptRunner(), true);
}

}  // namespace

void Room_InstallServices()
{
    Code_SetGCPushEngineRoots(&PushEngineRoots);
    CCameraManager::SetScriptRunnerHooks(&MakeCameraRunner, &ReleaseCameraRunner);
    // Extension instances share the camera runner's release function, since the same choice
    // between collector and delete applies.
    Extension_SetInstanceHooks(&MakeExtensionInstance, &ReleaseCameraRunner);
    Error_Services().setPendingRoom = &SetPendingRoom;
    Error_Services().timelineName = &Timeline_GetName;
    Script_SetPendingRoomQuery(&PendingRoom);
    SequenceElement_InstallPropertyService();
}
