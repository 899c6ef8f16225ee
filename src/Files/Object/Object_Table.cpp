/*
 * Finds and walks instances by id through a hash map, in order of entry through a ring of links,
 * and by target number through InstanceIterator. Objects' own lists lag behind changes made during
 * a step, so the changed array and the pending ring hold what those lists do not show yet; the
 * iterator reads the array, while the service lookups read the ring themselves.
 * Instance_InstallServices hands these lookups to the value core, the VM, sprites and sequences.
 * Entering or removing an instance moves g_InstanceChangeStamp on, which marks lists built earlier
 * as stale.
 */
#include "Files/Object/Object_Table.h"

#include "Files/Code/VM_With.h"
#include "Files/Object/Object_With.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Geometry.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

int64_t g_EventPassCounter = 0;
bool g_InstanceListDirty = false;
uint32_t g_InstanceChangeStamp = 0;
bool g_InstanceDrawListDirty = false;
uint8_t g_CollisionKeepAll = 0;

InstanceArray g_ChangedInstances = {0, 0, nullptr};
// The head points at itself while the ring is empty, so adding and removing nodes need no null
// tests. Its null instance marks it as no entry.
PendingInstanceNode g_PendingInstances = {&g_PendingInstances, &g_PendingInstances, nullptr};

namespace {

// Null until the first instance is entered and again after InstanceMap_FreeAll. Lookups take null
// as an empty map; only IdMap creates it.
HashMap<int32_t, CInstance*>* s_idMap = nullptr;
// Head of the global iteration list.
CInstanceLink s_iteration = {&s_iteration, &s_iteration, &s_iteration};

HashMap<int32_t, CInstance*>* IdMap()
{
    if (!s_idMap)
        s_idMap = new HashMap<int32_t, CInstance*>();
    return s_idMap;
}

}  // namespace

// ---- Instance-id map ----

bool InstanceMap_Add(CInstance* instance)
{
    if (!instance)
        return false;
    // The stamp moves on before the insertion is tried, so a failed insertion also makes earlier
    // lists stale, which costs a rebuild but never hides a change.
    ++g_InstanceChangeStamp;
    HashMap<int32_t, CInstance*>* map = IdMap();
    // An id already present has its value overwritten in place, so the map keeps one entry per id.
    if (CInstance** held = map->FindValue(instance->i_id))
        *held = instance;
    else if (!map->Insert(instance->i_id, instance))
        return false;
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_ITERATION];
    // Unlinking first means that an instance entered twice moves to the tail of the iteration list
    // instead of being linked twice.
    if (link.IsLinked())
        link.Unlink();
    s_iteration.Append(&link);
    return true;
}

void InstanceMap_Remove(CInstance* instance)
{
    if (!instance)
        return;
    ++g_InstanceChangeStamp;
    if (s_idMap) {
        const int32_t at = s_idMap->FindIndex(instance->i_id);
        // The value is compared as well as the id, because another instance may have taken the id
        // over. If A and then B are entered under 100005, removing A leaves B's entry in place and
        // only takes A off the iteration list.
        if (at >= 0 && s_idMap->m_elements[at].value == instance)
            s_idMap->DeleteAt(at);
    }
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_ITERATION];
    if (link.list == &s_iteration)
        link.Unlink();
}

void InstanceMap_Prefetch(int32_t id)
{
    if (s_idMap)
        s_idMap->PrefetchHome(id);
}

CInstance* InstanceMap_Find(int32_t id)
{
    if (!s_idMap)
        return nullptr;
    CInstance** held = s_idMap->FindValue(id);
    return held ? *held : nullptr;
}

int32_t InstanceMap_Count() { return s_idMap ? s_idMap->Count() : 0; }

CInstance* InstanceList_First()
{
    // The ring's head is not part of an instance, so it must be recognised here before FromLink
    // turns a link into its instance.
    return s_iteration.next == &s_iteration ? nullptr : CInstance::FromLink(s_iteration.next, INSTANCE_LINK_ITERATION);
}

