/*
 * Carries out the request held in RoomChangeCode: stop the main loop, restart the game, queue a
 * saved game or switch rooms. A switch runs Run_RoomEnd, which leaves no room current, and then
 * Run_RoomStart, which builds the next room or takes a kept one back from the room array. Parking
 * a persistent room and re-entering it are two halves of one exchange, so a change to one usually
 * needs its match in the other. The request code is set aside while end events run and cleared
 * before start events, so only requests made during the start survive. Deferred changes and timed
 * destroys are applied between the groups of events.
 */
#include "Files/Run/Run_RoomChange.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "debug_overlay_views/DebugViews.h"
#include "Files/Draw/Draw_Frame.h"
#include "ui/UILayer.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Header.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_GameEnd.h"
#include "Files/Run/Run_Lifecycle.h"

#include <cstdio>
#include <string>

namespace {

SavedGameFileQueue s_fileQueue = nullptr;

// Deferred changes are applied first, so the destroy step sees the room as the events before it
// left it. The flag is handed on unchanged.
void FlushAndDestroy(int32_t flag)
{
    Run_FlushDeferred();
    if (g_pCurrentRoom)
        g_pCurrentRoom->ProcessTimedDestroys(flag);
}

// A room-start code entry: self = other = the instance, the event context
// (object, type, 0) for the run.
void RunInstanceCode(CInstance* instance, CCode* code, int32_t type)
{
    if (!code)
        return;
    EventContextScope scope;
    Error_SetEventContext(type, 0, instance->i_objectindex);
    RValue result;
    Code_ExecuteOrReport(instance, instance, code, &result);
}

void RunRoomCreationCode(CCode* code)
{
    // No instance owns a room's creation code, so a new bare object serves as self and other, and
    // variables the code sets on self land there.
    ZRObjectBase* self = ZRObjectBase_New(0, VALUE_UNSET, 0);
    if (!self)
        return;
    EventContextScope scope;
    Error_SetEventContext(EVENT_CONTEXT_ROOM_CREATION, -1, -1);
    RValue result;
    Code_ExecuteOrReport(Code_ObjectAsInstance(self), Code_ObjectAsInstance(self), code, &result);
}

// The room end's events: they run to completion whatever they
// request, so the pending code is parked meanwhile.
void RunEndEvents(CRoom* room, bool ending)
{
    FlushAndDestroy(1);
    // If room 3 is pending, the events see no pending change, and an event that asks for room 5
    // has its request overwritten by the 3 put back at the end.
    const int32_t saved = RoomChangeCode;
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    EffectsManager::CallLayerEvent(room, "room_end");
    PerformEvent_All(EVENT_OTHER, 5);
    FlushAndDestroy(1);
    if (ending) {
        PerformEvent_All(EVENT_OTHER, 3);
        // The room is read again because the events just run may have altered what is current.
        if (g_pCurrentRoom)
            g_pCurrentRoom->RunPendingCleanUp();
        FlushAndDestroy(1);
    }
    Object_RoomSetChangeCode(saved);
}

// A kept room keeps its own instances, but they leave the object lists and
// the id map until the room is entered again.
void ParkKeptInstances(CRoom* room)
{
    // Instances with one of these flags are passed over by the loop. Run_RoomEnd has already had
    // the persistent ones collected before it parks the room.
    constexpr uint32_t kept = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_PERSISTENT |
                              INSTANCE_FLAG_TIMED_DESTROY | INSTANCE_FLAG_COLLISION_SPACE_1;
    room->RemoveRuntimeLayers();
    for (CInstance* instance = room->active.head; instance; instance = instance->m_pNext) {
        if (instance->m_Instflags & kept)
            continue;
        if (instance->pObject)
            instance->pObject->RemoveInstance(instance);
        // The id must stop resolving, or code in the next room could reach an instance of the
        // parked one. The instance stays linked in the active list, which is how ReenterRoom finds
        // it again.
        InstanceMap_Remove(instance);
    }
    room->ResetRoomLayerElements();
    Collision_ClearTrees();
}

// Undoes ParkKeptInstances: instances return to their object's list and the id map, and their
// physics is reset against this room's world.
void ReenterRoom(CRoom* room)
{
    for (CInstance* instance = room->active.head; instance; instance = instance->m_pNext) {
        if (instance->pObject)
            instance->pObject->AddInstance(instance);
        instance->ResetPhysics(room->physicsWorld);
        InstanceMap_Add(instance);
        // The flag dates from before the trees were cleared. It is dropped ahead of the refresh,
        // which could otherwise take the instance for one already in a tree.
        instance->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        Collision_RefreshInstance(instance);
    }
    // Deactivated instances only have their physics and stale tree flag reset; they are not put
    // back into the object lists or the id map here.
    for (CInstance* instance = room->deactivated.head; instance; instance = instance->m_pNext) {
        instance->ResetPhysics(room->physicsWorld);
        instance->m_Instflags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    }
}

// The room start's creation events and codes in creation order.
void RunCreation(CRoom* room)
{
    // The order is kept as ids, not pointers, so an instance that no longer exists is simply not
    // found. The list must not grow during the loop, since that could invalidate the loop's
    // iterators.
    for (int32_t id : room->creationOrder) {
        CInstance* instance = InstanceMap_Find(id);
        if (!instance)
            continue;
        // The mark works once: it spares the instance its creation events and codes in this pass
        // and is then removed.
        if (instance->m_Instflags & INSTANCE_FLAG_ALREADY_CREATED) {
            instance->m_Instflags &= ~INSTANCE_FLAG_ALREADY_CREATED;
            continue;
        }
        if (instance->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY))
            continue;
        // Once another room is pending, the codes of instances that will
        // not go with it are skipped, but every instance still gets its
        // creation events (forced past the pending-change admission).
        auto codesRun = [room, instance] {
            // Asked anew before each code, because the event just run may itself have requested
            // another room.
            return !Object_RoomChangePending() || room->persistent ||
                   (instance->m_Instflags & (INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_COLLISION_SPACE_1)) != 0;
        };
        PerformEvent(instance, instance, instance->i_objectindex, EVENT_PRECREATE, 0, true);
        if (codesRun())
            RunInstanceCode(instance, instance->preCreateCode, EVENT_PRECREATE);
        // Set between the two stages, so the pre-create event and code come before this point and
        // the create event finds the instance active.
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        PerformEvent(instance, instance, instance->i_objectindex, EVENT_CREATE, 0, true);
        if (codesRun())
            RunInstanceCode(instance, instance->creationCode, EVENT_CREATE);
    }
    // The order is needed for one start only, as a re-entered room skips this function, so its
    // memory is given up too.
    room->creationOrder.clear();
    room->creationOrder.shrink_to_fit();
}

}  // namespace

