/*
 * Carries out the push, pop, popz, dup and break instructions of the bytecode on a stack that
 * grows downward. A variable access is decoded from its reference word into an id, a target and an
 * index; ReadVariable or StoreVariable then picks the scope, and the push or pop around it turns a
 * failure into an error text. Handlers take the stack pointer and return the new one, and a value
 * moves between stack and local copies by its bits, so one side has to be cleared. References to
 * array elements are recorded in a ring when made and looked up there before they are followed.
 */
#include "Files/Code/VM_Handlers.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/VM_Frame.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Both tables are indexed by type code. A variable has a 4-byte reference word in the code but a
// 16-byte value on the stack, and a string's 4-byte entry number becomes an 8-byte record pointer.
const uint8_t VM_OperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t VM_StackSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

const uint8_t* s_stringImage = nullptr;
uint64_t s_stringImageSize = 0;
const uint32_t* s_stringOffsets = nullptr;
int32_t s_stringCount = 0;
const char* const* s_debugStrings = nullptr;
int32_t s_debugStringCount = 0;
// The holder savearef keeps.
GCArrayThing* s_savedElementArray = nullptr;

// Element references made while code runs. A reference is a bare pointer
// into an array's items; it is followed only when it is one of these, its
// holder (kept alive by the collector's roots) still has the same items
// block and the element lies inside the length. Anything else, a reference
// into a block since reallocated or freed among them, is refused.
struct ElementRef {
    // Compared by address only. The element handed out is found again from the holder's current
    // items and the index.
    const RValue* element;
    GCArrayThing* holder;
    const RValue* items;
    int32_t index;
};
// The 65th reference overwrites the oldest entry, and the overwritten reference is refused from
// then on.
constexpr int32_t kElementRefs = 64;
ElementRef s_elementRefs[kElementRefs];
int32_t s_elementRefCount = 0;  // entries in use, oldest overwritten first
int32_t s_elementRefNext = 0;

// Targets of zero and above name an object or an instance and reach the default cases of
// ReadVariable and StoreVariable. The negative ones below pick a scope or a value on the stack.
constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetNone = -4;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kTargetBuiltin = -6;
constexpr int32_t kTargetLocal = -7;
constexpr int32_t kTargetLocalOrSelf = -8;
constexpr int32_t kTargetStackValue = -9;
constexpr int32_t kTargetValueAndKey = -10;
constexpr int32_t kTargetArgumentScope = -13;
constexpr int32_t kTargetUnset = -14;
constexpr int32_t kTargetArguments = -15;
constexpr int32_t kTargetStatic = -16;
// The id of a slot in a code object's static struct. The setstatic break writes it and isstaticok
// looks for it; only its presence counts.
constexpr int32_t kStaticMarkerId = 99999;

// ---- Raw stack access: the stack packs 4-byte words, so values may lie
// unaligned and are moved through aligned copies. ----

inline int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void WriteI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
// Copies the bits without adding a count. The caller must clear the stack slot or unset the copy,
// or the same reference would be released twice.
inline void LoadValue(RValue* out, const uint8_t* p) { std::memcpy(static_cast<void*>(out), p, sizeof(RValue)); }
inline void StoreValue(uint8_t* p, const RValue* v) { std::memcpy(p, static_cast<const void*>(v), sizeof(RValue)); }
// Moves v onto the stack; v is left unset without being released.
inline uint8_t* PushValue(uint8_t* sp, RValue* v)
{
    sp -= sizeof(RValue);
    StoreValue(sp, v);
    v->MakeUnset();
    return sp;
}
// Leaves the slot at p undefined (its value was taken).
inline void ClearSlot(uint8_t* p)
{
    RValue u = RValue::Undefined();
    StoreValue(p, &u);
}

inline ZRObjectBase* AsObject(CInstance* instance) { return Instance_AsObject(instance); }

// The id from which the argument built-ins are counted. With a result of 10, id 11 is the argument
// array, whose index is the argument number, and id 12 is argument 0. A result of -1 is not kept,
// so the lookup is repeated on the next call.
int32_t ArgumentRelative()
{
    static int32_t index = -2;
    if (index == -2 || index == -1)
        index = Variable_BuiltinFind("argument_relative");
    return index;
}

const char* NameOf(int32_t id)
{
    const char* name = Variable_GetName(id);
    return name ? name : "<unknown variable>";
}

// ---- Values onto the stack ----

SharedString* NewRecord(const char* text, uint32_t length)
{
    RValue v;
    char* copy = static_cast<char*>(MemoryManager_Alloc(uint64_t(length) + 1, __FILE__, __LINE__, false));
    // Null is a legal string on the stack: TakeTyped turns it into the empty text, popz skips it
    // and dup puts an empty record in its place.
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    Value_MakeStringAdopt(&v, copy, length);
    SharedString* record = v.str;
    v.MakeUnset();  // the record's one count goes to the stack
    return record;
}

SharedString* StringTableRecord(uint32_t entry)
{
    // An entry of 0, or one outside the table, is the empty text.
    if (entry == 0 || !s_stringImage || int64_t(entry) >= s_stringCount)
        return NewRecord("", 0);
    uint32_t offset;
    std::memcpy(&offset, s_stringOffsets + entry, 4);
    // An entry's offset leads to a 4-byte length followed by the text. The sums are made in 64
    // bits so that a large offset or length can't wrap past the check: offset 100 with length 5
    // needs an image of at least 109 bytes.
    if (uint64_t(offset) + 4 > s_stringImageSize)
        return NewRecord("", 0);
    const uint8_t* at = s_stringImage + offset;
    uint32_t length;
    std::memcpy(&length, at, 4);
    if (uint64_t(offset) + 4 + length > s_stringImageSize)
        return NewRecord("", 0);
    return NewRecord(reinterpret_cast<const char*>(at + 4), length);
}

inline void PushString(uint8_t*& sp, SharedString* record)
{
    sp -= 8;
    std::memcpy(sp, &record, 8);
}

// ---- The variable reference word ----

struct VarRef {
    // An instruction without a reference word leaves the id at -1 and the index at ARRAY_NO_INDEX.
    int32_t id = -1;
    int32_t target = 0;
    int32_t index = ARRAY_NO_INDEX;
    bool write = false;      // bit 28
    bool indexAndWrite = false;  // bits 31 and 28 both
};

// The stack values of targets -9 and -10 are known from the word alone: a
// computed target never takes them and counts as none.
inline int32_t ComputedTarget(int32_t target)
{
    return target == kTargetStackValue || target == kTargetValueAndKey ? kTargetNone : target;
}

// The target of a reference word: in the instruction (bit 29) or taken
// from the stack; bit 30 names an object id offset by 100000.
inline uint8_t* ReadRefTarget(uint32_t ref, uint32_t word, uint8_t* sp, int32_t* target)
{
    if (ref & 0x20000000u) {
        *target = VM_Immediate(word);
    } else {
        *target = ReadI32(sp);
        sp += 4;
    }
    // An immediate of 5 with bit 30 set becomes target 100005, which matches no scope case and is
    // looked up as an instance id.
    if (ref & 0x40000000u)
        *target += 100000;
    if (!(ref & 0x20000000u))
        *target = ComputedTarget(*target);
    return sp;
}

// Takes the index and then the target off the stack, in that order, as far as the word asks for
// them. The values of targets -9 and -10 stay there for PushVariable to take.
uint8_t* DecodeForPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VarRef& r)
{
    if (!VM_Extended(word)) {
        r.target = VM_Immediate(word);
        return sp;
    }
    const uint32_t ref = static_cast<uint32_t>(ReadI32(operand));
    r.id = static_cast<int32_t>(ref & 0x7FFFFFFu);
    r.write = (ref & 0x10000000u) != 0;
    r.indexAndWrite = (ref & 0x90000000u) == 0x90000000u;
    // Bit 31 says that no index lies on the stack, unless bit 28 is set too. The word 0xA0000005
    // has bits 31 and 29: id 5, target in the instruction, nothing popped.
    if (!(ref & 0x80000000u) || r.indexAndWrite) {
        r.index = ReadI32(sp);
        sp += 4;
    }
    sp = ReadRefTarget(ref, word, sp, &r.target);
    return sp;
}

