// Sorting arrays in place, and the set built-ins (unique, union,
// intersection) that decide sameness by a value's hash key.
//
// The sort orders a permutation of element indices with a merge sort of our
// own and moves the elements once at the end. So a comparator that answers
// inconsistently, throws, or changes the array being sorted can never make
// the sort read outside the array or touch released storage: every
// comparison reads the elements from the record's current storage (missing
// ones read as undefined), a script error unwinds through plain C++ frames
// with the array untouched, and the final moves happen only when the array
// still has the length that was sorted.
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

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A sort with a script comparator; the comparator uses the record on top,
// so a comparator may itself sort.
struct ArraySortContext {
    RValue comparator;
    CInstance* self;
    CInstance* other;
};
std::vector<ArraySortContext> s_sortContexts;

class SortContextScope {
public:
    SortContextScope(const RValue& comparator, CInstance* self, CInstance* other)
    {
        s_sortContexts.push_back(ArraySortContext{comparator, self, other});
        m_depth = s_sortContexts.size();
    }
    ~SortContextScope()
    {
        while (s_sortContexts.size() >= m_depth && !s_sortContexts.empty())
            s_sortContexts.pop_back();
    }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;

private:
    size_t m_depth = 0;
};

const RValue kUndefined = RValue::Undefined();

inline const RValue* ElementOrUndefined(const ValueArray* record, uint32_t i)
{
    return i < static_cast<uint32_t>(record->length) ? &record->items[i] : &kUndefined;
}

int32_t ArraySort_CompareAscending(const RValue* a, const RValue* b) { return Value_Compare(a, b, MathEpsilon, false); }
int32_t ArraySort_CompareDescending(const RValue* a, const RValue* b) { return -ArraySort_CompareAscending(a, b); }

int32_t ArraySort_CompareUser(const RValue* a, const RValue* b)
{
    const ArraySortContext& context = s_sortContexts.back();
    RValue copies[2] = {*a, *b};
    RValue* pointers[2] = {&copies[0], &copies[1]};
    RValue answer;
    const RValue callee = context.comparator;  // the stack may grow during the call
    Function_CallValue(context.self, context.other, answer, 2, callee, pointers);
    return Value_ToInt32(&answer);
}

// Bottom-up merge sort of index runs: insertion sort on short runs, then
// merges between two index buffers. Loops are bounded by the run lengths
// alone, whatever the predicate answers.
template <typename T, typename Less>
void MergeSort(std::vector<T>& order, Less less)
{
    const size_t n = order.size();
    constexpr size_t kRun = 8;
    for (size_t lo = 0; lo < n; lo += kRun) {
        const size_t hi = lo + kRun < n ? lo + kRun : n;
        for (size_t i = lo + 1; i < hi; ++i)
            for (size_t j = i; j > lo && less(order[j], order[j - 1]); --j)
                std::swap(order[j], order[j - 1]);
    }
    if (n <= kRun)
        return;
    std::vector<T> other(n);
    T* from = order.data();
    T* to = other.data();
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != order.data())
        std::memcpy(static_cast<void*>(order.data()), from, n * sizeof(T));
}

// Moves the elements into the sorted order: whole values, no count changes.
void ApplyOrder(ValueArray* record, const std::vector<uint32_t>& order)
{
    const size_t n = order.size();
    std::vector<RValue> staging(n);  // raw slots; emptied before they are destroyed
    for (size_t k = 0; k < n; ++k)
        std::memcpy(static_cast<void*>(&staging[k]), &record->items[order[k]], sizeof(RValue));
    std::memcpy(static_cast<void*>(record->items), staging.data(), n * sizeof(RValue));
    for (RValue& slot : staging)
        slot.MakeUnset();
}

bool AllReals(const ValueArray* record)
{
    for (int32_t i = 0; i < record->length; ++i)
        if (record->items[i].kind != VALUE_REAL)
            return false;
    return true;
}

// Arrays of reals only (the common case) sort their payloads directly:
// nothing can report or throw, and the kinds stay as they are.
void SortReals(ValueArray* record, bool ascending)
{
    std::vector<double> values(static_cast<size_t>(record->length));
    for (int32_t i = 0; i < record->length; ++i)
        values[static_cast<size_t>(i)] = record->items[i].real;
    const double epsilon = MathEpsilon;
    if (ascending)
        MergeSort(values, [epsilon](double a, double b) { return Real_Compare(a, b, epsilon) < 0; });
    else
        MergeSort(values, [epsilon](double a, double b) { return -Real_Compare(a, b, epsilon) < 0; });
    for (int32_t i = 0; i < record->length; ++i)
        record->items[i].real = values[static_cast<size_t>(i)];
}

}  // namespace

