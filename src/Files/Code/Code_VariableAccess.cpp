/*
 * Reads and writes script variables by numeric id on one object, on the global object, or on
 * whatever a target number designates. A target value is first reduced to an object pointer or a
 * number. Reads then settle on a single object and finish in Value_AccessElement, while numeric
 * writes pass a callback and a WriteJob to the installed instance walk, which may visit many. Slot
 * access runs inside a ContextStackScope for the object concerned. The target reads clear
 * g_VariableNoInstance, and mostly ArrayIndexError too, before looking, so that the state
 * afterwards describes this read alone.
 */
#include "Files/Code/Code_VariableAccess.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

// Owned here and released through MemoryManager. Null goes together with a count of 0, and the
// lookup checks both.
uint8_t* s_flags = nullptr;
// Borrowed, never freed here. Each function pointer in it is tested before its call, so a partly
// filled table works.
const VariableInstanceWalk* s_walk = nullptr;
int32_t s_flagCount = 0;
// The pointer is kept, not a copy of the table, so the table has to stay alive for as long as it
// is installed.
const VariableRollbackServices* s_rollback = nullptr;

// Prototype chains may come from saved structs: bound the walk.
constexpr int32_t kMaxPrototypeDepth = 1024;

// The old content is released first, so out must already hold a valid value, not raw memory.
void MakeUnset(RValue* out)
{
    out->FreeValue();
    out->MakeUnset();
}

bool IsInstanceBuiltin(const ZRObjectBase* object, int32_t id)
{
    // Ids from the first global built-in upward fail this test, as do structs with any id; both
    // continue to the ordinary slot lookup.
    return id >= 0 && id < VARIABLE_BUILTIN_ID_LIMIT && id < Code_VariableBuiltinFirstGlobal() && object->IsInstance();
}

// An unset global that names a function reads as that function.
bool FunctionForName(int32_t id, RValue* out)
{
    int32_t index = -1;
    if (!Function_Find(Variable_GetName(id), &index))
        return false;
    Code_FunctionMarkBound(index);
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    if (!Function_GetInfo(index, &name, &routine, &argc))
        return false;
    CScriptRef* function = Function_CreateNative(routine, argc, false);
    if (!function)
        return false;
    // First change to out. Every step that can fail comes earlier, which is what leaves out
    // untouched on false.
    MakeUnset(out);
    out->FromObject(function);
    return true;
}

}  // namespace

// Returns the table it replaces, so a caller can install its own for a while and then put the
// earlier one back.
const VariableRollbackServices* Code_VariableSetRollbackServices(const VariableRollbackServices* services)
{
    const VariableRollbackServices* previous = s_rollback;
    s_rollback = services;
    return previous;
}

// Looks in order at the built-in table, the object's own slot and the prototype chain, and creates
// a slot only if all of these have nothing. A missing variable leaves out unset, but a built-in
// without a getter leaves it as it was.
bool Variable_GetOnInstance(ZRObjectBase* object, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    if (!object) {
        MakeUnset(out);
        return false;
    }
    if (IsInstanceBuiltin(object, id)) {
        const BuiltinVariable* entry = Code_VariableBuiltinEntry(id);
        if (!entry || !entry->getter)
            return false;
        return entry->getter(Code_ObjectAsInstance(object), arrayIndex, out);
    }
    ZRObjectBase* owner = object;
    RValue* slot = object->FindSlot(id);
    ZRObjectBase* proto = object->protoObject;
    // Stops at the first prototype that has the id, so a nearer one shadows those behind it. The
    // depth limit also ends a chain that loops back on itself.
    for (int32_t depth = 0; !slot && proto && depth < kMaxPrototypeDepth; ++depth, proto = proto->protoObject) {
        slot = proto->FindSlot(id);
        owner = proto;
    }
    if (!slot) {
        if (!create) {
            MakeUnset(out);
            return false;
        }
        // After a failed search owner is the last prototype visited. It is set back because the
        // new slot belongs to the object itself, not to a prototype that others share.
        owner = object;
        slot = ZRObjectBase_SlotForWrite(object, id);
        if (!slot)
            return false;
    }
    // The owner is the store container while reading (and for a new array).
    ContextStackScope scope(owner);
    // Only an unset slot becomes an array; a slot holding some other value keeps it.
    // Variable_GlobalGet differs here and replaces such a value.
    if (create && slot->Kind() == VALUE_UNSET)
        Value_MakeArray(slot);
    // A native accessor inherited from a prototype reads the accessed object,
    // as the write does; called on the prototype its getter would not run.
    ZRObjectBase* self = owner;
    if (owner != object && slot->Kind() == VALUE_OBJECT && slot->obj && slot->obj->objectKind == OBJECT_KIND_PROPERTY)
        self = object;
    return Value_AccessElement(out, slot, Code_ObjectAsInstance(self), arrayIndex, create, flag != 0);
}

