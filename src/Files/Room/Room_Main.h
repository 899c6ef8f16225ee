// The room table (names and definitions), the room record with its two
// instance lists, layers, views and creation order, the room array, the
// current room (the pending room change is the object layer's, Object_Room.h).
// Main thread only.
#pragma once

#include "Files/Object/Object_Room.h"
#include "Files/Room/Room_Element.h"
#include "Platform/Hash.h"

#include <cstdint>
#include <vector>

class CCode;
class CInstance;
class CSequence;
class CSequenceInstance;
class IBuffer;
class CPhysicsWorld;
struct CLayer;
struct CLayerElement;
struct CLayerInstanceElement;
struct CLayerOldTilemapElement;

// The room's name; "<undefined>" for an index that names no room.
const char* Room_GetName(int32_t index);
// Appends a room with a copy of the name (null counts as empty) and answers
// its index, or -1 when the table cannot grow.
int32_t Room_AddName(const char* name);
// A slot with no room (no name).
int32_t Room_AddEmptySlot();
int32_t Room_GetCount();
// A room's name slot is filled; the lowest index of that exact name, or -1.
bool Room_Exists(int32_t index);
int32_t Room_FindByName(const char* name);
// Empties the table (and frees the names and forgets the definitions).
void Room_ClearNames();
void Room_ClearDefinitions();
// Destroys the definitions of the room table (Room_Table.cpp).
void Room_FreeDefinitionTable();

// ---- Destroyed instances awaiting the room's sweep ----
// Marked (flag 0x01) since the last sweep, and which list holds them.
// Owner Room; other modules write them only through Room_NoteTimedDestroy and
// Room_NoteMarkedDestroyed (the instance destroy built-ins), tests through
// Room_SetDestroyCounts.
extern int32_t g_InstancesMarkedDestroyed;
// Managed instances whose destruction waits for their frame to pass.
extern int32_t g_InstancesPendingDestroy;
inline void Room_SetDestroyCounts(int32_t marked, int32_t pending)
{
    g_InstancesMarkedDestroyed = marked;
    g_InstancesPendingDestroy = pending;
}
extern bool g_ActiveListDirty;
inline void Room_NoteTimedDestroy() { ++g_InstancesPendingDestroy; }
inline void Room_NoteMarkedDestroyed()
{
    ++g_InstancesMarkedDestroyed;
    g_ActiveListDirty = true;
}
// Owner Room; written only there.
extern bool g_DeactivatedListDirty;

// ---- Room record ----

// One of a room's 8 views.
struct CRoomView {
    bool visible = false;
    float x = 0.0f, y = 0.0f;
    float width = 640.0f, height = 480.0f;
    int32_t portX = 0, portY = 0;
    int32_t portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t hBorder = 32, vBorder = 32;
    int32_t hSpeed = -1, vSpeed = -1;
    int32_t followedObject = -1;
    int32_t surfaceId = -1;  // -1: draws to the screen
    int32_t cameraId = -1;

    // Saved games: visible, x, y, width, height (truncated), the port,
    // angle (f32), borders, speeds, followed object, surface and camera.
    void Serialise(IBuffer* buffer) const;
    // False (reported) when the data ends early.
    bool Deserialise(IBuffer* buffer);
};
using RoomView = CRoomView;

// A room's instance definitions: a 64-bit count, then that many pointers to
// 48-byte instance records (in the game data file, or the room's own).
struct RoomInstanceDefinitions {
    int64_t count;
    const uint8_t* records[1];  // count entries
};

// The element kinds' maps: id -> element, instance id -> instance element,
// layer id -> layer.
using LayerMap = HashMap<int32_t, CLayer*>;
using ElementMap = HashMap<int32_t, CLayerElement*>;

// The id map of a room's elements, counting the edits that may remove or
// replace an entry: while the count stays, every element found through it
// is still there under its id.
class CountedElementMap : public ElementMap {
public:
    Element* Insert(int32_t id, CLayerElement* element)
    {
        ++m_edits;
        return ElementMap::Insert(id, element);
    }
    bool Delete(int32_t id)
    {
        ++m_edits;
        return ElementMap::Delete(id);
    }
    void FreeStorage()
    {
        ++m_edits;
        ElementMap::FreeStorage();
    }
    uint64_t Edits() const { return m_edits; }

private:
    uint64_t m_edits = 0;
};

