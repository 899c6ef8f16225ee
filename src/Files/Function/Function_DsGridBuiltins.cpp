// The grid built-ins, the release-mode forms of ds_grid_get/ds_grid_set and
// the direct accessors of compiled code. Grids take no lock: the main
// thread owns them.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/Motion/Motion_Grid.h"

#include <climits>

namespace {

// Serves the script's grid calls by turning argument 0 into a live CDS_Grid, then either touching
// one cell here or handing region, disk, sort and text work to the grid's own methods. Single-cell
// reads and sets share one path: resolve the grid, convert the coordinates, find the cell with
// CellIn, then copy it out or write through Store. A refused grid argument is reported by the
// argument helper, so the built-ins that take one just return and leave their result as it came.
// The direct accessors take a bare index instead and consult g_DsGridChecks before they report.
// Pool slots own their grids: creation fills a slot, destruction empties it.
CDS_Grid* GridArg(RValue* args, int i = 0) { return Ds_Arg(args, i, DS_TAG_GRID, DsGridPool); }

// One unsigned comparison per axis: a negative coordinate is outside too.
inline RValue* CellIn(CDS_Grid* g, int32_t x, int32_t y)
{
    // As unsigned, -1 becomes 4294967295, which no int32 width or height can reach. The test on
    // cells covers a grid that has dimensions but no storage.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(g->width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(g->height) || !g->cells)
        return nullptr;
    // Cells lie row after row: in a grid 10 wide, (3,2) is cell 3 + 2 * 10 = 23. The row offset is
    // widened to 64 bits before the multiplication, so it cannot wrap.
    return &g->cells[x + int64_t(y) * g->width];
}

// Plain sets of one cell all come through here, so that Ds_Store gets the grid's proxy, kind and
// address together with the value. Assigning to the cell directly would bypass it.
inline void Store(CDS_Grid* g, RValue* cell, const RValue& value)
{
    Ds_Store(cell, value, &g->proxy, DS_KIND_GRID, g);
}

// The size is printed as width, height, and the last valid coordinate is one less: writing [5,0]
// in a grid of size [5,4] is already outside.
void WarnWriting(int32_t index, const CDS_Grid* g, int32_t x, int32_t y)
{
    Warning_Report("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y, g->width,
                   g->height);
}

void WarnReading(int32_t index, const CDS_Grid* g, int32_t x, int32_t y)
{
    Warning_Report("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y, g->width,
                   g->height);
}

// The cell a checked write names, or null after the warning.
RValue* CheckedWriteCell(RValue* args, CDS_Grid** grid)
{
    // The index is kept, not just the pointer GridArg would give, because the warning has to name
    // the grid.
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_GRID, DsGridPool);
    if (index < 0)
        return nullptr;
    CDS_Grid* g = DsGridPool.slots[index];
    const int32_t x = Arg_GetInt32(args, 1);
    const int32_t y = Arg_GetInt32(args, 2);
    RValue* cell = CellIn(g, x, y);
    // A cell outside still hands the grid back, while a refused grid leaves *grid untouched.
    // Callers therefore test only the returned cell: when it is not null, *grid is set.
    if (!cell)
        WarnWriting(index, g, x, y);
    *grid = g;
    return cell;
}

// Sizes are refused when negative or when the cell count does not fit 32
// bits, where the count itself would wrap.
bool SizeAccepted(int32_t width, int32_t height)
{
    // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and look
    // harmless. 40000 x 50000 (2000000000) passes, 50000 x 50000 (2500000000) is refused. A zero
    // width or height passes this test.
    if (width < 0 || height < 0 || int64_t(width) * height > INT32_MAX) {
        Error_Report("ds_grid_create :: invalid ds_grid size (%d, %d)", width, height);
        return false;
    }
    return true;
}

}  // namespace

