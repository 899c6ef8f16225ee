// Deep copies: the value copy of variable_clone and the variable copy of an
// instance copy.
//
//   clone table  source array record or object -> the value copied for it;
//                one per run, filled during one copy and emptied right after
//                (also when a script error unwinds), so that a value met
//                twice is copied once and a struct that holds itself ends
//   copy map     source object (or array holder) -> its copy, for the
//                fix-up that rebinds methods bound to copied objects
//   visited map  what the fix-up has walked
//
// A value is copied at depth 0 or more, its members at depth - 1; below 0 it
// is shared. Main thread only.
#include "Files/Code/Code_Clone.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Platform/Hash.h"

#include <cstring>

namespace {

// A value as the clone table keeps it: its own counted copy, as bytes.
struct StoredValue {
    int64_t v64;
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(StoredValue) == sizeof(RValue));

using CloneTable = HashMap<const void*, StoredValue>;
using CopyMap = HashMap<const void*, ZRObjectBase*>;

CloneTable& Table()
{
    static CloneTable table(8);
    return table;
}

// Nested copies (a setter run while members are written) share the table;
// the outermost one empties it.
int32_t s_cloneDepth = 0;

void ClearTable()
{
    Table().ForEach([](CloneTable::Element& e) { reinterpret_cast<RValue*>(&e.value)->FreeValue(); });
    Table() = CloneTable(8);
}

// Reserves the table for the outermost copy and empties it when that copy
// ends, however it ends.
class CloneTableScope {
public:
    explicit CloneTableScope(int32_t reserve)
    {
        if (s_cloneDepth++ == 0 && reserve > 8)
            Table() = CloneTable(HashMap_BucketCount(reserve > (1 << 20) ? (1 << 20) : reserve));
    }
    ~CloneTableScope() { Release(); }
    // Empties the table early (before the fix-up); the destructor then does
    // nothing more.
    void Release()
    {
        if (m_released)
            return;
        m_released = true;
        if (--s_cloneDepth == 0)
            ClearTable();
    }
    CloneTableScope(const CloneTableScope&) = delete;
    CloneTableScope& operator=(const CloneTableScope&) = delete;

private:
    bool m_released = false;
};

// The key under which a value is entered: its array record or its object.
const void* KeyOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_ARRAY: return v.arr;
    case VALUE_OBJECT: return v.obj;
    default: return nullptr;
    }
}

void Remember(const RValue& source, const RValue& copy)
{
    StoredValue stored;
    reinterpret_cast<RValue*>(&stored)->InitCopy(copy);
    if (CloneTable::Element* old = Table().Find(KeyOf(source))) {
        reinterpret_cast<RValue*>(&old->value)->FreeValue();
        old->value = stored;
        return;
    }
    if (!Table().Insert(KeyOf(source), stored))
        reinterpret_cast<RValue*>(&stored)->FreeValue();
}

void CopyMethodFields(CScriptRef* copy, const CScriptRef* source)
{
    copy->script = source->script;
    copy->builtinRoutine = source->builtinRoutine;
    copy->compiledFunction = source->compiledFunction;
    copy->capturedScope = source->capturedScope;
    copy->boundSelf = source->boundSelf;
    if (copy->boundSelf.Kind() == VALUE_OBJECT && copy->boundSelf.obj)
        GC_WriteBarrier(copy, copy->boundSelf.obj);
    copy->methodObject = source->methodObject;
    if (copy->methodObject)
        GC_WriteBarrier(copy, copy->methodObject);
    copy->hasInstanceRoutine = source->hasInstanceRoutine;
    copy->constructRoutine = source->constructRoutine;
    copy->name = source->name;
    copy->extensionFunction = source->extensionFunction;
    copy->builtinArgc = source->builtinArgc;
    // The function's own bits; the collector's stay the copy's.
    constexpr uint32_t kCopied = OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_CONSTRUCTOR | OBJECT_FLAG_CLASS_NAME_FIXED;
    copy->objectFlags = (copy->objectFlags & ~kCopied) | (source->objectFlags & kCopied);
    copy->getHook = source->getHook;
    copy->deleteHook = source->deleteHook;
    copy->putHook = source->putHook;
}

void Variable_CloneValue(RValue& result, const RValue& source, int32_t depth, CopyMap& copies);