// The object a number designates, or null after "Unable to get object for index %d\n".
ZRObjectBase* ObjectOfNumber(const RValue* value, VMExec* vm)
{
    const int32_t n = static_cast<int32_t>(Value_ToInt64(value));
    // When the number stands for several instances, the first one found is used.
    CInstance* instance = Instance_IterateFirst(n, vm->self, vm->other);
    if (!instance)
        Error_Report("Unable to get object for index %d\n", n);
    return AsObject(instance);
}

void NoteElementRef(const RValue* value)
{
    // LastElementArray is taken for the holder, so this must run straight after the access that
    // made the reference, before another access can change it.
    if (value->Kind() != VALUE_PTR || value->flags != ElementRefStamp || !LastElementArray || !value->ptr)
        return;
    ValueArray* record = LastElementArray->record;
    if (!record || !record->items)
        return;
    const auto* element = static_cast<const RValue*>(value->ptr);
    // The index comes from the distance to the start of the items. A pointer outside the current
    // length is not recorded and can't be followed later.
    const ptrdiff_t index = element - record->items;
    if (index < 0 || index >= record->length)
        return;
    s_elementRefs[s_elementRefNext] = {element, LastElementArray, record->items, static_cast<int32_t>(index)};
    s_elementRefNext = (s_elementRefNext + 1) % kElementRefs;
    if (s_elementRefCount < kElementRefs)
        ++s_elementRefCount;
}

// The element a reference value designates, or null when it is not a live
// element reference (after the live-wallpaper mode's stamp check).
RValue* ElementOfRef(const RValue* value)
{
    if (value->Kind() != VALUE_PTR)
        return nullptr;
    const void* target = value->ptr;
    // A value with an old stamp is sent to the global object, whose address is no array element,
    // so the search below finds nothing. Moving the stamp on by 16 makes values that carry the
    // previous stamp stale as well.
    if (g_Wallpaper && value->flags != ElementRefStamp) {
        ElementRefStamp += 16;
        target = g_pGlobalObject;
    }
    for (int32_t n = 0; n < s_elementRefCount; ++n) {
        // Goes from the newest entry to the oldest, so that for an address used again by a later
        // array the later entry decides. Adding kElementRefs keeps the remainder from going
        // negative: with the next position at 0, the first entry looked at is (0 - 1 + 64) % 64 =
        // 63.
        const ElementRef& e = s_elementRefs[(s_elementRefNext - 1 - n + kElementRefs) % kElementRefs];
        if (e.element != target)
            continue;
        ValueArray* record = e.holder->record;
        // The first match decides even when it fails. An array that has moved its items or become
        // shorter makes the reference dead.
        if (!record || record->items != e.items || e.index >= record->length)
            return nullptr;
        return &record->items[e.index];
    }
    return nullptr;
}

// A pointer value's object, through the stale-reference check of the
// live-wallpaper mode.
void* FollowPointer(RValue* value)
{
    if (g_Wallpaper && value->flags != ElementRefStamp) {
        ElementRefStamp += 16;
        return g_pGlobalObject;
    }
    // With no bits set above the low four, the pointer is a plain object pointer. Anything else is
    // treated as an element reference and must be found in the ring.
    if ((value->flags & ~0xFu) == 0)
        return value->ptr;
    // An element reference designates a value, not an object: the object
    // that value holds, if any.
    const RValue* element = ElementOfRef(value);
    return element && element->Kind() == VALUE_OBJECT ? element->obj : nullptr;
}

bool ReadArgument(VMExec* vm, int32_t number, int32_t index, RValue* out)
{
    // Reading past the passed arguments gives undefined and counts as success: argument 3 of a
    // call with two arguments is no error.
    if (number < 0 || number >= vm->argumentCount) {
        out->kind = VALUE_UNDEFINED;
        out->v64 = 0;
        return true;
    }
    RValue* argument = &vm->arguments[number];
    if (index == ARRAY_NO_INDEX) {
        // Value_CopyShared adds the shared count and writes nothing at all for a plain number. The
        // payload, flags and kind therefore have to be copied after it, or a real would arrive
        // unset.
        Value_CopyShared(out, argument);
        out->v64 = argument->v64;
        out->flags = argument->flags;
        out->kind = argument->kind;
        return true;
    }
    return Value_AccessElement(out, argument, vm->self, index, false, false);
}

ZRObjectBase* StaticStruct(VMExec* vm)
{
    CCode* code = vm->code;
    if (!code)
        return nullptr;
    if (!code->staticStruct)
        code->staticStruct = Method_CreatePrototypeObject();
    return code->staticStruct;
}