// Also answers null for an instance that is no longer on this list. A walk that removes instances
// must therefore fetch the next one before the removal, or it ends early.
CInstance* InstanceList_Next(const CInstance* instance)
{
    const CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_ITERATION];
    if (link.list != &s_iteration || link.next == &s_iteration)
        return nullptr;
    return CInstance::FromLink(link.next, INSTANCE_LINK_ITERATION);
}

// The global iteration list head, for the instance code's relinking.
CInstanceLink* InstanceList_Head() { return &s_iteration; }

void InstanceMap_FreeAll()
{
    if (!s_idMap)
        return;
    // Collect first: deleting an instance takes it out of the map.
    int32_t count = s_idMap->Count();
    auto** all = count ? static_cast<CInstance**>(MEM_ALLOC(uint64_t(count) * sizeof(CInstance*))) : nullptr;
    int32_t n = 0;
    if (all)
        s_idMap->ForEach([&](auto& element) { all[n++] = element.value; });
    for (int32_t i = 0; i < n; ++i)
        delete all[i];
    if (all)
        MEM_FREE(all);
    // The map goes last, since the deletions above still take their instances out of it. Clearing
    // the pointer lets a later InstanceMap_Add start a new map.
    delete s_idMap;
    s_idMap = nullptr;
}

// ---- Deferred sets ----

bool InstanceArray_Contains(const InstanceArray* array, const CInstance* instance)
{
    for (int32_t i = 0; i < array->count; ++i)
        if (array->items[i] == instance)
            return true;
    return false;
}

bool InstanceArray_AddUnique(InstanceArray* array, CInstance* instance)
{
    if (InstanceArray_Contains(array, instance))
        return true;
    if (array->count == array->capacity) {
        // Capacity runs 32, 64, 128 and so on. The doubling is done in 64 bits: from 1073741824 it
        // gives 2147483648, which is above INT32_MAX and is refused instead of wrapping to a
        // negative number.
        int64_t capacity = array->capacity ? int64_t(array->capacity) * 2 : 32;
        if (capacity > INT32_MAX)
            return false;
        auto* items = static_cast<CInstance**>(MEM_REALLOC(array->items, uint64_t(capacity) * sizeof(CInstance*)));
        // On failure the array still holds its old block, capacity and entries, so it stays
        // usable.
        if (!items)
            return false;
        array->items = items;
        array->capacity = int32_t(capacity);
    }
    array->items[array->count++] = instance;
    return true;
}

void InstanceArray_Remove(InstanceArray* array, const CInstance* instance)
{
    // Keeps the order: the flush applies changes in the order they were made.
    int32_t out = 0;
    // Kept entries slide down over removed ones: removing B from A, B, C writes A to 0 and C to 1
    // and leaves a count of 2. An absent instance changes nothing.
    for (int32_t i = 0; i < array->count; ++i)
        if (array->items[i] != instance)
            array->items[out++] = array->items[i];
    array->count = out;
}

// Keeps the block for reuse; InstanceArray_Free gives it back.
void InstanceArray_Clear(InstanceArray* array) { array->count = 0; }

void InstanceArray_Free(InstanceArray* array)
{
    if (array->items)
        MEM_FREE(array->items);
    *array = {0, 0, nullptr};
}

bool PendingInstances_Add(CInstance* instance)
{
    // An instance already in the ring counts as success, so true means that it is in the ring and
    // not that a node was made. Null answers false.
    if (!instance || PendingInstances_Contains(instance))
        return instance != nullptr;
    auto* node = static_cast<PendingInstanceNode*>(MEM_ALLOC(sizeof(PendingInstanceNode)));
    if (!node)
        return false;
    node->instance = instance;
    // Linking just before the head puts the node at the tail, so walks from
    // g_PendingInstances.next meet instances in the order they were added.
    node->next = &g_PendingInstances;
    node->previous = g_PendingInstances.previous;
    g_PendingInstances.previous->next = node;
    g_PendingInstances.previous = node;
    return true;
}

