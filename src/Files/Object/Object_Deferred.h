// Changes that scripts ask for during an event pass and that would disturb
// the lists being walked are queued and applied between the update's
// groups by the flush (Run_FlushDeferred). This file holds the instance
// queues; layer-element removals are the room's (Room_ElementRemovals.h)
// and particle-system moves the flush's own. Main thread only.
//
// | queue                  | applied as                                          |
// |------------------------|-----------------------------------------------------|
// | activation changes     | the room moves them between its lists; emptied      |
// | changed objects        | CommitObjectChange each, flag 0x40000 cleared       |
// |  (g_ChangedInstances)  |                                                     |
// | layer changes          | CRoom::UpdateInstanceLayer each                     |
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
struct InstanceArray;

// An instance freed while queued leaves every instance queue and the
// current room's deactivated list.
void Object_RemovePendingInstance(CInstance* instance);

// Removes every occurrence of the instance, keeping the order of the rest;
// the count drops by the number removed, which is returned.
int32_t InstanceList_Remove(InstanceArray* list, const CInstance* instance);

// Instances whose activation changed (flag 0x2 against their list, 0x80000),
// once each, in the order of the requests.
void Object_QueueDeactivated(CInstance* instance);
bool Object_IsQueuedDeactivated(const CInstance* instance);
size_t Object_DeactivatedQueueSize();
// The queued instance at that position in request order; null past the end.
CInstance* Object_QueuedDeactivatedAt(size_t index);
// The queued instances in order (the room applies them).
void Object_VisitQueuedDeactivated(void (*visit)(void* user, CInstance* instance), void* user);
// Empties that queue without applying it (the end of a room end, and once
// the room has applied it).
void Object_ClearDeactivatedQueue();

// Queued once however often its depth or layer changes before the flush.
void Object_QueueLayerChange(CInstance* instance);
InstanceArray* Object_LayerChangeList();

// Empties the changed-object and layer-change lists without applying them
// (early initialisation).
void Object_ClearChangeLists();
// Empties every instance queue without applying it (tests, shutdown).
void Object_ResetDeferred();
