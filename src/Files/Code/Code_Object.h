// The object base of every collected script object: its header, variable
// lookup along the prototype chain, the typed setters of native code, the
// weak references that point at it, pooling of plain objects, marking and
// freeing, and the set-up of native classes. Also the script object classes
// (Code_ScriptObjects.cpp): method values (CScriptRef), array holders
// (GCArrayThing), weak references (CWeakRef) and object sets
// (GCObjectContainer).
//
// Variable slots come from Code_VarSlotPool.h and are found through the
// object's VariableMap (Code_VariableMap.h). Main thread only, except
// FreeOnThread (the collector's sweep thread).
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VarSlotPool.h"
#include "Files/Code/Code_VariableMap.h"

#include <cstddef>
#include <cstdint>

class CWeakRef;
struct GCReleaseContext;
struct ValueArray;

// The class number of a script object. Kinds 0, 2 and 4 are pooled: freed
// objects of those kinds wait on a per-kind free list for reuse.
enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR_PAIR = 2,  // made by "@@NewProperty@@"
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,       // native "Property" accessor
    OBJECT_KIND_ARRAY_HOLDER = 5,
    OBJECT_KIND_WEAK_REF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIM_CURVE = 11,
    OBJECT_KIND_CURVE_CHANNEL = 12,
    OBJECT_KIND_CURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_TRACK_EVAL_NODE = 18,
    OBJECT_KIND_NINE_SLICE = 20,
    OBJECT_KIND_FILTER_HOST = 21,
    OBJECT_KIND_EFFECT_INSTANCE = 22,
    OBJECT_KIND_SKELETON_SKIN = 23,
    OBJECT_KIND_AUDIO_BUS = 26,
    OBJECT_KIND_AUDIO_EFFECT = 27,
    OBJECT_KIND_ZIP_ARCHIVE = 28,
    OBJECT_KIND_SHARED_PROTOTYPE = 29,
};
constexpr int32_t OBJECT_KIND_COUNT = 30;  // one pool list per kind
inline bool ObjectKind_IsPooled(int32_t kind) { return kind >= 0 && kind < 5 && ((0x15 >> kind) & 1); }
// "struct", "instance" ... for logs and tests; "unknown" for other numbers.
const char* ObjectKind_Name(int32_t kind);

// objectFlags bits.
constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 0x1;        // accepts new variables through the setters
constexpr uint32_t OBJECT_FLAG_DISPOSED = 0x2;          // "@@Dispose@@" ran; marking clears it
constexpr uint32_t OBJECT_FLAG_CONSTRUCTOR = 0x4;       // method values: the function constructs
constexpr uint32_t OBJECT_FLAG_CLASS_NAME_FIXED = 0x8;
constexpr uint32_t OBJECT_FLAG_MARK_QUEUED = 0x10;      // on the collector's mark stack
constexpr uint32_t OBJECT_FLAG_REMEMBERED = 0x20;       // in its own generation's remembered set
constexpr uint32_t OBJECT_FLAG_REMEMBERED_MANY = 0x40;  // in several (always with 0x20)

// Hooks of the property model; a null hook defers to the prototype's.
using PropertyGetHook = void (*)(ZRObjectBase* object, RValue* out, const char* name);
using PropertyDeleteHook = void (*)(ZRObjectBase* object, RValue* out, const char* name, bool strict);
// 1 stored; 0 refused (2 when refused with throwOnRefusal set).
using PropertyDefineHook = int (*)(ZRObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);

// Getter and setter of a native property: (result, self, other, 1, {index})
// for a get, (scratch, self, other, 1, {value, index}) for a set; the index
// is 0x80000000 when the access has none.
using NativePropertyRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue** args);
// One entry of a native class's property table.
struct NativePropertyEntry {
    const char* name;
    NativePropertyRoutine getter;
    NativePropertyRoutine setter;  // null: read-only
};

// Root interface of script-visible objects: the deleting destructor and the
// two variable lookups.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* FindVarRef(int32_t id) = 0;
    virtual RValue* GetOrCreateVarRef(int32_t id) = 0;
};

