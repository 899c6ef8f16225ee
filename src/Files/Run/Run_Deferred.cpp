#include "Files/Run/Run_Deferred.h"

#include "Files/Room/Room_Element.h"

#include "Files/Debug/Debug_Main.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sound/Sound_Tick.h"

#include <algorithm>
#include <unordered_set>

namespace {

// A hash set for membership and the members in request order, so that
// the lists come out the same on every run (pointer order would not).
struct DeactivatedQueue {
    std::unordered_set<CInstance*> members;
    std::vector<CInstance*> order;

    void Insert(CInstance* instance)
    {
        if (members.insert(instance).second)
            order.push_back(instance);
    }
    void Erase(CInstance* instance)
    {
        if (members.erase(instance) != 0)
            order.erase(std::find(order.begin(), order.end(), instance));
    }
    void Clear()
    {
        members.clear();
        order.clear();
    }
};

DeactivatedQueue& DeactivatedSet()
{
    static DeactivatedQueue queue;
    return queue;
}

InstanceArray s_layerChanges = {0, 0, nullptr};
std::vector<int32_t> s_particleMoves;
ElementRemovalSet s_elementRemovals;

inline size_t HashPointer(const void* p)
{
    // Elements are at least 8-aligned; mix the higher bits down.
    uint64_t h = reinterpret_cast<uintptr_t>(p);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

constexpr uint32_t kChangeObjectFlag = INSTANCE_FLAG_OBJECT_CHANGE;

}  // namespace

// ---- Element-removal set ----

ElementRemovalSet::ElementRemovalSet() : m_buckets(16, nullptr) {}

size_t ElementRemovalSet::Find(const CLayerElement* element) const
{
    const size_t mask = m_buckets.size() - 1;
    size_t i = HashPointer(element) & mask;
    while (m_buckets[i] != nullptr && m_buckets[i] != element)
        i = (i + 1) & mask;
    return i;
}

void ElementRemovalSet::Rehash(size_t buckets)
{
    m_buckets.assign(buckets, nullptr);
    for (CLayerElement* member : m_members)
        m_buckets[Find(member)] = member;
}

void ElementRemovalSet::ReserveBuckets(size_t buckets)
{
    size_t size = 16;
    while (size < buckets)
        size *= 2;
    if (size > m_buckets.size())
        Rehash(size);
}

bool ElementRemovalSet::Insert(CLayerElement* element)
{
    if (element == nullptr)
        return false;
    size_t i = Find(element);
    if (m_buckets[i] == element)
        return false;
    if ((m_members.size() + 1) * 2 > m_buckets.size()) {
        Rehash(m_buckets.size() * 2);
        i = Find(element);
    }
    m_buckets[i] = element;
    m_members.push_back(element);
    return true;
}

bool ElementRemovalSet::Contains(const CLayerElement* element) const
{
    return element != nullptr && m_buckets[Find(element)] == element;
}

bool ElementRemovalSet::Erase(const CLayerElement* element)
{
    if (!Contains(element))
        return false;
    m_members.erase(std::find(m_members.begin(), m_members.end(), element));
    // Linear probing: rebuilding is simpler than closing the gap, and
    // erasing is rare (an element removed while its removal is pending).
    Rehash(m_buckets.size());
    return true;
}

void ElementRemovalSet::Clear()
{
    // Emptying a few buckets beats touching all of them; the whole set is
    // cleared, so emptying each member's bucket leaves no probe chain broken.
    m_lastClearResetAll = m_members.size() * 8 >= m_buckets.size();
    if (m_lastClearResetAll) {
        std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
    } else {
        for (CLayerElement* member : m_members)
            m_buckets[Find(member)] = nullptr;
    }
    m_members.clear();
}

// ---- Queues ----

void Run_QueueDeactivated(CInstance* instance)
{
    if (instance != nullptr)
        DeactivatedSet().Insert(instance);
}

bool Run_IsQueuedDeactivated(const CInstance* instance)
{
    return DeactivatedSet().members.count(const_cast<CInstance*>(instance)) != 0;
}

size_t Run_DeactivatedQueueSize() { return DeactivatedSet().order.size(); }

CInstance* Run_QueuedDeactivatedAt(size_t index)
{
    const std::vector<CInstance*>& order = DeactivatedSet().order;
    return index < order.size() ? order[index] : nullptr;
}

void Run_VisitQueuedDeactivated(void (*visit)(void* user, CInstance* instance), void* user)
{
    // By index: a visit may queue more, which are visited too.
    const std::vector<CInstance*>& order = DeactivatedSet().order;
    for (size_t i = 0; i < order.size(); ++i)
        visit(user, order[i]);
}

void Run_QueueLayerChange(CInstance* instance)
{
    if (instance != nullptr)
        InstanceArray_AddUnique(&s_layerChanges, instance);
}

InstanceArray* Run_LayerChangeList() { return &s_layerChanges; }

void Run_QueueParticleSystemMove(int32_t systemId) { s_particleMoves.push_back(systemId); }

size_t Run_ParticleMoveQueueSize() { return s_particleMoves.size(); }

void Run_QueueElementRemoval(CLayerElement* element)
{
    if (element != nullptr && s_elementRemovals.Insert(element))
        element->kindWord |= LAYER_ELEMENT_REMOVAL_PENDING;
}

ElementRemovalSet& Run_ElementRemovals() { return s_elementRemovals; }

int32_t InstanceList_Remove(InstanceArray* list, const CInstance* instance)
{
    if (list == nullptr)
        return 0;
    // Every copy goes and the count drops by all of them: a count shortened
    // by one would leave the freed instance in the tail.
    const int32_t before = list->count;
    InstanceArray_Remove(list, instance);
    return before - list->count;
}

void Run_RemovePendingInstance(CInstance* instance)
{
    if (instance == nullptr)
        return;
    DeactivatedSet().Erase(instance);
    if (g_pCurrentRoom != nullptr)
        g_pCurrentRoom->RemoveDeactivatedInstance(instance);
    InstanceList_Remove(&s_layerChanges, instance);
    InstanceList_Remove(&g_ChangedInstances, instance);
}

// ---- Flush ----

void Run_ReleaseDeactivated()
{
    DeactivatedQueue& queue = DeactivatedSet();
    if (queue.order.empty())
        return;
    if (g_pCurrentRoom != nullptr)
        g_pCurrentRoom->ReleaseDeactivatedInstances();
    queue.Clear();
}

void Run_ClearDeactivatedQueue() { DeactivatedSet().Clear(); }

void Run_FlushDeferred()
{
    ProfilerScope profile(6, 7);
    Run_ReleaseDeactivated();

    // A commit may queue further changes; they are applied in this flush too.
    for (int32_t i = 0; i < g_ChangedInstances.count; ++i) {
        CInstance* instance = g_ChangedInstances.items[i];
        instance->CommitObjectChange();
        instance->m_Instflags &= ~kChangeObjectFlag;
    }
    g_ChangedInstances.count = 0;

    for (int32_t i = 0; i < s_layerChanges.count; ++i)
        if (g_pCurrentRoom != nullptr)
            g_pCurrentRoom->UpdateInstanceLayer(s_layerChanges.items[i]);
    s_layerChanges.count = 0;

    for (size_t i = 0; i < s_particleMoves.size(); ++i)
        ParticleSystem_MoveToDepthLayer(s_particleMoves[i]);
    s_particleMoves.clear();

    if (s_elementRemovals.Count() != 0) {
        if (g_pCurrentRoom != nullptr)
            for (CLayerElement* element : s_elementRemovals.Members()) {
                element->kindWord &= ~LAYER_ELEMENT_REMOVAL_PENDING;
                g_pCurrentRoom->RemoveElementAndEmptyLayer(element, true, false, false);
            }
        s_elementRemovals.Clear();
    }

    Audio_SubTick();
}

void Run_ClearChangeLists()
{
    g_ChangedInstances.count = 0;
    s_layerChanges.count = 0;
}

void Run_ResetDeferred()
{
    DeactivatedSet().Clear();
    s_layerChanges.count = 0;
    s_particleMoves.clear();
    s_elementRemovals.Clear();
}