// Reads the variable r into out (which starts unset); false when the read failed.
bool ReadVariable(VMExec* vm, const VarRef& r, RValue* out, RValue* targetValue, RValue* keyValue)
{
    switch (r.target) {
    case kTargetSelf:
    case kTargetOther: {
        ZRObjectBase* object = AsObject(r.target == kTargetSelf ? vm->self : vm->other);
        return Variable_GetOnInstance(object, r.id, r.index, out, r.write, r.indexAndWrite);
    }
    case kTargetGlobal:
        return Variable_GlobalGet(r.id, r.index, out, r.write, r.indexAndWrite);
    case kTargetBuiltin:
        // An id flagged as a global variable goes to the global scope even under the built-in
        // target. StoreVariable makes the same choice, so reads and writes meet in one place.
        if (Variable_GlobalVarFlag(r.id))
            return Variable_GlobalGet(r.id, r.index, out, r.write, r.indexAndWrite);
        // Built-ins lie between the id of argument_relative and 9999. Ids outside that range are
        // ordinary variables of self.
        if (r.id < ArgumentRelative() || r.id > 9999)
            return Variable_GetOnInstance(AsObject(vm->self), r.id, r.index, out, r.write, r.indexAndWrite);
        return Variable_BuiltinGet(vm->self, r.id, r.index, out);
    case kTargetLocal: {
        ZRObjectBase* locals = vm->locals;
        if (!locals || locals->varCountHint == 0)
            return false;
        RValue* slot = ZRObjectBase_SlotForWrite(locals, r.id);
        // An access for writing needs an array to work on, so a local that holds anything else,
        // such as the number 3, loses its value and becomes a new array. The collector is then
        // told that the locals refer to the array's holder.
        if (r.write && slot->Kind() != VALUE_ARRAY) {
            ContextStackScope scope(locals);
            slot->FreeValue();
            Value_MakeArray(slot);
            if (slot->arr && slot->arr->holder)
                GC_WriteBarrier(locals, reinterpret_cast<ZRObjectBase*>(slot->arr->holder));
        }
        return Value_AccessElement(out, slot, Code_ObjectAsInstance(locals), r.index, r.write, r.indexAndWrite);
    }
    case kTargetLocalOrSelf:
        if (r.id >= 100000 && vm->locals) {
            RValue* slot = vm->locals->FindSlot(r.id);
            if (slot && Value_AccessElement(out, slot, Code_ObjectAsInstance(vm->locals), r.index, false, false))
                return true;
            // The failed element read may have left something in out, and the second attempt
            // expects it unset.
            out->FreeValue();
            out->MakeUnset();
        }
        return Variable_GetOnInstance(AsObject(vm->self), r.id, r.index, out, r.write, r.indexAndWrite);
    case kTargetArgumentScope: {
        // The low byte is the argument number and the next byte the scope level. Id 3 is argument
        // 3 of this frame, while 0x0103 has level 1 and is refused below.
        const int32_t number = r.id & 0xFF;
        const int32_t level = (r.id >> 8) & 0xFF;
        // Outer scopes belong to closures, which this runner's bytecode has
        // no way to make: only the frame's own arguments exist.
        if (level != 0)
            return false;
        return ReadArgument(vm, number, r.index, out);
    }
    case kTargetUnset:
        // Succeeds with out still unset, which PushVariable then reports as a variable not set
        // before reading.
        return true;
    case kTargetArguments: {
        const int32_t a = ArgumentRelative();
        if (a < 0 || r.id <= a)
            return false;
        // For the argument array the index is the argument's number, so it is used up here and
        // ReadArgument gets no element index.
        if (r.id == a + 1)
            return ReadArgument(vm, r.index, ARRAY_NO_INDEX, out);
        return ReadArgument(vm, r.id - a - 2, r.index, out);
    }
    case kTargetStatic: {
        ZRObjectBase* object = StaticStruct(vm);
        if (!object)
            return false;
        return Variable_GetOnInstance(object, r.id, r.index, out, r.write, r.indexAndWrite);
    }
    case kTargetNone:
        // The flag makes PushVariable say that no instance was found instead of giving its general
        // read error.
        g_VariableNoInstance = true;
        return false;
    case kTargetStackValue: {
        const uint32_t kind = targetValue->Kind();
        switch (kind) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            const int32_t n = static_cast<int32_t>(Value_ToInt64(targetValue));
            CInstance* instance = Instance_IterateFirst(n, vm->self, vm->other);
            if (!instance) {
                Error_Report("Unable to find instance for object index %d", n);
                return true;
            }
            return Variable_GetOnInstance(AsObject(instance), r.id, r.index, out, r.write, r.indexAndWrite);
        }
        case VALUE_STRING:
            Error_Report("Unable to use string \"%s\" as struct", Value_StringText(targetValue));
            return true;
        case VALUE_PTR:
        case VALUE_OBJECT: {
            auto* object = static_cast<ZRObjectBase*>(kind == VALUE_PTR ? FollowPointer(targetValue) : targetValue->obj);
            return Variable_GetOnInstance(object, r.id, r.index, out, r.write, r.indexAndWrite);
        }
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            // With bad references ignored, a read through an undefined or unset target quietly
            // gives undefined. Otherwise an unset target raises a ReferenceError and an undefined
            // one a plain error with the same text.
            if (g_VMBadRefsIgnore) {
                out->kind = VALUE_UNDEFINED;
                return true;
            } else {
                char text[2048];
                snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.",
                         Variable_TargetTypeName(vm->self, vm->other, r.target, r.id), NameOf(r.id), r.id, r.index);
                if (kind == VALUE_UNSET)
                    JS_ThrowReferenceError(text);
                else
                    Error_Report("%s", text);
            }
            out->kind = VALUE_UNDEFINED;
            return true;
        default: {
            ZRObjectBase* object = ObjectOfNumber(targetValue, vm);
            if (!object)
                return true;
            return Variable_GetOnInstance(object, r.id, r.index, out, r.write, r.indexAndWrite);
        }
        }
    }
    case kTargetValueAndKey: {
        const uint32_t kind = targetValue->Kind();
        ZRObjectBase* object = nullptr;
        if (kind == VALUE_ARRAY) {
            // The key is cut toward zero to make an index, so 2.7 reads element 2.
            const int32_t at = static_cast<int32_t>(keyValue->AsReal());
            return Value_AccessElement(out, targetValue, vm->self, at, false, false);
        }
        if (kind == VALUE_PTR || kind == VALUE_OBJECT) {
            object = static_cast<ZRObjectBase*>(kind == VALUE_PTR ? FollowPointer(targetValue) : targetValue->obj);
        } else if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
            char text[2048];
            snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.",
                     Variable_TargetTypeName(vm->self, vm->other, r.target, r.id), NameOf(r.id), r.id, r.index);
            if (g_VMBadRefsIgnore) {
                out->kind = VALUE_UNDEFINED;
                return true;
            }
            if (kind == VALUE_UNSET)
                JS_ThrowReferenceError(text);
            else
                Error_Report("%s", text);
            out->kind = VALUE_UNDEFINED;
            return true;
        } else {
            object = ObjectOfNumber(targetValue, vm);
        }
        if (!object) {
            out->kind = VALUE_UNDEFINED;
            return true;
        }
        RValue holder;
        // holder only lends the object to the call below. It is unset afterwards without being
        // released, because no reference was taken for it.
        holder.FromObject(object);
        if (object->className && std::strcmp(object->className, "Array") == 0) {
            JS_GetArrayObjectElement(&holder, keyValue, out);
        } else {
            RValue key;
            // Objects other than arrays are read by property name, so a key of 3 is looked up as
            // the text of that number.
            JS_ToString(&key, keyValue);
            JS_GetCallableProperty(object, out, Value_StringText(&key));
        }
        holder.MakeUnset();
        // A missing property reads as undefined. Left unset, it would make PushVariable raise its
        // error about a variable not set.
        if (out->Kind() == VALUE_UNSET)
            out->kind = VALUE_UNDEFINED;
        return true;
    }
    default: {
        const bool ok = Variable_GetOnTarget(r.target, r.id, r.index, out, r.write, r.indexAndWrite);
        if (!ok && g_VariableNoInstance && !ArrayIndexError.set)
            VM_Error(vm, "Unable to find any instance for object index '%d' name '%s'", r.target,
                     Code_ObjectName(r.target));
        return ok;
    }
    }
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    VarRef r;
    // From the top down, the stack may hold the index word, the target word, the 16-byte target
    // value and, for target -10, the 16-byte key beneath it. They are taken in exactly that order.
    sp = DecodeForPush(word, sp, operand, r);
    RValue targetValue;
    RValue keyValue;
    if (r.target == kTargetStackValue) {
        LoadValue(&targetValue, sp);
        // The slot is cleared after the load, so targetValue alone owns the reference and releases
        // it when this function returns. The key below is handled the same way.
        ClearSlot(sp);
        sp += sizeof(RValue);
    } else if (r.target == kTargetValueAndKey) {
        LoadValue(&targetValue, sp);
        ClearSlot(sp);
        LoadValue(&keyValue, sp + sizeof(RValue));
        ClearSlot(sp + sizeof(RValue));
        sp += 2 * sizeof(RValue);
    }
    // ReadVariable and the calls under it leave the cause of a failure in these two globals.
    // Without the reset, a cause left by an earlier instruction would choose the wrong error text.
    g_VariableNoInstance = false;
    ArrayIndexError.set = false;
    RValue out;
    const bool ok = ReadVariable(vm, r, &out, &targetValue, &keyValue);
    if (out.Kind() == VALUE_UNSET)
        VM_Error(vm, "Variable %s.%s(%d, %d) not set before reading it.",
                 Variable_TargetTypeName(vm->self, vm->other, r.target, r.id), NameOf(r.id), r.id, r.index);
    if (!ok) {
        // For self, the message shows the instance's own id instead of the bare -1.
        const int32_t shown = r.target == kTargetSelf && vm->self ? Instance_GetId(AsObject(vm->self)) : r.target;
        if (ArrayIndexError.set)
            VM_Error(vm, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                     ArrayIndexError.index, ArrayIndexError.length, r.target, NameOf(r.id), r.id, r.index);
        else if (g_VariableNoInstance)
            VM_Error(vm, "Unable to find any instance for object index '%d' name '%s'", r.target,
                     Code_ObjectName(r.target));
        else
            VM_Error(vm, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, NameOf(r.id), r.id, r.index);
    }
    // Has to come before PushValue, which leaves out unset.
    NoteElementRef(&out);
    return PushValue(sp, &out);
}

// ---- Stores ----

