/*
 * Holds the collector's shared state: the table that gives objects their slots, the mark stack,
 * the root container and the lists of deferred releases. A slot comes from a stack of free ranges,
 * or failing that from a circular scan, and the table grows once all slots are live; a freed slot
 * goes back as a range of one. Marking queues an object at most once at a time, using a flag on
 * the object that mirrors its presence on the stack. The root container hangs from the global
 * object, or is remembered in the last generation when there is none.
 */
#include "Files/Code/Code_GC.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Platform/MemoryManager.h"

#include <cstring>

bool g_GCActive = false;
int32_t g_GCOldestTouchedGeneration = -1;
ZRObjectBase* g_pGlobalObject = nullptr;

uint32_t g_GCPass = 1;
int32_t g_GCNewObjectGeneration = 0;
int32_t g_GCMarkFilterGeneration = GC_NO_FILTER_GENERATION;
bool g_GCForceMark = false;
int32_t g_GCTouchedCount = 0;
int32_t g_GCDisposeId = -1;
namespace {
bool s_disposeLookups = false;
}  // namespace
void GC_SetDisposeLookups(bool on) { s_disposeLookups = on; }
bool GC_DisposeLookups() { return s_disposeLookups; }
GCMarkStack g_GCMarkStack = {nullptr, 0, 0};
// The table exists before the entry routine: 128 slots, all free as one
// range, and a 4-word bitmap, in static blocks that the first growth copies
// out of.
namespace {
constexpr int32_t kInitialSlots = 128;
ZRObjectBase* s_initialEntries[kInitialSlots];
uint32_t s_initialOccupancy[kInitialSlots / 32];
int32_t s_initialRanges[2] = {0, kInitialSlots - 1};
}  // namespace
GCSlotTable g_GCSlotTable = {s_initialEntries, kInitialSlots, 0, 0, s_initialRanges, 2, 2, 0, s_initialOccupancy,
                             kInitialSlots / 32};
GCGeneration g_GCGenerations[GC_GENERATIONS] = {
    {0x7FFFFFFF, -1}, {0x7FFFFFFF, -1}, {0x7FFFFFFF, -1}, {0x7FFFFFFF, -1}, {0x7FFFFFFF, -1},
};

// Keeps a running maximum: noting generations 1, 3 and 2 in turn leaves 3.
void GC_NoteGeneration(ZRObjectBase* object)
{
    if (object && object->gcGeneration > g_GCOldestTouchedGeneration)
        g_GCOldestTouchedGeneration = object->gcGeneration;
}

// ---- Root container and shared prototypes ----

GCObjectContainer* g_pRootContainer = nullptr;
void (*g_GCReleaseInstancePhysics)(ZRObjectBase* instance) = nullptr;

namespace {

constexpr int32_t kPrototypeCells = 64;
ZRObjectBase** s_prototypeCells[kPrototypeCells] = {};
int32_t s_prototypeCellCount = 0;

}  // namespace

GCObjectContainer* GC_CreateRootContainer()
{
    if (g_pRootContainer)
        return g_pRootContainer;
    auto* container = new GCObjectContainer();
    if (!container)
        return nullptr;
    if (container->gcSlot < 0) {
        delete container;  // off the main thread, or the table could not grow
        return nullptr;
    }
    g_pRootContainer = container;
    if (g_pGlobalObject) {
        // Written directly: the global object may already refuse new members.
        RValue* slot = g_pGlobalObject->SlotByName("@@ObjectContainer@@");
        slot->FreeValue();
        slot->v64 = 0;
        slot->obj = container;
        slot->flags = 0;
        slot->kind = VALUE_OBJECT;
        // The slot was filled by hand, so the barrier has to be called by hand too; it tells the
        // collector that the global object now refers to the container.
        GC_WriteBarrier(g_pGlobalObject, container);
    } else {
        // No global object to hang from: a root of its own.
        container->gcGeneration = GC_GENERATIONS - 1;
        // With no object referring to it, the container is entered directly in the last
        // generation's remembered objects and slot range, in place of the barrier used in the
        // other branch.
        g_GCGenerations[GC_GENERATIONS - 1].Remember(container);
        g_GCGenerations[GC_GENERATIONS - 1].ExtendSlotRange(container->gcSlot);
    }
    return container;
}

