// The script object classes beyond plain structs: method values, array
// holders, weak references and object containers. Their headers are filled
// as the object base fills any collected object (EnterCollector); what each
// adds is its fields, its marking and how it is freed on either thread.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/Hash.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

inline void SetUndefined(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

inline void SetUnset(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}

// The one concrete form of ObjectMap.
struct ObjectMapImpl : ObjectMap {
    explicit ObjectMapImpl(int32_t buckets) : map(buckets) {}
    HashMap<ZRObjectBase*, ZRObjectBase*> map;
};

inline ObjectMapImpl* Impl(ObjectMap* map) { return static_cast<ObjectMapImpl*>(map); }
inline const ObjectMapImpl* Impl(const ObjectMap* map) { return static_cast<const ObjectMapImpl*>(map); }

constexpr int32_t kContainerBuckets = 8;

int32_t g_RefId = -1;

}  // namespace

// ---- Method values ----

CScriptRef::CScriptRef(int32_t hint, uint32_t slotKind) : ZRObjectBase(hint, slotKind)
{
    SetUnset(&capturedScope);
    SetUnset(&boundSelf);
    EnterCollector(OBJECT_KIND_METHOD);
    if (gcSlot < 0)
        return;  // refused off the main thread
    if (ZRObjectBase* prototype = Method_GetPrototype()) {
        protoObject = prototype;
        GC_WriteBarrier(this, prototype);
    }
}

// ---- Array holders ----

GCArrayThing::GCArrayThing() : ZRObjectBase(0, VALUE_UNSET), record(&storage), storage()
{
    EnterCollector(OBJECT_KIND_ARRAY_HOLDER);
}

GCArrayThing* GCArrayThing::NewWithItems(int32_t count)
{
    static_assert(sizeof(GCArrayThing) % alignof(RValue) == 0, "the items follow the holder");
    // The holder's own bytes start zeroed, as operator new gives them; the
    // items are the caller's to write.
    void* block = MemoryManager_Alloc(sizeof(GCArrayThing) + sizeof(RValue) * static_cast<uint64_t>(count), __FILE__,
                                      __LINE__, false);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(GCArrayThing));
    return ::new (block) GCArrayThing();
}

GCArrayThing::~GCArrayThing()
{
    if (!record)
        return;
    // Elements that hold no reference have nothing to release, and with
    // no release nothing can look at them before the block goes.
    uint32_t seen = 0;
#pragma GCC unroll 4
    for (int32_t i = 0; i < record->length; ++i)
        seen |= 1u << (record->items[i].kind & 31);
    if (seen & KIND_OWNING_SET) {
        for (int32_t i = 0; i < record->length; ++i) {
            RValue& element = record->items[i];
            element.FreeValue();
            SetUndefined(&element);
        }
    }
    if (!(record->flags & ARRAY_FLAG_ITEMS_IN_HOLDER))
        MemoryManager_Free(ValueArray_Block(record));
    record->items = nullptr;
    record = nullptr;
}

bool GCArrayThing::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    if (record && record->items)
        for (int32_t i = 0; i < record->length; ++i)
            GC_MarkValue(&record->items[i], this);
    return true;
}

void GCArrayThing::Free(bool keepMap)
{
    ReleaseMap(keepMap);
    protoObject = nullptr;
    delete this;
}

void GCArrayThing::ReleaseContents()
{
    ReleaseMap(false);
    protoObject = nullptr;
    if (!record || !record->items)
        return;
    for (int32_t i = 0; i < record->length; ++i) {
        record->items[i].FreeValue();
        SetUndefined(&record->items[i]);
    }
    record->length = 0;
}

void GCArrayThing::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ReleaseMapOnThread(keepMap, context);
    if (record && record->items) {
        for (int32_t i = 0; i < record->length; ++i) {
            RValue* element = &record->items[i];
            const uint32_t kind = element->kind & KIND_MASK;
            // Counts of strings and arrays change on the main thread only;
            // the element is not a pooled slot, so nothing is returned.
            if (context && (kind == VALUE_STRING || kind == VALUE_ARRAY)) {
                // A full list leaks the element rather than race on it.
                context->PushValue(element, false);
                continue;
            }
            element->FreeValue();
            SetUndefined(element);
        }
    }
    if (record)
        record->length = 0;
    // Deleted in the thread's next cycle, after the main thread released
    // the elements that still live in the record.
    if (context && context->PushArrayHolder(this))
        return;
    if (!context)
        delete this;
    // Else the holder list could not grow: the holder leaks.
}

// ---- Weak references ----