void CloneArray(RValue& result, const RValue& source, int32_t depth, CopyMap& copies)
{
    RValue made;
    Value_MakeArray(&made);
    if (!made.arr)
        return;
    Remember(source, made);
    if (source.arr && made.arr->holder)
        copies.Insert(source.arr->holder, made.arr->holder);
    // From the last element down, so the first store sizes the array. The
    // source is read by index each time: nothing here can resize it, but a
    // record shared with the copy would be.
    const int32_t length = source.arr && source.arr->items ? source.arr->length : 0;
    for (int32_t k = length - 1; k >= 0; --k) {
        RValue element;
        Variable_CloneValue(element, source.arr->items[k], depth - 1, copies);
        ValueArray_Put(&made, &element, nullptr, k);
    }
    result = made;
}

void CloneObject(RValue& result, const RValue& source, int32_t depth, CopyMap& copies)
{
    ZRObjectBase* from = source.obj;
    if (!from) {
        Error_Report("variable_clone(): Trying to clone variable of object type but object pointer is null");
        result = source;
        return;
    }
    RValue made;
    switch (from->objectKind) {
    case OBJECT_KIND_STRUCT: Struct_New(&made); break;
    case OBJECT_KIND_METHOD: Value_MakeMethod(&made); break;
    case OBJECT_KIND_SHARED_PROTOTYPE:
        Error_Report("variable_clone(): Unable to clone a static structure");
        return;
    default:
        g_DebugOutputConsole.Output(
            "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
        result = source;
        return;
    }
    ZRObjectBase* copy = made.Kind() == VALUE_OBJECT ? made.obj : nullptr;
    if (!copy)
        return;
    if (from->objectKind == OBJECT_KIND_METHOD)
        CopyMethodFields(static_cast<CScriptRef*>(copy), static_cast<const CScriptRef*>(from));
    copy->className = from->className;
    copy->protoObject = from->protoObject;
    if (copy->protoObject)
        GC_WriteBarrier(copy, copy->protoObject);
    made.flags = source.flags;
    Remember(source, made);
    copies.Insert(from, copy);
    // The source's members by index: the writes below go to the copy, so
    // the source's buckets stay where they are.
    for (int32_t i = 0; from->varMap && i < from->varMap->bucketCount; ++i) {
        const VariableMapBucket bucket = from->varMap->buckets[i];
        if (bucket.hash <= 0 || !bucket.slot || bucket.slot->Kind() == VALUE_UNSET)
            continue;
        RValue member;
        Variable_CloneValue(member, *bucket.slot, depth - 1, copies);
        Variable_SetOnObject(copy, bucket.key, ARRAY_NO_INDEX, &member);
    }
    result = made;
}

void Variable_CloneValue(RValue& result, const RValue& source, int32_t depth, CopyMap& copies)
{
    if (const void* key = KeyOf(source)) {
        if (const StoredValue* stored = Table().FindValue(key)) {
            result = *reinterpret_cast<const RValue*>(stored);
            return;
        }
    }
    if (depth < 0) {
        result = source;
        return;
    }
    switch (source.Kind()) {
    case VALUE_UNSET: Error_Report("variable_clone :: argument is unset"); return;
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: result = source; return;
    case VALUE_ARRAY: CloneArray(result, source, depth, copies); return;
    case VALUE_OBJECT: CloneObject(result, source, depth, copies); return;
    default: return;  // vectors, matrices, accessors, null, iterators: left as they are
    }
}

void Fixup_Scriptrefs(const RValue& value, int32_t depth, CopyMap& copies, CopyMap& visited);

// A method inside the copy that is bound to a copied object gets the copy.
void Rebind(ZRObjectBase* object, CopyMap& copies, CopyMap& visited)
{
    visited.Insert(object, object);
    auto* method = static_cast<CScriptRef*>(object);
    if (method->boundSelf.Kind() != VALUE_OBJECT || !method->boundSelf.obj)
        return;
    if (ZRObjectBase* const* copy = copies.FindValue(method->boundSelf.obj)) {
        method->boundSelf.obj = *copy;
        GC_WriteBarrier(method, *copy);
    }
}

bool IsMethodObject(const RValue& v)
{
    return v.Kind() == VALUE_OBJECT && v.obj && v.obj->objectKind == OBJECT_KIND_METHOD;
}

void FixupMember(const RValue& v, int32_t depth, CopyMap& copies, CopyMap& visited)
{
    if (IsMethodObject(v))
        Rebind(v.obj, copies, visited);
    else
        Fixup_Scriptrefs(v, depth - 1, copies, visited);
}

void Fixup_Scriptrefs(const RValue& value, int32_t depth, CopyMap& copies, CopyMap& visited)
{
    if (depth <= 0)
        return;
    if (value.Kind() == VALUE_ARRAY) {
        ValueArray* array = value.arr;
        if (!array) {
            Error_Report("Fixup_Scriptrefs: NULL array pointer");
            return;
        }
        if (visited.Contains(array->holder))
            return;
        visited.Insert(array->holder, array->holder);
        for (int32_t k = (array->items ? array->length : 0) - 1; k >= 0; --k)
            FixupMember(array->items[k], depth, copies, visited);
    } else if (value.Kind() == VALUE_OBJECT) {
        ZRObjectBase* object = value.obj;
        if (!object) {
            Error_Report("Fixup_Scriptrefs: NULL object pointer");
            return;
        }
        if (visited.Contains(object))
            return;
        visited.Insert(object, object);
        for (int32_t i = 0; object->varMap && i < object->varMap->bucketCount; ++i) {
            const VariableMapBucket bucket = object->varMap->buckets[i];
            if (bucket.hash > 0 && bucket.slot)
                FixupMember(*bucket.slot, depth, copies, visited);
        }
    }
}

// Puts slot into target's map under id, in place of any entry for id.
void PutSlot(ZRObjectBase* target, int32_t id, RValue* slot)
{
    if (!target->varMap && !(target->varMap = VariableMap::Create())) {
        slot->FreeValue();
        VarSlotPool_Free(slot, nullptr);
        return;
    }
    if (RValue* old = target->varMap->Remove(id)) {
        old->FreeValue();
        VarSlotPool_Free(old, nullptr);
    }
    if (!target->varMap->Insert(id, slot)) {
        slot->FreeValue();
        VarSlotPool_Free(slot, nullptr);
    }
}

}  // namespace