void F_array_sort(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 2)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    if (!record)
        return;
    int32_t (*compare)(const RValue*, const RValue*);
    RValue* function = nullptr;
    if ((args[1].kind & KIND_MASK) == VALUE_BOOL) {
        compare = Arg_GetBool(args, 1) ? &ArraySort_CompareAscending : &ArraySort_CompareDescending;
    } else {
        function = Arg_GetMethod(args, 1, self, other);
        if (!function)
            return;
        compare = &ArraySort_CompareUser;
    }
    const int32_t n = record->length;
    if (n < 2)
        return;
    if (!function && AllReals(record)) {
        SortReals(record, compare == &ArraySort_CompareAscending);
        return;
    }
    std::vector<uint32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    if (!function) {
        // No script runs: the storage cannot change under the comparisons.
        const RValue* items = record->items;
        if (compare == &ArraySort_CompareAscending)
            MergeSort(order, [items](uint32_t a, uint32_t b) {
                return Value_Compare(&items[a], &items[b], MathEpsilon, false) < 0;
            });
        else
            MergeSort(order, [items](uint32_t a, uint32_t b) {
                return -Value_Compare(&items[a], &items[b], MathEpsilon, false) < 0;
            });
    } else {
        SortContextScope context(*function, self, other);
        MergeSort(order, [record, compare](uint32_t a, uint32_t b) {
            return compare(ElementOrUndefined(record, a), ElementOrUndefined(record, b)) < 0;
        });
    }
    // A comparator that resized the array leaves it as the comparator did.
    if (record->length == n)
        ApplyOrder(record, order);
}

// ---- Sets ----

namespace {

bool UniqueInto(ValueArray* record, const ArrayRange& range, std::vector<RValue>& out)
{
    std::unordered_set<uint64_t> seen;
    seen.reserve(static_cast<size_t>(range.count) * 2);
    out.reserve(static_cast<size_t>(range.count));
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue* element = ElementOrUndefined(record, static_cast<uint32_t>(range.Index(k)));
        if (seen.insert(Value_HashKey(element)).second)
            out.push_back(*element);
    }
    return true;
}

}  // namespace

void F_array_unique(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Value_MakeArray(&result);
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, false);
    ArrayRange range;
    if (!record || !result.arr ||
        !Array_ResolveRange(record->length, argc, args, 1, "array_unique :: index is not within the array bounds.\n",
                            &range) ||
        range.count == 0)
        return;
    Array_Resize(result.arr, range.count);
    std::unordered_set<uint64_t> seen;
    seen.reserve(static_cast<size_t>(range.count) * 2);
    int32_t stored = 0;
    for (int32_t k = 0; k < range.count; ++k) {
        RValue* element = &record->items[range.Index(k)];
        if (!seen.insert(Value_HashKey(element)).second)
            continue;
        // Kinds that own and reference nothing need no barrier: a plain copy
        // into the fresh, pre-sized result.
        if (!Kind_OwnsReference(element->kind) && !Kind_IsCollected(element->kind))
            std::memcpy(static_cast<void*>(&result.arr->items[stored++]), element, sizeof(RValue));
        else
            ValueArray_Put(&result, element, self, stored++);
    }
    Array_Resize(result.arr, stored);
}

void F_array_unique_ext(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result.FromReal(0);
    if (argc < 1)
        return;
    ValueArray* record = Arg_GetArray(args, 0, true);
    ArrayRange range;
    if (!record || !Array_ResolveRange(record->length, argc, args, 1,
                                       "array_unique_ext :: index is not within the array bounds.\n", &range))
        return;
    std::vector<RValue> distinct;
    UniqueInto(record, range, distinct);
    const int32_t n = static_cast<int32_t>(distinct.size());
    for (int32_t k = 0; k < n; ++k)
        ValueArray_Put(&args[0], &distinct[static_cast<size_t>(k)], self, range.Index(k));
    result.FromReal(n);
}

void F_array_union(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Error_Report("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    Value_MakeArray(&result);
    std::unordered_set<uint64_t> seen;
    std::vector<RValue> list;
    for (int i = 0; i < argc; ++i) {
        ValueArray* record = Arg_GetArray(args, i, false);
        if (!record)
            return;
        for (int32_t k = 0; k < record->length; ++k)
            if (seen.insert(Value_HashKey(&record->items[k])).second)
                list.push_back(record->items[k]);
    }
    for (int32_t k = static_cast<int32_t>(list.size()) - 1; k >= 0; --k)
        ValueArray_Put(&result, &list[static_cast<size_t>(k)], self, k);
}

void F_array_intersection(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Error_Report("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    Value_MakeArray(&result);
    ValueArray* first = Arg_GetArray(args, 0, false);
    if (!first)
        return;
    std::unordered_map<uint64_t, int32_t> counters;
    for (int i = 1; i < argc; ++i) {
        ValueArray* record = Arg_GetArray(args, i, false);
        if (!record)
            return;
        for (int32_t k = 0; k < record->length; ++k) {
            const uint64_t key = Value_HashKey(&record->items[k]);
            if (i == 1) {
                counters[key] = 1;
            } else {
                auto it = counters.find(key);
                if (it != counters.end() && it->second == i - 1)
                    it->second = i;
            }
        }
    }
    if (!result.arr)
        return;
    Array_Resize(result.arr, first->length);
    int32_t stored = 0;
    for (int32_t k = 0; k < first->length; ++k) {
        auto it = counters.find(Value_HashKey(&first->items[k]));
        if (it != counters.end() && it->second == argc - 1) {
            it->second = -1;  // later duplicates are skipped
            ValueArray_Put(&result, &first->items[k], self, stored++);
        }
    }
    Array_Resize(result.arr, stored);
}
