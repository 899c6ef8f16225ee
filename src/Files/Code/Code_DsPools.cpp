// Handle pools, the data-structure lock, the collector proxy, nested
// destruction and the payload maps of async results.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

// Gives containers integer handles, which are positions in one pool per container type, and
// manages their lifetime. Creation puts a pointer into a free slot; destruction empties the slot,
// clears the contents and deletes the object, following marked values into nested maps and lists.
// One recursive lock guards the map and list operations that must hold together, so they can call
// each other while holding it. Proxies stand in for containers towards the collector, and the
// remaining functions build and fill maps and lists by handle. The pools are constinit, so they
// are ready before any dynamic initialisation runs.
constinit DsPool<CDS_Map> DsMapPool;
constinit DsPool<CDS_List> DsListPool;
constinit DsPool<CDS_Grid> DsGridPool;
constinit DsPool<CDS_Queue> DsQueuePool;
constinit DsPool<CDS_Stack> DsStackPool;
constinit DsPool<CDS_Priority> DsPriorityPool;

// -1 means no map. It is reset when its map is destroyed through DsMap_DestroyIndex and by
// DS_FreeAll.
constinit int32_t g_AsyncLoadIndex = -1;

namespace {

// Made on first use, which may come during another file's static
// initialisation; the language makes that first use safe between threads.
Mutex& DsMutex()
{
    static Mutex mutex("DsMutex");
    return mutex;
}

// Nested destruction: the epoch of the destruction now running.
uint32_t g_DsStampCounter = 1;
// Containers stamped with this number have already been reached by the running destruction.
uint32_t g_DsEpoch = 0;
int32_t g_DsDestroyDepth = 0;

}  // namespace

namespace {

// How deep this thread holds the lock (it is recursive).
thread_local int32_t t_dsHeld = 0;
std::atomic<int64_t> s_mapsDestroyed[2];  // [0] without the lock, [1] with it

}  // namespace

void DsMutex_Lock()
{
    DsMutex().Lock();
    ++t_dsHeld;
}

void DsMutex_Unlock()
{
    --t_dsHeld;
    DsMutex().Unlock();
}

// The two counters are loaded one after the other, so together they are not a single snapshot.
void DsMap_DestroyCounts(int64_t* locked, int64_t* unlocked)
{
    *locked = s_mapsDestroyed[1].load();
    *unlocked = s_mapsDestroyed[0].load();
}

// ---- Pools ----

template <typename T>
int32_t DsPool<T>::Alloc(T* container)
{
    // The lowest empty slot is used first, so the handle of a destroyed container can soon name a
    // new one.
    for (int32_t i = 0; i < count; ++i)
        if (!slots[i]) {
            slots[i] = container;
            return i;
        }
    // Grows by 16, so a full pool of 16 becomes 32. The new slots are nulled, which lets lookups
    // go up to capacity and not just count. On failure the result is -1 and the container still
    // belongs to the caller.
    if (count >= capacity) {
        void* grown = MemoryManager_Realloc(slots, uint64_t(count + 16) * sizeof(T*), __FILE__, __LINE__, true);
        if (!grown)
            return -1;
        slots = static_cast<T**>(grown);
        for (int32_t i = count; i < count + 16; ++i)
            slots[i] = nullptr;
        capacity = count + 16;
    }
    slots[count] = container;
    return count++;
}

// Slots {A, null, C} give 2 live, highest 2 and size 3; with nothing live, highest is -1. Both
// pointers may be null.
template <typename T>
int32_t DsPool<T>::CountLive(int32_t* highest, int32_t* size) const
{
    int32_t live = 0;
    int32_t top = -1;
    for (int32_t i = 0; i < count; ++i)
        if (slots[i]) {
            ++live;
            top = i;
        }
    if (highest)
        *highest = top;
    if (size)
        *size = count;
    return live;
}

// The member templates are defined in this source file, so other sources can link against them
// only through these instantiations.
template struct DsPool<CDS_Map>;
template struct DsPool<CDS_List>;
template struct DsPool<CDS_Grid>;
template struct DsPool<CDS_Queue>;
template struct DsPool<CDS_Stack>;
template struct DsPool<CDS_Priority>;

int32_t DsMap_AllocSlot(CDS_Map* map)
{
    DsMutexScope lock;
    return DsMapPool.Alloc(map);
}

