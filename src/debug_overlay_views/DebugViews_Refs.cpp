// The reference table and the reads and writes along a reference path.
// Nodes are never removed while the game runs, so an index stays valid; the
// restart frees them all. A node without container holds its target through
// a weak reference kept in the collector's root container: the table never
// keeps a dead instance or struct alive, and a freed target reads as gone.
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_views/DebugViews_Controls.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Instance.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A growable array that owns its DebugRef nodes. Growth moves the pointer array but not the nodes,
// so the DebugRef pointers kept by other nodes and by controls survive it.
struct RefTable {
    DebugRef** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RefTable s_table;

// Takes ownership of ref and returns its slot, or -1 when the table cannot grow; ref is deleted by
// then and the caller must not touch it.
int32_t Store(DebugRef* ref)
{
    for (int32_t i = 0; i < s_table.count; ++i)
        if (!s_table.items[i]) {
            s_table.items[i] = ref;
            return i;
        }
    if (s_table.count == s_table.capacity) {
        // Grows by half with a floor of 15, which also starts an empty table: 0 gives 15, 15 gives
        // 22, 22 gives 33.
        int32_t grown = s_table.count + s_table.count / 2;
        if (grown < 15)
            grown = 15;
        // The result goes to a local first because a failed realloc leaves the old block
        // allocated, and s_table.items still has to point at it.
        auto** items = static_cast<DebugRef**>(std::realloc(s_table.items, sizeof(DebugRef*) * size_t(grown)));
        if (!items) {
            delete ref;
            return -1;
        }
        s_table.items = items;
        s_table.capacity = grown;
    }
    s_table.items[s_table.count] = ref;
    return s_table.count++;
}

// Extends a name by one path step: "hp" with index 3 becomes "hp@3", and with an index node named
// "i" it becomes "hp@i". An index node wins over a plain index.
std::string IndexedName(const char* base, int32_t index, const DebugRef* indexRef)
{
    std::string name = base ? base : "";
    if (indexRef) {
        name += "@";
        name += indexRef->name;
    } else if (index != DEBUG_REF_NO_INDEX) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "@%d", index);
        name += digits;
    }
    return name;
}

// The link is made from both sides: the holder knows its target and the object lists the holder. A
// null target gives a null holder, which LiveTarget reads as gone.
CWeakRef* HoldTarget(void* target)
{
    if (!target)
        return nullptr;
    auto* object = static_cast<ZRObjectBase*>(target);
    auto* weak = new CWeakRef();
    weak->SetTarget(object);
    object->AddWeakRef(weak);
    GC_AddToRootContainer(weak);
    return weak;
}

// The target while it lives; a destroyed instance counts as gone although
// the collector has not freed it yet.
ZRObjectBase* LiveTarget(const DebugRef* ref)
{
    ZRObjectBase* target = ref->holder ? ref->holder->target : nullptr;
    // IsInstance is tested before the cast because a target can also be a struct, which must not
    // be treated as a CInstance.
    if (target && target->IsInstance() && reinterpret_cast<CInstance*>(target)->IsDestroyed())
        return nullptr;
    return target;
}

bool IsObject(const RValue& value) { return value.Kind() == VALUE_OBJECT && value.obj; }
bool IsArrayValue(const RValue& value) { return value.Kind() == VALUE_ARRAY && value.arr; }

// Evaluates the index node afresh at every access, so the chosen element follows the current value
// of that variable. On failure, which includes a value of a non-numeric kind, *index keeps what
// the caller put there.
bool ReadIndex(const DebugRef* indexRef, int32_t* index)
{
    RValue value = RValue::Undefined();
    if (!DebugRef_ReadNode(indexRef, &value))
        return false;
    const uint32_t kind = value.Kind();
    const bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    if (number)
        *index = int32_t(Value_ToInt64(&value));
    // Released on the non-number path too, since the node may have read as an array or another
    // counted value.
    value.FreeValue();
    return number;
}

// Element i of an array value; the bounds are checked here so that a
// stale index fails quietly every frame rather than raising an error.
bool ReadElement(const RValue& array, int32_t index, RValue* out)
{
    if (!IsArrayValue(array) || index < 0 || index >= array.arr->length)
        return false;
    Value_CopyInit(out, array.arr->ItemAt(index));
    return true;
}

// Reads into a local so that out stays untouched on failure. On success the value passes to the
// caller, who has to free it.
bool ReadMember(ZRObjectBase* object, int32_t variable, int32_t index, RValue* out)
{
    if (!object || variable < 0)
        return false;
    RValue value = RValue::Undefined();
    if (!Variable_GetOnInstance(object, variable, index, &value, false, 0))
        return false;
    *out = value;
    return true;
}

}  // namespace

// The -1 from a failed create is out of range here and gives null.
DebugRef* DebugRef_Get(int32_t node)
{
    return node >= 0 && node < s_table.count ? s_table.items[node] : nullptr;
}

int32_t DebugRef_Count() { return s_table.count; }

const char* DebugRef_Name(int32_t node)
{
    const DebugRef* ref = DebugRef_Get(node);
    return ref ? ref->name.c_str() : nullptr;
}

int32_t DebugRef_Create(const char* name, void* target, int32_t variableId, int32_t index)
{
    auto* ref = new DebugRef();
    ref->name = IndexedName(name, index, nullptr);
    ref->holder = HoldTarget(target);
    ref->variable = variableId;
    ref->index = index;
    return Store(ref);
}

