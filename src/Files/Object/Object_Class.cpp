#include "Files/Object/Object_Class.h"

#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout_v<CObject>, "the list head finds its object by offset");
static_assert(sizeof(ObjectInstanceNode) == 24, "all-instances node");

bool g_ObjectSomeManaged = false;

void* CObject::operator new(std::size_t size) noexcept { return MEM_ALLOC(size); }
void CObject::operator delete(void* block) { MEM_FREE(block); }

CObject::CObject(int32_t index) : m_eventMap(new EventMap()), m_index(index)
{
    m_instances.next = &m_instances;
    m_instances.previous = &m_instances;
    m_instances.list = nullptr;
}

namespace {

void ForgetObject(CInstance* instance, const CObject* object)
{
    if (instance->pObject == object)
        instance->pObject = nullptr;
    if (instance->pOldObject == object)
        instance->pOldObject = nullptr;
}

// Walks that follow parent pointers stop when they come back to where they
// started or after this many steps, so a chain that loops (linking cuts
// loops, but a caller may set pointers itself) still ends.
int32_t WalkLimit() { return Object_GetCount() + 1; }

// All-instances nodes come from blocks of their own, handed out in order:
// a walk then reads its nodes from consecutive memory and the instance loads
// do not wait on one scattered node each. Freed nodes are reused first.
struct NodePool {
    static constexpr int32_t kPerBlock = 1024;
    struct Block {
        Block* next;
        ObjectInstanceNode nodes[kPerBlock];
    };
    Block* blocks = nullptr;
    int32_t used = kPerBlock;  // in the newest block
    ObjectInstanceNode* free = nullptr;  // linked through newer
    int64_t live = 0;

    ObjectInstanceNode* Alloc()
    {
        ObjectInstanceNode* node = free;
        if (node) {
            free = node->newer;
        } else {
            if (used == kPerBlock) {
                auto* block = static_cast<Block*>(MEM_ALLOC(sizeof(Block)));
                if (!block)
                    return nullptr;
                block->next = blocks;
                blocks = block;
                used = 0;
            }
            node = &blocks->nodes[used++];
        }
        ++live;
        return node;
    }
    void Free(ObjectInstanceNode* node)
    {
        node->newer = free;
        free = node;
        --live;
    }
    void ReleaseIfUnused()
    {
        if (live != 0)
            return;
        while (Block* block = blocks) {
            blocks = block->next;
            MEM_FREE(block);
        }
        used = kPerBlock;
        free = nullptr;
    }
};
NodePool s_nodes;

template <typename T>
T* UpFrom(T* start, T* o)
{
    return o->m_pParent == start ? nullptr : o->m_pParent;
}

}  // namespace

void CObject::Clear()
{
    if (m_pName) {
        MEM_FREE(m_pName);
        m_pName = nullptr;
    }
    // Instances that outlive their object must not keep pointing at it, nor
    // stay in its ancestors' all-instances lists.
    while (m_instances.next != &m_instances) {
        CInstanceLink* link = m_instances.next;
        link->Unlink();
        CInstance* instance = CInstance::FromLink(link, INSTANCE_LINK_OBJECT);
        instance->i_ownSlot = -1;
        if (m_pParent)
            m_pParent->RemoveAll(instance);
        ForgetObject(instance, this);
    }
    m_instanceCount = 0;
    if (m_ownSlots)
        MEM_FREE(m_ownSlots);
    m_ownSlots = nullptr;
    m_ownCount = m_ownCapacity = m_ownHoles = m_ownBase = 0;
    ++m_ownMoves;
    for (ObjectInstanceNode* node = m_allOldest; node;) {
        ObjectInstanceNode* newer = node->newer;
        s_nodes.Free(node);
        node = newer;
    }
    m_allOldest = m_allNewest = nullptr;
    m_allCount = 0;
    if (m_allSlots)
        MEM_FREE(m_allSlots);
    m_allSlots = nullptr;
    m_allSlotCount = m_allSlotCapacity = m_allSlotHoles = m_allSlotFirst = 0;
    m_allSlotsBroken = false;
    for (CInstance* instance = InstanceList_First(); instance; instance = InstanceList_Next(instance))
        ForgetObject(instance, this);
    if (m_ownsEvents) {
        CEvent** owned = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
        CollectOwnedEvents(&owned, &count, &capacity);
        DropEvents();
        Object_DeleteEvents(owned, count);
    }
    DropEvents();
    if (m_physics.vertices)
        MEM_FREE(m_physics.vertices);
    m_physics = ObjectPhysics();
    m_flags = OBJECT_INITIAL_FLAGS;
    m_spriteindex = -1;
    m_depth = 0;
    m_parentindex = -1;
    m_maskindex = -1;
}

