// The array range rule and the built-ins that walk a range: searches,
// per-element callbacks, reversing and shuffling.
//
// Callbacks may change the array they walk: every step reads the element
// from the record's current storage (undefined past its current end), and
// nothing keeps a pointer into the storage across a call.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_ArrayInternal.h"
#include "Files/Function/Function_Math.h"
#include "Platform/Platform_Random.h"

#include <cmath>
#include <cstring>
#include <utility>

// The work is done in double and narrowed to int32_t only at the end, once the values are bounded.
// With length 5, offset -2 and count -3, start becomes 3, step -1, four elements are available and
// three are taken: 3, 2, 1.
bool Array_ResolveRangeOf(int32_t length, double offset, double count, const char* warning, RangeWarning how,
                          ArrayRange* out)
{
    *out = ArrayRange{};
    if (!(offset == offset))
        offset = 0;
    // Without this a NaN count would fail the count >= 0 test below, take the backward branch, and
    // come out of std::fmin as the whole run down to index 0.
    if (!(count == count))
        count = 0;
    const double L = length;
    // For an empty array this refuses every offset but 0, since L is 0; that is why the length
    // test comes after it.
    if (offset != 0 && (offset < -L || offset >= L)) {
        if (how == RangeWarning::Console)
            g_OutputConsole.Output("%s", warning);
        else
            Warning_Report("%s", warning);
        // out already holds an empty range here, so a caller that reads it after a refusal visits
        // nothing.
        return false;
    }
    if (length <= 0)
        return true;
    // Fractions are cut after a negative offset is moved up: with length 5, -0.5 becomes 4.5 and
    // then 4. The fmin keeps an offset such as 4.5 on the last element.
    const double start = std::trunc(offset >= 0 ? std::fmin(offset, L - 1) : std::fmax(offset + L, 0.0));
    double available;
    // A count of 0 goes this way and gives an empty forward range.
    if (count >= 0) {
        available = L - start;
    } else {
        out->step = -1;
        // Walking down from start includes index 0, hence the extra one: start 3 leaves the four
        // elements 3, 2, 1, 0.
        available = start + 1;
        count = -count;
    }
    out->start = static_cast<int32_t>(start);
    // The limit is applied before the cast, because converting a huge or infinite double to
    // int32_t is undefined. A fractional count loses its fraction: 2.7 visits two elements.
    out->count = static_cast<int32_t>(std::fmin(count, available));
    return true;
}

bool Array_ResolveRange(int32_t length, int argc, RValue* args, int offsetArg, const char* warning, ArrayRange* out,
                        RangeWarning how)
{
    const double offset = argc > offsetArg ? Arg_GetReal(args, offsetArg) : 0.0;
    // The default is the full length, not the rest after the offset; the resolver cuts it down.
    // Length 5 with only offset 3 given asks for 5 and gets 2.
    const double count = argc > offsetArg + 1 ? Arg_GetReal(args, offsetArg + 1) : static_cast<double>(length);
    return Array_ResolveRangeOf(length, offset, count, warning, how, out);
}

namespace {

// This is the comparison the default sort uses. The set built-ins go by Value_HashKey instead, so
// the two ideas of sameness are not interchangeable.
bool Equal(const RValue* a, const RValue* b) { return Value_Compare(a, b, MathEpsilon, false) == 0; }

// One callback walk's argument pair and result slot, reused for every call.
struct ElementCall {
    CInstance* self;
    CInstance* other;
    // Held by value, so the walk does not depend on the argument slot the function was read from.
    RValue callee;
    RValue args[2];
    RValue result;

    ElementCall(CInstance* s, CInstance* o, const RValue& function) : self(s), other(o), callee(function) {}
    // The callback's answer for element i of record.
    RValue& Call(const ValueArray* record, int32_t i)
    {
        // The element is copied before the call and stays in args[0] afterwards; the filters and
        // array_copy_while store that slot instead of reading the array a second time.
        Array_ReadElement(&args[0], record, i);
        args[1] = RValue::Real(i);
        // Reset for each element, so that a callback which writes no answer gives undefined and
        // not the answer of the element before.
        result = RValue::Undefined();
        Method_CallBound(self, other, result, callee, 2, args);
        // The reference is to the member that the next Call overwrites, so it must be used or
        // copied before then.
        return result;
    }
    bool Test(const ValueArray* record, int32_t i) { return Value_ToBool(&Call(record, i)); }
};

// Reads the array and the function of a callback built-in; false after the
// reader's error (or a missing argument).
bool ReadWalk(int argc, RValue* args, CInstance* self, CInstance* other, bool forWrite, ValueArray** record,
              RValue** function)
{
    // Too few arguments end the walk silently; each caller has set its own default result by then,
    // or leaves result alone.
    if (argc < 2)
        return false;
    *record = Arg_GetArray(args, 0, forWrite);
    if (!*record)
        return false;
    *function = Arg_GetMethod(args, 1, self, other);
    return *function != nullptr;
}

}  // namespace

