// Array records: creation, copy-on-write, growth, element access and
// references, native property access and literals.
#include "Files/Code/Code_Array.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Platform/MemoryManager.h"

#include <cstring>

// Also decides how new records count: references starts at 1 when this is on and at 0 when it is
// off.
bool CopyOnWriteArrays = true;
// Compared with a record's owner to decide whether a write may go straight into the record. The
// value 0 stands for no owner: such a record is taken over by the next AdoptOwner call.
uint64_t CurrentArrayOwner = 0;
// Filled by SetIndexError when an index is refused. Nothing is reported at that moment; the
// details stay here for whoever handles the failure.
ArrayIndexErrorRecord ArrayIndexError = {false, 0, 0, 0, -1};
// Written into the flags of the pointers that Value_AccessElement returns for writing, which sets
// them apart from ordinary ptr values.
uint32_t ElementRefStamp = 0xCAFEBABEu;
// Holder of the array that the latest element pointer leads into. A successful element read resets
// it to null.
GCArrayThing* LastElementArray = nullptr;

namespace {

inline bool IsArray(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_ARRAY; }
inline ZRObjectBase* Holder(ValueArray* record) { return record->holder; }

// The container a new or copied record is stored into.
inline ZRObjectBase* StoreContainer()
{
    ZRObjectBase* top = ContextStack_Top();
    return top ? top : g_pGlobalObject;
}

// A native property object: slots 0, 1, 2 hold the store object, the getter
// and the setter routines as ptr values.
using PropertyRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue** args);

inline bool IsNativeProperty(const RValue* v)
{
    return (v->kind & KIND_MASK) == VALUE_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_PROPERTY;
}

// A missing slot and a slot of another kind both give null. Callers take that as a missing
// routine, or, for the store object, as a sign to use self.
void* SlotPointer(const RValue* slot) { return slot && (slot->kind & KIND_MASK) == VALUE_PTR ? slot->ptr : nullptr; }

void SetIndexError(int32_t index, int32_t length)
{
    ArrayIndexError.set = true;
    ArrayIndexError.index = index;
    ArrayIndexError.index2 = 0;
    ArrayIndexError.length = length;
    ArrayIndexError.last = -1;
}

// Growth before a write at index (>= 0): the items block and the length. Returns false when the
// block could not grow (the manager reported it). A value *inside that lived
// in the old items block is pointed at its new place.
bool GrowFor(ValueArray* record, int32_t index, bool byHalf, const RValue** inside)
{
    if (index >= record->capacity) {
        // The length would have to become 2^31, which no int32_t can hold, so the last index is
        // refused before index + 1 is formed.
        if (index == 0x7FFFFFFF) {
            Error_Report("array index %d is too large", index);
            return false;
        }
        // Worked out in 64 bits because capacity * 3 can exceed 32 bits. With capacity 10 and
        // growth by half, index 10 gives 15, while index 20 would also give 15 and is raised to 21
        // below. Without growth by half the block gets exactly index + 1 entries.
        int64_t capacity = byHalf ? int64_t(record->capacity) * 3 / 2 : int64_t(index) + 1;
        if (capacity < int64_t(index) + 1)
            capacity = int64_t(index) + 1;
        RValue* old = record->items;
        const int32_t oldCapacity = record->capacity;
        if (!ValueArray_GrowItems(record, capacity))
            return false;
        // Growth keeps each element at its index, so the offset from the old start is still right:
        // a value at old items[3] is now at new items[3]. The old block may be gone by now; its
        // address is compared and not read.
        if (inside && *inside && old && *inside >= old && *inside < old + oldCapacity)
            *inside = record->items + (*inside - old);
    }
    // Entries skipped between the old length and index keep what the spare room holds: the real 0
    // from growth, or undefined where Array_Resize cut them off earlier.
    if (index >= record->length)
        record->length = index + 1;
    return true;
}

