// The instance tables: the instance-id map with the global iteration list,
// the iterator over the instances a target designates, the deferred sets
// (changed object, pending, activation changed) and the counters and flags
// the passes share. The object table itself is in Object_Main.h. Main
// thread only.
#pragma once

#include <cstdint>

class CInstance;
class CObject;

// Incremented at the start of each event pass; instances keep its value
// when made and passes skip instances made later.
// Owner Object; other modules move it on only through Event_TakePass (the
// frame's passes in Run, the sequence events in Room).
extern int64_t g_EventPassCounter;
// Moves the counter on; returns its value before.
inline int64_t Event_TakePass() { return g_EventPassCounter++; }
// Raised whenever an instance's deactivated bit changes.
// Owner Object; other modules write it only through Instance_SetListDirty
// (the room change).
extern bool g_InstanceListDirty;
inline void Instance_SetListDirty() { g_InstanceListDirty = true; }
// Moves on at every creation, destruction or activation change of an
// instance and at every room change: lists built from the room compare it.
// Owner Object; other modules move it on only through
// Instance_BumpChangeStamp (the room change, the destroy built-ins).
extern uint32_t g_InstanceChangeStamp;
inline void Instance_BumpChangeStamp() { ++g_InstanceChangeStamp; }
// Owner Object; other modules write it only through
// Instance_SetDrawListDirty (the room change).
extern bool g_InstanceDrawListDirty;
inline void Instance_SetDrawListDirty() { g_InstanceDrawListDirty = true; }
// Both lists clean (tests that watch one change raise them).
inline void Object_ClearInstanceListsDirty() { g_InstanceListDirty = g_InstanceDrawListDirty = false; }
// Once set, every instance stays in the collision trees.
// Owner Object; written there, and by tests through its setter.
extern uint8_t g_CollisionKeepAll;
inline void Object_SetCollisionKeepAll(uint8_t keepAll) { g_CollisionKeepAll = keepAll; }
// The module's per-run state back to its start: no pending room change, the
// dirty flags and the changed-instance set empty, event depth 0; the change
// stamp moves on (lists built before are stale).
void Object_ResetState();

// ---- Instance-id map ----

// Enters the instance under its id and appends it to the global iteration
// list; an instance already entered under that id is replaced in the map.
bool InstanceMap_Add(CInstance* instance);
// Forgets it under its id (only when the map holds this instance) and takes
// it off the global iteration list.
void InstanceMap_Remove(CInstance* instance);
CInstance* InstanceMap_Find(int32_t id);
// Starts fetching the map's bucket for the id (before a removal soon after).
void InstanceMap_Prefetch(int32_t id);
int32_t InstanceMap_Count();
// The first and next instance of the global iteration list, in order.
CInstance* InstanceList_First();
CInstance* InstanceList_Next(const CInstance* instance);
// The list's head node, for relinking.
struct CInstanceLink;
CInstanceLink* InstanceList_Head();
// The instance a camera follows: for 100000 and up the instance with that
// id, for 0..99999 the object's first instance in list order; destroyed and
// deactivated ones never. Its bounding box is brought up to date and its
// position answered; false when none is followed.
bool Instance_FindFollowed(int32_t target, float* x, float* y);

// ---- Deferred sets ----

// Instances switched to another object during the current step. Starts at
// 32 entries and doubles.
struct InstanceArray {
    int32_t count;
    int32_t capacity;
    CInstance** items;
};
// Owner Object; other modules empty it only through
// Instance_ClearChanged (the deferred flush).
extern InstanceArray g_ChangedInstances;
bool InstanceArray_Contains(const InstanceArray* array, const CInstance* instance);
// Appends unless already present; false when the array could not grow.
bool InstanceArray_AddUnique(InstanceArray* array, CInstance* instance);
void InstanceArray_Remove(InstanceArray* array, const CInstance* instance);
inline void Instance_ClearChanged() { g_ChangedInstances.count = 0; }
void InstanceArray_Clear(InstanceArray* array);
void InstanceArray_Free(InstanceArray* array);

