// Array built-ins: creation, measuring, element access for scripts and
// compiled code, growing and shrinking, copying, comparing and joining.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_ArrayInternal.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool IsArrayValue(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_ARRAY; }

// Truncation of a position worked out in doubles; NaN and out-of-range
// values become a bound rather than undefined behaviour.
int32_t TruncIndex(double d)
{
    // NaN is the one value that does not equal itself.
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return static_cast<int32_t>(-2147483647 - 1);
    return static_cast<int32_t>(d);
}

// The flag outlives a call, so it is cleared before an element access and tested after it; without
// this an earlier failure would be reported again.
void ClearIndexError() { ArrayIndexError.set = false; }

// Drops the slot's value and zeroes its payload and flags, but does not set the kind itself. A
// caller must then give the slot a kind or overwrite it whole.
void ReleaseSlot(RValue& slot)
{
    slot.FreeValue();
    slot.v64 = 0;
    slot.flags = 0;
}

}  // namespace

// Makes room for n elements without touching the length. A record marked ARRAY_FLAG_GROW_BY_HALF
// grows to one and a half times its capacity, so 10 becomes 15 when 11 are asked for; others grow
// to exactly n. False means the storage could not be grown.
bool Array_Reserve(ValueArray* record, int32_t n)
{
    if (n <= record->capacity)
        return true;
    // Worked out in 64 bits, as capacity times 3 could overflow an int32.
    int64_t capacity = (record->flags & ARRAY_FLAG_GROW_BY_HALF) ? int64_t(record->capacity) * 3 / 2 : n;
    // Half of a very small capacity rounds to nothing: 1 * 3 / 2 is still 1, which would not hold
    // 2 elements.
    if (capacity < n)
        capacity = n;
    return ValueArray_GrowItems(record, capacity);
}

// A size of zero or less leaves the array just as Value_MakeArray made it.
void Array_MakeSized(RValue* value, int32_t n)
{
    Value_MakeArray(value);
    if (value->arr && n > 0)
        Array_Resize(value->arr, n);
}

// ---- Creation and measuring ----

void F_array_create(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Made before the arguments are looked at, so a missing, zero or negative size still answers
    // an array.
    Value_MakeArray(&result);
    if (argc < 1 || !result.arr)
        return;
    const int32_t size = Arg_GetInt32(args, 0);
    if (size <= 0)
        return;
    if (argc == 1) {
        Array_Resize(result.arr, size);  // new storage is the real 0
        return;
    }
    // The highest index first: one growth.
    for (int32_t i = size - 1; i >= 0; --i)
        ValueArray_Put(&result, &args[1], self, i);
}

// Calls the given method once per index, in rising order, and stores what it returns in that slot.
// A second argument that yields no method leaves the array as first made.
void F_array_create_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Value_MakeArray(&result);
    if (argc < 2)
        return;
    RValue* function = Arg_GetMethod(args, 1, self, other);
    if (!function)
        return;
    const int32_t size = Arg_GetInt32(args, 0);
    if (size <= 0 || !result.arr)
        return;
    // Full size before the first call, so the stores below stay inside the array's length.
    Array_Resize(result.arr, size);
    // The loop calls through its own copy, so it does not depend on the storage behind the pointer
    // while script code runs.
    RValue callee = *function;
    for (int32_t i = 0; i < size; ++i) {
        RValue index = RValue::Real(i);
        RValue value;
        Method_CallBound(self, other, value, callee, 1, &index);
        ValueArray_Put(&result, &value, self, i);
    }
}

// Anything that is not an array measures 0 and raises no error.
void F_array_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(argc >= 1 && IsArrayValue(&args[0]) && args[0].arr ? args[0].arr->length : 0);
}

// The length of one row. A row index out of range, or a row that is not an array, gives 0 without
// an error.
void F_array_length_2d(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(0);
    if (argc < 2 || !IsArrayValue(&args[0]) || !args[0].arr)
        return;
    const int32_t row = Arg_GetInt32(args, 1);
    ValueArray* record = args[0].arr;
    if (row < 0 || row >= record->length)
        return;
    const RValue& element = record->items[row];
    if (IsArrayValue(&element) && element.arr)
        result.FromReal(element.arr->length);
}

// Takes exactly one argument: with a second one the answer is 0 even for an array, unlike
// array_length.
void F_array_height_2d(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(argc == 1 && IsArrayValue(&args[0]) && args[0].arr ? args[0].arr->length : 0);
}

// An empty array leaves the result as the caller passed it in.
void F_array_first(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    if (record && record->length > 0)
        result = record->items[0];
}

