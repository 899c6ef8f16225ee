// Struct and variable built-ins: test, read, write and remove variables of a
// struct, an instance or the global scope by name or by id, list their
// names, call a method for each, and read or replace static structs.
//
// A target (argument 0) of the object kind is that object; anything else is
// an instance target (-1 self, -2 other, -3 all, an object index, an
// instance id) whose first instance is taken, except by the exists
// built-ins, which try every instance. No target is not an error.
//
// Names become ids through the built-in table first, so a member named like
// a built-in variable lives under the built-in index; only the set paths and
// variable_get_hash add names. The "hash" of the *_from_hash built-ins is
// that id.
#include "Files/Function/Function_Variables.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Clone.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Array.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kNoIndex = ARRAY_NO_INDEX;
// Prototype walks stop here: a chain made into a loop elsewhere must not
// hang a lookup.
constexpr int32_t kMaxChain = 1024;

bool IsObjectValue(const RValue& v) { return v.Kind() == VALUE_OBJECT; }

void SetUndefined(RValue& v)
{
    v.FreeValue();
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
}

void SetObject(RValue& result, ZRObjectBase* object)
{
    result.FreeValue();
    result.v64 = 0;
    result.flags = 0;
    result.FromObject(object);
}

// The first object a target designates, or null.
ZRObjectBase* Target(RValue* target, CInstance* self, CInstance* other)
{
    if (IsObjectValue(*target))
        return target->obj;
    return Instance_FirstOfTarget(Arg_GetInt32(target, 0), self, other);
}

int32_t IdForRead(const char* name)
{
    const int32_t builtin = Variable_BuiltinFind(name);
    return builtin >= 0 ? builtin : Variable_GetId(name);
}

int32_t IdForWrite(const char* name)
{
    const int32_t builtin = Variable_BuiltinFind(name);
    return builtin >= 0 ? builtin : Variable_Instance_FindOrAdd(name);
}

// Scripts name the same members over and over from the same texts: a small
// cache from a name's text to its id spares the two name-table lookups. An
// entry is found by the text's address and trusted only when the bytes
// match too (a freed text's address may come back with other bytes), and
// only while the name tables and the built-in table are as they were when
// it was made (an id once given to a name does not change otherwise).
// A read's answer that the name has no id is kept too, trusted only while
// no name entered the map since (inserts); a write never takes it.
// One cache line each.
struct alignas(64) NameIdEntry {
    const char* key;
    uint32_t generation;
    int32_t builtins;
    int32_t id;
    uint32_t length;
    uint32_t inserts;
    char text[36];
};
static_assert(sizeof(NameIdEntry) == 64);
NameIdEntry s_nameIds[64];