int32_t DsList_AllocSlot(CDS_List* list)
{
    DsMutexScope lock;
    return DsListPool.Alloc(list);
}

// Unlike the map and list versions above, these four take no lock.
int32_t DsGrid_AllocSlot(CDS_Grid* grid) { return DsGridPool.Alloc(grid); }
int32_t DsQueue_AllocSlot(CDS_Queue* queue) { return DsQueuePool.Alloc(queue); }
int32_t DsStack_AllocSlot(CDS_Stack* stack) { return DsStackPool.Alloc(stack); }
int32_t DsPriority_AllocSlot(CDS_Priority* priority) { return DsPriorityPool.Alloc(priority); }

int32_t DsGrid_CountLive(int32_t* highest, int32_t* size) { return DsGridPool.CountLive(highest, size); }
int32_t DsList_CountLive(int32_t* highest, int32_t* size) { return DsListPool.CountLive(highest, size); }
int32_t DsMap_CountLive(int32_t* highest, int32_t* size) { return DsMapPool.CountLive(highest, size); }
int32_t DsPriority_CountLive(int32_t* highest, int32_t* size) { return DsPriorityPool.CountLive(highest, size); }
int32_t DsQueue_CountLive(int32_t* highest, int32_t* size) { return DsQueuePool.CountLive(highest, size); }
int32_t DsStack_CountLive(int32_t* highest, int32_t* size) { return DsStackPool.CountLive(highest, size); }

// Hands out the pool's own array, in which destroyed grids are null. A later Alloc may move it, so
// the pointer must not be kept across one. The other GetPool functions work the same way.
CDS_Grid** DsGrid_GetPool(int32_t* count)
{
    *count = DsGridPool.count;
    return DsGridPool.slots;
}

CDS_Priority** DsPriority_GetPool(int32_t* count)
{
    *count = DsPriorityPool.count;
    return DsPriorityPool.slots;
}

CDS_Queue** DsQueue_GetPool(int32_t* count)
{
    *count = DsQueuePool.count;
    return DsQueuePool.slots;
}

CDS_Stack** DsStack_GetPool(int32_t* count)
{
    *count = DsStackPool.count;
    return DsStackPool.slots;
}

// ---- Nested destruction ----

DsDestroyScope::DsDestroyScope(uint32_t* startStamp)
{
    // Only the outermost scope takes a new epoch; nested ones share it. Destroying a map that
    // holds a list thus gives both the same stamp.
    if (g_DsDestroyDepth++ == 0) {
        if (++g_DsStampCounter == 0)
            g_DsStampCounter = 1;  // 0 is the stamp of containers never destroyed
        g_DsEpoch = g_DsStampCounter;
    }
    *startStamp = g_DsEpoch;
}

// The epoch stays as it is; the next outermost scope replaces it.
DsDestroyScope::~DsDestroyScope() { --g_DsDestroyDepth; }

// Destroys the map or list whose handle the value holds. Anything not marked as a map is taken for
// a list, so callers test DS_MARKS first, and it must run inside a DsDestroyScope because it
// compares with the current epoch.
void Ds_DestroyMarked(const RValue& value)
{
    alignas(RValue) unsigned char raw[sizeof(RValue)];
    // A byte copy, so the marks can be masked off for the conversion without touching the value or
    // its reference count.
    std::memcpy(raw, &value, sizeof(RValue));
    RValue* masked = reinterpret_cast<RValue*>(raw);
    masked->kind &= KIND_MASK;
    const int32_t index = Value_ToInt32(masked);
    if (value.kind & DS_MARK_MAP) {
        CDS_Map* map = DsMapPool.Get(index);
        if (!map || map->destroyStamp == g_DsEpoch)
            return;
        // Stamped and taken out of the pool before Clear. If map A holds B and B holds A, the way
        // back finds A's slot empty and stops.
        map->destroyStamp = g_DsEpoch;
        DsMapPool.slots[index] = nullptr;
        map->Clear();
        delete map;
    } else {
        CDS_List* list = DsListPool.Get(index);
        if (!list || list->destroyStamp == g_DsEpoch)
            return;
        list->destroyStamp = g_DsEpoch;
        DsListPool.slots[index] = nullptr;
        list->Clear();
        delete list;
    }
}

