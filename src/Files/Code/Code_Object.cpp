// The object header, variable lookup, the typed setters, weak-reference
// lists and native classes. Pooling, freeing and marking are in
// Code_ObjectLife.cpp, the script object classes in Code_ScriptObjects.cpp.
#include "Files/Code/Code_Object.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"
#include "Platform/Nursery.h"

#include <cstddef>
#include <cstring>

int32_t g_InitialVariableCount = 0;

// A kind with no case leaves the switch and gives "unknown", so the result is never null and can
// go straight into a message.
const char* ObjectKind_Name(int32_t kind)
{
    switch (static_cast<ObjectKind>(kind)) {
    case OBJECT_KIND_STRUCT: return "struct";
    case OBJECT_KIND_INSTANCE: return "instance";
    case OBJECT_KIND_ACCESSOR_PAIR: return "accessor";
    case OBJECT_KIND_METHOD: return "method";
    case OBJECT_KIND_PROPERTY: return "property";
    case OBJECT_KIND_ARRAY_HOLDER: return "array holder";
    case OBJECT_KIND_WEAK_REF: return "weak reference";
    case OBJECT_KIND_CONTAINER: return "object container";
    case OBJECT_KIND_SEQUENCE: return "sequence";
    case OBJECT_KIND_SEQUENCE_INSTANCE: return "sequence instance";
    case OBJECT_KIND_SEQUENCE_TRACK: return "sequence track";
    case OBJECT_KIND_ANIM_CURVE: return "animation curve";
    case OBJECT_KIND_CURVE_CHANNEL: return "curve channel";
    case OBJECT_KIND_CURVE_POINT: return "curve point";
    case OBJECT_KIND_KEYFRAME_STORE: return "keyframe store";
    case OBJECT_KIND_KEYFRAME: return "keyframe";
    case OBJECT_KIND_TRACK_KEY: return "track key";
    case OBJECT_KIND_TRACK_EVAL_NODE: return "track evaluation node";
    case OBJECT_KIND_NINE_SLICE: return "nine-slice data";
    case OBJECT_KIND_FILTER_HOST: return "filter host";
    case OBJECT_KIND_EFFECT_INSTANCE: return "effect instance";
    case OBJECT_KIND_SKELETON_SKIN: return "skeleton skin";
    case OBJECT_KIND_AUDIO_BUS: return "audio bus";
    case OBJECT_KIND_AUDIO_EFFECT: return "audio effect";
    case OBJECT_KIND_ZIP_ARCHIVE: return "zip archive";
    case OBJECT_KIND_SHARED_PROTOTYPE: return "shared prototype";
    }
    return "unknown";
}

// ---- Header ----

// The write barrier's inline fast path reads the generation at a fixed offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ZRObjectBase, gcGeneration) == GC_GENERATION_OFFSET);
#pragma GCC diagnostic pop

// The slot kind given here is what CreateSlot puts into each new slot. With VALUE_UNSET, a slot
// that was created but not yet written still counts as missing in HasVariable.
ZRObjectBase::ZRObjectBase(int32_t hint, uint32_t slotKind)
    : varCountHint(hint), varCountPeak(hint), birthPass(static_cast<int32_t>(g_GCPass)), newSlotKind(slotKind)
{
}

ZRObjectBase::~ZRObjectBase()
{
    if (varMap)  // most instances and structs die without one
        ReleaseMap(false);
    // Weak references may outlive their target. Clearing each target here keeps them from pointing
    // into freed memory, and it has to happen before the list itself is freed.
    for (uint32_t i = 0; i < weakRefCount; ++i)
        weakRefList[i]->target = nullptr;
    if (weakRefList)
        MemoryManager_Free(weakRefList);
    weakRefList = nullptr;
    weakRefCount = 0;
    protoObject = nullptr;
    // The table entry is given back only while it still names this object; otherwise the slot of
    // another object would be freed. The sign test comes first because a negative gcSlot is no
    // index.
    if (gcSlot >= 0 && g_GCSlotTable.At(gcSlot) == this)
        g_GCSlotTable.FreeSlot(gcSlot);
    gcSlot = -1;
}

