// The room table (names and definitions), the room record with its two
// instance lists, layers, views and creation order, the room array, the
// current room and the pending room change. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CCode;
class CInstance;
class IBuffer;
class CPhysicsWorld;
struct CLayer;
struct CLayerElementBase;
struct RoomDefinition;

// The room's name; "<undefined>" for an index that names no room.
const char* Room_GetName(int32_t index);
// Appends a room with a copy of the name (null counts as empty) and answers
// its index, or -1 when the table cannot grow.
int32_t Room_AddName(const char* name);
int32_t Room_GetCount();
// A room's name slot is filled; the lowest index of that exact name, or -1.
bool Room_Exists(int32_t index);
int32_t Room_FindByName(const char* name);
// Empties the table (and frees the names and forgets the definitions).
void Room_ClearNames();
void Room_ClearDefinitions();

// ---- The pending room change ----

// Scripts never switch rooms themselves: they set this and the frame acts
// on it after the present.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;  // game_end
constexpr int32_t ROOM_CHANGE_RESTART = -200;   // game_restart
constexpr int32_t ROOM_CHANGE_ABORT = -400;     // stepped past the first or last room, or aborted at an error
// ROOM_CHANGE_NONE, one of the codes above, or a room index (0 and up).
extern int32_t RoomChangeCode;
inline bool Room_ChangePending() { return RoomChangeCode != ROOM_CHANGE_NONE; }

// ---- Destroyed instances awaiting the room's sweep ----
// Marked (flag 0x01) since the last sweep, and which list holds them.
extern int32_t g_InstancesMarkedDestroyed;
extern bool g_ActiveListDirty;
extern bool g_DeactivatedListDirty;

// ---- Room record ----

// One of a room's instance lists, linked through the instances' room links
// (CInstance::m_pNext, m_pPrev). An instance is on at most one list of one
// room at a time; flag 0x80000 says which of the two.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;

    bool Contains(const CInstance* instance) const;
};

// One of a room's 8 views, as far as the window mapping reads it.
struct CRoomView {
    bool visible = false;
    int32_t surfaceId = -1;  // -1: draws to the screen
    int32_t cameraId = -1;
};

struct CRoom {
    CRoom() = default;
    // Unlinks the instances still listed; deleting them is the room end's work.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Appends to the active list (list order is the order every pass walks).
    void AddInstance(CInstance* instance);
    // Puts it first in the active list or, with deactivated set, in the
    // deactivated list (re-inserting kept instances).
    void AddInstanceAtHead(CInstance* instance, bool deactivated);
    // Takes it off whichever list of this room holds it; nothing when none.
    void RemoveInstance(CInstance* instance);
    // Moves it between the lists; sets or clears flag 0x80000.
    void DeactivateInstance(CInstance* instance);
    void ActivateInstance(CInstance* instance);

    // Frame upkeep that the update and the frame body call (Room_Frame.cpp).
    // Recorded until layers exist, except where the instance lists answer.
    void ReleaseDeactivatedInstances();
    // Takes the instance off the deactivated list when it is there.
    void RemoveDeactivatedInstance(CInstance* instance);
    void UpdateInstanceLayer(CInstance* instance);
    void RemoveElementAndEmptyLayer(CLayerElementBase* element, bool destroyEmptyManagedLayer, bool keepElement,
                                    bool fromScript);
    void UpdateLayerAnimations();
    void ProcessTimedDestroys(int32_t flag);

    // ---- Saved games (Room_Save.cpp) ----
    // The active instances, then the deactivated ones: each list a count
    // and one record per instance.
    void Serialise(IBuffer* buffer);
    // Reads what Serialise wrote: a fresh instance per record, entered in
    // the id map and in the active or (with 0x80000) deactivated list.
    // False, with a report, for data that ends early or cannot be a room.
    bool Deserialise(IBuffer* buffer);

    // ---- Building and taking apart (Room_Build.cpp) ----

