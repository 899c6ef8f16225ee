// Lists, stacks, queues and priority queues.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_DsMapEdits.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Keeps RValues in growable arrays and gives them list, stack, queue and priority-queue behaviour.
// New values enter through Ds_Store, which may create the container's proxy, and room comes from
// Ds_GrowArray, which hands back slots already holding the real 0. Elements are also moved as raw
// bytes, which leaves reference counts alone, so a slot whose bytes have moved must be overwritten
// or zeroed before it is stored to or released. Searches and priority picks go through Ds_Compare
// and so depend on the shared g_DsPrecision. Each Clear releases the elements and then detaches
// the proxy.
double g_DsPrecision = 0.00000001;

// The sign is dropped, so -0.01 and 0.01 set the same tolerance.
void DsPrecision_Set(double precision)
{
    g_DsPrecision = std::fabs(precision);
    DsMap_NoteEdit();
}

// Growing only: a smaller or equal capacity succeeds without touching the block. On failure *items
// is left as it was, and on success the caller must record the new capacity itself, since it is
// passed by value.
bool Ds_GrowArray(RValue** items, int32_t oldCapacity, int32_t newCapacity)
{
    if (newCapacity <= oldCapacity)
        return true;
    void* grown = MemoryManager_Realloc(*items, uint64_t(newCapacity) * sizeof(RValue), __FILE__, __LINE__, true);
    if (!grown)
        return false;
    *items = static_cast<RValue*>(grown);
    // The manager's zero fill covers the added bytes; said again here so that
    // a gap always reads as the real 0 whatever block the manager returned.
    std::memset(static_cast<void*>(*items + oldCapacity), 0, size_t(newCapacity - oldCapacity) * sizeof(RValue));
    return true;
}

namespace {

// Covers from up to but not including to, so an empty container with a null array and a bound of 0
// is never dereferenced.
void ReleaseRange(RValue* items, int32_t from, int32_t to)
{
    for (int32_t i = from; i < to; ++i)
        Ds_ReleaseSlot(&items[i]);
}

// qsort has no context argument; sorts run on the main thread.
int32_t g_SortSign = 1;

// Multiplying by the sign reverses the order for a descending sort; equal items stay at 0 either
// way.
int CompareItems(const void* a, const void* b)
{
    return Ds_Compare(*static_cast<const RValue*>(a), *static_cast<const RValue*>(b)) * g_SortSign;
}

}  // namespace

// ---- Lists ----

CDS_List::~CDS_List()
{
    // Clear keeps the list's block for reuse, so the destructor has to free it, and only after the
    // values in it have been released.
    Clear();
    MemoryManager_Free(items);
    items = nullptr;
    capacity = 0;
}

// The capacity changes only after the array has really grown, so a failed call leaves the list
// usable at its old size.
bool CDS_List::Reserve(int32_t n)
{
    if (n <= capacity)
        return true;
    if (!Ds_GrowArray(&items, capacity, n))
        return false;
    capacity = n;
    return true;
}

void CDS_List::Add(const RValue& value)
{
    // Growth is 16 slots at first and an eighth of the capacity once that is larger: a full list
    // of 800 slots gains 100. If no room can be had, the value is dropped.
    if (count == capacity && !Reserve(count + std::max(16, capacity / 8)))
        return;
    Ds_Store(&items[count], value, &proxy, DS_KIND_LIST, this);
    ++count;
}

void CDS_List::Insert(int32_t index, const RValue& value)
{
    // An index equal to count is allowed and appends.
    if (index < 0 || index > count)
        return;
    if (count == capacity && !Reserve(count + 16))
        return;
    std::memmove(static_cast<void*>(&items[index + 1]), &items[index], size_t(count - index) * sizeof(RValue));
    // After the shift this slot still holds the same bytes as its right neighbour. Zeroing it
    // first keeps the store from treating them as an old value to release, which would take a
    // reference the neighbour still needs.
    std::memset(static_cast<void*>(&items[index]), 0, sizeof(RValue));
    Ds_Store(&items[index], value, &proxy, DS_KIND_LIST, this);
    ++count;
}

void CDS_List::Set(int32_t index, const RValue& value, RValue* out)
{
    if (index < 0) {
        Error_Report("DS_LIST index is negative (%d)\n", index);
        return;
    }
    if (index >= count) {
        // Writing past the end extends the list. On an empty list without storage, index 20
        // reserves max(21, 16) = 21 slots and sets count to 21; slots 0 to 19 then read as the
        // real 0.
        if (index >= capacity && !Reserve(std::max(index + 1, count + 16)))
            return;
        count = index + 1;
    }
    // The old value must be copied out before the store replaces it. For a slot the call has just
    // added, out receives the real 0.
    if (out) {
        *out = items[index];
        out->kind &= KIND_MASK;
    }
    Ds_Store(&items[index], value, &proxy, DS_KIND_LIST, this);
}

