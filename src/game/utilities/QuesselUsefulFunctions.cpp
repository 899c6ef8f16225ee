// QuesselUsefulFunctions: the numeric helpers (approaches, chance, wave,
// range), the debug log (print, print_format), the value, struct, array and
// number-text helpers, and the library's global script. The drawing and the
// screenshots are in the _Draw and _Screenshots files of this unit.
#include "QuesselUsefulFunctions.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Strings.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ValueConvert.h"

#include <cmath>

namespace qfl {

namespace {

// Runs the non-drawing half of the script library: steps toward a target, debug text, interval
// timers, struct and array helpers, and tests on number texts. Scripts take their arguments
// through Arg or ArgOr, work on them with RValue operators or with built-ins reached through Call,
// and put a value to give back into result. Some scripts build on others: print fills two small
// structs and has print_format turn them into text, and struct_merge starts from struct_copy. The
// Delta steps and the interval timer share the global dt_steady as their measure of time. The
// global script at the end stores the functions in global variables.
constexpr double kTwoPi = 6.283185307179586;
// Used by CloseEnough when the threshold is undefined: a gap below 0.01 then counts as arrived.
constexpr double kDefaultThreshold = 0.01;

// The runtime's clamp on doubles: min(hi, max(lo, x)); hi wins when lo > hi.
inline double ClampReal(double x, double lo, double hi)
{
    // The lower bound goes first, so crossed bounds ignore x: with lo 3 and hi -3, as a speed of
    // -3 gives in Approach, the answer is -3 for an x of 10 and of -10 alike.
    const double m = lo > x ? lo : x;
    return hi < m ? hi : m;
}

inline double ToReal(const RValue& v) { return v.AsReal(); }

// |target - current| below the threshold (default when undefined) snaps.
inline bool CloseEnough(const RValue& difference, const RValue& threshold)
{
    const RValue t = IsUndefined(threshold) ? Real(kDefaultThreshold) : threshold;
    // The comparison is strict on an absolute gap, so a threshold of 0 never snaps.
    return Less(Real(std::fabs(ToReal(difference))), t);
}

// Lets a script end in one statement: it stores the value and hands back the reference the caller
// passed in.
RValue& Set(RValue& result, const RValue& value)
{
    result = value;
    return result;
}

}  // namespace

// Moves current toward target by at most the third argument. The gap itself is clamped, so the
// last step lands on the target and does not swing past it: with speed 5 and target 10, a current
// of 2 has a gap of 8, cut to 5, and gives 7; the next call has a gap of 3 and gives 10.
RValue& Approach(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Approach");
    const RValue& current = Arg(argc, args, 0);
    const RValue& target = Arg(argc, args, 1);
    frame.Line(3);
    const double s = ToReal(Arg(argc, args, 2));
    const RValue d = target - current;
    // The sum is built in a copy, because current refers to the caller's argument and must keep
    // its value.
    RValue moved = current;
    moved.AddAssignReal(ClampReal(ToReal(d), -s, s));
    return Set(result, moved);
}

// Works like Approach, but the limit is speed times dt_steady, so speed is an amount per unit of
// that time. With speed 4 and dt_steady 0.5 the limit is 2, and a current of 5 with target 10
// gives 7.
RValue& ApproachDelta(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_ApproachDelta");
    const RValue& current = Arg(argc, args, 0);
    const RValue& target = Arg(argc, args, 1);
    const RValue& speed = Arg(argc, args, 2);
    frame.Line(3);
    const RValue dt = Global(var_dt_steady);
    // When dt_steady is 0 both bounds are 0 and current comes back unchanged.
    const RValue hi = speed * dt;
    const RValue lo = speed.MulReal(-1.0) * dt;
    const RValue d = target - current;
    RValue moved = current;
    moved.AddAssignReal(ClampReal(ToReal(d), ToReal(lo), ToReal(hi)));
    return Set(result, moved);
}

// Covers a fixed share of the remaining gap per call, one over the third argument. From 0 to 10
// with 4 it gives 2.5, then 4.375, so steps shrink as the target nears. The result depends on how
// often it is called; SmoothApproachDelta takes time into account.
RValue& SmoothApproach(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_SmoothApproach");
    const RValue& current = Arg(argc, args, 0);
    const RValue& target = Arg(argc, args, 1);
    frame.Line(3);
    const RValue d = target - current;
    // A shrinking share of the gap would only creep toward the target, so a small enough gap
    // returns the target itself. This also lets callers compare the result with the target to see
    // that the move is over.
    if (CloseEnough(d, Arg(argc, args, 3)))
        return Set(result, target);
    frame.Line(5);
    const double factor = 1.0 / ToReal(Arg(argc, args, 2));
    const double c = ToReal(current);
    return Set(result, Real((ToReal(target) - c) * factor + c));
}

// Shrinks the gap by half for each stretch of dt_steady equal to the third argument, a half-life.
// From 0 to 10 with half-life 2, one step of 2 gives 5. Two steps of 1 each keep about 0.7071 of
// the gap, which multiplies to the same 0.5, so the path does not depend on how time is cut into
// steps.
RValue& SmoothApproachDelta(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_SmoothApproachDelta");
    const RValue& current = Arg(argc, args, 0);
    const RValue& target = Arg(argc, args, 1);
    frame.Line(3);
    const RValue d = target - current;
    if (CloseEnough(d, Arg(argc, args, 3)))
        return Set(result, target);
    frame.Line(5);
    const double dt = ToReal(Global(var_dt_steady));
    // f is the part of the gap that remains. A dt of 0 makes it 1, which leaves current where it
    // was.
    const double f = std::pow(0.5, (1.0 / ToReal(Arg(argc, args, 2))) * dt);
    const double t = ToReal(target);
    return Set(result, Real(f * (ToReal(current) - t) + t));
}

// True when the argument is greater than a random number drawn from 0 to 1, so 0.25 succeeds in
// about a quarter of calls and 0 or less in none. The draw is made whatever the argument is, so
// each call moves the runtime's random sequence on.
RValue& Chance(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Chance");
    const RValue one = Real(1);
    const RValue r = Call(fn_random, self, other, {&one});
    frame.Line(2);
    result = RValue::Bool(Greater(Arg(argc, args, 0), r));
    return result;
}

// Swings between from and to on a sine of the runtime's clock, keeping no state of its own. The
// period is in seconds. With from 0, to 10, period 2 and offset 0, a clock of 500 ms gives a phase
// of 0.25, a sine of 1 and a result of 0 + 5 + 5 = 10.
RValue& Wave(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Wave");
    const RValue& from = Arg(argc, args, 0);
    const RValue& to = Arg(argc, args, 1);
    const RValue& period = Arg(argc, args, 2);
    const RValue& offset = Arg(argc, args, 3);
    frame.Line(3);
    // Half the span serves twice: as the distance from the start to the middle, and as the height
    // of the swing about it.
    const RValue h = (to - from).MulReal(0.5);
    const RValue t = Builtin(var_current_time, self);
    // current_time is in milliseconds, hence the 0.001. The offset is multiplied by the period
    // before the division, so it counts in whole cycles: 0.5 is half a cycle for any period.
    const RValue phase = Divide(t.MulReal(0.001) + period * offset, period);
    const RValue wave = Real(std::sin(ToReal(phase) * kTwoPi));
    return Set(result, from + h + wave * h);
}

// Maps value linearly from the input range to the output range, with no clamping. From 10..20 to
// 0..100, 15 gives 0.5 * 100 + 0 = 50, and 25 gives 150. An output range that runs downward works
// too, as its span is then negative.
RValue& Range(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_Range");
    const RValue& value = Arg(argc, args, 0);
    const RValue& inMin = Arg(argc, args, 1);
    const RValue& inMax = Arg(argc, args, 2);
    const RValue& outMin = Arg(argc, args, 3);
    const RValue& outMax = Arg(argc, args, 4);
    frame.Line(2);
    const RValue outSpan = outMax - outMin;
    const RValue inSpan = inMax - inMin;
    const RValue offset = value - inMin;
    return Set(result, Divide(offset, inSpan) * outSpan + outMin);
}

// Fills a text from a struct: for each member, the member's name between the open and close marks
// is replaced by its value. Marks that name no member stay in the text.
RValue& print_format(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_print_format");
    RValue text = Arg(argc, args, 0);
    const RValue& values = Arg(argc, args, 1);
    frame.Line(2);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&values});
    // If the names do not come back as an array the count is 0, and the text is returned as it
    // came.
    const bool isArray = Truth(Call(fn_is_array, self, other, {&names}));
    const RValue count = isArray ? Call(fn_array_length, self, other, {&names}) : Real(0);
    const RValue open = str::QuesselUsefulFunctions_open, close = str::QuesselUsefulFunctions_close;
    frame.Line(4);
    for (RValue i = Real(0); Less(i, count); ++i) {
        const RValue name = Call(fn_array_get, self, other, {&names, &i});
        const RValue key = open + name + close;
        const RValue value = Call(fn_variable_struct_get, self, other, {&values, &name});
        frame.Line(6);
        // Each replacement works on the outcome of the one before, so a value that holds the mark
        // of a later member has that mark filled as well.
        text = Call(fn_string_replace_all, self, other, {&text, &key, &value});
    }
    return Set(result, text);
}