void Run_SetSavedGameFileQueue(SavedGameFileQueue queue) { s_fileQueue = queue; }

bool Run_ProcessRoomChange()
{
    const int32_t code = RoomChangeCode;
    switch (code) {
    case ROOM_CHANGE_NONE:
        return false;
    case ROOM_CHANGE_END_GAME:
    case ROOM_CHANGE_ABORT:
        Run_SetMainLoopRunning(false);
        return true;
    case ROOM_CHANGE_RESTART:
        Run_GameEnd();
        // The views a game built name its old instances and structs.
        DebugView_Reset();
        Gamepad_PostDiscoveredEvents();
        Debug_RearmBreakpoints();
        // Extensions that fail to start again leave nothing to run.
        if (!Run_StartGame(true)) {
            Run_SetMainLoopRunning(false);
            return true;
        }
        return false;
    case ROOM_CHANGE_LOAD_GAME: {
        // Cleared here because this branch never reaches Run_RoomStart, which clears the code for
        // a switch. Left set, the same load would be queued again on the next call.
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        IO_Clear();
        const std::string name = Command_TakeGameLoadName();
        if (s_fileQueue)
            s_fileQueue(name.c_str());
        return false;
    }
    default:
        // Any other value is taken as a room index. A bad one is turned down only in
        // Run_RoomStart, after the current room has ended.
        Run_RoomSwitch(code);
        return false;
    }
}

void Run_RoomSwitch(int32_t index)
{
    // The message is built before Run_RoomEnd, which leaves no current room to name. Text beyond
    // 511 characters is cut off.
    if (g_GameHeader.debugOff == 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Room switch from %s to %s", Room_GetName(g_CurrentRoomIndex),
                      Room_GetName(index));
        Debug_QueueOutput(2, text);
    }
    Run_RoomEnd(false);
    Run_RoomStart(index, false);
}

