// The object record: what every instance of an object starts from (sprite,
// depth, mask, flags, physics settings), its parent and children, its two
// instance lists and its event map. Main thread only.
#pragma once

#include "Files/Object/Object_EventMap.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

class CEvent;
struct ObjectChunkReader;

// CObject::m_flags bits.
constexpr uint32_t OBJECT_SOLID = 0x1;
constexpr uint32_t OBJECT_VISIBLE = 0x2;
constexpr uint32_t OBJECT_PERSISTENT = 0x4;
// Has a collision event or is the other object of one (set by the collision
// pair table); its non-solid instances stay in the collision tree.
constexpr uint32_t OBJECT_KEEP_IN_TREE = 0x8;
constexpr uint32_t OBJECT_CONSTRUCTED = 0x10;
constexpr uint32_t OBJECT_KEEP_IN_TREE_2 = 0x20;  // instances placed in the collision trees
constexpr uint32_t OBJECT_EVENTS_INHERITED = 0x40;
constexpr uint32_t OBJECT_MANAGED = 0x80;  // instances are managed by rollback
constexpr uint32_t OBJECT_INITIAL_FLAGS = OBJECT_CONSTRUCTED | OBJECT_VISIBLE;

// Entries of the own-list array kept past its count, so that a walk may
// read a few slots ahead without a test.
constexpr int32_t OBJECT_OWN_SLOT_SLACK = 8;

enum ObjectPhysicsShape : int32_t {
    OBJECT_SHAPE_CIRCLE = 0,
    OBJECT_SHAPE_BOX = 1,
    OBJECT_SHAPE_POLYGON = 2,
};

struct ObjectPhysics {
    uint8_t usesPhysics = 0;
    uint8_t sensor = 0;
    uint8_t awake = 0;
    uint8_t kinematic = 0;
    int32_t shape = OBJECT_SHAPE_CIRCLE;
    int16_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.0f;
    int32_t vertexCount = 0;
    // Pairs of floats; for a circle: centre x, centre y, then the radius.
    float* vertices = nullptr;  // memory-manager block, owned
};

class CObject {
public:
    explicit CObject(int32_t index);
    // Clears, then frees the event map and the children map; instances still
    // listed are unlinked, not deleted.
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // Back to the initial values: name freed, both instance lists emptied,
    // the event map emptied at its capacity (records this object loaded and
    // owns are freed), physics reset.
    void Clear();
    // Keeps a copy, or no name for a missing or empty text.
    void SetName(const char* name);
    // Keeps the buffer (a memory-manager block) as the name.
    void TakeName(char* name);
    // Fills the record from its OBJT entry at the image offset; false
    // (reported through the reader) when the entry is malformed.
    bool LoadFromChunk(const ObjectChunkReader& reader, uint32_t entryOffset);

    // ---- Events ----
    CEvent* GetEvent(int32_t type, int32_t subtype) const { return m_eventMap->Get(EventKey_Make(type, subtype)); }
    bool HasEvent(int32_t type, int32_t subtype) const { return m_eventMap->Find(EventKey_Make(type, subtype)) >= 0; }
    // Enters (or replaces) a record the caller keeps owning; false when the
    // map could not grow.
    bool AddEvent(int32_t type, int32_t subtype, CEvent* event);
    int32_t EventCount() const { return m_eventMap->Count(); }
    // Copies every entry of each ancestor (nearest first) whose key this map
    // lacks, sharing the records.
    void InheritEvents();
    // Widens collision events to the descendants of their other object;
    // once per object (flag 0x40).
    void ReplicateCollisionEvents();
    // Flag 0x20 on this object and, depth first, on every descendant that
    // has neither 0x08 nor 0x20 (not below one that has).
    void MarkInTrees();
    void SpreadCollisionEvent(CEvent* event, CObject* other, int32_t type);
    // The records this object loaded (their owner is this index), for the
    // table's release at shutdown; appended to out (capacity grows).
    void CollectOwnedEvents(CEvent*** out, int32_t* count, int32_t* capacity) const;
    // Forgets every entry without touching the records.
    void DropEvents() { m_eventMap->Reset(); m_ownsEvents = false; }

    // ---- Instances ----
    // Appends at the newest end of the own list (an instance on another
    // object's own list is moved), then at the newest end of the
    // all-instances list of this object and every ancestor.
    void AddInstance(CInstance* instance);
    // Takes it off the own list and the all-instances lists; counts are kept
    // when it was not listed.
    void RemoveInstance(CInstance* instance);