void F_array_last(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // False as the last argument where the array is only read; the built-ins here that edit the
    // array pass true.
    ValueArray* record = Arg_GetArray(args, 0, false);
    if (record && record->length > 0)
        result = record->items[record->length - 1];
}

// ---- Element reads ----

namespace {

// The common part of the two readers. The array comes in apart from args, because one caller
// follows a reference first and the other does not; args still supplies the index and the optional
// third argument.
void ArrayGet(RValue& result, CInstance* self, int argc, RValue* value, RValue* args)
{
    if (!IsArrayValue(value)) {
        const uint32_t kind = value->kind & KIND_MASK;
        Error_Report("array_get :: argument 0 is not an array %d(%08x)", kind, kind);
        return;
    }
    // Clears the sign bit, so a negative index turns into a very large one: -1 becomes 2147483647.
    const int32_t index = Arg_GetInt32(args, 1) & 0x7FFFFFFF;
    const bool forWrite = argc > 2 && Arg_GetBool(args, 2);
    ClearIndexError();
    Value_AccessElement(&result, value, self, index, forWrite, false);
    if (ArrayIndexError.set)
        Error_Report("array_get :: Index [%d] out of range [%d]", ArrayIndexError.index, ArrayIndexError.length);
}

}  // namespace

// Follows a reference in the first argument and passes argc on, so a third argument can ask for
// access for writing.
void F_array_get_internal(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    ArrayGet(result, self, argc, Array_FollowRef(&args[0]), args);
}

void F_array_get(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    // A fixed count of 2 keeps a script's third argument from being taken as the write request.
    ArrayGet(result, self, 2, &args[0], args);
}

void F_array_get_2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Null only when there are no arguments; the tests below check argc first so that the null is
    // not dereferenced.
    RValue* value = argc >= 1 ? Array_FollowRef(&args[0]) : nullptr;
    if (argc != 3 || !IsArrayValue(value)) {
        Error_Report(argc != 3 && value && IsArrayValue(value) ? "array_get_2D :: takes 3 arguments"
                                                               : "array_get_2D :: argument 0 is not an array");
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = Arg_GetInt32(args, 2);
    ClearIndexError();
    RValue row;
    {
        // The owner scope covers the row read alone and has ended before the column is read.
        ArrayOwnerScope owner(value->arr);
        Value_AccessElement(&row, value, self, i, false, false);
    }
    RValue* rowValue = Array_FollowRef(&row);
    if (!IsArrayValue(rowValue)) {
        Error_Report("array_get_2D :: first referenced entry is not an array");
    } else {
        Value_AccessElement(&result, rowValue, self, j, false, false);
    }
    // One test serves both reads, as the flag is not cleared between them.
    if (ArrayIndexError.set)
        Error_Report("array_get_2d :: variable Index [%d] out of range [%d]", ArrayIndexError.index,
                     ArrayIndexError.length);
}

// ---- Element writes ----