// The instance lists, the size and the persistence are its CRoomInstances
// part, which the object layer walks.
struct CRoom : CRoomInstances {
    CRoom();
    // Unlinks the instances still listed and clears the layers; deleting the
    // instances is the room end's work.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Settings and views back to their defaults (the surface ids stay);
    // the definition is forgotten (not freed) and the layers cleared.
    void Clear();

    // Appends to the active list (list order is the order every pass walks).
    void AddInstance(CInstance* instance);
    // Puts it first in the active list or, with deactivated set, in the
    // deactivated list (re-inserting kept instances).
    void AddInstanceAtHead(CInstance* instance, bool deactivated);
    // Takes it off whichever list of this room holds it (CRoomInstances).
    using CRoomInstances::RemoveInstance;
    // The whole removal: off its layer (full or offLayer), out of the id
    // map, off the list its flag 0x80000 names (with checkMembership,
    // nothing more when it is not there), and deleted when no collector
    // runs (full removes it from the root container otherwise).
    void RemoveInstance(CInstance* instance, bool full, bool offLayer, bool checkMembership);
    // For carried instances of a persistent room: off its layer unless on a
    // UI layer, never deleted, its object link kept.
    void DetachInstance(CInstance* instance, bool offLayer);
    // Off whichever list holds it (a dying instance).
    void UnlinkInstance(CInstance* instance);
    // Every instance of the list leaves the room, the tables and memory
    // (with a collector, the root container); with keepUiLayer those on UI
    // layers stay.
    void DropActiveInstances(bool keepUiLayer);
    void DropDeactivatedInstances(bool keepUiLayer);
    // The active instances the rollback layer manages.
    void DropRollbackInstances();
    // The clean-up event of every persistent active instance (game end).
    void CleanUpPersistentInstances();
    // Moves it between the lists; sets or clears flag 0x80000.
    void DeactivateInstance(CInstance* instance);
    void ActivateInstance(CInstance* instance);

    // Frame upkeep that the update and the frame body call (Room_Frame.cpp).
    void ReleaseDeactivatedInstances();
    void UpdateLayerAnimations();
    void ProcessTimedDestroys(int32_t flag);

    // ---- Saved games (Room_Save.cpp) ----
    // Settings, the 8 views, the layers with their background, tilemap,
    // sprite and tile elements, then the active and the deactivated
    // instances. A room with a physics world reports "ERROR: game_save
    // unavailable for rooms using physics" and is written all the same.
    void Serialise(IBuffer* buffer);
    // Reads what Serialise wrote into this fresh room: layers from the pool
    // with new element ids (not started: the room is not running yet), a
    // fresh instance per record in the active or (with 0x80000) deactivated
    // list, kept in the collector's root container while it is on. With
    // placeInstances (the slot of the current room) each instance also
    // joins its object's list and the id map and is placed on its layer.
    // False, with a report, for data that ends early or whose counts cannot
    // fit; what was read stays in the room for its clean-up.
    bool Deserialise(IBuffer* buffer, bool placeInstances);

    // ---- Room start and end (Room_Start.cpp) ----

    // This room (the target) made from the source: with clear, emptied
    // first; settings, views with clones of their cameras, the layers and
    // elements with their ids, the instance records (own copies when this
    // room owns its definition, else shared), the creation order, and with
    // createInstances one live instance per record whose id is free and
    // whose object exists, bound to its element's layer. The create events
    // are the room start's.
    void CopyRoom(const CRoom* source, bool clear, bool createInstances);
    // A copy of every layer of the source, with its elements; tilemap cells
    // decoded afresh from the file.
    void CopyLayers(const CRoom* source);
    // Every element started, every instance without a layer placed, the
    // instance elements that found no instance destroyed.
    void StartLayers();
    void StartElement(CLayer* layer, CLayerElement* element);
    void StartInstanceElement(CLayer* layer, CLayerInstanceElement* element);
    void StartTileArrayElement(CLayer* layer, CLayerOldTilemapElement* element);
    // Undoes the start (nothing for an element not started).
    void StopElement(CLayerElement* element);
    // Stops every element of the room layers; the layer script runner goes.
    void ResetRoomLayerElements();
    // Moves every UI layer (kind other than 1) onto the detached list for
    // the next room (a persistent room's end).
    void RemoveRuntimeLayers();

