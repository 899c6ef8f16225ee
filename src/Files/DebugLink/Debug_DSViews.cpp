/*
 * Writes pages of the script data structures into debugger replies and stores single edited values
 * back. A write call looks the structure up by handle, sends the total and page size through
 * Debug_WritePageHeader, then the elements; grids send whole columns instead. The set calls number
 * elements the same way as the pages, so a position seen in a reply can be used for an edit. They
 * replace existing elements only and answer false when the handle or position does not fit.
 */
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/DebugLink/Debug_Writers.h"

namespace {

constexpr int32_t kPageEntries = 50;

// Takes the place of the total, or of the width for a grid, and nothing follows it.
void Missing(IBuffer* buffer) { DebugOut_U32(buffer, 0xFFFFFFFFu); }

// Every map entry in iteration order: bucket by bucket, each chain in order.
template <typename F>
void ForEachMapEntry(const CDS_Map* map, F&& f)
{
    const DsMapTable& t = map->table;
    if (!t.buckets)
        return;
    // The mask is itself the last bucket index, so a mask of 7 visits buckets 0 to 7. The callback
    // returns false to end the walk early.
    for (int32_t b = 0; b <= t.mask; ++b)
        for (DsMapNode* node = t.buckets[b].first; node; node = node->next)
            if (!f(node->entry))
                return;
}

// The copy into an element: released first (unless a grid cell), under the
// structure's proxy on the owner context stack.
void Store(RValue* element, const RValue* value, DS_GCProxy* proxy, bool releaseFirst)
{
    if (releaseFirst) {
        // The old value is released and the element reset to undefined, so the assignment below
        // does not meet a payload that is already gone. The value must therefore not be the
        // element itself.
        element->FreeValue();
        *element = RValue::Undefined();
    }
    if (proxy)
        ContextStack_Push(proxy);
    *element = *value;
    // Tests the same pointer as the push, so the context stack is balanced with or without a
    // proxy.
    if (proxy)
        ContextStack_PopOne();
}

}  // namespace

int32_t Debug_WritePageHeader(IBuffer* buffer, int32_t total, int32_t* start)
{
    DebugOut_U32(buffer, uint32_t(total));
    int32_t n;
    // A negative start asks for everything at once, granted only up to one page: a total of 50
    // sends 50, a total of 51 sends 0 and the caller has to page. Otherwise the rest is clamped:
    // with 120 entries, start 100 gives 20, start 0 gives 50 and start 130 gives 0.
    if (*start < 0) {
        *start = 0;
        n = total <= kPageEntries ? total : 0;
    } else {
        n = total - *start;
        n = n > kPageEntries ? kPageEntries : n < 0 ? 0 : n;
    }
    DebugOut_U32(buffer, uint32_t(n));
    return n;
}

namespace {
void Page(IBuffer* buffer, int32_t total, int32_t start, int32_t* first, int32_t* count)
{
    *first = start;
    *count = Debug_WritePageHeader(buffer, total, first);
}
}  // namespace

// The counts carry no labels, so their order is part of the reply format.
void Debug_WriteDSCounts(IBuffer* buffer)
{
    DebugOut_U32(buffer, uint32_t(DsListPool.count));
    DebugOut_U32(buffer, uint32_t(DsStackPool.count));
    DebugOut_U32(buffer, uint32_t(DsMapPool.count));
    DebugOut_U32(buffer, uint32_t(DsQueuePool.count));
    DebugOut_U32(buffer, uint32_t(DsPriorityPool.count));
    DebugOut_U32(buffer, uint32_t(DsGridPool.count));
}

void Debug_WriteDSList(IBuffer* buffer, int32_t handle, int32_t start)
{
    CDS_List* list = DsListPool.Get(handle);
    if (!list)
        return Missing(buffer);
    int32_t first, n;
    Page(buffer, list->count, start, &first, &n);
    for (int32_t i = first; i < first + n; ++i)
        Value_WriteDebug(buffer, &list->items[i]);
}

void Debug_WriteDSMap(IBuffer* buffer, int32_t handle, int32_t start)
{
    // Taken before the lookup and held to the end, so the lookup, the size and the walk fall under
    // one lock.
    DsMutexScope lock;
    CDS_Map* map = DsMapPool.Get(handle);
    if (!map)
        return Missing(buffer);
    int32_t first, n;
    Page(buffer, map->Size(), start, &first, &n);
    int32_t index = 0, written = 0;
    if (n > 0)
        ForEachMapEntry(map, [&](MapEntry* e) {
            // A map has no direct indexing, so earlier entries are walked over and counted: with
            // first at 50, entries 0 to 49 are skipped. The walk stops once n entries are written.
            if (index++ < first)
                return true;
            Value_WriteDebug(buffer, &e->key);
            Value_WriteDebug(buffer, &e->value);
            return ++written < n;
        });
    // The header has already promised n entries; one line is printed for each that the walk did
    // not deliver.
    for (int32_t k = written; k < n; ++k)
        g_OutputConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), first, n);
}

