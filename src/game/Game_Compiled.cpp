// The compiled-code helpers: the runtime calls behind Game_Compiled.h.
#include "Game_Compiled.h"

#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Code/Code_VariableStamp.h"
#include "Files/Base/Base_Error.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace qfl {

namespace {

// Borrowed from the host, not copied, so the table must outlive its use here. Null means no host
// is connected, and the helpers that need it then return undefined or do nothing.
const GameServices* s_services = nullptr;

}  // namespace

namespace detail {
// Points at the host's own number instead of holding a copy, so a later change there is seen
// without another SetServices call.
const double* g_epsilon = nullptr;
}

// Returns the former table so that a caller can put it back afterwards. The epsilon pointer is
// changed along with it, so the two never belong to different tables.
const GameServices* SetServices(const GameServices* services)
{
    const GameServices* previous = s_services;
    s_services = services;
    detail::g_epsilon = services ? services->epsilon : nullptr;
    return previous;
}

// One shared object that lives until the program ends, so its address can go into an argument list
// without a lifetime to mind.
const RValue& UndefinedValue()
{
    static const RValue undefined = RValue::Undefined();
    return undefined;
}

CSwitchTable::CSwitchTable(std::initializer_list<double> cases)
{
    for (double c : cases) {
        assert(std::isfinite(c) && "a switch case is a finite number");
        // Asserts vanish in builds with NDEBUG, so the bound is tested again below: a seventeenth
        // case is then dropped instead of being written past the array.
        assert(m_count < kMaxCases && "a switch table holds at most 16 cases");
        if (m_count < kMaxCases)
            m_values[m_count++] = RValue::Real(c);
    }
}

// Turns a loop count into a whole number from 0 to INT32_MAX, dropping the fraction: 3.9 gives 3,
// 0.5 and -2 give 0. The test is written as not greater than 0 so that a NaN, which fails any
// comparison, also gives 0.
int32_t RepeatCount(const RValue& count)
{
    const double n = count.AsReal();
    // Out of the 32-bit range (or not a number) the conversion is undefined
    // in C++: clamp instead.
    if (!(n > 0))
        return 0;
    if (n >= 2147483647.0)
        return INT32_MAX;
    return int32_t(n);
}

// The arguments are passed as pointers, so the values must stay alive until the call returns. The
// cast only fits the routine's parameter type, and an empty list is passed as null.
RValue Call(const NameSlot& slot, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    RValue result = RValue::Undefined();
    // The callee borrows; the list only names the values.
    Function_CallByIndex(self, other, result, int(args.size()), slot.id,
                         const_cast<RValue**>(args.size() ? args.begin() : nullptr));
    return result;
}

RValue Call(const NameSlot& slot, CInstance* self, CInstance* other)
{
    RValue result = RValue::Undefined();
    Function_CallByIndex(self, other, result, 0, slot.id, nullptr);
    return result;
}

// Creates the variable if it is missing, so it suits writing; GlobalRead is the one that reports
// an unset variable. The global object must already exist.
RValue& Global(const NameSlot& slot) { return *g_pGlobalObject->GetOrCreateSlot(slot.id); }

// A missing global object, a missing variable and one never assigned are all reported the same way
// and read as undefined.
RValue GlobalRead(const NameSlot& slot)
{
    const RValue* v = g_pGlobalObject ? g_pGlobalObject->VarRefForRead(slot.id) : nullptr;
    if (!v || v->Kind() == VALUE_UNSET) {
        Error_Report("global variable name '%s' index (%d) not set before reading it.", slot.name ? slot.name : "",
                     slot.id);
        return RValue::Undefined();
    }
    return *v;
}

// Finds or creates the slot on the object itself, without looking at its prototypes. Assigning
// through the reference does not set up the container scope that SetMember does.
RValue& Member(ZRObjectBase* object, const NameSlot& slot) { return *object->GetOrCreateSlot(slot.id); }

void SetMember(ZRObjectBase* object, const NameSlot& slot, const RValue& value)
{
    RValue& target = *object->GetOrCreateSlot(slot.id);
    // The store's barrier sees the object as its container: an old object
    // that takes a young value must be remembered, or a young collection
    // frees what it still holds.
    ContextStackScope scope(object);
    target = value;
}

// Goes through SetMember so that the global object is the container the barrier sees.
void SetGlobal(const NameSlot& slot, const RValue& value) { SetMember(g_pGlobalObject, slot, value); }