// Names are short: a plain loop beats a library call here.
inline bool SameBytes(const char* a, const char* b, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

// The cached id of a name argument, or -1 when the cache has none (the
// caller then resolves it with NameId). No call and no write.
inline int32_t CachedNameId(const RValue& v)
{
    if (v.Kind() != VALUE_STRING || !v.str || !v.str->text)
        return -1;
    const char* text = v.str->text;
    const uint32_t length = v.str->Length();
    const NameIdEntry& e = s_nameIds[(reinterpret_cast<uintptr_t>(text) >> 4) & 63];
    if (e.key == text && e.id >= 0 && e.length == length && e.generation == Code_VariableNameGeneration() &&
        e.builtins == Code_VariableBuiltinCount() && SameBytes(e.text, text, length))
        return e.id;
    return -1;
}

template <int32_t (*Resolve)(const char*)>
int32_t NameId(RValue* args, int i)
{
    const RValue& v = args[i];
    if (v.Kind() == VALUE_STRING && v.str && v.str->text && v.str->Length() < sizeof(NameIdEntry::text)) {
        const char* text = v.str->text;
        const uint32_t length = v.str->Length();
        NameIdEntry& e = s_nameIds[(reinterpret_cast<uintptr_t>(text) >> 4) & 63];
        const uint32_t generation = Code_VariableNameGeneration();
        const int32_t builtins = Code_VariableBuiltinCount();
        const uint32_t inserts = Code_VariableNameInserts();
        constexpr bool kRead = Resolve == IdForRead;
        if (e.key == text && e.length == length && e.generation == generation && e.builtins == builtins &&
            (e.id >= 0 || (kRead && e.inserts == inserts)) && SameBytes(e.text, text, length))
            return e.id;
        const int32_t id = Resolve(text);
        // Resolving may have registered the name: the tables are read again.
        if (generation == Code_VariableNameGeneration() && builtins == Code_VariableBuiltinCount() &&
            (id >= 0 || (kRead && inserts == Code_VariableNameInserts()))) {
            e.key = text;
            e.length = length;
            e.generation = generation;
            e.builtins = builtins;
            e.id = id;
            e.inserts = inserts;
            std::memcpy(e.text, text, length);
        }
        return id;
    }
    return Resolve(Arg_GetString(args, i));
}

// Values a read hands out as a plain copy: no accessor to run, no array or
// object whose copy has rules of its own.
bool IsPlainData(uint32_t kind)
{
    switch (kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: return true;
    default: return false;
    }
}

// The write paths refuse internal and empty names; a report that returns
// (the user chose to continue) lets the write go on.
void CheckName(const char* name, const char* emptyMessage)
{
    if (name[0] == '@' && name[1] == '@')
        Error_Report("illegal to use internal names (names that start with @@)");
    else if (name[0] == '\0')
        Error_Report("%s", emptyMessage);
}

// A read with no index into out (released first); an unset answer stays
// unset.
bool ReadVariable(ZRObjectBase* object, int32_t id, RValue& out)
{
    RValue read;
    const bool ok = Variable_GetOnInstance(object, id, kNoIndex, &read, false, 0);
    out = read;
    return ok;
}

void ReadOrUndefined(RValue& result, ZRObjectBase* object, int32_t id)
{
    RValue read;
    if (object && id >= 0)
        ReadVariable(object, id, read);
    if (read.Kind() == VALUE_UNSET)
        SetUndefined(result);
    else
        result = read;
}

bool SkippedInstance(CInstance* instance) { return (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) != 0; }

// Exists over a target: the object itself, or any present instance.
bool TargetHas(RValue* target, CInstance* self, CInstance* other, int32_t id)
{
    if (IsObjectValue(*target))
        return Struct_HasVariableId(target->obj, id);
    if (id < 0)
        return false;
    for (InstanceIterator it(Arg_GetInt32(target, 0), self, other, false); CInstance* instance = it.Current();
         it.Next()) {
        if (!SkippedInstance(instance) && Struct_HasVariableId(Instance_AsObject(instance), id))
            return true;
    }
    return false;
}

bool IsInstanceBuiltinId(int32_t id) { return id >= 0 && id < Code_VariableBuiltinFirstGlobal(); }

// The name is argument i of args.
void Set(CInstance* self, CInstance* other, RValue* target, RValue* args, int i, RValue* value)
{
    CheckName(Arg_GetString(args, i), "variable_struct_set: illegal to use empty names");
    if (ZRObjectBase* object = Target(target, self, other))
        Variable_SetOnObject(object, NameId<IdForWrite>(args, i), kNoIndex, value);
}

// set_pre and set_post: the slot is written in place when it is an ordinary
// member; built-ins and the global object go through the setters.
bool WritesSlot(ZRObjectBase* object, int32_t id) { return object != g_pGlobalObject && id > Code_VariableBuiltinFirstGlobal(); }

// Removes id's own entry; false when the object has none.
bool RemoveId(ZRObjectBase* object, int32_t id)
{
    if (!object->varMap || id < 0)
        return false;
    RValue* slot = object->varMap->Remove(id);
    if (!slot)
        return false;
    slot->FreeValue();
    SetUndefined(*slot);
    VarSlotPool_Free(slot, nullptr);
    return true;
}

void Remove(CInstance* self, CInstance* other, RValue* target, const char* name)
{
    ZRObjectBase* object = Target(target, self, other);
    const int32_t id = IdForRead(name);
    if (!object || id < 0 || !object->varMap)
        return;
    // A built-in index found first may not be the member's id: a member
    // stored under its name-table id is tried next.
    if (!RemoveId(object, id))
        RemoveId(object, Variable_GetId(name));
}

// Whether an entry counts as a listed name. The statics marker is never
// one, for the count as for the list, so that the two agree.
bool Listed(const VariableMapBucket& bucket)
{
    return bucket.hash > 0 && bucket.slot && bucket.slot->Kind() != VALUE_UNSET &&
           bucket.key != STATIC_STRUCT_INIT_ID &&
           std::strcmp(Variable_GetName(bucket.key), "<unknown variable>") != 0;
}

}  // namespace

