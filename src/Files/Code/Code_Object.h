// The object base of every collected script object, its variable map and
// slots, and the two small classes the value core makes itself: method values
// (CScriptRef) and array holders (GCArrayThing).
//
// What is here is what the value core stands on: the header layout, the
// variable map with own and prototype lookup, and the slot pool. The typed
// setters, pooling of plain objects, marking and native classes build on it.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>

class CWeakRef;
struct ValueArray;

enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR_PAIR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY_HOLDER = 5,
    OBJECT_KIND_WEAK_REF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_SHARED_PROTOTYPE = 29,
};

constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 0x1;
constexpr uint32_t OBJECT_FLAG_DISPOSED = 0x2;
constexpr uint32_t OBJECT_FLAG_CONSTRUCTOR = 0x4;
constexpr uint32_t OBJECT_FLAG_CLASS_NAME_FIXED = 0x8;

// Open-addressing Robin-Hood map from variable id to slot. The stored hash of
// id is (id + 1) & 0x7FFFFFFF and never 0 for a used bucket, so ids and hashes
// correspond one to one and keys need no comparison. Slots never move.
struct VariableMapBucket {
    RValue* slot;
    int32_t key;
    int32_t hash;  // 0 = empty
};
static_assert(sizeof(VariableMapBucket) == 16);

struct VariableMap {
    int32_t bucketCount;  // power of two, 8 when made
    int32_t used;
    int32_t mask;
    int32_t growMark;     // bucketCount * 0.6, truncated
    VariableMapBucket* buckets;

    static VariableMap* Create();
    static void Destroy(VariableMap* map);
    RValue* Find(int32_t id) const;
    void Insert(int32_t id, RValue* slot);
};
static_assert(sizeof(VariableMap) == 24 && offsetof(VariableMap, buckets) == 16);

// Root interface of script-visible objects: the deleting destructor and the
// two variable lookups.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* FindVarRef(int32_t id) = 0;
    virtual RValue* GetOrCreateVarRef(int32_t id) = 0;
};

// Header of every collected object. Field order is fixed (the collector, the
// interpreter and the compiled game read it):
//   varMap poolNext poolPrev protoObject className getHook deleteHook putHook
//   weakRefList weakRefCount varCountHint objectFlags varCountPeak
//   lastMarkPass gcGeneration birthPass gcSlot objectKind newSlotKind
//   mapResetMark                                   (128 bytes with the vtable)
class ZRObjectBase : public CInstanceBase {
public:
    ZRObjectBase(int32_t varCountHint, uint32_t newSlotKind);
    ~ZRObjectBase() override;
    ZRObjectBase(const ZRObjectBase&) = delete;
    ZRObjectBase& operator=(const ZRObjectBase&) = delete;

    // Objects come zero-filled from the memory manager, whatever new is in force.
    // Null (after the manager's report) when memory ran out.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // Own map, then the prototype chain; a missing variable gets a new own slot.
    RValue* FindVarRef(int32_t id) override;
    // Own slot, created when missing; prototypes are not looked at.
    RValue* GetOrCreateVarRef(int32_t id) override;

    RValue* VarRefForRead(int32_t id) { return FindVarRef(id); }
    RValue* VarRefForWrite(int32_t id) { return GetOrCreateVarRef(id); }
    RValue* FindSlot(int32_t id) const { return varMap ? varMap->Find(id) : nullptr; }
    RValue* GetOrCreateSlot(int32_t id);

    bool IsMethod() const { return objectKind == OBJECT_KIND_METHOD; }
    bool IsInstance() const { return objectKind == OBJECT_KIND_INSTANCE; }
    bool IsExtensible() const { return (objectFlags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    VariableMap* varMap = nullptr;
    ZRObjectBase* poolNext = nullptr;
    ZRObjectBase* poolPrev = nullptr;
    ZRObjectBase* protoObject = nullptr;
    const char* className = nullptr;
    void* getHook = nullptr;     // property-model hooks; null when the object has none
    void* deleteHook = nullptr;
    void* putHook = nullptr;
    CWeakRef** weakRefList = nullptr;
    uint32_t weakRefCount = 0;
    int32_t varCountHint;
    uint32_t objectFlags = OBJECT_FLAG_EXTENSIBLE;
    int32_t varCountPeak;
    uint32_t lastMarkPass = 0;
    int32_t gcGeneration = 0;
    int32_t birthPass = 0;
    int32_t gcSlot = -1;
    int32_t objectKind = OBJECT_KIND_STRUCT;
    uint32_t newSlotKind;
    int32_t mapResetMark = 0;

private:
    RValue* NewOwnSlot(int32_t id);
    void ReleaseMap();
};

// A method or function value with an optional bound self (object kind 3).
class CScriptRef : public ZRObjectBase {
public:
    CScriptRef(int32_t varCountHint, uint32_t newSlotKind);

    void* script = nullptr;                         // script record run by the interpreter
    BuiltinRoutine builtinRoutine = nullptr;
    CompiledScriptFunction compiledFunction = nullptr;
    RValue capturedScope;                           // unset when made
    RValue boundSelf;                               // unset, or an object value
    ZRObjectBase* methodObject = nullptr;           // name and statics of the function
    void* hasInstanceRoutine = nullptr;
    void* constructRoutine = nullptr;
    const char* name = nullptr;
    int32_t extensionFunction = -1;
};

// The collected holder of an array record (object kind 5).
class GCArrayThing : public ZRObjectBase {
public:
    GCArrayThing();
    // Releases the elements, frees the items block and the record.
    ~GCArrayThing() override;

    ValueArray* record;
};

// ---- Objects made by the value core ----

// A plain object of the given kind, extensible, not yet pooled or registered
// with a collector.
ZRObjectBase* ZRObjectBase_New(int32_t varCountHint, uint32_t newSlotKind, int32_t objectKind);
// A function object around a built-in routine (a method object without a
// script). Its prototype, hooks and "length" come from the property model.
CScriptRef* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool constructor);

// The variable-count hint given to new structs and methods (the game's
// instance-variable count once the game data is read).
extern int32_t g_InitialVariableCount;

// ---- Variable slots ----

// A list of freed slots gathered off the main thread, spliced by the main thread.
struct VarSlotPendingList {
    RValue* head = nullptr;
    RValue* tail = nullptr;
    int32_t count = 0;
};

RValue* VarSlotPool_Alloc();
void VarSlotPool_Free(RValue* slot, VarSlotPendingList* pending);
// Moves a pending list onto the main free list (main thread).
void VarSlotPool_Splice(VarSlotPendingList* pending);
int64_t VarSlotPool_BytesUsed();
int32_t VarSlotPool_MainFreeCount();