void GC_AddToRootContainer(ZRObjectBase* object)
{
    GCObjectContainer* root = g_pRootContainer;
    // Without a root container the call does nothing, so an object passed in before
    // GC_CreateRootContainer has succeeded is not held.
    if (!root || !object || !GC_CheckMainThread(GC_STORE_THREAD_TEXT))
        return;
    // The object is both key and value, so the map works as a set and removal needs just the
    // pointer.
    GCObjectContainer::MapInsert(root->objectMap, object, object);
    GC_WriteBarrier(root, object);
}

void GC_RemoveFromContainer(ZRObjectBase* object)
{
    GCObjectContainer* root = g_pRootContainer;
    if (!object || !GC_CheckMainThread(GC_STORE_THREAD_TEXT))
        return;
    // Runs before the root test, so the hook is called for an instance even when there is no root
    // container or its map is empty.
    if (object->objectKind == OBJECT_KIND_INSTANCE && g_GCReleaseInstancePhysics)
        g_GCReleaseInstancePhysics(object);
    if (!root || !root->objectMap)
        return;
    ObjectMap::Remove(root->objectMap, object);
    root->ShrinkMap();
}

// Records the address of the caller's pointer variable, not the prototype itself, so that variable
// must outlive later calls of GC_ForgetSharedPrototypes. Registering it twice has no effect, and a
// 65th cell is not recorded.
void GC_RegisterPrototypeCell(ZRObjectBase** cell)
{
    for (int32_t i = 0; i < s_prototypeCellCount; ++i)
        if (s_prototypeCells[i] == cell)
            return;
    if (cell && s_prototypeCellCount < kPrototypeCells)
        s_prototypeCells[s_prototypeCellCount++] = cell;
}

void GC_ForgetSharedPrototypes()
{
    // The cells are set to null but stay registered, so prototypes created again in the same
    // variables are covered by the next call.
    for (int32_t i = 0; i < s_prototypeCellCount; ++i)
        *s_prototypeCells[i] = nullptr;
    g_pStructPrototype = nullptr;
    g_pMethodPrototype = nullptr;
}

// ---- Marking ----

void GC_PushMark(ZRObjectBase* object, bool force)
{
    // Objects already queued or already marked in this pass are skipped, which keeps a cycle of
    // references from being queued over and over.
    if (!object || (object->objectFlags & OBJECT_FLAG_MARK_QUEUED) || object->lastMarkPass == g_GCPass)
        return;
    // With the filter at 1, an object of generation 2 is left out unless the mark is forced.
    if (!force && object->gcGeneration > g_GCMarkFilterGeneration)
        return;
    GCMarkStack& s = g_GCMarkStack;
    if (s.count == s.capacity) {
        const int32_t capacity = s.capacity ? s.capacity * 2 : 1;
        void* entries = MemoryManager_Realloc(s.entries, sizeof(GCMarkEntry) * static_cast<uint64_t>(capacity),
                                              __FILE__, __LINE__, false);
        if (!entries)
            return;  // reported by the manager; the object stays unqueued
        s.entries = static_cast<GCMarkEntry*>(entries);
        s.capacity = capacity;
    }
    // Set only once there is room for the entry; a flag on an object that is not on the stack
    // would block its later marks.
    object->objectFlags |= OBJECT_FLAG_MARK_QUEUED;
    s.entries[s.count++] = GCMarkEntry{object, static_cast<uint8_t>(force ? 1 : 0)};
}

// Drops the queued entries without marking them. Each flag must be cleared, or GC_PushMark would
// refuse those objects from then on. The entry block is kept for reuse.
void Code_EmptyGCMarkStack()
{
    for (int32_t i = 0; i < g_GCMarkStack.count; ++i)
        g_GCMarkStack.entries[i].object->objectFlags &= ~OBJECT_FLAG_MARK_QUEUED;
    g_GCMarkStack.count = 0;
}

