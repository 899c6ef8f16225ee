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
extern int64_t g_EventPassCounter;
// Raised whenever an instance's deactivated bit changes.
extern bool g_InstanceListDirty;
extern bool g_InstanceDrawListDirty;
// Once set, every instance stays in the collision trees.
extern uint8_t g_CollisionKeepAll;

// ---- Instance-id map ----

// Enters the instance under its id and appends it to the global iteration
// list; an instance already entered under that id is replaced in the map.
bool InstanceMap_Add(CInstance* instance);
// Forgets it under its id (only when the map holds this instance) and takes
// it off the global iteration list.
void InstanceMap_Remove(CInstance* instance);
CInstance* InstanceMap_Find(int32_t id);
int32_t InstanceMap_Count();
// The first and next instance of the global iteration list, in order.
CInstance* InstanceList_First();
CInstance* InstanceList_Next(const CInstance* instance);
// The list's head node, for relinking.
struct CInstanceLink;
CInstanceLink* InstanceList_Head();

// ---- Deferred sets ----

// Instances switched to another object during the current step. Starts at
// 32 entries and doubles.
struct InstanceArray {
    int32_t count;
    int32_t capacity;
    CInstance** items;
};
extern InstanceArray g_ChangedInstances;
bool InstanceArray_Contains(const InstanceArray* array, const CInstance* instance);
// Appends unless already present; false when the array could not grow.
bool InstanceArray_AddUnique(InstanceArray* array, CInstance* instance);
void InstanceArray_Remove(InstanceArray* array, const CInstance* instance);
void InstanceArray_Clear(InstanceArray* array);
void InstanceArray_Free(InstanceArray* array);

// Instances not yet entered in their objects' lists: a ring of nodes with a
// head node whose instance is null.
struct PendingInstanceNode {
    PendingInstanceNode* next;
    PendingInstanceNode* previous;
    CInstance* instance;
};
extern PendingInstanceNode g_PendingInstances;
bool PendingInstances_Add(CInstance* instance);
bool PendingInstances_Remove(const CInstance* instance);
bool PendingInstances_Contains(const CInstance* instance);
void PendingInstances_Clear();

// Forgets the instance in every deferred table: the pending set here and
// the update's queues (Run_RemovePendingInstance: deactivation, layer
// changes, changed objects).
void Instance_ForgetDeferred(CInstance* instance);

// ---- Iteration over targets ----

constexpr int32_t INSTANCE_TARGET_SELF = -1;
constexpr int32_t INSTANCE_TARGET_OTHER = -2;
constexpr int32_t INSTANCE_TARGET_ALL = -3;
constexpr int32_t INSTANCE_TARGET_NOONE = -4;
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// The instances of a target: -1 self, -2 other, -3 all (the global iteration
// list), an object index (its own list, then the lists of its descendants in
// object order) or an instance id. Deactivated instances are left out unless
// asked for; destroyed ones are the caller's to skip. The instance being
// visited may be destroyed or leave its list: the next one is found before
// it is handed out.
class InstanceIterator {
public:
    InstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Current() const { return m_current; }
    void Next();

private:
    void Advance(CInstance* from);
    void FindFromObject(int32_t objectIndex);
    bool Accepts(const CInstance* instance) const;

    CInstance* m_current = nullptr;
    CInstance* m_next = nullptr;
    int32_t m_target;
    int32_t m_objectCursor = -1;  // object whose list is walked
    bool m_includeDeactivated;
};

// Installs the value core's instance services (id, lookup by object or id,
// first of a target: an object index falls back to the changed-object array
// and then the pending set) and the walk that variable writes to a target
// use. Called by the objects module's start-up.
void Instance_InstallServices();