// Being noexcept, a null from the manager makes the new expression skip the constructor and yield
// null, so callers test the pointer instead of catching an exception.
void* ZRObjectBase::operator new(std::size_t size) noexcept { return MemoryManager_Alloc(size, __FILE__, __LINE__, true); }

void ZRObjectBase::operator delete(void* block) { MemoryManager_Free(block); }

// ---- Lookup ----

namespace {

// Serves an id that no map can hold, or a failed pool: main thread only,
// reset for each use, so a caller's write lands nowhere that lasts.
RValue s_scratchSlot;

// All callers share the one slot, and each call first releases what the previous user stored in
// it. A pointer from here must not be kept across another lookup that may also end here.
RValue* ScratchSlot(uint32_t kind)
{
    s_scratchSlot.FreeValue();
    s_scratchSlot.v64 = 0;
    s_scratchSlot.flags = 0;
    s_scratchSlot.kind = kind;
    return &s_scratchSlot;
}

// The kind is masked before comparing, since the word can carry further bits, and obj is tested
// because an object value may hold null.
inline bool HoldsNativeProperty(const RValue* slot)
{
    return (slot->kind & KIND_MASK) == VALUE_OBJECT && slot->obj && slot->obj->objectKind == OBJECT_KIND_PROPERTY;
}

}  // namespace

bool ZRObjectBase::EnsureMap()
{
    if (varMap)
        return true;
    varMap = VariableMap::Create();
    if (!varMap)
        return false;
    // The mark belongs to the map, so a new map starts again from zero.
    mapResetMark = 0;
    return true;
}

// Never returns null: each failure ends in the scratch slot, so callers can write without a test.
// The id must not be in the map yet, as FindVarRef makes sure by searching first.
RValue* ZRObjectBase::CreateSlot(int32_t id)
{
    if (!EnsureMap() || !VariableMap::CanHold(id))
        return ScratchSlot(newSlotKind);
    RValue* slot = VarSlotPool_Alloc();
    if (!slot)
        return ScratchSlot(newSlotKind);
    slot->v64 = 0;
    slot->kind = newSlotKind;  // the flags word is left as the slot's last user had it
    if (!varMap->Insert(id, slot)) {
        // The map did not take the slot, so nothing else refers to it and it goes back to the pool
        // here.
        VarSlotPool_Free(slot, nullptr);
        return ScratchSlot(newSlotKind);
    }
    return slot;
}

// Moves the values of the listed variables into one newly allocated run of slots, in the order of
// ids. Ids the object lacks are skipped: for {5, 9, 7} without 9, variable 5 goes to fresh[0] and
// 7 to fresh[1]. On false nothing has moved. On true, earlier pointers to the moved slots are
// stale.
bool ZRObjectBase::GatherSlots(const int32_t* ids, int32_t count)
{
    constexpr int32_t kMost = 32;
    // The bound matches the two fixed arrays below; a longer list is refused whole rather than
    // gathered in part.
    if (!varMap || count > kMost)
        return false;
    int32_t present[kMost];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (varMap->Find(ids[i]))
            present[n++] = ids[i];
    RValue* fresh[kMost];
    if (n == 0 || !VarSlotPool_AllocRun(fresh, n))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        RValue* old = varMap->Find(present[i]);
        // The value's bits move as they are: no reference is taken or given up.
        std::memcpy(static_cast<void*>(fresh[i]), old, sizeof(RValue));
        varMap->Insert(present[i], fresh[i]);
        // The new slot now owns the value. The old one is blanked before it returns to the pool,
        // so that freeing it cannot release the same string or object a second time.
        old->v64 = 0;
        old->kind = VALUE_UNDEFINED;
        VarSlotPool_Free(old, nullptr);
    }
    return true;
}