// Stores value into the variable r; false when the store failed. A delete
// request (value null) pushes its answer through *pushed.
bool StoreVariable(VMExec* vm, const VarRef& r, RValue* value, RValue* targetValue, RValue* keyValue,
                   RValue* deleteAnswer, bool* answered)
{
    // A null value is a request to delete. Its answer goes out through deleteAnswer, and DoPop
    // pushes it once the store is done.
    const bool isDelete = value == nullptr;
    auto answer = [&](bool b) {
        deleteAnswer->FromBool(b);
        *answered = true;
    };
    // A delete request to a target without one stores nothing and answers false.
    if (isDelete && r.target != kTargetLocal && r.target != kTargetValueAndKey && r.target != kTargetArgumentScope) {
        answer(false);
        return true;
    }
    switch (r.target) {
    case kTargetSelf:
    case kTargetOther:
        return Variable_SetOnObject(AsObject(r.target == kTargetSelf ? vm->self : vm->other), r.id, r.index, value);
    case kTargetGlobal:
        return Variable_GlobalSet(r.id, r.index, value);
    case kTargetBuiltin: {
        if (Variable_GlobalVarFlag(r.id))
            return Variable_GlobalSet(r.id, r.index, value);
        if (r.id < ArgumentRelative() || r.id > 9999)
            return Variable_SetOnObject(AsObject(vm->self), r.id, r.index, value);
        const BuiltinVariable* entry = Code_VariableBuiltinEntry(r.id);
        // A built-in without a setter is read-only: the store returns false and DoPop reports that
        // the variable could not be set.
        if (entry && entry->setter)
            return entry->setter(vm->self, r.index, value);
        Error_Report("unable to set built in variable %s\n", Variable_BuiltinName(r.id));
        return false;
    }
    case kTargetLocal: {
        ZRObjectBase* locals = vm->locals;
        if (isDelete) {
            // Every delete request answers, so the stack's shape never depends on the locals.
            RValue* slot = locals && locals->varCountHint != 0 ? locals->FindSlot(r.id) : nullptr;
            // True only when the slot exists and already holds undefined. The request itself
            // changes nothing in the locals.
            answer(slot && slot->Kind() == VALUE_UNDEFINED);
            return true;
        }
        // With no locals to store into, the value is dropped and the store counts as done.
        if (!locals || locals->varCountHint == 0)
            return true;
        // Puts the locals on top of the context stack during the store. The top of that stack is
        // what the write barrier in Value_CopyShared is given as the object that holds the
        // reference.
        ContextStackScope scope(locals);
        RValue* slot = ZRObjectBase_SlotForWrite(locals, r.id);
        Value_SetElement(slot, value, Code_ObjectAsInstance(locals), r.index);
        // Success is read from the error flag alone, so the flag must be clear on entry. DoPop
        // resets it before it calls this function.
        return !ArrayIndexError.set;
    }
    case kTargetLocalOrSelf:
        if (Variable_GlobalVarFlag(r.id))
            return Variable_GlobalSet(r.id, r.index, value);
        return Variable_SetOnObject(AsObject(vm->self), r.id, r.index, value);
    case kTargetStackValue: {
        const uint32_t kind = targetValue->Kind();
        if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF)
            return Variable_SetOnId(static_cast<int32_t>(Value_ToInt64(targetValue)), r.id, r.index, value);
        if ((kind == VALUE_PTR || kind == VALUE_OBJECT) && targetValue->ptr) {
            auto* object = static_cast<ZRObjectBase*>(kind == VALUE_PTR ? FollowPointer(targetValue) : targetValue->obj);
            return Variable_SetOnObject(object, r.id, r.index, value);
        }
        // A target that can't be resolved is an error unless bad references are ignored; then the
        // value is dropped and the store counts as done.
        if (!g_VMBadRefsIgnore)
            Error_Report("Variable %s.%s(%d, %d) cannot be resolved.",
                         Variable_TargetTypeName(vm->self, vm->other, r.target, r.id), NameOf(r.id), r.id, r.index);
        return true;
    }
    case kTargetValueAndKey: {
        const uint32_t kind = targetValue->Kind();
        if (kind == VALUE_ARRAY && !isDelete) {
            const int32_t at = static_cast<int32_t>(keyValue->AsReal());
            RValue array;
            // The copy takes its reference before the stack's value gives its own up, so the array
            // can't lose its last reference between the two steps.
            array.InitCopy(*targetValue);
            targetValue->FreeValue();
            targetValue->MakeUnset();
            Value_SetElement(&array, value, vm->self, at);
            return !ArrayIndexError.set;
        }
        ZRObjectBase* object = nullptr;
        if ((kind == VALUE_PTR || kind == VALUE_OBJECT) && targetValue->ptr)
            object = static_cast<ZRObjectBase*>(kind == VALUE_PTR ? FollowPointer(targetValue) : targetValue->obj);
        if (object) {
            RValue key;
            // Property names are text, so every key is converted first. A key that converts
            // without an error but gives no string is reported and nothing is stored.
            if (JS_ToString(&key, keyValue) == 0 && key.Kind() != VALUE_STRING) {
                Error_Report("could not convert array-style access key to a string");
                return true;
            }
            const char* name = Value_StringText(&key);
            if (isDelete) {
                RValue result;
                // An object without a delete hook leaves result unset, and the answer is then
                // false.
                if (object->deleteHook)
                    object->deleteHook(object, &result, name, false);
                answer(result.Kind() != VALUE_UNSET && result.AsBool());
                return true;
            }
            const int32_t id = Variable_GetId(name);
            if (id >= 0) {
                RValue* slot = object->FindSlot(id);
                // A slot that holds an object of kind 2 is not overwritten. Its setter is called
                // with the value instead, and JS_PutProperty is not reached.
                if (slot && slot->Kind() == VALUE_OBJECT && slot->obj && slot->obj->objectKind == 2) {
                    Method_CallSetter(Code_ObjectAsInstance(object), value, *slot);
                    return true;
                }
            }
            JS_PutProperty(object, value, name, false);
            return true;
        }
        if (isDelete) {
            answer(false);
            return true;
        }
        if (!g_VMBadRefsIgnore) {
            RValue key;
            JS_ToString(&key, keyValue);
            Error_Report("Variable %s[%s](%d, %d) cannot be resolved.",
                         Variable_TargetTypeName(vm->self, vm->other, r.target, r.id), Value_StringText(&key), r.id,
                         r.index);
        }
        return true;
    }
    case kTargetArgumentScope: {
        const int32_t number = r.id & 0xFF;
        const int32_t level = (r.id >> 8) & 0xFF;
        // Deletes for this target pass the early test at the top of the function, so they are
        // answered here. Arguments can't be deleted.
        if (isDelete) {
            answer(false);
            return true;
        }
        if (level != 0 || number >= vm->argumentCount) {
            VM_Error(vm, "Unable to find any instance for argument scope '%d / %d'", level, number);
            return true;
        }
        vm->arguments[number] = *value;
        return true;
    }
    case kTargetArguments: {
        const int32_t a = ArgumentRelative();
        int32_t number = -1;
        int32_t index = r.index;
        // Mirrors the read: with argument_relative at 10, a store to id 11 with index 2 replaces
        // argument 2 as a whole, while id 14 with index 5 sets element 5 of argument 2.
        if (a >= 0 && r.id == a + 1) {
            number = r.index;
            index = ARRAY_NO_INDEX;
        } else if (a >= 0 && r.id > a + 1) {
            number = r.id - a - 2;
        }
        // Stricter than the read: storing to an argument that was not passed fails, though reading
        // it gives undefined.
        if (number < 0 || number >= vm->argumentCount)
            return false;
        Value_SetElement(&vm->arguments[number], value, vm->self, index);
        return !ArrayIndexError.set;
    }
    case kTargetStatic: {
        ZRObjectBase* object = StaticStruct(vm);
        if (!object)
            return true;
        // A slot that exists is set in place, with the static struct on top of the context stack.
        // A name not there yet goes through Variable_SetOnObject.
        if (RValue* slot = object->FindSlot(r.id)) {
            ContextStackScope scope(object);
            Value_SetElement(slot, value, Code_ObjectAsInstance(object), r.index);
            return !ArrayIndexError.set;
        }
        return Variable_SetOnObject(object, r.id, r.index, value);
    }
    default:
        if (r.target >= 0)
            return Variable_SetOnId(r.target, r.id, r.index, value);
        VM_Error(vm, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.target, NameOf(r.id));
        return true;
    }
}