// Copy on write: a shared record that another owner holds is copied
// before a write; the value then holds the copy.
void CopyIfShared(RValue* value)
{
    ValueArray* record = value->arr;
    // A write may go in place if the record belongs to the current owner, or if a single reference
    // is left and nobody else could see the change.
    if (!CopyOnWriteArrays || record->owner == CurrentArrayOwner || record->references == 1)
        return;
    ValueArray* copy = ValueArray_Copy(record, CurrentArrayOwner, 0, ARRAY_WHOLE_RECORD);
    if (!copy)
        return;
    // The old record needs no release here, because ValueArray_Copy has already taken this value's
    // reference off it.
    value->arr = copy;
    GC_WriteBarrier(StoreContainer(), Holder(copy));
}

// The value (released) becomes a new array owned by CurrentArrayOwner.
bool BecomeNewArray(RValue* value, ZRObjectBase* container)
{
    // Releases what the value held, so anything the caller still needs from it, such as a new
    // element stored inside it, must be copied before this call.
    value->FreeValue();
    ValueArray* record = ValueArray_New();
    // Clears all 64 bits first, so that nothing old remains beside the pointer where pointers are
    // narrower.
    value->v64 = 0;
    value->arr = record;
    value->kind = VALUE_ARRAY;
    // On failure the value is already an array without a record, which is why the other functions
    // test arr as well as the kind.
    if (!record)
        return false;
    record->owner = CurrentArrayOwner;
    GC_WriteBarrier(container, Holder(record));
    return true;
}

inline void AdoptOwner(ValueArray* record)
{
    // An owner that is already set is left alone; replacing it would let the current owner write
    // into a record that others share.
    if (record->owner == 0)
        record->owner = CurrentArrayOwner;
}

// Growth and store of one element (the index is known to be >= 0).
void StoreAt(ValueArray* record, const RValue* newValue, CInstance* self, int32_t index)
{
    const bool byHalf = (record->flags & ARRAY_FLAG_GROW_BY_HALF) != 0;
    // The address of newValue is passed because the value may be an element of this very array, as
    // in a[100] = a[0], and growth may move it.
    if (!GrowFor(record, index, byHalf, &newValue))
        return;
    // Makes this array the container on top of the context stack during the store, so that
    // collected objects are recorded as held by it.
    ContextStackScope scope(Holder(record));
    // If the element is a native property, its setter runs and the property stays in the array;
    // other elements are overwritten.
    Value_SetThroughAccessor(&record->items[index], const_cast<RValue*>(newValue), self, index);
}

}  // namespace

// ---- Records ----

ValueArray* ValueArray_New()
{
    auto* holder = new GCArrayThing();
    if (!holder)
        return nullptr;
    ValueArray* record = holder->record;
    if (!record) {
        delete holder;
        return nullptr;
    }
    // The link back to the holder is what the write barriers use: the collector works with the
    // holder, not with the record.
    record->holder = holder;
    record->items = nullptr;
    record->owner = 0;
    record->references = CopyOnWriteArrays ? 1 : 0;
    record->flags = 0;
    record->length = 0;
    record->capacity = 0;
    return record;
}

ValueArray* ValueArray_NewWithItems(int32_t count)
{
    if (count <= 0)
        return ValueArray_New();
    GCArrayThing* holder = GCArrayThing::NewWithItems(count);
    if (!holder)
        return nullptr;
    ValueArray* record = holder->record;
    record->holder = holder;
    record->items = GCArrayThing::InlineItems(holder);
    record->owner = 0;
    record->references = CopyOnWriteArrays ? 1 : 0;
    // Marks items that are part of the holder's own allocation. ValueArray_GrowItems relies on it
    // to leave them out of a realloc.
    record->flags = ARRAY_FLAG_ITEMS_IN_HOLDER;
    record->length = count;
    record->capacity = count;
    return record;
}