void GC_MarkValue(const RValue* value, ZRObjectBase* container)
{
    (void)container;  // the referrer, for the collector's statistics
    switch (value->kind & KIND_MASK) {
    case VALUE_ARRAY:
        // An array is marked through its holder, because the stack takes objects; one without a
        // holder is ignored by GC_PushMark.
        if (value->arr)
            GC_PushMark(value->arr->holder, false);
        break;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        GC_PushMark(value->obj, false);
        break;
    default:
        break;
    }
}

// ---- Slot table ----

namespace {

template <typename T>
bool GrowArray(T** array, int64_t count)
{
    void* grown = MemoryManager_Realloc(*array, sizeof(T) * static_cast<uint64_t>(count), __FILE__, __LINE__, false);
    if (!grown)
        return false;
    *array = static_cast<T*>(grown);
    return true;
}

// Grows a block of the table; the static starting blocks are copied out of,
// never reallocated.
template <typename T>
bool GrowArray(T** array, int64_t oldCount, int64_t count, T* initialBlock)
{
    void* grown = nullptr;
    if (*array == initialBlock) {
        grown = MemoryManager_Alloc(sizeof(T) * static_cast<uint64_t>(count), __FILE__, __LINE__, false);
        if (grown && oldCount > 0)
            std::memcpy(grown, initialBlock, sizeof(T) * static_cast<uint64_t>(oldCount));
    } else {
        grown = MemoryManager_Realloc(*array, sizeof(T) * static_cast<uint64_t>(count), __FILE__, __LINE__, false);
    }
    if (!grown)
        return false;
    *array = static_cast<T*>(grown);
    return true;
}

bool PushRange(GCSlotTable& t, int32_t cursor, int32_t last)
{
    if (t.freeRangeCount + 2 > t.freeRangeCapacity) {
        // One pair per slot is the most the stack can need.
        const int64_t capacity = t.capacity > 0 ? int64_t(t.capacity) * 2 : 2;
        // The size counts ints, two to a range: with 128 slots the block goes from 2 ints to 256.
        // Grow therefore raises the slot capacity before it pushes the new range.
        if (capacity < t.freeRangeCount + 2 ||
            !GrowArray(&t.freeRanges, t.freeRangeCapacity, capacity, s_initialRanges))
            return false;
        t.freeRangeCapacity = static_cast<int32_t>(capacity);
    }
    t.freeRanges[t.freeRangeCount++] = cursor;
    t.freeRanges[t.freeRangeCount++] = last;
    return true;
}

bool Grow(GCSlotTable& t)
{
    // Grows by about half, in 64 bits to avoid overflow: 128 gives 387 / 2 = 193, then 291. The
    // added 3 lets even an empty table grow, to 1.
    const int64_t wanted = (int64_t(t.capacity) * 3 + 3) / 2;
    if (wanted > 0x3FFFFFFF)
        return false;
    const int32_t capacity = static_cast<int32_t>(wanted);
    const int32_t words = (capacity + 31) / 32;
    // The capacity is raised only after both blocks have grown. If the second one fails, the
    // larger entries block stays in use under the old capacity and the next attempt starts from
    // there.
    if (!GrowArray(&t.entries, t.capacity, capacity, s_initialEntries))
        return false;
    std::memset(static_cast<void*>(t.entries + t.capacity), 0, sizeof(ZRObjectBase*) * size_t(capacity - t.capacity));
    if (!GrowArray(&t.occupancy, t.occupancyWords, words, s_initialOccupancy))
        return false;
    std::memset(t.occupancy + t.occupancyWords, 0, sizeof(uint32_t) * size_t(words - t.occupancyWords));
    t.occupancyWords = words;
    const int32_t old = t.capacity;
    t.capacity = capacity;
    // A range lost for lack of memory is found again by the circular scan.
    PushRange(t, old, capacity - 1);
    return true;
}

}  // namespace