CObject::~CObject()
{
    Clear();
    delete m_eventMap;
}

void CObject::SetName(const char* name)
{
    if (m_pName) {
        MEM_FREE(m_pName);
        m_pName = nullptr;
    }
    if (!name || !*name)
        return;
    const size_t length = std::strlen(name);
    m_pName = static_cast<char*>(MEM_ALLOC(length + 1));
    if (m_pName)
        std::memcpy(m_pName, name, length + 1);
}

void CObject::TakeName(char* name)
{
    if (m_pName)
        MEM_FREE(m_pName);
    m_pName = name;
}

bool CObject::AddEvent(int32_t type, int32_t subtype, CEvent* event)
{
    return m_eventMap->Insert(EventKey_Make(type, subtype), event) != nullptr;
}

void CObject::CollectOwnedEvents(CEvent*** out, int32_t* count, int32_t* capacity) const
{
    if (!m_ownsEvents)
        return;
    for (const auto& entry : *const_cast<EventMap*>(m_eventMap)) {
        if (!entry.value || entry.value->owner != m_index)
            continue;
        if (*count == *capacity) {
            const int32_t grown = *capacity ? *capacity * 2 : 64;
            auto* items = static_cast<CEvent**>(MEM_REALLOC(*out, uint64_t(grown) * sizeof(CEvent*)));
            if (!items)
                return;  // left to the map's own release
            *out = items;
            *capacity = grown;
        }
        (*out)[(*count)++] = entry.value;
    }
}

void Object_ReleaseInstanceNodes() { s_nodes.ReleaseIfUnused(); }

void Object_DeleteEvents(CEvent** events, int32_t count)
{
    // Widened collision events sit under several keys of one map.
    std::sort(events, events + count);
    CEvent** end = std::unique(events, events + count);
    for (CEvent** e = events; e != end; ++e)
        delete *e;
    if (events)
        MEM_FREE(events);
}

// ---- Inheritance ----

void CObject::InheritEvents()
{
    // The index chain through the table, nearest ancestor first.
    int32_t steps = WalkLimit();
    for (CObject* ancestor = Object_Lookup(m_parentindex); ancestor && ancestor != this && steps-- > 0;
         ancestor = Object_Lookup(ancestor->m_parentindex)) {
        for (const auto& entry : *ancestor->m_eventMap)
            if (m_eventMap->Find(entry.key) < 0)
                m_eventMap->Insert(entry.key, entry.value);
    }
}

namespace {

struct CollisionSpread {
    CEvent* event;
    CObject* other;
};

// The run-wide scratch of collected pairs: room for 256, doubling.
struct SpreadScratch {
    CollisionSpread* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool Push(CollisionSpread pair)
    {
        if (count == capacity) {
            const int32_t grown = capacity ? capacity * 2 : 256;
            auto* grownItems = static_cast<CollisionSpread*>(MEM_REALLOC(items, uint64_t(grown) * sizeof(CollisionSpread)));
            if (!grownItems)
                return false;
            items = grownItems;
            capacity = grown;
        }
        items[count++] = pair;
        return true;
    }
};
SpreadScratch s_spread;

// A growable stack of objects for the walks that must not recurse.
struct ObjectStack {
    CObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    ~ObjectStack()
    {
        if (items)
            MEM_FREE(items);
    }
    bool Push(CObject* object)
    {
        if (count == capacity) {
            const int32_t grown = capacity ? capacity * 2 : 32;
            auto* grownItems = static_cast<CObject**>(MEM_REALLOC(items, uint64_t(grown) * sizeof(CObject*)));
            if (!grownItems)
                return false;
            items = grownItems;
            capacity = grown;
        }
        items[count++] = object;
        return true;
    }
    CObject* Pop() { return count ? items[--count] : nullptr; }
};

}  // namespace