namespace {

// Shifted items back at the start of their block, the rest of the block
// behind them (unused entries included) now room that reads as the real 0.
void Unshift(ValueArray* record)
{
    if (!(record->flags & ARRAY_FLAG_ITEMS_SHIFTED))
        return;
    RValue* block = ValueArray_Block(record);
    // Must be read before the move, which can overwrite the header entry in front of the items.
    const int32_t blockCapacity = static_cast<int32_t>(record->items[-1].flags);
    // The ranges can overlap, hence memmove. The values move as raw bytes and are neither copied
    // nor freed, so no reference count changes.
    std::memmove(static_cast<void*>(block), record->items, sizeof(RValue) * static_cast<size_t>(record->capacity));
    // Clears what the move left behind, which would otherwise look like second holders of the same
    // strings or arrays. With 16 items at offset 3 in a block of 32, entries 3 to 18 go to 0 to
    // 15, and 16 to 31 are zeroed.
    std::memset(static_cast<void*>(block + record->capacity), 0,
                sizeof(RValue) * static_cast<size_t>(blockCapacity - record->capacity));
    record->items = block;
    record->capacity = blockCapacity;
    record->flags &= ~ARRAY_FLAG_ITEMS_SHIFTED;
}

bool AllZero(const RValue& v)
{
    static const unsigned char zero[sizeof(RValue)] = {};
    // Compares flags and kind too, so an undefined entry left by Array_Resize does not pass as
    // zero.
    return std::memcmp(&v, zero, sizeof(RValue)) == 0;
}

}  // namespace

// Turns [a, b, c] into [b, c, a] without moving the elements between: the first is copied behind
// the last, and items steps forward by one. The slot that becomes free in front of items holds a
// header with the shift and the full block capacity. False means that nothing was rotated and the
// caller has to move the elements itself; the record stays usable.
bool ValueArray_MoveFirstToEnd(ValueArray* record)
{
    // Below this a plain move costs no more.
    constexpr int32_t kLeast = 16;
    const int32_t n = record ? record->length : 0;
    // A null record has length 0 here and is refused with the short ones. Items inside the holder
    // are refused because the block may have to be reallocated below.
    if (n < kLeast || !record->items || (record->flags & ARRAY_FLAG_ITEMS_IN_HOLDER))
        return false;
    // Unused entries are dropped from the capacity, so they must read as
    // growth makes new ones.
    for (int32_t i = n; i < record->capacity; ++i)
        if (!AllZero(record->items[i]))
            return false;
    const bool shifted = (record->flags & ARRAY_FLAG_ITEMS_SHIFTED) != 0;
    int64_t shift = shifted ? record->items[-1].v64 : 0;
    int64_t blockCapacity = shifted ? int64_t(record->items[-1].flags) : record->capacity;
    // The entry at shift + n must still be in the block. With 16 elements in a block of 32, shift
    // 15 just fits, while shift 16 would need 33 entries and forces the move back.
    if (shift + n + 1 > blockCapacity) {
        // Also puts items back at the start of the block, the address that the realloc below
        // needs.
        Unshift(record);
        shift = 0;
        // As n is at most blockCapacity, the upper limit keeps 2 * n within int32_t.
        if (blockCapacity < 2 * int64_t(n) && blockCapacity < 0x3FFFFFFF) {
            // Room for as many moves as there are elements before the next
            // move back.
            auto* items = static_cast<RValue*>(MemoryManager_Realloc(record->items, sizeof(RValue) * 2 * uint64_t(n),
                                                                      __FILE__, __LINE__, false));
            if (!items)
                return false;
            record->items = items;
            blockCapacity = 2 * int64_t(n);
            // The new entries are not cleared here. That holds because capacity drops to n below,
            // and Unshift zeroes everything behind the elements before they can be used again.
            record->capacity = static_cast<int32_t>(blockCapacity);
        }
        if (n + 1 > blockCapacity)
            return false;
    }
    RValue* items = record->items;
    // A raw move: what the first element owns now belongs to its new place, so the old slot may be
    // overwritten without freeing it.
    std::memcpy(static_cast<void*>(items + n), static_cast<const void*>(items), sizeof(RValue));
    ++shift;
    record->items = items + 1;
    RValue& header = record->items[-1];
    header.v64 = shift;
    header.flags = static_cast<uint32_t>(blockCapacity);
    // Kind real keeps the header from being taken for a value that holds a reference.
    header.kind = VALUE_REAL;
    // Hides the spare entries, so the next append has to go through ValueArray_GrowItems, which
    // undoes the shift first.
    record->capacity = n;
    record->flags |= ARRAY_FLAG_ITEMS_SHIFTED;
    return true;
}