// Walks from the object up its prototypes and copies the first match, so an object's own member
// hides an inherited one. A null object or an absent member gives undefined without a report.
RValue MemberGet(ZRObjectBase* object, const NameSlot& slot)
{
    for (ZRObjectBase* o = object; o; o = o->protoObject)
        if (RValue* v = o->FindSlot(slot.id))
            return *v;
    return RValue::Undefined();
}

namespace {
// The member slots CallMember found lately, of structs whose own map is
// watched (a member they lacked then is still lacking while the stamp
// holds), each with the stamp and the prototype it was found under.
struct FoundMember {
    const ZRObjectBase* object = nullptr;
    const ZRObjectBase* proto = nullptr;
    uint64_t stamp = 0;
    int32_t id = -1;
    // Points at the slot, not at a copy of the value, so it may be used only after the stamp has
    // been compared.
    const RValue* member = nullptr;
};
constexpr size_t kFoundMembers = 256;  // a power of two
// Each key has exactly one possible entry and a newcomer overwrites it. One table per thread means
// no locking is needed.
thread_local FoundMember t_foundMembers[kFoundMembers];

// Finds a member on a non-null object or its prototypes, and returns null if there is none.
// Objects without a watched map take the plain walk and are not remembered, since the stamp does
// not vouch for them.
const RValue* FindMethodMember(ZRObjectBase* object, int32_t id)
{
    const VariableMap* map = object->varMap;
    if (!map || !map->watched) {
        const RValue* member = nullptr;
        for (ZRObjectBase* o = object; o && !member; o = o->protoObject)
            member = o->FindSlot(id);
        return member;
    }
    const uint64_t stamp = VariableSlotStamp();
    // The shift by 56 keeps the product's top 8 bits, which is just enough to index 256 entries.
    // If the table grows the shift must shrink with it, or the added entries would never be
    // reached.
    FoundMember& f =
        t_foundMembers[size_t((uint64_t(reinterpret_cast<uintptr_t>(object)) ^ uint64_t(uint32_t(id)) << 4) *
                              0x9E3779B97F4A7C15ull >> 56) & (kFoundMembers - 1)];
    if (f.object == object && f.id == id && f.stamp == stamp && f.proto == object->protoObject)
        return f.member;
    // Kept only when found in the struct or its first prototype: a deeper
    // chain may change above the first link.
    const RValue* member = map->Find(id);
    // A member of the struct itself or of its first prototype is kept. One found further up clears
    // keep and is returned without being stored, and a member found nowhere is not stored either.
    bool keep = true;
    if (!member && object->protoObject) {
        member = object->protoObject->FindSlot(id);
        keep = member != nullptr;
        for (ZRObjectBase* o = object->protoObject->protoObject; o && !member; o = o->protoObject)
            member = o->FindSlot(id);
    }
    if (keep && member) {
        f.object = object;
        f.proto = object->protoObject;
        f.stamp = stamp;
        f.id = id;
        f.member = member;
    }
    return member;
}
}  // namespace

// The target becomes the callee's self and the caller's self becomes its other. A target that is
// not an object is called as an undefined value, leaving the outcome to Function_CallValue.
RValue CallMember(const RValue& target, const NameSlot& slot, CInstance* self, std::initializer_list<const RValue*> args)
{
    ZRObjectBase* object = target.Kind() == VALUE_OBJECT ? target.obj : nullptr;
    const RValue* member = object ? FindMethodMember(object, slot.id) : nullptr;
    RValue result = RValue::Undefined();
    const int n = int(args.size());
    RValue** values = const_cast<RValue**>(n ? args.begin() : nullptr);
    // A compiled method is called from its slot; anything else from a copy.
    if (member && Code_FunctionCallCompiledInPlace(reinterpret_cast<CInstance*>(object), self, result, n, *member, values))
        return result;
    // The called code may assign to the very slot it was found in; the copy keeps the callee's
    // value intact for the length of the call.
    const RValue callee = member ? *member : RValue::Undefined();
    Function_CallValue(reinterpret_cast<CInstance*>(object), self, result, n, callee, values);
    return result;
}

RValue VariableOf(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other)
{
    // Starts as undefined, which is also the answer when no service is connected.
    RValue out = RValue::Undefined();
    if (s_services && s_services->getOnValueOrId)
        s_services->getOnValueOrId(&target, slot.id, INT32_MIN, &out, self, other);
    return out;
}

RValue Builtin(const NameSlot& slot, CInstance* self, int32_t arrayIndex)
{
    RValue out = RValue::Undefined();
    if (s_services && s_services->builtinGet)
        s_services->builtinGet(self, slot.id, arrayIndex, &out);
    return out;
}