bool Struct_HasVariableId(ZRObjectBase* object, int32_t id)
{
    if (!object || id < 0)
        return false;
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        RValue read;
        return ReadVariable(object, id, read) && read.Kind() != VALUE_UNSET;
    }
    ZRObjectBase* o = object;
    for (int32_t depth = 0; o && depth < kMaxChain; ++depth, o = o->protoObject)
        if (const RValue* slot = o->FindSlot(id))
            return slot->Kind() != VALUE_UNSET;
    return false;
}

bool Struct_HasVariable(ZRObjectBase* object, const char* name) { return Struct_HasVariableId(object, IdForRead(name)); }

void Variable_StructSet(CInstance* self, CInstance* other, RValue* target, RValue* name, RValue* value)
{
    Set(self, other, target, name, 0, value);
}

void Variable_StructRemove(CInstance* self, CInstance* other, RValue* target, RValue* name)
{
    Remove(self, other, target, Arg_GetString(name, 0));
}

void F_variable_clone(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    int32_t depth = 128;
    if (argc >= 2) {
        depth = Arg_GetInt32(args, 1);
        if (depth < 0)
            depth = 0;
    }
    Code_VariableCloneDeep(result, args[0], depth);
}

namespace {

void F_variable_instance_exists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result.FromBool(TargetHas(&args[0], self, other, NameId<IdForRead>(args, 1)));
}

void F_struct_exists_from_hash(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result.FromBool(TargetHas(&args[0], self, other, Arg_GetInt32(args, 1)));
}

void VariableInstanceGetSlow(RValue& result, CInstance* self, CInstance* other, RValue* args);

void F_variable_instance_get(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // A struct's own member holding plain data, named by a cached name, is
    // the common read: it makes no call.
    const RValue& target = args[0];
    if (target.Kind() == VALUE_OBJECT && target.obj && target.obj->objectKind != OBJECT_KIND_INSTANCE) {
        if (const int32_t id = CachedNameId(args[1]); id >= 0)
            if (const RValue* slot = target.obj->FindSlot(id); slot && IsPlainData(slot->kind)) {
                result = *slot;
                return;
            }
    }
    VariableInstanceGetSlow(result, self, other, args);
}

__attribute__((noinline)) void VariableInstanceGetSlow(RValue& result, CInstance* self, CInstance* other,
                                                       RValue* args)
{
    ZRObjectBase* object = Target(&args[0], self, other);
    if (!object) {
        SetUndefined(result);
        return;
    }
    const int32_t id = NameId<IdForRead>(args, 1);
    // A struct's own member holding plain data is the common read.
    if (object->objectKind != OBJECT_KIND_INSTANCE)
        if (const RValue* slot = object->FindSlot(id); slot && IsPlainData(slot->kind)) {
            result = *slot;
            return;
        }
    ReadOrUndefined(result, object, id);
}

void F_struct_get_from_hash(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    ReadOrUndefined(result, Target(&args[0], self, other), Arg_GetInt32(args, 1));
}

void F_variable_instance_set(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Set(self, other, &args[0], args, 1, &args[2]);
}

void F_struct_set_from_hash(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetUndefined(result);
    if (ZRObjectBase* object = Target(&args[0], self, other))
        Variable_SetOnObject(object, Arg_GetInt32(args, 1), kNoIndex, &args[2]);
}