// The index node is looked up before anything is allocated, so an unknown indexRef returns -1 with
// nothing to undo.
int32_t DebugRef_CreateIndexed(const char* name, void* target, int32_t variableId, int32_t indexRef)
{
    DebugRef* key = DebugRef_Get(indexRef);
    if (!key)
        return -1;
    auto* ref = new DebugRef();
    ref->name = IndexedName(name, DEBUG_REF_NO_INDEX, key);
    ref->holder = HoldTarget(target);
    ref->variable = variableId;
    ref->indexRef = key;
    return Store(ref);
}

// The container's name already spells its whole path, so a child of "a@1" at index 2 is named
// "a@1@2". A child gets no holder of its own and reaches its target through the container.
int32_t DebugRef_CreateChild(int32_t parent, int32_t index)
{
    DebugRef* container = DebugRef_Get(parent);
    if (!container)
        return -1;
    auto* ref = new DebugRef();
    ref->name = IndexedName(container->name.c_str(), index, nullptr);
    ref->container = container;
    ref->index = index;
    return Store(ref);
}

// variableId matters when the container reads as an object; for an array the index alone picks the
// element. The choice is made at each access, not here.
int32_t DebugRef_CreateChildIndexed(int32_t parent, int32_t variableId, int32_t index)
{
    DebugRef* container = DebugRef_Get(parent);
    if (!container)
        return -1;
    auto* ref = new DebugRef();
    ref->name = IndexedName(container->name.c_str(), index, nullptr);
    ref->container = container;
    ref->variable = variableId;
    ref->index = index;
    return Store(ref);
}

int32_t DebugRef_CreateFromRefPair(int32_t parent, int32_t key)
{
    DebugRef* container = DebugRef_Get(parent);
    DebugRef* indexRef = DebugRef_Get(key);
    if (!container || !indexRef)
        return -1;
    auto* ref = new DebugRef();
    ref->name = IndexedName(container->name.c_str(), DEBUG_REF_NO_INDEX, indexRef);
    ref->container = container;
    ref->indexRef = indexRef;
    return Store(ref);
}

// Resolves the path recursively from its root: "a@1@2" reads a, then element 1, then element 2 of
// that. Nodes link only to nodes created before them, so the recursion through containers and
// index nodes ends.
bool DebugRef_ReadNode(const DebugRef* ref, RValue* out)
{
    if (!ref)
        return false;
    if (!ref->container) {
        int32_t index = ref->index;
        if (ref->indexRef)
            ReadIndex(ref->indexRef, &index);
        return ReadMember(LiveTarget(ref), ref->variable, index, out);
    }
    RValue container = RValue::Undefined();
    if (!DebugRef_ReadNode(ref->container, &container))
        return false;
    bool ok = false;
    if (ref->indexRef) {
        int32_t index = 0;
        // An index node applies to arrays alone; over an object the read fails.
        ok = IsArrayValue(container) && ReadIndex(ref->indexRef, &index) && ReadElement(container, index, out);
    } else if (IsArrayValue(container)) {
        ok = ReadElement(container, ref->index, out);
    } else if (IsObject(container)) {
        ok = ReadMember(container.obj, ref->variable, ref->index, out);
    }
    container.FreeValue();
    return ok;
}

// For nested arrays the write climbs back to the root: writing "a@1@2" sets element 2 in the inner
// array, writes that array to "a@1", which sets element 1 in the outer array and stores it in the
// variable a.
bool DebugRef_WriteNode(const DebugRef* ref, RValue* value)
{
    if (!ref)
        return false;
    if (!ref->container) {
        int32_t index = ref->index;
        if (ref->indexRef)
            ReadIndex(ref->indexRef, &index);
        ZRObjectBase* target = LiveTarget(ref);
        return target && ref->variable >= 0 && Variable_SetOnObject(target, ref->variable, index, value);
    }
    RValue container = RValue::Undefined();
    if (!DebugRef_ReadNode(ref->container, &container))
        return false;
    bool ok = false;
    int32_t index = ref->index;
    if (ref->indexRef && !ReadIndex(ref->indexRef, &index)) {
        ok = false;
    } else if (IsArrayValue(container)) {
        // The element is set on a counted copy of the container's array
        // (copied first when shared), which then goes back through the
        // container's own path, so other holders of the old array keep it.
        if (index >= 0 && index < container.arr->length) {
            Value_SetElement(&container, value, nullptr, index);
            ok = DebugRef_WriteNode(ref->container, &container);
        }
    } else if (!ref->indexRef && IsObject(container) && ref->variable >= 0) {
        // An object is held by reference, so its member changes in place and nothing has to be
        // written back up the path.
        ok = Variable_SetOnObject(container.obj, ref->variable, ref->index, value);
    }
    container.FreeValue();
    return ok;
}

bool DebugRef_Read(int32_t node, RValue* out) { return DebugRef_ReadNode(DebugRef_Get(node), out); }
bool DebugRef_Write(int32_t node, RValue* value) { return DebugRef_WriteNode(DebugRef_Get(node), value); }

// No control may use its DebugRef pointers after this. Each holder leaves the root container so
// that the collector can reclaim it.
void DebugRefs_Free()
{
    for (int32_t i = 0; i < s_table.count; ++i) {
        DebugRef* ref = s_table.items[i];
        if (ref && ref->holder)
            GC_RemoveFromContainer(ref->holder);
        delete ref;
    }
    std::free(s_table.items);
    // Zero count and capacity with a null array make the next create start over at index 0.
    s_table = RefTable{};
}
