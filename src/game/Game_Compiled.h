// The helpers that the game's hand-compiled script code is written on:
// frames, arguments, built-in calls through name slots, value comparisons,
// globals and members by variable slot, built-in variables, constructors
// and struct literals. They add nothing to the runtime's semantics; each is
// the runtime call a compiled script makes, written once.
//
// The game sits beside the variable and built-in families, so what it needs
// of them (the built-in variable getters, the math epsilon) arrives through
// GameServices, which start-up installs before the game data is read.
#pragma once

#include "Files/Code/Code_ArgList.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Operators.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <initializer_list>

namespace qfl {

// ---- Services the game takes from the variable and math families ----
struct GameServices {
    // A built-in variable by its built-in index (Variable_BuiltinGet).
    bool (*builtinGet)(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* out);
    // The comparison epsilon that math_set_epsilon changes.
    const double* epsilon;
    // A variable of an instance id, an object's first instance or a struct
    // value (Variable_GetOnValueOrId).
    void (*getOnValueOrId)(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                           CInstance* other);
    // A write of a built-in variable by its built-in index
    // (Variable_BuiltinSet); null drops the write.
    bool (*builtinSet)(CInstance* instance, int32_t index, int32_t arrayIndex, RValue* value) = nullptr;
};
// Returns the previous record; null leaves built-in variables reading
// undefined and the epsilon at its start value.
const GameServices* SetServices(const GameServices* services);
namespace detail {
// Owner game; written only there.
extern const double* g_epsilon;  // the installed epsilon, or null
}
// The runtime's start value, until the math family's own is installed.
constexpr double kStartEpsilon = 0.00001;
inline double Epsilon() { return detail::g_epsilon ? *detail::g_epsilon : kStartEpsilon; }

// ---- Frames ----
// A stack-trace frame named as the function reports itself; the current
// line is updated as the body runs. Popped also when a script error unwinds.
class CScriptFrame {
public:
    explicit CScriptFrame(const char* name, int32_t firstLine = 0) : m_scope(name, firstLine) {}
    void Line(int32_t line) { m_scope.Frame()->line = line; }

private:
    StackTraceScope m_scope;
};

// ---- Results ----
// The result set on entry and a real result, written field by field: the
// caller's next store reads the kind back, and a read of part of one
// 16-byte store stalls where field stores forward.
inline void ResultUndefined(RValue& result)
{
    result.FreeValue();
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}
inline RValue& ReturnReal(RValue& result, double value)
{
    result.FreeValue();
    result.real = value;
    result.flags = 0;
    result.kind = VALUE_REAL;
    return result;
}

// ---- Arguments ----
const RValue& UndefinedValue();
inline bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET; }
// Argument i; a missing one reads as undefined.
inline const RValue& Arg(int argc, RValue** args, int i)
{
    return i < argc && args && args[i] ? *args[i] : UndefinedValue();
}
// Argument i, or fallback when it is missing or undefined.
inline RValue ArgOr(int argc, RValue** args, int i, const RValue& fallback)
{
    const RValue& a = Arg(argc, args, i);
    return IsUndefined(a) ? fallback : a;
}

// A function that gives a missing argument a default works on a copy of its
// arguments, max(count, declared) of them, the missing ones undefined; the
// caller's array is never written. Released on every exit.
class CArgDefaults {
public:
    CArgDefaults(int argc, RValue** args, int declared) { ArgList_Build(&m_list, argc, declared, args); }
    ~CArgDefaults() { ArgList_Release(&m_list); }
    CArgDefaults(const CArgDefaults&) = delete;
    CArgDefaults& operator=(const CArgDefaults&) = delete;
    int Count() const { return m_list.count; }
    RValue** Pointers() const { return m_list.Pointers(); }
    RValue& operator[](int i) const { return m_list.Values()[i]; }
    // Argument i, undefined past the list.
    const RValue& Get(int i) const { return i < m_list.count ? m_list.Values()[i] : UndefinedValue(); }

private:
    ArgList m_list;
};