// Unlike Set, an index at or past count is an error here and does not extend the list.
void CDS_List::Replace(int32_t index, const RValue& value)
{
    if (index < 0 || index >= count) {
        Error_Report("ds_list_replace :: Trying to access an out-of-bounds index [| %d]", index);
        return;
    }
    Ds_ReleaseSlot(&items[index]);
    Ds_Store(&items[index], value, &proxy, DS_KIND_LIST, this);
}

void CDS_List::Delete(int32_t index)
{
    if (index < 0 || index >= count)
        return;
    Ds_ReleaseSlot(&items[index]);
    std::memmove(static_cast<void*>(&items[index]), &items[index + 1], size_t(count - index - 1) * sizeof(RValue));
    --count;
    // The shift leaves the last element's bytes in two slots. Zeroing the spare copy prevents a
    // double release and keeps slots past count at the real 0, which Set relies on for its gaps.
    std::memset(static_cast<void*>(&items[count]), 0, sizeof(RValue));
}

// Linear scan giving the first match within the precision, or -1.
int32_t CDS_List::FindIndex(const RValue& value) const
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(items[i], value) == 0)
            return i;
    return -1;
}

namespace {

// A list of plain reals (no marks, flags or NaN) sorts as doubles: exact
// order is one of the orders the comparison allows (values within the
// precision count as equal, and equal items may come in any order).
bool SortPlainReals(RValue* items, int32_t count, bool ascending)
{
    // All slots are checked before any is written, so a refusal leaves the list untouched for the
    // general sort. The self-comparison is true only for NaN, which would break the ordering
    // std::sort requires.
    for (int32_t i = 0; i < count; ++i)
        if (items[i].kind != VALUE_REAL || items[i].flags != 0 || items[i].real != items[i].real)
            return false;
    std::vector<double> reals(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        reals[size_t(i)] = items[i].real;
    if (ascending)
        std::sort(reals.begin(), reals.end());
    else
        std::sort(reals.begin(), reals.end(), [](double a, double b) { return a > b; });
    // Kind and flags are identical in all slots by now, so writing back the number alone is
    // enough.
    for (int32_t i = 0; i < count; ++i)
        items[i].real = reals[size_t(i)];
    return true;
}

}  // namespace

void CDS_List::Sort(bool ascending)
{
    if (count < 2 || SortPlainReals(items, count, ascending))
        return;
    // The comparator reads its direction from this global. The previous value is put back
    // afterwards so that a sort already under way would keep its own direction.
    const int32_t saved = g_SortSign;
    g_SortSign = ascending ? 1 : -1;
    std::qsort(items, size_t(count), sizeof(RValue), CompareItems);
    g_SortSign = saved;
}

void CDS_List::Shuffle()
{
    // Eight random swaps per element. The 64-bit product matters for huge lists: 300,000,000 * 8
    // does not fit in 32 bits. An empty list gives zero steps, so no random index is asked for.
    const int64_t steps = int64_t(count) * 8;
    for (int64_t s = 0; s < steps; ++s) {
        const int32_t a = Random_Int(count);
        const int32_t b = Random_Int(count);
        alignas(RValue) unsigned char t[sizeof(RValue)];
        std::memcpy(t, &items[a], sizeof(RValue));
        std::memcpy(static_cast<void*>(&items[a]), &items[b], sizeof(RValue));
        std::memcpy(static_cast<void*>(&items[b]), t, sizeof(RValue));
    }
}

void CDS_List::Clear()
{
    DsMutexScope lock;
    {
        // Marked containers must be destroyed before the slots are released, because
        // Ds_ReleaseSlot strips the marks that identify them. The scope starts from this list's
        // own stamp, so a nested container that leads back here ends the recursion.
        DsDestroyScope destruction(&destroyStamp);
        for (int32_t i = 0; i < count; ++i)
            if (items[i].kind & DS_MARKS)
                Ds_DestroyMarked(items[i]);
    }
    ReleaseRange(items, 0, count);
    if (items)
        std::memset(static_cast<void*>(items), 0, size_t(capacity) * sizeof(RValue));
    count = 0;
    DsProxy_Detach(&proxy);
}

void CDS_List::CopyFrom(const CDS_List* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this)
        return;
    ReleaseRange(items, 0, capacity);
    if (!Reserve(source->capacity))
        return;
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_LIST, this);
    // Copies the whole capacity, not just count, so slots past the end match the source's as well.
    for (int32_t i = 0; i < source->capacity; ++i)
        Ds_Store(&items[i], source->items[i], &proxy, DS_KIND_LIST, this);
    count = source->count;
}