bool ValueArray_GrowItems(ValueArray* record, int64_t capacity)
{
    // Comes first because a realloc needs the start of the block, and because the room regained
    // may already be enough.
    Unshift(record);
    if (record->capacity >= capacity)
        return true;
    const uint64_t bytes = sizeof(RValue) * static_cast<uint64_t>(capacity);
    RValue* items;
    if (record->flags & ARRAY_FLAG_ITEMS_IN_HOLDER) {
        // Items inside the holder cannot be reallocated on their own, so they move to a block of
        // their own. Their old room stays part of the holder and is not freed here.
        items = static_cast<RValue*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, false));
        if (!items)
            return false;
        std::memcpy(static_cast<void*>(items), record->items, sizeof(RValue) * static_cast<size_t>(record->capacity));
        record->flags &= ~ARRAY_FLAG_ITEMS_IN_HOLDER;
    } else {
        items = static_cast<RValue*>(MemoryManager_Realloc(record->items, bytes, __FILE__, __LINE__, false));
        // The record still has its old block and capacity, so the caller can go on using it. The
        // length is never touched here; callers set it after success.
        if (!items)
            return false;
    }
    // New elements are the all-zero value: the real 0.
    std::memset(static_cast<void*>(items + record->capacity), 0,
                sizeof(RValue) * static_cast<size_t>(capacity - record->capacity));
    record->items = items;
    // Set last, because the lines above need the old capacity to know what to copy and clear.
    record->capacity = static_cast<int32_t>(capacity);
    return true;
}

bool Array_Resize(ValueArray* record, int32_t n)
{
    if (!record)
        return true;
    if (n < 0)
        n = 0;
    // Shrinking frees the values cut off but keeps the block and its capacity. The slots are left
    // as undefined, so a later FreeValue finds nothing to release twice.
    for (int32_t i = n; i < record->length; ++i) {
        RValue& item = record->items[i];
        item.FreeValue();
        item.v64 = 0;
        item.flags = 0;
        item.kind = VALUE_UNDEFINED;
    }
    // New storage reads as the real 0; without a block the record stays
    // as it was.
    if (n > record->capacity && !ValueArray_GrowItems(record, n))
        return true;
    record->length = n;
    return true;
}