void DsMap_DestroyIndex(int32_t index)
{
    DsMutexScope lock;
    CDS_Map* map = DsMapPool.Get(index);
    if (!map)
        return;
    // The scope writes the stamp only when it starts, so the map may be deleted while the scope is
    // still open.
    DsDestroyScope destruction(&map->destroyStamp);
    DsMapPool.slots[index] = nullptr;
    // The async pass must not destroy a new map that reuses the index.
    if (g_AsyncLoadIndex == index)
        g_AsyncLoadIndex = -1;
    map->Clear();
    delete map;
    ++s_mapsDestroyed[t_dsHeld > 0 ? 1 : 0];
}

void DsList_DestroyIndex(int32_t index)
{
    DsMutexScope lock;
    CDS_List* list = DsListPool.Get(index);
    if (!list)
        return;
    DsDestroyScope destruction(&list->destroyStamp);
    DsListPool.slots[index] = nullptr;
    list->Clear();
    delete list;
}

// ---- The collector proxy ----

DS_GCProxy::DS_GCProxy(int32_t kind, void* owner) : ZRObjectBase(0, VALUE_UNSET), containerKind(kind), container(owner)
{
    // The container is no collected object itself, so the proxy joins the collector and its root
    // container on its behalf.
    EnterCollector(OBJECT_KIND_CONTAINER);
    GC_AddToRootContainer(this);
}

bool DS_GCProxy::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    // If the base refuses the mark, the contents are not visited.
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    switch (containerKind) {
    case DS_KIND_MAP:
        static_cast<CDS_Map*>(container)->ForEach([this](MapEntry* e) {
            GC_MarkValue(&e->key, this);
            GC_MarkValue(&e->value, this);
        });
        break;
    case DS_KIND_LIST: {
        auto* list = static_cast<CDS_List*>(container);
        for (int32_t i = 0; i < list->count; ++i)
            GC_MarkValue(&list->items[i], this);
        break;
    }
    case DS_KIND_STACK: {
        auto* stack = static_cast<CDS_Stack*>(container);
        for (int32_t i = 0; i < stack->count; ++i)
            GC_MarkValue(&stack->items[i], this);
        break;
    }
    case DS_KIND_QUEUE: {
        auto* queue = static_cast<CDS_Queue*>(container);
        // Only head up to tail is live; items before head have left the queue.
        for (int32_t i = queue->head; i < queue->tail; ++i)
            GC_MarkValue(&queue->items[i], this);
        break;
    }
    case DS_KIND_GRID: {
        auto* grid = static_cast<CDS_Grid*>(container);
        const int64_t cells = grid->cells ? int64_t(grid->width) * grid->height : 0;
        for (int64_t i = 0; i < cells; ++i)
            GC_MarkValue(&grid->cells[i], this);
        break;
    }
    case DS_KIND_PRIORITY: {
        auto* priority = static_cast<CDS_Priority*>(container);
        for (int32_t i = 0; i < priority->count; ++i) {
            // A priority can hold a collected value just as its item can, so both arrays are
            // marked.
            GC_MarkValue(&priority->values[i], this);
            GC_MarkValue(&priority->priorities[i], this);
        }
        break;
    }
    default:
        break;  // detached
    }
    return true;
}

// Deletes the proxy itself, so it must not be touched afterwards. The container is not freed here
// or in FreeOnThread.
void DS_GCProxy::Free(bool keepMap)
{
    ReleaseMap(keepMap);
    protoObject = nullptr;
    delete this;
}

void DS_GCProxy::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ReleaseMapOnThread(keepMap, context);
    delete this;
}

// Makes the proxy at first need and returns the existing one from then on. The result may be null,
// and since the slot then stays null, the next call tries again.
DS_GCProxy* DsProxy_Ensure(DS_GCProxy** slot, int32_t kind, void* container)
{
    if (!*slot) {
        DS_GCProxy* proxy = new DS_GCProxy(kind, container);
        if (proxy && proxy->gcSlot < 0) {
            // Refused by the collector (off the main thread): no proxy.
            delete proxy;
            proxy = nullptr;
        }
        *slot = proxy;
    }
    return *slot;
}