// ---- Comparisons: the runtime's, with the math epsilon ----
// An ordering test of a pair that cannot be compared is false.
inline int32_t Compare(const RValue& a, const RValue& b) { return Value_Compare(&a, &b, Epsilon(), true); }
inline bool Less(const RValue& a, const RValue& b) { return Compare(a, b) == -1; }
inline bool Greater(const RValue& a, const RValue& b) { return Compare(a, b) == 1; }
inline bool LessEqual(const RValue& a, const RValue& b)
{
    const int32_t c = Compare(a, b);
    return c == -1 || c == 0;
}
inline bool GreaterEqual(const RValue& a, const RValue& b)
{
    const int32_t c = Compare(a, b);
    return c == 1 || c == 0;
}
inline bool Equal(const RValue& a, const RValue& b) { return Compare(a, b) == 0; }
// Equality where one side may hold an array: an array against a number is
// simply unequal, not the "Illegal array use" that == reports.
inline bool EqualQuiet(const RValue& a, const RValue& b) { return Value_Compare(&a, &b, Epsilon(), false) == 0; }
inline bool NotEqual(const RValue& a, const RValue& b) { return Compare(a, b) != 0; }
[[gnu::always_inline]] inline bool Truth(const RValue& v)
{
    // Numbers and booleans, the usual conditions, inline.
    const uint32_t kind = v.Kind();
    if (kind == VALUE_REAL || kind == VALUE_BOOL)
        return v.real > 0.5;
    return Value_ToBool(&v);
}
inline RValue Real(double d) { return RValue::Real(d); }
// Real division of values (the runtime's operator).
inline RValue Divide(const RValue& a, const RValue& b)
{
    RValue r = a;
    r /= b;
    return r;
}

// ---- Switch and repeat ----
// A switch on numbers: {case value, case number} pairs in source order,
// built on the function's first run (a function-local static, under the
// one-time guard) and kept. The first equal entry selects its case.
class CSwitchTable {
public:
    CSwitchTable(std::initializer_list<double> cases);
    // The case number (from 0, in the table's order), or -1 for the default.
    int Select(const RValue& value) const
    {
        const double epsilon = Epsilon();
        if (value.kind == VALUE_REAL) {
            // The hot case. The case values are finite, so |value - case| <=
            // epsilon is the real compare's equality (a NaN or infinite value
            // equals none). Every case is tested and the first match taken
            // from the mask: the loop's branches do not depend on the value.
            uint32_t mask = 0;
            for (int i = 0; i < m_count; ++i)
                mask |= uint32_t(__builtin_fabs(value.real - m_values[i].real) <= epsilon) << i;
            return mask ? __builtin_ctz(mask) : -1;
        }
        for (int i = 0; i < m_count; ++i)
            if (Value_Compare(&value, &m_values[i], epsilon, true) == 0)
                return i;
        return -1;
    }

private:
    static constexpr int kMaxCases = 16;
    RValue m_values[kMaxCases];
    int m_count = 0;
};
// A repeat count: converted once to a 32-bit integer, fractions truncated;
// 0 or less runs nothing.
int32_t RepeatCount(const RValue& count);

// ---- Built-in calls through name slots ----
// Calls the built-in the slot was bound to; the arguments are borrowed.
RValue Call(const NameSlot& slot, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args);
// The same without arguments.
RValue Call(const NameSlot& slot, CInstance* self, CInstance* other);

// floor of a real inline, as the built-in computes it; other kinds through
// the built-in (its conversion and reports).
inline RValue Floor(const NameSlot& floorSlot, CInstance* self, CInstance* other, const RValue& v)
{
    if (v.kind == VALUE_REAL)
        return Real(__builtin_floor(v.real));
    return Call(floorSlot, self, other, {&v});
}