void SetBuiltin(const NameSlot& slot, CInstance* self, const RValue& value)
{
    if (!s_services || !s_services->builtinSet)
        return;
    // The service takes a pointer it could write through, so it gets a copy and the caller's value
    // stays as it was.
    RValue copy = value;
    s_services->builtinSet(self, slot.id, INT32_MIN, &copy);
}

// Goes straight to the runtime and not through the host's table, so it works without SetServices.
void SetVariableOf(const RValue& target, const NameSlot& slot, const RValue& value)
{
    RValue copy = value;
    Variable_SetOnValue(&target, slot.id, INT32_MIN, &copy);
}

RValue CallValue(const RValue& callee, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    RValue result = RValue::Undefined();
    Function_CallValue(self, other, result, int(args.size()), callee,
                       const_cast<RValue**>(args.size() ? args.begin() : nullptr));
    return result;
}

RValue ArrayLiteral(std::initializer_list<const RValue*> elements)
{
    RValue result;
    ValueArray_FromValues(&result, nullptr, int32_t(elements.size()),
                          const_cast<RValue**>(elements.size() ? elements.begin() : nullptr));
    return result;
}

// The flag is set only once creation is known to have produced an object, as it lives on the
// object and not in the value. A null boundSelf is passed on as it is.
RValue MethodValue(CompiledScriptFunction function, ZRObjectBase* boundSelf, bool constructor)
{
    RValue v;
    Method_Create(&v, function, boundSelf);
    if (constructor && v.Kind() == VALUE_OBJECT && v.obj)
        v.obj->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    return v;
}

RValue GlobalMethod(CompiledScriptFunction function) { return MethodValue(function, g_pGlobalObject); }

RValue New(const RValue& constructor, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args)
{
    // The routine takes the constructor first, then its arguments, contiguous:
    // on the stack for the usual few, else on the heap.
    constexpr size_t kOnStack = 33;
    // Counts the constructor as well: 32 arguments make 33 values and stay on the stack, 33
    // arguments make 34 and go to the heap. The vector is empty in the first case and does not
    // allocate.
    const size_t n = args.size() + 1;
    RValue onStack[kOnStack];
    std::vector<RValue> onHeap(n > kOnStack ? n : 0);
    RValue* list = n > kOnStack ? onHeap.data() : onStack;
    list[0] = constructor;
    size_t i = 1;
    for (const RValue* a : args)
        list[i++] = *a;
    RValue result = RValue::Undefined();
    F_NewQFLObject(result, self, other, int(n), list);
    return result;
}

// Returns the struct held in cache, making it on first use. It is registered as a root before the
// local value lets go, because a plain pointer in cache is not by itself a reference the collector
// knows of.
ZRObjectBase* StaticStruct(ZRObjectBase*& cache)
{
    if (!cache) {
        RValue made;
        Value_MakeStruct(&made);
        cache = made.obj;
        GC_AddToRootContainer(cache);
        made.MakeUnset();  // the root container keeps it
    }
    return cache;
}

bool ConstructorEnter(CInstance* self, const char* className, ZRObjectBase*& staticCache)
{
    // Must be read before StaticStruct fills the cache. True on the first entry tells the caller
    // that the statics have yet to be set up.
    const bool first = staticCache == nullptr;
    Struct_ConstructorEnter(Self(self), StaticStruct(staticCache));
    Struct_SetClassName(Self(self), className);
    return first;
}

void ConstructorEnter(CInstance* self, const NameSlot& own, const char* className, ZRObjectBase*& cache)
{
    // A script function may already have a static struct in the runtime, and that one is taken so
    // both sides share it. If the cache is still null afterwards, StaticStruct makes a new one.
    if (!cache && own.id >= FUNCTION_SCRIPT_BASE)
        cache = Function_GetStaticStruct(own.id);
    Struct_ConstructorEnter(Self(self), StaticStruct(cache));
    Struct_SetClassName(Self(self), className);
}

// Stores the constructor in its global first, then builds the object from it, so the global holds
// a fresh constructor method after each evaluation.
RValue StructLiteral(const NameSlot& global, CompiledScriptFunction constructor, CInstance* self, CInstance* other,
                     std::initializer_list<const RValue*> args)
{
    SetGlobal(global, MethodValue(constructor, nullptr, true));
    // A copy and not the reference, so the constructor stays unchanged even if the code it runs
    // assigns to the same global.
    const RValue held = Global(global);
    return New(held, self, other, args);
}

}  // namespace qfl
