// The object record: what every instance of an object starts from (sprite,
// depth, mask, flags, physics settings), its parent link, its instance list
// and its event map. Main thread only.
#pragma once

#include "Files/Object/Object_Instance.h"

#include <cstdint>

class CEvent;
struct ObjectEventMap;

// CObject::m_flags bits.
constexpr uint8_t OBJECT_SOLID = 0x1;
constexpr uint8_t OBJECT_VISIBLE = 0x2;
constexpr uint8_t OBJECT_PERSISTENT = 0x4;
constexpr uint8_t OBJECT_KEEP_IN_TREE = 0x8;  // with 0x20: non-solid instances stay in the collision tree
constexpr uint8_t OBJECT_KEEP_IN_TREE_2 = 0x20;
constexpr uint8_t OBJECT_MANAGED = 0x80;  // instances are managed by rollback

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
    int32_t shape = OBJECT_SHAPE_BOX;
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

// Event map key: type in the high 32 bits, subtype in the low.
inline int64_t Object_EventKey(int32_t type, int32_t subtype)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                static_cast<uint32_t>(subtype));
}

class CObject {
public:
    explicit CObject(int32_t index);
    // Frees the vertices and the event map (not the events, which
    // their maker owns); instances still listed are unlinked, not deleted.
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // The event of that key, null when absent. Inherited events are entered
    // in the child's map by whoever builds the maps.
    CEvent* GetEvent(int32_t type, int32_t subtype) const;
    // Enters (or replaces) an event; false when the map could not grow.
    bool AddEvent(int32_t type, int32_t subtype, CEvent* event);
    bool RemoveEvent(int32_t type, int32_t subtype);
    int32_t EventCount() const;
    // Walks the entries in no particular order; false ends the walk.
    void ForEachEvent(bool (*visit)(void* user, int64_t key, CEvent* event), void* user) const;

    // Appends at the tail of the list through the instance's object link and
    // counts it in the object and every ancestor. An instance already on a
    // list is moved.
    void AddInstance(CInstance* instance);
    // Takes it off the list and out of the counts; nothing when it is not on
    // this object's list.
    void RemoveInstance(CInstance* instance);

    // The list in order: FirstInstance, then NextInstance until null.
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

    // True when this object or an ancestor has the index.
    bool IsOrDescendsFrom(int32_t objectIndex) const;

    bool IsSolid() const { return (m_flags & OBJECT_SOLID) != 0; }
    bool IsVisible() const { return (m_flags & OBJECT_VISIBLE) != 0; }
    bool IsPersistent() const { return (m_flags & OBJECT_PERSISTENT) != 0; }

    const char* m_pName = nullptr;  // the object table's copy of the name
    int32_t m_index;
    uint8_t m_flags = OBJECT_VISIBLE;
    int32_t m_spriteindex = -1;
    int32_t m_depth = 0;
    int32_t m_maskindex = -1;
    int32_t m_parentindex = -1;
    CObject* m_pParent = nullptr;  // resolved from m_parentindex by Object_ResolveParents
    ObjectPhysics m_physics;
    // Head of the instance list (a ring through each instance's object link).
    CInstanceLink m_instances;
    int32_t m_instanceCount = 0;           // on this object's own list
    int32_t m_instanceCountRecursive = 0;  // with those of descendants
    ObjectEventMap* m_eventMap = nullptr;
};
