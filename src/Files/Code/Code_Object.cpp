// The object base: header construction, the variable map, own and prototype
// lookup, the slot pool, and the method and array-holder classes.
#include "Files/Code/Code_Object.h"

#include "Files/Code/Code_Array.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"
#include "Platform/Nursery.h"

#include <cstring>

int32_t g_InitialVariableCount = 0;

// ---- Variable map ----

namespace {

constexpr int32_t kInitialBuckets = 8;

inline int32_t HashOfId(int32_t id) { return static_cast<int32_t>((static_cast<uint32_t>(id) + 1u) & 0x7FFFFFFFu); }

VariableMapBucket* NewBuckets(int32_t count)
{
    return static_cast<VariableMapBucket*>(
        MemoryManager_Alloc(sizeof(VariableMapBucket) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
}

// Robin-Hood placement into a table known to have room; no growth.
void PlaceEntry(VariableMap* map, VariableMapBucket entry)
{
    int32_t index = entry.hash & map->mask;
    int32_t probe = 0;
    for (;;) {
        VariableMapBucket& bucket = map->buckets[index];
        if (bucket.hash == 0) {
            bucket = entry;
            return;
        }
        if (bucket.hash == entry.hash) {
            // Same id: overwrite, the entry was counted already.
            bucket.slot = entry.slot;
            --map->used;
            return;
        }
        const int32_t displacement = (index + map->bucketCount - (bucket.hash & map->mask)) & map->mask;
        if (displacement < probe) {
            VariableMapBucket carried = bucket;
            bucket = entry;
            entry = carried;
            probe = displacement;
        }
        index = (index + 1) & map->mask;
        ++probe;
    }
}

}  // namespace

VariableMap* VariableMap::Create()
{
    auto* map = static_cast<VariableMap*>(MemoryManager_Alloc(sizeof(VariableMap), __FILE__, __LINE__, true));
    if (!map)
        return nullptr;
    map->buckets = NewBuckets(kInitialBuckets);
    if (!map->buckets) {
        MemoryManager_Free(map);
        return nullptr;
    }
    map->bucketCount = kInitialBuckets;
    map->used = 0;
    map->mask = kInitialBuckets - 1;
    map->growMark = static_cast<int32_t>(kInitialBuckets * 0.6);
    return map;
}

void VariableMap::Destroy(VariableMap* map)
{
    if (!map)
        return;
    MemoryManager_Free(map->buckets);
    MemoryManager_Free(map);
}

RValue* VariableMap::Find(int32_t id) const
{
    const int32_t h = HashOfId(id);
    if (h == 0)
        return nullptr;  // id -1 names no variable
    int32_t index = h & mask;
    int32_t probe = 0;
    for (;;) {
        const VariableMapBucket& bucket = buckets[index];
        if (bucket.hash == h)
            return bucket.slot;
        if (bucket.hash == 0)
            return nullptr;
        const int32_t displacement = (index + bucketCount - (bucket.hash & mask)) & mask;
        if (displacement < probe)
            return nullptr;
        index = (index + 1) & mask;
        ++probe;
    }
}

void VariableMap::Insert(int32_t id, RValue* slot)
{
    const int32_t h = HashOfId(id);
    if (h == 0)
        return;
    if (used > growMark) {
        const int32_t newCount = bucketCount * 2;
        VariableMapBucket* fresh = NewBuckets(newCount);
        if (fresh) {
            VariableMapBucket* old = buckets;
            const int32_t oldCount = bucketCount;
            buckets = fresh;
            bucketCount = newCount;
            mask = newCount - 1;
            growMark = static_cast<int32_t>(newCount * 0.6);
            for (int32_t i = 0; i < oldCount; ++i)
                if (old[i].hash != 0)
                    PlaceEntry(this, old[i]);
            MemoryManager_Free(old);
        } else if (used >= bucketCount - 1) {
            return;  // full and cannot grow: the manager reported it
        }
    }
    ++used;
    PlaceEntry(this, VariableMapBucket{slot, id, h});
}

// ---- Object header ----

ZRObjectBase::ZRObjectBase(int32_t hint, uint32_t slotKind)
    : varCountHint(hint), varCountPeak(hint), newSlotKind(slotKind)
{
}

ZRObjectBase::~ZRObjectBase()
{
    ReleaseMap();
    MemoryManager_Free(weakRefList);
    weakRefList = nullptr;
    weakRefCount = 0;
    protoObject = nullptr;
}

void* ZRObjectBase::operator new(std::size_t size) noexcept { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }

void ZRObjectBase::operator delete(void* block) { MemoryManager_Free(block); }

void ZRObjectBase::ReleaseMap()
{
    if (!varMap)
        return;
    for (int32_t i = 0; i < varMap->bucketCount; ++i) {
        VariableMapBucket& bucket = varMap->buckets[i];
        if (bucket.hash == 0)
            continue;
        RValue* slot = bucket.slot;
        slot->FreeValue();
        slot->v64 = 0;
        slot->flags = 0;
        slot->kind = VALUE_UNDEFINED;
        VarSlotPool_Free(slot, nullptr);
    }
    VariableMap::Destroy(varMap);
    varMap = nullptr;
}

RValue* ZRObjectBase::NewOwnSlot(int32_t id)
{
    RValue* slot = VarSlotPool_Alloc();
    if (!slot)
        return nullptr;
    slot->v64 = 0;
    slot->kind = newSlotKind;  // flags left as the slot had them
    varMap->Insert(id, slot);
    return slot;
}

RValue* ZRObjectBase::GetOrCreateSlot(int32_t id)
{
    if (!varMap) {
        varMap = VariableMap::Create();
        if (!varMap)
            return nullptr;
        mapResetMark = 0;
    }
    if (RValue* slot = varMap->Find(id))
        return slot;
    return NewOwnSlot(id);
}

RValue* ZRObjectBase::GetOrCreateVarRef(int32_t id) { return GetOrCreateSlot(id); }

RValue* ZRObjectBase::FindVarRef(int32_t id)
{
    if (!varMap) {
        varMap = VariableMap::Create();
        if (!varMap)
            return nullptr;
        mapResetMark = 0;
    }
    RValue* slot = varMap->Find(id);
    for (ZRObjectBase* proto = protoObject; !slot && proto; proto = proto->protoObject)
        if (proto->varMap)
            slot = proto->varMap->Find(id);
    if (!slot)
        return NewOwnSlot(id);
    // A native property is read as its current value, through a temporary.
    if ((slot->kind & KIND_MASK) == VALUE_OBJECT && slot->obj && slot->obj->objectKind == OBJECT_KIND_PROPERTY) {
        auto* temporary = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
        if (!temporary)
            return slot;
        std::memset(static_cast<void*>(temporary), 0, sizeof(RValue));
        Value_AccessElement(temporary, slot, reinterpret_cast<CInstance*>(this), ARRAY_NO_INDEX, false, false);
        return temporary;
    }
    return slot;
}

ZRObjectBase* ZRObjectBase_New(int32_t hint, uint32_t slotKind, int32_t kind)
{
    auto* object = new ZRObjectBase(hint, slotKind);
    if (!object)
        return nullptr;
    object->objectKind = kind;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    return object;
}

// ---- Method values and array holders ----

CScriptRef::CScriptRef(int32_t hint, uint32_t slotKind) : ZRObjectBase(hint, slotKind)
{
    objectKind = OBJECT_KIND_METHOD;
}

CScriptRef* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool constructor)
{
    auto* function = new CScriptRef(g_InitialVariableCount, VALUE_UNSET);
    if (!function)
        return nullptr;
    function->builtinRoutine = routine;
    function->className = "Function";
    function->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    (void)argc;         // the "length" property, set by the property model
    (void)constructor;  // the constructor hook, likewise
    return function;
}

GCArrayThing::GCArrayThing() : ZRObjectBase(0, VALUE_UNSET)
{
    record = static_cast<ValueArray*>(MemoryManager_Alloc(sizeof(ValueArray), __FILE__, __LINE__, true));
    objectKind = OBJECT_KIND_ARRAY_HOLDER;
}

GCArrayThing::~GCArrayThing()
{
    if (!record)
        return;
    for (int32_t i = 0; i < record->length; ++i) {
        RValue& element = record->items[i];
        element.FreeValue();
        element.v64 = 0;
        element.flags = 0;
        element.kind = VALUE_UNDEFINED;
    }
    MemoryManager_Free(record->items);
    record->items = nullptr;
    MemoryManager_Free(record);
    record = nullptr;
}

// ---- Slot pool ----
// Freed slots wait on a main-thread list, linked through their payload word;
// fresh slots come from the memory manager's variable-slot pool. Slots are
// never returned to the system.

namespace {
RValue* s_mainFreeHead = nullptr;
int32_t s_mainFreeCount = 0;

inline RValue*& SlotLink(RValue* slot) { return *reinterpret_cast<RValue**>(&slot->ptr); }
}  // namespace

RValue* VarSlotPool_Alloc()
{
    if (RValue* slot = s_mainFreeHead) {
        s_mainFreeHead = SlotLink(slot);
        --s_mainFreeCount;
        return slot;
    }
    return static_cast<RValue*>(MemoryManager_VarSlotPool().Alloc(false));
}

void VarSlotPool_Free(RValue* slot, VarSlotPendingList* pending)
{
    if (!slot)
        return;
    if (pending) {
        SlotLink(slot) = pending->head;
        if (!pending->head)
            pending->tail = slot;
        pending->head = slot;
        ++pending->count;
        return;
    }
    SlotLink(slot) = s_mainFreeHead;
    s_mainFreeHead = slot;
    ++s_mainFreeCount;
}

void VarSlotPool_Splice(VarSlotPendingList* pending)
{
    if (!pending || !pending->head)
        return;
    SlotLink(pending->tail) = s_mainFreeHead;
    s_mainFreeHead = pending->head;
    s_mainFreeCount += pending->count;
    *pending = VarSlotPendingList{};
}

int64_t VarSlotPool_BytesUsed()
{
    return (static_cast<int64_t>(MemoryManager_VarSlotPool().FreeCount()) + s_mainFreeCount) * 16;
}

int32_t VarSlotPool_MainFreeCount() { return s_mainFreeCount; }