// Instances not yet entered in their objects' lists: a ring of nodes with a
// head node whose instance is null.
struct PendingInstanceNode {
    PendingInstanceNode* next;
    PendingInstanceNode* previous;
    CInstance* instance;
};
// Owner Object; written only there.
extern PendingInstanceNode g_PendingInstances;
bool PendingInstances_Add(CInstance* instance);
bool PendingInstances_Remove(const CInstance* instance);
bool PendingInstances_Contains(const CInstance* instance);
void PendingInstances_Clear();

// Forgets the instance in every deferred table: the pending set here and
// the update's queues (Object_RemovePendingInstance: deactivation, layer
// changes, changed objects).
void Instance_ForgetDeferred(CInstance* instance);

// ---- Iteration over targets ----

constexpr int32_t INSTANCE_TARGET_SELF = -1;
constexpr int32_t INSTANCE_TARGET_OTHER = -2;
constexpr int32_t INSTANCE_TARGET_ALL = -3;
constexpr int32_t INSTANCE_TARGET_NOONE = -4;
constexpr int32_t INSTANCE_TARGET_GLOBAL = -5;
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// A node of an object's all-instances list (24 bytes).
struct ObjectInstanceNode {
    ObjectInstanceNode* newer;
    ObjectInstanceNode* older;
    CInstance* instance;
};

// The instances of a target, on the caller's stack for one walk:
//
// | target              | yields                                                 |
// |---------------------|--------------------------------------------------------|
// | -1, -2              | self, other (which may be a struct: check its kind)    |
// | -5                  | the global variables object (a struct)                 |
// | -3                  | the current room's active list; nothing without a room |
// | other below 100000  | the object's all-instances list, oldest first, then    |
// |                     | changed-in instances (ChangedInstances), then pending  |
// |                     | activations still in the deactivated list (0x80000),   |
// |                     | then, when asked, the room's deactivated instances;    |
// |                     | nothing at all when the index names no object          |
// | 100000 and above    | the instance with that id, when there is one           |
//
// No flag is tested: callers skip destroyed, deactivated or excluded
// instances themselves. The instance under the object cursor must stay on
// its lists until Next (commands only mark during walks).
class InstanceIterator {
public:
    enum Mode : int32_t {
        MODE_SINGLE = -1,
        MODE_ROOM = -2,
        MODE_OBJECT = 0,
        MODE_CHANGED = 1,
        MODE_PENDING = 2,
        MODE_DEACTIVATED = 3,
    };

    InstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    // Null once the walk is over.
    CInstance* Current()
    {
        switch (m_mode) {
        case MODE_OBJECT: return ObjectCursorInstance();
        case MODE_ROOM: return m_roomCursor;
        case MODE_SINGLE: return m_single;
        default: return CurrentDeferred();
        }
    }
    void Next()
    {
        if (m_mode == MODE_OBJECT) {
            m_objectCursor = m_objectCursor->newer;
            if (m_objectCursor && m_objectCursor->instance)
                return;
        }
        NextSlow();
    }
    int32_t GetMode() const { return m_mode; }

private:
    void NextSlow();
    CInstance* ObjectCursorInstance() const { return m_objectCursor->instance; }
    CInstance* CurrentDeferred();
    bool Matches(const CInstance* instance) const;

    ObjectInstanceNode* m_objectCursor = nullptr;
    CInstance* m_roomCursor = nullptr;
    CInstance* m_deactivatedCursor = nullptr;
    CObject* m_object = nullptr;
    CInstance* m_single = nullptr;
    int32_t m_target;
    int32_t m_mode = MODE_SINGLE;
    int32_t m_index = 0;
    bool m_includeDeactivated;
};

// The first instance the iterator yields for the target, or null (a struct
// as self or other is not an instance).
CInstance* Instance_FromTarget(int32_t target, CInstance* self, CInstance* other);

// Installs the value core's instance services (id, lookup by object or id,
// first of a target: an object index falls back to the changed-object array
// and then the pending set) and the walk that variable writes to a target
// use. Called by the objects module's start-up.
void Instance_InstallServices();