// Managed-instance checks come first, so they also cover built-ins; then the built-in setter, then
// slots. Value_SetElement always receives the object itself, even when the slot is an accessor
// found on its prototype.
bool Variable_SetOnObject(ZRObjectBase* object, int32_t id, int32_t arrayIndex, RValue* value)
{
    if (!object)
        return false;
    const VariableRollbackServices* rb = s_rollback;
    if (rb && rb->active && rb->active() && object->IsInstance() && rb->isManaged && rb->isManaged(object)) {
        const char* objectName = rb->objectName ? rb->objectName(object) : "(null)";
        if (rb->readOnlyDepth && rb->readOnlyDepth() > 0) {
            Error_Report("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(id),
                         objectName, "No error");
            // Nothing was stored, yet the answer is true: the error is already reported, and
            // callers do not see a failed write.
            return true;
        }
        const char* referenced = nullptr;
        if (rb->refersToUnmanaged && rb->refersToUnmanaged(value, &referenced)) {
            Error_Report("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                         referenced ? referenced : "(null)", Variable_GetName(id), objectName);
            return true;
        }
    }
    if (IsInstanceBuiltin(object, id)) {
        const BuiltinVariable* entry = Code_VariableBuiltinEntry(id);
        if (entry && entry->canSet)
            return entry->setter(Code_ObjectAsInstance(object), arrayIndex, value);
        Error_Report("unable to set built in variable %s\n", Variable_BuiltinName(id));
        return false;
    }
    ContextStackScope scope(object);
    RValue* slot = object->FindSlot(id);
    // Only the direct prototype is asked, and only an accessor is taken from it. An ordinary
    // inherited value is not overwritten; the object gets a slot of its own that shadows it.
    if (!slot && object->protoObject) {
        // A native accessor on the prototype handles the write itself.
        RValue* inherited = object->protoObject->FindSlot(id);
        if (inherited && inherited->Kind() == VALUE_OBJECT && inherited->obj &&
            inherited->obj->objectKind == OBJECT_KIND_PROPERTY)
            slot = inherited;
    }
    if (!slot)
        slot = ZRObjectBase_SlotForWrite(object, id);
    if (!slot)
        return false;
    Value_SetElement(slot, value, Code_ObjectAsInstance(object), arrayIndex);
    return true;
}

bool Variable_GlobalGet(int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    ZRObjectBase* global = g_pGlobalObject;
    if (!global || !global->varMap)
        return false;
    ContextStackScope scope(global);
    RValue* slot = global->FindSlot(id);
    if (create) {
        if (!slot)
            slot = ZRObjectBase_SlotForWrite(global, id);
        if (!slot)
            return false;
        // With create, whatever the global held is released and replaced by an array: a global
        // holding 5 loses the 5.
        if (slot->Kind() != VALUE_ARRAY) {
            slot->FreeValue();
            Value_MakeArray(slot);
        }
    }
    bool result = false;
    if (slot)
        result = Value_AccessElement(out, slot, Code_ObjectAsInstance(global), arrayIndex, create, flag != 0);
    else
        MakeUnset(out);
    // Tests out and not the slot, so a missing global and one that reads as unset are both tried
    // as function names. Finding a function gives true even if the access itself failed.
    if (out->Kind() == VALUE_UNSET && FunctionForName(id, out))
        return true;
    return result;
}

bool Variable_GlobalSet(int32_t id, int32_t arrayIndex, RValue* value)
{
    ZRObjectBase* global = g_pGlobalObject;
    if (!global)
        return false;
    ContextStackScope scope(global);
    RValue* slot = global->FindSlot(id);
    if (!slot) {
        slot = ZRObjectBase_SlotForWrite(global, id);
        if (!slot)
            return false;
        slot->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    }
    // Saved across the write so that the slot keeps its own flags whatever Value_SetElement does
    // to them.
    const uint32_t keep = slot->flags;
    Value_SetElement(slot, value, Code_ObjectAsInstance(global), arrayIndex);
    slot->flags = keep;
    return true;
}

uint8_t Variable_GlobalVarFlag(int32_t id)
{
    // Widened to 64 bits first, since subtracting the base from a very negative id would overflow
    // int32_t. Id VARIABLE_ID_BASE + 2 reads s_flags[2].
    const int64_t k = int64_t(id) - VARIABLE_ID_BASE;
    return s_flags && k >= 0 && k < s_flagCount ? s_flags[k] : 0;
}

void Variable_Global_Init()
{
    void* grown = MemoryManager_Realloc(s_flags, VARIABLE_GLOBAL_FLAG_COUNT, __FILE__, __LINE__, true);
    // The result went to a separate pointer, so the old block is still known and can be freed. The
    // table is then empty and every flag reads 0.
    if (!grown) {
        Code_VariableGlobal_FreeFlags();
        return;
    }
    s_flags = static_cast<uint8_t*>(grown);
    s_flagCount = VARIABLE_GLOBAL_FLAG_COUNT;
    // Clears the whole block, including bytes carried over from an earlier table.
    for (int32_t i = 0; i < s_flagCount; ++i)
        s_flags[i] = 0;
}

void Code_VariableGlobal_FreeFlags()
{
    MemoryManager_Free(s_flags);
    s_flags = nullptr;
    s_flagCount = 0;
}

int32_t Code_VariableGlobalFlagCount() { return s_flagCount; }

// The current block is freed before the new one is stored, so flags must not be that same block. A
// null block forces the count to 0, whatever count says.
void Code_VariableGlobalAdoptFlags(uint8_t* flags, int32_t count)
{
    MemoryManager_Free(s_flags);
    s_flags = flags;
    s_flagCount = flags ? count : 0;
}

bool Code_VariableGlobalFunctionForName(int32_t id, RValue* out) { return FunctionForName(id, out); }

// ---- Targets ----

bool g_VariableNoInstance = false;

namespace {

constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNoone = -4;
constexpr int32_t kTargetGlobal = -5;

// A reference drops its type tag, which sits in the high half: tag 0x1000001 with index 5 gives 5.
// Reals lose their fraction, so 100003.9 gives 100003 and -4.7 gives -4, noone. The bounds lie one
// beyond the int32 range because truncation brings a value such as 2147483647.5 back inside it.
int32_t TargetNumber(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_INT32:
    case VALUE_REF:
    case VALUE_INT64:
        return value->v32;  // the low 32 bits
    case VALUE_REAL:
        // Truncated; NaN and reals beyond int32 are converted as other kinds.
        if (value->real > -2147483649.0 && value->real < 2147483648.0)
            return static_cast<int32_t>(value->real);
        return Value_ToInt32(value);
    default:
        return Value_ToInt32(value);
    }
}

// Booleans count as numbers and go through Value_ToInt32. Variable_GetFromTarget does not ask this
// test: it converts every kind except objects.
bool IsNumberKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF;
}