// ---- Searches ----

void F_array_contains(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that every early return below, a refused offset included, answers false.
    result.FromBool(false);
    if (argc < 2)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (!record ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_contains :: index is not within the array bounds.\n",
                            &range))
        return;
    // No callback runs in this loop, so the range resolved against the length stays valid and the
    // storage can be indexed directly.
    for (int32_t k = 0; k < range.count; ++k)
        if (Equal(&record->items[range.Index(k)], &args[1])) {
            result.FromBool(true);
            return;
        }
}

void F_array_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(-1);
    if (argc < 2)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (!record ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_get_index :: index is not within the array bounds.\n",
                            &range))
        return;
    // The first match in visiting order wins. With offset -1 and a length of minus the array's
    // length the walk starts at the end, which makes this a search for the last match.
    for (int32_t k = 0; k < range.count; ++k)
        if (Equal(&record->items[range.Index(k)], &args[1])) {
            // The answer is the position in the array, not the number of steps taken from the
            // offset.
            result.FromReal(range.Index(k));
            return;
        }
}

void F_array_contains_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromBool(false);
    if (argc < 2)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    if (!record)
        return;
    ValueArray* values = Arg_GetArray(args, 1, false);
    if (!values)
        return;
    // An empty list of values is contained in anything. This is settled before the offset is
    // looked at, so even an offset out of bounds answers true without a warning.
    if (values->length == 0) {
        result.FromBool(true);
        return;
    }
    const bool all = argc > 2 && Arg_GetBool(args, 2);
    ArrayRange range;
    // The offset is argument 3 here because argument 2 is the all-or-any flag.
    if (!Array_ResolveRange(record->length, argc, args, 3,
                            "array_contains_ext :: index is not within the array bounds.\n", &range) ||
        range.count == 0)
        return;
    // A linear scan for each wanted value, so the cost grows with the number of values times the
    // range.
    auto inRange = [&](const RValue* value) {
        for (int32_t k = 0; k < range.count; ++k)
            if (Equal(&record->items[range.Index(k)], value))
                return true;
        return false;
    };
    // Either mode stops at the first value that decides it. With values 1 and 9 over a range
    // holding 1 and 2, "any" ends true at 1 and "all" ends false at 9.
    for (int32_t v = 0; v < values->length; ++v) {
        const bool found = inRange(&values->items[v]);
        if (!all && found) {
            result.FromBool(true);
            return;
        }
        if (all && !found)
            return;
    }
    // Reaching the end means that every value was found in "all" mode, or none in "any" mode, so
    // the flag itself is the answer.
    result.FromBool(all);
}

// ---- Per-element calls ----

void F_array_all(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // True is the answer for an empty range, and it also stands when the arguments are refused.
    result.FromBool(true);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_all :: index is not within the array bounds.\n",
                            &range))
        return;
    ElementCall call(self, other, *function);
    // Stops at the first failing element; the callback is not run for the rest.
    for (int32_t k = 0; k < range.count; ++k)
        if (!call.Test(record, range.Index(k))) {
            result.FromBool(false);
            return;
        }
}

void F_array_any(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // False covers an empty range as well as refused arguments.
    result.FromBool(false);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_any :: index is not within the array bounds.\n",
                            &range))
        return;
    ElementCall call(self, other, *function);
    for (int32_t k = 0; k < range.count; ++k)
        if (call.Test(record, range.Index(k))) {
            result.FromBool(true);
            return;
        }
}

void F_array_find_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result.FromReal(-1);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2,
                            "array_find_index :: index is not within the array bounds.\n", &range))
        return;
    ElementCall call(self, other, *function);
    for (int32_t k = 0; k < range.count; ++k)
        if (call.Test(record, range.Index(k))) {
            // Reported as an array index, so a backward walk gives the highest matching position
            // in its range.
            result.FromReal(range.Index(k));
            return;
        }
}

