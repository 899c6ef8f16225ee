// The life of an object after it is made: pooled creation, main-thread and
// sweep-thread freeing, marking, weak-reference clearing, the dispose method,
// the end-of-run pools, and the interpreter's store into a local variable.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Platform/MemoryManager.h"

#include <cstring>

// Destroy pushes a freed object at the head and ZRObjectBase_New pops from there, so the object
// freed last is reused first. The head's poolPrev is null.
ZRObjectBase* g_ObjectPools[OBJECT_KIND_COUNT] = {};

namespace {

// Overwrites the slot without releasing anything, so the old value must already have been freed or
// handed on; otherwise its reference is lost.
inline void SetUndefined(RValue* slot)
{
    slot->v64 = 0;
    slot->flags = 0;
    slot->kind = VALUE_UNDEFINED;
}

// One bit per collector slot, 32 to a word: slot 70 is bit 6 of word 2. A slot of -1 or one beyond
// the capacity is skipped, so an object without a slot can be passed in.
inline void SetMarkBit(uint32_t* markBits, int32_t slotCapacity, int32_t slot)
{
    if (markBits && slot >= 0 && slot < slotCapacity)
        markBits[slot >> 5] |= 1u << (slot & 31);
}

// A null object pointer counts as no object, which lets callers dereference obj straight after
// this test.
inline bool IsObjectValue(const RValue* v)
{
    const uint32_t kind = v->kind & KIND_MASK;
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->obj;
}

}  // namespace

// ---- Pooled creation ----

ZRObjectBase* ZRObjectBase_New(int32_t hint, uint32_t slotKind, int32_t kind)
{
    if (!GC_CheckMainThread(GC_ALLOC_THREAD_TEXT))
        return nullptr;  // the collector's tables are not locked
    ZRObjectBase* object = nullptr;
    if (kind >= 0 && kind < OBJECT_KIND_COUNT && g_ObjectPools[kind]) {
        object = g_ObjectPools[kind];
        g_ObjectPools[kind] = object->poolNext;
        if (object->poolNext)
            object->poolNext->poolPrev = nullptr;
        // The peak only rises: hints of 4, 10 and 6 over three lives leave varCountPeak at 10 and
        // varCountHint at 6.
        if (hint > object->varCountPeak)
            object->varCountPeak = hint;
        object->varCountHint = hint;
        object->poolNext = nullptr;
        object->poolPrev = nullptr;
        object->protoObject = nullptr;
        object->newSlotKind = slotKind;
    } else {
        object = new ZRObjectBase(hint, slotKind);
        if (!object)
            return nullptr;
    }
    object->objectKind = kind;
    // A pooled object gave up its slot in Destroy, so a reused object needs a fresh one just as a
    // new object does.
    object->gcSlot = g_GCSlotTable.Add(object);
    object->gcGeneration = GC_GetNewObjectGeneration();
    object->birthPass = static_cast<int32_t>(g_GCPass);
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    object->rememberMark = 0;
    // While the collector is active, the generation's slot range has to take in the new slot. The
    // checks keep a failed slot or an out-of-range generation from indexing the table.
    if (g_GCActive && object->gcSlot >= 0 && object->gcGeneration >= 0 && object->gcGeneration < GC_GENERATIONS)
        g_GCGenerations[object->gcGeneration].ExtendSlotRange(object->gcSlot);
    return object;
}

void ZRObjectBase::EnterCollector(int32_t kind)
{
    objectFlags = OBJECT_FLAG_EXTENSIBLE;
    lastMarkPass = 0;
    rememberMark = 0;
    birthPass = static_cast<int32_t>(g_GCPass);
    gcSlot = g_GCSlotTable.Add(this);
    // With the collector inactive the generation stays as the constructor left it, 0, whereas
    // ZRObjectBase_New asks for the generation every time.
    if (g_GCActive && gcSlot >= 0) {
        gcGeneration = GC_GetNewObjectGeneration();
        if (gcGeneration >= 0 && gcGeneration < GC_GENERATIONS)
            g_GCGenerations[gcGeneration].ExtendSlotRange(gcSlot);
    }
    objectKind = kind;
}

void ZRObjectBase_FreePools()
{
    for (ZRObjectBase*& head : g_ObjectPools) {
        while (ZRObjectBase* object = head) {
            // The link lives inside the object, so the head moves on before the delete.
            head = object->poolNext;
            delete object;
        }
    }
}

// ---- Main-thread freeing ----

