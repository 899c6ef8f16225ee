// What the array built-in files share: the owner-token scope, the range
// rule, and element reads that never leave the array's current storage.
// Included by the Function_Array*.cpp files only.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>

// Writes as the array's owner, so that they never copy the record; the
// previous token comes back on every exit, an unwinding script error
// included.
class ArrayOwnerScope {
public:
    explicit ArrayOwnerScope(const ValueArray* record) : m_old(CurrentArrayOwner)
    {
        if (record)
            CurrentArrayOwner = record->owner;
    }
    ~ArrayOwnerScope() { CurrentArrayOwner = m_old; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    uint64_t m_old;
};

// A run of elements: start, start + step, ... count of them.
struct ArrayRange {
    int32_t start = 0;
    int32_t step = 1;
    int32_t count = 0;
    int32_t Index(int32_t k) const { return start + step * k; }
    // The lowest index visited.
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// How a refused offset is told.
enum class RangeWarning { Warning, Console };

// The range of offset o and length n over an array of length L: false (the
// warning given) when o is not 0 and lies outside -L..L-1; an empty array
// visits nothing. Absent arguments: offset 0, length L. NaN counts as 0.
bool Array_ResolveRangeOf(int32_t length, double offset, double count, const char* warning, RangeWarning how,
                          ArrayRange* out);
// The same with offset and length read from args[offsetArg] and the one
// after it, when given.
bool Array_ResolveRange(int32_t length, int argc, RValue* args, int offsetArg, const char* warning,
                        ArrayRange* out, RangeWarning how = RangeWarning::Warning);

// A copy of element i as the array holds it now; undefined past its end (a
// callback may have shortened it).
inline void Array_ReadElement(RValue* out, const ValueArray* record, int32_t i)
{
    if (record && i >= 0 && i < record->length && record->items)
        *out = record->items[i];
    else
        *out = RValue::Undefined();
}

// Capacity for n elements by the growth rule (exact, or three halves of the
// old capacity when the array grows by half); new storage reads as the real 0.
bool Array_Reserve(ValueArray* record, int32_t n);

// A new array value (current owner) on raw storage, sized for n elements.
void Array_MakeSized(RValue* value, int32_t n);

// The slot an element reference points at, else the value itself.
inline RValue* Array_FollowRef(RValue* value)
{
    if ((value->kind & KIND_MASK) == VALUE_PTR && value->flags > 0xF && value->ptr)
        return static_cast<RValue*>(value->ptr);
    return value;
}