// The time struct {hour, minute, second}: its arguments become its members.
RValue& print_struct3(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___3@print@QuesselUsefulFunctions");
    // Static, so the same pointer goes to ConstructorEnter each time this literal is built.
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___3", statics);
    // print_format finds these members by name, so a name changed here must change in the time
    // format text too.
    SetMember(Self(self), var_hour, Arg(argc, args, 0));
    SetMember(Self(self), var_minute, Arg(argc, args, 1));
    SetMember(Self(self), var_second, Arg(argc, args, 2));
    return result;
}

// The caller struct {caller}.
RValue& print_struct4(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___4@print@QuesselUsefulFunctions");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___4", statics);
    SetMember(Self(self), var_caller, Arg(argc, args, 0));
    return result;
}

// Writes one debug line made of the time, the caller, the separator and the body. Argument 0 names
// the caller and the rest are the body's pieces, so print(a, b, c) shows b and c after a's label.
RValue& print(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_print");
    RValue format = str::QuesselUsefulFunctions_timeFormat, scratch;
    frame.Line(2);
    const RValue hour = Builtin(var_current_hour, self);
    const RValue minute = Builtin(var_current_minute, self);
    const RValue second = Builtin(var_current_second, self);
    RValue when = StructLiteral(var____struct___3, print_struct3, self, other, {&hour, &minute, &second});
    // The script form takes pointers to values that are not const, so the arguments have to be
    // named locals that outlive the call.
    RValue* timeArgs[] = {&format, &when};
    const RValue time = print_format(self, other, scratch, 2, timeArgs);
    frame.Line(3);
    RValue who = StructLiteral(var____struct___4, print_struct4, self, other, {&Arg(argc, args, 0)});
    RValue whoFormat = str::QuesselUsefulFunctions_callerFormat, whoScratch;
    RValue* whoArgs[] = {&whoFormat, &who};
    const RValue caller = print_format(self, other, whoScratch, 2, whoArgs);
    frame.Line(4);
    RValue body = str::QuesselUsefulFunctions_empty;
    const RValue blank = str::QuesselUsefulFunctions_blank, separator = str::QuesselUsefulFunctions_separator;
    // Starts at 1 because argument 0 is the caller. The blank follows each piece, the last one
    // included.
    for (int i = 1; i < argc; ++i)
        body = body + (Call(fn_string, self, other, {&Arg(argc, args, i)}) + blank);
    frame.Line(7);
    const RValue line = time + caller + separator + body;
    Call(fn_show_debug_message, self, other, {&line});
    result = RValue::Undefined();
    return result;
}