int32_t GCSlotTable::Add(ZRObjectBase* object)
{
    // The thread check is a call only while the collector runs.
    if (g_GCActive && !GC_CheckMainThread(GC_ALLOC_THREAD_TEXT))
        return -1;
    if (liveCount == capacity && !Grow(*this))
        return -1;  // the manager reported the failed growth
    int32_t found = -1;
    // The common case first: the slot freed last, a one-slot range on top.
    if (freeRangeCount > 0) {
        const int32_t cursor = freeRanges[freeRangeCount - 2];
        if (cursor == freeRanges[freeRangeCount - 1] && cursor >= 0 && cursor < capacity && !entries[cursor]) {
            freeRangeCount -= 2;
            found = cursor;
        }
    }
    while (freeRangeCount > 0 && found < 0) {
        int32_t& cursor = freeRanges[freeRangeCount - 2];
        const int32_t last = freeRanges[freeRangeCount - 1];
        if (last < cursor + 1) {
            // Ranges are inclusive: the last slot is taken as the range is
            // popped, so a freed one-slot range is reused at once.
            freeRangeCount -= 2;
            if (cursor == last && cursor >= 0 && cursor < capacity && !entries[cursor])
                found = cursor;
            continue;
        }
        // The cursor is a reference, so the range shrinks in place on the stack. The starting
        // range 0 to 127 gives 0 up to 126 here, and 127 when the branch above pops it.
        const int32_t slot = cursor++;
        if (slot >= 0 && slot < capacity && !entries[slot])
            found = slot;
    }
    if (found < 0) {
        // Reached when the ranges are used up although a slot is still free, as after a failed
        // PushRange. With 128 slots and 126 allocated last, it tries 126, 127, 0 and so on.
        for (int32_t i = 0; i < capacity; ++i) {
            const int32_t slot = (lastAllocated + i) % capacity;
            if (!entries[slot]) {
                found = slot;
                break;
            }
        }
    }
    if (found < 0)
        return -1;  // unreachable: the live count is below the capacity
    entries[found] = object;
    // Slot 70 is bit 6 of word 2.
    occupancy[found >> 5] |= 1u << (found & 31);
    lastAllocated = found;
    ++liveCount;
    return found;
}

void GCSlotTable::FreeSlot(int32_t slot)
{
    // Freeing an empty slot does nothing; otherwise the live count would drop twice and the same
    // slot would be pushed as two ranges.
    if (slot < 0 || slot >= capacity || !entries[slot])
        return;
    entries[slot] = nullptr;
    PushRange(*this, slot, slot);
    if (slot < lowestFreed)
        lowestFreed = slot;
    occupancy[slot >> 5] &= ~(1u << (slot & 31));
    --liveCount;
}

// ---- Release context ----

bool GCReleaseContext::PushValue(RValue* value, bool returnSlot)
{
    if (deferredCount == deferredCapacity) {
        const int32_t capacity = deferredCapacity ? deferredCapacity * 2 : 1;
        // One index addresses both arrays, so both must have grown before the capacity is raised.
        // The list keeps the pointer, so the value has to stay where it is until the list has been
        // worked through.
        if (!GrowArray(&deferredValues, capacity) || !GrowArray(&deferredReturnSlot, capacity))
            return false;
        deferredCapacity = capacity;
    }
    deferredValues[deferredCount] = value;
    deferredReturnSlot[deferredCount] = returnSlot ? 1 : 0;
    ++deferredCount;
    return true;
}

bool GCReleaseContext::PushArrayHolder(GCArrayThing* holder)
{
    if (arrayHolderCount == arrayHolderCapacity) {
        const int32_t capacity = arrayHolderCapacity ? arrayHolderCapacity * 2 : 1;
        if (!GrowArray(&arrayHolders, capacity))
            return false;
        arrayHolderCapacity = capacity;
    }
    arrayHolders[arrayHolderCount++] = holder;
    return true;
}

// Frees the lists but not the values or holders they point to, so pending entries must be dealt
// with first. The context is left empty and can be filled again.
void GCReleaseContext::FreeLists()
{
    MemoryManager_Free(deferredValues);
    MemoryManager_Free(deferredReturnSlot);
    MemoryManager_Free(arrayHolders);
    deferredValues = nullptr;
    deferredReturnSlot = nullptr;
    arrayHolders = nullptr;
    deferredCapacity = deferredCount = 0;
    arrayHolderCapacity = arrayHolderCount = 0;
}
