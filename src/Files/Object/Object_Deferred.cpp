#include "Files/Object/Object_Deferred.h"

#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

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
        // Empty most of the time: no hash of the instance then.
        if (!members.empty() && members.erase(instance) != 0)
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

constinit InstanceArray s_layerChanges = {0, 0, nullptr};

}  // namespace

// ---- Queues ----

void Object_QueueDeactivated(CInstance* instance)
{
    if (instance != nullptr)
        DeactivatedSet().Insert(instance);
}

bool Object_IsQueuedDeactivated(const CInstance* instance)
{
    return DeactivatedSet().members.count(const_cast<CInstance*>(instance)) != 0;
}

size_t Object_DeactivatedQueueSize() { return DeactivatedSet().order.size(); }

CInstance* Object_QueuedDeactivatedAt(size_t index)
{
    const std::vector<CInstance*>& order = DeactivatedSet().order;
    return index < order.size() ? order[index] : nullptr;
}

void Object_VisitQueuedDeactivated(void (*visit)(void* user, CInstance* instance), void* user)
{
    // By index: a visit may queue more, which are visited too.
    const std::vector<CInstance*>& order = DeactivatedSet().order;
    for (size_t i = 0; i < order.size(); ++i)
        visit(user, order[i]);
}

void Object_ClearDeactivatedQueue() { DeactivatedSet().Clear(); }

void Object_QueueLayerChange(CInstance* instance)
{
    if (instance != nullptr)
        InstanceArray_AddUnique(&s_layerChanges, instance);
}

InstanceArray* Object_LayerChangeList() { return &s_layerChanges; }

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

void Object_RemovePendingInstance(CInstance* instance)
{
    if (instance == nullptr)
        return;
    DeactivatedSet().Erase(instance);
    if (g_pCurrentInstances != nullptr)
        g_pCurrentInstances->RemoveDeactivatedInstance(instance);
    // Both lists are empty most of the time.
    if (s_layerChanges.count > 0)
        InstanceArray_Remove(&s_layerChanges, instance);
    if (g_ChangedInstances.count > 0)
        InstanceArray_Remove(&g_ChangedInstances, instance);
}

void Object_ClearChangeLists()
{
    g_ChangedInstances.count = 0;
    s_layerChanges.count = 0;
}

void Object_ResetDeferred()
{
    DeactivatedSet().Clear();
    s_layerChanges.count = 0;
}