bool PendingInstances_Remove(const CInstance* instance)
{
    for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next) {
        if (n->instance == instance) {
            n->previous->next = n->next;
            n->next->previous = n->previous;
            MEM_FREE(n);
            // Returning at once matters: the node is freed, so the loop must not step on through
            // its next link.
            return true;
        }
    }
    return false;
}

bool PendingInstances_Contains(const CInstance* instance)
{
    for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next)
        if (n->instance == instance)
            return true;
    return false;
}

void PendingInstances_Clear()
{
    PendingInstanceNode* n = g_PendingInstances.next;
    while (n != &g_PendingInstances) {
        PendingInstanceNode* next = n->next;
        MEM_FREE(n);
        n = next;
    }
    // The nodes are gone but the head still points at them, so it is closed on itself again. The
    // head is static and is not freed.
    g_PendingInstances.next = g_PendingInstances.previous = &g_PendingInstances;
}

void Instance_ForgetDeferred(CInstance* instance)
{
    Object_RemovePendingInstance(instance);  // the changed-object array too
    // PendingInstances_Remove takes out one node a call and answers false when none is left, which
    // ends the loop.
    while (PendingInstances_Remove(instance)) {
    }
}

// ---- Iteration over targets ----

InstanceIterator::InstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
    : m_target(target), m_includeDeactivated(includeDeactivated)
{
    // m_mode starts as MODE_SINGLE with m_single null, so a branch that returns without finding
    // anything leaves a walk that is already over.
    switch (target) {
    case INSTANCE_TARGET_SELF: m_single = self; return;
    case INSTANCE_TARGET_OTHER: m_single = other; return;
    case INSTANCE_TARGET_GLOBAL: m_single = Code_ObjectAsInstance(g_pGlobalObject); return;
    case INSTANCE_TARGET_ALL:
        if (g_pCurrentInstances) {
            m_roomCursor = g_pCurrentInstances->active.head;
            m_mode = MODE_ROOM;
        }
        return;
    default: break;
    }
    if (target >= INSTANCE_ID_FIRST) {
        m_single = InstanceMap_Find(target);
        return;
    }
    m_object = Object_Lookup(target);
    if (!m_object)
        return;  // nothing at all, not even changed instances
    m_objectCursor = m_object->m_allOldest;
    // An object with an empty list starts at the changed instances, because Current reads through
    // m_objectCursor without a null test in MODE_OBJECT.
    m_mode = m_objectCursor ? MODE_OBJECT : MODE_CHANGED;
}

bool InstanceIterator::Matches(const CInstance* instance) const
{
    // Tests the object the instance has now, so an instance switched from one object to another
    // matches its new object here even while it is still filed under the old one.
    return instance && instance->pObject && instance->pObject->IsOrDescendsFrom(m_target);
}

// Settles on the next matching instance of the deferred phases. The phases are tested one after
// another, so a single call can pass through empty ones, moving m_mode on as it goes. The cursor
// stays on the match, so repeated calls without Next answer the same instance.
CInstance* InstanceIterator::CurrentDeferred()
{
    if (m_mode == MODE_CHANGED) {
        for (; m_index < g_ChangedInstances.count; ++m_index)
            if (Matches(g_ChangedInstances.items[m_index]))
                return g_ChangedInstances.items[m_index];
        m_index = 0;
        m_mode = MODE_PENDING;
    }
    if (m_mode == MODE_PENDING) {
        const int64_t size = static_cast<int64_t>(Object_DeactivatedQueueSize());
        for (; m_index < size; ++m_index) {
            CInstance* instance = Object_QueuedDeactivatedAt(static_cast<size_t>(m_index));
            // A queue entry counts only while its flag says that it is still in the deactivated
            // list.
            if (Matches(instance) && (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST))
                return instance;
        }
        m_index = 0;
        m_mode = MODE_DEACTIVATED;
        m_deactivatedCursor = m_includeDeactivated && g_pCurrentInstances ? g_pCurrentInstances->deactivated.head : nullptr;
    }
    while (m_deactivatedCursor && !Matches(m_deactivatedCursor))
        m_deactivatedCursor = m_deactivatedCursor->m_pNext;
    return m_deactivatedCursor;
}

