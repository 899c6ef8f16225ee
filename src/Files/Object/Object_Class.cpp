#include "Files/Object/Object_Class.h"

#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Platform/MemoryManager.h"

#include <cstddef>
#include <type_traits>

static_assert(std::is_standard_layout_v<CObject>, "the list head finds its object by offset");

// An open-addressing map from event key to event, linear probing with
// tombstones; objects carry a few dozen events at most, so it stays small.
struct ObjectEventMap {
    struct Entry {
        int64_t key;
        CEvent* event;
        uint8_t state;  // 0 empty, 1 live, 2 removed
    };
    Entry* entries;
    int32_t capacity;  // a power of two
    int32_t count;
    int32_t used;  // live and removed
};

namespace {

uint32_t KeyHash(int64_t key)
{
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

int32_t FindSlot(const ObjectEventMap* map, int64_t key)
{
    if (!map || !map->capacity)
        return -1;
    uint32_t mask = uint32_t(map->capacity - 1);
    for (uint32_t i = KeyHash(key) & mask, n = 0; n < uint32_t(map->capacity); i = (i + 1) & mask, ++n) {
        const ObjectEventMap::Entry& e = map->entries[i];
        if (e.state == 0)
            return -1;
        if (e.state == 1 && e.key == key)
            return int32_t(i);
    }
    return -1;
}

bool Rehash(ObjectEventMap* map, int32_t capacity)
{
    auto* entries = static_cast<ObjectEventMap::Entry*>(MEM_ALLOC(uint64_t(capacity) * sizeof(ObjectEventMap::Entry)));
    if (!entries)
        return false;
    uint32_t mask = uint32_t(capacity - 1);
    for (int32_t i = 0; i < map->capacity; ++i) {
        const ObjectEventMap::Entry& e = map->entries[i];
        if (e.state != 1)
            continue;
        uint32_t j = KeyHash(e.key) & mask;
        while (entries[j].state)
            j = (j + 1) & mask;
        entries[j] = e;
    }
    if (map->entries)
        MEM_FREE(map->entries);
    map->entries = entries;
    map->capacity = capacity;
    map->used = map->count;
    return true;
}

}  // namespace

void* CObject::operator new(std::size_t size) noexcept { return MEM_ALLOC(size); }
void CObject::operator delete(void* block) { MEM_FREE(block); }

CObject::CObject(int32_t index) : m_index(index)
{
    m_instances.next = &m_instances;
    m_instances.previous = &m_instances;
    m_instances.list = &m_instances;
}

namespace {

void ForgetObject(CInstance* instance, const CObject* object)
{
    if (instance->pObject == object)
        instance->pObject = nullptr;
    if (instance->pOldObject == object)
        instance->pOldObject = nullptr;
}

}  // namespace

CObject::~CObject()
{
    // Instances that outlive their object must not keep pointing at it.
    while (m_instances.next != &m_instances) {
        CInstanceLink* link = m_instances.next;
        link->Unlink();
        ForgetObject(CInstance::FromLink(link, INSTANCE_LINK_OBJECT), this);
    }
    for (CInstance* instance = InstanceList_First(); instance; instance = InstanceList_Next(instance))
        ForgetObject(instance, this);
    if (m_physics.vertices)
        MEM_FREE(m_physics.vertices);
    if (m_eventMap) {
        if (m_eventMap->entries)
            MEM_FREE(m_eventMap->entries);
        MEM_FREE(m_eventMap);
    }
}

CEvent* CObject::GetEvent(int32_t type, int32_t subtype) const
{
    int32_t slot = FindSlot(m_eventMap, Object_EventKey(type, subtype));
    return slot < 0 ? nullptr : m_eventMap->entries[slot].event;
}

bool CObject::AddEvent(int32_t type, int32_t subtype, CEvent* event)
{
    int64_t key = Object_EventKey(type, subtype);
    if (!m_eventMap) {
        m_eventMap = static_cast<ObjectEventMap*>(MEM_ALLOC(sizeof(ObjectEventMap)));
        if (!m_eventMap)
            return false;
    }
    int32_t slot = FindSlot(m_eventMap, key);
    if (slot >= 0) {
        m_eventMap->entries[slot].event = event;
        return true;
    }
    // Keep at most half the slots in use so probes end on an empty one.
    if ((m_eventMap->used + 1) * 2 > m_eventMap->capacity) {
        int32_t capacity = m_eventMap->capacity ? m_eventMap->capacity : 8;
        while ((m_eventMap->count + 1) * 2 > capacity)
            capacity *= 2;
        if (!Rehash(m_eventMap, capacity))
            return false;
    }
    uint32_t mask = uint32_t(m_eventMap->capacity - 1);
    uint32_t i = KeyHash(key) & mask;
    while (m_eventMap->entries[i].state == 1)
        i = (i + 1) & mask;
    if (m_eventMap->entries[i].state == 0)
        ++m_eventMap->used;
    m_eventMap->entries[i] = {key, event, 1};
    ++m_eventMap->count;
    return true;
}

bool CObject::RemoveEvent(int32_t type, int32_t subtype)
{
    int32_t slot = FindSlot(m_eventMap, Object_EventKey(type, subtype));
    if (slot < 0)
        return false;
    m_eventMap->entries[slot].state = 2;
    m_eventMap->entries[slot].event = nullptr;
    --m_eventMap->count;
    return true;
}

int32_t CObject::EventCount() const { return m_eventMap ? m_eventMap->count : 0; }

void CObject::ForEachEvent(bool (*visit)(void* user, int64_t key, CEvent* event), void* user) const
{
    if (!m_eventMap)
        return;
    for (int32_t i = 0; i < m_eventMap->capacity; ++i) {
        const ObjectEventMap::Entry& e = m_eventMap->entries[i];
        if (e.state == 1 && !visit(user, e.key, e.event))
            return;
    }
}

void CObject::AddInstance(CInstance* instance)
{
    if (!instance)
        return;
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_OBJECT];
    if (link.list == &m_instances)
        return;
    if (link.IsLinked()) {
        // On another object's list: leave it properly, counts and all. The
        // link's list is that object's head.
        auto* head = static_cast<CInstanceLink*>(link.list);
        CObject* other = reinterpret_cast<CObject*>(reinterpret_cast<char*>(head) - offsetof(CObject, m_instances));
        other->RemoveInstance(instance);
    }
    m_instances.Append(&link);
    ++m_instanceCount;
    int32_t guard = Object_GetCount() + 1;
    for (CObject* o = this; o && guard-- > 0; o = o->m_pParent)
        ++o->m_instanceCountRecursive;
}

void CObject::RemoveInstance(CInstance* instance)
{
    if (!instance)
        return;
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_OBJECT];
    if (link.list != &m_instances)
        return;
    link.Unlink();
    --m_instanceCount;
    int32_t guard = Object_GetCount() + 1;
    for (CObject* o = this; o && guard-- > 0; o = o->m_pParent)
        --o->m_instanceCountRecursive;
}

bool CObject::IsOrDescendsFrom(int32_t objectIndex) const
{
    int32_t guard = Object_GetCount() + 1;
    for (const CObject* o = this; o && guard-- > 0; o = o->m_pParent)
        if (o->m_index == objectIndex)
            return true;
    return false;
}