void F_variable_struct_set_post(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const char* name = Arg_GetString(args, 1);
    CheckName(name, "variable_struct_set: illegal to use empty names");
    ZRObjectBase* object = Target(&args[0], self, other);
    if (!object)
        return;
    const int32_t id = IdForWrite(name);
    if (WritesSlot(object, id)) {
        ContextStackScope scope(object);
        RValue* slot = ZRObjectBase_SlotForWrite(object, id);
        result = *slot;
        Value_SetElement(slot, &args[2], Code_ObjectAsInstance(object), kNoIndex);
        return;
    }
    ReadVariable(object, id, result);
    Variable_SetOnObject(object, id, kNoIndex, &args[2]);
}

void F_variable_struct_set_pre(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const char* name = Arg_GetString(args, 1);
    CheckName(name, "illegal to use empty names");
    ZRObjectBase* object = Target(&args[0], self, other);
    if (!object)
        return;
    const int32_t id = IdForWrite(name);
    if (WritesSlot(object, id)) {
        ContextStackScope scope(object);
        Value_SetElement(ZRObjectBase_SlotForWrite(object, id), &args[2], Code_ObjectAsInstance(object), kNoIndex);
    } else {
        Variable_SetOnObject(object, id, kNoIndex, &args[2]);
    }
    result = args[2];
}

void F_variable_instance_get_names(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result.FreeValue();
    Value_MakeArray(&result);
    ZRObjectBase* object = Target(&args[0], self, other);
    if (!object || !object->varMap || !result.arr)
        return;
    // Sized once for every entry, cut to the names found.
    RValue zero = RValue::Real(0);
    ValueArray_Put(&result, &zero, nullptr, object->varMap->used);
    int32_t n = 0;
    for (int32_t i = 0; object->varMap && i < object->varMap->bucketCount; ++i) {
        const VariableMapBucket bucket = object->varMap->buckets[i];
        if (!Listed(bucket))
            continue;
        RValue text;
        Value_MakeString(&text, Variable_GetName(bucket.key));
        ValueArray_Put(&result, &text, nullptr, n++);
    }
    Array_Resize(result.arr, n);
}

void F_variable_instance_names_count(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    ZRObjectBase* object = Target(&args[0], self, other);
    int32_t n = object ? 0 : -1;
    for (int32_t i = 0; object && object->varMap && i < object->varMap->bucketCount; ++i)
        if (Listed(object->varMap->buckets[i]))
            ++n;
    result.AssignReal(n);
}

void F_variable_struct_remove(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Remove(self, other, &args[0], Arg_GetString(args, 1));
}

void F_struct_remove_from_hash(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    if (ZRObjectBase* object = Target(&args[0], self, other))
        RemoveId(object, Arg_GetInt32(args, 1));
}

// The callback may remove members, overwrite the one it is handed or add
// enough to grow the map: the map and its size are read again before each
// step, and the callback gets a counted copy of the value, released after
// the call, so that nothing it frees is still being read.
void F_struct_foreach(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetUndefined(result);
    if (!IsObjectValue(args[0])) {
        Error_Report("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    ZRObjectBase* object = args[0].obj;
    const RValue* method = Arg_GetMethod(args, 1, self, other);
    if (!object || !method)
        return;
    const RValue callee = *method;  // a nursery method stays ours for the walk
    for (int32_t i = 0; object->varMap && i < object->varMap->bucketCount; ++i) {
        const VariableMapBucket bucket = object->varMap->buckets[i];
        if (bucket.hash <= 0 || !bucket.slot)
            continue;
        RValue call[2];
        Value_MakeString(&call[0], Variable_GetName(bucket.key));
        call[1] = *bucket.slot;
        RValue scratch;
        Method_CallBound(self, other, scratch, callee, 2, call);
    }
}

void F_variable_get_hash(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    result.AssignReal(std::strcmp(name, "@@Dispose@@") == 0 ? -1 : Variable_Instance_FindOrAdd(name));
}

void F_variable_global_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = IdForRead(Arg_GetString(args, 0));
    RValue read;
    result.FromBool(id >= 0 && g_pGlobalObject && ReadVariable(g_pGlobalObject, id, read) &&
                    read.Kind() != VALUE_UNSET);
}

void F_variable_global_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const int32_t builtin = Variable_BuiltinFind(name);
    if (IsInstanceBuiltinId(builtin) || !g_pGlobalObject) {
        SetUndefined(result);
        return;
    }
    ReadOrUndefined(result, g_pGlobalObject, builtin >= 0 ? builtin : Variable_GetId(name));
}