// Steps past the current instance and changes phase at the end of a phase; it does not look for a
// match, which CurrentDeferred does on the next read. The object list is the exception, as Next
// moves that cursor itself.
void InstanceIterator::NextSlow()
{
    switch (m_mode) {
    case MODE_SINGLE: m_single = nullptr; return;
    case MODE_ROOM:
        if (m_roomCursor)
            m_roomCursor = m_roomCursor->m_pNext;
        return;
    case MODE_OBJECT:  // the cursor has run off the list (Next moved it)
        m_mode = MODE_CHANGED;
        m_index = 0;
        return;
    case MODE_CHANGED:
        if (m_index < g_ChangedInstances.count)
            ++m_index;
        // With two changed instances, stepping from index 1 gives 2, which reaches the count, so
        // the pending phase starts at index 0.
        if (m_index >= g_ChangedInstances.count) {
            m_mode = MODE_PENDING;
            m_index = 0;
        }
        return;
    case MODE_PENDING:
        if (static_cast<size_t>(m_index) < Object_DeactivatedQueueSize())
            ++m_index;
        // The queue's size is asked again at each step instead of being kept, so the bound follows
        // a queue that changes during the walk.
        if (static_cast<size_t>(m_index) >= Object_DeactivatedQueueSize()) {
            m_index = 0;
            m_mode = MODE_DEACTIVATED;
            m_deactivatedCursor = m_includeDeactivated && g_pCurrentInstances ? g_pCurrentInstances->deactivated.head : nullptr;
        }
        return;
    case MODE_DEACTIVATED:
        if (m_deactivatedCursor)
            m_deactivatedCursor = m_deactivatedCursor->m_pNext;
        return;
    default: return;
    }
}

// ---- The value core's instance services ----

namespace {

int32_t Service_GetId(const ZRObjectBase* object)
{
    // The cast adjusts no address, so it relies on the object base lying at the start of
    // CInstance. The kind is not checked: the caller must pass an instance, not a struct.
    return reinterpret_cast<const CInstance*>(object)->i_id;
}

// Flags are the callers' to test; a struct (self, other or global) counts
// as present.
bool IsInstance(const CInstance* instance)
{
    return Instance_AsObject(const_cast<CInstance*>(instance))->objectKind == OBJECT_KIND_INSTANCE;
}

bool Present(const CInstance* instance)
{
    return !(instance->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)) && !instance->IsDeactivated();
}

// By id a deactivated instance still counts; only destroyed ones do not.
bool PresentById(const CInstance* instance)
{
    return !(instance->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY));
}

CInstance* FirstPresentOfObject(const CObject* object)
{
    for (CInstance* instance = object->FirstInstance(); instance; instance = object->NextInstance(instance))
        if (Present(instance))
            return instance;
    return nullptr;
}

bool MatchesObject(const CInstance* instance, int32_t objectIndex)
{
    return Present(instance) && instance->pObject && instance->pObject->IsOrDescendsFrom(objectIndex);
}

// Whether an object-index walk of the lists already met the instance: it is
// on the list of the object it is still filed under (the old one while a
// change is pending), and that object is the target or descends from it.
bool ListedUnder(const CInstance* instance, int32_t objectIndex)
{
    // Say an instance of object 3 is being changed to object 5 and is still linked under 3. For
    // target 5 the answer is false unless 3 descends from 5, so the changed array has to supply
    // it. For a common parent of both the answer is true, and the caller skips the second meeting.
    const CObject* filed = instance->pOldObject ? instance->pOldObject : instance->pObject;
    return filed && instance->instanceLinks[INSTANCE_LINK_OBJECT].list == &filed->m_instances &&
           filed->IsOrDescendsFrom(objectIndex) && !instance->IsDeactivated();
}

