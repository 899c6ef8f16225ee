// The six script containers (lists, maps, grids, queues, stacks, priority
// queues), their handle pools, the data-structure lock, the collector proxy
// that lets the collector see inside a container, and the payload maps in
// which async results travel.
//
// Every slot is an RValue that the container owns: stores assign a copy,
// overwrites release first, removals release unless the value is handed to
// the caller. Equality and order use Value_Compare with g_DsPrecision. In
// lists and maps, bits 31 (map) and 30 (list) of a stored kind word mark the
// value as the index of a container that this one owns.
//
// The text forms (WriteText/ReadText of each container) are the format of the
// ds_*_write and ds_*_read built-ins and are written in Function
// (Function_DsText.cpp), over Support's byte stream; nothing in Code calls them.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>

class DS_GCProxy;

// Container kinds (ds_exists and the proxy's kind field).
enum DsKind : int32_t {
    DS_KIND_DETACHED = -1,
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Reference tags of the handles (high 32 bits of a ref value).
constexpr uint32_t DS_TAG_LIST = 0x2000001;
constexpr uint32_t DS_TAG_MAP = 0x2000002;
constexpr uint32_t DS_TAG_GRID = 0x2000004;
constexpr uint32_t DS_TAG_QUEUE = 0x2000008;
constexpr uint32_t DS_TAG_STACK = 0x2000010;
constexpr uint32_t DS_TAG_PRIORITY = 0x2000020;

constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARKS = DS_MARK_MAP | DS_MARK_LIST;

// Owner Code; written only there.
extern double g_DsPrecision;  // 0.00000001 at start
void DsPrecision_Set(double precision);

// ---- Lock ----
void DsMutex_Lock();
void DsMutex_Unlock();
class DsMutexScope {
public:
    DsMutexScope() { DsMutex_Lock(); }
    ~DsMutexScope() { DsMutex_Unlock(); }
    DsMutexScope(const DsMutexScope&) = delete;
    DsMutexScope& operator=(const DsMutexScope&) = delete;
};

// ---- Containers ----

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue& value);
    void Insert(int32_t index, const RValue& value);
    void Set(int32_t index, const RValue& value, RValue* out = nullptr);
    void Replace(int32_t index, const RValue& value);
    void Delete(int32_t index);
    RValue* GetItem(int32_t index) { return index >= 0 && index < count ? &items[index] : nullptr; }
    int32_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    int32_t FindIndex(const RValue& value) const;
    void Sort(bool ascending);
    void Shuffle();
    void Clear();
    void CopyFrom(const CDS_List* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    // Room for n slots (zeroed); false when the memory manager refused.
    bool Reserve(int32_t n);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    uint32_t destroyStamp = 0;
    DS_GCProxy* proxy = nullptr;
};

struct MapEntry {
    RValue key;
    RValue value;
    void SetKey(const RValue& v);
    void SetValue(const RValue& v);
};

struct DsMapNode {
    DsMapNode* previous;
    DsMapNode* next;
    uint32_t hash;
    MapEntry* entry;
};

struct DsMapBucket {
    DsMapNode* first;
    DsMapNode* last;
};

struct DsMapTable {
    DsMapBucket* buckets = nullptr;
    int32_t mask = 0;
    int32_t count = 0;
};

// A lookup index beside the table, for maps of many keys: per hash, the
// first node of that hash in chain order and how many nodes share it. Open
// addressing, at most half full. The table alone keeps the map's order;
// the index only takes a lookup straight to a key's first candidate.
struct DsMapIndexSlot {
    DsMapNode* node;  // null: an empty slot
    uint32_t hash;
    uint32_t count;
};

struct DsMapIndex {
    DsMapIndexSlot* slots = nullptr;
    uint32_t mask = 0;
    uint32_t used = 0;
};

uint32_t DsKey_Hash(const RValue& key);