RValue* ZRObjectBase::GetOrCreateVarRef(int32_t id) { return GetOrCreateSlot(id); }

// Searches the object's own map, then the prototypes from nearest to farthest, and takes the first
// hit. A complete miss creates the variable on this object, never on a prototype. A hit further up
// gives the prototype's own slot, which is shared by the objects that inherit from it.
RValue* ZRObjectBase::FindVarRef(int32_t id)
{
    if (!EnsureMap())
        return ScratchSlot(newSlotKind);
    RValue* slot = varMap->Find(id);
    // A prototype without a map is passed over, but the walk still continues to its own prototype.
    for (ZRObjectBase* proto = protoObject; !slot && proto; proto = proto->protoObject)
        if (proto->varMap)
            slot = proto->varMap->Find(id);
    if (!slot)
        return CreateSlot(id);
    if (!HoldsNativeProperty(slot))
        return slot;
    // Read through the accessor into a temporary that lives until the end
    // of the frame; without one the accessor itself is answered.
    auto* temporary = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    if (!temporary)
        return slot;
    // Cleared first so that no leftover bytes in the result can be taken for an existing value.
    std::memset(static_cast<void*>(temporary), 0, sizeof(RValue));
    // The getter runs against this object even when the accessor was found on a prototype, so one
    // shared accessor can serve many objects.
    Value_AccessElement(temporary, slot, Code_ObjectAsInstance(this), ARRAY_NO_INDEX, false, false);
    return temporary;
}

// An unknown name is registered and its variable created; use FindSlotByName to look without
// either effect.
RValue* ZRObjectBase::SlotByName(const char* name) { return GetOrCreateSlot(Variable_Instance_FindOrAdd(name)); }

RValue* ZRObjectBase::FindSlotByName(const char* name) const
{
    const int32_t id = Variable_GetId(name);
    return id == -1 ? nullptr : FindSlot(id);
}

bool ZRObjectBase::HasVariable(const char* name) const
{
    // Answers before the name is looked up, so an object with no map of its own reports false
    // whatever its prototypes hold.
    if (!varMap)
        return false;
    const RValue* slot = FindSlotByName(name);
    // An unset slot counts as absent, while one holding undefined counts as present.
    return slot && (slot->kind & KIND_MASK) != VALUE_UNSET;
}

// ---- Typed writes ----

RValue* ZRObjectBase::SlotForTypedWrite(int32_t id)
{
    // An object that is not extensible refuses every typed write, including one to a variable it
    // already has. The setters pass this null on to their callers.
    if (!IsExtensible())
        return nullptr;
    RValue* slot = GetOrCreateSlot(id);
    // The setters overwrite payload and kind directly, so the old value must be released here
    // while its kind still tells what it holds.
    slot->FreeValue();
    return slot;
}

RValue* ZRObjectBase::SetValue(int32_t id, const RValue* value, uint32_t flags)
{
    if (!IsExtensible())
        return nullptr;
    // The slot is not freed beforehand as SlotForTypedWrite would do: value may point at this very
    // slot, and its content would be gone before the copy.
    RValue* slot = GetOrCreateSlot(id);
    {
        // The copy passes the write barrier with this object as container.
        ContextStackScope scope(this);
        Value_Assign(slot, value);
    }
    // Set after the copy, so the caller's flags win over whatever the assignment left there.
    slot->flags = flags;
    return slot;
}

RValue* ZRObjectBase::SetInt(int32_t id, int32_t value, uint32_t flags)
{
    // Integers are stored as reals; a double holds every int32 exactly, so nothing is lost.
    // SetInt64 keeps the integer kind.
    return SetReal(id, static_cast<double>(value), flags);
}

RValue* ZRObjectBase::SetReal(int32_t id, double value, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        slot->real = value;
        slot->flags = flags;
        slot->kind = VALUE_REAL;
    }
    return slot;
}

