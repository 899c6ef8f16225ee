// The instance block: the room's managed instances written as records with
// their id list, loaded back onto the instances they came from (or made
// anew), read detached; and the check that a kept state refers only to
// instances it keeps.
#include "multiplayer/Rollback_SerialiseInternal.h"

using namespace rollback_io;

// ---- The instance block ----

namespace {

void ManagedInstances(std::vector<CInstance*>& out, uint32_t skip)
{
    out.clear();
    if (!g_pCurrentRoom)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance; instance = instance->m_pNext)
        if ((instance->m_Instflags & INSTANCE_FLAG_MANAGED) && !(instance->m_Instflags & skip))
            out.push_back(instance);
}

// The instances ahead of record i are on their way meanwhile, one step
// nearer each record: the header, then the fields and the map, then the
// ordered entries, then the variables' slots.
void PrefetchTargets(const std::vector<CInstance*>& targets, size_t i)
{
    const size_t n = targets.size();
    if (i + 4 < n && targets[i + 4])
        __builtin_prefetch(targets[i + 4]);
    if (i + 3 < n && targets[i + 3]) {
        const CInstance* in = targets[i + 3];
        const auto* fields = reinterpret_cast<const char*>(&in->m_Instflags);
        for (size_t line = 0; line < 256; line += 64)
            __builtin_prefetch(fields + line, 1);
        __builtin_prefetch(in->varMap);
    }
    if (i + 2 < n && targets[i + 2])
        if (const VariableMap* map = targets[i + 2]->varMap; map && map->order) {
            const auto* entries = reinterpret_cast<const char*>(map->order);
            const size_t bytes = sizeof(VariableMapOrder) + size_t(map->order->count) * sizeof(VariableMapBucket);
            for (size_t line = 0; line < bytes; line += 64)
                __builtin_prefetch(entries + line);
        }
    if (i + 1 < n && targets[i + 1])
        if (const VariableMap* map = targets[i + 1]->varMap; map && map->order) {
            const VariableMapBucket* entries = map->order->Entries();
            for (int32_t at = 0; at < map->order->count; ++at)
                __builtin_prefetch(entries[at].slot, 1);
        }
}

}  // namespace

bool RollbackState_WriteInstances(IBuffer* buffer, uint8_t** idList, int32_t* idListSize, int32_t* count)
{
    std::vector<CInstance*> kept;
    ManagedInstances(kept, INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY);
    const int32_t n = int32_t(kept.size());
    const int32_t listSize = 4 + 4 * n;
    auto* list = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(listSize), __FILE__, __LINE__, false));
    if (!list)
        return false;
    std::memcpy(list, &n, 4);
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(list + 4 + 4 * i, &kept[size_t(i)]->i_id, 4);
    if (idList)
        *idList = list;
    else
        MemoryManager_Free(list);
    if (idListSize)
        *idListSize = listSize;
    if (count)
        *count = n;

    RollbackWriter writer(kept);
    if (!PutT<int32_t>(buffer, n))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        // The instances ahead are on their way meanwhile: the map two
        // ahead, the next one's ordered entries.
        if (i + 2 < n)
            __builtin_prefetch(kept[size_t(i) + 2]->varMap);
        if (i + 1 < n)
            if (const VariableMap* map = kept[size_t(i) + 1]->varMap; map && map->order) {
                const VariableMapBucket* entries = map->order->Entries();
                for (int32_t line = 0; line < map->order->count; line += 4)
                    __builtin_prefetch(entries + line);
            }
        if (!writer.WriteInstance(buffer, kept[size_t(i)]))
            return false;
    }
    return true;
}

namespace {

// The lists a load works with, kept from one load to the next with their
// room; a load while another has them uses lists of its own.
struct LoadLists {
    std::vector<int32_t> ids;
    std::vector<uint8_t> verdicts;
    std::vector<CInstance*> managed;
    std::vector<CInstance*> targets;
    bool busy = false;
};
thread_local LoadLists t_loadLists;

struct LoadListsTurn {
    LoadLists own;
    LoadLists& lists;
    bool shared;
    LoadListsTurn() : lists(t_loadLists.busy ? own : t_loadLists), shared(!t_loadLists.busy)
    {
        lists.busy = true;
    }
    ~LoadListsTurn()
    {
        if (shared)
            t_loadLists.busy = false;
    }
    LoadListsTurn(const LoadListsTurn&) = delete;
    LoadListsTurn& operator=(const LoadListsTurn&) = delete;
};

}  // namespace