// Header of every collected object. Field order is fixed (the collector, the
// interpreter and the compiled game read it); subclasses append theirs:
//   +0   vtable          +8   varMap          +16  poolNext      +24  poolPrev
//   +32  protoObject     +40  className       +48  getHook       +56  deleteHook
//   +64  putHook         +72  weakRefList     +80  weakRefCount  +84  varCountHint
//   +88  objectFlags     +92  varCountPeak    +96  lastMarkPass  +100 gcGeneration
//   +104 birthPass       +108 gcSlot          +112 objectKind    +116 newSlotKind
//   +120 mapResetMark    +124 rememberMark                   (128 bytes)
//
// Virtual slots after the interface's three: Mark, MarkThis, MarkChildren,
// Free, FreeOnThread, PreFree, GetDisposeMethod.
class ZRObjectBase : public CInstanceBase {
public:
    // Hints as given, extensible, birthPass the current pass, gcSlot -1,
    // kind 0, everything else zero. Not registered with the collector: that
    // is ZRObjectBase_New's (and the subclasses') work.
    ZRObjectBase(int32_t varCountHint, uint32_t newSlotKind);
    // Releases every variable and frees the map and the weak-reference list.
    // Weak references still pointing here are cleared and a slot still held
    // in the collector's table is freed, so that deleting an object that
    // never went through the collector leaves nothing dangling.
    ~ZRObjectBase() override;
    ZRObjectBase(const ZRObjectBase&) = delete;
    ZRObjectBase& operator=(const ZRObjectBase&) = delete;

    // Objects come zero-filled from the memory manager, whatever new is in force.
    // Null (after the manager's report) when memory ran out.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    // ---- Lookup ----

    // For reading: own map, then each prototype's map in chain order; a
    // variable found nowhere gets a new own slot of kind newSlotKind. A
    // variable holding a "Property" accessor answers the accessor's current
    // value in a nursery temporary (valid until the end of the frame).
    RValue* FindVarRef(int32_t id) override;
    // Own slot, made when missing; prototypes are not looked at.
    RValue* GetOrCreateVarRef(int32_t id) override;

    RValue* VarRefForRead(int32_t id) { return FindVarRef(id); }
    RValue* VarRefForWrite(int32_t id) { return GetOrCreateSlot(id); }
    // Own slot or null: no creation, no prototypes.
    RValue* FindSlot(int32_t id) const { return varMap ? varMap->Find(id) : nullptr; }
    // Never null: an id that no map can hold (-1), or a slot the pool could
    // not give, is served by a scratch slot that no object keeps.
    RValue* GetOrCreateSlot(int32_t id)
    {
        if (varMap)
            if (RValue* slot = varMap->Find(id))
                return slot;
        return CreateSlot(id);
    }
    // GetOrCreateSlot of the name's id (the name is registered when new).
    RValue* SlotByName(const char* name);
    // Null when the name has no id or the object no such own slot.
    RValue* FindSlotByName(const char* name) const;
    // An own slot exists for the name with a kind other than unset.
    bool HasVariable(const char* name) const;
    // Moves the values of the listed own members (absent ones skipped) into
    // fresh slots side by side, in the order listed, so that a reader of
    // them all touches few cache lines. The old slots leave the map, which
    // moves the slot stamp. False, nothing changed, when the pool gave no
    // such run. Main thread; nobody may hold these members' slots across it.
    bool GatherSlots(const int32_t* ids, int32_t count);

    bool IsExtensible() const { return (objectFlags & OBJECT_FLAG_EXTENSIBLE) != 0; }
    bool IsMethod() const { return objectKind == OBJECT_KIND_METHOD; }
    bool IsInstance() const { return objectKind == OBJECT_KIND_INSTANCE; }

    // ---- Typed writes of native code ----
    // Each writes nothing and returns null on an object that is not
    // extensible; otherwise it takes the own slot (by-name members register
    // the name), releases the old value, stores the new one with the given
    // flags word and returns the slot.