void F_array_foreach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_for_each :: index is not within the array bounds.\n",
                            &range))
        return;
    ElementCall call(self, other, *function);
    // The answer is dropped, so a callback cannot end the walk early. The count was fixed
    // beforehand: elements it appends beyond the range are not visited.
    for (int32_t k = 0; k < range.count; ++k)
        call.Call(record, range.Index(k));
}

void F_array_filter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Made before the arguments are checked, so a refused call still returns an empty array.
    Value_MakeArray(&result);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_filter :: index is not within the array bounds.\n",
                            &range) ||
        !result.arr)
        return;
    // Sized for the case where everything passes and cut back after the walk: a range of 5 with 2
    // kept goes from 5 slots to 2.
    Array_Resize(result.arr, range.count);
    ElementCall call(self, other, *function);
    int32_t kept = 0;
    for (int32_t k = 0; k < range.count; ++k)
        if (call.Test(record, range.Index(k)))
            ValueArray_Put(&result, &call.args[0], self, kept++);
    Array_Resize(result.arr, kept);
}

void F_array_filter_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result.FromReal(0);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, true, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2,
                            "array_filter_ext :: index is not within the array bounds.\n", &range))
        return;
    ElementCall call(self, other, *function);
    int32_t kept = 0;
    // kept never runs ahead of k, so a write lands on an element already visited. Keeping values
    // above 4 in 5, 1, 6, 2 leaves 5, 6, 6, 2. A backward range packs from its start downwards.
    for (int32_t k = 0; k < range.count; ++k)
        if (call.Test(record, range.Index(k)))
            ValueArray_Put(&args[0], &call.args[0], self, range.Index(kept++));
    // The array keeps its length, so this count is how the script knows where the kept elements
    // end.
    result.FromReal(kept);
}

void F_array_map(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Value_MakeArray(&result);
    if (argc < 2) {
        Error_Report("array_map : requires at least 2 arguments");
        return;
    }
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_map :: index is not within the array bounds.\n",
                            &range) ||
        !result.arr)
        return;
    Array_Resize(result.arr, range.count);
    ElementCall call(self, other, *function);
    // Results are stored in visiting order, not array order: a backward walk over 1, 2, 3 puts the
    // answer for 3 in slot 0.
    for (int32_t k = 0; k < range.count; ++k)
        ValueArray_Put(&result, &call.Call(record, range.Index(k)), self, k);
}

void F_array_map_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result.FromReal(0);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, true, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2, "array_map_ext :: index is not within the array bounds.\n",
                            &range))
        return;
    ElementCall call(self, other, *function);
    // Each answer is stored before the next call, so a callback that looks at the array sees the
    // earlier elements already replaced.
    for (int32_t k = 0; k < range.count; ++k)
        ValueArray_Put(&args[0], &call.Call(record, range.Index(k)), self, range.Index(k));
    result.FromReal(range.count);
}

void F_array_copy_while(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Value_MakeArray(&result);
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 2,
                            "array_copy_while :: index is not within the array bounds.\n", &range) ||
        !result.arr)
        return;
    Array_Resize(result.arr, range.count);
    ElementCall call(self, other, *function);
    int32_t kept = 0;
    // The first refusal ends the copy, unlike in array_filter: testing for even numbers, 2, 4, 5,
    // 6 gives 2, 4 and the callback never sees 6.
    for (int32_t k = 0; k < range.count; ++k) {
        if (!call.Test(record, range.Index(k)))
            break;
        ValueArray_Put(&result, &call.args[0], self, kept++);
    }
    Array_Resize(result.arr, kept);
}