    // ---- Instances made at run time (Room_Create.cpp) ----
    // A new instance with the next id, bound to the object, on this room's
    // active list, the id map and its layer: a managed layer at the depth,
    // or the given layer with its depth. Null when memory ran out (or, on a
    // layer, for a null layer).
    CInstance* CreateInstanceAtDepth(int32_t objectIndex, float x, float y, float depth);
    CInstance* CreateInstanceOnLayer(int32_t objectIndex, float x, float y, CLayer* layer);
    // The rollback layer's path: no guard, no depth.
    CInstance* CreateInstance(int32_t objectIndex, float x, float y);
    // Registers an instance that instance_copy made.
    void AddCopiedInstance(CInstance* instance);

    // ---- Definitions and small lists ----
    // Appends a 48-byte instance record (its code fields -1: no code) and
    // answers the new instance id.
    int32_t AddInstanceDefinition(float x, float y, int32_t objectIndex);
    // Frees a list of the room's own, forgets it in any case.
    void ClearInstanceDefinitions();
    // A definition block of its own: speed 30, no instances (room_add).
    void InitEmptyDefinition();
    void AddCreationOrderId(int32_t id, int32_t countHint);
    void AddSequenceElementId(int32_t id);
    void RemoveSequenceElementId(int32_t id);
    void AddFxLayer(int32_t layerId);
    void RemoveFxLayer(int32_t layerId);
    void ClearFxLayers() { fxLayers.clear(); }

    // ---- Layers (Room_Layers.cpp) ----
    // A new managed layer at the depth, linked into the room.
    CLayer* GetOrCreateLayerAtDepth(int32_t depth);
    // A new unmanaged layer with a copy of the name, linked into the room.
    CLayer* CreateLayer(int32_t depth, const char* name, int32_t kind = 1);
    // Links a layer by the layer order rule and maps its id.
    void InsertLayer(CLayer* layer);
    // Unlinks a layer from the list and the map (its contents stay).
    void UnlinkLayer(CLayer* layer);
    // Puts an element in its place on the layer (or last with append) and
    // maps it.
    void LinkElement(CLayer* layer, CLayerElement* element, bool append);
    void AddInstanceToLayer(CLayer* layer, CInstance* instance, int32_t orderKey);
    // On the layer its layer id names, else on the managed layer of its
    // depth (made when missing).
    void PlaceInstanceOnLayer(CInstance* instance);
    // The new element id, or -1 for a null layer or element.
    int32_t AddElementToLayer(CLayer* layer, CLayerElement* element, bool start);
    int32_t AddElementAtDepth(int32_t depth, CLayerElement* element, bool start, bool managedOnly);
    // After its depth was set: moves its layer (alone on a managed layer,
    // less than 20 away) or moves it to the managed layer of its new depth.
    void UpdateInstanceLayer(CInstance* instance);
    void ChangeLayerDepth(CLayer* layer, int32_t depth, bool merge);
    // Every room layer back to the pool, UI layers detached for the next
    // room (or freed too when not), the maps emptied.
    void ClearLayers(bool detachUiLayers = true);