namespace {

// The index text is used as a format and must take two integers, the index and then the length.
// The other two are printed as plain text.
struct SetTexts {
    const char* index;
    const char* count;
    const char* notArray;
};

// Stores args[2] at index args[1]. With answer set, the stored value also becomes the result,
// which is what a pre-assignment yields.
void ArraySet(RValue& result, CInstance* self, int argc, RValue* args, const SetTexts& texts, bool answer)
{
    RValue* value = argc >= 1 ? Array_FollowRef(&args[0]) : nullptr;
    if (argc == 3 && IsArrayValue(value)) {
        const int32_t index = Arg_GetInt32(args, 1);
        ClearIndexError();
        ValueArray_Put(value, &args[2], self, index);
        if (ArrayIndexError.set) {
            Error_Report(texts.index, ArrayIndexError.index, ArrayIndexError.length);
            return;
        }
        // Reached only after a store without an index error, so a failed assignment gives no
        // value.
        if (answer)
            result = args[2];
        return;
    }
    Error_Report("%s", argc >= 1 && IsArrayValue(&args[0]) ? texts.count : texts.notArray);
}

// Row i of value as the array's owner, grown into and made an array when
// missing: the row's slot, or null when what is there is not an array.
RValue* RowForWrite(RValue* value, CInstance* self, int32_t i)
{
    ArrayOwnerScope owner(value->arr);
    RValue reference;
    Value_AccessElement(&reference, value, self, i, true, true);
    RValue* row = Array_FollowRef(&reference);
    // Following the reference must lead to a slot inside the array. Getting the local back means
    // no slot was reached, and its address would dangle after the return.
    if (row == &reference || !IsArrayValue(row))
        return nullptr;
    return row;
}

// As in SetTexts, only index is a format with two integers; the rest are plain text.
struct Set2DTexts {
    const char* count;
    const char* notArray;
    const char* row;
    const char* index;
};

// Finds or creates the row first, then stores args[3] in its column j. A bad column can therefore
// leave a newly made row behind.
void ArraySet2D(RValue& result, CInstance* self, int argc, RValue* args, const Set2DTexts& texts, bool answer)
{
    if (argc != 4) {
        Error_Report("%s", argc >= 1 && IsArrayValue(Array_FollowRef(&args[0])) ? texts.count : texts.notArray);
        return;
    }
    RValue* value = Array_FollowRef(&args[0]);
    if (!IsArrayValue(value)) {
        Error_Report("%s", texts.notArray);
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = Arg_GetInt32(args, 2);
    ClearIndexError();
    RValue* row = RowForWrite(value, self, i);
    if (!row) {
        Error_Report("%s", texts.row);
    } else {
        ValueArray_Put(row, &args[3], self, j);
        if (answer && !ArrayIndexError.set)
            result = args[3];
    }
    // Tested after both branches, to cover the row lookup as well as the store.
    if (ArrayIndexError.set)
        Error_Report(texts.index, ArrayIndexError.index, ArrayIndexError.length);
}

}  // namespace

void F_array_set(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    static constexpr SetTexts texts{"array_set :: variable Index [%d] out of range [%d]", "array_set :: takes 3 arguments",
                                    "array_set :: argument 0 is not an array"};
    ArraySet(result, self, argc, args, texts, false);
}

void F_array_set_pre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    static constexpr SetTexts texts{"array_set_pre :: variable Index [%d] out of range [%d]",
                                    "array_set_pre :: takes 3 arguments", "array_set_pre :: argument 0 is not an array"};
    ArraySet(result, self, argc, args, texts, true);
}

// Answers the old value: the element is read into the result before the new one replaces it. With
// 5 at index 2, storing 6 there yields 5.
void F_array_set_post(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 3)
        return;
    RValue* value = Array_FollowRef(&args[0]);
    const int32_t index = Arg_GetInt32(args, 1);
    ClearIndexError();
    Value_AccessElement(&result, value, self, index, false, false);
    if (ArrayIndexError.set) {
        // A post-assignment never extends an array.
        Error_Report("array_set_post :: variable Index [%d] out of range [%d]", ArrayIndexError.index,
                     ArrayIndexError.length);
        return;
    }
    ValueArray_Put(value, &args[2], self, index);
}

void F_array_set_2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    static constexpr Set2DTexts texts{"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
                                      "array_set_2D :: first referenced entry is not an array",
                                      "array_set_2d :: variable Index [%d] out of range [%d]"};
    ArraySet2D(result, self, argc, args, texts, false);
}

void F_array_set_2D_pre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    static constexpr Set2DTexts texts{"array_set_2d_pre :: takes 4 arguments",
                                      "array_set_2d_pre :: argument 0 is not an array",
                                      "array_set_2D_pre :: first referenced entry is not an array",
                                      "array_set_2d_pre :: variable Index [%d] out of range [%d]"};
    // True makes the new value the result, where array_set_2D passes false and leaves the result
    // alone.
    ArraySet2D(result, self, argc, args, texts, true);
}

// Answers the column's old value. The row is obtained for writing, so it may be created before
// that read takes place.
void F_array_set_2D_post(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = argc >= 1 ? Array_FollowRef(&args[0]) : nullptr;
    if (argc != 4 || !IsArrayValue(value)) {
        Error_Report(value && IsArrayValue(value) ? "array_set_2d_post :: takes 4 arguments"
                                                  : "array_set_2d_post :: argument 0 is not an array");
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = Arg_GetInt32(args, 2);
    ClearIndexError();
    RValue* row = RowForWrite(value, self, i);
    if (!row) {
        Error_Report("array_set_2D_post :: first referenced entry is not an array");
    } else {
        Value_AccessElement(&result, row, self, j, false, false);
        // Unlike array_set_post the store happens even when the read failed.
        ValueArray_Put(row, &args[3], self, j);
    }
    if (ArrayIndexError.set)
        Error_Report("array_set_2d_post :: variable Index [%d] out of range [%d]", ArrayIndexError.index,
                     ArrayIndexError.length);
}

// ---- Growing and shrinking ----

void F_array_push(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record)
        return;
    // The mark stays on the record, so later growth through Array_Reserve also goes by half and
    // repeated pushes need fewer reallocations.
    record->flags |= ARRAY_FLAG_GROW_BY_HALF;
    ArrayOwnerScope owner(record);
    // Kept aside because the first store already changes the record's length.
    const int32_t length = record->length;
    // Last value first, so that the array grows once. Pushing two values onto 3 elements writes
    // index 4, then index 3.
    for (int k = argc - 1; k >= 1; --k)
        Value_SetElement(&args[0], &args[k], self, length + k - 1);
}