class CDS_Map {
public:
    explicit CDS_Map(int32_t bucketCount = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    bool Add(const RValue& key, const RValue& value);
    bool AddPair(const char* key, double real, const char* text = nullptr);
    void Set(const RValue& key, const RValue& value, RValue* out = nullptr);
    bool Replace(const RValue& key, const RValue& value);
    void Delete(const RValue& key);
    MapEntry* Find(const RValue& key) const;
    bool Exists(const RValue& key) const { return Find(key) != nullptr; }
    MapEntry* FindFirst() const;
    MapEntry* FindLast() const;
    MapEntry* FindNext(const RValue& key) const;
    MapEntry* FindPrevious(const RValue& key) const;
    int32_t Size() const { return table.count; }
    bool IsEmpty() const { return table.count == 0; }
    int32_t BucketCount() const { return table.mask + 1; }
    void Clear();
    void CopyFrom(const CDS_Map* source);
    char* WriteText() const;
    bool ReadText(const char* text);

    // Table order: bucket 0 upwards, each chain oldest first.
    template <typename F>
    void ForEach(F&& visit) const
    {
        for (int32_t b = 0; b <= table.mask; ++b)
            for (DsMapNode* n = table.buckets ? table.buckets[b].first : nullptr; n; n = n->next)
                visit(n->entry);
    }

    DsMapTable table;
    uint32_t destroyStamp = 0;
    DS_GCProxy* proxy = nullptr;
    // Unique per map made (never 0): tells a map from a later one that the
    // allocator placed at the same address.
    uint64_t serial;
    // Built once the map holds kIndexFrom entries; freed when it is emptied.
    DsMapIndex index;
    static constexpr int32_t kIndexFrom = 16;

private:
    DsMapNode* FindNode(const RValue& key, uint32_t hash) const;
    void IndexInsert(DsMapNode* node);
    void IndexRemove(DsMapNode* node);
    bool IndexGrow();
    void IndexBuild();
    void IndexFree();
    // Appends without the presence test.
    void Append(const RValue& key, const RValue& value, uint32_t hash);
    void FreeEntries();
};

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue& value);
    // The caller takes over the slot's value; the slot is left as real 0.
    RValue* Pop();
    RValue* Top() { return count > 0 ? &items[count - 1] : nullptr; }
    int32_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Stack* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue& value);
    // The caller copies the value out; the slot is then left as real 0.
    RValue* Dequeue();
    RValue* Head() { return head < tail ? &items[head] : nullptr; }
    RValue* Tail() { return head < tail ? &items[tail - 1] : nullptr; }
    int32_t Size() const { return tail - head; }
    bool IsEmpty() const { return head == tail; }
    void Clear();
    void CopyFrom(const CDS_Queue* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t tail = 0;
    int32_t head = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue& value, const RValue& priority);
    void ChangePriority(const RValue& value, const RValue& priority);
    RValue* FindPriority(const RValue& value);
    RValue* FindMax();
    RValue* FindMin();
    void DeleteMax(RValue* out);
    void DeleteMin(RValue* out);
    void DeleteValue(const RValue& value);
    int32_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Priority* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int32_t count = 0;
    int32_t valueCapacity = 0;
    RValue* values = nullptr;
    int32_t priorityCapacity = 0;
    RValue* priorities = nullptr;
    DS_GCProxy* proxy = nullptr;

private:
    bool Grow();
    int32_t Extreme(int32_t sign) const;
    void RemoveAt(int32_t index, RValue* out);
};

// Grid cell actions.
constexpr int32_t DS_GRID_SET = 1;
constexpr int32_t DS_GRID_ADD = 2;
constexpr int32_t DS_GRID_MULTIPLY = 3;

class CDS_Grid {
public:
    CDS_Grid() = default;
    ~CDS_Grid() { Release(); }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Both refuse (false, grid unchanged) a cell count that overflows or
    // cannot be allocated.
    bool Resize(int32_t w, int32_t h);
    bool ResizeKeep(int32_t w, int32_t h);
    void Release();
    void SetAll(const RValue& value);
    void CopyFrom(const CDS_Grid* source);
    RValue* Cell(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height && cells ? &cells[x + int64_t(y) * width] : nullptr; }
    void ApplyAt(int32_t gridIndex, int32_t action, int32_t x, int32_t y, const RValue& value);
    void ApplyRegion(int32_t action, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ApplyDisk(int32_t action, double x, double y, double r, const RValue& value);
    void ApplyGridRegion(int32_t action, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                         int32_t y);
    void RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DiskMax(RValue* out, double x, double y, double r);
    void DiskMin(RValue* out, double x, double y, double r);
    void RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DiskMean(RValue* out, double x, double y, double r);
    void DiskSum(RValue* out, double x, double y, double r);
    void RegionValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void RegionValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void RegionValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void DiskValueExists(RValue* out, double x, double y, double r, const RValue& value);
    void DiskValueX(RValue* out, double x, double y, double r, const RValue& value);
    void DiskValueY(RValue* out, double x, double y, double r, const RValue& value);
    void Sort(int32_t column, int32_t direction);
    void Shuffle();
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    RValue* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    DS_GCProxy* proxy = nullptr;
};
// A new grid of w x h real 0 cells (none when either is <= 0 or the count
// cannot be allocated).
CDS_Grid* DsGrid_Init(int32_t w, int32_t h);
// One cell action; any other action number does nothing.
void DsGrid_ApplyOp(int32_t action, RValue* cell, const RValue& value);
// The runtime-checks flag: true at start, false while release mode is on
// (DsGrid_SelectAccessors). It picks the routines of ds_grid_get and
// ds_grid_set, the checks of the direct accessors and the grid extremes'
// warning about mixed strings and numbers.
// Owner Code; other modules write it only through DsGrid_SetChecks (the
// data structure built-ins' release switch).
extern bool g_DsGridChecks;
inline void DsGrid_SetChecks(bool on) { g_DsGridChecks = on; }

// ---- The collector proxy ----

class DS_GCProxy : public ZRObjectBase {
public:
    DS_GCProxy(int32_t containerKind, void* container);
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;