// Picks the read by range of target. False makes GetNumberTarget report a failure, so a vanished
// instance and noone, which answer true, pass without a message.
bool GetFromId(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    if (target >= VARIABLE_ID_BASE) {
        g_VariableNoInstance = false;
        ZRObjectBase* instance = Instance_FirstOfTarget(target, nullptr, nullptr);
        if (!instance)
            return true;  // gone: the result is left as it was
        return Variable_GetOnInstance(instance, id, arrayIndex, out, create, flag);
    }
    if (target == kTargetGlobal)
        return Variable_GlobalGet(id, arrayIndex, out, create, flag);
    if (target == kTargetNoone) {
        MakeUnset(out);
        out->kind = VALUE_UNDEFINED;
        return true;
    }
    if (target == kTargetAll || target >= 0)
        return Variable_GetOnTarget(target, id, arrayIndex, out, create, flag);
    // Other negative numbers end here, -1 and -2 among them: self and other must be turned into
    // instance ids beforehand, as Variable_GetOnValueOrId does.
    return false;
}

bool GetNumberTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    ArrayIndexError.set = false;
    g_VariableNoInstance = false;
    if (GetFromId(target, id, arrayIndex, out, create, flag))
        return true;
    Code_VariableReportGetFailure(target, id, arrayIndex);
    return false;
}

}  // namespace

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    g_VariableNoInstance = false;
    ZRObjectBase* instance = nullptr;
    if (target == kTargetAll && s_walk && s_walk->firstInRoom)
        instance = s_walk->firstInRoom();
    else if (target == kTargetAll || target >= 0)
        instance = Instance_FirstOfTarget(target, nullptr, nullptr);
    if (!instance) {
        // Separates "no instance" from "instance without this variable", since both answer false.
        g_VariableNoInstance = true;
        return false;
    }
    return Variable_GetOnInstance(instance, id, arrayIndex, out, create, flag);
}