void F_array_pop(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record || record->length <= 0)
        return;
    RValue& last = record->items[record->length - 1];
    // The result takes its copy before the slot's own value is released.
    result = last;
    ReleaseSlot(last);
    last.kind = VALUE_UNDEFINED;
    // Only the length drops; the storage keeps its capacity for later pushes.
    --record->length;
}

void F_array_shift(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record || record->length <= 0)
        return;
    result = record->items[0];
    // Must come before the move, which overwrites slot 0 byte by byte without freeing what it
    // held.
    ReleaseSlot(record->items[0]);
    const int32_t n = record->length;
    std::memmove(static_cast<void*>(record->items), record->items + 1, sizeof(RValue) * static_cast<size_t>(n - 1));
    RValue& vacated = record->items[n - 1];
    // The old last slot still holds the bytes of a value that now belongs to slot n - 2. It is
    // cleared by hand, since freeing it would release that value a second time. With one element
    // the move copies nothing and this is slot 0, already released.
    vacated.v64 = 0;
    vacated.flags = 0;
    vacated.kind = VALUE_UNSET;
    record->length = n - 1;
}

void F_array_insert(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record)
        return;
    if (argc < 3) {
        Error_Report("array_insert :: takes at least 3 arguments.");
        return;
    }
    // The number of values to insert, after the array and the position.
    const int32_t k = argc - 2;
    const int32_t length = record->length;
    int32_t position = Arg_GetInt32(args, 1);
    // A negative position counts from the end and stops at the front: in 4 elements -1 becomes 3,
    // while -9 is held at -4 and becomes 0.
    if (position < -length)
        position = -length;
    if (position < 0)
        position += length;
    // Only a position inside the array needs a gap. At or past the end nothing moves, and the
    // stores below extend the array.
    if (position < length) {
        // Added in 64 bits so that the sum cannot wrap. When the room cannot be had, the array
        // stays as it was.
        if (static_cast<int64_t>(length) + k > 0x7FFFFFFE || !Array_Reserve(record, length + k))
            return;
        // Inserting 2 values at position 1 of 4 elements moves elements 1 to 3 to slots 3 to 5.
        std::memmove(static_cast<void*>(record->items + position + k), record->items + position,
                     sizeof(RValue) * static_cast<size_t>(length - position));
        // The gap still holds bytes of elements that have moved. Zeroing them keeps the stores
        // below from releasing values that now belong to other slots.
        std::memset(static_cast<void*>(record->items + position), 0, sizeof(RValue) * static_cast<size_t>(k));
        record->length = length + k;
    }
    ArrayOwnerScope owner(record);
    for (int32_t m = k - 1; m >= 0; --m)
        Value_SetElement(&args[0], &args[2 + m], self, position + m);
}

void F_array_delete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record)
        return;
    if (argc < 3) {
        Error_Report("array_delete :: takes 3 arguments.");
        return;
    }
    const double index = Arg_GetReal(args, 1);
    const double number = Arg_GetReal(args, 2);
    const int32_t length = record->length;
    // Written as a negated range so that NaN is refused too. An empty array has no valid index and
    // always ends here.
    if (!(index >= -length && index < length)) {
        Warning_Report("array_delete :: index is not within the array bounds.\n");
        return;
    }
    // Turns a negative index into one from the front, then drops the fraction: with 5 elements -2
    // gives 3.
    double start = index >= 0 ? std::fmin(index, length - 1) : std::fmax(index + length, 0.0);
    start = std::trunc(start);
    int32_t count;
    if (number >= 0) {
        // A positive number runs upwards from start and is cut at the array's end.
        count = TruncIndex(std::fmin(number, length - start));
    } else {
        // A negative number deletes backwards, start included. From start 3 with -2 the count is 2
        // and start moves down to 2, so elements 2 and 3 go.
        count = TruncIndex(std::fmin(-number, start + 1));
        start = start - count + 1;
    }
    int32_t first = TruncIndex(start);
    if (count > length - first)
        count = length - first;
    if (count <= 0)
        return;
    // The values are released first, because the move below writes over their slots without
    // freeing them.
    for (int32_t i = first; i < first + count; ++i)
        ReleaseSlot(record->items[i]);
    std::memmove(static_cast<void*>(record->items + first), record->items + first + count,
                 sizeof(RValue) * static_cast<size_t>(length - first - count));
    // Clears the slots the tail moved out of, which hold stale duplicates. Deleting 2 at index 1
    // of 5 elements moves 3 and 4 to slots 1 and 2, then zeroes slots 3 and 4.
    std::memset(static_cast<void*>(record->items + length - count), 0, sizeof(RValue) * static_cast<size_t>(count));
    record->length = length - count;
}