void F_variable_global_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const int32_t builtin = Variable_BuiltinFind(name);
    if (builtin < 0)
        Variable_GlobalSet(Variable_Instance_FindOrAdd(name), kNoIndex, &args[1]);
    else if (!IsInstanceBuiltinId(builtin) && g_pGlobalObject)
        Variable_SetOnObject(g_pGlobalObject, builtin, kNoIndex, &args[1]);
}

void F_static_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ZRObjectBase* found = nullptr;
    ZRObjectBase* object = IsObjectValue(args[0]) ? args[0].obj : nullptr;
    if (object && object->objectKind != OBJECT_KIND_INSTANCE) {
        // Only a method object has the static-struct field; another object
        // merely named "method" has none to give.
        const bool namedMethod = object->className && std::strcmp(object->className, "method") == 0;
        if (object->objectKind == OBJECT_KIND_METHOD)
            found = static_cast<CScriptRef*>(object)->methodObject;
        else if (!namedMethod)
            found = object->protoObject;
    } else {
        found = Function_GetStaticStruct(Arg_GetInt32(args, 0));
    }
    if (found)
        SetObject(result, found);
    else
        SetUndefined(result);
}

void F_static_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZRObjectBase* object = Arg_GetStruct(args, 0);
    ZRObjectBase* statics = Arg_GetStruct(args, 1);
    if (!object)
        return;
    int32_t depth = 0;
    for (ZRObjectBase* o = statics; o && depth < kMaxChain; o = o->protoObject, ++depth) {
        if (o == object) {
            Error_Report("static_set :: infinite loop detected, unable to set");
            return;
        }
    }
    object->protoObject = statics;
    if (statics)
        GC_WriteBarrier(object, statics);
}

}  // namespace

// Registration: the struct and variable rows of the misc family, in their
// order (variable_clone sits between the two groups).
void MiscVariables_RegisterFunctions()
{
    static constexpr BuiltinTableEntry kRows[] = {
        {"variable_global_exists", 1, F_variable_global_exists},
        {"variable_global_get", 1, F_variable_global_get},
        {"variable_global_set", 2, F_variable_global_set},
        {"variable_instance_exists", 2, F_variable_instance_exists},
        {"variable_instance_get", 2, F_variable_instance_get},
        {"variable_instance_set", 3, F_variable_instance_set},
        {"variable_instance_get_names", 1, F_variable_instance_get_names},
        {"variable_instance_names_count", 1, F_variable_instance_names_count},
        {"variable_struct_exists", 2, F_variable_instance_exists},
        {"variable_struct_get", 2, F_variable_instance_get},
        {"variable_struct_set", 3, F_variable_instance_set},
        {"variable_struct_set_pre", 3, F_variable_struct_set_pre},
        {"variable_struct_set_post", 3, F_variable_struct_set_post},
        {"variable_struct_get_names", 1, F_variable_instance_get_names},
        {"variable_struct_names_count", 1, F_variable_instance_names_count},
        {"variable_struct_remove", 2, F_variable_struct_remove},
        {"variable_clone", -1, F_variable_clone},
        {"variable_get_hash", 1, F_variable_get_hash},
        {"struct_exists", 2, F_variable_instance_exists},
        {"struct_exists_from_hash", 2, F_struct_exists_from_hash},
        {"struct_get", 2, F_variable_instance_get},
        {"struct_get_from_hash", 2, F_struct_get_from_hash},
        {"struct_set", 3, F_variable_instance_set},
        {"struct_set_from_hash", 3, F_struct_set_from_hash},
        {"struct_get_names", 1, F_variable_instance_get_names},
        {"struct_names_count", 1, F_variable_instance_names_count},
        {"struct_remove", 2, F_variable_struct_remove},
        {"struct_remove_from_hash", 2, F_struct_remove_from_hash},
        {"struct_foreach", 2, F_struct_foreach},
        {"static_get", 1, F_static_get},
        {"static_set", 2, F_static_set},
    };
    Code_FunctionAddTable(kRows, std::size(kRows));
}