    // ---- Lookups and removal (Room_Element.cpp) ----
    CLayer* GetLayerById(int32_t id) const;
    // Case-insensitive; the first in layer order.
    CLayer* GetLayerByName(const char* name) const;
    // The layer holding the instance's element, or -1.
    int32_t GetLayerIdOfInstance(int32_t instanceId) const;
    // The first layer of that depth (managed, with managedOnly); the walk
    // stops at the first deeper layer.
    CLayer* FindLayerAtDepth(int32_t depth, bool managedOnly) const;
    // Behind a one-entry cache: repeated calls on one element cost a compare.
    inline CLayerElement* GetElementById(int32_t id, CLayer** layerOut = nullptr);
    CLayerInstanceElement* FindInstanceElement(int32_t instanceId) const;
    void RemoveElement(CLayer* layer, CLayerElement* element, bool destroyInstance, bool leavePendingSet);
    void DestroyElement(int32_t id, bool destroyEmptyManagedLayer, bool destroyInstance, bool leavePendingSet);
    void RemoveElementAndEmptyLayer(CLayerElement* element, bool destroyEmptyManagedLayer, bool destroyInstance,
                                    bool leavePendingSet);
    void RemoveInstanceFromLayer(CInstance* instance);
    void RemoveInstanceElement(CLayer* layer, CInstance* instance) { RemoveInstanceElementSeenAt(layer, instance, -1); }
    // The same, given the bucket where the instance's entry in the
    // instance-element map was seen (-1: not seen; a removal since may have
    // shifted the entry back, and then it is looked up again). True when
    // the layer went with its last element (a managed layer).
    bool RemoveInstanceElementSeenAt(CLayer* layer, CInstance* instance, int32_t seenAt);
    // Start fetching, a few instances ahead of their removal, what the
    // removal of an instance's element reads, in stages: its bucket in the
    // instance-element map; then the element, found through that bucket
    // (null when there is none; the bucket goes to seenAt, else -1); then
    // the element's bucket in the element map.
    void PrefetchInstanceElementBucket(int32_t instanceId) const { instanceElementMap.PrefetchHome(instanceId); }
    const CLayerElement* PrefetchInstanceElement(int32_t instanceId, int32_t* seenAt) const
    {
        const int32_t at = instanceElementMap.FindIndex(instanceId);
        *seenAt = at;
        const CLayerElement* element = at >= 0 ? instanceElementMap.m_elements[at].value : nullptr;
        if (element)
            __builtin_prefetch(element);
        return element;
    }
    void PrefetchElementBucket(const CLayerElement* element) const { elementMap.PrefetchHome(element->id); }
    void ResortInstanceElement(CInstance* instance);
    void DestroyLayer(int32_t layerId);
    // A kept instance stays known to the room that keeps it: its element
    // goes back on its layer.
    void ReinsertInstance(CInstance* instance, int32_t flags);

    // Clean-up events of every instance of both lists, then each instance
    // leaves the room and the tables (deleted when no collector runs).
    void CleanUpInstances();
    // At the game end, the clean-up events still owed: those of the
    // persistent instances, which leave before the room is destroyed.
    void RunPendingCleanUp();

    void RemoveInstanceCarried(CInstance* instance, bool full, bool offLayer, bool checkMembership, bool carried);
    void DropInstances(RoomInstanceList& list, bool keepUiLayer, bool rollbackOnly, bool deferredTables);