void Run_RoomEnd(bool ending)
{
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return;
    // The cameras are marked before OnRoomEnd runs, so that a persistent room's cameras are
    // already known as ones to keep.
    for (const CRoomView& view : room->views)
        if (view.cameraId != -1)
            if (CCamera* camera = CCameraManager::GetCamera(view.cameraId))
                camera->keepWithRoom = room->persistent;
    CCameraManager::OnRoomEnd();

    RunEndEvents(room, ending);

    ParticleSystem_DetachFromRoom();
    VirtualKey_DeleteAll();
    Run_ReleaseDeactivated();
    // Persistent instances are gathered before the room is parked or deleted, so they do not share
    // the fate of its own instances.
    Run_CollectPersistentInstances(true);
    Instance_SetListDirty();
    Instance_SetDrawListDirty();

    // The room stays current while its instances' clean-up events run;
    // deleting it makes no room current.
    const int32_t index = room->index;
    if (room->persistent) {
        ParkKeptInstances(room);
        room->started = false;
        Room_SetCurrent(nullptr, -1);
    } else {
        // The array deletes only a room it really holds at this index. A room held elsewhere is
        // taken apart by hand: layer elements, then instances, then the room itself.
        if (RoomArray_Get(index) == room) {
            RoomArray_DeleteRoom(index);
        } else {
            room->ResetRoomLayerElements();
            room->CleanUpInstances();
            delete room;
        }
    }
    Object_ClearDeactivatedQueue();
}

void Run_RoomStart(int32_t index, bool first)
{
    // Cleared before any start event runs, so a change requested by one of them stays pending for
    // the next Run_ProcessRoomChange.
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    if (first) {
        IO_ClearKeyboardState();
        IO_ClearMouseDevice(0);
    }
    Effect_Clear();

    // Indices come from scripts and saved games: one that names no room
    // would grow the array without bound.
    if (index < 0 || index >= Room_GetCount()) {
        g_DebugOutputConsole.Output("Room_Start: no room with index %d\n", index);
        Room_SetCurrent(nullptr, -1);
        return;
    }
    // The length must exceed the index: room 7 needs a length of 8. If the array cannot grow, the
    // game is left without a room.
    if (index >= RoomArray_Length() && !RoomArray_SetLength(index + 1)) {
        Room_SetCurrent(nullptr, -1);
        return;
    }
    CRoom* room = RoomArray_Get(index);
    // A room still in the array is one that an earlier Run_RoomEnd kept, so it is taken up as it
    // stands instead of being copied from its definition.
    const bool reentered = room != nullptr;
    if (reentered) {
        Room_SetCurrent(room, index);
        ReenterRoom(room);
    } else {
        room = new CRoom();
        if (!room)
            return;
        RoomArray_Set(index, room);
        Room_SetCurrent(room, index);
        room->CopyRoom(Room_Get(index), false, true);
    }

    Collision_RebuildTrees(1);
    CCameraManager::OnRoomStart();
    ParticleSystem_AttachToLayers();
    Draw_FitScreenToRoom(room);
    Layer_FreePending(room);
    UILayer_UpdateLayouts();
    // Persistent instances come back before RunCreation, so the create events of the room's own
    // instances can already find them.
    Room_RestorePersistentInstances();
    room->StartLayers();

    if (!reentered)
        RunCreation(room);
    FlushAndDestroy(0);
    Room_ResetPersistentCount();

    if (first) {
        PerformEvent_All(EVENT_OTHER, 2);
        FlushAndDestroy(1);
    }
    // Skipped for a re-entered room, whose creation code belongs to its first start, and when the
    // events above have left another room current.
    if (!reentered && room->creationCode && g_pCurrentRoom == room)
        RunRoomCreationCode(room->creationCode);
    PerformEvent_All(EVENT_OTHER, 4);
    EffectsManager::CallLayerEvent(room, "room_start");
    FlushAndDestroy(1);
    // Set last, after the start events, and only while this room is still current; Run_RoomEnd
    // clears it again when it parks the room.
    if (g_pCurrentRoom == room)
        room->started = true;
}
