/*
 * Builds, for each event type and subtype, the list of objects that handle it, and records which
 * objects have collision events with each other. A build walks the object table in ascending index
 * order and appends to growable arrays, whose counts are kept apart from their storage so that a
 * rebuild can reuse it. Collision events get no list: they mark both objects and, when something
 * asks for it, go into a hash set and a parallel ordered list. Those two are only emptied by
 * ObjectLists_Free.
 */
#include "Files/Object/Object_Lists.h"

#include "Files/Base/Base_Console.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Load.h"
#include "Files/Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <cstring>
#include <vector>

ObjectList g_ObjectLists[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES];
int32_t g_ObjectListCounts[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES];

namespace {

constexpr int32_t kGrowBy = 5;
// Usage word bit that asks for the pair table.
constexpr uint64_t kUsageCollisionPairs = 1ull << 57;

using PairSet = HashMap<EventKey, uint8_t, EventKeyHash, EventKeyEqual>;
PairSet* s_pairs = nullptr;
// The same pairs as (object, other object) in the order they were entered:
// the table the physics categories walk front to back.
std::vector<int32_t> s_pairList;

// Creates the set on first use, so without any pair s_pairs stays null and the readers below must
// test for it.
PairSet& Pairs()
{
    if (!s_pairs)
        s_pairs = new PairSet();
    return *s_pairs;
}

// When memory runs out the index is dropped, while the old array and count stay valid.
void Append(int32_t type, int32_t subtype, int32_t index)
{
    ObjectList& list = g_ObjectLists[type][subtype];
    int32_t& count = g_ObjectListCounts[type][subtype];
    // A full list has count equal to capacity, so the new array's count + 5 items match the raised
    // capacity: 5 becomes 10.
    if (count >= list.capacity) {
        auto* items = static_cast<int32_t*>(MEM_ALLOC(uint64_t(count + kGrowBy) * sizeof(int32_t)));
        if (!items)
            return;  // reported by the memory manager
        if (list.items) {
            std::memcpy(items, list.items, uint64_t(count) * sizeof(int32_t));
            MEM_FREE(list.items);
        }
        list.items = items;
        list.capacity += kGrowBy;
    }
    list.items[count++] = index;
}

bool Listed(int32_t type, const CEvent* event)
{
    // An alarm without code still counts down and is listed.
    return type == EVENT_ALARM || event->code != nullptr;
}

}  // namespace

void ObjectLists_BuildType(int32_t type, int32_t highest)
{
    if (type < 0 || type >= OBJECT_LIST_TYPES)
        return;
    // A highest of 300 becomes 255, the last column of the table.
    if (highest >= OBJECT_LIST_SUBTYPES)
        highest = OBJECT_LIST_SUBTYPES - 1;
    // Clears the counts of all 256 subtypes, including those above highest, but keeps the arrays
    // for reuse.
    std::memset(g_ObjectListCounts[type], 0, sizeof g_ObjectListCounts[type]);
    const int32_t objects = Object_GetCount();
    for (int32_t s = 0; s <= highest; ++s) {
        for (int32_t i = 0; i < objects; ++i) {
            const CObject* object = Object_Lookup(i);
            if (!object)
                continue;
            const CEvent* event = object->GetEvent(type, s);
            if (event && Listed(type, event))
                Append(type, s, i);
        }
    }
}

void ObjectLists_Build()
{
    ObjectLists_BuildType(EVENT_CREATE, 0);
    ObjectLists_BuildType(EVENT_DESTROY, 0);
    ObjectLists_BuildType(EVENT_ALARM, 12);
    ObjectLists_BuildType(EVENT_STEP, 16);
    // The subtype of a collision event is the other object's index, so these events are handled by
    // ObjectLists_CreateColPairs instead.
    std::memset(g_ObjectListCounts[EVENT_COLLISION], 0, sizeof g_ObjectListCounts[EVENT_COLLISION]);
    ObjectLists_BuildType(EVENT_KEYBOARD, 128);
    ObjectLists_BuildType(EVENT_MOUSE, 128);
    ObjectLists_BuildType(EVENT_OTHER, 128);
    ObjectLists_BuildType(EVENT_DRAW, 77);
    ObjectLists_BuildType(EVENT_KEYPRESS, 128);
    ObjectLists_BuildType(EVENT_KEYRELEASE, 128);
    ObjectLists_BuildType(EVENT_GESTURE, 128);
    ObjectLists_BuildType(EVENT_PRECREATE, 0);
    ObjectLists_CreateColPairs();
}