bool Variable_GetFromTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, bool create, int32_t flag)
{
    if (target->Kind() == VALUE_OBJECT) {
        ZRObjectBase* object = target->obj;
        ArrayIndexError.set = false;
        g_VariableNoInstance = false;
        if (object && Variable_GetOnInstance(object, id, arrayIndex, out, create, flag))
            return true;
        // A bad array index takes precedence over a missing instance. The last message covers the
        // rest, including a null object pointer.
        if (ArrayIndexError.set)
            Code_VariableReportGetFailure(object ? Instance_GetId(object) : INSTANCE_ID_NONE, id, arrayIndex);
        else if (g_VariableNoInstance)
            Code_VariableReportGetFailure(INSTANCE_ID_NONE, id, arrayIndex);
        else
            Error_Report("Unable to get variable %s from object %p\n", Variable_GetName(id), static_cast<void*>(object));
        return false;
    }
    return GetNumberTarget(TargetNumber(target), id, arrayIndex, out, create, flag);
}

void Variable_GetOnValueOrId(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                             CInstance* other)
{
    const uint32_t kind = target->Kind();
    if (kind == VALUE_OBJECT) {
        if (target->obj)
            Variable_GetOnInstance(target->obj, id, arrayIndex, out, false, 0);
        // Object reads drop their result and report nothing here, and a null object leaves out as
        // it was. Failed number reads are reported by GetNumberTarget.
        return;
    }
    if (!IsNumberKind(kind))
        return;
    int32_t number = TargetNumber(target);
    // Tested after conversion, so a real -2.5 also means other. An absent self or other becomes
    // INSTANCE_ID_NONE.
    if (number == -1 || number == -2) {
        CInstance* who = number == -1 ? self : other;
        number = who ? Instance_GetId(Instance_AsObject(who)) : INSTANCE_ID_NONE;
    }
    GetNumberTarget(number, id, arrayIndex, out, false, 0);
}

// ---- Writing to targets ----

namespace {

// Carries the write's arguments through the walk's untyped context. It lives on the caller's
// stack, so a visitor may use it only during the walk, and the same value is written to each
// instance visited.
struct WriteJob {
    int32_t id;
    int32_t arrayIndex;
    RValue* value;
};

int32_t Walk(int32_t target, uint32_t sets, void (*visit)(ZRObjectBase*, void*), WriteJob* job)
{
    // Without a walk the answers match its contract: -1 for all, as if there were no room, and 0
    // instances for any other target.
    return s_walk && s_walk->forEach ? s_walk->forEach(target, sets, visit, job) : (target == kTargetAll ? -1 : 0);
}

void WriteThroughSetters(ZRObjectBase* instance, void* context)
{
    auto* job = static_cast<WriteJob*>(context);
    // The result is dropped: the walk counts instances visited, not writes that succeeded, so a
    // refused write still counts as an instance found.
    Variable_SetOnObject(instance, job->id, job->arrayIndex, job->value);
}

// Skips the built-in table, the managed-instance checks and inherited accessors, unlike
// WriteThroughSetters. An instance that yields no slot is passed over silently.
void WriteSlot(ZRObjectBase* instance, void* context)
{
    auto* job = static_cast<WriteJob*>(context);
    ContextStackScope scope(instance);
    if (RValue* slot = ZRObjectBase_SlotForWrite(instance, job->id))
        Value_SetElement(slot, job->value, Code_ObjectAsInstance(instance), job->arrayIndex);
}

const char* ObjectNameOrNull(int32_t index)
{
    // Only the upper bound is checked, so index must not be negative; the caller has tested that.
    // The substitute text keeps a null pointer away from %s.
    const char* name = index < Code_ObjectCount() ? Code_ObjectName(index) : nullptr;
    return name ? name : "(null)";
}

}  // namespace

const VariableInstanceWalk* Code_VariableSetInstanceWalk(const VariableInstanceWalk* walk)
{
    const VariableInstanceWalk* previous = s_walk;
    s_walk = walk;
    return previous;
}