void DsProxy_Detach(DS_GCProxy** slot)
{
    DS_GCProxy* proxy = *slot;
    if (!proxy)
        return;
    // The proxy is not deleted here and can outlive its container, so the link is cut: a later
    // Mark takes the default case and does not read the dead container.
    proxy->containerKind = DS_KIND_DETACHED;
    proxy->container = nullptr;
    GC_RemoveFromContainer(proxy);
    *slot = nullptr;
}

// ---- Payload maps ----

int32_t CreateDsMap(int32_t count, const DsMapTriple* triples)
{
    CDS_Map* map = new CDS_Map(256);
    // Filled before the lock is taken, since no other thread can reach the map until it has a
    // handle. A key given twice keeps its first value, because AddPair goes through Add.
    for (int32_t i = 0; i < count; ++i)
        map->AddPair(triples[i].key, triples[i].real, triples[i].text);
    DsMutexScope lock;
    const int32_t index = DsMapPool.Alloc(map);
    if (index < 0)
        delete map;
    return index;
}

// Each entry must be passed as exactly a const char*, a double and a const char*. A plain 0 for
// the number is an int, and reading it as a double is undefined; a missing text must be a null
// pointer.
int32_t CreateDsMap(int32_t count, ...)
{
    CDS_Map* map = new CDS_Map(256);
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        map->AddPair(key, real, text);
    }
    va_end(args);
    DsMutexScope lock;
    const int32_t index = DsMapPool.Alloc(map);
    if (index < 0)
        delete map;
    return index;
}

CDS_Map* GetDsMap(int32_t index)
{
    DsMutexScope lock;
    // Going up to capacity is allowed because Alloc nulls the slots it has not handed out. The
    // lock covers the lookup alone.
    return index >= 0 && index < DsMapPool.capacity ? DsMapPool.slots[index] : nullptr;
}

void DestroyDsMap(int32_t index, bool quiet)
{
    DsMutexScope lock;
    // The lock is held from the test to the destruction, so no other thread can empty the slot in
    // between. DsMap_DestroyIndex takes it again, which a recursive lock permits.
    if (DsMapPool.Exists(index))
        DsMap_DestroyIndex(index);
    else if (!quiet)
        g_OutputConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", index);
}

namespace {

// True means the map exists, even if the key was already there and kept its old value. AddToMap
// differs: it returns what Add says.
bool TryAdd(int32_t index, const char* key, const RValue& value)
{
    DsMutexScope lock;
    if (!key || index < 0 || index >= DsMapPool.capacity || !DsMapPool.slots[index])
        return false;
    RValue k;
    Value_InitString(&k, key);
    DsMapPool.slots[index]->Add(k, value);
    return true;
}

// A list or map named by an extension: the reference errors of Arg_GetRef
// are reported for a bad index.
template <typename T>
T* Resolve(DsPool<T>& pool, uint32_t tag, int32_t index)
{
    RValue arg = RValue::Real(index);
    const int32_t i = Arg_GetRef(&arg, 0, tag, pool.count, reinterpret_cast<void* const*>(pool.slots), false, false);
    return pool.Get(i);
}

}  // namespace

bool DsMap_TryAddReal(int32_t index, const char* key, double value) { return TryAdd(index, key, RValue::Real(value)); }

bool DsMap_TryAddBool(int32_t index, const char* key, bool value) { return TryAdd(index, key, RValue::Bool(value)); }

void DsMap_AddValue(int32_t index, const char* key, const RValue* value)
{
    // With a null value this stays as constructed and is stored like that.
    RValue copy;
    if (value)
        copy = *value;
    DsMutexScope lock;
    RValue arg = RValue::Real(index);
    const int32_t i = Arg_GetRef(&arg, 0, DS_TAG_MAP, DsMapPool.count, reinterpret_cast<void* const*>(DsMapPool.slots),
                                 false, true);
    CDS_Map* map = DsMapPool.Get(i);
    if (!map) {
        Error_Report("Data structure with index %d, does not exist", index);
        return;
    }
    RValue k;
    Value_InitString(&k, key);
    map->Add(k, copy);
}

// ---- Add-to-map services (network and extension events) ----

namespace {

bool AddToMap(int32_t index, const char* key, const RValue& value)
{
    DsMutexScope lock;
    CDS_Map* map = DsMapPool.Get(index);
    if (!map || !key)
        return false;  // the callers made the map; a stale index is passed over
    RValue k;
    Value_InitString(&k, key);
    return map->Add(k, value);
}

}  // namespace

