/*
 * Resolves a with target to a private array of instances and swaps self and other around the
 * block. With_Begin saves both, then dispatches on the value's kind; numeric targets go through
 * BeginId, which picks a single instance, the room's active list or an object's instances. The
 * collectors store instances from entry 1 up and leave the last in self, so With_Next steps the
 * cursor down until it meets the null in entry 0. Object collection threads instances through one
 * shared link list, which is emptied before and after each use. With_CollectForBytecode reuses the
 * same collectors but hands the array to its caller instead of pairing with With_End.
 */
#include "Files/Object/Object_With.h"

#include "Files/Code/VM_With.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"
#include "Platform/MemoryManager.h"

namespace {

// Head of the collection list; every instance's collection link is off it
// between blocks.
CInstanceLink s_collection{&s_collection, &s_collection, &s_collection};

CInstanceLink& CollectionHead() { return s_collection; }

// One skip flag is enough to exclude an instance that still has its active flag.
bool IsActive(const CInstance* instance)
{
    return (instance->m_Instflags & INSTANCE_FLAG_ACTIVE) && !(instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS);
}

bool MatchesObject(const CInstance* instance, int32_t objectIndex)
{
    return instance->pObject && instance->pObject->IsOrDescendsFrom(objectIndex);
}

// The block list for count instances given in order by next(): the
// terminator first, then all but the last; self becomes the last.
template <typename Next>
int32_t BuildList(WithRecord* record, CInstance** self, int32_t count, Next next)
{
    // Returning here leaves record->list null, so With_Next stops at once and With_End has nothing
    // to free.
    if (count <= 0)
        return 0;
    auto** list = static_cast<CInstance**>(MEM_ALLOC_NOZERO(sizeof(CInstance*) * static_cast<uint64_t>(count)));
    if (!list)
        return 0;
    list[0] = nullptr;
    // For A, B, C the array becomes {null, A, B}, self is C and the cursor is list + 3. With_Next
    // then yields B, A and stops on the null.
    for (int32_t i = 1; i < count; ++i)
        list[i] = next();
    *self = next();
    record->list = list;
    record->cursor = list + count;
    return count;
}

int32_t BeginAll(WithRecord* record, CInstance** self)
{
    // No current room answers -1, while a room without active instances answers 0; With_Begin
    // passes both on and changes neither self nor other.
    CRoomInstances* room = g_pCurrentInstances;
    if (!room)
        return -1;
    if (room->active.count <= 0 || !room->active.head)
        return 0;
    // The list's length bounds the count: one block and one walk. The last
    // instance taken lands in the entry the cursor starts on, and becomes self.
    auto** list = static_cast<CInstance**>(
        MEM_ALLOC_NOZERO(sizeof(CInstance*) * (static_cast<uint64_t>(room->active.count) + 1)));
    if (!list)
        return 0;
    list[0] = nullptr;
    int32_t count = 0;
    // The array has room for active.count instances after the terminator, so the count test keeps
    // the writes inside it even if the chain is longer than its stated length.
    for (CInstance* i = room->active.head; i && count < room->active.count; i = i->m_pNext)
        if (IsActive(i))
            list[++count] = i;
    // The record has not been given the array yet, so it has to be freed here.
    if (count == 0) {
        MemoryManager_Free(list);
        return 0;
    }
    *self = list[count];
    record->list = list;
    record->cursor = list + count;
    return count;
}

// A list of only the terminator: the body runs once, for self.
int32_t BeginSingle(WithRecord* record)
{
    auto** list = static_cast<CInstance**>(MEM_ALLOC_NOZERO(sizeof(CInstance*)));
    if (!list)
        return 0;
    list[0] = nullptr;
    record->list = list;
    // The cursor starts one past the null, so the first With_Next reads it and ends the loop after
    // one pass.
    record->cursor = list + 1;
    return 1;
}

// Sorts a numeric target by range: the special negatives first, then object indices below
// INSTANCE_ID_FIRST, then instance ids. Self is written only once the list exists, so a failed
// allocation leaves it alone.
int32_t BeginId(WithRecord* record, CInstance** self, CInstance** other, int32_t id)
{
    if (id == -9)
        id = INSTANCE_TARGET_NOONE;
    switch (id) {
    case INSTANCE_TARGET_SELF:
    case -6: return BeginSingle(record);
    case INSTANCE_TARGET_OTHER: {
        // Only self is set here; With_Begin then puts the saved self into other, which completes
        // the swap.
        const int32_t n = BeginSingle(record);
        if (n > 0)
            *self = record->savedOther;
        return n;
    }
    case INSTANCE_TARGET_ALL: return BeginAll(record, self);
    case INSTANCE_TARGET_NOONE:
    case INSTANCE_TARGET_GLOBAL:
    case -7: return -1;
    default: break;
    }
    (void)other;
    if (id < 0)
        return 0;
    if (id < INSTANCE_ID_FIRST)
        return With_CollectObjectInstances(record, self, id);
    // An id is looked up directly, and an inactive instance counts as no match.
    CInstance* instance = InstanceMap_Find(id);
    if (!instance || !IsActive(instance))
        return 0;
    const int32_t n = BeginSingle(record);
    if (n > 0)
        *self = instance;
    return n;
}

}  // namespace