void F_array_reduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ValueArray* record;
    RValue* function;
    ArrayRange range;
    // The offset is argument 3, after the initial value, and a refused offset goes to the console
    // instead of the warning report.
    if (!ReadWalk(argc, args, self, other, false, &record, &function) ||
        !Array_ResolveRange(record->length, argc, args, 3, "array_reduce :: index is not within the array bounds.\n",
                            &range, RangeWarning::Console))
        return;
    RValue accumulator;
    int32_t k = 0;
    // The argument count decides, not the value: an undefined passed explicitly is still an
    // initial value.
    if (argc >= 3) {
        accumulator = args[2];
    } else {
        if (range.count == 0) {
            Error_Report("array_reduce :: called with both empty array and no initial value");
            return;
        }
        // The first visited element becomes the seed and gets no call of its own, so a range of
        // one element is returned without running the callback.
        Array_ReadElement(&accumulator, record, range.start);
        k = 1;
    }
    const RValue callee = *function;
    RValue callArgs[3];
    // Summing 1, 2, 3 without an initial value starts at 1, then calls with (1, 2, index 1) for 3
    // and (3, 3, index 2) for 6.
    for (; k < range.count; ++k) {
        const int32_t i = range.Index(k);
        callArgs[0] = accumulator;
        Array_ReadElement(&callArgs[1], record, i);
        callArgs[2] = RValue::Real(i);
        // A fresh slot for each step keeps the answer apart from the accumulator that is being
        // passed in.
        RValue next;
        Method_CallBound(self, other, next, callee, 3, callArgs);
        accumulator = next;
    }
    result = accumulator;
}

// ---- Reversing and shuffling ----

void F_array_reverse(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Value_MakeArray(&result);
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (!record ||
        !Array_ResolveRange(record->length, argc, args, 1, "array_reverse :: index is not within the array bounds.\n",
                            &range) ||
        !result.arr)
        return;
    Array_Resize(result.arr, range.count);
    for (int32_t k = 0; k < range.count; ++k) {
        RValue element = record->items[range.Index(k)];
        // The first visited element goes to the last slot. A backward range is therefore turned
        // round twice and comes out in array order.
        ValueArray_Put(&result, &element, self, range.count - 1 - k);
    }
}

// Exchanges the ends of the range inwards: five elements take two exchanges and the middle one
// stays. A backward range pairs the same slots, so direction does not matter. The casts treat a
// value as 16 bytes and must follow any change in its size.
void F_array_reverse_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(0);
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    ArrayRange range;
    if (!record || !Array_ResolveRange(record->length, argc, args, 1,
                                       "array_reverse_ext :: index is not within the array bounds.\n", &range))
        return;
    // Exchanges move whole values: no count changes.
    for (int32_t k = 0; k < range.count / 2; ++k)
        std::swap(reinterpret_cast<unsigned char(&)[16]>(record->items[range.Index(k)]),
                  reinterpret_cast<unsigned char(&)[16]>(record->items[range.Index(range.count - 1 - k)]));
    // The number of elements in the range, not of exchanges made.
    result.FromReal(range.count);
}

namespace {

void ShuffleSlots(RValue* items, int32_t count)
{
    // Eight random exchanges for each element, counted in 64 bits because eight times a large
    // int32_t count would overflow.
    for (int64_t n = int64_t(8) * count; n > 0; --n) {
        const int32_t a = Random_Int(count);
        const int32_t b = Random_Int(count);
        // A draw outside the run is skipped, so no exchange can touch a slot beyond it.
        if (a >= 0 && a < count && b >= 0 && b < count)
            std::swap(reinterpret_cast<unsigned char(&)[16]>(items[a]), reinterpret_cast<unsigned char(&)[16]>(items[b]));
    }
}

}  // namespace

void F_array_shuffle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (!record ||
        !Array_ResolveRange(record->length, argc, args, 1, "array_shuffle :: index is not within the array bounds.\n",
                            &range))
        return;
    // ValueArray_Copy drops the source's count, as a copy-on-write copy
    // does; this copy leaves the source's holders as they were.
    if (CopyOnWriteArrays)
        ++record->references;
    // The copy takes its run upwards from the lowest index, so a backward range is turned into the
    // same slots: start 4 with three elements copies 2 to 4. Their order does not matter before a
    // shuffle.
    ValueArray* copy = ValueArray_Copy(record, CurrentArrayOwner, range.Lowest(), range.count);
    if (!copy)
        return;
    // The record already exists, so the value is put together by hand around it.
    result.v64 = 0;
    result.arr = copy;
    result.kind = VALUE_ARRAY;
    if (copy->length > 0)
        ShuffleSlots(copy->items, copy->length);
}

void F_array_shuffle_ext(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    ArrayRange range;
    if (!record || !Array_ResolveRange(record->length, argc, args, 1,
                                       "array_shuffle_ext :: index is not within the array bounds.\n", &range))
        return;
    // Lowest() is meaningful only for a run that holds something: start 4, step -1 and count 0
    // would give 5.
    if (range.count > 0)
        ShuffleSlots(record->items + range.Lowest(), range.count);
}