// Needs the loaded objects and their event maps. The flags are set whether or not pairs are
// recorded.
void ObjectLists_CreateColPairs()
{
    const int64_t start = Timing_GetMicroseconds();
    const int32_t objects = Object_GetCount();
    // One physics object is enough to switch the table on for all objects, so the scan stops at
    // the first.
    bool pairMode = (g_ObjectUsageFlags & kUsageCollisionPairs) != 0 || g_ObjectSomeManaged;
    for (int32_t i = 0; i < objects && !pairMode; ++i)
        if (const CObject* object = Object_Lookup(i); object && object->m_physics.usesPhysics)
            pairMode = true;

    int32_t counted = 0;
    for (int32_t i = 0; i < objects; ++i) {
        CObject* object = Object_Lookup(i);
        if (!object)
            continue;
        bool any = false;
        for (const auto& entry : *object->m_eventMap) {
            if (EventKey_Type(entry.key) != EVENT_COLLISION)
                continue;
            // Set before the other object is looked up, so an event against a missing object still
            // counts and still marks its owner.
            any = true;
            object->m_flags |= OBJECT_KEEP_IN_TREE;
            const int32_t otherIndex = EventKey_Subtype(entry.key);
            CObject* other = Object_Lookup(otherIndex);
            if (!other)
                continue;
            other->m_flags |= OBJECT_KEEP_IN_TREE;
            if (pairMode) {
                const auto key = static_cast<EventKey>(CollisionPairs_Key(i, otherIndex));
                // Must be tested before the insert, or no pair would ever reach the list. If
                // objects 3 and 7 each have an event for the other, both give the key (7 << 32) |
                // 3, and only (3, 7), met first, is listed.
                if (!Pairs().Contains(key)) {
                    s_pairList.push_back(i);
                    s_pairList.push_back(otherIndex);
                }
                Pairs().Insert(key, 1);
            }
        }
        if (pairMode && any)
            ++counted;
    }

    // The seconds are cut to whole milliseconds: 1234567 microseconds print as 1.234.
    const int64_t elapsed = Timing_GetMicroseconds() - start;
    g_OutputConsole.Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size "
        "%d\n",
        static_cast<double>(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), objects, 0, counted, 0,
        CollisionPairs_Count());
}

void ObjectLists_Free()
{
    for (int32_t t = 0; t < OBJECT_LIST_TYPES; ++t)
        for (int32_t s = 0; s < OBJECT_LIST_SUBTYPES; ++s) {
            ObjectList& list = g_ObjectLists[t][s];
            if (list.items)
                MEM_FREE(list.items);
            // Zero capacity makes the next Append allocate afresh instead of writing through the
            // freed pointer.
            list = {0, nullptr};
            g_ObjectListCounts[t][s] = 0;
        }
    delete s_pairs;
    s_pairs = nullptr;
    s_pairList.clear();
    s_pairList.shrink_to_fit();
}

const int32_t* CollisionPairs_List(int32_t* pairCount)
{
    *pairCount = int32_t(s_pairList.size() / 2);
    // The pointer belongs to the vector and goes stale when a later build adds pairs or
    // ObjectLists_Free runs.
    return s_pairList.data();
}

bool CollisionPairs_Contains(uint64_t key) { return s_pairs && s_pairs->Contains(static_cast<EventKey>(key)); }

int32_t CollisionPairs_Count() { return s_pairs ? s_pairs->Count() : 0; }

// Passes the packed keys; the lower 32 bits hold the smaller object index, the upper 32 the
// larger.
void CollisionPairs_ForEach(void (*visit)(void* user, uint64_t key), void* user)
{
    if (!s_pairs)
        return;
    s_pairs->ForEach([&](const auto& element) { visit(user, static_cast<uint64_t>(element.key)); });
}