RValue* ZRObjectBase::SetObject(int32_t id, ZRObjectBase* object, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        slot->obj = object;
        slot->flags = flags;
        slot->kind = VALUE_OBJECT;
        // The pointer is stored without Value_Assign, so the setter itself has to tell the
        // collector that this object now refers to the other one.
        GC_WriteBarrier(this, object);
    }
    return slot;
}

RValue* ZRObjectBase::SetString(int32_t id, const char* text, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        // Value_InitString fills in payload and kind of the slot just emptied; only the flags are
        // left to set, and they come last so that they hold.
        Value_InitString(slot, text);
        slot->flags = flags;
    }
    return slot;
}

RValue* ZRObjectBase::SetInt64(int32_t id, int64_t value, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        slot->v64 = value;
        slot->flags = flags;
        slot->kind = VALUE_INT64;
    }
    return slot;
}

RValue* ZRObjectBase::SetBool(int32_t id, int32_t value, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        // Booleans live in the real field. Only the low 8 bits are kept and they are not reduced
        // to 0 or 1: 1 stores 1.0 and 2 stores 2.0.
        slot->real = static_cast<double>(static_cast<uint8_t>(value));
        slot->flags = flags;
        slot->kind = VALUE_BOOL;
    }
    return slot;
}

RValue* ZRObjectBase::SetRef(int32_t id, int64_t reference, uint32_t flags)
{
    RValue* slot = SlotForTypedWrite(id);
    if (slot) {
        // The reference is a plain 64-bit number and not an object pointer, so no write barrier
        // follows.
        slot->v64 = reference;
        slot->flags = flags;
        slot->kind = VALUE_REF;
    }
    return slot;
}

// The by-name members refuse before the name is registered, as the id
// members do before the slot is made.
#define QF_BY_NAME(call)       \
    if (!IsExtensible())       \
        return nullptr;        \
    return call

RValue* ZRObjectBase::SetValueByName(const char* name, const RValue* value, uint32_t flags)
{
    // The macro expands to an if and a return, so it must form the whole body. The name lookup
    // sits inside its argument and therefore runs only once the test has passed.
    QF_BY_NAME(SetValue(Variable_Instance_FindOrAdd(name), value, flags));
}
RValue* ZRObjectBase::SetIntByName(const char* name, int32_t value, uint32_t flags)
{
    QF_BY_NAME(SetInt(Variable_Instance_FindOrAdd(name), value, flags));
}
RValue* ZRObjectBase::SetRealByName(const char* name, double value, uint32_t flags)
{
    QF_BY_NAME(SetReal(Variable_Instance_FindOrAdd(name), value, flags));
}
RValue* ZRObjectBase::SetObjectByName(const char* name, ZRObjectBase* object, uint32_t flags)
{
    QF_BY_NAME(SetObject(Variable_Instance_FindOrAdd(name), object, flags));
}
RValue* ZRObjectBase::SetStringByName(const char* name, const char* text, uint32_t flags)
{
    QF_BY_NAME(SetString(Variable_Instance_FindOrAdd(name), text, flags));
}
RValue* ZRObjectBase::SetInt64ByName(const char* name, int64_t value, uint32_t flags)
{
    QF_BY_NAME(SetInt64(Variable_Instance_FindOrAdd(name), value, flags));
}
RValue* ZRObjectBase::SetBoolByName(const char* name, int32_t value, uint32_t flags)
{
    QF_BY_NAME(SetBool(Variable_Instance_FindOrAdd(name), value, flags));
}
RValue* ZRObjectBase::SetRefByName(const char* name, int64_t reference, uint32_t flags)
{
    QF_BY_NAME(SetRef(Variable_Instance_FindOrAdd(name), reference, flags));
}

#undef QF_BY_NAME

