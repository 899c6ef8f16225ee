// Script arrays: the array record, its copy-on-write discipline by owner
// token, element reads and writes with growth, element references, native
// property access and array literals.
//
// Copy-on-write: copying an array value raises the record's count; a write
// by an owner other than the record's copies the record first when it is
// shared. With CopyOnWriteArrays off, records are plain shared references.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstdint>

class GCArrayThing;

constexpr uint32_t ARRAY_FLAG_IMMUTABLE = 0x1;
constexpr uint32_t ARRAY_FLAG_GROW_BY_HALF = 0x2;  // set by array_push
// The items share the holder's block (literals): they are never reallocated
// or freed on their own; growth moves them to a block of their own.
constexpr uint32_t ARRAY_FLAG_ITEMS_IN_HOLDER = 0x4;
// The items begin some entries into their block, moved along it by
// ValueArray_MoveFirstToEnd: the entry just before them holds how far in its
// payload and the block's capacity in its flags word; capacity then counts
// the elements only, and growth moves them back to the block's start.
constexpr uint32_t ARRAY_FLAG_ITEMS_SHIFTED = 0x8;
constexpr int32_t ARRAY_NO_INDEX = static_cast<int32_t>(0x80000000u);
constexpr int32_t ARRAY_WHOLE_RECORD = 0x7FFFFFFF;  // ValueArray_Copy count: the whole source

// Layout: holder, items, owner, references, flags, length, capacity (40 bytes).
struct ValueArray {
    GCArrayThing* holder;  // the collected object that owns this record
    RValue* items;         // capacity elements from the memory manager
    uint64_t owner;        // owner token; 0 = not yet owned
    int32_t references;    // kept only while CopyOnWriteArrays is on
    uint32_t flags;        // ARRAY_FLAG_*
    int32_t length;
    int32_t capacity;

    RValue* ItemAt(int32_t index) { return &items[index]; }
    int32_t Length() const { return length; }
};
static_assert(sizeof(ValueArray) == 40 && offsetof(ValueArray, owner) == 16 && offsetof(ValueArray, length) == 32);

// The last index error; readers set it, their callers report.
struct ArrayIndexErrorRecord {
    bool set;
    int32_t index;
    int32_t index2;  // always 0 here
    int32_t length;  // of the array at the time; 0 when the value held none
    int32_t last;    // always -1
};

// Owner Code; written there, and by tests through the setters below.
extern bool CopyOnWriteArrays;
extern uint64_t CurrentArrayOwner;
extern ArrayIndexErrorRecord ArrayIndexError;
inline void Code_SetCopyOnWriteArrays(bool on) { CopyOnWriteArrays = on; }
inline void Code_SetCurrentArrayOwner(uint64_t owner) { CurrentArrayOwner = owner; }
inline void Code_SetArrayIndexError(const ArrayIndexErrorRecord& record) { ArrayIndexError = record; }
// Copied into the flags word of element references. It never takes a value
// at or below 0xF, so that an element reference is never taken for a ptr
// value that owns its object (flag 0x8 alone in the flags word).
extern uint32_t ElementRefStamp;  // 0xCAFEBABE at start
inline uint32_t ElementRefStamp_Advance()
{
    if (++ElementRefStamp <= 0xF)
        ElementRefStamp = 0x10;
    return ElementRefStamp;
}
// Owner Code; written there, and by tests through Code_SetLastElementArray.
extern GCArrayThing* LastElementArray;
inline void Code_SetLastElementArray(GCArrayThing* array) { LastElementArray = array; }

ValueArray* ValueArray_New();
// A record whose items block of count elements (length and capacity count,
// contents unset) comes in the holder's own allocation.
ValueArray* ValueArray_NewWithItems(int32_t count);
// Grows the items block to capacity elements (more than it has), the new
// ones the real 0; false, the record unchanged, when no block was had.
bool ValueArray_GrowItems(ValueArray* record, int64_t capacity);
ValueArray* ValueArray_Copy(ValueArray* source, uint64_t owner, int32_t start, int32_t count);
// The first element moved to the end and the others one place forward, the
// same bits moved (no reference taken or dropped), as deleting it and pushing
// it again leave the array; on average in constant time, the items moving
// one entry along a block with room behind them. False, nothing changed,
// for a short array, items in the holder's block, an unused entry behind
// the elements that is not the real 0, or no room to be had: the caller
// then moves the elements itself.
bool ValueArray_MoveFirstToEnd(ValueArray* record);
// The start of the items' block (the items themselves unless shifted).
inline RValue* ValueArray_Block(const ValueArray* record)
{
    return (record->flags & ARRAY_FLAG_ITEMS_SHIFTED) ? record->items - record->items[-1].v64 : record->items;
}
// Sets the length to max(n, 0). Elements cut off are released and left
// undefined; growth past the capacity makes the capacity exactly n with the
// new storage all zero (the real 0). Elements between the old and the new
// length read as they were left. Always true.
bool Array_Resize(ValueArray* record, int32_t n);

RValue* Value_ArrayForWrite(RValue* value, int32_t index);
RValue* Value_ArrayElementPtr(RValue* value, int32_t index);
bool Value_AccessElement(RValue* result, RValue* source, CInstance* self, int32_t index, bool forWrite, bool grow);
int32_t Value_SetElement(RValue* target, RValue* newValue, CInstance* self, int32_t index);
int32_t ValueArray_Put(RValue* arrayValue, RValue* newValue, CInstance* self, int32_t index);
void Value_GetThroughAccessor(RValue* result, RValue* source, CInstance* self, int32_t index);
void Value_SetThroughAccessor(RValue* target, RValue* newValue, CInstance* self, int32_t index);
RValue* ValueArray_FromValues(RValue* result, ZRObjectBase* owner, int32_t count, RValue** values);

// An array value over a new record (owner CurrentArrayOwner), on raw storage.
void Value_MakeArray(RValue* value);
// result (released first) becomes a new array of n elements, each the real
// 0; the record, or null when its storage could not be had.
ValueArray* Value_MakeArrayOfLength(RValue* result, int32_t n);
// result becomes a new array of the n reals in order.
void Value_MakeRealArray(RValue* result, int32_t n, const double* reals);