    char* caption = nullptr;  // owned
    int32_t speed = 30;
    int32_t index = -1;
    bool started = false;
    bool viewsEnabled = false;
    bool clearViewportBackground = false;
    bool clearDisplayBuffer = false;
    CRoomView views[8];
    char* creationCodeText = nullptr;  // owned; empty when creation code is bound
    CCode* creationCode = nullptr;     // the code table's
    bool physics = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.0f;
    // Ids of the instances the definition made, in creation order; emptied
    // once the room start has run their create events.
    std::vector<int32_t> creationOrder;
    // The room's entry in the game data file (or a block of its own) and
    // what its offsets count from.
    const uint8_t* definitionEntry = nullptr;
    const uint8_t* definitionBase = nullptr;
    CPhysicsWorld* physicsWorld = nullptr;  // null: no physics
    bool ownsPhysicsWorld = false;          // made by the room table
    RoomInstanceDefinitions* instanceDefinitions = nullptr;
    char* name = nullptr;  // owned
    bool ownsDefinition = false;
    // The instance definitions are another definition's (room_assign).
    bool sharesInstanceDefinitions = false;
    // The layer list, in layer order.
    CLayer* firstLayer = nullptr;
    CLayer* lastLayer = nullptr;
    int32_t layerCount = 0;
    LayerMap layerMap;
    CountedElementMap elementMap;
    CLayerElement* elementCache = nullptr;  // the last element found by id
    ElementMap instanceElementMap;
    std::vector<uint32_t> startedSequenceElements;
    // The walks of every step over a copy of the started list find its
    // elements by id once and keep them, by position, while the element map
    // has no edits. Begin: for a copy of `count` entries; the edit count the
    // kept elements hold for, the walk's to pass to StartedElementAt.
    uint64_t BeginStartedWalk(size_t count)
    {
        if (startedFoundEdits != elementMap.Edits() || startedFound.size() < count) [[unlikely]]
            RefreshStartedFound(count);
        return startedFoundEdits;
    }
    // Forgets the kept elements after edits and makes room for `count`.
    void RefreshStartedFound(size_t count);
    // The element of the copy's entry `at` (id `id`).
    inline CLayerElement* StartedElementAt(size_t at, uint32_t id, uint64_t edits);
    struct FoundElement {
        uint32_t id = 0;
        bool known = false;
        CLayerElement* element = nullptr;
        // The sequence step's look-ups for a sequence element, kept by
        // Room_SequencePlay.cpp: its playing sequence and that one's
        // sequence (neither null), as the tables gave them at their stamp
        // `tables` for the element's instance index `instanceIndex` and the
        // instance's sequence index `sequenceIndex`. A new element starts
        // them afresh.
        CSequenceInstance* instance = nullptr;
        CSequence* sequence = nullptr;
        int32_t instanceIndex = -1;
        int32_t sequenceIndex = -1;
        uint64_t tables = 0;  // no stamp
        // The kept common step of a sequence with tracks and no event
        // keyframes, good while Sequence_StepInputEdits is `inputs` (which
        // moves with the tables too) and the clock gives the fixed rate
        // whose bits are `fps`: the head's step, the limit the bits of the
        // head's sum stay below, and whether the placement is the
        // identity. 0: none kept.
        uint64_t inputs = 0;
        uint64_t fps = 0;
        float step = 0.0f;
        uint32_t limit = 0;
        bool identity = false;
    };
    // The kept entry of the copy's entry `at` (id `id`), its element found;
    // null after edits since the walk began (the element is then to be
    // found by id).
    inline FoundElement* StartedEntryAt(size_t at, uint32_t id, uint64_t edits);
    std::vector<FoundElement> startedFound;
    uint64_t startedFoundEdits = 0;  // the element map's edit count they hold for
    std::vector<int32_t> fxLayers;
};

// The self and other of layer scripts while a room runs (or null).
CInstance* Layer_ScriptRunner();

// Leaves every table the instance is in (object list, id map, deferred
// queues, collision) and, when no collector will reclaim it, deletes it.
void Room_ReleaseInstance(CInstance* instance);

// The room that runs, or null before the first room and after the game.
// Owner Room; written only there.
extern CRoom* g_pCurrentRoom;
extern int32_t g_CurrentRoomIndex;
// Makes room (may be null) current with its index.
void Room_SetCurrent(CRoom* room, int32_t index);
// Points g_pCurrentRoom, the object layer's g_pCurrentInstances and the
// cameras' room link at room and does nothing else (tests that stage a room
// by hand).
void Room_SetCurrentPointer(CRoom* room);
// The module's per-run state back to its start: no current room, the
// destroy counts and list flags cleared, no forced layer depth, no debugger
// restart pending. Rooms and instances are the tables' own to free.
void Room_ResetState();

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
// Also the camera manager's script runner (an instance of the internal
// object, left to the collector when it runs).
void Room_InstallServices();

// Inline: every layer built-in starts with it.
CLayerElement* CRoom::GetElementById(int32_t id, CLayer** layerOut)
{
    CLayerElement* element = elementCache;
    if (!element || element->id != id) {
        CLayerElement** found = elementMap.FindValue(id);
        if (!found)
            return nullptr;
        element = *found;
        elementCache = element;
    }
    if (layerOut)
        *layerOut = element->layer;
    return element;
}

CLayerElement* CRoom::StartedElementAt(size_t at, uint32_t id, uint64_t edits)
{
    if (FoundElement* found = StartedEntryAt(at, id, edits)) [[likely]]
        return found->element;
    return GetElementById(int32_t(id));
}

CRoom::FoundElement* CRoom::StartedEntryAt(size_t at, uint32_t id, uint64_t edits)
{
    // The same count: no edits since the walk began, so nothing was cleared.
    if (elementMap.Edits() != edits) [[unlikely]]
        return nullptr;
    FoundElement& found = startedFound[at];
    if (!found.known || found.id != id) [[unlikely]]
        found = {id, true, GetElementById(int32_t(id))};
    return &found;
}