RValue* ZRObjectBase::SetPtrByName(const char* name, void* pointer, uint32_t flags)
{
    if (!IsExtensible())
        return nullptr;
    // Cannot be null here: SlotForTypedWrite returns null only for an object that is not
    // extensible, which was ruled out above. The pointer is stored raw, with no write barrier.
    RValue* slot = SlotForTypedWrite(Variable_Instance_FindOrAdd(name));
    slot->ptr = pointer;
    slot->flags = flags;
    slot->kind = VALUE_PTR;
    return slot;
}

// ---- Weak-reference list ----

void ZRObjectBase::AddWeakRef(CWeakRef* weakRef)
{
    // Grows by one entry per call. The size is computed in 64 bits so that count + 1 cannot wrap,
    // and the result is kept apart until tested, so a failure leaves the old list in place.
    void* grown = MemoryManager_Realloc(weakRefList, sizeof(CWeakRef*) * (uint64_t(weakRefCount) + 1), __FILE__,
                                        __LINE__, false);
    if (!grown)
        return;  // reported by the manager; the reference then stays unlisted
    weakRefList = static_cast<CWeakRef**>(grown);
    weakRefList[weakRefCount++] = weakRef;
    GC_WriteBarrier(this, weakRef);
}

bool ZRObjectBase::RemoveWeakRef(CWeakRef* weakRef)
{
    for (uint32_t i = 0; i < weakRefCount; ++i) {
        if (weakRefList[i] == weakRef) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B. The block keeps its size until the next AddWeakRef.
            weakRefList[i] = weakRefList[--weakRefCount];
            return true;
        }
    }
    return false;
}

// ---- Native classes ----

void ZRObjectBase::InitNativeClass(ZRObjectBase** prototypeCell, const char* name, const char* prototypeClassName,
                                   const NativePropertyEntry* properties, int32_t propertyCount)
{
    // Flag, hooks and class name are set on every object, before the prototype work, so they hold
    // even when that part returns early.
    objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    getHook = JS_DefaultGet;
    deleteHook = JS_DeleteProperty;
    putHook = JS_DefineOwnProperty;
    className = name;
    if (!prototypeCell)
        return;
    // The cell caches one prototype per native class: the first object builds it and later ones
    // only link to it.
    if (!*prototypeCell) {
        ZRObjectBase* root = Object_InitFunctionPrototype();
        ZRObjectBase* prototype =
            ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
        // The cell stays null, so this object goes without a prototype and the next one of the
        // class tries again.
        if (!prototype)
            return;
        prototype->protoObject = root;
        GC_WriteBarrier(prototype, root);
        prototype->className = prototypeClassName;
        prototype->getHook = JS_DefaultGet;
        const RValue undefined = RValue::Undefined();
        for (int32_t i = 0; properties && i < propertyCount; ++i) {
            const NativePropertyEntry& entry = properties[i];
            if (!entry.name)
                continue;
            // The lookup by name (FindSlotByName, a script's access) must
            // find the same id: a name entered before the built-ins keeps it.
            const int32_t id = Variable_Instance_FindOrAdd(entry.name);
            // Creates the property as undefined first. If no accessor can be made, the name still
            // exists on the prototype; otherwise SetObject replaces the undefined value.
            prototype->SetValue(id, &undefined, 0);
            if (ZRObjectBase* accessor = Property_New(nullptr, entry.getter, entry.setter))
                prototype->SetObject(id, accessor, 0);
        }
        // The prototype is shared through a static-style cell rather than owned by one object, so
        // it is rooted to outlive the object that happened to create it.
        GC_AddToRootContainer(prototype);
        *prototypeCell = prototype;
        // The collector is given the address of the cell, not just the object, so it can reach the
        // cached pointer itself.
        GC_RegisterPrototypeCell(prototypeCell);
    }
    // Runs for the first object and for later ones alike; the barrier is needed because the link
    // is written directly into the field.
    protoObject = *prototypeCell;
    GC_WriteBarrier(this, protoObject);
}