void F_array_resize(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (record)
        Array_Resize(record, Arg_GetInt32(args, 1));
}

// ---- Copying, comparing, joining ----

void F_array_copy(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The arguments are destination, destination index, source, source index and length, in that
    // order.
    if (argc != 5) {
        Error_Report("array_copy :: takes 5 arguments");
        return;
    }
    ValueArray* destination = Arg_GetArray(args, 0, true);
    ValueArray* source = Arg_GetArray(args, 2, false);
    if (!destination || !source || source->length <= 0)
        return;
    const int32_t sourceLength = source->length;
    double sourceIndex = Arg_GetReal(args, 3);
    if (!(sourceIndex == sourceIndex))
        sourceIndex = 0;
    // Negative counts from the end, and the result is held inside the source: with 5 elements -2
    // gives 3, 9 gives 4 and -9 gives 0.
    const double start =
        std::trunc(sourceIndex >= 0 ? std::fmin(sourceIndex, sourceLength - 1) : std::fmax(sourceIndex + sourceLength, 0.0));
    const double length = Arg_GetReal(args, 4);
    int32_t step = 1;
    int32_t count;
    if (length >= 0) {
        count = TruncIndex(std::fmin(length, sourceLength - start));
    } else {
        // A negative length reads the source backwards but still writes forwards: start 3 with -2
        // puts element 3 at the destination index and element 2 after it.
        step = -1;
        count = TruncIndex(std::fmin(-length, start + 1));
    }
    if (count <= 0)
        return;
    double destinationIndex = Arg_GetReal(args, 1);
    if (!(destinationIndex == destinationIndex))
        destinationIndex = 0;
    // Only the lower side is bounded. An index past the destination's end is kept, and the stores
    // then extend the array.
    if (destinationIndex < 0)
        destinationIndex = std::fmax(destinationIndex + destination->length, 0.0);
    const int32_t first = TruncIndex(start);
    if (source == destination) {
        // Within one record: take the run first, so that no element is read
        // after the copy has overwritten it, in either direction of overlap.
        std::vector<RValue> run(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k)
            run[static_cast<size_t>(k)] = source->items[first + step * k];
        // From the highest index down, so that the destination grows at most once.
        for (int32_t k = count - 1; k >= 0; --k)
            ValueArray_Put(&args[0], &run[static_cast<size_t>(k)], self, TruncIndex(destinationIndex + k));
        return;
    }
    for (int32_t k = count - 1; k >= 0; --k) {
        RValue element = source->items[first + step * k];
        ValueArray_Put(&args[0], &element, self, TruncIndex(destinationIndex + k));
    }
}

void F_array_equals(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Does not return here: with more than two arguments the first two are still compared, and
    // with fewer the answer is false.
    if (argc != 2)
        Error_Report("array_equals :: takes 2 arguments");
    result.FromBool(false);
    if (argc >= 2 && IsArrayValue(&args[0]) && IsArrayValue(&args[1]))
        result.FromBool(Array_CompareDeep(args[0].arr, args[1].arr) == 0);
}

void F_array_concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Error_Report("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    // Made first, so the early returns below leave an array without elements as the result.
    Value_MakeArray(&result);
    // Summed in 64 bits, and checked against the limit before anything is copied.
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        ValueArray* record = Arg_GetArray(args, i, false);
        if (!record)
            return;
        total += record->length;
    }
    if (total > 0x7FFFFFFE)
        return;
    // One past the last free index, counted down while the arguments are walked from last to
    // first. Lengths 2 and 3 start it at 5, the first store goes to index 4 and the last to index
    // 0.
    int32_t at = static_cast<int32_t>(total);
    for (int i = argc - 1; i >= 0; --i) {
        // Read directly, as the first loop has already checked each argument.
        ValueArray* record = args[i].arr;
        for (int32_t k = record ? record->length - 1 : -1; k >= 0; --k) {
            RValue element = record->items[k];
            ValueArray_Put(&result, &element, self, --at);
        }
    }
}