// The new grid belongs to this function until DsGrid_AllocSlot accepts it, so both failures after
// DsGrid_Init delete it here. Every failure yields a handle with a negative index, never a value
// of another kind.
RValue DsGrid_Create(int32_t width, int32_t height)
{
    RValue handle = RValue::Ref(DS_TAG_GRID, -1);
    if (!SizeAccepted(width, height))
        return handle;
    CDS_Grid* grid = DsGrid_Init(width, height);
    // DsGrid_Init shows failure through dimensions that differ from the request, not through null.
    // The comparison has to come before the slot is taken, or the pool would hold a grid of the
    // wrong size.
    if (grid->width != width || grid->height != height) {
        // The cells could not be had.
        delete grid;
        return handle;
    }
    const int32_t index = DsGrid_AllocSlot(grid);
    if (index < 0)
        delete grid;
    return RValue::Ref(DS_TAG_GRID, index);
}

// Every path writes *out, with a copy of the cell or with undefined; the checks flag decides only
// whether a report is made. *out must already be a valid value, since the undefined path frees
// what it held.
void DsGrid_GetCell(RValue* out, int32_t index, int32_t x, int32_t y)
{
    CDS_Grid* g = DsGridPool.Get(index);
    if (!g) {
        if (g_DsGridChecks)
            Error_Report("Data structure with index does not exist.");
        Ds_SetUndefined(*out);
        return;
    }
    RValue* cell = CellIn(g, x, y);
    if (cell) {
        *out = *cell;
        return;
    }
    if (g_DsGridChecks)
        WarnReading(index, g, x, y);
    Ds_SetUndefined(*out);
}

// Get answers null for an index without a grid, so the argument helper and its reports play no
// part here. A failed write leaves all cells as they were.
void DsGrid_SetCell(int32_t index, int32_t x, int32_t y, const RValue* value)
{
    CDS_Grid* g = DsGridPool.Get(index);
    if (!g) {
        if (g_DsGridChecks)
            Error_Report("Data structure with index does not exist.");
        return;
    }
    RValue* cell = CellIn(g, x, y);
    if (!cell) {
        if (g_DsGridChecks)
            WarnWriting(index, g, x, y);
        return;
    }
    Store(g, cell, *value);
}

// ---- Built-ins ----

void F_ds_grid_create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result is already a refused handle while the arguments are being converted; the last
    // line replaces it.
    Ds_SetHandle(result, DS_TAG_GRID, -1);
    // Separate statements fix the order, width before height. Written as arguments of one call,
    // the two conversions could run in either order.
    const int32_t width = Arg_GetInt32(args, 0);
    const int32_t height = Arg_GetInt32(args, 1);
    result = DsGrid_Create(width, height);
}

void F_ds_grid_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only a live slot is accepted, so destroying the same grid twice is reported the second time,
    // unlike ds_list_destroy.
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_GRID, DsGridPool);
    if (index < 0)
        return;
    CDS_Grid* g = DsGridPool.slots[index];
    // The order matters: the contents are released while the slot still names the grid, and the
    // slot is emptied before the memory goes, so the pool never points at a deleted grid.
    g->Release();
    DsGridPool.slots[index] = nullptr;
    delete g;
}

void F_ds_grid_copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The destination is resolved first; if it is refused, the source is not looked at and only
    // one report appears.
    CDS_Grid* destination = GridArg(args);
    if (!destination)
        return;
    if (CDS_Grid* source = GridArg(args, 1))
        destination->CopyFrom(source);
}

void F_ds_grid_resize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        g->ResizeKeep(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_ds_grid_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        Ds_SetReal(result, g->width);
}

void F_ds_grid_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        Ds_SetReal(result, g->height);
}

void F_ds_grid_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        g->SetAll(args[1]);
}

void F_ds_grid_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = nullptr;
    // A non-null cell implies that g was set, so g needs no test of its own.
    if (RValue* cell = CheckedWriteCell(args, &g))
        Store(g, cell, args[3]);
}

void DsGrid_SetUnchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = GridArg(args);
    if (!g)
        return;
    // Without the test and its warning; a cell outside is still never touched.
    if (RValue* cell = CellIn(g, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)))
        Store(g, cell, args[3]);
}

// Gives the new value: with 5 in the cell and 8 written, the result is 8. It is read back from the
// cell after the store, so it shows what the grid now holds.
void F_ds_grid_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = nullptr;
    if (RValue* cell = CheckedWriteCell(args, &g)) {
        Store(g, cell, args[3]);
        result = *cell;
    }
}