void Code_VariableCloneDeep(RValue& result, const RValue& value, int32_t depth)
{
    CopyMap copies(8);
    CopyMap visited(8);
    RValue copy;
    {
        CloneTableScope table(depth);
        Variable_CloneValue(copy, value, depth, copies);
    }
    Fixup_Scriptrefs(copy, depth, copies, visited);
    result = copy;
}

void Variable_CloneInstanceVars(ZRObjectBase* target, ZRObjectBase* source, int32_t depth, VarSlotAllocator allocate)
{
    if (!target || !source)
        return;
    CopyMap copies(8);
    CopyMap visited(8);
    copies.Insert(source, target);
    {
        CloneTableScope table(depth);
        ContextStackScope scope(target);
        const bool instance = target->objectKind == OBJECT_KIND_INSTANCE;
        for (int32_t i = 0; source->varMap && i < source->varMap->bucketCount; ++i) {
            const VariableMapBucket bucket = source->varMap->buckets[i];
            if (bucket.hash <= 0 || !bucket.slot)
                continue;
            RValue copy;
            Variable_CloneValue(copy, *bucket.slot, depth, copies);
            if (instance && bucket.key > 0 && bucket.key < Code_VariableBuiltinFirstGlobal()) {
                Variable_SetOnObject(target, bucket.key, ARRAY_NO_INDEX, &copy);
                continue;
            }
            RValue* slot = allocate();
            if (!slot)
                continue;
            // A fresh slot holds whatever its last user left: start it unset.
            slot->v64 = 0;
            slot->flags = 0;
            slot->kind = VALUE_UNSET;
            *slot = copy;
            slot->flags = bucket.slot->flags;
            PutSlot(target, bucket.key, slot);
        }
    }
    RValue self;
    self.FromObject(target);
    self.flags = 0;
    Fixup_Scriptrefs(self, depth, copies, visited);
    self.MakeUnset();  // borrowed: no count was taken
}

int32_t Code_VariableCloneTableCount() { return Table().Count(); }