ValueArray* ValueArray_Copy(ValueArray* source, uint64_t owner, int32_t start, int32_t count)
{
    if (start < 0)
        start = 0;
    if (start > source->length)
        start = source->length;
    // Limits the range to what exists: from a source of length 5, start 3 and count 10 copy 2
    // elements, and start 7 copies none.
    if (count == ARRAY_WHOLE_RECORD || count > source->length - start)
        count = source->length - start;
    if (count < 0)
        count = 0;
    ValueArray* copy = ValueArray_New();
    if (!copy)
        return nullptr;
    copy->owner = owner;
    if (count) {
        copy->items = static_cast<RValue*>(
            MemoryManager_Alloc(sizeof(RValue) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
        if (!copy->items)
            return copy;
        copy->length = copy->capacity = count;
        // References taken while copying elements are recorded against the copy, their new
        // container.
        ContextStackScope scope(Holder(copy));
        for (int32_t i = 0; i < count; ++i)
            copy->items[i].InitCopy(source->items[start + i]);
    }
    // Takes away the reference of the value that is about to switch to the copy. Callers must
    // therefore really replace their pointer to source, and must not release it as well.
    if (CopyOnWriteArrays)
        --source->references;
    return copy;
}

void Value_MakeArray(RValue* value)
{
    ValueArray* record = ValueArray_New();
    if (record)
        record->owner = CurrentArrayOwner;
    // Overwrites the value without releasing it, so it must hold nothing that needs freeing.
    // Value_MakeArrayOfLength releases first for that reason.
    value->v64 = 0;
    value->arr = record;
    value->kind = VALUE_ARRAY;
}

ValueArray* Value_MakeArrayOfLength(RValue* result, int32_t n)
{
    Value_Release(result);
    Value_MakeArray(result);
    ValueArray* record = result->arr;
    if (!record || n <= 0)
        return record;
    // On failure the caller gets null, while result is left as a valid empty array.
    if (!ValueArray_GrowItems(record, n))
        return nullptr;
    // The elements need no setup, since growth has filled them with the real 0.
    record->length = n;
    return record;
}

void Value_MakeRealArray(RValue* result, int32_t n, const double* reals)
{
    ValueArray* record = Value_MakeArrayOfLength(result, n);
    if (!record)
        return;
    // Bounded by the record's length, so an n of 0 or less reads nothing from reals. Otherwise
    // reals must hold at least n numbers.
    for (int32_t i = 0; i < record->length; ++i)
        record->items[i].FromReal(reals[i]);
}

// ---- Element access ----

RValue* RValue::ElementAt(int32_t index)
{
    if ((kind & KIND_MASK) == VALUE_ARRAY && arr) {
        if (index >= 0 && index < arr->length)
            return &arr->items[index];
        Error_Report("index out of bounds request %d maximum size is %d", index, arr->length);
        return nullptr;
    }
    Error_Report("trying to index variable that is not an array");
    // A value that is no array is returned itself after the report, while an index out of range
    // gives null; callers must expect both.
    return this;
}

RValue* Value_ArrayForWrite(RValue* value, int32_t index)
{
    if (!IsArray(value) || !value->arr) {
        if (!BecomeNewArray(value, StoreContainer()))
            return nullptr;
    } else {
        CopyIfShared(value);
    }
    ValueArray* record = value->arr;
    if (record->flags & ARRAY_FLAG_IMMUTABLE)
        Error_Report("Unable to write to immutable array");
    // By now the value has already become an array of its own, even though a negative index gives
    // no element.
    if (index < 0)
        return nullptr;
    if (!GrowFor(record, index, (record->flags & ARRAY_FLAG_GROW_BY_HALF) != 0, nullptr))
        return nullptr;
    // Points into the items block, so it is good only until the array next grows or is shifted.
    return &record->items[index];
}

RValue* Value_ArrayElementPtr(RValue* value, int32_t index)
{
    if (!IsArray(value)) {
        if ((value->kind & KIND_MASK) == VALUE_UNSET)
            Error_Report("ARRAY argument is unset");
        return nullptr;
    }
    ValueArray* record = value->arr;
    // A lookup without side effects: nothing grows, is copied or reported. A write through the
    // result would reach each value that shares the record.
    if (!record || index < 0 || index >= record->length)
        return nullptr;
    return &record->items[index];
}

int32_t Value_SetElement(RValue* target, RValue* newValue, CInstance* self, int32_t index)
{
    if (index == ARRAY_NO_INDEX) {
        // Whole-value stores: through a native property's setter, else assigned.
        Value_SetThroughAccessor(target, newValue, self, index);
        return 0;
    }
    // Has to be tested before the array cases, which would otherwise replace the property by a new
    // array instead of calling its setter.
    if (IsNativeProperty(target)) {
        Value_SetThroughAccessor(target, newValue, self, index);
        return 0;
    }
    if (IsArray(target) && target->arr) {
        CopyIfShared(target);
    } else {
        // The new value may live inside what the target held; keep a copy.
        RValue keep(*newValue);
        if (!BecomeNewArray(target, StoreContainer()))
            return 0;
        ValueArray* record = target->arr;
        AdoptOwner(record);
        if (record->flags & ARRAY_FLAG_IMMUTABLE)
            Error_Report("Unable to write to immutable array");
        if (index < 0) {
            SetIndexError(index, record->length);
            return record->length;
        }
        StoreAt(record, &keep, self, index);
        return record->length;
    }
    ValueArray* record = target->arr;
    AdoptOwner(record);
    if (record->flags & ARRAY_FLAG_IMMUTABLE)
        Error_Report("Unable to write to immutable array");
    if (index < 0) {
        SetIndexError(index, record->length);
        return record->length;
    }
    StoreAt(record, newValue, self, index);
    // Returns the length after the store. Stores of whole values and through properties return 0.
    return record->length;
}

// Unlike Value_SetElement, this does not create an array, copy a shared one or set an owner. It
// writes straight into the record, so the caller must know that the record may be changed.
int32_t ValueArray_Put(RValue* arrayValue, RValue* newValue, CInstance* self, int32_t index)
{
    ValueArray* record = IsArray(arrayValue) ? arrayValue->arr : nullptr;
    if (!record) {
        SetIndexError(index, 0);
        return 0;
    }
    if (record->flags & ARRAY_FLAG_IMMUTABLE)
        Error_Report("Unable to write to immutable array");
    if (index < 0) {
        SetIndexError(index, record->length);
        return record->length;
    }
    StoreAt(record, newValue, self, index);
    return record->length;
}

// Reading puts the element's value into result. Writing puts a pointer to the element there
// instead, so that the next index or the store works in place. False means that the index was
// refused: result is then the real 0 and the details are in ArrayIndexError.
bool Value_AccessElement(RValue* result, RValue* source, CInstance* self, int32_t index, bool forWrite, bool grow)
{
    if (index == ARRAY_NO_INDEX) {
        if (IsNativeProperty(source)) {
            Value_GetThroughAccessor(result, source, self, index);
        } else {
            if (IsArray(source) && source->arr && CopyOnWriteArrays)
                AdoptOwner(source->arr);
            *result = *source;
        }
        return true;
    }
    if (!IsArray(source) && !forWrite) {
        if (!IsNativeProperty(source))
            Error_Report("trying to index a variable which is not an array");
        Value_GetThroughAccessor(result, source, self, ARRAY_NO_INDEX);
        return true;
    }
    if (forWrite && (!IsArray(source) || !source->arr)) {
        if (!BecomeNewArray(source, StoreContainer()))
            return false;
    }
    ValueArray* record = source->arr;
    if (record) {
        // Adopting first matters: a record without an owner now belongs to the current one and is
        // not copied below.
        AdoptOwner(record);
        if (forWrite && grow) {
            // Copy before growing, so that other holders never see the growth.
            if (CopyOnWriteArrays && record->owner != CurrentArrayOwner) {
                if (ValueArray* copy = ValueArray_Copy(record, CurrentArrayOwner, 0, ARRAY_WHOLE_RECORD)) {
                    // The count of references plays no part here, unlike in CopyIfShared: a record
                    // of another owner is copied even if this is its last holder.
                    source->arr = record = copy;
                    GC_WriteBarrier(StoreContainer(), Holder(copy));
                }
            }
            if (index >= record->length && index >= 0) {
                if (index >= record->capacity && !GrowFor(record, index, false, nullptr))
                    record = nullptr;
                else
                    record->length = index + 1;
            }
        }
    }
    if (record && index >= 0 && index < record->length) {
        RValue* element = &record->items[index];
        if (!forWrite) {
            Value_GetThroughAccessor(result, element, self, ARRAY_NO_INDEX);
            LastElementArray = nullptr;
            return true;
        }
        // An element reached for writing is about to be indexed again, as in a[2][0] = x, so it
        // becomes an array if it is not one yet.
        if (!IsArray(element))
            BecomeNewArray(element, Holder(record));
        result->FreeValue();
        // Neither copied nor counted: the pointer leads into the items block and is stale once the
        // array grows.
        result->ptr = element;
        result->flags = ElementRefStamp;
        result->kind = VALUE_PTR;
        LastElementArray = record->holder;
        return true;
    }
    SetIndexError(index, record ? record->length : 0);
    result->FreeValue();
    result->FromReal(0);
    return false;
}

// ---- Native property access ----

void Value_GetThroughAccessor(RValue* result, RValue* source, CInstance* self, int32_t index)
{
    if (!IsNativeProperty(source)) {
        *result = *source;
        return;
    }
    ZRObjectBase* property = source->obj;
    auto getter = reinterpret_cast<PropertyRoutine>(SlotPointer(property->FindSlot(1)));
    if (!getter) {
        Error_Report("Unable to get property");
        return;
    }
    auto* target = static_cast<ZRObjectBase*>(SlotPointer(property->FindSlot(0)));
    // A property without a store object is bound to whichever self is passed in.
    if (!target)
        target = reinterpret_cast<ZRObjectBase*>(self);
    if (!target) {
        Error_Report("Dynamically bound property called with NULL self");
        return;
    }
    // Result is left as it was; the getter does not run on a shared prototype.
    if (target->objectKind == OBJECT_KIND_SHARED_PROTOTYPE)
        return;
    // "No index" is passed as positive 2147483648, which no int32_t index can equal, so the getter
    // can tell the two apart.
    RValue indexValue = RValue::Int64(index == ARRAY_NO_INDEX ? 0x80000000ll : index);
    RValue* argv[1] = {&indexValue};
    result->FreeValue();
    result->v64 = 0;
    // Set before the call, so a getter that writes nothing leaves undefined and not the old value.
    result->kind = VALUE_UNDEFINED;
    auto* t = reinterpret_cast<CInstance*>(target);
    getter(*result, t, t, 1, argv);
    if (Kind_IsCollected(result->kind)) {
        // For an array the collector must be given the holder, for other collected kinds the
        // object itself.
        ZRObjectBase* stored = (result->kind & KIND_MASK) == VALUE_ARRAY
                                   ? (result->arr ? Holder(result->arr) : nullptr)
                                   : result->obj;
        if (stored)
            GC_WriteBarrier(ContextStack_Top(), stored);
    }
}

void Value_SetThroughAccessor(RValue* target, RValue* newValue, CInstance* self, int32_t index)
{
    if (!IsNativeProperty(target)) {
        if (target != newValue)
            *target = *newValue;
        return;
    }
    ZRObjectBase* property = target->obj;
    const RValue* storeSlot = property->FindSlot(0);
    const RValue* setterSlot = property->FindSlot(2);
    // A property without these slots is ignored silently; a setter slot that holds no pointer is
    // reported below.
    if (!storeSlot || !setterSlot)
        return;
    auto setter = reinterpret_cast<PropertyRoutine>(SlotPointer(setterSlot));
    if (!setter) {
        Error_Report("Unable to set property");
        return;
    }
    auto* object = static_cast<ZRObjectBase*>(SlotPointer(storeSlot));
    if (!object)
        object = reinterpret_cast<ZRObjectBase*>(self);
    if (!object) {
        Error_Report("Dynamically bound property called with NULL self");
        return;
    }
    RValue indexValue = RValue::Int64(index == ARRAY_NO_INDEX ? 0x80000000ll : index);
    // The value comes first and the index after it; the count passed below covers the value alone.
    RValue* argv[2] = {newValue, &indexValue};
    RValue scratch = RValue::Undefined();
    auto* t = reinterpret_cast<CInstance*>(object);
    setter(scratch, t, t, 1, argv);
}

// ---- Literals ----

RValue* ValueArray_FromValues(RValue* result, ZRObjectBase* owner, int32_t count, RValue** values)
{
    ValueArray* record = ValueArray_New();
    // The old content of result is not released, so it must hold nothing that needs freeing.
    result->v64 = 0;
    result->arr = record;
    result->kind = VALUE_ARRAY;
    if (!record)
        return result;
    const uint64_t savedOwner = CurrentArrayOwner;
    // Cleared while the elements are stored and put back afterwards. The record itself keeps owner
    // 0, so the first owner that adopts it can write to it without a copy.
    CurrentArrayOwner = 0;
    {
        ContextStackScope scope(owner);
        for (int32_t i = 0; i < count; ++i)
            ValueArray_Put(result, values[i], nullptr, i);
    }
    CurrentArrayOwner = savedOwner;
    return result;
}