// Gives the former value: with 5 in the cell and 8 written, the result is 5. The copy must come
// before the store, which overwrites it.
void F_ds_grid_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = nullptr;
    if (RValue* cell = CheckedWriteCell(args, &g)) {
        result = *cell;
        Store(g, cell, args[3]);
    }
}

namespace {

// The grid's method takes the index beside the coordinates, so the index is resolved here rather
// than the pointer alone. The coordinates are passed on without a CellIn test.
void ApplyAt(RValue* args, int32_t action)
{
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_GRID, DsGridPool);
    if (index >= 0)
        DsGridPool.slots[index]->ApplyAt(index, action, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), args[3]);
}

// Arguments 1 to 4 are the region's bounds, handed on in script order without sorting or clipping;
// the value follows as argument 5.
void ApplyRegion(RValue* args, int32_t action)
{
    if (CDS_Grid* g = GridArg(args))
        g->ApplyRegion(action, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                       Arg_GetInt32(args, 4), args[5]);
}

// Centre and radius stay real numbers. Converted to integers, a radius of 1.5 would lose its
// fraction and cover a different set of cells.
void ApplyDisk(RValue* args, int32_t action)
{
    if (CDS_Grid* g = GridArg(args))
        g->ApplyDisk(action, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), args[4]);
}

// Arguments 2 to 5 bound the region in the source grid, 6 and 7 give its position in the
// destination. Both grids must resolve before anything is changed.
void ApplyGridRegion(RValue* args, int32_t action)
{
    CDS_Grid* g = GridArg(args);
    if (!g)
        return;
    if (CDS_Grid* source = GridArg(args, 1))
        g->ApplyGridRegion(action, source, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                           Arg_GetInt32(args, 5), Arg_GetInt32(args, 6), Arg_GetInt32(args, 7));
}

using RegionQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue&);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue&);

void Region(RValue& result, RValue* args, RegionQuery query)
{
    if (CDS_Grid* g = GridArg(args))
        (g->*query)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                    Arg_GetInt32(args, 4));
}

void Disk(RValue& result, RValue* args, DiskQuery query)
{
    if (CDS_Grid* g = GridArg(args))
        (g->*query)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

// Shares its name with the plain query above. The type of the member pointer picks the overload: a
// method that also takes a const RValue& lands here and gets the sought value from argument 5.
void Region(RValue& result, RValue* args, RegionSearch search)
{
    if (CDS_Grid* g = GridArg(args))
        (g->*search)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                     Arg_GetInt32(args, 4), args[5]);
}

// The sought value is argument 4, one earlier than for a region, because a disk is given by three
// numbers and not four.
void Disk(RValue& result, RValue* args, DiskSearch search)
{
    if (CDS_Grid* g = GridArg(args))
        (g->*search)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), args[4]);
}

}  // namespace

// Each row defines one built-in: the first row becomes F_ds_grid_add, which calls ApplyAt(args,
// DS_GRID_ADD).
#define QF_GRID_ACTION(name, call, action) \
    void F_##name(RValue&, CInstance*, CInstance*, int, RValue* args) { call(args, action); }
// There is no single-cell set row; F_ds_grid_set is written out above because it warns through
// CheckedWriteCell.
QF_GRID_ACTION(ds_grid_add, ApplyAt, DS_GRID_ADD)
QF_GRID_ACTION(ds_grid_multiply, ApplyAt, DS_GRID_MULTIPLY)
QF_GRID_ACTION(ds_grid_set_region, ApplyRegion, DS_GRID_SET)
QF_GRID_ACTION(ds_grid_add_region, ApplyRegion, DS_GRID_ADD)
QF_GRID_ACTION(ds_grid_multiply_region, ApplyRegion, DS_GRID_MULTIPLY)
QF_GRID_ACTION(ds_grid_set_disk, ApplyDisk, DS_GRID_SET)
QF_GRID_ACTION(ds_grid_add_disk, ApplyDisk, DS_GRID_ADD)
QF_GRID_ACTION(ds_grid_multiply_disk, ApplyDisk, DS_GRID_MULTIPLY)
QF_GRID_ACTION(ds_grid_set_grid_region, ApplyGridRegion, DS_GRID_SET)
QF_GRID_ACTION(ds_grid_add_grid_region, ApplyGridRegion, DS_GRID_ADD)
QF_GRID_ACTION(ds_grid_multiply_grid_region, ApplyGridRegion, DS_GRID_MULTIPLY)
#undef QF_GRID_ACTION