void CObject::MarkInTrees()
{
    m_flags |= OBJECT_KEEP_IN_TREE_2;
    ObjectStack stack;
    stack.Push(this);
    while (CObject* o = stack.Pop()) {
        for (const auto& child : o->m_children) {
            CObject* c = child.value;
            if (c->m_flags & (OBJECT_KEEP_IN_TREE | OBJECT_KEEP_IN_TREE_2))
                continue;
            c->m_flags |= OBJECT_KEEP_IN_TREE_2;
            if (c->m_children.Count() > 0 && !stack.Push(c))
                return;
        }
    }
}

void CObject::SpreadCollisionEvent(CEvent* event, CObject* other, int32_t type)
{
    // Depth first through the other object's children; a child already
    // keyed here keeps its whole subtree. Linking cut loops, so the children
    // maps form a forest and each child is met once. An explicit stack, so
    // a deep chain from the data file cannot exhaust the call stack.
    ObjectStack stack;
    stack.Push(other);
    while (CObject* o = stack.Pop()) {
        for (const auto& child : o->m_children) {
            CObject* c = child.value;
            const EventKey key = EventKey_Make(type, c->m_index);
            if (m_eventMap->Find(key) >= 0)
                continue;
            m_eventMap->Insert(key, event);
            if (c->m_children.Count() > 0 && !stack.Push(c))
                return;  // out of memory: reported by the memory manager
        }
    }
}

void CObject::ReplicateCollisionEvents()
{
    // Ancestors first: the parent's collision keys, widened, pass on to its
    // children. The chain is walked up to the first object already done and
    // then replicated from the top down (no recursion on deep chains).
    ObjectStack chain;
    int32_t steps = WalkLimit();
    for (CObject* o = this; o && !(o->m_flags & OBJECT_EVENTS_INHERITED) && steps-- > 0; o = o->m_pParent) {
        o->m_flags |= OBJECT_EVENTS_INHERITED;  // set at once: a loop stops here
        if (!chain.Push(o))
            return;
    }
    while (CObject* o = chain.Pop())
        o->ReplicateOwn();
}

void CObject::ReplicateOwn()
{
    const int32_t first = s_spread.count;
    for (const auto& entry : *m_eventMap) {
        if (EventKey_Type(entry.key) != EVENT_COLLISION)
            continue;
        CObject* other = Object_Lookup(EventKey_Subtype(entry.key));
        if (other && other->m_children.Count() > 0)
            s_spread.Push({entry.value, other});
    }
    const int32_t last = s_spread.count;
    for (int32_t i = first; i < last; ++i)
        SpreadCollisionEvent(s_spread.items[i].event, s_spread.items[i].other, EVENT_COLLISION);
    s_spread.count = first;

    if (m_pParent) {
        for (const auto& entry : *m_pParent->m_eventMap) {
            if (EventKey_Type(entry.key) != EVENT_COLLISION || !Object_Lookup(EventKey_Subtype(entry.key)))
                continue;
            if (m_eventMap->Find(entry.key) < 0)
                m_eventMap->Insert(entry.key, entry.value);
        }
    }
}

// ---- Instances ----