    // The own list in order: FirstInstance, then NextInstance until null.
    CInstance* FirstInstance() const
    {
        return m_instances.next == &m_instances ? nullptr : CInstance::FromLink(m_instances.next, INSTANCE_LINK_OBJECT);
    }
    // Null at the end, and for an instance no longer on this list.
    CInstance* NextInstance(const CInstance* instance) const
    {
        const CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_OBJECT];
        if (link.list != &m_instances || link.next == &m_instances)
            return nullptr;
        return CInstance::FromLink(link.next, INSTANCE_LINK_OBJECT);
    }
    // The same walk by links, for a loop that reads on before each visit:
    // from FirstInstanceLink along next while OnInstanceList holds. The
    // head's list is null, so that one test stops the walk both at the end
    // (InstancesEnd) and at an instance no longer on this list.
    const CInstanceLink* InstancesEnd() const { return &m_instances; }
    const CInstanceLink* FirstInstanceLink() const { return m_instances.next; }
    bool OnInstanceList(const CInstanceLink* link) const { return link->list == &m_instances; }

    // The own list again as an array in list order (see m_ownSlots): slot
    // count, holes included, and the slot of an instance on the own list.
    int32_t OwnSlotCount() const { return m_ownCount; }
    CInstance* OwnSlot(int32_t slot) const { return m_ownSlots[slot]; }
    // Any slot below the count plus OBJECT_OWN_SLOT_SLACK, while the array
    // exists: the instance, or past the count a null or a stale pointer, so
    // only to ask for lines ahead of a walk.
    const CInstance* OwnSlotAhead(int32_t slot) const
    {
        assert(slot >= 0 && slot < m_ownCapacity && "own-list read past the slack");
        return m_ownSlots[slot];
    }
    // From slot on, the first slot that holds an instance, else the count.
    int32_t OwnSlotFrom(int32_t slot) const
    {
        while (slot < m_ownCount && m_ownSlots[slot] == nullptr)
            ++slot;
        return slot;
    }
    // Its slot for an instance on the own list, else -1.
    int32_t OwnSlotOf(const CInstance* instance) const
    {
        return instance->instanceLinks[INSTANCE_LINK_OBJECT].list == &m_instances ? instance->i_ownSlot - m_ownBase
                                                                                   : -1;
    }
    // Bumped whenever an instance leaves the array or slots move; a walk
    // that kept a slot across code looks its instance up again then.
    uint32_t OwnSlotsMoved() const { return m_ownMoves; }

    // The object whose own list the instance is on, or null.
    static inline CObject* OwnListOf(const CInstance* instance);

    // True when this object or an ancestor has the index.
    bool IsOrDescendsFrom(int32_t objectIndex) const;

    bool IsSolid() const { return (m_flags & OBJECT_SOLID) != 0; }
    bool IsVisible() const { return (m_flags & OBJECT_VISIBLE) != 0; }
    bool IsPersistent() const { return (m_flags & OBJECT_PERSISTENT) != 0; }

    char* m_pName = nullptr;  // owned; null when the object has no name
    CObject* m_pParent = nullptr;  // set by linking from m_parentindex
    HashMap<int32_t, CObject*> m_children{4};  // direct children by index
    EventMap* m_eventMap;
    ObjectPhysics m_physics;
    // Head of the own list (a ring through each instance's object link);
    // its own list is null (see OnInstanceList).
    CInstanceLink m_instances;
    int32_t m_instanceCount = 0;  // on the own list
    // The passes walk this instead of the ring: the next pointer comes from
    // here, so the loads of consecutive records overlap where the ring made
    // each wait for the one before. A removed instance leaves a null hole
    // (slots stay put for a walk under way); the holes are squeezed out
    // once they are half the slots. Memory-manager block, owned. An
    // instance keeps its slot plus m_ownBase (i_ownSlot): squeezing out
    // leading holes, the common case when the oldest go first, raises the
    // base instead of rewriting every record that moved.
    CInstance** m_ownSlots = nullptr;
    int32_t m_ownCount = 0;  // slots in use, holes included
    int32_t m_ownCapacity = 0;  // at least the count plus OBJECT_OWN_SLOT_SLACK
    int32_t m_ownHoles = 0;
    int32_t m_ownBase = 0;
    uint32_t m_ownMoves = 0;
    // This object's and every descendant's instances, oldest first.
    ObjectInstanceNode* m_allOldest = nullptr;
    ObjectInstanceNode* m_allNewest = nullptr;
    int32_t m_allCount = 0;
    // The position slots of the same instances in the same order, so that
    // scans by distance read packed positions (g_InstancePositions). A
    // removed instance leaves a hole, the slot of the entry no scan picks
    // (INSTANCE_POSITION_HOLE); holes are squeezed out once they are half
    // the entries. Broken when a block could not be had or an instance has
    // no slot: the scans then walk the list. Memory-manager block, owned.
    int32_t* m_allSlots = nullptr;
    int32_t m_allSlotCount = 0;  // entries in use, holes included
    int32_t m_allSlotCapacity = 0;
    int32_t m_allSlotHoles = 0;
    int32_t m_allSlotFirst = 0;  // the entries before it are holes
    bool m_allSlotsBroken = false;
    uint32_t m_flags = OBJECT_INITIAL_FLAGS;
    int32_t m_spriteindex = -1;
    int32_t m_depth = 0;
    int32_t m_parentindex = -1;
    int32_t m_maskindex = -1;
    int32_t m_index;
    bool m_ownsEvents = false;  // records with this index as owner were made by the loader

private:
    void ReplicateOwn();
    void CompactOwnSlots();
    void AppendAll(CInstance* instance);
    void AppendSlot(int32_t slot);
    void RemoveSlot(int32_t slot);
    void CompactSlots();
    void BreakSlots();
    bool RemoveAll(const CInstance* instance);
};

inline CObject* CObject::OwnListOf(const CInstance* instance)
{
    // The link's list is that object's head.
    auto* head = static_cast<CInstanceLink*>(instance->instanceLinks[INSTANCE_LINK_OBJECT].list);
    return head ? reinterpret_cast<CObject*>(reinterpret_cast<char*>(head) - offsetof(CObject, m_instances)) : nullptr;
}

// Deletes each record of the list once (duplicates allowed) and frees the
// list (a memory-manager block, or null).
void Object_DeleteEvents(CEvent** events, int32_t count);

// Gives the all-instances node blocks back once no list holds a node.
void Object_ReleaseInstanceNodes();

// Set when some loaded object is managed (the collision pair table reads it).
// Owner Object; written there, and by tests through its setter.
extern bool g_ObjectSomeManaged;
inline void Object_SetSomeManaged(bool on) { g_ObjectSomeManaged = on; }