void ZRObjectBase::Destroy(bool keepMap)
{
    // Method values bypass Free, so PreFree is called here to clear the weak references; the
    // destructor then releases the variables.
    if (objectKind == OBJECT_KIND_METHOD) {
        g_GCSlotTable.FreeSlot(gcSlot);
        gcSlot = -1;
        PreFree();
        delete this;
        return;
    }
    // The table lets go of the object before its contents are released. With gcSlot at -1 the
    // destructor finds no slot left to free.
    if (gcSlot >= 0) {
        g_GCSlotTable.FreeSlot(gcSlot);
        gcSlot = -1;
        gcGeneration = 0;
    }
    className = nullptr;
    protoObject = nullptr;
    objectFlags = OBJECT_FLAG_EXTENSIBLE;
    if (!ObjectKind_IsPooled(objectKind)) {
        Free(keepMap);  // deletes the object
        return;
    }
    // For a pooled kind Free only empties the object, so it is still valid here and can be linked
    // into its list.
    Free(keepMap);
    ZRObjectBase*& head = g_ObjectPools[objectKind];
    poolNext = head;
    poolPrev = nullptr;
    if (head)
        head->poolPrev = this;
    head = this;
}

// A small map is kept for reuse when asked; a grown one goes back.
static void EmptyOrDestroyMap(VariableMap*& map, bool keepMap)
{
    // Callers have already dealt with every slot, so only the buckets matter here. A destroyed map
    // leaves a null pointer in the object, which lookups take as having no variables.
    if (keepMap && map->bucketCount <= VariableMap::kInitialBuckets) {
        map->Clear();
    } else {
        VariableMap::Destroy(map);
        map = nullptr;
    }
}

void ZRObjectBase::ReleaseMap(bool keepMap)
{
    if (varMap) {
        // By index: releasing a value may run an owned object's destructor.
        for (int32_t i = 0; varMap && i < varMap->bucketCount; ++i) {
            VariableMapBucket& bucket = varMap->buckets[i];
            if (bucket.hash == 0)
                continue;
            RValue* slot = bucket.slot;
            // The order matters: the value is released while the slot still holds it, then the
            // slot is made undefined, and only then may the pool hand it to another object.
            slot->FreeValue();
            SetUndefined(slot);
            VarSlotPool_Free(slot, nullptr);
        }
        EmptyOrDestroyMap(varMap, keepMap);
    }
    protoObject = nullptr;
}

void ZRObjectBase::Free(bool keepMap)
{
    // Weak references are cleared first, so anything that runs while the variables are released no
    // longer reaches this object through them.
    PreFree();
    ReleaseMap(keepMap);
    // Subclasses that are not pooled override Free and delete themselves;
    // a bare object of such a kind (a shared prototype, say) does it here.
    if (!ObjectKind_IsPooled(objectKind))
        delete this;
}

// Unlike Free, this does not call PreFree; the weak references to a pooled object must have been
// cleared before it gets here.
void ZRObjectBase::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    ReleaseMapOnThread(keepMap, context);
    if (!ObjectKind_IsPooled(objectKind))
        delete this;
}

void ZRObjectBase::ReleaseMapOnThread(bool keepMap, GCReleaseContext* context)
{
    if (varMap) {
        // Without a context there is no pending list: strings and arrays are then released here
        // too, and slots go to the main free list as in ReleaseMap.
        VarSlotPendingList* pending = context ? &context->pendingSlots : nullptr;
        for (int32_t i = 0; i < varMap->bucketCount; ++i) {
            VariableMapBucket& bucket = varMap->buckets[i];
            if (bucket.hash == 0)
                continue;
            RValue* slot = bucket.slot;
            const uint32_t kind = slot->kind & KIND_MASK;
            if (context && (kind == VALUE_STRING || kind == VALUE_ARRAY)) {
                // The main thread releases it and then returns the slot.
                context->PushValue(slot, true);
                continue;
            }
            slot->FreeValue();
            SetUndefined(slot);
            VarSlotPool_Free(slot, pending);
        }
        EmptyOrDestroyMap(varMap, keepMap);
    }
    protoObject = nullptr;
}

void ZRObjectBase::PreFree()
{
    // Nulling each target also tells the weak reference that it has no list to leave any more. A
    // second call finds a count of 0 and clears nothing.
    for (uint32_t i = 0; i < weakRefCount; ++i)
        weakRefList[i]->target = nullptr;
    MemoryManager_Free(weakRefList);
    weakRefList = nullptr;
    weakRefCount = 0;
}