void Debug_WriteDSGrid(IBuffer* buffer, int32_t handle, int32_t start)
{
    CDS_Grid* grid = DsGridPool.Get(handle);
    if (!grid)
        return Missing(buffer);
    DebugOut_U32(buffer, uint32_t(grid->width));
    DebugOut_U32(buffer, uint32_t(grid->height));
    int32_t first = start, columns;
    // For a grid, start is a column and not an entry: a valid one sends that single column. A
    // negative start asks for the whole grid, sent only up to 400 cells: 20 by 20 goes out, 21 by
    // 20 sends 0 columns. The 64-bit product keeps large sizes from overflowing.
    if (start >= 0) {
        columns = start < grid->width ? 1 : 0;
    } else {
        first = 0;
        columns = int64_t(grid->width) * grid->height <= 400 ? grid->width : 0;
    }
    DebugOut_U32(buffer, uint32_t(columns));
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < grid->height; ++y)
            Value_WriteDebug(buffer, grid->Cell(x, y));
}

void Debug_WriteDSQueue(IBuffer* buffer, int32_t handle, int32_t start)
{
    CDS_Queue* queue = DsQueuePool.Get(handle);
    if (!queue)
        return Missing(buffer);
    int32_t first, n;
    Page(buffer, queue->Size(), start, &first, &n);
    // Positions count from the head: with head at 3, position 0 is items[3].
    for (int32_t i = first; i < first + n; ++i)
        Value_WriteDebug(buffer, &queue->items[queue->head + i]);
}

void Debug_WriteDSStack(IBuffer* buffer, int32_t handle, int32_t start)
{
    CDS_Stack* stack = DsStackPool.Get(handle);
    if (!stack)
        return Missing(buffer);
    int32_t first, n;
    Page(buffer, stack->count, start, &first, &n);
    // Position 0 is the top of the stack: with 5 items it is items[4], and position 4 is items[0].
    for (int32_t i = first; i < first + n; ++i)
        Value_WriteDebug(buffer, &stack->items[stack->count - 1 - i]);
}

void Debug_WriteDSPriority(IBuffer* buffer, int32_t handle, int32_t start)
{
    CDS_Priority* priority = DsPriorityPool.Get(handle);
    if (!priority)
        return Missing(buffer);
    int32_t first, n;
    Page(buffer, priority->count, start, &first, &n);
    // Pairs go out in storage order, not sorted by priority, so the position matches the index
    // Debug_SetDSPriorityValue takes.
    for (int32_t i = first; i < first + n; ++i) {
        Value_WriteDebug(buffer, &priority->values[i]);
        DebugOut_F64(buffer, priority->priorities[i].AsReal());
    }
}

bool Debug_SetDSListValue(int32_t handle, int32_t index, const RValue* value)
{
    CDS_List* list = DsListPool.Get(handle);
    if (!list || index < 0 || index >= list->count)
        return false;
    Store(&list->items[index], value, list->proxy, true);
    return true;
}

bool Debug_SetDSMapValue(int32_t handle, int32_t n, const RValue* value)
{
    DsMutexScope lock;
    CDS_Map* map = DsMapPool.Get(handle);
    if (!map || n < 0 || n >= map->Size())
        return false;
    MapEntry* found = nullptr;
    int32_t index = 0;
    // The same walk as in Debug_WriteDSMap, so n means the same entry as long as the map has not
    // changed in between. Only the value is replaced; the key stays.
    ForEachMapEntry(map, [&](MapEntry* e) {
        if (index++ == n) {
            found = e;
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    Store(&found->value, value, map->proxy, true);
    return true;
}

bool Debug_SetDSGridValue(int32_t handle, int32_t column, int32_t row, const RValue* value)
{
    CDS_Grid* grid = DsGridPool.Get(handle);
    RValue* cell = grid ? grid->Cell(column, row) : nullptr;
    if (!cell)
        return false;
    const uint32_t k = value->Kind();
    // The proxy is made only when one of these three kinds is about to be stored; for other values
    // a grid without a proxy stays without one.
    if (!grid->proxy && (k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR))
        DsProxy_Ensure(&grid->proxy, 5, grid);
    Store(cell, value, grid->proxy, false);
    return true;
}

bool Debug_SetDSQueueValue(int32_t handle, int32_t index, const RValue* value)
{
    CDS_Queue* queue = DsQueuePool.Get(handle);
    if (!queue || index < 0 || index >= queue->Size())
        return false;
    Store(&queue->items[queue->head + index], value, queue->proxy, true);
    return true;
}

bool Debug_SetDSStackValue(int32_t handle, int32_t index, const RValue* value)
{
    CDS_Stack* stack = DsStackPool.Get(handle);
    if (!stack || index < 0 || index >= stack->count)
        return false;
    Store(&stack->items[stack->count - 1 - index], value, stack->proxy, true);
    return true;
}

bool Debug_SetDSPriorityValue(int32_t handle, int32_t index, const RValue* value)
{
    CDS_Priority* priority = DsPriorityPool.Get(handle);
    if (!priority || index < 0 || index >= priority->count)
        return false;
    // The priority itself is not touched, so the entry keeps its rank.
    Store(&priority->values[index], value, priority->proxy, true);
    return true;
}