void Instance_MoveToWithListTail(CInstance* instance)
{
    // Unlinking first matters because one link can sit at only one place in the list. Moving to
    // the tail also makes this instance the next one to become self, unless another is added after
    // it.
    CInstanceLink& link = instance->instanceLinks[INSTANCE_LINK_WITH_COLLECT];
    if (link.IsLinked())
        link.Unlink();
    CollectionHead().Append(&link);
}

int32_t With_CollectObjectInstances(WithRecord* record, CInstance** self, int32_t objectIndex)
{
    CObject* object = Object_Lookup(objectIndex);
    if (!object)
        return 0;
    CInstanceLink& head = CollectionHead();
    // Entries left on the list would look already collected to add() and would not be counted, so
    // it is emptied first.
    while (head.next != &head)
        head.next->Unlink();

    int32_t count = 0;
    // Being linked is the mark for "already counted". If the object list gives A, B and the
    // changed array gives A again, the count stays 2 but the order becomes B, A, so the body sees
    // A first.
    auto add = [&count](CInstance* instance) {
        if (!instance->instanceLinks[INSTANCE_LINK_WITH_COLLECT].IsLinked())
            ++count;
        Instance_MoveToWithListTail(instance);
    };
    // Walked from oldest to newest, so the body, which runs backwards, starts with the newest of
    // these.
    for (ObjectInstanceNode* node = object->m_allOldest; node; node = node->newer)
        if (node->instance && IsActive(node->instance))
            add(node->instance);
    // The changed and pending sets are not sorted by object, hence the extra MatchesObject test in
    // both loops.
    for (int32_t i = 0; i < g_ChangedInstances.count; ++i) {
        CInstance* instance = g_ChangedInstances.items[i];
        if (instance && IsActive(instance) && MatchesObject(instance, objectIndex))
            add(instance);
    }
    for (PendingInstanceNode* n = g_PendingInstances.next; n != &g_PendingInstances; n = n->next)
        if (n->instance && IsActive(n->instance) && MatchesObject(n->instance, objectIndex))
            add(n->instance);

    CInstanceLink* walk = head.next;
    // The walk yields exactly count instances because each link on the list was counted once.
    const int32_t built = BuildList(record, self, count, [&walk] {
        CInstance* instance = CInstance::FromLink(walk, INSTANCE_LINK_WITH_COLLECT);
        walk = walk->next;
        return instance;
    });
    // Runs even when BuildList failed, so no instance keeps a link from this collection.
    while (head.next != &head)
        head.next->Unlink();
    return built;
}

int32_t With_Begin(WithRecord* record, CInstance** self, CInstance** other, const RValue* target)
{
    // Saved before anything else, since the target "other" reads savedOther and With_End restores
    // from both on every outcome, 0 and -1 included.
    record->savedSelf = *self;
    record->savedOther = *other;
    record->list = nullptr;
    record->cursor = nullptr;
    int32_t result = -1;
    switch (target->Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        result = BeginId(record, self, other, Arg_GetInt32(const_cast<RValue*>(target), 0));
        break;
    case VALUE_OBJECT:
        // An object value holding no object names nothing to run as self.
        if (!target->obj)
            return 0;
        *self = reinterpret_cast<CInstance*>(target->obj);
        // No list is built for an object value; With_Next treats a null list as finished, so the
        // body runs once.
        result = 1;
        break;
    case VALUE_UNDEFINED: return -1;
    default:
        Error_Report("invalid with reference");
        return 0;
    }
    if (result >= 1)
        *other = record->savedSelf;
    return result;
}

void With_End(WithRecord* record, CInstance** self, CInstance** other)
{
    // Clearing the pointers after the free keeps a second call from freeing the array again.
    if (record->list) {
        MemoryManager_Free(record->list);
        record->list = nullptr;
        record->cursor = nullptr;
    }
    *self = record->savedSelf;
    *other = record->savedOther;
}

void With_CollectForBytecode(int32_t target, VMWithSet* out)
{
    WithRecord record;
    CInstance* self = nullptr;
    int32_t count = 0;
    if (target == INSTANCE_TARGET_ALL) {
        count = BeginAll(&record, &self);
    } else if (target >= 0 && target < INSTANCE_ID_FIRST) {
        count = With_CollectObjectInstances(&record, &self, target);
    } else if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = InstanceMap_Find(target);
        // A single instance needs no array: only last and count are written.
        if (instance && IsActive(instance)) {
            out->last = instance;
            out->count = 1;
        }
        return;
    }
    // When nothing was collected, out is left as the caller set it up.
    if (count <= 0) {
        MemoryManager_Free(record.list);
        return;
    }
    // Ownership of the array passes to out. It holds count - 1 instances after its null, and last
    // is the remaining one.
    out->list = record.list;
    out->last = self;
    out->count = count;
}