bool Variable_SetOnId(int32_t target, int32_t id, int32_t arrayIndex, RValue* value)
{
    WriteJob job{id, arrayIndex, value};
    if (target == kTargetAll) {
        const int32_t written = Walk(target, 0, WriteThroughSetters, &job);
        // A negative count means there is no room and fails silently. An empty room is reported
        // but still counts as success, whereas an object index or instance id without instances
        // gives false.
        if (written < 0)
            return false;
        if (written == 0)
            Error_Report("Unable to find any instance for object index '%d'", target);
        return true;
    }
    if (target >= 0 && target < VARIABLE_ID_BASE) {
        const int32_t written = Walk(target, VARIABLE_WALK_CHANGED | VARIABLE_WALK_PENDING, WriteThroughSetters, &job);
        if (written > 0)
            return true;
        Error_Report("Unable to find any instance for object index '%d' name '%s'", target, ObjectNameOrNull(target));
        return false;
    }
    if (target >= VARIABLE_ID_BASE) {
        if (Walk(target, 0, WriteThroughSetters, &job) > 0)
            return true;
        Error_Report("Unable to find any instance for object index '%d'", target);
        return false;
    }
    // Remaining negative targets, -5 for global among them, are not written here and produce no
    // message.
    return false;
}

bool Variable_SetOnValue(const RValue* target, int32_t id, int32_t arrayIndex, RValue* value)
{
    const uint32_t kind = target->Kind();
    if (kind == VALUE_OBJECT)
        return target->obj && Variable_SetOnObject(target->obj, id, arrayIndex, value);
    if (IsNumberKind(kind))
        return Variable_SetOnId(TargetNumber(target), id, arrayIndex, value);
    return false;
}

bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* value)
{
    const uint32_t kind = target->Kind();
    if (kind == VALUE_OBJECT)
        return target->obj && Variable_SetOnObject(target->obj, id, arrayIndex, value);
    if (!IsNumberKind(kind))
        return false;
    const int32_t number = TargetNumber(target);
    // Refuses self, other, noone and global alike; of the negative numbers only -3 passes.
    if (number < 0 && number != kTargetAll)
        return false;
    WriteJob job{id, arrayIndex, value};
    // An object index also reaches instances that changed object this step, but not pending ones,
    // which Variable_SetOnId does include.
    const uint32_t sets = number >= 0 && number < VARIABLE_ID_BASE ? VARIABLE_WALK_CHANGED : 0;
    // The count is ignored, so the answer is true even when no instance was there to write.
    Walk(number, sets, WriteSlot, &job);
    return true;
}

const char* Variable_TargetTypeName(CInstance* self, CInstance* other, int32_t target, int32_t id)
{
    // A script global counts as global only if its flag byte is exactly 1, a built-in if its id
    // lies in the global part of the table. Anything else is looked up on self.
    if (target == -8 || target == -6) {
        const bool global = (id >= VARIABLE_ID_BASE && Variable_GlobalVarFlag(id) == 1) ||
                            (id >= Code_VariableBuiltinFirstGlobal() && id < VARIABLE_BUILTIN_ID_LIMIT);
        target = global ? kTargetGlobal : -1;
    }
    ZRObjectBase* first = target == kTargetGlobal ? g_pGlobalObject : Instance_FirstOfTarget(target, self, other);
    // Also reached when the target is global and no global object exists.
    if (!first) {
        g_VariableNoInstance = true;
        return "<unknown_object>";
    }
    if (first->IsInstance()) {
        const char* name = s_walk && s_walk->objectName ? s_walk->objectName(first) : nullptr;
        return name ? name : "<unknown_object>";
    }
    // Both accessor kinds: the pair made by "@@NewProperty@@" and the native one.
    if (first->objectKind == OBJECT_KIND_ACCESSOR_PAIR || first->objectKind == OBJECT_KIND_PROPERTY)
        return "accessor";
    if (first->IsMethod())
        return "function";
    // The returned text can point into this name without a copy, so it is good only as long as the
    // name is.
    const char* name = first->className;
    if (!name)
        return "struct";
    if (std::strncmp(name, "___struct___", 12) == 0)
        return "struct";
    // Compares ten characters, "qfl_Script", and then skips the eleventh: "qfl_Script_foo" gives
    // "foo". A name that ends after ten gives an empty string, since stepping over the eleventh
    // would pass the terminator.
    if (std::strncmp(name, "qfl_Script_", 10) == 0)
        return name[10] ? name + 11 : name + 10;
    return name;
}