// ---- Values, structs, arrays ----

RValue& StringZeroes(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_StringZeroes");
    const RValue& value = Arg(argc, args, 0);
    const RValue& width = Arg(argc, args, 1);
    RValue text = str::QuesselUsefulFunctions_empty;
    const RValue shown = Call(fn_string, self, other, {&value});
    const RValue length = Call(fn_string_length, self, other, {&shown});
    // Pads on the left up to width: value 7 with width 3 has length 1, so two zero texts go in
    // front. A text that already has the width or more is returned whole, never cut.
    if (Less(length, width)) {
        const int32_t zeros = RepeatCount(width - length);
        for (int32_t i = 0; i < zeros; ++i)
            text = text + str::QuesselUsefulFunctions_zero;
    }
    return Set(result, text + Call(fn_string, self, other, {&value}));
}

RValue& IntervalUpdateFunction(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // A repeating timer kept on the instance itself, in two variables named after name plus a
    // suffix. Each call adds dt_steady, and once the sum reaches the period the callable runs. Two
    // timers on one instance therefore need different names, or they would share one sum.
    CScriptFrame frame("qfl_Script_IntervalUpdateFunction");
    const RValue& name = Arg(argc, args, 0);
    const RValue& interval = Arg(argc, args, 1);
    const RValue& callable = Arg(argc, args, 2);
    // The start is read into the timer only when the variable is created. A start equal to the
    // interval makes the first call fire at once, as long as dt_steady is not negative.
    const RValue start = ArgOr(argc, args, 3, Real(0));
    const RValue target = SelfValue(self);
    const RValue elapsed = name + str::QuesselUsefulFunctions_intervalSuffix;
    const RValue length = name + str::QuesselUsefulFunctions_intervalLengthSuffix;
    if (!Truth(Call(fn_variable_instance_exists, self, other, {&target, &elapsed})))
        Call(fn_variable_struct_set, self, other, {&target, &elapsed, &start});
    // The interval is stored on the first call only. Passing another interval later has no effect;
    // the stored variable is what counts.
    if (!Truth(Call(fn_variable_instance_exists, self, other, {&target, &length})))
        Call(fn_variable_struct_set, self, other, {&target, &length, &interval});
    const RValue grown = Call(fn_variable_struct_get, self, other, {&target, &elapsed}) + Global(var_dt_steady);
    Call(fn_variable_struct_set, self, other, {&target, &elapsed, &grown});
    const RValue period = Call(fn_variable_struct_get, self, other, {&target, &length});
    if (GreaterEqual(grown, period)) {
        // Only one period is taken off and the rest is kept, so the beat does not drift: interval
        // 1 and a sum of 1.15 leave 0.15. A sum of 3.2 still fires once and leaves 2.2 for the
        // next calls.
        const RValue left = grown - period;
        // Stored before the callable runs, so that a callable which sets the timer variable itself
        // has the last word.
        Call(fn_variable_struct_set, self, other, {&target, &elapsed, &left});
        CallValue(callable, self, other, {});
    }
    ResultUndefined(result);
    return result;
}