    // Builds the room from its definition: persistence, layers, views and
    // creation code, then one instance per instance definition, entered in
    // its object's list and the id map and placed on its layer, its id
    // appended to the creation order. The create events are the room
    // start's. Instances whose id is already taken or whose object does
    // not exist are skipped (outside data).
    void CopyRoom(const RoomDefinition* definition);
    CLayer* GetLayerById(int32_t id) const;
    // ---- Instances made at run time (Room_Create.cpp) ----
    // A new instance with the next id, bound to the object, on this room's
    // active list, the id map and its layer: a runtime-managed layer at the
    // depth, or the given layer with its depth. Null when memory ran out.
    CInstance* CreateInstanceAtDepth(int32_t objectIndex, float x, float y, int32_t depth);
    CInstance* CreateInstanceOnLayer(int32_t objectIndex, float x, float y, CLayer* layer);
    // Case-insensitive.
    CLayer* GetLayerByName(const char* name) const;
    // A new layer with the next free id; null when out of memory.
    CLayer* CreateLayer(int32_t depth, const char* name, bool runtimeManaged);
    // Puts the instance's element on its layer (i_layer), or, when that
    // names no layer, on a runtime-managed layer at its depth (made when
    // missing); sets flag 0x400.
    void PlaceInstanceOnLayer(CInstance* instance);
    // Takes the instance's element off whichever layer holds it; clears
    // flag 0x400.
    void RemoveInstanceElement(CInstance* instance);
    // The layer holding an element for that instance id, or null.
    CLayer* FindElementLayer(int32_t instanceId) const;
    // A kept instance stays known to the room that keeps it: its element
    // goes back on its layer.
    void ReinsertInstance(CInstance* instance, int32_t flags);
    // Drops the layers the definition does not have (runtime-made ones).
    void RemoveRuntimeLayers(const RoomDefinition* definition);
    void ResetRoomLayerElements();
    void StartLayers();
    // Clean-up events of every instance of both lists, then each instance
    // leaves the room and the tables (deleted when no collector runs).
    void CleanUpInstances();
    // Clean-up events queued for instances destroyed during the game end.
    void RunPendingCleanUp();
    // Deletes the layers.
    void FreeLayers();

    int32_t index = -1;
    bool persistent = false;  // kept with its instances when left
    bool started = false;
    RoomInstanceList active;       // every pass walks this, in order
    RoomInstanceList deactivated;  // held out of every pass
    std::vector<CLayer*> layers;   // owned
    int32_t nextLayerId = 0;
    int32_t viewCameras[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CCode* creationCode = nullptr;  // the code table's
    // Ids of the instances the definition made, in creation order; emptied
    // once the room start has run their create events.
    std::vector<int32_t> creationOrder;
    const RoomDefinition* definition = nullptr;
    CPhysicsWorld* physicsWorld = nullptr;  // owned by whoever made it; null: no physics
    int32_t width = 0, height = 0;  // pixels
    bool viewsEnabled = false;
    CRoomView views[8];
};

// Leaves every table the instance is in (object list, id map, deferred
// queues, collision) and, when no collector will reclaim it, deletes it.
void Room_ReleaseInstance(CInstance* instance);

// The room that runs, or null before the first room and after the game.
extern CRoom* g_pCurrentRoom;
extern int32_t g_CurrentRoomIndex;
// Makes room (may be null) current with its index.
void Room_SetCurrent(CRoom* room, int32_t index);

// The room array: the running rooms made so far, one slot per room index
// (a kept persistent room stays in its slot). Clearing a slot cleans up the
// room's instances and deletes the room.
int32_t RoomArray_Length();
// False when memory ran out (the array is then as it was).
bool RoomArray_SetLength(int32_t length);
CRoom* RoomArray_Get(int32_t index);
// Stores without deleting what was there; false outside the array.
bool RoomArray_Set(int32_t index, CRoom* room);
void RoomArray_DeleteRoom(int32_t index);
// Every room cleaned up and deleted, the array freed.
void RoomArray_Free();

// Hands the pending room change to the error reporter (an abort at an error
// sets -400) and to the global initialisers (-100 stops them), and the
// timeline names to the error texts of timeline moments.
void Room_InstallServices();