    RValue* SetValue(int32_t id, const RValue* value, uint32_t flags);
    RValue* SetInt(int32_t id, int32_t value, uint32_t flags);        // kind real
    RValue* SetReal(int32_t id, double value, uint32_t flags);
    RValue* SetObject(int32_t id, ZRObjectBase* object, uint32_t flags);
    RValue* SetString(int32_t id, const char* text, uint32_t flags);  // a new string record
    RValue* SetInt64(int32_t id, int64_t value, uint32_t flags);
    RValue* SetBool(int32_t id, int32_t value, uint32_t flags);       // low byte as 0.0 / 1.0 ...
    RValue* SetRef(int32_t id, int64_t reference, uint32_t flags);
    RValue* SetValueByName(const char* name, const RValue* value, uint32_t flags);
    RValue* SetIntByName(const char* name, int32_t value, uint32_t flags);
    RValue* SetRealByName(const char* name, double value, uint32_t flags);
    RValue* SetObjectByName(const char* name, ZRObjectBase* object, uint32_t flags);
    RValue* SetStringByName(const char* name, const char* text, uint32_t flags);
    RValue* SetInt64ByName(const char* name, int64_t value, uint32_t flags);
    RValue* SetBoolByName(const char* name, int32_t value, uint32_t flags);
    RValue* SetRefByName(const char* name, int64_t reference, uint32_t flags);
    RValue* SetPtrByName(const char* name, void* pointer, uint32_t flags);

    // ---- Weak references pointing here ----

    // Appends (the list grows to exactly count + 1) and passes the write
    // barrier with the weak reference.
    void AddWeakRef(CWeakRef* weakRef);
    // Takes the entry out, moving the last one into its place; false when
    // it was not in the list.
    bool RemoveWeakRef(CWeakRef* weakRef);

    // ---- Collector ----

    // Marks the object and queues what it references: its prototype, the
    // objects and arrays its variables hold and the weak references that
    // point at it. False when filtered out or already marked in this pass.
    virtual bool Mark(uint32_t* markBits, int32_t slotCapacity);
    // Sets only the object's own mark, once per pass.
    virtual void MarkThis(uint32_t* markBits, int32_t slotCapacity);
    // MarkThis of the prototype and of every object a variable holds.
    virtual void MarkChildren(uint32_t* markBits, int32_t slotCapacity);
    // Main-thread release of the contents: PreFree, the variables (a map of
    // at most 8 buckets is kept, emptied, with keepMap), the prototype link.
    // Objects of kinds that are not pooled are deleted here.
    virtual void Free(bool keepMap);
    // The same off the main thread: strings and arrays are handed back
    // through the context (the main thread releases them), other values are
    // released and their slots go on the context's pending list.
    virtual void FreeOnThread(bool keepMap, GCReleaseContext* context);
    // Clears the target of every weak reference pointing here; frees the list.
    virtual void PreFree();
    // The own "@@Dispose@@" variable when the main loop runs and it holds an
    // object; else null. Prototypes are not searched.
    virtual RValue* GetDisposeMethod();

    // Frees the object at once on the main thread (the collector, the
    // interpreter and the calling layer, for objects known to be dead):
    // method values are deleted, pooled kinds go to their free list, other
    // kinds are freed through Free.
    void Destroy(bool keepMap);
    // The sweep thread's free of an object the collector detached: its
    // FreeOnThread, then pooled kinds wait on their kind's pending list
    // until the main thread drains (GC_DrainDeferred).
    static void FreeOnSweepThread(ZRObjectBase* object, bool keepMap, GCReleaseContext* context);

    // ---- Native classes ----

    // Extensible, the property model's default hooks and className. With a
    // prototype cell: on first use the cell gets a shared prototype (kind
    // 29, class prototypeClassName, over the struct root prototype) carrying
    // one "Property" accessor per table entry; this object's prototype
    // becomes the cell's object.
    // object's prototype becomes staticStruct, whose own becomes
    // parentStatic (compiled constructors; defined by the property model).
    static void LinkPrototype(ZRObjectBase* object, ZRObjectBase* staticStruct, ZRObjectBase* parentStatic);