ZRObjectBase* Service_FirstOfTarget(int32_t target, CInstance* self, CInstance* other)
{
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = InstanceMap_Find(target);
        // An id that names a destroyed instance ends the search with null; there is no second
        // place to look.
        return instance && PresentById(instance) ? Instance_AsObject(instance) : nullptr;
    }
    for (InstanceIterator it(target, self, other, false); CInstance* instance = it.Current(); it.Next())
        if (!IsInstance(instance) || Present(instance))
            return Instance_AsObject(instance);
    // An object index also finds instances not yet entered in their
    // object's list (the iterator already met those switched to it).
    if (target >= 0) {
        for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next)
            if (MatchesObject(n->instance, target))
                return Instance_AsObject(n->instance);
    }
    return nullptr;
}

}  // namespace

// Unlike Service_FirstOfTarget, this tests only the kind, so it can return a destroyed instance
// and does not look in the pending ring. A struct as self is stepped over, which ends that walk
// with null.
CInstance* Instance_FromTarget(int32_t target, CInstance* self, CInstance* other)
{
    for (InstanceIterator it(target, self, other, false); CInstance* instance = it.Current(); it.Next())
        if (IsInstance(instance))
            return instance;
    return nullptr;
}

namespace {

// ---- The variable writes' walk over a target's instances ----

int32_t Walk_ForEach(int32_t target, uint32_t sets, void (*visit)(ZRObjectBase* instance, void* context),
                     void* context)
{
    // Counts the visits made. The answer is -1 for the all target when no room runs, so callers
    // can tell that from a room where nothing was visited, which gives 0.
    int32_t visited = 0;
    if (target == INSTANCE_TARGET_ALL) {
        if (!g_pCurrentInstances)
            return -1;
        for (CInstance* instance = g_pCurrentInstances->active.head; instance;) {
            CInstance* next = instance->m_pNext;  // taken first: the visit may move it
            if (Present(instance)) {
                visit(Instance_AsObject(instance), context);
                ++visited;
            }
            instance = next;
        }
        return visited;
    }
    // An id is a direct hit, so the sets flags play no part, and a deactivated instance is still
    // visited.
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = InstanceMap_Find(target);
        if (!instance || !PresentById(instance))
            return 0;
        visit(Instance_AsObject(instance), context);
        return 1;
    }
    if (target < 0)
        return 0;
    // Self and other can be null because negative targets were dealt with above. The mode must be
    // read after Current, which may already have moved from the changed phase to a later one.
    for (InstanceIterator it(target, nullptr, nullptr, false); CInstance* instance = it.Current(); it.Next()) {
        // A changed-in instance still filed under an object of the target
        // was met on that object's list already.
        if (it.GetMode() == InstanceIterator::MODE_CHANGED &&
            (!(sets & VARIABLE_WALK_CHANGED) || ListedUnder(instance, target)))
            continue;
        // Modes rise through the walk, so the first instance met at MODE_PENDING or above means
        // that the object list and changed array are done. What remains comes from the deactivated
        // side, which writes by object index leave out.
        if (it.GetMode() >= InstanceIterator::MODE_PENDING)
            break;
        if (Present(instance)) {
            visit(Instance_AsObject(instance), context);
            ++visited;
        }
    }
    if (sets & VARIABLE_WALK_PENDING) {
        for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next) {
            // An instance may be in the ring and already linked under an object of the target; the
            // iterator met it there, so it is passed over here.
            if (MatchesObject(n->instance, target) && !ListedUnder(n->instance, target)) {
                visit(Instance_AsObject(n->instance), context);
                ++visited;
            }
        }
    }
    return visited;
}

const char* Walk_ObjectName(ZRObjectBase* object)
{
    const CInstance* instance = Code_ObjectAsInstance(object);
    // Without an object pointer the name is looked up by the stored object index instead.
    return instance->pObject ? instance->pObject->m_pName : Object_GetName(instance->i_objectindex);
}

ZRObjectBase* Walk_FirstInRoom()
{
    if (!g_pCurrentInstances)
        return nullptr;
    for (CInstance* instance = g_pCurrentInstances->active.head; instance; instance = instance->m_pNext)
        if (Present(instance))
            return Instance_AsObject(instance);
    return nullptr;
}