// Forward Fisher-Yates over the argument itself: the swaps are element
// stores into the caller's array value (copy-on-write may copy it first).
RValue& ArrayShuffle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_ArrayShuffle");
    ResultUndefined(result);
    const RValue& array = Arg(argc, args, 0);
    if (!Truth(Call(fn_is_array, self, other, {&array})))
        return result;
    const RValue size = Call(fn_array_length, self, other, {&array});
    const RValue last = size.SubInt(1);
    for (RValue i = Real(0); Less(i, size); ++i) {
        // j comes from i to the last index, both included, which gives all orders an equal chance.
        // Drawing from the whole array at each step would favour some orders.
        const RValue j = Call(fn_irandom_range, self, other, {&i, &last});
        if (!NotEqual(i, j))
            continue;
        // Both elements are read before either is stored, or one would be lost. Reads and stores
        // use args[0] itself, since that is the value a copy-on-write would update.
        RValue a = Call(fn_array_get, self, other, {args[0], &i});
        RValue b = Call(fn_array_get, self, other, {args[0], &j});
        Value_SetElement(args[0], &b, self, int32_t(i.AsInt64()));
        Value_SetElement(args[0], &a, self, int32_t(j.AsInt64()));
    }
    return result;
}

namespace {

// Every member of source stored into target, in source's name order.
void CopyMembers(const RValue& target, const RValue& source, CInstance* self, CInstance* other)
{
    // The names are collected before anything is stored. Members are then set one level deep: a
    // member that holds a struct is passed on as it is, not copied member by member.
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&source});
    const RValue count = Call(fn_array_length, self, other, {&names});
    for (RValue i = Real(0); Less(i, count); ++i) {
        const RValue name = Call(fn_array_get_internal, self, other, {&names, &i});
        const RValue value = Call(fn_variable_struct_get, self, other, {&source, &name});
        // A name the target already has is overwritten, which struct_merge relies on.
        Call(fn_variable_struct_set, self, other, {&target, &name, &value});
    }
}

// Wraps the call that fills a value in place, so that callers can keep the new struct in a const
// local.
RValue NewStruct()
{
    RValue made;
    Value_MakeStruct(&made);
    return made;
}

}  // namespace

// Gives a new struct with the members of the argument, so adding or replacing a member on the copy
// leaves the source alone.
RValue& struct_copy(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_struct_copy");
    const RValue copy = NewStruct();
    CopyMembers(copy, Arg(argc, args, 0), self, other);
    return Set(result, copy);
}

// Copies the first struct, then lays the second over it, so the second wins where names clash: {a:
// 1, b: 2} with {b: 3, c: 4} gives {a: 1, b: 3, c: 4}. Neither argument is written to.
RValue& struct_merge(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_struct_merge");
    RValue base = Arg(argc, args, 0), scratch;
    RValue* copyArgs[] = {&base};
    const RValue merged = struct_copy(self, other, scratch, 1, copyArgs);
    CopyMembers(merged, Arg(argc, args, 1), self, other);
    return Set(result, merged);
}