    void InitNativeClass(ZRObjectBase** prototypeCell, const char* className, const char* prototypeClassName,
                         const NativePropertyEntry* properties, int32_t propertyCount);

    VariableMap* varMap = nullptr;
    ZRObjectBase* poolNext = nullptr;
    ZRObjectBase* poolPrev = nullptr;  // a live "Locals" object: the captured outer scope
    ZRObjectBase* protoObject = nullptr;
    const char* className = nullptr;
    PropertyGetHook getHook = nullptr;
    PropertyDeleteHook deleteHook = nullptr;
    PropertyDefineHook putHook = nullptr;
    CWeakRef** weakRefList = nullptr;
    uint32_t weakRefCount = 0;
    int32_t varCountHint;  // "Array" and "Arguments" objects: the element count
    uint32_t objectFlags = OBJECT_FLAG_EXTENSIBLE;
    int32_t varCountPeak;  // largest hint since first made, kept across reuse
    uint32_t lastMarkPass = 0;
    int32_t gcGeneration = 0;
    int32_t birthPass;
    int32_t gcSlot = -1;
    int32_t objectKind = OBJECT_KIND_STRUCT;
    uint32_t newSlotKind;
    int32_t mapResetMark = 0;
    // The write barrier's note that this container is in the remembered sets
    // of generations (low bits) up to its own, as of the collector's epoch
    // (high bits); 0: no note.
    uint32_t rememberMark = 0;

protected:
    // Releases every variable and returns its slot to the main free list.
    void ReleaseMap(bool keepMap);
    // FreeOnThread's work on the variables, without deleting the object.
    void ReleaseMapOnThread(bool keepMap, GCReleaseContext* context);
    // Header set-up shared by the subclasses' constructors: a slot in the
    // collector's table, the generation for new objects while the collector
    // is active (its slot range widened), the kind last.
    void EnterCollector(int32_t kind);

private:
    RValue* CreateSlot(int32_t id);
    bool EnsureMap();
    // Own slot for a typed write, or null when the object is not extensible.
    RValue* SlotForTypedWrite(int32_t id);
};
static_assert(sizeof(ZRObjectBase) == 128);

// The same as object->GetOrCreateSlot(id), for writers that hold a plain pointer.
inline RValue* ZRObjectBase_SlotForWrite(ZRObjectBase* object, int32_t id) { return object->GetOrCreateSlot(id); }

// A plain object of the given kind, extensible, registered in the
// collector's slot table with the generation for new objects: a pooled one
// from the kind's free list (keeping its emptied map) or a new one.
ZRObjectBase* ZRObjectBase_New(int32_t varCountHint, uint32_t newSlotKind, int32_t objectKind);
// End of a run: deletes every object waiting on the per-kind free lists.
void ZRObjectBase_FreePools();
// Heads of the per-kind free lists, linked through poolNext / poolPrev.
// Owner Code; written there, and by tests through Code_SetObjectPool.
extern ZRObjectBase* g_ObjectPools[OBJECT_KIND_COUNT];
inline void Code_SetObjectPool(int32_t kind, ZRObjectBase* head) { g_ObjectPools[kind] = head; }

// The interpreter's store into a frame's local variable: argumentWord's low
// 27 bits are the variable id; with bit 31 clear a 32-bit array index is on
// top of the stack; with bit 29 clear a 32-bit target word follows and is
// skipped; then the 16-byte value. With a locals object that has slots the
// value is stored (locals on the context stack meanwhile). The value on the
// stack is released and left undefined either way; returns the stack
// position just past it.
uint8_t* GC_StoreLocal(uint32_t argumentWord, uint8_t* stack, ZRObjectBase* locals);

// ---- Script object classes ----
// Made on the main thread, freed only by the collector (main thread through
// Destroy, or the sweep thread through FreeOnThread). None is pooled.

// A method or function value with an optional bound self (object kind 3).
// Which of script, built-in, compiled function or extension function is set
// decides how a call runs it.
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
    int32_t builtinArgc = 0;                        // slots builtinRoutine reads; shorter calls are padded
};