RValue* ZRObjectBase::GetDisposeMethod()
{
    if (!GC_DisposeLookups() || g_GCDisposeId < 0)
        return nullptr;
    RValue* slot = FindSlot(g_GCDisposeId);
    return slot && (slot->kind & KIND_MASK) == VALUE_OBJECT ? slot : nullptr;
}

// ---- Marking ----

bool ZRObjectBase::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    // With a filter of 1, an object of generation 2 is refused unless g_GCForceMark is set. That
    // flag admits a single call: it is reset below even if the object turns out to be marked
    // already.
    if (!g_GCForceMark && gcGeneration > g_GCMarkFilterGeneration)
        return false;
    g_GCForceMark = false;
    if (lastMarkPass == g_GCPass)
        return false;
    // Stamping before anything is queued ends cycles: when A refers to B and B back to A, the
    // second visit to A returns false.
    lastMarkPass = g_GCPass;
    ++g_GCTouchedCount;
    objectFlags &= ~OBJECT_FLAG_DISPOSED;
    // These references are fields, not variables, so the walk over the map below would miss them.
    if (objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(this);
        GC_MarkValue(&method->capturedScope, this);
        GC_MarkValue(&method->boundSelf, this);
        GC_PushMark(method->methodObject, false);
    }
    SetMarkBit(markBits, slotCapacity, gcSlot);
    GC_PushMark(protoObject, false);
    if (varMap) {
        for (int32_t i = 0; i < varMap->bucketCount; ++i)
            if (varMap->buckets[i].hash != 0)
                GC_MarkValue(varMap->buckets[i].slot, this);
    }
    for (uint32_t i = 0; i < weakRefCount; ++i)
        GC_PushMark(weakRefList[i], false);
    return true;
}

// Ignores the generation filter. It shares the pass stamp with Mark, so an object stamped here
// makes a later Mark in the same pass return false without queueing its children.
void ZRObjectBase::MarkThis(uint32_t* markBits, int32_t slotCapacity)
{
    if (lastMarkPass == g_GCPass)
        return;
    lastMarkPass = g_GCPass;
    SetMarkBit(markBits, slotCapacity, gcSlot);
}

// Goes one level deep and queues nothing; array values and weak references are not followed.
void ZRObjectBase::MarkChildren(uint32_t* markBits, int32_t slotCapacity)
{
    if (protoObject)
        protoObject->MarkThis(markBits, slotCapacity);
    if (!varMap)
        return;
    for (int32_t i = 0; i < varMap->bucketCount; ++i) {
        const VariableMapBucket& bucket = varMap->buckets[i];
        if (bucket.hash != 0 && IsObjectValue(bucket.slot))
            bucket.slot->obj->MarkThis(markBits, slotCapacity);
    }
}

// ---- Interpreter: store into a local ----

uint8_t* GC_StoreLocal(uint32_t argumentWord, uint8_t* stack, ZRObjectBase* locals)
{
    // The word decides how much is popped: 0xA0000005 has bits 31 and 29 set, so only the 16-byte
    // value is taken for variable 5, while 0x00000005 takes index, target and value, 24 bytes in
    // all.
    int32_t index = ARRAY_NO_INDEX;
    if (!(argumentWord & 0x80000000u)) {
        std::memcpy(&index, stack, sizeof(index));
        stack += sizeof(int32_t);
    }
    if (!(argumentWord & 0x20000000u))
        stack += sizeof(int32_t);  // a target word: the store goes to the locals regardless
    // The stack packs 4-byte words, so the value may lie unaligned: it is
    // handled through an aligned copy and written back undefined.
    RValue value;
    // A byte copy takes no reference of its own: the copy and the stack bytes stand for the same
    // one.
    std::memcpy(static_cast<void*>(&value), stack, sizeof(RValue));
    if (locals) {
        ContextStackScope scope(locals);
        if (locals->varCountHint != 0) {
            RValue* slot = ZRObjectBase_SlotForWrite(locals, static_cast<int32_t>(argumentWord & 0x7FFFFFFu));
            Value_SetElement(slot, &value, Code_ObjectAsInstance(locals), index);
        }
    }
    // The shared reference is released once, through the copy. Writing the undefined value back
    // keeps the stack from releasing it again.
    value.FreeValue();
    SetUndefined(&value);
    std::memcpy(stack, &value, sizeof(RValue));
    return stack + sizeof(RValue);
}