CWeakRef::CWeakRef() : ZRObjectBase(0, VALUE_UNSET)
{
    EnterCollector(OBJECT_KIND_WEAK_REF);
    if (gcSlot < 0)
        return;  // refused off the main thread: a bare object that nothing uses
    // The generic struct set-up, then a class of its own.
    RValue self;
    self.v64 = 0;
    self.obj = this;
    self.flags = 0;
    self.kind = VALUE_OBJECT;
    Struct_GenericConstructor(self, nullptr, nullptr, 0, nullptr);
    className = "WeakRef";
    ZRObjectBase* accessor = Property_New(this, &CWeakRef::GetRef, nullptr);
    if (!accessor || !IsExtensible())
        return;
    if (g_RefId < 0)
        g_RefId = Variable_Instance_FindOrAdd("ref");
    SetObject(g_RefId, accessor, 0);  // passes the write barrier
}

CWeakRef::~CWeakRef() { SetTarget(nullptr); }

void CWeakRef::SetTarget(ZRObjectBase* newTarget)
{
    if (target && target != newTarget)
        target->RemoveWeakRef(this);
    target = newTarget;
}

void CWeakRef::PreFree()
{
    if (target) {
        target->RemoveWeakRef(this);
        target = nullptr;
    }
    ZRObjectBase::PreFree();
}

void CWeakRef::GetRef(RValue& result, CInstance* self, CInstance*, int argc, RValue** args)
{
    int64_t index = 0x80000000ll;
    if (argc > 0 && args && args[0])
        index = (args[0]->kind & KIND_MASK) == VALUE_INT64 ? args[0]->v64 : static_cast<int64_t>(args[0]->real);
    if (index != 0x80000000ll) {
        Error_Report("trying to index a property which is not an array");
        return;
    }
    auto* weak = reinterpret_cast<ZRObjectBase*>(self);
    ZRObjectBase* target = weak && weak->objectKind == OBJECT_KIND_WEAK_REF ? static_cast<CWeakRef*>(weak)->target
                                                                              : nullptr;
    result.v64 = 0;
    result.flags = 0;
    if (target) {
        result.obj = target;
        result.kind = VALUE_OBJECT;
    } else {
        result.kind = VALUE_UNDEFINED;
    }
}

// ---- Object maps ----

ObjectMap* ObjectMap::Create(int32_t bucketCount)
{
    void* block = MemoryManager_Alloc(sizeof(ObjectMapImpl), __FILE__, __LINE__, true);
    if (!block)
        return nullptr;
    return new (block) ObjectMapImpl(bucketCount);
}

void ObjectMap::Destroy(ObjectMap* map)
{
    if (!map)
        return;
    Impl(map)->~ObjectMapImpl();
    MemoryManager_Free(map);
}

bool ObjectMap::Remove(ObjectMap* map, ZRObjectBase* key) { return map && Impl(map)->map.Delete(key); }

bool ObjectMap::Contains(const ObjectMap* map, ZRObjectBase* key) { return map && Impl(map)->map.Contains(key); }

int32_t ObjectMap::Count(const ObjectMap* map) { return map ? Impl(map)->map.Count() : 0; }

int32_t ObjectMap::BucketCount(const ObjectMap* map) { return map ? Impl(map)->map.BucketCount() : 0; }

// ---- Object containers ----

GCObjectContainer::GCObjectContainer() : ZRObjectBase(g_InitialVariableCount, VALUE_UNSET)
{
    objectMap = ObjectMap::Create(kContainerBuckets);
    EnterCollector(OBJECT_KIND_CONTAINER);
}

GCObjectContainer::~GCObjectContainer()
{
    ObjectMap::Destroy(objectMap);
    objectMap = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    if (objectMap)
        Impl(objectMap)->map.ForEach([](auto& entry) {
            if (entry.value)
                GC_PushMark(entry.value, false);
        });
    return true;
}

void GCObjectContainer::Free(bool keepMap)
{
    ReleaseMap(keepMap);
    protoObject = nullptr;
    delete this;
}

bool GCObjectContainer::MapInsert(ObjectMap* map, ZRObjectBase* key, ZRObjectBase* value)
{
    return map && Impl(map)->map.Insert(key, value) != nullptr;
}

void GCObjectContainer::ShrinkMap()
{
    if (!objectMap)
        return;
    HashMap<ZRObjectBase*, ZRObjectBase*>& map = Impl(objectMap)->map;
    const int32_t count = map.Count();
    const int32_t buckets = map.BucketCount();
    if (int64_t(count) * 4 >= buckets)
        return;
    const double wanted = double(count) * 1.6666666;
    int32_t size = kContainerBuckets;
    while (size < wanted)
        size *= 2;
    if (size > buckets)
        return;
    HashMap<ZRObjectBase*, ZRObjectBase*> rebuilt(size);
    map.ForEach([&rebuilt](auto& entry) { rebuilt.Insert(entry.key, entry.value); });
    map = std::move(rebuilt);
}