// The collected holder of an array record (object kind 5). The record lives
// as long as its holder; values refer to the record, whose holder field
// leads back here.
class GCArrayThing : public ZRObjectBase {
public:
    GCArrayThing();
    // Releases the elements, frees the items block and the record.
    ~GCArrayThing() override;

    // The base marking, then every element up to the length.
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    // Variables released, prototype cleared, deleted (the collector ran
    // PreFree before).
    void Free(bool keepMap) override;
    // With a context, string and array elements are handed back (flag 0),
    // the length drops to 0 and the holder waits on the context's holder
    // list for the sweep thread's next cycle; without one it is deleted.
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override;
    // Main thread: releases the variables and the elements and sets the
    // length to 0, leaving the record for the destructor. A sweep does this
    // to every dying holder before it deletes any, since a dying struct or
    // holder may still release an array whose record another one owns.
    void ReleaseContents();

    // A holder with room for count elements after it, in one block.
    static GCArrayThing* NewWithItems(int32_t count);
    static RValue* InlineItems(GCArrayThing* holder)
    {
        return reinterpret_cast<RValue*>(reinterpret_cast<char*>(holder) + sizeof(GCArrayThing));
    }

    // Points at storage: the record is made and freed with its holder, one
    // allocation instead of two. Null once the holder is destroyed.
    ValueArray* record;

private:
    ValueArray storage;
};

// A reference that does not keep its target alive (object kind 6). The
// target's list of weak references is how the target clears it when freed;
// an object's Mark queues the weak references to it, so a weak reference
// lives as long as its target or anything else that holds it.
class CWeakRef : public ZRObjectBase {
public:
    // A struct of class "WeakRef" over the shared struct prototype, with a
    // read-only "ref" property answering the target.
    CWeakRef();
    // Leaves the target's list, so the target never clears a freed entry.
    ~CWeakRef() override;

    // Leaves the old target's list when the target changes. Entering the new
    // target's list is the caller's (ZRObjectBase::AddWeakRef).
    void SetTarget(ZRObjectBase* newTarget);
    // Leaves the target's list, then clears the weak references to itself.
    void PreFree() override;
    // Getter of "ref": the target as an object value, undefined once freed.
    static void GetRef(RValue& result, CInstance* self, CInstance* other, int argc, RValue** args);

    ZRObjectBase* target = nullptr;
};

// A pointer-keyed set of objects (each key maps to itself) over the platform
// hash map; 8 buckets when made, doubling past 4 entries, or past 3 while a
// probe run exceeds 16.
struct ObjectMap {
    static ObjectMap* Create(int32_t bucketCount);
    static void Destroy(ObjectMap* map);
    // HashMap::Delete; false when the key was not there.
    static bool Remove(ObjectMap* map, ZRObjectBase* key);
    static bool Contains(const ObjectMap* map, ZRObjectBase* key);
    static int32_t Count(const ObjectMap* map);
    static int32_t BucketCount(const ObjectMap* map);

protected:
    ObjectMap() = default;
};

// A collected set of objects (object kind 7); the runtime's root container
// is one.
class GCObjectContainer : public ZRObjectBase {
public:
    GCObjectContainer();
    // Frees the object map.
    ~GCObjectContainer() override;

    // The base marking, then every object of the map (this as referrer).
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void Free(bool keepMap) override;

    // Inserts (an object already present stays once). False when the map
    // could not grow (the manager reported it).
    static bool MapInsert(ObjectMap* map, ZRObjectBase* key, ZRObjectBase* value);
    // After removals: a map whose entries x 4 fall below its buckets is
    // rebuilt at the next power of two at or above max(8, entries x 1.67).
    void ShrinkMap();

    ObjectMap* objectMap;
};

// A function object around a built-in routine (a method object without a
// script). Its prototype, hooks and "length" come from the property model.
CScriptRef* Function_CreateNative(BuiltinRoutine routine, int32_t argc, bool constructor);

// The variable-count hint given to new structs and methods (the game's
// instance-variable count once the game data is read).
// Owner Code; written only there.
extern int32_t g_InitialVariableCount;