    int32_t containerKind;
    void* container;
};
// The container's proxy, made on first need (null when it could not be made).
DS_GCProxy* DsProxy_Ensure(DS_GCProxy** slot, int32_t kind, void* container);
// Kind -1, out of the root container, and the container forgets it.
void DsProxy_Detach(DS_GCProxy** slot);

// ---- Pools ----

template <typename T>
struct DsPool {
    T** slots = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool Exists(int32_t i) const { return i >= 0 && i < count && slots[i]; }
    T* Get(int32_t i) const { return Exists(i) ? slots[i] : nullptr; }
    // Lowest free index (stored), or -1 when the slots could not grow.
    int32_t Alloc(T* container);
    int32_t CountLive(int32_t* highest, int32_t* size) const;
};
extern DsPool<CDS_Map> DsMapPool;
extern DsPool<CDS_List> DsListPool;
extern DsPool<CDS_Grid> DsGridPool;
extern DsPool<CDS_Queue> DsQueuePool;
extern DsPool<CDS_Stack> DsStackPool;
extern DsPool<CDS_Priority> DsPriorityPool;
// Tests: a slot forgotten (its container freed by the test), and every pool's
// count back to 0 once all are freed.
template <typename T>
inline void Code_ForgetDsSlot(DsPool<T>& pool, int32_t index) { pool.slots[index] = nullptr; }
inline void Code_EmptyDsPools()
{
    DsMapPool.count = DsListPool.count = DsGridPool.count = 0;
    DsStackPool.count = DsQueuePool.count = DsPriorityPool.count = 0;
}

int32_t DsMap_AllocSlot(CDS_Map* map);
int32_t DsList_AllocSlot(CDS_List* list);
int32_t DsGrid_AllocSlot(CDS_Grid* grid);
int32_t DsQueue_AllocSlot(CDS_Queue* queue);
int32_t DsStack_AllocSlot(CDS_Stack* stack);
int32_t DsPriority_AllocSlot(CDS_Priority* priority);

// What ds_map_destroy and ds_list_destroy do: nested destruction, delete,
// slot null. Nothing for an index that names no container.
void DsMap_DestroyIndex(int32_t index);
void DsList_DestroyIndex(int32_t index);
// Maps destroyed through the pool so far, with the data-structure lock held
// by the destroying thread and without (tests: the second stays 0).
void DsMap_DestroyCounts(int64_t* locked, int64_t* unlocked);

int32_t DsGrid_CountLive(int32_t* highest, int32_t* size);
int32_t DsList_CountLive(int32_t* highest, int32_t* size);
int32_t DsMap_CountLive(int32_t* highest, int32_t* size);
int32_t DsPriority_CountLive(int32_t* highest, int32_t* size);
int32_t DsQueue_CountLive(int32_t* highest, int32_t* size);
int32_t DsStack_CountLive(int32_t* highest, int32_t* size);

// The pools' slot arrays and counts.
CDS_Grid** DsGrid_GetPool(int32_t* count);
CDS_Priority** DsPriority_GetPool(int32_t* count);
CDS_Queue** DsQueue_GetPool(int32_t* count);
CDS_Stack** DsStack_GetPool(int32_t* count);

// ---- Payload maps ----

// The map index that async_load reads; -1 while no async event runs.
// Owner Code; other modules write it only through Async_SetLoadIndex (the
// async event delivery).
extern int32_t g_AsyncLoadIndex;
inline void Async_SetLoadIndex(int32_t index) { g_AsyncLoadIndex = index; }

struct DsMapTriple {
    const char* key;
    double real;
    const char* text;  // null: the real is the value
};
int32_t CreateDsMap(int32_t count, const DsMapTriple* triples);
// The variable-argument form of the extension table: count, then key text,
// double, text-or-null for each pair (the real must be passed as a double:
// an integer literal there is read as garbage).
int32_t CreateDsMap(int32_t count, ...);
CDS_Map* GetDsMap(int32_t index);
void DestroyDsMap(int32_t index, bool quiet);
bool DsMap_TryAddReal(int32_t index, const char* key, double value);
bool DsMap_TryAddBool(int32_t index, const char* key, bool value);
// Under DsMutex: CDS_Map::Add of a string key; true when added. The index is
// the caller's own map (false for one that names no map).
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddString(int32_t index, const char* key, const char* value);
bool DsMap_AddInt64(int32_t index, const char* key, int64_t value);
void DsMap_AddValue(int32_t index, const char* key, const RValue* value);

// Extension entry points.
int32_t DsList_Create();
void DsList_AddMap(int32_t listIndex, int32_t mapIndex);
void DsList_AddInt64(int32_t listIndex, int64_t value);
void DsMap_AddList(int32_t mapIndex, const char* key, int32_t listIndex);
void DsList_ClearByIndex(int32_t listIndex);
void DsMap_ClearByIndex(int32_t mapIndex);

// The secure-save tag comparison: 80 characters in blocks of 8, stopping at
// the first block that differs.
bool DsSecure_KeysMatch(const char* text, const char* tag);

// Shutdown of the data structures: every map and list destroyed (nested
// destruction), then every stack, queue, grid and priority queue deleted,
// their slots cleared and async_load reset. Runs at shutdown and before a
// game change. Main thread only.
void DS_FreeAll();