// ---- Stacks ----

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue& value)
{
    if (count == capacity) {
        if (!Ds_GrowArray(&items, capacity, capacity + 16))
            return;
        capacity += 16;
    }
    Ds_Store(&items[count], value, &proxy, DS_KIND_STACK, this);
    ++count;
}

// The returned slot stays in the array just above the new top and still holds its value. The
// caller must use it before the next Push, which may overwrite the slot or move the array. Gives
// null on an empty stack.
RValue* CDS_Stack::Pop()
{
    if (count <= 0)
        return nullptr;
    --count;
    return &items[count];
}

void CDS_Stack::Clear()
{
    // Runs to capacity rather than count, because popped values may still sit above the top.
    ReleaseRange(items, 0, capacity);
    MemoryManager_Free(items);
    items = nullptr;
    count = capacity = 0;
    DsProxy_Detach(&proxy);
}

void CDS_Stack::CopyFrom(const CDS_Stack* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this)
        return;
    ReleaseRange(items, 0, capacity);
    if (!Ds_GrowArray(&items, capacity, source->capacity))
        return;
    // The array may already be larger than the source needs, and it is not shrunk, so the larger
    // capacity is the true one.
    capacity = std::max(capacity, source->capacity);
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_STACK, this);
    for (int32_t i = 0; i < source->count; ++i)
        Ds_Store(&items[i], source->items[i], &proxy, DS_KIND_STACK, this);
    count = source->count;
}

// ---- Queues ----

CDS_Queue::~CDS_Queue()
{
    Clear();
    MemoryManager_Free(items);
    items = nullptr;
}

void CDS_Queue::Enqueue(const RValue& value)
{
    if (tail >= capacity) {
        if (!Ds_GrowArray(&items, capacity, capacity + 16))
            return;
        capacity += 16;
    }
    Ds_Store(&items[tail], value, &proxy, DS_KIND_QUEUE, this);
    ++tail;
}

// The result points into the array and is good only until the next Enqueue, which may reuse that
// slot or move the block. Gives null when the queue is empty.
RValue* CDS_Queue::Dequeue()
{
    if (head >= tail)
        return nullptr;
    RValue* slot = &items[head];
    ++head;
    // Compacts once more than 16 slots are consumed and they outnumber the waiting ones. With tail
    // 33 and head 17, 16 values move to slots 0 to 15, slot 16 is the one handed out, and slots 17
    // to 32 are zeroed.
    if (head > 16 && tail / 2 < head) {
        const int32_t moved = tail - head;
        std::memmove(static_cast<void*>(items), &items[head], size_t(moved) * sizeof(RValue));
        // Zero what the moved values left behind, but never the slot being
        // handed out (it lies below head, and above every moved-to slot).
        const int32_t from = std::max(moved, head);
        std::memset(static_cast<void*>(&items[from]), 0, size_t(tail - from) * sizeof(RValue));
        tail = moved;
        head = 0;
    }
    return slot;
}

void CDS_Queue::Clear()
{
    ReleaseRange(items, 0, capacity);
    // The block itself is kept. With capacity at 0 the next Enqueue resizes it to 16 slots and
    // zeroes them all.
    head = tail = capacity = 0;
    DsProxy_Detach(&proxy);
}

void CDS_Queue::CopyFrom(const CDS_Queue* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this)
        return;
    ReleaseRange(items, 0, capacity);
    // The array stays past Clear, so its real size may exceed capacity: grow
    // from nothing to be sure every slot is there.
    MemoryManager_Free(items);
    items = nullptr;
    capacity = 0;
    if (!Ds_GrowArray(&items, 0, source->capacity))
        return;
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_QUEUE, this);
    // Slots are copied at the same positions, including those before head, so the source's head
    // and tail can be taken over unchanged.
    for (int32_t i = 0; i < source->capacity; ++i)
        Ds_Store(&items[i], source->items[i], &proxy, DS_KIND_QUEUE, this);
    capacity = source->capacity;
    head = source->head;
    tail = source->tail;
}

// ---- Priority queues ----

CDS_Priority::~CDS_Priority() { Clear(); }

// The two arrays keep separate capacities because the second growth can fail after the first has
// succeeded; each number then still describes its own array.
bool CDS_Priority::Grow()
{
    if (!Ds_GrowArray(&values, valueCapacity, valueCapacity + 16))
        return false;
    valueCapacity += 16;
    if (!Ds_GrowArray(&priorities, priorityCapacity, priorityCapacity + 16))
        return false;
    priorityCapacity += 16;
    return true;
}