// Reads the popped value of type B at p into value; false for a type that
// carries none (delete, none) or a malformed one.
bool TakeTyped(uint32_t type, uint8_t* p, bool variableLayout, RValue* value)
{
    switch (type) {
    case VM_TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, p, 8);
        value->FromReal(d);
        return true;
    }
    case VM_TYPE_INT:
        value->FromInt(ReadI32(p));
        return true;
    case VM_TYPE_LONG: {
        int64_t l;
        std::memcpy(&l, p, 8);
        // A long keeps its 64 bits under the variable layout and turns into a real under the other
        // one. Above 2^53 that rounds: 9007199254740993 becomes 9007199254740992.
        if (variableLayout)
            value->FromInt64(l);
        else
            value->FromReal(static_cast<double>(l));
        return true;
    }
    case VM_TYPE_BOOL:
        value->FromBool(ReadI32(p) != 0);
        return true;
    case VM_TYPE_VARIABLE:
        LoadValue(value, p);
        // Ownership passes to value, so a later look at the slot finds nothing to release.
        ClearSlot(p);
        return true;
    case VM_TYPE_STRING: {
        SharedString* record;
        std::memcpy(&record, p, 8);
        value->flags = 0;
        value->kind = VALUE_STRING;
        value->str = record;  // the stack's count moves into the value
        if (!record)
            Value_InitString(value, "");
        return true;
    }
    default:
        return false;
    }
}

uint8_t* PopMove(uint32_t word, uint8_t* sp)
{
    const uint32_t type = VM_TypeB(word);
    const int32_t s = type <= 6 ? VM_StackSize[type] : 0;
    // The word's low byte is a signed count of 4-byte units. With a variable on top, a count of 4
    // gives k = 16, equal to s, and the top two values change places.
    const int32_t k = 4 * static_cast<int8_t>(word & 0xFF);
    uint8_t saved[16];
    std::memcpy(saved, sp, static_cast<size_t>(s));
    std::memmove(sp + k - s, sp + k, static_cast<size_t>(k > 0 ? k : 0));
    std::memcpy(sp + k, saved, static_cast<size_t>(s));
    // The second byte, signed as well, moves the stack pointer in units of 4 bytes; zero leaves it
    // where it was.
    return sp + 4 * static_cast<int8_t>((word >> 8) & 0xFF);
}

}  // namespace

// ---- Public helpers ----

void Value_CopyShared(RValue* destination, const RValue* source)
{
    // Sets the payload only for strings, arrays and objects, and does not release what destination
    // held before. Callers pass a fresh value and copy payload, flags and kind themselves
    // afterwards.
    switch (source->Kind()) {
    case VALUE_STRING:
        if (source->str)
            __atomic_add_fetch(&source->str->count, 1, __ATOMIC_RELAXED);
        destination->str = source->str;
        break;
    case VALUE_ARRAY:
        destination->arr = source->arr;
        if (source->arr) {
            // With copy-on-write on, the array counts one more reference. An array without an
            // owner (0) is claimed by the current owner, which PushElementRef compares before it
            // grows the items in place.
            if (CopyOnWriteArrays) {
                ++source->arr->references;
                if (source->arr->owner == 0)
                    source->arr->owner = CurrentArrayOwner;
            }
            GC_WriteBarrier(ContextStack_Top(), reinterpret_cast<ZRObjectBase*>(source->arr->holder));
        }
        break;
    case VALUE_OBJECT:
        destination->obj = source->obj;
        GC_WriteBarrier(ContextStack_Top(), source->obj);
        break;
    default:
        break;
    }
}

const char* Value_TextOrEmpty(const RValue* value) { return Value_StringText(value); }

void VM_SetStringTable(const uint8_t* image, uint64_t imageSize, const uint32_t* offsets, int32_t count)
{
    // Only the pointers are kept, so the image and the offsets must stay in place for as long as
    // strings are read from them.
    s_stringImage = image;
    s_stringImageSize = image ? imageSize : 0;
    s_stringOffsets = offsets;
    // If either pointer is null the count becomes zero, and the count check then keeps the readers
    // from following a null offset table.
    s_stringCount = image && offsets ? count : 0;
}

int32_t VM_StringTableCount() { return s_stringCount; }

int32_t VM_DebugStringTable(const char* const** strings)
{
    *strings = s_debugStrings;
    return s_debugStringCount;
}

void VM_SetDebugStrings(const char* const* strings, int32_t count)
{
    s_debugStrings = strings;
    s_debugStringCount = strings ? count : 0;
}

// ---- push family ----

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    // Constants of fixed size make nothing the collector could see: only the
    // other forms run inside the null context.
    switch (VM_TypeA(word)) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        // The operand has the same size and form as the stack entry, so its bytes are copied
        // without being decoded.
        sp -= 8;
        std::memcpy(sp, operand, 8);
        return sp;
    case VM_TYPE_FLOAT:  // a float operand is 4 bytes, as on the stack
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    default:
        break;
    }
    ContextStackScope context(nullptr);
    switch (VM_TypeA(word)) {
    case VM_TYPE_IMMEDIATE:
        sp -= 4;
        WriteI32(sp, VM_Immediate(word));
        return sp;
    case VM_TYPE_STRING:
        // An entry outside the table still pushes a record, with empty text, so the instruction
        // always takes up 8 bytes of the stack.
        PushString(sp, StringTableRecord(static_cast<uint32_t>(ReadI32(operand))));
        return sp;
    case VM_TYPE_DEBUG_STRING: {
        const int32_t entry = ReadI32(operand);
        const char* text = entry >= 0 && entry < s_debugStringCount ? s_debugStrings[entry] : nullptr;
        // Debug strings are plain C strings and are measured and copied at each push. An entry out
        // of range pushes a null record.
        PushString(sp, text ? NewRecord(text, static_cast<uint32_t>(std::strlen(text))) : nullptr);
        return sp;
    }
    case VM_TYPE_VARIABLE:
        return PushVariable(word, sp, operand, vm);
    default:
        return sp;
    }
}

namespace {

uint8_t* PushSlotOf(ZRObjectBase* object, int32_t id, uint8_t* sp, VMExec* vm, bool local)
{
    RValue out;
    // A missing object or a missing slot leaves out unset, so both end in the same error below as
    // a slot that was never set.
    if (const RValue* slot = object ? object->FindSlot(id) : nullptr) {
        if (slot->Kind() == VALUE_UNDEFINED && out.OwnsReference()) {
            // nothing owned: out starts unset
        }
        Value_CopyShared(&out, slot);
        out.v64 = slot->v64;
        out.flags = slot->flags;
        out.kind = slot->kind;
    }
    if (out.Kind() == VALUE_UNSET) {
        if (local)
            VM_Error(vm, "local variable %s(%d) not set before reading it.", NameOf(id), id);
        else
            VM_Error(vm, "global variable name '%s' index (%d) not set before reading it.", NameOf(id), id);
    }
    return PushValue(sp, &out);
}

}  // namespace

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    // The low 27 bits are the variable's id; the rest of the reference word is not needed for a
    // plain local.
    const int32_t id = ReadI32(operand) & 0x7FFFFFF;
    // A real is pushed as its slot's 16 bytes: nothing to share or report.
    if (const RValue* slot = vm->locals ? vm->locals->FindSlot(id) : nullptr;
        __builtin_expect(slot && slot->kind == VALUE_REAL, 1)) {
        sp -= sizeof(RValue);
        std::memcpy(sp, static_cast<const void*>(slot), sizeof(RValue));
        return sp;
    }
    return PushSlotOf(vm->locals, id, sp, vm, true);
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    return PushSlotOf(g_pGlobalObject, ReadI32(operand) & 0x7FFFFFF, sp, vm, false);
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const int32_t index = ReadI32(operand) & 0x7FFFFFF;
    // A built-in without a getter reads as 0.
    RValue out = RValue::Real(0);
    // The mask has cleared the sign bit, so the index can't be negative and the upper bound is the
    // only test needed.
    if (index < Code_VariableBuiltinCount()) {
        const BuiltinVariable* entry = Code_VariableBuiltinEntry(index);
        // Getters receive self only when it is a real instance. With any other kind of object as
        // self they get null.
        CInstance* self = vm->self && AsObject(vm->self)->objectKind == OBJECT_KIND_INSTANCE ? vm->self : nullptr;
        if (entry && entry->getter)
            entry->getter(self, ARRAY_NO_INDEX, &out);
    } else {
        VM_Error(vm, "DoPushBuiltin :: variable index is out of range %d max is %d", index, Code_VariableBuiltinCount());
    }
    return PushValue(sp, &out);
}

uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMExec*)
{
    sp -= 4;
    WriteI32(sp, VM_Immediate(word));
    return sp;
}

// ---- pop ----

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const uint32_t typeA = VM_TypeA(word);
    const uint32_t typeB = VM_TypeB(word);
    // With type A immediate, pop stores nothing into a variable; it only rearranges the stack.
    if (typeA == VM_TYPE_IMMEDIATE)
        return PopMove(word, sp);
    if (typeA != VM_TYPE_INT && typeA != VM_TYPE_VARIABLE) {
        VM_Error(vm, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    const bool variableLayout = typeA == VM_TYPE_VARIABLE;
    const bool isDelete = variableLayout && typeB == VM_TYPE_DELETE;
    const bool noValue = variableLayout && typeB == VM_TYPE_NONE;
    // Delete and none carry no value and take no bytes. A type code above 6 gives -1 and is
    // rejected below, as is a float, for which TakeTyped has no case.
    const int32_t valueBytes = isDelete || noValue ? 0 : (typeB <= 6 ? VM_StackSize[typeB] : -1);
    if (valueBytes < 0 || (typeB == VM_TYPE_FLOAT)) {
        VM_Error(vm, "Pop :: Execution Engine");
        return sp;
    }

    RValue value;
    uint8_t* valueAt = nullptr;
    // With type A int the value lies on top, above the index and target words. With type A
    // variable it lies beneath everything the reference uses, so its position is known only after
    // those have been taken.
    if (!variableLayout) {
        valueAt = sp;
        sp += valueBytes;
    }
    VarRef r;
    // Without a reference word, bits 31 and 29 are assumed: no index on the stack, and the target
    // in the instruction itself.
    const uint32_t ref = VM_Extended(word) ? static_cast<uint32_t>(ReadI32(operand)) : 0x80000000u | 0x20000000u;
    r.id = VM_Extended(word) ? static_cast<int32_t>(ref & 0x7FFFFFFu) : -1;
    if (!(ref & 0x80000000u)) {
        r.index = ReadI32(sp);
        sp += 4;
    }
    sp = ReadRefTarget(ref, word, sp, &r.target);
    RValue targetValue;
    RValue keyValue;
    if (r.target == kTargetStackValue || r.target == kTargetValueAndKey) {
        LoadValue(&targetValue, sp);
        ClearSlot(sp);
        sp += sizeof(RValue);
        if (r.target == kTargetValueAndKey) {
            LoadValue(&keyValue, sp);
            ClearSlot(sp);
            sp += sizeof(RValue);
        }
    }
    if (variableLayout) {
        valueAt = sp;
        sp += valueBytes;
    }
    if (valueBytes > 0)
        TakeTyped(typeB, valueAt, variableLayout, &value);
    if (ref & 0x10000000u)
        value.flags &= ~2u;

    // Deleting through an unset target raises an error before anything is stored. The operands are
    // already off the stack by then, so sp is right for whoever goes on.
    if (isDelete && (r.target == kTargetStackValue || r.target == kTargetValueAndKey) &&
        targetValue.Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("Cannot find variable to delete");
        return sp;
    }

    ArrayIndexError.set = false;
    g_VariableNoInstance = false;
    RValue answerValue;
    bool answered = false;
    RValue undefinedValue = RValue::Undefined();
    // Null asks StoreVariable to delete, while type none stores undefined.
    RValue* stored = isDelete ? nullptr : (noValue ? &undefinedValue : &value);
    const bool ok = StoreVariable(vm, r, stored, &targetValue, &keyValue, &answerValue, &answered);
    // Tested first because an index error also makes the store return false, and it would
    // otherwise be reported as a read-only variable.
    if (ArrayIndexError.set)
        VM_Error(vm, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                 ArrayIndexError.index, ArrayIndexError.length, r.target, NameOf(r.id), r.id, r.index);
    else if (!ok) {
        VM_Error(vm, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(r.id));
    }
    // The answer takes the place of the operands already removed, so a delete leaves one 16-byte
    // value on the stack.
    if (answered)
        sp = PushValue(sp, &answerValue);
    return sp;
}

uint8_t* VM_StoreLocalPrepared(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    (void)word;
    const uint32_t ref = static_cast<uint32_t>(ReadI32(operand));
    // A real over a real in a local that exists, with no index or target
    // word: the store is a copy, and the stack slot is left undefined.
    ZRObjectBase* locals = vm->locals;
    // Bit 31 means no index and bit 29 means the target is in the instruction, so sp already
    // points at the value. Any other form has words above it and takes the general path.
    if ((ref & 0xA0000000u) == 0xA0000000u && locals && locals->varCountHint != 0) {
        uint32_t kind;
        // The kind lies 12 bytes into a value. It is read alone, as the value may be unaligned and
        // nothing has been taken off the stack yet.
        std::memcpy(&kind, sp + 12, 4);
        // Both sides must be reals: the old value then has nothing to release, and the new one
        // nothing the collector must hear about.
        RValue* slot = kind == VALUE_REAL ? locals->FindSlot(static_cast<int32_t>(ref & 0x7FFFFFFu)) : nullptr;
        if (__builtin_expect(slot && slot->kind == VALUE_REAL, 1)) {
            std::memcpy(static_cast<void*>(slot), sp, sizeof(RValue));
            ClearSlot(sp);
            return sp + sizeof(RValue);
        }
    }
    return GC_StoreLocal(ref, sp, locals);
}

uint8_t* VM_LocalStepStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    // push.l X (8 bytes), an int push, add.i.v or sub.i.v, pop.v.v -7 Y:
    // Y = X + N as the store of a real over a real leaves it (flags 0).
    const uint8_t* at = operand + 4;
    int32_t right = 0;
    // Gives the length of the int push and its number in right, or 0 when another instruction
    // stands there. Then step, store and ref stay 0 and the slow path is taken.
    const int32_t pushBytes = VM_IntPushAt(at, &right);
    uint32_t step = 0, store = 0, ref = 0;
    if (pushBytes) {
        std::memcpy(&step, at + pushBytes, 4);
        std::memcpy(&store, at + pushBytes + 4, 4);
        std::memcpy(&ref, at + pushBytes + 8, 4);
    }
    ZRObjectBase* locals = vm->locals;
    const int32_t id = ReadI32(operand) & 0x7FFFFFF;
    RValue* from = locals ? locals->FindSlot(id) : nullptr;
    RValue* to = nullptr;
    // The following words are checked on each run, and all conditions must hold before anything is
    // changed.
    if (pushBytes && VM_IsStepWord(step) && VM_IsStoreLocalWord(store) && from && from->kind == VALUE_REAL &&
        (ref & 0xA0000000u) == 0xA0000000u && locals->varCountHint != 0) {
        const int32_t target = static_cast<int32_t>(ref & 0x7FFFFFFu);
        to = target == id ? from : locals->FindSlot(target);
    }
    // Falls back to the first push alone. Nothing has moved yet, so the other three instructions
    // then run one by one in the usual way.
    if (__builtin_expect(!to || to->kind != VALUE_REAL, 0))
        return DoPushLocal(word, sp, operand, vm);
    // Opcode 12 is the addition; the other step word that is accepted subtracts. With X = 5 and N
    // = 1 the result is 6 or 4.
    const double sum = VM_Opcode(step) == 12 ? from->real + double(right) : from->real - double(right);
    to->real = sum;
    to->flags = 0;
    // Moves on to the store's offset, then sets pc behind its 8 bytes. Starting at 100 with a
    // 4-byte int push, the store is at 116 and pc becomes 124.
    vm->currentOffset += 8 + pushBytes + 4;
    vm->pc = vm->currentOffset + 8;
    // Three instructions more: the push that started the group is already counted.
    vm->nextInstruction += 3;
    return sp;
}