// ---- Number texts ----
// The counts the four tests share: L characters, D ASCII digits, M for a
// leading minus, P and E the 1-based places of the first "." and "e".
namespace {

// A place is 0 when its character does not occur. For -1.5e3 the length is 6, digits 3, minus 1,
// dot 3 and e 5.
struct NumberText {
    RValue length, digits, minus, dot, e;
};

// How the first character is checked for a minus: by its character code, 45, or as a one-character
// text.
enum class MinusBy { Code, Character };

NumberText Count(const RValue& text, MinusBy by, CInstance* self, CInstance* other)
{
    NumberText n;
    const RValue one = Real(1);
    n.length = Call(fn_string_length, self, other, {&text});
    const RValue digits = Call(fn_string_digits, self, other, {&text});
    n.digits = Call(fn_string_length, self, other, {&digits});
    bool minus;
    if (by == MinusBy::Code)
        minus = Equal(Call(fn_string_ord_at, self, other, {&text, &one}), Real(45));
    else
        minus = Equal(Call(fn_string_char_at, self, other, {&text, &one}), str::QuesselUsefulFunctions_minus);
    n.minus = Real(minus ? 1 : 0);
    // Only the first dot and the first e are found. A second one still counts in the length, and
    // that makes AllDigits fail: 1.2.3 has length 5 and 3 digits, but 5 - 1 is 4.
    n.dot = Call(fn_string_pos, self, other, {&str::QuesselUsefulFunctions_dot, &text});
    n.e = Call(fn_string_pos, self, other, {&str::QuesselUsefulFunctions_e, &text});
    return n;
}

// Turns a place into a count of one character or none, ready to be taken off the length.
RValue Flag(const RValue& place) { return Real(NotEqual(place, Real(0)) ? 1 : 0); }

// D > 0 and D equals what is left of L once the other characters are taken.
RValue& AllDigits(RValue& result, const NumberText& n, const RValue& others)
{
    // For -12, 2 digits equal 3 - 1, so it passes. A lone minus has 0 digits and fails on the
    // first test, although 0 equals 1 - 1.
    result = RValue::Bool(Greater(n.digits, Real(0)) && Equal(n.digits, n.length - others));
    return result;
}

}  // namespace

// Allows digits only, so it compares two lengths and needs no NumberText. An empty text has no
// digits and gives false.
RValue& string_is_uint(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_string_is_uint");
    const RValue& text = Arg(argc, args, 0);
    const RValue length = Call(fn_string_length, self, other, {&text});
    const RValue digits = Call(fn_string_digits, self, other, {&text});
    const RValue count = Call(fn_string_length, self, other, {&digits});
    result = RValue::Bool(Greater(count, Real(0)) && Equal(count, length));
    return result;
}

// Allows one minus, in first place only. In 1-2 the minus is not counted, so 2 digits do not equal
// 3 and the result is false; a leading plus fails the same way.
RValue& string_is_int(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_string_is_int");
    const NumberText n = Count(Arg(argc, args, 0), MinusBy::Code, self, other);
    return AllDigits(result, n, n.minus);
}

// Allows one dot at any place, the ends included: .5 and 5. both have length 2, 1 digit and one
// dot, and pass.
RValue& string_is_real(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_string_is_real");
    const NumberText n = Count(Arg(argc, args, 0), MinusBy::Code, self, other);
    return AllDigits(result, n, n.minus + Flag(n.dot));
}

// Adds one e to what string_is_real allows: 1.5e3 has length 5, and 3 digits equal 5 - 2. Counting
// cannot tell where the e stands, so the places are checked first.
RValue& string_is_real_exp(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_string_is_real_exp");
    const NumberText n = Count(Arg(argc, args, 0), MinusBy::Character, self, other);
    const RValue zero = Real(0);
    // An e first, an e second after a dot, or an e before the dot.
    if (Equal(n.e, Real(1)) || (Equal(n.e, Real(2)) && Greater(n.dot, zero)) ||
        (GreaterEqual(n.e, Real(3)) && Greater(n.dot, zero) && Less(n.e, n.dot))) {
        // These shapes can have the right counts: 12e3.4 has 4 digits, a dot and an e in 6
        // characters, and AllDigits alone would accept it.
        result = RValue::Bool(false);
        return result;
    }
    return AllDigits(result, n, n.minus + Flag(n.dot) + Flag(n.e));
}

// ---- The global script ----

RValue& QuesselUsefulFunctions_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuesselUsefulFunctions");
// Each entry of the list becomes one store, with the global and the function sharing a name, so a
// new entry needs both a function and a var_ slot of that name.
#define QFL_USEFUL(name) SetGlobal(var_##name, MethodValue(name, Self(self)));
#include "utilities/QuesselUsefulFunctions_Globals.inc"
#undef QFL_USEFUL
    return result;
}

}  // namespace qfl