void CObject::AppendAll(CInstance* instance)
{
    int32_t steps = WalkLimit();
    for (CObject* o = this; o && steps-- > 0; o = UpFrom(this, o)) {
        ObjectInstanceNode* node = s_nodes.Alloc();
        if (!node)
            return;  // reported by the memory manager
        node->instance = instance;
        node->newer = nullptr;
        node->older = o->m_allNewest;
        if (o->m_allNewest)
            o->m_allNewest->newer = node;
        else
            o->m_allOldest = node;
        o->m_allNewest = node;
        o->AppendSlot(instance->i_positionSlot);
        ++o->m_allCount;
    }
}

void CObject::AppendSlot(int32_t slot)
{
    if (m_allSlotsBroken)
        return;
    if (slot < 0) {
        BreakSlots();
        return;
    }
    if (m_allSlotCount == m_allSlotCapacity) {
        if (m_allSlotHoles > 0) {
            CompactSlots();
        } else {
            const int32_t capacity = m_allSlotCapacity < 16 ? 16 : m_allSlotCapacity * 2;
            void* grown = MEM_REALLOC(m_allSlots, sizeof(int32_t) * static_cast<uint64_t>(capacity));
            if (!grown) {
                BreakSlots();
                return;
            }
            m_allSlots = static_cast<int32_t*>(grown);
            m_allSlotCapacity = capacity;
        }
    }
    m_allSlots[m_allSlotCount++] = slot;
}

void CObject::RemoveSlot(int32_t slot)
{
    if (m_allSlotsBroken) {
        if (m_allCount == 0)
            m_allSlotsBroken = false;  // an empty list starts the array again
        return;
    }
    // Oldest first and newest first are the common orders of removal: the
    // search runs in from both ends, past the leading holes. Fields are
    // read once and stored once (writes through the array could alias them).
    int32_t* const slots = m_allSlots;
    int32_t count = m_allSlotCount;
    int32_t first = m_allSlotFirst;
    int32_t at = -1;
    for (int32_t low = first, high = count - 1; low <= high; ++low, --high) {
        if (slots[low] == slot) {
            at = low;
            break;
        }
        if (slots[high] == slot) {
            at = high;
            break;
        }
    }
    assert(at >= 0 && "all-instances slots out of step");
    if (at < 0)
        return;
    slots[at] = INSTANCE_POSITION_HOLE;
    int32_t holes = m_allSlotHoles + 1;
    while (count > 0 && slots[count - 1] == INSTANCE_POSITION_HOLE) {
        --count;
        --holes;
    }
    while (first < count && slots[first] == INSTANCE_POSITION_HOLE)
        ++first;
    m_allSlotCount = count;
    m_allSlotHoles = holes;
    m_allSlotFirst = first < count ? first : count;
    if (holes > 8 && holes * 2 > count)
        CompactSlots();
}

void CObject::CompactSlots()
{
    int32_t* const slots = m_allSlots;
    const int32_t count = m_allSlotCount;
    const int32_t first = m_allSlotFirst;  // the holes before it are all
    int32_t kept = 0;
    if (m_allSlotHoles == first) {
        kept = count - first;
        std::memmove(slots, slots + first, sizeof(int32_t) * static_cast<size_t>(kept));
    } else {
        for (int32_t k = first; k < count; ++k)
            if (slots[k] != INSTANCE_POSITION_HOLE)
                slots[kept++] = slots[k];
    }
    m_allSlotCount = kept;
    m_allSlotHoles = 0;
    m_allSlotFirst = 0;
}

void CObject::BreakSlots()
{
    if (m_allSlots)
        MEM_FREE(m_allSlots);
    m_allSlots = nullptr;
    m_allSlotCount = m_allSlotCapacity = m_allSlotHoles = m_allSlotFirst = 0;
    m_allSlotsBroken = true;
}