void F_ds_grid_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_GRID, DsGridPool);
    if (index < 0)
        return;
    CDS_Grid* g = DsGridPool.slots[index];
    const int32_t x = Arg_GetInt32(args, 1);
    const int32_t y = Arg_GetInt32(args, 2);
    if (RValue* cell = CellIn(g, x, y)) {
        result = *cell;
        return;
    }
    // Coordinates outside give undefined, whereas a refused grid has already returned with the
    // result untouched.
    WarnReading(index, g, x, y);
    Ds_SetUndefined(result);
}

void DsGrid_GetUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* g = GridArg(args);
    if (!g)
        return;
    if (RValue* cell = CellIn(g, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)))
        result = *cell;
    else
        Ds_SetUndefined(result);
}

// The method's signature must match one of the four pointer types above exactly, or the row does
// not compile. The value_ rows resolve to the search overloads, the get_ rows to the plain
// queries.
#define QF_GRID_QUERY(name, call, method) \
    void F_##name(RValue& result, CInstance*, CInstance*, int, RValue* args) { call(result, args, &CDS_Grid::method); }
QF_GRID_QUERY(ds_grid_get_sum, Region, RegionSum)
QF_GRID_QUERY(ds_grid_get_max, Region, RegionMax)
QF_GRID_QUERY(ds_grid_get_min, Region, RegionMin)
QF_GRID_QUERY(ds_grid_get_mean, Region, RegionMean)
QF_GRID_QUERY(ds_grid_get_disk_sum, Disk, DiskSum)
QF_GRID_QUERY(ds_grid_get_disk_max, Disk, DiskMax)
QF_GRID_QUERY(ds_grid_get_disk_min, Disk, DiskMin)
QF_GRID_QUERY(ds_grid_get_disk_mean, Disk, DiskMean)
QF_GRID_QUERY(ds_grid_value_exists, Region, RegionValueExists)
QF_GRID_QUERY(ds_grid_value_x, Region, RegionValueX)
QF_GRID_QUERY(ds_grid_value_y, Region, RegionValueY)
QF_GRID_QUERY(ds_grid_value_disk_exists, Disk, DiskValueExists)
QF_GRID_QUERY(ds_grid_value_disk_x, Disk, DiskValueX)
QF_GRID_QUERY(ds_grid_value_disk_y, Disk, DiskValueY)
#undef QF_GRID_QUERY

void F_ds_grid_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        g->Shuffle();
}

void F_ds_grid_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = GridArg(args))
        Ds_SetWrittenText(result, g->WriteText());
}

void F_ds_grid_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CDS_Grid* g = GridArg(args)) {
        // The text is fetched only once the grid is known to be live; null text leaves the grid's
        // contents alone.
        const char* text = Arg_GetString(args, 1);
        if (text)
            g->ReadText(text, Ds_LegacyArg(argc, args));
    }
}

void F_ds_grid_sort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The flag becomes a direction, 1 for true and -1 for false. The list sort passes its flag on
    // as a bool instead.
    if (CDS_Grid* g = GridArg(args))
        g->Sort(Arg_GetInt32(args, 1), Arg_GetBool(args, 2) ? 1 : -1);
}

void F_ds_grid_to_mp_grid(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Checked before any argument is read, since both indices are required; a shorter call does
    // nothing.
    if (argc < 2)
        return;
    // Both indices are the motion grid's to check.
    const int32_t dsGrid = Arg_GetInt32(args, 0);
    // The script names the ds grid first and the motion grid second, while MPGrid_FromDSGrid takes
    // them the other way round. Both are plain int32_t, so the compiler would not notice a swap.
    const int32_t mpGrid = Arg_GetInt32(args, 1);
    // The method is optional, and null stands for its absence. self and other are passed along for
    // resolving it.
    RValue* function = argc >= 3 ? Arg_GetMethod(args, 2, self, other) : nullptr;
    MPGrid_FromDSGrid(mpGrid, dsGrid, function);
}