bool DsMap_AddReal(int32_t index, const char* key, double value) { return AddToMap(index, key, RValue::Real(value)); }

bool DsMap_AddString(int32_t index, const char* key, const char* value)
{
    RValue v;
    Value_InitString(&v, value ? value : "");
    return AddToMap(index, key, v);
}

bool DsMap_AddInt64(int32_t index, const char* key, int64_t value) { return AddToMap(index, key, RValue::Int64(value)); }

// The new list belongs to the caller through its handle. On -1 the list has already been deleted.
int32_t DsList_Create()
{
    CDS_List* list = new CDS_List();
    const int32_t index = DsList_AllocSlot(list);
    if (index < 0)
        delete list;
    return index;
}

void DsList_AddMap(int32_t listIndex, int32_t mapIndex)
{
    DsMutexScope lock;
    CDS_List* list = Resolve(DsListPool, DS_TAG_LIST, listIndex);
    if (!list)
        return;
    list->Add(RValue::Real(mapIndex));
    // Relies on Add having put the handle last. The mark makes the map part of the list, so that
    // Ds_DestroyMarked can destroy it along with the list.
    list->items[list->count - 1].kind |= DS_MARK_MAP;
}

void DsList_AddInt64(int32_t listIndex, int64_t value)
{
    if (CDS_List* list = Resolve(DsListPool, DS_TAG_LIST, listIndex))
        list->Add(RValue::Int64(value));
}

void DsMap_AddList(int32_t mapIndex, const char* key, int32_t listIndex)
{
    DsMutexScope lock;
    CDS_Map* map = Resolve(DsMapPool, DS_TAG_MAP, mapIndex);
    if (!map)
        return;
    RValue k;
    Value_InitString(&k, key);
    RValue v = RValue::Real(listIndex);
    // Marked before Add, so clearing the map also destroys the list. If the key is already there
    // Add stores nothing, and the list stays independent.
    v.kind |= DS_MARK_LIST;
    map->Add(k, v);
}

void DsList_ClearByIndex(int32_t listIndex)
{
    DsMutexScope lock;
    if (CDS_List* list = Resolve(DsListPool, DS_TAG_LIST, listIndex))
        list->Clear();
}

// Empties the map and destroys the containers its marked values name, but the map and its handle
// stay usable.
void DsMap_ClearByIndex(int32_t mapIndex)
{
    DsMutexScope lock;
    if (CDS_Map* map = Resolve(DsMapPool, DS_TAG_MAP, mapIndex))
        map->Clear();
}

// ---- Clean-up ----

namespace {

template <typename T>
void DeleteAll(DsPool<T>& pool)
{
    // Slots are emptied but the pool's array and count stay, so Alloc can fill them again.
    for (int32_t i = 0; i < pool.count; ++i) {
        T* container = pool.slots[i];
        pool.slots[i] = nullptr;
        delete container;
    }
}

}  // namespace

void DS_FreeAll()
{
    DsMutexScope lock;
    // Maps go before lists and take their nested lists with them. Those slots are null by then,
    // and DsList_DestroyIndex passes over them.
    for (int32_t i = 0; i < DsMapPool.count; ++i)
        DsMap_DestroyIndex(i);
    for (int32_t i = 0; i < DsListPool.count; ++i)
        DsList_DestroyIndex(i);
    DeleteAll(DsStackPool);
    DeleteAll(DsQueuePool);
    // Release frees the cells and detaches the proxies while the grids still exist; DeleteAll then
    // deletes the objects.
    for (int32_t i = 0; i < DsGridPool.count; ++i)
        if (CDS_Grid* grid = DsGridPool.slots[i])
            grid->Release();
    DeleteAll(DsGridPool);
    DeleteAll(DsPriorityPool);
    g_AsyncLoadIndex = -1;
}

// ---- Secure keys ----

bool DsSecure_KeysMatch(const char* text, const char* tag)
{
    if (!text || !tag)
        return false;
    // Ten blocks of 8; a text shorter than the 80-character tag differs in
    // the block where it ends, so the walk stops before passing its end.
    for (int32_t block = 0; block < 10; ++block)
        if (std::strncmp(text + block * 8, tag + block * 8, 8) != 0)
            return false;
    // Reached only after all ten blocks were equal, 80 characters in total.
    return true;
}
