// Changes that scripts ask for during an event pass and that would disturb
// the lists being walked are queued here and applied between the update's
// groups (Run_FlushDeferred). Main thread only.
//
// | queue                  | applied as                                          |
// |------------------------|-----------------------------------------------------|
// | activation changes     | the room moves them between its lists; emptied      |
// | changed objects        | CommitObjectChange each, flag 0x40000 cleared       |
// |  (g_ChangedInstances)  |                                                     |
// | layer changes          | CRoom::UpdateInstanceLayer each                     |
// | particle-system moves  | ParticleSystem_MoveToDepthLayer each                |
// | element removals       | CRoom::RemoveElementAndEmptyLayer each; set cleared |
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
struct CLayerElement;
struct InstanceArray;

// Applies every queue in the order above, then one audio service step.
void Run_FlushDeferred();
// The deactivated-instance queue alone (the room end uses it).
void Run_ReleaseDeactivated();
// Empties that queue without applying it (the end of a room end).
void Run_ClearDeactivatedQueue();
// An instance freed while queued leaves every instance queue.
void Run_RemovePendingInstance(CInstance* instance);

// Removes every occurrence of the instance, keeping the order of the rest;
// the count drops by the number removed, which is returned.
int32_t InstanceList_Remove(InstanceArray* list, const CInstance* instance);

// Instances whose activation changed (flag 0x2 against their list, 0x80000),
// once each, in the order of the requests.
void Run_QueueDeactivated(CInstance* instance);
bool Run_IsQueuedDeactivated(const CInstance* instance);
size_t Run_DeactivatedQueueSize();
// The queued instance at that position in request order; null past the end.
CInstance* Run_QueuedDeactivatedAt(size_t index);
// The queued instances in order (the room applies them).
void Run_VisitQueuedDeactivated(void (*visit)(void* user, CInstance* instance), void* user);

// Queued once however often its depth or layer changes before the flush.
void Run_QueueLayerChange(CInstance* instance);
InstanceArray* Run_LayerChangeList();

void Run_QueueParticleSystemMove(int32_t systemId);
size_t Run_ParticleMoveQueueSize();

// Layer elements waiting for removal: an open-addressing set of element
// pointers with its members in insertion order, so that removal follows
// the order of the requests. Capacity is a power of two (at least 16), kept
// at most half full.
class ElementRemovalSet {
public:
    ElementRemovalSet();
    // False when already a member.
    bool Insert(CLayerElement* element);
    bool Contains(const CLayerElement* element) const;
    // False when not a member; the others keep their order.
    bool Erase(const CLayerElement* element);
    size_t Count() const { return m_members.size(); }
    size_t BucketCount() const { return m_buckets.size(); }
    const std::vector<CLayerElement*>& Members() const { return m_members; }
    // Few members against the buckets: each member's bucket is emptied;
    // otherwise every bucket is reset at once.
    void Clear();
    // Whether the last Clear reset every bucket (for checks).
    bool LastClearResetAll() const { return m_lastClearResetAll; }
    // Reserves at least this many buckets (rounded up to a power of two).
    void ReserveBuckets(size_t buckets);

private:
    size_t Find(const CLayerElement* element) const;  // its bucket, or the empty bucket it would take
    void Rehash(size_t buckets);

    std::vector<CLayerElement*> m_buckets;
    std::vector<CLayerElement*> m_members;
    bool m_lastClearResetAll = false;
};

// Marks the element removal-pending (bit 0x10000 of its kind word) and
// adds it; the flush clears the bit and removes it from the current room.
void Run_QueueElementRemoval(CLayerElement* element);
ElementRemovalSet& Run_ElementRemovals();

// Empties the changed-object and layer-change lists without applying them
// (early initialisation).
void Run_ClearChangeLists();
// Empties every queue without applying it (tests, shutdown).
void Run_ResetDeferred();