// ---- Globals, members and built-in variables by variable slot ----
// The global's own slot, made when missing.
RValue& Global(const NameSlot& slot);
// A global as read: a missing one is reported ("not set before reading
// it") and reads as undefined.
RValue GlobalRead(const NameSlot& slot);
// A member of a struct, made when missing.
RValue& Member(ZRObjectBase* object, const NameSlot& slot);
// Stores through the collector's write barrier, the object as container:
// every store of a value into a global or a member goes through these.
void SetGlobal(const NameSlot& slot, const RValue& value);
void SetMember(ZRObjectBase* object, const NameSlot& slot, const RValue& value);
// A member as read: its own slot or, through the static parent chain, an
// inherited one (static methods); undefined when there is none.
RValue MemberGet(ZRObjectBase* object, const NameSlot& slot);
// self as the struct it is inside a constructor or a method.
inline ZRObjectBase* Self(CInstance* self) { return reinterpret_cast<ZRObjectBase*>(self); }
// A variable of what target designates: an instance id, an object's first
// instance or a struct; undefined when nothing answers.
RValue VariableOf(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other);
// A built-in variable (current_time, view_camera, bbox_left, ...) of self.
RValue Builtin(const NameSlot& slot, CInstance* self, int32_t arrayIndex = INT32_MIN);
// Its write (keyboard_string = text).
void SetBuiltin(const NameSlot& slot, CInstance* self, const RValue& value);

// A method call target.name(args): the member read as MemberGet reads it,
// called with the target as self (a bound method keeps its own) and the
// caller's self as other. A member that is not callable is the runtime's
// "not a method" error.
RValue CallMember(const RValue& target, const NameSlot& slot, CInstance* self,
                  std::initializer_list<const RValue*> args = {});

// Writes a variable of what target designates (an instance id, an object's
// instances, a struct or an instance value), through the setters.
void SetVariableOf(const RValue& target, const NameSlot& slot, const RValue& value);

// self as a struct value (constructors and methods pass it to built-ins);
// undefined without a self.
inline RValue SelfValue(CInstance* self)
{
    RValue v = RValue::Undefined();
    if (self)
        v.FromObject(Self(self));
    return v;
}

// ---- Functions as values ----
// Calls a method value or a function number with the arguments (borrowed).
RValue CallValue(const RValue& callee, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args);
// An array literal (the runtime's array maker over the elements, copied).
RValue ArrayLiteral(std::initializer_list<const RValue*> elements);
// A method value of a compiled function; bound to boundSelf unless null.
// A constructor's method carries the constructor flag that new requires.
RValue MethodValue(CompiledScriptFunction function, ZRObjectBase* boundSelf, bool constructor = false);
// A global script's store of one of its file's functions: bound to the
// global object.
RValue GlobalMethod(CompiledScriptFunction function);
// new on a constructor value with the given arguments ("@@NewQFLObject@@").
RValue New(const RValue& constructor, CInstance* self, CInstance* other, std::initializer_list<const RValue*> args);
// A function's static struct, made on first use and kept for the run (a root
// of the collector); cache is the function's own holder.
ZRObjectBase* StaticStruct(ZRObjectBase*& cache);
// A constructor's prologue: takes the pending new and links self to the
// constructor's static struct. Answers whether this is the first
// construction of the run (the static methods are then made).
bool ConstructorEnter(CInstance* self, const char* className, ZRObjectBase*& staticCache);
// A constructor's or struct literal body's prologue: its static struct is the one of its own
// script number (its own slot, bound at load), fetched once per run and kept
// in cache; without a script number, one of its own.
// A constructor declared by name enters the same way.
void ConstructorEnter(CInstance* self, const NameSlot& own, const char* className, ZRObjectBase*& cache);
// A struct literal: a fresh unbound method of its constructor in its numbered
// global, then new through that global with the literal's non-constant
// values in key order.
RValue StructLiteral(const NameSlot& global, CompiledScriptFunction constructor, CInstance* self, CInstance* other,
                     std::initializer_list<const RValue*> args);

// A struct literal's body: its static struct fetched through its own slot,
// then its keys in source order, each a constant or the next argument.
struct LiteralKey {
    const NameSlot* slot;
    RValue constant;
    bool fromArgument = false;
};
inline LiteralKey FromArgument(const NameSlot& slot) { return {&slot, RValue::Undefined(), true}; }
inline RValue& LiteralBody(CInstance* self, RValue& result, int argc, RValue** args, const NameSlot& own,
                           const char* holder, ZRObjectBase*& statics, std::initializer_list<LiteralKey> keys)
{
    ConstructorEnter(self, own, holder, statics);
    if (!self)
        return result;
    int next = 0;
    for (const LiteralKey& k : keys)
        SetMember(Self(self), *k.slot, k.fromArgument ? Arg(argc, args, next++) : k.constant);
    return result;
}

}  // namespace qfl