uint8_t* VM_ConvIntToValue(uint32_t, uint8_t* sp, const uint8_t*, VMExec*)
{
    // Read before the stack is written, because the new value covers the integer's own 4 bytes.
    // That overlap is why sp drops by 12 and not by 16.
    const double d = ReadI32(sp);
    sp -= 12;
    std::memcpy(sp, &d, 8);
    const uint32_t kind = VALUE_REAL;
    std::memcpy(sp + 12, &kind, 4);
    return sp;
}

// ---- popz and break ----

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    // Words with the top byte 0xFF are break instructions that arrive through the same entry.
    if (word >= 0xFF000000u)
        return DoBreak(word, sp, operand, vm);
    switch (VM_TypeA(word)) {
    case VM_TYPE_VARIABLE: {
        // Loading the value and clearing its slot hands the reference to value, which releases it
        // on return.
        RValue value;
        LoadValue(&value, sp);
        ClearSlot(sp);
        if (value.Kind() == VALUE_UNSET) {
            // The value is removed before the error is raised, so the returned position is the
            // same as without an error.
            sp += sizeof(RValue);
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp;
        }
        return sp + sizeof(RValue);
    }
    case VM_TYPE_STRING: {
        SharedString* record;
        std::memcpy(&record, sp, 8);
        if (record)
            record->Release();
        return sp + 8;
    }
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        return sp + 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        return sp + 4;
    default:
        return sp;
    }
}

namespace {

// Releases a value taken off the stack and leaves it with nothing to release.
inline void Drop(RValue& value)
{
    value.FreeValue();
    value.MakeUnset();
}

void ReportIndexError()
{
    if (ArrayIndexError.set)
        Error_Report("Variable Index [%d] out of range [%d]", ArrayIndexError.index, ArrayIndexError.length);
}

// pushaf: index on top, a value (or a reference to one) beneath; the value's
// slot receives the element.
uint8_t* PushElement(uint8_t* sp, VMExec* vm)
{
    // The 4-byte index goes and the element replaces the 16-byte value in its own slot, so the
    // stack ends 4 bytes higher.
    const int32_t index = ReadI32(sp);
    sp += 4;
    RValue slot;
    LoadValue(&slot, sp);
    RValue* source = &slot;
    // A reference is followed only if the ring still knows it. A dead one is reported, and
    // undefined takes the slot so that the stack keeps its shape.
    if (slot.Kind() == VALUE_PTR) {
        source = ElementOfRef(&slot);
        if (!source) {
            Error_Report("Array setup incorrect");
            Drop(slot);
            RValue undefined = RValue::Undefined();
            StoreValue(sp, &undefined);
            return sp;
        }
    }
    CInstance* self = vm ? vm->self : nullptr;
    ArrayIndexError.set = false;
    RValue out;
    if (!Value_AccessElement(&out, source, self, index, false, false))
        ReportIndexError();
    // Released only after the access, since source may be this very value and out is read from it.
    Drop(slot);
    if (out.Kind() == VALUE_UNSET)
        out = RValue::Undefined();
    StoreValue(sp, &out);
    out.MakeUnset();
    return sp;
}

// popaf: index on top, a reference beneath, and the value to store under it.
uint8_t* PopElement(uint8_t* sp, VMExec* vm)
{
    // The index takes bytes 0 to 3, the reference 4 to 19 and the value 20 to 35, which is why 36
    // bytes are removed.
    const int32_t index = ReadI32(sp);
    RValue ref;
    LoadValue(&ref, sp + 4);
    ClearSlot(sp + 4);
    RValue value;
    LoadValue(&value, sp + 20);
    ClearSlot(sp + 20);
    sp += 36;
    RValue* target = ref.Kind() == VALUE_PTR ? ElementOfRef(&ref) : nullptr;
    Drop(ref);
    if (!target) {
        Error_Report("Array setup incorrect");
        Drop(value);
        // Cleared on failure as well as on success, so that a finished store leaves no array
        // behind for NoteElementRef to take as a holder.
        LastElementArray = nullptr;
        return sp;
    }
    CInstance* self = vm ? vm->self : nullptr;
    ArrayIndexError.set = false;
    {
        // The array's holder goes on top of the context stack for the store, as it is the object
        // that will refer to the new value.
        ContextStackScope context(LastElementArray ? reinterpret_cast<ZRObjectBase*>(LastElementArray) : nullptr);
        Value_SetElement(target, &value, self, index);
    }
    LastElementArray = nullptr;
    Drop(value);
    ReportIndexError();
    return sp;
}

// pushac: index on top, an array value (or a reference to one) beneath; the
// element becomes an array and the value's slot a reference to it.
uint8_t* PushElementRef(uint8_t* sp, VMExec* vm)
{
    const int32_t index = ReadI32(sp);
    sp += 4;
    RValue slot;
    LoadValue(&slot, sp);
    RValue* source = &slot;
    // Without a text, the index error with that length.
    auto fail = [&](const char* text, int32_t length) -> uint8_t* {
        // Each failure releases the array value and leaves undefined in its slot, so later
        // instructions find the stack as deep as after a success.
        if (text)
            Error_Report("%s", text);
        else
            Error_Report("Variable Index [%d] out of range [%d]", index, length);
        Drop(slot);
        RValue undefined = RValue::Undefined();
        StoreValue(sp, &undefined);
        return sp;
    };
    if (slot.Kind() == VALUE_PTR) {
        source = ElementOfRef(&slot);
        if (!source)
            return fail("Array setup incorrect", -1);
    }
    if (source->Kind() != VALUE_ARRAY)
        return fail("variable is not an array", -1);
    ValueArray* record = source->arr;
    // Only a missing record or a negative index fails here. An index past the end is allowed,
    // since an access for writing may extend the array.
    if (!record || index < 0)
        return fail(nullptr, record ? record->length : 0);
    if (record->owner == 0)
        record->owner = CurrentArrayOwner;
    // Grows ahead of the access, but not when copy-on-write is on and the array belongs to another
    // owner; growing would then change the shared record itself.
    if (index >= record->capacity && (record->flags & ARRAY_FLAG_GROW_BY_HALF) &&
        !(CopyOnWriteArrays && record->owner != CurrentArrayOwner)) {
        // Takes the larger of one and a half times the capacity and what the index needs. Capacity
        // 10 grows to 15 for index 10 and to 41 for index 40.
        const int64_t half = int64_t(record->capacity) * 3 / 2;
        const int64_t need = int64_t(index) + 1;
        ValueArray_GrowItems(record, half > need ? half : need);
    }
    CInstance* self = vm ? vm->self : nullptr;
    ArrayIndexError.set = false;
    RValue out;
    // A result that isn't a pointer is useless to the instructions that follow, so it is dropped
    // and reported like a failed access.
    if (!Value_AccessElement(&out, source, self, index, true, true) || out.Kind() != VALUE_PTR) {
        Drop(out);
        return fail(nullptr, ArrayIndexError.set ? ArrayIndexError.length : 0);
    }
    // The array value is used up (a reference is followed, not owned).
    Drop(slot);
    NoteElementRef(&out);
    StoreValue(sp, &out);
    out.MakeUnset();
    return sp;
}

}  // namespace

// Marks the holder of each recorded reference during a collection. Without this an array reachable
// only through a reference could be freed, and ElementOfRef would read a dead holder.
void VM_PushElementRefRoots()
{
    for (int32_t n = 0; n < s_elementRefCount; ++n)
        GC_PushMark(reinterpret_cast<ZRObjectBase*>(s_elementRefs[n].holder), true);
}

// A copy of the two array pointers, in the form VM_ForgetElementRefs takes to put them back.
VMElementState VM_ElementState() { return {LastElementArray, s_savedElementArray}; }