bool RollbackState_LoadInstances(IBuffer* buffer, const uint8_t* idList)
{
    LoadListsTurn turn;
    std::vector<int32_t>& ids = turn.lists.ids;
    ids.clear();
    if (idList) {
        int32_t n;
        std::memcpy(&n, idList, 4);
        ids.resize(size_t(std::max(n, 0)));
        if (n > 0)
            std::memcpy(ids.data(), idList + 4, 4 * size_t(n));
    }
    // A damaged block is refused before anything in the room changes; the
    // check's word on each record goes to the reader.
    std::vector<uint8_t>& verdicts = turn.lists.verdicts;
    if (!RollbackState_CheckInstances(buffer, idList ? int32_t(ids.size()) : -1, &verdicts))
        return false;

    std::vector<CInstance*>& managed = turn.lists.managed;
    ManagedInstances(managed, INSTANCE_FLAG_DEACTIVATED);
    // Mostly the room lists the managed instances in the list's order, by
    // ascending id: each record's instance is then the room's next one.
    bool inOrder = managed.size() == ids.size();
    for (size_t i = 0; i < managed.size() && inOrder; ++i)
        inOrder = managed[i]->i_id == ids[i] && (i == 0 || ids[i] > ids[i - 1]);
    // Listed instances by id, ascending.
    std::vector<std::pair<int32_t, CInstance*>> remembered;
    if (!inOrder) {
        // Lists and room lists mostly come in id order already.
        std::vector<int32_t> wanted(ids);
        if (!std::is_sorted(wanted.begin(), wanted.end()))
            std::sort(wanted.begin(), wanted.end());
        remembered.reserve(managed.size());
        const int64_t frame = Timing_GetCurrentFrame();
        for (CInstance* instance : managed) {
            if (std::binary_search(wanted.begin(), wanted.end(), instance->i_id)) {
                remembered.emplace_back(instance->i_id, instance);
                continue;
            }
            if ((instance->m_Instflags & INSTANCE_FLAG_TIMED_DESTROY) && instance->i_timedDestroyFrame <= frame)
                continue;
            if (!instance->IsDestroyed())
                Command_Destroy(instance);
        }
        const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(remembered.begin(), remembered.end(), byId))
            std::stable_sort(remembered.begin(), remembered.end(), byId);
    }

    RollbackReader reader(ids.data(), int32_t(ids.size()));
    reader.SetVerdicts(verdicts.data(), int32_t(verdicts.size()));
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, kMinRecordBytes))
        return false;
    CRoom* room = g_pCurrentRoom;
    bool ok = true;
    if (idList || count == 0) {
        // The live instance of each record, or null where one is made.
        const size_t records = std::min(ids.size(), size_t(count));
        std::vector<CInstance*>& targets = turn.lists.targets;
        targets.assign(records, nullptr);
        for (size_t i = 0; i < records; ++i) {
            if (inOrder) {
                targets[i] = managed[i];
                continue;
            }
            auto at = std::lower_bound(remembered.begin(), remembered.end(), ids[i],
                                       [](const auto& entry, int32_t id) { return entry.first < id; });
            if (at != remembered.end() && at->first == ids[i])
                targets[i] = at->second;
        }
        for (size_t i = 0; i < records && ok; ++i) {
            PrefetchTargets(targets, i);
            if (CInstance* instance = targets[i]) {
                ok = reader.ReadInstance(buffer, instance, false);
                // Mostly the instance is on its layer already: the layer is
                // looked up only when it is not.
                if (room && room->GetLayerIdOfInstance(instance->i_id) != instance->i_layer)
                    if (CLayer* layer = room->GetLayerById(instance->i_layer))
                        room->AddInstanceToLayer(layer, instance, 0);
                continue;
            }
            CInstance* made = room ? room->CreateInstance(g_InternalObjectIndex, 0.0f, 0.0f) : nullptr;
            if (!made)
                return false;
            ok = reader.ReadInstance(buffer, made, true);
        }
    } else {
        for (int32_t i = 0; i < count && ok; ++i) {
            CInstance* made = room ? room->CreateInstance(g_InternalObjectIndex, 0.0f, 0.0f) : nullptr;
            if (!made)
                return false;
            ok = reader.ReadInstance(buffer, made, true);
        }
    }
    reader.ResolvePendingInstances();
    return ok;
}

bool RollbackState_ReadDetachedInstances(IBuffer* buffer, std::vector<CInstance*>* out)
{
    int32_t count;
    if (!GetT(buffer, &count) || !CountFits(buffer, count, kMinRecordBytes))
        return false;
    RollbackReader reader(nullptr, 0);
    reader.SetDetached(true);
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
        if (out)
            out->push_back(instance);
        if (!reader.ReadInstance(buffer, instance, true))
            return false;
        if (!out)
            delete instance;
    }
    return true;
}

// ---- Reference check ----

RollbackRefCheck::RollbackRefCheck(const std::vector<CInstance*>& kept)
{
    for (CInstance* instance : kept)
        m_ids.insert(instance->i_id);
}

void RollbackRefCheck::CheckInstance(CInstance* instance)
{
    std::vector<std::pair<int32_t, RValue*>> slots;
    SortedSlots(instance, slots);
    for (const auto& [id, slot] : slots)
        CheckValue(*slot, Variable_GetName(id), instance);
}

void RollbackRefCheck::CheckVariables(ZRObjectBase* object, const char* variable, CInstance* self)
{
    std::vector<std::pair<int32_t, RValue*>> slots;
    SortedSlots(object, slots);
    for (const auto& entry : slots)
        CheckValue(*entry.second, variable, self);
}

void RollbackRefCheck::CheckValue(const RValue& value, const char* variable, CInstance* self)
{
    switch (value.Kind()) {
    case VALUE_ARRAY: {
        ValueArray* record = value.arr;
        if (!record || !record->holder || static_cast<void*>(record->holder) == static_cast<void*>(self) ||
            !m_visited.insert(record->holder).second)
            return;
        for (int32_t i = 0; i < record->length; ++i)
            CheckValue(record->items[i], variable, self);
        return;
    }
    case VALUE_OBJECT: {
        ZRObjectBase* object = value.obj;
        if (!object || object->objectKind == OBJECT_KIND_INSTANCE || !m_visited.insert(object).second)
            return;
        CheckVariables(object, variable, self);
        return;
    }
    case VALUE_REF:
        if (!m_ids.count(int32_t(uint32_t(value.v64))))
            g_OutputConsole.Output("Warning! Object referenced in variable '%s' does not exist in the current room. "
                                   "Likely caused by creating the object in a different room. This reference will "
                                   "be replaced with 'undefined' in Rollback state.\n",
                                   variable ? variable : "");
        return;
    default: return;
    }
}