bool CObject::RemoveAll(const CInstance* instance)
{
    bool removed = false;
    int32_t steps = WalkLimit();
    for (CObject* o = this; o && steps-- > 0; o = UpFrom(this, o)) {
        ObjectInstanceNode* node = o->m_allOldest;
        while (node && node->instance != instance)
            node = node->newer;
        if (!node)
            continue;
        (node->older ? node->older->newer : o->m_allOldest) = node->newer;
        (node->newer ? node->newer->older : o->m_allNewest) = node->older;
        s_nodes.Free(node);
        --o->m_allCount;
        o->RemoveSlot(instance->i_positionSlot);
        removed = true;
    }
    return removed;
}

void CObject::AddInstance(CInstance* instance)
{
    if (!instance)
        return;
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_OBJECT];
    if (link.list == &m_instances)
        return;
    // On another object's list: leave it properly, counts and all.
    if (CObject* other = OwnListOf(instance))
        other->RemoveInstance(instance);
    // The slack past the count stays readable (see OwnSlotAhead).
    if (m_ownCount + OBJECT_OWN_SLOT_SLACK == m_ownCapacity || m_ownSlots == nullptr) {
        if (m_ownHoles > 0) {
            CompactOwnSlots();
        } else {
            const int32_t capacity = m_ownCapacity < 16 ? 16 + OBJECT_OWN_SLOT_SLACK : m_ownCapacity * 2;
            void* grown = MEM_REALLOC(m_ownSlots, sizeof(CInstance*) * static_cast<uint64_t>(capacity));
            // The array must mirror the ring: without room the instance
            // stays off the list.
            if (!grown)
                return;
            m_ownSlots = static_cast<CInstance**>(grown);
            m_ownCapacity = capacity;
        }
    }
    instance->i_ownSlot = m_ownCount + m_ownBase;
    m_ownSlots[m_ownCount++] = instance;
    m_instances.Append(&link);
    ++m_instanceCount;
    AppendAll(instance);
}

void CObject::CompactOwnSlots()
{
    int32_t lead = 0;
    while (lead < m_ownCount && m_ownSlots[lead] == nullptr)
        ++lead;
    // The run before the first inner hole slides down whole and keeps its
    // numbers under the raised base; only the instances after an inner
    // hole are renumbered. Far from zero the base starts again and every
    // record is renumbered.
    int32_t kept = 0;
    int32_t slot = lead;
    if (m_ownBase > INT32_MAX / 2 - m_ownCount) {
        m_ownBase = 0;
    } else {
        if (m_ownHoles == lead)
            slot = m_ownCount;  // no inner hole
        while (slot < m_ownCount && m_ownSlots[slot] != nullptr)
            ++slot;
        kept = slot - lead;
        if (lead > 0)
            std::memmove(m_ownSlots, m_ownSlots + lead, sizeof(CInstance*) * static_cast<size_t>(kept));
        m_ownBase += lead;
    }
    for (; slot < m_ownCount; ++slot)
        if (CInstance* instance = m_ownSlots[slot]) {
            instance->i_ownSlot = kept + m_ownBase;
            m_ownSlots[kept++] = instance;
        }
    m_ownCount = kept;
    m_ownHoles = 0;
    ++m_ownMoves;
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
    const int32_t slot = instance->i_ownSlot - m_ownBase;
    assert(slot >= 0 && slot < m_ownCount && m_ownSlots[slot] == instance && "own-list array out of step");
    m_ownSlots[slot] = nullptr;
    instance->i_ownSlot = -1;
    ++m_ownHoles;
    ++m_ownMoves;
    while (m_ownCount > 0 && m_ownSlots[m_ownCount - 1] == nullptr) {
        --m_ownCount;
        --m_ownHoles;
    }
    if (m_ownCount == 0)
        m_ownBase = 0;  // no record holds a number
    if (m_ownHoles > 8 && m_ownHoles * 2 > m_ownCount)
        CompactOwnSlots();
    RemoveAll(instance);
}

bool CObject::IsOrDescendsFrom(int32_t objectIndex) const
{
    int32_t steps = WalkLimit();
    for (const CObject* o = this; o && steps-- > 0; o = UpFrom(this, o))
        if (o->m_index == objectIndex)
            return true;
    return false;
}