// Emptying the ring makes ElementOfRef refuse the references made so far, and their holders are no
// longer kept alive by it.
void VM_ForgetElementRefs(const VMElementState& restore)
{
    s_elementRefCount = 0;
    s_elementRefNext = 0;
    // The holders code left behind are the collector's to free.
    LastElementArray = restore.last;
    s_savedElementArray = restore.saved;
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* vm)
{
    const int32_t sub = VM_Immediate(word);
    switch (sub) {
    case -1: {  // chkindex
        // The index is only looked at and stays on the stack. Values from 0 to 31999 pass.
        const int32_t index = ReadI32(sp);
        if (index < 0)
            VM_Error(vm, "Array index must be positive");
        else if (index >= 32000)
            VM_Error(vm, "Array index must be < %d", 32000);
        return sp;
    }
    case -5:  // setowner
        // The 4-byte number is sign-extended to the 64 bits of an owner.
        CurrentArrayOwner = static_cast<uint64_t>(static_cast<int64_t>(ReadI32(sp)));
        return sp + 4;
    case -6: {  // isstaticok
        ZRObjectBase* object = StaticStruct(vm);
        const int32_t ok = object && object->FindSlot(kStaticMarkerId) ? 1 : 0;
        sp -= 4;
        WriteI32(sp, ok);
        return sp;
    }
    case -7: {  // setstatic
        CCode* code = vm->code;
        if (!code)
            return sp;
        if (!code->staticStruct) {
            ZRObjectBase* object = Method_CreatePrototypeObject();
            if (!object)
                return sp;
            object->className = code->name;
            code->staticStruct = object;
            if (CScript* script = Script_GetByIndex(code->index))
                script->staticStruct = object;
        }
        RValue one = RValue::Real(1.0);
        RValue* slot = ZRObjectBase_SlotForWrite(code->staticStruct, kStaticMarkerId);
        *slot = one;
        return sp;
    }
    case -8:  // savearef
        // There is room for one array only: a second save before the restore replaces the first.
        s_savedElementArray = LastElementArray;
        return sp;
    case -9:  // restorearef
        LastElementArray = s_savedElementArray;
        s_savedElementArray = nullptr;
        return sp;
    case -10: {  // isnullish
        // A look at the top value's bits; the value stays, and the 0 or 1 is pushed above it.
        RValue top;
        LoadValue(&top, sp);
        const uint32_t kind = top.Kind();
        const int32_t nullish = kind == VALUE_UNDEFINED || (kind == VALUE_PTR && top.ptr == nullptr) ? 1 : 0;
        top.MakeUnset();  // only looked at
        sp -= 4;
        WriteI32(sp, nullish);
        return sp;
    }
    case -11: {  // pushref
        const uint32_t operandWord = static_cast<uint32_t>(ReadI32(operand));
        // The operand's top byte is the type and its low 24 bits the index: 0x03000007 gives tag
        // 0x1000003 and index 7. Types 14 and 15 have tags of their own.
        const uint32_t type = operandWord >> 24;
        const uint32_t tag = type == 14 ? 0x4000001u : type == 15 ? 0x4000004u : 0x1000000u + type;
        RValue ref = RValue::Ref(tag, static_cast<int32_t>(operandWord & 0xFFFFFF));
        return PushValue(sp, &ref);
    }
    case -2:
        return PushElement(sp, vm);
    case -3:
        return PopElement(sp, vm);
    case -4:
        return PushElementRef(sp, vm);
    // The low half of VM_BREAKPOINT_WORD is 0, so a patched-in breakpoint arrives here.
    case 0:
        return VM_BreakpointTrap(sp, vm);
    default:
        VM_Error(vm, "Unhandled break instruction %08x", static_cast<uint32_t>(sub) & 0xFFFF);
        return sp;
    }
}

// ---- dup ----

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExec*)
{
    const uint32_t t = (word >> 16) & 0xFF;
    if (!(word & 0x8000)) {
        if (t > 6)
            return sp;
        // The field holds the count less one, so 0 duplicates a single entry and 1 the top two as
        // a block, in the same order.
        const int32_t n = static_cast<int32_t>(word & 0x7FFF) + 1;
        switch (t) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_LONG:
        case VM_TYPE_FLOAT:
        case VM_TYPE_INT:
        case VM_TYPE_BOOL: {
            const int32_t bytes = n * (t == VM_TYPE_DOUBLE || t == VM_TYPE_LONG ? 8 : 4);
            std::memmove(sp - bytes, sp, static_cast<size_t>(bytes));
            return sp - bytes;
        }
        case VM_TYPE_VARIABLE: {
            uint8_t* out = sp - n * 16;
            for (int32_t i = 0; i < n; ++i) {
                RValue source;
                LoadValue(&source, sp + i * 16);
                RValue copy;
                // Each copy takes a count of its own. The original keeps its count on the stack,
                // so both local values are unset without being released.
                Value_CopyShared(&copy, &source);
                copy.v64 = source.v64;
                copy.flags = source.flags;
                copy.kind = source.kind;
                StoreValue(out + i * 16, &copy);
                copy.MakeUnset();
                source.MakeUnset();
            }
            return out;
        }
        case VM_TYPE_STRING: {
            uint8_t* out = sp - n * 8;
            for (int32_t i = 0; i < n; ++i) {
                SharedString* record;
                std::memcpy(&record, sp + i * 8, 8);
                // Strings are duplicated by their text into a new record instead of sharing the
                // old one, and a null record becomes an empty string.
                SharedString* copy = record && record->text ? NewRecord(record->text, record->Length()) : NewRecord("", 0);
                std::memcpy(out + i * 8, &copy, 8);
            }
            return out;
        }
        default:
            return sp;
        }
    }
    // Bit 15 selects the swap form: the low 11 bits give c and bits 11 to 14 give d. With type
    // variable, c = 1 and d = 2, the top value moves beneath the next two.
    const int32_t c = static_cast<int32_t>(word & 0x7FF);
    const int32_t d = static_cast<int32_t>((word >> 11) & 0xF);
    if (t == VM_TYPE_INT || t == VM_TYPE_VARIABLE || t == VM_TYPE_IMMEDIATE) {
        const int32_t unit = t == VM_TYPE_INT ? 4 : 16;
        // Rotate the top c + d units: with T 2 or 5 the top c go beneath the
        // next d; with T 15 the c units beneath the top d come to the top.
        const int32_t topBytes = (t == VM_TYPE_IMMEDIATE ? d : c) * unit;
        const int32_t total = (c + d) * unit;
        if (total <= 0 || topBytes == 0 || topBytes == total)
            return sp;
        // Large enough for the biggest move: c is at most 2047, and 2047 units of 16 bytes are
        // 32752 of the 32768 here.
        uint8_t saved[2048 * 16];
        std::memcpy(saved, sp, static_cast<size_t>(topBytes));
        std::memmove(sp, sp + topBytes, static_cast<size_t>(total - topBytes));
        std::memcpy(sp + total - topBytes, saved, static_cast<size_t>(topBytes));
        return sp;
    }
    if (t >= 7)
        return sp;
    Error_Report("Argument type %d currently unhandled by DoDup swap mode", static_cast<int32_t>(t));
    return sp;
}

bool VM_StringTableText(uint32_t entry, const char** text, uint32_t* length)
{
    // Entry 0 is looked up like any other here, while StringTableRecord gives the empty text for
    // it. A bad entry returns false and leaves both outputs untouched.
    if (!s_stringImage || int64_t(entry) >= s_stringCount)
        return false;
    uint32_t offset;
    std::memcpy(&offset, s_stringOffsets + entry, 4);
    if (uint64_t(offset) + 4 > s_stringImageSize)
        return false;
    uint32_t n;
    std::memcpy(&n, s_stringImage + offset, 4);
    if (uint64_t(offset) + 4 + n > s_stringImageSize)
        return false;
    *text = reinterpret_cast<const char*>(s_stringImage + offset + 4);
    *length = n;
    return true;
}

const char* VM_DebugString(int32_t index)
{
    return index >= 0 && index < s_debugStringCount ? s_debugStrings[index] : nullptr;
}