// Filled by position, so the entries must keep the field order of VariableInstanceWalk. It is
// static because its address is handed over at installation.
const VariableInstanceWalk s_walk = {Walk_ForEach, Walk_ObjectName, Walk_FirstInRoom};

// An object index prefers the newest state: the pending set, then the
// changed array, then the object's own list.
ZRObjectBase* Service_FindByObjectOrId(int64_t number)
{
    // A number outside the 32-bit range becomes noone instead of being cut down. Otherwise
    // 4295067296 would turn into 100000 and could find an unrelated instance.
    int32_t index = number < INT32_MIN || number > INT32_MAX ? INSTANCE_TARGET_NOONE : static_cast<int32_t>(number);
    CObject* object = index >= 0 && index < INSTANCE_ID_FIRST ? Object_Lookup(index) : nullptr;
    if (object) {
        if (CInstance* first = FirstPresentOfObject(object)) {
            for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next)
                if (MatchesObject(n->instance, index))
                    return Instance_AsObject(n->instance);
            for (int32_t i = 0; i < g_ChangedInstances.count; ++i)
                if (MatchesObject(g_ChangedInstances.items[i], index))
                    return Instance_AsObject(g_ChangedInstances.items[i]);
            return Instance_AsObject(first);
        }
    }
    // Reached for ids and for object indexes that gave nothing above. The id lookup applies no
    // presence test, so an instance marked destroyed is still found while the map holds it.
    if (CInstance* instance = InstanceMap_Find(index))
        return Instance_AsObject(instance);
    const char* name = Object_Lookup(index) ? Object_GetName(index) : nullptr;
    // The report prints the name with %s, which needs a real string even when the index names no
    // object.
    if (!name)
        name = "(null)";
    Error_Report("Unable to find any instance for object index '%d' name '%s'", index, name);
    return nullptr;
}

const InstanceServices s_services = {Service_GetId, Service_FindByObjectOrId, Service_FirstOfTarget, Instance_FromTarget};

}  // namespace

void Instance_InstallServices()
{
    Instance_SetServices(&s_services);
    VM_SetWithCollector(With_CollectForBytecode);
    Code_VariableSetInstanceWalk(&s_walk);
    Sprite_SetReplacedHook(&Instance_RefreshSpriteBounds);
    // The finder answers whatever the map holds under the id, or null, and leaves the flags to the
    // caller.
    Sequence_SetInstanceFinder([](int32_t id) -> ZRObjectBase* { return InstanceMap_Find(id); });
}

bool Instance_FindFollowed(int32_t target, float* x, float* y)
{
    CInstance* followed = nullptr;
    // Deactivated instances are skipped for ids as well, which is stricter than PresentById.
    constexpr uint32_t skip = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED;
    // The same split as INSTANCE_ID_FIRST: 100000 is looked up as an id, 99999 as an object index.
    if (target > 99999) {
        CInstance* instance = InstanceMap_Find(target);
        if (instance && !(instance->m_Instflags & skip))
            followed = instance;
    } else if (target >= 0) {
        if (const CObject* object = Object_Lookup(target))
            for (CInstance* i = object->FirstInstance(); i; i = object->NextInstance(i))
                if (!(i->m_Instflags & skip)) {
                    followed = i;
                    break;
                }
    }
    // Here x and y are left untouched, so the caller must test the result before using them.
    if (!followed)
        return false;
    if (followed->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY)
        followed->ComputeBoundingBox(true);
    *x = followed->i_x;
    *y = followed->i_y;
    return true;
}

void Object_ResetState()
{
    // Goes through the setter so that the room-change bit of the held word is cleared together
    // with the code.
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    g_InstanceListDirty = g_InstanceDrawListDirty = false;
    g_CollisionKeepAll = 0;
    // Only the count is reset; the array keeps its block. The id map and the pending ring are not
    // touched here and have their own clearing functions.
    g_ChangedInstances.count = 0;
    g_EventDepth = 0;
    g_ArgumentRelative = false;
    ++g_InstanceChangeStamp;
}