// Pairs are appended unsorted, a value and its priority sharing one index. Ordering is worked out
// when an extreme is asked for.
void CDS_Priority::Add(const RValue& value, const RValue& priority)
{
    if ((count >= valueCapacity || count >= priorityCapacity) && !Grow())
        return;
    Ds_Store(&values[count], value, &proxy, DS_KIND_PRIORITY, this);
    Ds_Store(&priorities[count], priority, &proxy, DS_KIND_PRIORITY, this);
    ++count;
}

// Changes the first matching value only; duplicates further on keep their priority, and an unknown
// value changes nothing.
void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority)
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(values[i], value) == 0) {
            Ds_Store(&priorities[i], priority, &proxy, DS_KIND_PRIORITY, this);
            return;
        }
}

RValue* CDS_Priority::FindPriority(const RValue& value)
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(values[i], value) == 0)
            return &priorities[i];
    return nullptr;
}

// A positive sign looks for the largest priority, otherwise the smallest. The comparison is
// strict, so the earliest of equals wins: priorities 5, 9, 9 give index 1 for the maximum. Returns
// -1 when empty.
int32_t CDS_Priority::Extreme(int32_t sign) const
{
    if (count <= 0)
        return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t c = Ds_Compare(priorities[i], priorities[best]);
        if (sign > 0 ? c > 0 : c < 0)
            best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMax()
{
    const int32_t i = Extreme(1);
    return i < 0 ? nullptr : &values[i];
}

RValue* CDS_Priority::FindMin()
{
    const int32_t i = Extreme(-1);
    return i < 0 ? nullptr : &values[i];
}

// The index must be valid. The last pair fills the hole, so no shifting is needed but array order
// is not kept: removing index 1 of 5 moves pair 4 into slot 1. The vacated slots are zeroed
// because their bytes now belong to the moved pair. With a null out the value is released instead
// of handed over.
void CDS_Priority::RemoveAt(int32_t index, RValue* out)
{
    if (out)
        Ds_TakeSlot(&values[index], out);
    else
        Ds_ReleaseSlot(&values[index]);
    Ds_ReleaseSlot(&priorities[index]);
    --count;
    if (index != count) {
        std::memcpy(static_cast<void*>(&values[index]), &values[count], sizeof(RValue));
        std::memcpy(static_cast<void*>(&priorities[index]), &priorities[count], sizeof(RValue));
        std::memset(static_cast<void*>(&values[count]), 0, sizeof(RValue));
        std::memset(static_cast<void*>(&priorities[count]), 0, sizeof(RValue));
    }
}

// out must not be null: an empty queue stores the real 0 there, after releasing what it held.
void CDS_Priority::DeleteMax(RValue* out)
{
    const int32_t i = Extreme(1);
    if (i < 0) {
        out->FreeValue();
        out->FromReal(0.0);
        return;
    }
    RemoveAt(i, out);
}

void CDS_Priority::DeleteMin(RValue* out)
{
    const int32_t i = Extreme(-1);
    if (i < 0) {
        out->FreeValue();
        out->FromReal(0.0);
        return;
    }
    RemoveAt(i, out);
}

void CDS_Priority::DeleteValue(const RValue& value)
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(values[i], value) == 0) {
            // The removal reorders the array, so the scan stops here; a later duplicate stays.
            RemoveAt(i, nullptr);
            return;
        }
}

void CDS_Priority::Clear()
{
    ReleaseRange(values, 0, valueCapacity);
    ReleaseRange(priorities, 0, priorityCapacity);
    MemoryManager_Free(values);
    MemoryManager_Free(priorities);
    values = priorities = nullptr;
    count = valueCapacity = priorityCapacity = 0;
    DsProxy_Detach(&proxy);
}

void CDS_Priority::CopyFrom(const CDS_Priority* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this)
        return;
    // Clear also frees both arrays and zeroes their capacities, which is why they can be grown
    // from 0 next.
    Clear();
    if (!Ds_GrowArray(&values, 0, source->valueCapacity) ||
        !Ds_GrowArray(&priorities, 0, source->priorityCapacity))
        return;
    valueCapacity = source->valueCapacity;
    priorityCapacity = source->priorityCapacity;
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_PRIORITY, this);
    for (int32_t i = 0; i < source->count; ++i) {
        Ds_Store(&values[i], source->values[i], &proxy, DS_KIND_PRIORITY, this);
        Ds_Store(&priorities[i], source->priorities[i], &proxy, DS_KIND_PRIORITY, this);
    }
    count = source->count;
}
